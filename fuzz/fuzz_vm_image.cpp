// The start-up image reader. The first byte's low bits choose what the rest is: 0 a whole image
// file, 1 the deciphered LZW data of an image (pre-tokenised, or text with the byte's top bit), 2
// the decompressed body of a pre-tokenised image.
#include "fuzz_interpreter.h"

#include "kernel/vm_image_internal.h"

#include <cstdint>
#include <fstream>

namespace {

constexpr char kName[] = "Fuzz"; // the image file's name gives its key
std::filesystem::path Folder;

void RunFile(const std::string &bytes) {
    std::string path = (Folder / kName).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    PS_runfile(path.c_str());
}

std::string Enciphered(const std::string &data, bool text) {
    std::string cipher = data;
    cipher.resize((cipher.size() + 7) / 8 * 8, '\0');
    uint16_t key[kIDEAKeyUnits];
    VMImage_Key(kName, key);
    unsigned char *bytes = reinterpret_cast<unsigned char *>(cipher.data());
    IDEA_Encrypt(bytes, bytes, key, int32_t(cipher.size() / 2));
    std::string image(reinterpret_cast<const char *>(kVMImageMagic), sizeof kVMImageMagic);
    image += char(text ? kVMImageText : kVMImageTokens);
    return image + cipher;
}

void RunBody(const std::string &body) {
    int32_t slot;
    if (body.size() > INT32_MAX ||
        PS_stringfile(reinterpret_cast<const unsigned char *>(body.data()), int32_t(body.size()),
                      &slot)) {
        return;
    }
    if (VMImage_Read(slot) == 0) {
        PSFileSlots[slot].flags |= kSlotTokenStream;
        PS_runslot(slot, nullptr, 1);
        VMImage_Free();
    }
    PS_closefile(slot);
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
        RunFile(Enciphered(rest, data[0] & 0x80));
        break;
    default:
        RunBody(rest);
    }
    fuzz::EndRun();
    return 0;
}
