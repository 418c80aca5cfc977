// Device-independent bitmaps stretched onto a context: the DIB becomes a cairo image
// surface that is painted through the logical-to-pixel transform, each source pixel a sharp
// cell unless the stretch mode is Halftone. A downscaled upright DIB is sampled at the device
// pixels it covers; under BlackOnWhite and WhiteOnBlack a device pixel keeps what the source
// pixels it eliminates hold: it shows the mean colour of every source pixel whose centre falls
// on it, so a shrunk stencil (a 600-dpi PK glyph on a 144-dpi page) keeps its thin strokes and
// its weight, as the anti-aliased outline glyphs beside it do. Otherwise a 1-bit DIB becomes
// two A1 masks, one per palette entry, that paint the entry's colour: an eighth of the memory
// of a colour copy of a page-sized stencil. SRCPAINT and SRCAND combine the painted pixels
// with the page by hand, as cairo has no such operators.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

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

// Which pixels of the DIB's source rectangle each pixel of the surface that is painted shows:
// the cells from columns[i] up to columnEnds[i] (-1: none; rows counted from the rectangle's
// top, likewise), and the pattern matrix that places that surface in device space. A
// downscaled upright image is sampled here at the device pixels it covers, as the cairo
// filter would, so that only those pixels are made; each shows one cell unless the grid
// averages the cells it eliminates.
struct SourceGrid {
    std::vector<int32_t> columns, columnEnds, rows, rowEnds;
    std::vector<int32_t> columnSpans, rowSpans; // averaged: cells on the pixel, in or out

    cairo_matrix_t matrix;
    bool whole;    // the whole source rectangle, in order
    bool averaged; // a pixel may show several cells
};

SourceGrid WholeGrid(int32_t wSrc, int32_t hSrc, const cairo_matrix_t &inverse) {
    SourceGrid grid{{}, {}, {}, {}, {}, {}, inverse, true, false};
    for (int32_t i = 0; i < wSrc; ++i) {
        grid.columns.push_back(i);
        grid.columnEnds.push_back(i + 1);
    }
    for (int32_t i = 0; i < hSrc; ++i) {
        grid.rows.push_back(i);
        grid.rowEnds.push_back(i + 1);
    }
    return grid;
}

// The cells along one axis of the device pixels from first to last (exclusive), source
// coordinate = scale * device + offset: the nearest cell to each pixel's centre and, when
// averaging, every cell whose centre lies on the pixel, and how many cell places do, inside
// the source or not (a pixel the image covers in part is covered in part).
void GridAxis(double scale, double offset, int32_t limit, int first, int last, bool averaged,
              std::vector<int32_t> *cells, std::vector<int32_t> *ends,
              std::vector<int32_t> *spans) {
    for (int d = first; d < last; ++d) {
        double centre = std::floor(scale * (d + 0.5) + offset);
        int32_t from = centre >= 0 && centre < limit ? int32_t(centre) : -1;
        int32_t to = from >= 0 ? from + 1 : -1;
        if (averaged) {
            double a = scale * d + offset, b = scale * (d + 1) + offset;
            double lo = std::ceil(std::min(a, b) - 0.5), hi = std::ceil(std::max(a, b) - 0.5);
            spans->push_back(int32_t(std::clamp(hi - lo, 1.0, double(INT32_MAX))));
            lo = std::max(lo, 0.0), hi = std::min(hi, double(limit));
            if (lo < hi) {
                from = from >= 0 ? std::min(from, int32_t(lo)) : int32_t(lo);
                to = std::max(to, int32_t(hi));
            }
        }
        cells->push_back(from);
        ends->push_back(to);
    }
}

// The source cells of each device pixel of the box [left, right) x [top, bottom).
SourceGrid SampledGrid(const cairo_matrix_t &inverse, int32_t wSrc, int32_t hSrc, int left, int top,
                       int right, int bottom, bool averaged) {
    SourceGrid grid{{}, {}, {}, {}, {}, {}, {}, false, averaged};
    cairo_matrix_init_translate(&grid.matrix, -left, -top);
    GridAxis(inverse.xx, inverse.x0, wSrc, left, right, averaged, &grid.columns, &grid.columnEnds,
             &grid.columnSpans);
    GridAxis(inverse.yy, inverse.y0, hSrc, top, bottom, averaged, &grid.rows, &grid.rowEnds,
             &grid.rowSpans);
    return grid;
}

