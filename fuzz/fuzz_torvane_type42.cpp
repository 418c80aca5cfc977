// Torvane's TrueType to Type 42 conversion on arbitrary sfnt bytes: the table directory, maxp,
// head and the cmap subtables, as a simple font and as a CID-keyed descendant.
#include "fuzz_interpreter.h"

#include "kernel/pdf_fonts.h"
#include "kernel/pdf_output.h"
#include "tansyl/tansyl.h"

#include <cstdint>
#include <string>

namespace {

std::filesystem::path Folder;
std::string Prolog;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    if (!fuzz::Start(argv, "fuzz-torvane-type42", &Folder)) return 1;
    PdfOut = fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::Interpreter(64)) return 0;
    if (Prolog.empty())
        if (const char *found = TNSearch("VM", "Torvane.PL")) Prolog = found;
    if (!Prolog.empty()) static_cast<void>(PS_runfile(Prolog.c_str()));
    T42CidMap simple, cid;
    cid.cid = true;
    if (size >= 4) {
        // the last bytes stand for a CIDToGIDMap stream
        cid.map = data + size - 4;
        cid.mapLength = 4;
    }
    static_cast<void>(TTF_to_T42(data, size, "Fuzz", simple));
    static_cast<void>(TTF_to_T42(data, size, "Fuzz", cid));
    PS_clearstack();
    return 0;
}
