// Pixel copies between image contexts, solid fills and software XOR: what a window's backing
// bitmap needs, in device pixels whatever the contexts' mappings. XOR works on the pixels
// themselves, so a mark drawn twice is gone again.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>

namespace gdi {

// Copies by painting the source image through cairo. Where the rectangle reaches beyond the source
// image, the destination is cleared rather than kept, because the SOURCE operator also writes
// transparent pixels.
bool BitBlt(DC &dest, int32_t x, int32_t y, int32_t w, int32_t h, DC &source, int32_t xSrc,
            int32_t ySrc) {
    if (!source.image || !dest.cairo || w <= 0 || h <= 0) return false;
    dest.changed();
    cairo_surface_flush(source.image);
    cairo_t *cairo = dest.cairo;
    // The save covers matrix, clip, operator and source but not the current path, so a path left
    // pending by the caller would be filled too.
    cairo_save(cairo);
    cairo_identity_matrix(cairo);
    cairo_reset_clip(cairo);
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    // The offset puts source pixel (xSrc, ySrc) at (x, y): with x = 10 and xSrc = 4 the image is
    // shifted by 6.
    cairo_set_source_surface(cairo, source.image, double(x) - xSrc, double(y) - ySrc);
    cairo_pattern_set_filter(cairo_get_source(cairo), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cairo, x, y, w, h);
    cairo_fill(cairo);
    cairo_restore(cairo);
    return cairo_status(cairo) == CAIRO_STATUS_SUCCESS;
}

bool FillPixels(DC &dc, int32_t x, int32_t y, int32_t w, int32_t h, Color color) {
    if (!dc.cairo || w <= 0 || h <= 0) return false;
    dc.changed();
    cairo_t *cairo = dc.cairo;
    cairo_save(cairo);
    cairo_identity_matrix(cairo);
    cairo_reset_clip(cairo);
    cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
    // Red is in the lowest byte: 0x0080FF gives red 255, green 128, blue 0.
    cairo_set_source_rgb(cairo, (color & 255) / 255.0, (color >> 8 & 255) / 255.0,
                         (color >> 16 & 255) / 255.0);
    cairo_rectangle(cairo, x, y, w, h);
    cairo_fill(cairo);
    cairo_restore(cairo);
    return true;
}

bool XorPixels(DC &dc, int32_t x, int32_t y, int32_t w, int32_t h, Color color) {
    if (!dc.image || !clip_to_image(x, y, w, h, dc.width, dc.height)) return false;
    dc.changed();
    // Cairo must finish its pending drawing before the pixels are touched directly, and be told
    // afterwards which ones changed.
    cairo_surface_flush(dc.image);
    uint32_t bits = rgb24_of(color);
    for (int32_t row = y; row < y + h; ++row) {
        uint32_t *pixels = image_row(dc.image, row);
        for (int32_t column = x; column < x + w; ++column)
            pixels[column] ^= bits;
    }
    cairo_surface_mark_dirty_rectangle(dc.image, x, y, w, h);
    return true;
}

// The sides leave out the corner rows, since a pixel XORed twice would vanish: for h = 4 they
// cover the 2 rows between top and bottom.
bool XorFrame(DC &dc, int32_t x, int32_t y, int32_t w, int32_t h, Color color) {
    if (w <= 0 || h <= 0) return false;
    // A frame this thin has no interior. At a width or height of 1 opposite edges would coincide
    // and cancel out.
    if (w <= 2 || h <= 2) return XorPixels(dc, x, y, w, h, color);
    XorPixels(dc, x, y, w, 1, color);
    XorPixels(dc, x, y + h - 1, w, 1, color);
    XorPixels(dc, x, y + 1, 1, h - 2, color);
    XorPixels(dc, x + w - 1, y + 1, 1, h - 2, color);
    return true;
}

// Moves the picture right and down for positive distances. The uncovered strip keeps its old
// pixels, for the caller to repaint.
bool ScrollPixels(DC &dc, int32_t dx, int32_t dy) {
    if (!dc.image) return false;
    if (dx == 0 && dy == 0) return true;
    if (dx >= dc.width || -dx >= dc.width || dy >= dc.height || -dy >= dc.height) return true;
    dc.changed();
    cairo_surface_flush(dc.image);
    int32_t w = dc.width - (dx > 0 ? dx : -dx);
    // For width 100 and dx = -30, 70 pixels move from column 30 to column 0.
    int32_t from = dx > 0 ? 0 : -dx, to = dx > 0 ? dx : 0;
    auto move = [&](int32_t source, int32_t target) {
        std::copy_n(image_row(dc.image, source) + from, w, image_row(dc.image, target) + to);
    };
    // Rows are taken from the bottom up when moving down, and from the top when moving up, so that
    // each is read before it is overwritten.
    if (dy > 0) {
        for (int32_t row = dc.height - 1; row >= dy; --row)
            move(row - dy, row);
    } else if (dy < 0) {
        for (int32_t row = 0; row < dc.height + dy; ++row)
            move(row - dy, row);
    } else {
        // Within one row source and target can overlap, so the pixels go through a buffer.
        std::vector<uint32_t> line(size_t(dc.width));
        for (int32_t row = 0; row < dc.height; ++row) {
            std::copy_n(image_row(dc.image, row) + from, w, line.begin());
            std::copy_n(line.begin(), w, image_row(dc.image, row) + to);
        }
    }
    cairo_surface_mark_dirty(dc.image);
    return true;
}

uint64_t PictureStamp(const DC &dc) {
    return dc.stamp;
}

int ImageWidth(const DC &dc) {
    return dc.image ? dc.width : 0;
}

int ImageHeight(const DC &dc) {
    return dc.image ? dc.height : 0;
}

} // namespace gdi
