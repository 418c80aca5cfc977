// Reads the CFF table of every OpenType font named on the command line, converts every glyph
// to Type 1 and back: the converted glyphs become a Type 1 font in VM, which is recompiled
// into Type 2 and written as CFF (run_cff_bench.py times it against fontTools). Prints the
// glyph count and the bytes of CFF written.
#include "fonts/fonts.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

int Quiet(const char *, const char *) {
    return 1;
}

void Define(PSDict *dict, const char *key, const PSObject &value) {
    (void)PS_def(dict, PS_namekey(PS_nameid(key, kPSNameCopy)), &value); // a new dictionary grows
}

// A charstring of the conversion (plain, with its four-byte prefix) in VM, kept in strings to
// be enciphered as a Type 1 font holds it.
PSObject Copied(const std::string &bytes, std::vector<PSObject> *strings) {
    PSObject string = PS_newstring(int32_t(bytes.size()));
    memcpy(string.value.string, bytes.data(), bytes.size());
    strings->push_back(string);
    return string;
}

// The converted glyphs as a Type 1 font, recompiled and written as CFF to the slot: the
// bytes written.
long BackToCff(CffFont *font, int32_t slot) {
    const CffGlyphWalk &walk = font->walk;
    PSDict *fontDict = PS_newdict(8), *priv = PS_newdict(4);
    PSDict *charStrings = PS_newdict(int32_t(walk.glyphs.size()));
    PSObject subrs = PS_newarray(walk.subrs.empty() ? 0 : walk.subrs.back().index + 1);
    std::vector<PSObject> strings;
    for (const CffGeneratedSubr &subr : walk.subrs)
        subrs.value.array[subr.index] = Copied(subr.bytes, &strings);
    PSObject otherSubrs = PS_newarray(4), encoding = PS_newarray(256);
    for (int i = 0; i < 256; i++)
        encoding.value.array[i] = PS_makename(PS_nameid(".notdef", kPSNameCopy), false);
    // defined in key order, as a dictionary is kept sorted by its keys
    std::vector<std::pair<int32_t, const std::string *>> glyphs;
    for (const CffConvertedGlyph &glyph : walk.glyphs)
        glyphs.push_back({PS_namekey(PS_nameid(CFF_GlyphName(font, 0, glyph.glyph), kPSNameCopy)),
                          &glyph.bytes});
    std::sort(glyphs.begin(), glyphs.end());
    for (const auto &[key, bytes] : glyphs) {
        PSObject string = Copied(*bytes, &strings);
        (void)PS_def(charStrings, key, &string); // a new dictionary grows
    }
    EncryptCharStrings(strings.data(), strings.size());
    Define(priv, "lenIV", PS_makeint(4));
    Define(priv, "Subrs", subrs);
    Define(priv, "OtherSubrs", otherSubrs);
    Define(priv, "RD", PS_makeint(0));
    Define(fontDict, "FontName",
           PS_makename(PS_nameid(font->fonts[0].name.c_str(), kPSNameCopy), false));
    Define(fontDict, "Encoding", encoding);
    Define(fontDict, "Private", PS_dictobject(priv));
    Define(fontDict, "CharStrings", PS_dictobject(charStrings));
    Type1FontContext context;
    PSObject type1 = PS_dictobject(fontDict);
    if (!Type1_OpenFont(&context, &type1)) return 0;
    context.rebuild = context.compressFonts = true;
    Type1_MarkAll(&context);
    if (!Type1_UseRebuilt(&context)) return 0;
    long before = PS_fileposition(slot);
    CFF_Write(&context, slot);
    return PS_fileposition(slot) - before;
}

} // namespace

int main(int argc, char **argv) {
    SetLogHook(Quiet);
    FILE *sink = fopen("/dev/null", "w");
    PSOperatorModule modules[2] = {};
    if (PS_init("BenchCff", modules, 0) != 1) return 1;
    int32_t out;
    if (PS_file("/dev/null", "w", &out)) return 1;
    long glyphs = 0, written = 0;
    for (int i = 1; i < argc; i++) {
        std::ifstream file(argv[i], std::ios::binary | std::ios::ate);
        if (!file) continue;
        std::string bytes(size_t(file.tellg()), '\0');
        file.seekg(0);
        file.read(bytes.data(), std::streamsize(bytes.size()));
        size_t offset, length;
        if (!CFF_OpenTypeTable((const uint8_t *)bytes.data(), bytes.size(), &offset, &length))
            continue;
        CffFont font;
        font.errors = font.trace = sink;
        if (!CFF_Scan(&font, (const uint8_t *)bytes.data() + offset, length)) continue;
        CFF_ConvertFont(&font, 0);
        glyphs += long(font.walk.glyphs.size());
        int level = PS_save(); // each font's VM goes with the restore
        written += BackToCff(&font, out);
        if (level >= 0 && PS_restore(level, 1)) {
            fprintf(stderr, "the restore after a font failed\n");
            return 1;
        }
    }
    (void)PS_closefile(out); // our open slot: can't fail
    printf("%ld glyphs, %ld bytes of CFF\n", glyphs, written);
    return 0;
}
