// texfont-probe NAME: what the TeX font pool holds for a font. A first line with the
// checksum, the design size and whether the font is virtual, a line per local font of a
// virtual font, then a line per character: its code and width. Sizes and widths are in
// units of 2^-20 of the design size: the file's own fix_words for codes 0-255, and past them
// as precise as the pool keeps them (16.16 fractions).
// Messages go to standard error; the exit code is 1 when the font's metrics failed to load.
#include "fonts/fonts.h"

#include <cstdio>

namespace {

int PrintMessage(const char *text, const char *second) {
    fprintf(stderr, "%s%s\n", text ? text : "", second ? second : "");
    return 1;
}

constexpr int32_t kPoolUnits = 16; // 2^-20 units in one of the pool's 2^-16 units

void PrintWidths(const int32_t *widths, int32_t first_code) {
    for (int32_t slot = 0; slot < kFontCodes; ++slot) {
        if (widths[slot]) {
            printf("%d %d\n", first_code + slot, widths[slot] * kPoolUnits);
        }
    }
}

void PrintFixWords(const TeXFontRecord *font) {
    for (int32_t code = 0; code < kFontCodes; ++code) {
        if (font->widths[code]) printf("%d %d\n", code, font->fixWords[code]);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: texfont-probe NAME\n");
        return 2;
    }
    SetLogHook(PrintMessage);
    FontPool_Create();
    const TeXFontRecord *font = FontPool_Get(argv[1]);
    printf("%s checksum=%08X design=%d virtual=%d\n", font->name, font->checksum,
           font->designSize * kPoolUnits, font->localFonts ? 1 : 0);
    if (font->localFonts) {
        for (int n = 0; n < kVfLocalFontCount; ++n) {
            const VfLocalFont &local = font->localFonts[n];
            if (local.font)
                printf("local %d %s %d\n", n, local.font->name, local.scale * kPoolUnits);
        }
    }
    PrintFixWords(font);
    if (font->unicodeWidths) {
        for (int page = 1; page < kFontCodes; ++page) {
            if (font->unicodeWidths[page])
                PrintWidths(font->unicodeWidths[page], page * kFontCodes);
        }
    }
    return font->widths == FallbackWidths ? 1 : 0;
}
