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
#include <optional>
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

// The cells of one value in 1-bit rows, counted at each bit position of the bytes [first,
// last), the first bit of a byte the high one: a row is added a word at a time, words without
// the value skipped, each byte's eight bits spread to the eight byte counters of its lane, so
// that the counters hold kMaxRows rows. A pixel's cells are the counters of its bit positions,
// masked in its first and last lanes.
class ColumnBits {
  public:
    static constexpr int32_t kMaxRows = 255;
    // The lanes of the bit positions [from, to), from < to, and the counters taken from the
    // first and last of them (the first's mask is both when they are one lane).
    struct Span {
        uint32_t first, last;
        uint64_t first_mask, last_mask;
    };
    void start(size_t first, size_t last, unsigned value) {
        first_ = first;
        flip_ = value ? 0 : 0xFF;
        lanes_.assign(last - first, 0);
        low_ = lanes_.size(), high_ = 0;
    }
    Span span(size_t from, size_t to) const {
        Span s{uint32_t(from / 8 - first_), uint32_t((to - 1) / 8 - first_),
               ~uint64_t(0) << (8 * (from % 8)),
               to % 8 ? (uint64_t(1) << (8 * (to % 8))) - 1 : ~uint64_t(0)};
        if (s.first == s.last) s.first_mask &= s.last_mask;
        return s;
    }
    // Drops the rows added.
    void clear() {
        for (size_t i = low_; i < high_; ++i)
            lanes_[i] = 0;
        low_ = lanes_.size(), high_ = 0;
    }
    void add(const uint8_t *row) {
        row += first_;
        const size_t n = lanes_.size();
        const uint64_t none = flip_ * 0x0101010101010101u;
        size_t i = 0;
        for (uint64_t word; i + 8 <= n; i += 8) {
            memcpy(&word, row + i, 8);
            if (word == none) continue;
            low_ = std::min(low_, i), high_ = std::max(high_, i + 8);
            for (size_t k = i; k < i + 8; ++k)
                lanes_[k] += kSpread[row[k] ^ flip_];
        }
        for (; i < n; ++i) {
            if (row[i] == flip_) continue;
            low_ = std::min(low_, i), high_ = std::max(high_, i + 1);
            lanes_[i] += kSpread[row[i] ^ flip_];
        }
    }
    // Whether a row added has a cell of the value.
    bool any() const { return low_ < high_; }
    uint64_t count(const Span &s) const {
        if (s.last < low_ || s.first >= high_) return 0;
        if (s.first == s.last) return Total(lanes_[s.first] & s.first_mask);
        uint64_t n = Total(lanes_[s.first] & s.first_mask) + Total(lanes_[s.last] & s.last_mask);
        for (size_t i = s.first + 1; i < s.last; ++i)
            n += Total(lanes_[i]);
        return n;
    }

  private:
    // Byte j of each value's word: bit 7 - j of the value.
    static constexpr auto kSpread = [] {
        std::array<uint64_t, 256> spread{};
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned j = 0; j < 8; ++j)
                spread[b] |= uint64_t(b >> (7 - j) & 1) << (8 * j);
        return spread;
    }();
    // The sum of a lane's eight counters: pairs in 16 bits, then the four in the top ones.
    static uint64_t Total(uint64_t lane) {
        lane = (lane & 0x00FF00FF00FF00FFu) + (lane >> 8 & 0x00FF00FF00FF00FFu);
        return lane * 0x0001000100010001u >> 48;
    }
    size_t first_ = 0;
    uint8_t flip_ = 0;
    std::vector<uint64_t> lanes_;
    size_t low_ = 0, high_ = 0; // the lanes rows have added to
};

// The pixels of an averaged grid over a 1-bit DIB, a row at a time: the cells of each pixel
// with the value counted (the one entry that paints, else 1) are counted over its source
// rows, those of the other value are the rest of its cells, and the entries set in painting
// give the colour, their share of the pixel's cell places the coverage (premultiplied). A
// pixel with no painting cell is left as it is, as is a row whose source rows have none.
class BitAverager {
  public:
    BitAverager(const BitmapInfo &info, const uint8_t *bits, int32_t xSrc, int32_t ySrc,
                int32_t hSrc, const SourceGrid &grid, unsigned painting)
        : info_(info), bits_(bits), ySrc_(ySrc), hSrc_(hSrc), grid_(grid), painting_(painting),
          counted_(painting == 1 ? 0 : 1), stride_((size_t(info.bmiHeader.biWidth) + 31) / 32 * 4) {
        for (unsigned value = 0; value < 2; ++value) {
            const uint32_t pixel = PaletteColor(info, value);
            colors_[value] = {pixel >> 16 & 255, pixel >> 8 & 255, pixel & 255};
        }
        size_t first = stride_, last = 0; // the bytes the pixels' cells lie in
        for (size_t x = 0; x < grid.columns.size(); ++x) {
            const int32_t from = grid.columns[x], to = grid.columnEnds[x];
            if (from < 0 || from >= to) continue;
            first = std::min(first, size_t(xSrc + from) / 8);
            last = std::max(last, (size_t(xSrc + to) + 7) / 8);
        }
        columns_.start(std::min(first, last), last, counted_);
        for (size_t x = 0; x < grid.columns.size(); ++x) {
            const int32_t from = grid.columns[x], to = grid.columnEnds[x];
            if (from < 0 || from >= to) continue;
            pixels_.push_back({uint32_t(x), uint64_t(to - from), uint64_t(grid.columnSpans[x]),
                               columns_.span(size_t(xSrc + from), size_t(xSrc + to))});
        }
    }
    void row(int r, uint32_t *out) {
        const int32_t top = grid_.rows[size_t(r)], bottom = grid_.rowEnds[size_t(r)];
        // past kMaxRows source rows the counts go on in carried
        bool carrying = false;
        for (int32_t source = top;;) {
            const int32_t end = std::min(bottom, source + ColumnBits::kMaxRows);
            columns_.clear();
            for (; source < end; ++source)
                columns_.add(SourceRow(info_.bmiHeader, bits_, stride_, ySrc_, hSrc_, source));
            if (end == bottom) break;
            if (!carrying) carried_.assign(pixels_.size(), 0);
            carrying = true;
            for (size_t i = 0; i < pixels_.size(); ++i)
                carried_[i] += columns_.count(pixels_[i].span);
        }
        const bool counted_only = painting_ == 1u << counted_;
        if (!carrying && !columns_.any() && counted_only) return;
        const uint64_t source_rows = uint64_t(bottom - top);
        const uint64_t row_span = uint64_t(grid_.rowSpans[size_t(r)]);
        for (size_t i = 0; i < pixels_.size(); ++i) {
            const PixelCells &p = pixels_[i];
            const uint64_t n = columns_.count(p.span) + (carrying ? carried_[i] : 0);
            if (n == 0 && counted_only) continue;
            const Key key{n, source_rows * p.columns, row_span * p.spans};
            Known &known =
                known_[(key.counted * 0x9E3779B97F4A7C15u ^ key.cells * 31 ^ key.places) %
                       known_.size()];
            if (!known.set || !(known.key == key)) known = {key, Pixel(key), true};
            if (known.pixel) out[p.x] = known.pixel;
        }
    }

