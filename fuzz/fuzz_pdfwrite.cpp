// The writer on arbitrary PostScript text: each input, in a freshly started interpreter of the
// fuzz frame, draws one page of a document on the PDFWrite device, a PDF document or SVG pages
// by FUZZ_WRITER_OUTPUT, which is then finished (fonts embedded, outline and destinations
// written). The input may redefine the writer's hooks and fonts, so what they hand back reaches
// the writer. Seeded with pages of line art, text, images, shadings, SVG marks and frames.
#include "fuzz_interpreter.h"
#include "fuzz_writer_page.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

std::filesystem::path Folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    return fuzz::Start(argv, "fuzz-pdfwrite", &Folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::Interpreter(1, fuzz::WriterModules(), false)) return 0;
    {
        fuzz::WriterPage page(Folder);
        if (page.open()) {
            std::string text(reinterpret_cast<const char *>(data), size);
            for (char &c : text) {
                if (c == 0) c = ' ';
            }
            (void)PS_runstring(text.c_str()); // the input may raise any error
        }
    }
    fuzz::EndRun();
    return 0;
}
