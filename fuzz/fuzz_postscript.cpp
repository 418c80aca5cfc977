// The scanner and the execution loop on arbitrary PostScript text, each input in a freshly
// started interpreter of the fuzz frame.
#include "fuzz_interpreter.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    std::filesystem::path folder;
    return fuzz::Start(argv, "fuzz-postscript", &folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::Interpreter()) return 0;
    std::string text(reinterpret_cast<const char *>(data), size);
    for (char &c : text) {
        if (c == 0) c = ' ';
    }
    PS_runstring(text.c_str());
    fuzz::EndRun();
    return 0;
}
