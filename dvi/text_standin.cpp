// Stand-in for the graphics engine's text entries of the DVI reader (font selection and
// string showing without a font dictionary); goes when the engine provides them.
#include "dvi/dvi_internal.h"
#include "graphics/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
constexpr int32_t kShowPiece = 256; // the most the engine's show takes at once
}

int PS_APPsetfont(FontID *font, const Matrix &m) {
    Font_SetCurrent(font, m);
    return 1;
}

int PS_APPshow(float x, float y, const uint8_t *chars, int32_t length, float, void *,
               const int32_t *) {
    // The baseline on a whole pixel, as glyph rasterisers of DVI drivers place it.
    float dx = x, dy = y;
    Matrix_Transform(&GC.CTM, &dx, &dy);
    float pixel = 1000 / (PageLayout.dpi * PageZoom);
    dy = std::round(dy / pixel) * pixel;
    Matrix_ITransform(&GC.CTM, &dx, &dy);
    PS_newpath();
    if (!PS_moveto(dx, dy, 0)) return 0;
    // Shown through the show operator, under which procedure fonts can run their BuildChar.
    static PSObject show = PS_makename(PS_nameid("show", kPSNameKeep), true);
    for (int32_t at = 0; at < length; at += kShowPiece) {
        int32_t n = std::min(kShowPiece, length - at);
        PSObject string = PS_newstring(n);
        if (PS_type(string) != kStringType) break;
        memcpy(string.value.string, chars + at, size_t(n));
        if (PS_push(&string)) break;
        if (PSNameId error = PS_exec(&show, 1, nullptr)) {
            PS_handleerror(error);
            break;
        }
    }
    PS_newpath();
    return 1;
}
