// Coverage masks: paths filled into one byte a pixel, and colour painted through them, so that
// a glyph drawn once can be painted again without its outline.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <cstring>

namespace gdi {

int MaskStride(int width) {
    return cairo_format_stride_for_width(CAIRO_FORMAT_A8, width);
}

bool FillMask(const std::vector<Segment> &path, FillMode mode, uint8_t *mask, int width,
              int height) {
    if (width <= 0 || height <= 0) return true;
    cairo_surface_t *surface = cairo_image_surface_create_for_data(mask, CAIRO_FORMAT_A8, width,
                                                                   height, MaskStride(width));
    cairo_t *cairo = cairo_create(surface);
    append_path(cairo, path, true);
    cairo_set_fill_rule(cairo, mode == FillMode::Winding ? CAIRO_FILL_RULE_WINDING
                                                         : CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cairo);
    bool done = cairo_status(cairo) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cairo);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return done;
}

namespace {

// A pixel's four bytes spread to 16 bits each, and back.
inline uint64_t Spread(uint32_t p) {
    return (p & 0x00FF00FFu) | uint64_t(p & 0xFF00FF00u) << 24;
}
inline uint32_t Gather(uint64_t s) {
    return uint32_t(s) | uint32_t(s >> 24);
}

// x × a / 255 for each spread byte of x, rounded as pixman rounds it.
inline uint64_t Multiply(uint64_t x, uint32_t a) {
    constexpr uint64_t kBytes = 0x00FF00FF00FF00FFu;
    uint64_t t = x * a + 0x0080008000800080u;
    return (t + (t >> 8 & kBytes)) >> 8 & kBytes;
}

// An opaque colour through coverage m over a pixel, as Cairo's OVER of a solid source through
// an A8 mask computes it, so that a page is the same whichever way its masks were painted.
// Each channel is c·m/255 + p·(255 − m)/255 with both terms rounded; the sum stays below 256.
inline uint32_t Over(uint32_t pixel, uint64_t color, uint32_t m) {
    return Gather(Multiply(color, m) + Multiply(Spread(pixel), 255 - m));
}

// An image context painted OVER with no clip takes masks straight into its pixels; Cairo's
// set-up of a mask costs more than painting a glyph.
bool PaintsDirectly(DC &dc) {
    return dc.image && !dc.state.clip && cairo_get_group_target(dc.cairo) == dc.image &&
           cairo_get_operator(dc.cairo) == CAIRO_OPERATOR_OVER;
}

void PaintMask(DC &dc, int32_t x, int32_t y, const uint8_t *mask, int width, int height,
               Color color) {
    int32_t left = x, top = y, w = width, h = height;
    if (!clip_to_image(left, top, w, h, dc.width, dc.height)) return;
    dc.changed();
    cairo_surface_flush(dc.image);
    const uint32_t pixel = 0xFF000000u | rgb24_of(color);
    const uint64_t spread = Spread(pixel);
    const int stride = MaskStride(width);
    for (int32_t row = 0; row < h; ++row) {
        const uint8_t *in = mask + size_t(top - y + row) * stride + (left - x);
        uint32_t *out = image_row(dc.image, top + row) + left;
        auto paint = [&](int32_t k) {
            if (in[k] == 255)
                out[k] = pixel;
            else if (in[k])
                out[k] = Over(out[k], spread, in[k]);
        };
        int32_t i = 0;
        // Glyphs are mostly empty or full coverage: eight such bytes at a time.
        for (uint64_t eight; i + 8 <= w; i += 8) {
            memcpy(&eight, in + i, 8);
            if (eight == 0) continue;
            if (eight == ~uint64_t(0)) {
                std::fill_n(out + i, 8, pixel);
                continue;
            }
            for (int32_t k = i; k < i + 8; ++k)
                paint(k);
        }
        for (; i < w; ++i)
            paint(i);
    }
    cairo_surface_mark_dirty_rectangle(dc.image, left, top, w, h);
}

} // namespace

bool MaskBlt(DC &dc, int32_t x, int32_t y, const uint8_t *mask, int width, int height,
             Color color) {
    if (width <= 0 || height <= 0) return true;
    if (PaintsDirectly(dc)) {
        PaintMask(dc, x, y, mask, width, height, color);
        return true;
    }
    // Cairo only reads a source surface; it takes no const data.
    cairo_surface_t *surface = cairo_image_surface_create_for_data(
        const_cast<uint8_t *>(mask), CAIRO_FORMAT_A8, width, height, MaskStride(width));
    draw_clipped(dc, [&](cairo_t *cairo) {
        set_color(cairo, color);
        cairo_mask_surface(cairo, surface, x, y);
    });
    cairo_surface_destroy(surface);
    return cairo_status(dc.cairo) == CAIRO_STATUS_SUCCESS;
}

} // namespace gdi
