// The Type 1 charstring walks on arbitrary data: in collect and hint mode, and the rebuilds
// into Type 1 and Type 2. The first byte chooses the mode (bit 0: hints; bit 2: rebuild,
// bit 3: rebuild into Type 2) and the charstring form (bit 1: plain, lenIV -1; else
// enciphered with lenIV 4); the rest is the glyph's charstring and then the Subrs, each
// ended by the bytes FF FE.
#include "charstring_input.h"
#include "fonts/fonts.h"
#include "fuzz_interpreter.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    std::filesystem::path folder;
    // one interpreter for every input: the walk leaves only operands behind
    return fuzz::Start(argv, "fuzz-type1-charstrings", &folder) && fuzz::Interpreter() ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    std::vector<std::string> parts = fuzz::CharStringParts(data, size);
    static FILE *sink = fopen("/dev/null", "w");
    Type1FontContext context;
    context.errors = sink;
    context.lenIV = (data[0] & 2) ? -1 : 4;
    for (size_t k = 1; k < parts.size() && k <= 65535; k++) {
        PSObject subr = PS_makeobject(kStringType);
        subr.length = uint16_t(parts[k].size() > 65535 ? 65535 : parts[k].size());
        subr.value.string = (unsigned char *)parts[k].data();
        context.subrs.push_back(subr);
    }
    context.subrCount = int32_t(context.subrs.size());
    context.used.subrs.assign(context.subrs.size(), 0);
    const unsigned char *glyph = (const unsigned char *)parts[0].data();
    int32_t length = int32_t(parts[0].size());
    int save = PS_save(); // the new subroutines of a rebuild go with the restore
    if (data[0] & 8) {
        context.type2 = true;
        RecomputeCharStringToT2(&context, glyph, length);
    } else if (data[0] & 4) {
        RecomputeCharString(&context, glyph, length);
    } else {
        ProcessString(&context, glyph, length, data[0] & 1);
    }
    PS_clearstack();
    if (save >= 0) (void)PS_restore(save, 1); // the input's objects may be held; a refusal logs
    return 0;
}
