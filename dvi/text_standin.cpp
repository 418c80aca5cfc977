// Stand-in for the graphics engine's text entries of the DVI reader (font selection and
// string showing without a font dictionary); goes when the engine provides them.
#include "dvi/dvi_internal.h"
#include "graphics/graphics.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr int32_t kShowPiece = 256; // the most the engine's show takes at once
}

int PS_APPsetfont(FontID *font, const Matrix &m) {
    Font_SetCurrent(font, m);
    return 1;
}

int PS_APPshow(float x, float y, const uint8_t *chars, int32_t length, float width, void *,
               const int32_t *) {
    // The baseline on a whole pixel, as glyph rasterisers of DVI drivers place it.
    float dx = x, dy = y;
    Matrix_Transform(&GC.CTM, &dx, &dy);
    float pixel = 1000 / (PageLayout.dpi * PageZoom);
    dy = std::round(dy / pixel) * pixel;
    Matrix_ITransform(&GC.CTM, &dx, &dy);
    PS_newpath();
    if (!PS_moveto(dx, dy, 0)) return 0;
    for (int32_t at = 0; at < length; at += kShowPiece) {
        int32_t n = std::min(kShowPiece, length - at);
        if (PSNameId error = PS_show(chars + at, n, 0, 1, nullptr, nullptr, width)) {
            PS_handleerror(error);
            break;
        }
        width = 0;
    }
    PS_newpath();
    return 1;
}
