// Device-independent bitmaps stretched onto a context: the DIB becomes a cairo image
// surface that is painted through the logical-to-pixel transform, each source pixel a sharp
// cell unless the stretch mode is Halftone. SRCPAINT and SRCAND combine the painted pixels
// with the page by hand, as cairo has no such operators.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gdi {

namespace {

// A DIB larger than this many pixels is refused, as GDI refuses one it has no memory for.
constexpr size_t kMaxBitmapPixels = size_t(1) << 28;

uint32_t PaletteColor(const BitmapInfo &info, unsigned index) {
    const RGBQuad &q = info.bmiColors[index & 255];
    return 0xFF000000u | uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
}

// The pixel at column x of a DIB row, as opaque cairo ARGB.
uint32_t DIBPixel(const BitmapInfo &info, const uint8_t *row, size_t x) {
    switch (info.bmiHeader.biBitCount) {
    case 1:
        return PaletteColor(info, row[x / 8] >> (7 - x % 8) & 1);
    case 4:
        return PaletteColor(info, row[x / 2] >> (x % 2 ? 0 : 4) & 15);
    case 8:
        return PaletteColor(info, row[x]);
    case 24: {
        const uint8_t *p = row + 3 * x;
        return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    default: {
        const uint8_t *p = row + 4 * x;
        return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    }
}

// The source rectangle as an image surface, its top row first; null when it cannot be made.
cairo_surface_t *SourceSurface(const BitmapInfo &info, const uint8_t *bits, int32_t xSrc,
                               int32_t ySrc, int32_t wSrc, int32_t hSrc) {
    const BitmapInfoHeader &h = info.bmiHeader;
    size_t stride = (size_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, wSrc, hSrc);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    uint8_t *data = cairo_image_surface_get_data(surface);
    int out_stride = cairo_image_surface_get_stride(surface);
    for (int32_t r = 0; r < hSrc; ++r) {
        // Bottom-up DIBs count source rows from the bottom.
        size_t memory_row = h.biHeight > 0 ? size_t(ySrc) + size_t(hSrc - 1 - r) : size_t(ySrc + r);
        const uint8_t *row = bits + memory_row * stride;
        uint32_t *out = reinterpret_cast<uint32_t *>(data + size_t(r) * out_stride);
        for (int32_t x = 0; x < wSrc; ++x)
            out[x] = DIBPixel(info, row, size_t(xSrc + x));
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Combines the painted layer (premultiplied, its alpha the coverage) into the page.
void Combine(cairo_surface_t *page, cairo_surface_t *layer, int x0, int y0, bool paint) {
    cairo_surface_flush(page);
    cairo_surface_flush(layer);
    uint8_t *target = cairo_image_surface_get_data(page);
    int target_stride = cairo_image_surface_get_stride(page);
    const uint8_t *source = cairo_image_surface_get_data(layer);
    int source_stride = cairo_image_surface_get_stride(layer);
    int w = cairo_image_surface_get_width(layer), h = cairo_image_surface_get_height(layer);
    for (int y = 0; y < h; ++y) {
        const uint32_t *s = reinterpret_cast<const uint32_t *>(source + size_t(y) * source_stride);
        uint32_t *t = reinterpret_cast<uint32_t *>(target + size_t(y + y0) * target_stride) + x0;
        for (int x = 0; x < w; ++x) {
            uint32_t alpha = s[x] >> 24;
            if (alpha == 0) continue;
            uint32_t result = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t src = ((s[x] >> shift & 255) * 255 + alpha / 2) / alpha;
                uint32_t dst = t[x] >> shift & 255;
                uint32_t op = paint ? (dst | src) : (dst & src);
                uint32_t mixed = (dst * (255 - alpha) + op * alpha + 127) / 255;
                result |= mixed << shift;
            }
            t[x] = result;
        }
    }
    cairo_surface_mark_dirty(page);
}

bool ValidHeader(const BitmapInfoHeader &h) {
    static const int kBitCounts[] = {1, 4, 8, 24, 32};
    if (h.biSize < 40 || h.biPlanes != 1 || h.biCompression != 0) return false;
    if (std::find(std::begin(kBitCounts), std::end(kBitCounts), h.biBitCount) ==
        std::end(kBitCounts))
        return false;
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
    return size_t(h.biWidth) * size_t(std::abs(int64_t(h.biHeight))) <= kMaxBitmapPixels;
}

} // namespace

int SetStretchBltMode(DC &dc, StretchMode mode) {
    if (int(mode) < 1 || int(mode) > 4) return 0;
    StretchMode previous = dc.state.stretch_mode;
    dc.state.stretch_mode = mode;
    return int(previous);
}

int StretchDIBits(DC &dc, int32_t xDest, int32_t yDest, int32_t wDest, int32_t hDest, int32_t xSrc,
                  int32_t ySrc, int32_t wSrc, int32_t hSrc, const void *bits,
                  const BitmapInfo *info, uint32_t usage, uint32_t rop) {
    if (refused(Call::StretchDIBits) || !bits || !info || usage != DIB_RGB_COLORS) return 0;
    if (rop != SRCCOPY && rop != SRCPAINT && rop != SRCAND) return 0;
    const BitmapInfoHeader &h = info->bmiHeader;
    if (!ValidHeader(h) || wDest == 0 || hDest == 0 || wSrc <= 0 || hSrc <= 0) return 0;
    int64_t height = std::abs(int64_t(h.biHeight));
    if (xSrc < 0 || ySrc < 0 || int64_t(xSrc) + wSrc > h.biWidth || int64_t(ySrc) + hSrc > height)
        return 0;
    bool combined = rop != SRCCOPY;
    if (combined && !dc.image) return 0;

    cairo_matrix_t to_device = dc.transform();
    cairo_matrix_t cells;
    cairo_matrix_init(&cells, double(wDest) / wSrc, 0, 0, double(hDest) / hSrc, xDest, yDest);
    cairo_matrix_t placement;
    cairo_matrix_multiply(&placement, &cells, &to_device);
    cairo_matrix_t inverse = placement;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return 0;

    cairo_surface_t *source =
        SourceSurface(*info, static_cast<const uint8_t *>(bits), xSrc, ySrc, wSrc, hSrc);
    if (!source) return 0;
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(source);
    cairo_pattern_set_matrix(pattern, &inverse);
    cairo_pattern_set_filter(pattern, dc.state.stretch_mode == StretchMode::Halftone
                                          ? CAIRO_FILTER_BILINEAR
                                          : CAIRO_FILTER_NEAREST);
    auto paint = [&](cairo_t *cairo) {
        cairo_set_source(cairo, pattern);
        cairo_paint(cairo);
    };
    bool drawn = true;
    if (!combined) {
        draw_clipped(dc, paint);
    } else {
        // The pixel box of the destination, where the layer is painted and combined.
        double xs[4] = {0, double(wSrc), 0, double(wSrc)},
               ys[4] = {0, 0, double(hSrc), double(hSrc)};
        double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
        for (int i = 0; i < 4; ++i) {
            cairo_matrix_transform_point(&placement, &xs[i], &ys[i]);
            x0 = std::min(x0, xs[i]), x1 = std::max(x1, xs[i]);
            y0 = std::min(y0, ys[i]), y1 = std::max(y1, ys[i]);
        }
        int left = int(std::clamp(std::floor(x0), 0.0, double(dc.width)));
        int top = int(std::clamp(std::floor(y0), 0.0, double(dc.height)));
        int right = int(std::clamp(std::ceil(x1), 0.0, double(dc.width)));
        int bottom = int(std::clamp(std::ceil(y1), 0.0, double(dc.height)));
        if (right > left && bottom > top) {
            cairo_surface_t *layer =
                cairo_image_surface_create(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
            drawn = cairo_surface_status(layer) == CAIRO_STATUS_SUCCESS;
            if (drawn) {
                cairo_surface_set_device_offset(layer, -left, -top);
                cairo_t *page_cairo = dc.cairo;
                cairo_t *layer_cairo = cairo_create(layer);
                dc.cairo = layer_cairo;
                draw_clipped(dc, paint);
                dc.cairo = page_cairo;
                cairo_destroy(layer_cairo);
                Combine(dc.image, layer, left, top, rop == SRCPAINT);
            }
            cairo_surface_destroy(layer);
        }
    }
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(source);
    return drawn ? hSrc : 0;
}

} // namespace gdi
