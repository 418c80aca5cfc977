// The scanner, the execution loop and the graphics module on arbitrary PostScript text, each
// input in a freshly started interpreter of the fuzz frame, painting a small page of the
// Win32 device. Built twice: fuzz_postscript runs the input as the suite's own PostScript,
// fuzz_postscript_restricted (FUZZ_RESTRICTED=1) as document content in restricted mode, with
// the page interpreter's module: after the input, the host's page procedures run the way a
// page runs them, so that what the input planted for them is run too.
#include "dvi/document/dvi.h"
#include "fonts/pk_decode.h"
#include "fuzz_interpreter.h"
#include "fuzz_page.h"
#include "kernel/operands.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr bool kRestricted = FUZZ_RESTRICTED;

// A page's start and end, a rule and a font lookup, as the page interpreter calls them.
void RunHostPage() {
    kernel::DocumentRun page;
    DVI_Run_Host("bop", {PS_makeint(1), PS_makeint(1)});
    DVI_Run_Host("rectfill*", {PS_makereal(1), PS_makereal(2), PS_makereal(3), PS_makereal(4)});
    DVI_Run_Host(".dvisetfont", {PS_makename(PS_nameid("cmr10", kPSNameCopy), false)});
    DVI_Run_Host("eop");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    std::filesystem::path folder;
    return fuzz::Start(argv, kRestricted ? "fuzz-postscript-restricted" : "fuzz-postscript",
                       &folder)
               ? 0
               : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static PSOperatorModule modules[] = {{}, PSGraph_Module(), {}};
    static PSOperatorModule pageModules[] = {
        {}, PSGraph_Module(), TeXPKDecodeModule, DVI_Module(), {}};
    if (!fuzz::Interpreter(1, kRestricted ? pageModules : modules, kRestricted)) return 0;
    {
        fuzz::DevicePage page;
        std::string text(reinterpret_cast<const char *>(data), size);
        for (char &c : text) {
            if (c == 0) c = ' ';
        }
        // The input may raise any error.
        if (kRestricted) {
            (void)kernel::DocumentRun().run_text(text.c_str());
            RunHostPage();
        } else
            (void)PS_runstring(text.c_str());
    }
    fuzz::EndRun();
    return 0;
}