// The memory row of a source rectangle row: bottom-up DIBs count rows from the bottom.
const uint8_t *SourceRow(const BitmapInfoHeader &h, const uint8_t *bits, size_t stride,
                         int32_t ySrc, int32_t hSrc, int32_t r) {
    size_t memory_row = h.biHeight > 0 ? size_t(ySrc) + size_t(hSrc - 1 - r) : size_t(ySrc + r);
    return bits + memory_row * stride;
}

// A cleared surface of the grid's size, or null when it cannot be made.
cairo_surface_t *GridSurface(const SourceGrid &grid, cairo_format_t format) {
    cairo_surface_t *surface =
        create_image_surface(format, int(grid.columns.size()), int(grid.rows.size()));
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_destroy(surface);
    return nullptr;
}

// The set bits of 1-bit rows at each bit position of their bytes [first, last), the first bit
// of a byte the high one: each row is added a byte at a time, the byte's eight bits spread to
// eight counters of a word, which go to wider counters only every 255 rows.
class ColumnBits {
  public:
    void start(size_t first, size_t last) {
        first_ = first;
        lanes_.assign(last - first, 0);
        columns_.clear();
        pending_ = 0;
    }
    void add(const uint8_t *row) {
        row += first_;
        for (size_t i = 0; i < lanes_.size(); ++i)
            lanes_[i] += kSpread[row[i]];
        if (++pending_ == kLaneLimit) flush();
    }
    // The set bits of the rows added before each bit position from the first byte's on.
    void before(std::vector<uint64_t> *before) {
        before->resize(lanes_.size() * 8 + 1);
        uint64_t *out = before->data();
        out[0] = 0;
        if (!columns_.empty()) {
            flush();
            for (size_t p = 0; p < columns_.size(); ++p)
                out[p + 1] = out[p] + columns_[p];
            return;
        }
        for (size_t i = 0; i < lanes_.size(); ++i, out += 8) {
            const uint64_t lane = lanes_[i];
            for (unsigned j = 0; j < 8; ++j)
                out[j + 1] = out[j] + (lane >> (8 * j) & 255);
        }
    }

  private:
    static constexpr unsigned kLaneLimit = 255; // rows a byte counter holds
    // Byte j of each value's word: bit 7 - j of the value.
    static constexpr auto kSpread = [] {
        std::array<uint64_t, 256> spread{};
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned j = 0; j < 8; ++j)
                spread[b] |= uint64_t(b >> (7 - j) & 1) << (8 * j);
        return spread;
    }();
    void flush() {
        columns_.resize(lanes_.size() * 8);
        for (size_t i = 0; i < lanes_.size(); ++i) {
            for (unsigned j = 0; j < 8; ++j)
                columns_[8 * i + j] += uint32_t(lanes_[i] >> (8 * j) & 255);
            lanes_[i] = 0;
        }
        pending_ = 0;
    }
    size_t first_ = 0;
    std::vector<uint64_t> lanes_;
    std::vector<uint32_t> columns_; // what the byte counters held before
    unsigned pending_ = 0;
};

// What SumBits works in, kept from one pixel row to the next.
struct BitSums {
    ColumnBits columns;
    std::vector<uint64_t> before;    // the set bits before each bit position
    std::vector<uint64_t> counts[2]; // zeros and ones of each pixel
};

