// Coverage masks: paths filled into one byte a pixel, and colour painted through them, so that
// a glyph drawn once can be painted again without its outline.
#include "platform/gdi/gdi_internal.h"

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

bool MaskBlt(DC &dc, int32_t x, int32_t y, const uint8_t *mask, int width, int height,
             Color color) {
    if (width <= 0 || height <= 0) return true;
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
