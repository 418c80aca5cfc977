// Torvane on arbitrary files: the reader's cross-reference sections, catalog and page tree,
// then every page's box and the conversion of every page (its resources, fonts, content,
// images and forms) into a null output.
#include "fuzz_interpreter.h"

#include "kernel/pdf_fonts.h"
#include "kernel/pdf_output.h"
#include "kernel/pdf_page.h"
#include "kernel/pdf_reader.h"
#include "tansyl/tansyl.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int32_t kPagesRead = 16;
std::filesystem::path Folder;
std::string Prolog;

// Where Torvane would end the program, the input ends.
struct FatalExit {};
void Throw(int) {
    throw FatalExit{};
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    if (!fuzz::Start(argv, "fuzz-pdf-reader", &Folder)) return 1;
    PdfOut = fopen("/dev/null", "w");
    Pdf_FatalExit = Throw;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::Interpreter(16)) return 0;
    if (Prolog.empty())
        if (const char *found = TNSearch("VM", "Torvane.PL")) Prolog = found;
    if (!Prolog.empty()) static_cast<void>(PS_runfile(Prolog.c_str()));
    Pdf_InternNames();
    std::string path = (Folder / "input.pdf").string();
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return 0;
    fwrite(data, 1, size, file);
    fclose(file);
    try {
        if (!Pdf_Open(path.c_str())) {
            for (int32_t page = 0; page < PdfReader.pageCount && page < kPagesRead; ++page) {
                PSObject box = Pdf_PageBox(page), element;
                for (int32_t i = 0; Pdf_ArrayGet(box, i, &element); ++i)
                    static_cast<void>(Pdf_Number(element));
                static_cast<void>(Pdf_PageTransparency(page));
                Pdf_WritePage(page);
            }
        }
    } catch (const FatalExit &) {
    }
    Pdf_Close();
    PS_clearstack();
    return 0;
}