// Gives the sums of the pixels of the averaged grid's row r of a 1-bit DIB: the
// source rows' set bits counted at each bit position at once, then each pixel's cells by value,
// those of the entries that paint added in their colour.
void SumBits(const BitmapInfo &info, const uint8_t *bits, size_t stride, int32_t xSrc, int32_t ySrc,
             int32_t hSrc, const SourceGrid &grid, int r, unsigned painting, BitSums &work,
             std::vector<std::array<uint64_t, 4>> &sums) {
    const size_t w = sums.size();
    std::vector<uint64_t> *counts = work.counts;
    std::vector<uint64_t> &zeros = counts[0], &ones = counts[1];
    zeros.resize(w);
    ones.resize(w);
    // the bytes of the row that the pixels' cells lie in
    size_t first = stride, last = 0;
    for (size_t x = 0; x < w; ++x) {
        const int32_t from = grid.columns[x], to = grid.columnEnds[x];
        if (from < 0 || from >= to) continue;
        first = std::min(first, size_t(xSrc + from) / 8);
        last = std::max(last, (size_t(xSrc + to) + 7) / 8);
    }
    if (first >= last) {
        std::fill(sums.begin(), sums.end(), std::array<uint64_t, 4>{});
        return;
    }
    work.columns.start(first, last);
    uint64_t source_rows = 0;
    for (int32_t source = grid.rows[size_t(r)]; source < grid.rowEnds[size_t(r)]; ++source) {
        ++source_rows;
        work.columns.add(SourceRow(info.bmiHeader, bits, stride, ySrc, hSrc, source));
    }
    std::vector<uint64_t> &before = work.before;
    work.columns.before(&before);
    const size_t origin = first * 8;
    for (size_t x = 0; x < w; ++x) {
        const int32_t from = grid.columns[x], to = grid.columnEnds[x];
        if (from < 0 || from >= to) {
            zeros[x] = ones[x] = 0;
            continue;
        }
        ones[x] = before[size_t(xSrc + to) - origin] - before[size_t(xSrc + from) - origin];
        zeros[x] = source_rows * uint64_t(to - from) - ones[x];
    }
    bool first_value = true; // the sums of the first entry that paints are stored, not added
    for (unsigned value = 0; value < 2; ++value) {
        if (!(painting >> value & 1)) continue;
        const uint32_t pixel = PaletteColor(info, value);
        const uint64_t red = pixel >> 16 & 255, green = pixel >> 8 & 255, blue = pixel & 255;
        for (size_t x = 0; x < w; ++x) {
            const uint64_t n = counts[value][x];
            const std::array<uint64_t, 4> cells = {n * red, n * green, n * blue, n};
            if (first_value) {
                sums[x] = cells;
                continue;
            }
            for (int c = 0; c < 4; ++c)
                sums[x][c] += cells[c];
        }
        first_value = false;
    }
    if (first_value) std::fill(sums.begin(), sums.end(), std::array<uint64_t, 4>{});
}

