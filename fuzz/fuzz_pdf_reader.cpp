// Torvane's PDF reader on arbitrary files: the cross-reference sections, the catalog and the
// page tree, then every page's box.
#include "fuzz_interpreter.h"

#include "programs/torvane/pdf_reader.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int32_t kPagesRead = 64;
std::filesystem::path Folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    return fuzz::Start(argv, "fuzz-pdf-reader", &Folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::Interpreter(64)) return 0;
    Pdf_InternNames();
    std::string path = (Folder / "input.pdf").string();
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    if (!Pdf_Open(path.c_str())) {
        for (int32_t page = 0; page < PdfReader.pageCount && page < kPagesRead; ++page) {
            PSObject box = Pdf_PageBox(page), element;
            for (int32_t i = 0; Pdf_ArrayGet(box, i, &element); ++i)
                static_cast<void>(Pdf_Number(element));
        }
    }
    Pdf_Close();
    return 0;
}