  private:
    // A pixel of the row: its column, its cells in a source row, the cell places a source
    // row gives it, in or out of the source, and its bits.
    struct PixelCells {
        uint32_t x;
        uint64_t columns, spans;
        ColumnBits::Span span;
    };
    // What a pixel's colour follows from: its cells of the value counted, all its cells, and
    // its cell places.
    struct Key {
        uint64_t counted, cells, places;
        bool operator==(const Key &) const = default;
    };
    struct Known {
        Key key;
        uint32_t pixel;
        bool set;
    };
    uint32_t Pixel(const Key &key) const {
        uint64_t n[2];
        n[counted_] = key.counted;
        n[1 - counted_] = key.cells - key.counted;
        uint64_t color[3] = {}, cells = 0;
        for (unsigned value = 0; value < 2; ++value) {
            if (!(painting_ >> value & 1)) continue;
            for (int c = 0; c < 3; ++c)
                color[c] += n[value] * colors_[value][c];
            cells += n[value];
        }
        if (cells == 0) return 0;
        const uint64_t places = std::max(key.places, cells);
        auto share = [&](uint64_t v) { return uint32_t((v + places / 2) / places); };
        return share(255 * cells) << 24 | share(color[0]) << 16 | share(color[1]) << 8 |
               share(color[2]);
    }
    const BitmapInfo &info_;
    const uint8_t *bits_;
    int32_t ySrc_, hSrc_;
    const SourceGrid &grid_;
    unsigned painting_, counted_;
    size_t stride_;
    std::array<std::array<uint64_t, 3>, 2> colors_;
    ColumnBits columns_;
    std::vector<PixelCells> pixels_;
    std::vector<uint64_t> carried_;
    // pixels of a scan repeat: each is divided once
    std::array<Known, 256> known_{};
};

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
    std::optional<BitAverager> averager;
    if (grid.averaged && h.biBitCount == 1)
        averager.emplace(info, bits, xSrc, ySrc, hSrc, grid, painting);
    // per pixel of a row: the sums of red, green and blue of its cells, and their count
    std::vector<std::array<uint64_t, 4>> sums(grid.averaged && !averager ? size_t(w) : 0);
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
        if (averager) {
            averager->row(r, out);
            continue;
        }
        std::fill(sums.begin(), sums.end(), std::array<uint64_t, 4>{});
        for (int32_t source = grid.rows[size_t(r)]; source < grid.rowEnds[size_t(r)]; ++source) {
            const uint8_t *row = SourceRow(h, bits, stride, ySrc, hSrc, source);
            for (int x = 0; x < w; ++x) {
                std::array<uint64_t, 4> &sum = sums[size_t(x)];
                for (int32_t c = grid.columns[size_t(x)]; c >= 0 && c < grid.columnEnds[size_t(x)];
                     ++c) {
                    uint32_t pixel = DIBPixel(info, row, size_t(xSrc + c));
                    sum[0] += pixel >> 16 & 255, sum[1] += pixel >> 8 & 255, sum[2] += pixel & 255;
                    ++sum[3];
                }
            }
        }
        // premultiplied: the mean colour, opaque over the cells inside the source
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
    // pixels mixed before, by their layer and page pixels: a scan's few pairs are mixed once
    struct Mixed {
        uint32_t source, target, result;
    };
    std::array<Mixed, 256> mixed{}; // a layer pixel of 0 is never mixed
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
            Mixed &known = mixed[(s[x] * 0x9E3779B1u ^ t[x] * 0x85EBCA77u) >> 24];
            if (known.source == s[x] && known.target == t[x]) {
                t[x] = known.result;
                continue;
            }
            uint32_t result = 0xFF000000u;
            for (int shift = 0; shift < 24; shift += 8) {
                uint32_t src = ((s[x] >> shift & 255) * 255 + alpha / 2) / alpha;
                uint32_t dst = t[x] >> shift & 255;
                uint32_t op = paint ? (dst | src) : (dst & src);
                uint32_t channel = (dst * (255 - alpha) + op * alpha + 127) / 255;
                result |= channel << shift;
            }
            known = {s[x], t[x], result};
            t[x] = result;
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
