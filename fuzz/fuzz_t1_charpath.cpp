// The Type 1 to TrueType converter on a font of arbitrary charstrings: its outline
// interpreter, the glyph and hint writer and, for OpenType output, the recompiler into Type 2.
// The input has the form of fuzz_type1_charstrings' (whose TeX Live seeds it shares): the
// first byte chooses plain charstrings (bit 1, lenIV -1; else enciphered with lenIV 4),
// OpenType output (bit 0) and a slant (bit 2); the rest is glyph A's charstring and then the
// Subrs, each ended by the bytes FF FE. Glyph acute is the first Subr, so that seac (A acute)
// has two components.
#include "charstring_input.h"
#include "fonts/fonts.h"
#include "fonts/truetype.h"
#include "fonts/type1.h"
#include "fuzz_interpreter.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::filesystem::path Folder;
constexpr int kAcute = 0xC2; // its StandardEncoding code, which seac names

PSObject String(const std::string &bytes) {
    PSObject string = PS_newstring(int32_t(std::min<size_t>(bytes.size(), 65535)));
    if (string.length) memcpy(string.value.string, bytes.data(), string.length);
    return string;
}

PSObject Name(const char *text) {
    return PS_makename(PS_nameid(text, kPSNameCopy), false);
}

void Define(PSDict *dict, const char *key, const PSObject &value) {
    (void)PS_def(dict, PS_namekey(PS_nameid(key, kPSNameCopy)), &value);
}

PSObject Numbers(std::initializer_list<float> values) {
    PSObject array = PS_newarray(int32_t(values.size()));
    int i = 0;
    for (float value : values)
        array.value.array[i++] = PS_makereal(value);
    return array;
}

// The font: glyphs A and acute, the Subrs, the four OtherSubrs (empty), zones at the baseline
// and at 700.
PSObject Font(const std::vector<std::string> &parts, uint8_t flags, const PSObject &encoding) {
    PSDict *font = PS_newdict(8), *priv = PS_newdict(6), *info = PS_newdict(1);
    PSDict *charStrings = PS_newdict(3);
    PSObject subrs = PS_newarray(int32_t(std::min<size_t>(parts.size() - 1, 65535)));
    for (uint16_t k = 0; k < subrs.length; k++)
        subrs.value.array[k] = String(parts[k + 1u]);
    Define(charStrings, ".notdef", String(""));
    Define(charStrings, "A", String(parts[0]));
    Define(charStrings, "acute", String(parts.size() > 1 ? parts[1] : parts[0]));
    PSObject otherSubrs = PS_newarray(4);
    for (int k = 0; k < 4; k++) {
        otherSubrs.value.array[k] = PS_newarray(0);
        otherSubrs.value.array[k].flags |= kPSExecutable;
    }
    Define(priv, "lenIV", PS_makeint((flags & 2) ? -1 : 4));
    Define(priv, "Subrs", subrs);
    Define(priv, "OtherSubrs", otherSubrs);
    Define(priv, "BlueValues", Numbers({-20, 0, 680, 700}));
    Define(info, "FullName", String("Fuzz"));
    Define(font, "FontType", PS_makeint(1));
    Define(font, "FontName", Name("Fuzz"));
    Define(font, "FontMatrix", Numbers({0.001f, 0, (flags & 4) ? 0.0002f : 0, 0.001f, 0, 0}));
    Define(font, "FontInfo", PS_dictobject(info));
    Define(font, "Encoding", encoding);
    Define(font, "Private", PS_dictobject(priv));
    Define(font, "CharStrings", PS_dictobject(charStrings));
    return PS_dictobject(font);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    // one interpreter for every input, each run inside a save; StandardEncoding for seac
    return fuzz::Start(argv, "fuzz-t1-charpath", &Folder) && fuzz::Interpreter() &&
                   !PS_runstring(Type1_LoaderProlog().c_str())
               ? 0
               : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    std::vector<std::string> parts = fuzz::CharStringParts(data, size);
    int save = PS_save();
    PSObject encoding = PS_newarray(256);
    for (int code = 0; code < 256; code++)
        encoding.value.array[code] = Name(code == 'A' ? "A" : code == kAcute ? "acute" : ".notdef");
    int32_t slot;
    std::string out = (Folder / ((data[0] & 1) ? "fuzz.otf" : "fuzz.ttf")).string();
    if (!PS_file(out.c_str(), "w", &slot)) {
        PSObject file = PS_makefile(slot);
        Converter = {"Fuzz", 400, 0};
        (void)Convert_to_TTF(Font(parts, data[0], encoding), encoding, PS_fileslot(&file), false);
        (void)PS_closefile(slot); // our open slot: can't fail
    }
    PS_clearstack();
    if (save >= 0) (void)PS_restore(save, 1); // the input's objects may be held; a refusal logs
    fuzz::EndRun();
    return 0;
}
