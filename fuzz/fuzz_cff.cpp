// The CFF reader and the Type 2 walk on arbitrary data: the font is read, every glyph's box
// is walked, every glyph is converted to Type 1 and traced.
#include "fontformats/cff.h"
#include "fontformats/format_log.h"

#include <cstdint>
#include <cstdio>

namespace {

void Quiet(const char *, const char *) {}

FILE *Sink() {
    static FILE *sink = fopen("/dev/null", "w");
    return sink;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FontFormats_InstallHooks({Quiet});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CffFont font;
    font.errors = font.trace = Sink();
    CFF_Scan(&font, data, size);
    for (int f = 0; f < font.fontCount; f++) {
        int32_t glyphs = font.fonts[size_t(f)].charStrings.count;
        for (int32_t g = 0; g < glyphs && g < 512; g++) {
            CFF_Scan_BBox(&font, f, g);
            CFF_Convert(&font, f, g);
        }
        CFF_ConvertFont(&font, f);
    }
    return 0;
}