// The surface of the grid's pixels as opaque ARGB, transparent where no cell is shown; null
// when it cannot be made. An averaged grid gives each pixel the mean of its cells; for a 1-bit
// DIB only the palette entries set in painting (bit 0: entry 0, bit 1: entry 1) paint, and the
// others leave their share of the pixel transparent.
cairo_surface_t *SourceSurface(const BitmapInfo &info, const uint8_t *bits, int32_t xSrc,
                               int32_t ySrc, int32_t hSrc, const SourceGrid &grid,
                               unsigned painting) {
    const BitmapInfoHeader &h = info.bmiHeader;
    size_t stride = (size_t(h.biWidth) * h.biBitCount + 31) / 32 * 4;
    int w = int(grid.columns.size()), rows = int(grid.rows.size());
    cairo_surface_t *surface = GridSurface(grid, CAIRO_FORMAT_ARGB32);
    if (!surface) return nullptr;
    uint8_t *data = cairo_image_surface_get_data(surface);
    int out_stride = cairo_image_surface_get_stride(surface);
    // per pixel of a row: the sums of red, green and blue of the cells that paint, and their
    // count
    std::vector<std::array<uint64_t, 4>> sums(grid.averaged ? size_t(w) : 0);
    BitSums bit_sums;
    for (int r = 0; r < rows; ++r) {
        if (grid.rows[size_t(r)] < 0) continue;
        uint32_t *out = reinterpret_cast<uint32_t *>(data + size_t(r) * out_stride);
        if (!grid.averaged) {
            const uint8_t *row = SourceRow(h, bits, stride, ySrc, hSrc, grid.rows[size_t(r)]);
            for (int x = 0; x < w; ++x) {
                int32_t column = grid.columns[size_t(x)];
                if (column >= 0) out[x] = DIBPixel(info, row, size_t(xSrc + column));
            }
            continue;
        }
        if (h.biBitCount == 1) {
            SumBits(info, bits, stride, xSrc, ySrc, hSrc, grid, r, painting, bit_sums, sums);
        } else {
            std::fill(sums.begin(), sums.end(), std::array<uint64_t, 4>{});
            for (int32_t source = grid.rows[size_t(r)]; source < grid.rowEnds[size_t(r)];
                 ++source) {
                const uint8_t *row = SourceRow(h, bits, stride, ySrc, hSrc, source);
                for (int x = 0; x < w; ++x) {
                    std::array<uint64_t, 4> &sum = sums[size_t(x)];
                    for (int32_t c = grid.columns[size_t(x)];
                         c >= 0 && c < grid.columnEnds[size_t(x)]; ++c) {
                        size_t at = size_t(xSrc + c);
                        uint32_t pixel = DIBPixel(info, row, at);
                        sum[0] += pixel >> 16 & 255, sum[1] += pixel >> 8 & 255,
                            sum[2] += pixel & 255;
                        ++sum[3];
                    }
                }
            }
        }
        // premultiplied: the cells that paint give the colour, their share of the pixel's
        // cell places the coverage; a pixel like the one before (runs of a scan) is not
        // divided again
        std::array<uint64_t, 4> last_sum{};
        uint64_t last_places = 0;
        uint32_t last = 0;
        for (int x = 0; x < w; ++x) {
            const std::array<uint64_t, 4> &sum = sums[size_t(x)];
            if (sum[3] == 0) continue;
            uint64_t places =
                uint64_t(grid.rowSpans[size_t(r)]) * uint64_t(grid.columnSpans[size_t(x)]);
            places = std::max(places, sum[3]);
            if (places != last_places || sum != last_sum) {
                auto share = [&](uint64_t v) { return uint32_t((v + places / 2) / places); };
                last = share(255 * sum[3]) << 24 | share(sum[0]) << 16 | share(sum[1]) << 8 |
                       share(sum[2]);
                last_sum = sum, last_places = places;
            }
            out[x] = last;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// The grid's pixels whose 1-bit samples equal value, as an A1 mask; null when it cannot be
// made.
cairo_surface_t *BitMask(const BitmapInfo &info, const uint8_t *bits, int32_t xSrc, int32_t ySrc,
                         int32_t hSrc, const SourceGrid &grid, unsigned value) {
    static const auto kReversed = [] {
        std::array<uint8_t, 256> table{};
        for (int b = 0; b < 256; ++b)
            for (int i = 0; i < 8; ++i)
                if (b >> i & 1) table[size_t(b)] |= uint8_t(0x80 >> i);
        return table;
    }();
    // cairo's A1 holds the first pixel of a byte in its low bit on little-endian hosts
    constexpr bool kLowFirst = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
    const BitmapInfoHeader &h = info.bmiHeader;
    size_t stride = (size_t(h.biWidth) + 31) / 32 * 4;
    int w = int(grid.columns.size()), rows = int(grid.rows.size());
    cairo_surface_t *surface = GridSurface(grid, CAIRO_FORMAT_A1);
    if (!surface) return nullptr;
    uint8_t *data = cairo_image_surface_get_data(surface);
    int out_stride = cairo_image_surface_get_stride(surface);
    uint8_t flip = value ? 0 : 0xFF;
    for (int r = 0; r < rows; ++r) {
        if (grid.rows[size_t(r)] < 0) continue;
        const uint8_t *row = SourceRow(h, bits, stride, ySrc, hSrc, grid.rows[size_t(r)]);
        uint8_t *out = data + size_t(r) * out_stride;
        if (grid.whole && xSrc % 8 == 0) {
            const uint8_t *in = row + xSrc / 8;
            for (int i = 0; i < (w + 7) / 8; ++i)
                out[i] = kLowFirst ? kReversed[in[i] ^ flip] : uint8_t(in[i] ^ flip);
            continue;
        }
        for (int x = 0; x < w; ++x) {
            int32_t column = grid.columns[size_t(x)];
            if (column < 0) continue;
            size_t at = size_t(xSrc + column);
            if ((row[at / 8] >> (7 - at % 8) & 1) != value) continue;
            out[x / 8] |= uint8_t(1 << (kLowFirst ? x % 8 : 7 - x % 8));
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

// Combines the painted layer (premultiplied, its alpha the coverage) into the context's
// surface at the device pixel (x0, y0); false when the surface can't be read back as 32-bit
// pixels.
bool Combine(DC &dc, cairo_surface_t *layer, int x0, int y0, bool paint) {
    dc.changed();
    cairo_surface_t *target = cairo_get_target(dc.cairo);
    cairo_surface_flush(target);
    cairo_surface_flush(layer);
    int w = cairo_image_surface_get_width(layer), h = cairo_image_surface_get_height(layer);
    double dx = 0, dy = 0;
    cairo_surface_get_device_offset(target, &dx, &dy);
    cairo_rectangle_int_t box = {x0 + int(dx), y0 + int(dy), w, h};
    cairo_surface_t *page = cairo_surface_map_to_image(target, &box);
    cairo_format_t format = cairo_image_surface_get_format(page);
    if (cairo_surface_status(page) != CAIRO_STATUS_SUCCESS ||
        (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) ||
        cairo_image_surface_get_width(page) < w || cairo_image_surface_get_height(page) < h) {
        cairo_surface_unmap_image(target, page);
        return false;
    }
    uint8_t *target_bytes = cairo_image_surface_get_data(page);
    int target_stride = cairo_image_surface_get_stride(page);
    const uint8_t *source = cairo_image_surface_get_data(layer);
    int source_stride = cairo_image_surface_get_stride(layer);
    // the last pixel mixed, from its layer and page pixels: runs are mixed once
    uint32_t last_source = 0, last_target = 0, last_result = 0;
    for (int y = 0; y < h; ++y) {
        const uint32_t *s = reinterpret_cast<const uint32_t *>(source + size_t(y) * source_stride);
        uint32_t *t = reinterpret_cast<uint32_t *>(target_bytes + size_t(y) * target_stride);
        for (int x = 0; x < w; ++x) {
            uint32_t alpha = s[x] >> 24;
            if (alpha == 0) continue;
            if (alpha == 255) { // a whole cell: the colour is not premultiplied
                t[x] = 0xFF000000u | (paint ? t[x] | s[x] : t[x] & s[x]);
                continue;
            }
            if (s[x] == last_source && t[x] == last_target) {
                t[x] = last_result;
                continue;
            }
            last_source = s[x], last_target = t[x];
            uint32_t result = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t src = ((s[x] >> shift & 255) * 255 + alpha / 2) / alpha;
                uint32_t dst = t[x] >> shift & 255;
                uint32_t op = paint ? (dst | src) : (dst & src);
                uint32_t mixed = (dst * (255 - alpha) + op * alpha + 127) / 255;
                result |= mixed << shift;
            }
            t[x] = last_result = result;
        }
    }
    cairo_surface_mark_dirty(page);
    cairo_surface_unmap_image(target, page);
    return true;
}

// Whether the rop leaves every pixel of the box as it is whatever it combines: each one white
// under SRCPAINT, black under SRCAND (opaque on a surface with alpha).
bool Unchanging(DC &dc, uint32_t rop, int x0, int y0, int w, int h) {
    cairo_surface_t *target = cairo_get_target(dc.cairo);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
    cairo_surface_flush(target);
    double dx = 0, dy = 0;
    cairo_surface_get_device_offset(target, &dx, &dy);
    cairo_rectangle_int_t box = {x0 + int(dx), y0 + int(dy), w, h};
    cairo_surface_t *page = cairo_surface_map_to_image(target, &box);
    cairo_format_t format = cairo_image_surface_get_format(page);
    bool unchanging = cairo_surface_status(page) == CAIRO_STATUS_SUCCESS &&
                      (format == CAIRO_FORMAT_RGB24 || format == CAIRO_FORMAT_ARGB32) &&
                      cairo_image_surface_get_width(page) >= w &&
                      cairo_image_surface_get_height(page) >= h;
    const uint32_t compared = format == CAIRO_FORMAT_RGB24 ? 0xFFFFFF : 0xFFFFFFFF;
    const uint32_t kept = (rop == SRCPAINT ? 0xFFFFFFFF : 0xFF000000) & compared;
    const uint8_t *bytes = cairo_image_surface_get_data(page);
    const int stride = cairo_image_surface_get_stride(page);
    for (int y = 0; y < h && unchanging; ++y) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(bytes + size_t(y) * stride);
        uint32_t differing = 0;
        for (int x = 0; x < w; ++x)
            differing |= (row[x] & compared) ^ kept;
        unchanging = differing == 0;
    }
    cairo_surface_unmap_image(target, page);
    return unchanging;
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

    cairo_matrix_t to_device = dc.transform();
    cairo_matrix_t cells;
    cairo_matrix_init(&cells, double(wDest) / wSrc, 0, 0, double(hDest) / hSrc, xDest, yDest);
    cairo_matrix_t placement;
    cairo_matrix_multiply(&placement, &cells, &to_device);
    cairo_matrix_t inverse = placement;
    if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return 0;
    cairo_filter_t filter = dc.state.stretch_mode == StretchMode::Halftone ? CAIRO_FILTER_BILINEAR
                                                                           : CAIRO_FILTER_NEAREST;
    const uint8_t *samples = static_cast<const uint8_t *>(bits);

    // The pixel box of the destination.
    double xs[4] = {0, double(wSrc), 0, double(wSrc)}, ys[4] = {0, 0, double(hSrc), double(hSrc)};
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
    bool empty = right <= left || bottom <= top;
    bool sampled = filter == CAIRO_FILTER_NEAREST && placement.xy == 0 && placement.yx == 0 &&
                   std::fabs(placement.xx) <= 1 && std::fabs(placement.yy) <= 1;
    if (sampled && empty) return hSrc;
    // BlackOnWhite and WhiteOnBlack keep the pixels a shrink eliminates, by their mean
    StretchMode mode = dc.state.stretch_mode;
    bool averaged = mode == StretchMode::BlackOnWhite || mode == StretchMode::WhiteOnBlack;
    SourceGrid grid = sampled ? SampledGrid(inverse, wSrc, hSrc, left, top, right, bottom, averaged)
                              : WholeGrid(wSrc, hSrc, inverse);

    // The layers to paint: the source, or for a 1-bit DIB a mask per palette entry that
    // changes the destination (a black entry or'ed and a white one and'ed do not).
    struct Layer {
        cairo_surface_t *surface;
        cairo_pattern_t *pattern;
        Color color;
    };
    std::vector<Layer> layers;
    auto add = [&](cairo_surface_t *surface, Color color) {
        if (!surface) return false;
        cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
        cairo_pattern_set_matrix(pattern, &grid.matrix);
        cairo_pattern_set_filter(pattern, filter);
        layers.push_back({surface, pattern, color});
        return true;
    };
    bool made = true;
    // the palette entries of a 1-bit DIB that change the destination (a black entry or'ed and
    // a white one and'ed do not)
    unsigned painting = 0;
    for (unsigned value = 0; value < 2 && h.biBitCount == 1; ++value) {
        uint32_t entry = PaletteColor(*info, value) & 0xFFFFFF;
        if (!((rop == SRCPAINT && entry == 0) || (rop == SRCAND && entry == 0xFFFFFF)))
            painting |= 1u << value;
    }
    if (combined && !empty && (h.biBitCount != 1 || painting) &&
        Unchanging(dc, rop, left, top, right - left, bottom - top))
        return hSrc;
    const bool masks = h.biBitCount == 1 && !grid.averaged; // a mask per entry that paints
    if (masks) {
        for (unsigned value = 0; value < 2 && made; ++value) {
            if (!(painting >> value & 1)) continue;
            uint32_t entry = PaletteColor(*info, value) & 0xFFFFFF;
            Color color = rgb(entry >> 16, entry >> 8 & 255, entry & 255);
            made = add(BitMask(*info, samples, xSrc, ySrc, hSrc, grid, value), color);
        }
    } else if (h.biBitCount != 1 || painting) {
        made = add(SourceSurface(*info, samples, xSrc, ySrc, hSrc, grid, painting), 0);
    }
    auto paint = [&](cairo_t *cairo) {
        for (const Layer &layer : layers) {
            if (masks) {
                set_color(cairo, layer.color);
                cairo_mask(cairo, layer.pattern);
            } else {
                cairo_set_source(cairo, layer.pattern);
                cairo_paint(cairo);
            }
        }
    };
    bool drawn = made;
    if (made && !layers.empty() && !combined) {
        draw_clipped(dc, paint);
    } else if (made && layers.size() == 1 && !empty && !grid.whole && !masks && !dc.state.clip) {
        // A sampled source holds the box's pixels already: with no clip it is the layer.
        drawn = Combine(dc, layers[0].surface, left, top, rop == SRCPAINT);
    } else if (made && !layers.empty() && !empty) {
        // The layer is painted over the box and combined with the page there.
        cairo_surface_t *layer =
            create_image_surface(CAIRO_FORMAT_ARGB32, right - left, bottom - top);
        drawn = cairo_surface_status(layer) == CAIRO_STATUS_SUCCESS;
        if (drawn) {
            cairo_surface_set_device_offset(layer, -left, -top);
            cairo_t *page_cairo = dc.cairo;
            cairo_t *layer_cairo = cairo_create(layer);
            dc.cairo = layer_cairo;
            draw_clipped(dc, paint);
            dc.cairo = page_cairo;
            cairo_destroy(layer_cairo);
            drawn = Combine(dc, layer, left, top, rop == SRCPAINT);
        }
        cairo_surface_destroy(layer);
    }
    for (const Layer &layer : layers) {
        cairo_pattern_destroy(layer.pattern);
        cairo_surface_destroy(layer.surface);
    }
    return drawn ? hSrc : 0;
}

} // namespace gdi
