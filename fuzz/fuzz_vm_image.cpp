// The start-up image reader. The first byte's low bits choose what the rest is: 0 a whole image
// file, 1 the deciphered LZW data of an image (pre-tokenised, or text with the byte's top bit), 2
// the decompressed body of a pre-tokenised image.
#include "fuzz_interpreter.h"

#include <cstdint>
#include <fstream>

namespace {

constexpr char kName[] = "Fuzz"; // the image file's name gives its key
constexpr char kTokensName[] = "/Fuzz";
std::filesystem::path Folder;

void RunFile(const std::string &bytes) {
    std::string path = (Folder / kName).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    (void)PS_runfile(path.c_str()); // the input may raise any error
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    return fuzz::Start(argv, "fuzz-vm-image", &Folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || !fuzz::Interpreter()) return 0;
    std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] & 3) {
    case 0:
        RunFile(rest);
        break;
    case 1:
        RunFile(kernel::seal_vm_image(rest, data[0] & 0x80 ? kName : kTokensName));
        break;
    default:
        (void)kernel::run_vm_image_body(rest);
    }
    fuzz::EndRun();
    return 0;
}
