// The scanner, the execution loop and the graphics module on arbitrary PostScript text, each
// input in a freshly started interpreter of the fuzz frame, painting a small page of the
// Win32 device. Built twice: fuzz_postscript runs the input as the suite's own PostScript,
// fuzz_postscript_restricted (FUZZ_RESTRICTED=1) as document content in restricted mode.
#include "fuzz_interpreter.h"
#include "fuzz_page.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr bool kRestricted = FUZZ_RESTRICTED;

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
    if (!fuzz::Interpreter(1, modules, kRestricted)) return 0;
    {
        fuzz::DevicePage page;
        std::string text(reinterpret_cast<const char *>(data), size);
        for (char &c : text) {
            if (c == 0) c = ' ';
        }
        if (kRestricted)
            kernel::DocumentRun().run_text(text.c_str());
        else
            PS_runstring(text.c_str());
    }
    fuzz::EndRun();
    return 0;
}
