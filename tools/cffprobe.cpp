// cffprobe: what the CFF reader and the Type 2 walk make of a font, for checks and debugging.
//   cffprobe names FONT      one glyph name a line, in glyph order
//   cffprobe bbox FONT       NAME XMIN YMIN XMAX YMAX a line, from the charstring walk
//   cffprobe t1 NAME FONT    the glyph's Type 1 charstring after conversion, disassembled
// FONT is a bare CFF font or an OpenType font with a "CFF " table.
#include "fontformats/cff.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int Usage() {
    fprintf(stderr, "usage: cffprobe names|bbox FONT, or cffprobe t1 NAME FONT\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) return Usage();
    std::string command = argv[1];
    bool t1 = command == "t1";
    if ((command != "names" && command != "bbox" && !t1) || argc != (t1 ? 4 : 3)) return Usage();
    const char *path = argv[argc - 1];
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        fprintf(stderr, "cffprobe: can't read %s\n", path);
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const uint8_t *data = (const uint8_t *)bytes.data();
    size_t offset = 0, length = bytes.size();
    if (length >= 4 && memcmp(data, "OTTO", 4) == 0 &&
        !CFF_OpenTypeTable(data, bytes.size(), &offset, &length)) {
        fprintf(stderr, "cffprobe: %s has no CFF table\n", path);
        return 1;
    }
    CffFont font;
    if (!CFF_Scan(&font, data + offset, length) || font.fontCount < 1) {
        fprintf(stderr, "cffprobe: %s is not a sound CFF font\n", path);
        return 1;
    }
    int32_t glyphs = font.fonts[0].charStrings.count;
    if (command == "names") {
        for (int32_t g = 0; g < glyphs; g++)
            printf("%s\n", CFF_GlyphName(&font, 0, g));
        return 0;
    }
    if (command == "bbox") {
        for (int32_t g = 0; g < glyphs; g++) {
            CFF_Scan_BBox(&font, 0, g);
            const CffGlyphWalk &w = font.walk;
            printf("%s %g %g %g %g\n", CFF_GlyphName(&font, 0, g), w.xmin, w.ymin, w.xmax, w.ymax);
        }
        return 0;
    }
    int32_t glyph = CFF_GlyphIndex(&font, 0, argv[2]);
    if (glyph < 0) {
        fprintf(stderr, "cffprobe: no glyph %s\n", argv[2]);
        return 1;
    }
    CFF_ConvertFont(&font, 0);
    for (const CffConvertedGlyph &converted : font.walk.glyphs) {
        if (converted.glyph != glyph) continue;
        // The four prefix bytes only make room for the charstring encryption.
        printf("%s\n", T1_Disassemble((const uint8_t *)converted.bytes.data() + 4,
                                      int32_t(converted.bytes.size()) - 4)
                           .c_str());
        return 0;
    }
    fprintf(stderr, "cffprobe: %s did not convert\n", argv[2]);
    return 1;
}
