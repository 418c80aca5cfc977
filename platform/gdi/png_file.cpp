// PNG files of image device contexts. A page of at most 256 colours (text pages usually are)
// is written as a palette image compressed as runs, others as RGB through libpng with fast
// compression.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace gdi {

namespace {

constexpr int kCompressionLevel = 1;
constexpr size_t kMaxPalette = 256;
constexpr size_t kSlots = 1024; // open-addressed colour table, a power of two above the palette

// The palette of an RGB24 surface, gathered row by row; false past 256 colours. Rows go by
// runs of one colour, which is what pages of text are made of.
class PaletteBuilder {
  public:
    bool add_row(const uint32_t *row, int width, uint8_t *indices) {
        for (int x = 0; x < width;) {
            uint32_t pixel = row[x];
            if (pixel != last_ || !has_last_) {
                int index = find(pixel & 0xFFFFFF);
                if (index < 0) return false;
                last_ = pixel, last_index_ = uint8_t(index), has_last_ = true;
            }
            int end = x + 1;
            while (end < width && row[end] == pixel)
                ++end;
            memset(indices + x, last_index_, size_t(end - x));
            x = end;
        }
        return true;
    }
    const std::vector<png_color> &colors() const { return colors_; }

  private:
    int find(uint32_t color) {
        size_t slot = (color * 2654435761u) >> 22 & (kSlots - 1);
        while (used_[slot]) {
            if (keys_[slot] == color) return values_[slot];
            slot = (slot + 1) & (kSlots - 1);
        }
        if (colors_.size() == kMaxPalette) return -1;
        used_[slot] = true, keys_[slot] = color, values_[slot] = uint8_t(colors_.size());
        colors_.push_back({uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)});
        return values_[slot];
    }
    bool used_[kSlots] = {};
    uint32_t keys_[kSlots] = {};
    uint8_t values_[kSlots] = {};
    std::vector<png_color> colors_;
    uint32_t last_ = 0;
    uint8_t last_index_ = 0;
    bool has_last_ = false;
};

// Deflate data of runs: each byte as a literal, or as a copy of the byte before it for runs of
// three and more, in one block of the fixed codes. Pages of text are runs of paper and ink, and
// this takes a fraction of zlib's time for about the same size.
class RunDeflater {
  public:
    explicit RunDeflater(std::vector<uint8_t> &out) : out_(out) {
        for (int v = 0; v < 288; ++v) {
            int code = v < 144   ? 0x30 + v
                       : v < 256 ? 0x190 + v - 144
                       : v < 280 ? v - 256
                                 : 0xC0 + v - 280;
            int length = v < 144 ? 8 : v < 256 ? 9 : v < 280 ? 7 : 8;
            codes_[v] = {uint16_t(reversed(code, length)), uint8_t(length)};
        }
        for (int n = 3; n <= kMaxRun; ++n) {
            int k = 0;
            while (k + 1 < 29 && kLengthBase[k + 1] <= n)
                ++k;
            lengths_[n] = {uint16_t(257 + k), uint8_t(kLengthExtra[k]),
                           uint16_t(n - kLengthBase[k])};
        }
    }
    void deflate(const uint8_t *data, size_t n) {
        put(1, 1); // the last block
        put(1, 2); // fixed codes
        for (size_t i = 0; i < n;) {
            size_t run = 0;
            if (i > 0) {
                uint8_t before = data[i - 1];
                size_t most = std::min<size_t>(kMaxRun, n - i);
                const uint64_t eight = before * 0x0101010101010101u;
                for (uint64_t word; run + 8 <= most; run += 8) {
                    memcpy(&word, data + i + run, 8);
                    if (word != eight) break;
                }
                while (run < most && data[i + run] == before)
                    ++run;
            }
            if (run >= 3) {
                const Length &l = lengths_[run];
                symbol(l.symbol);
                if (l.extra_bits) put(l.extra, l.extra_bits);
                put(0, 5); // distance 1
                i += run;
            } else {
                symbol(data[i++]);
            }
        }
        symbol(256);
        while (count_ > 0) {
            out_.push_back(uint8_t(bits_));
            bits_ >>= 8;
            count_ = count_ > 8 ? count_ - 8 : 0;
        }
    }

  private:
    static constexpr int kMaxRun = 258;
    static constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                 15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    struct Code {
        uint16_t bits;
        uint8_t length;
    };
    struct Length {
        uint16_t symbol;
        uint8_t extra_bits;
        uint16_t extra;
    };
    static int reversed(int code, int length) {
        int r = 0;
        for (int i = 0; i < length; ++i)
            r |= (code >> i & 1) << (length - 1 - i);
        return r;
    }
    void symbol(int v) { put(codes_[v].bits, codes_[v].length); }
    void put(uint32_t value, int n) {
        bits_ |= uint64_t(value) << count_;
        count_ += n;
        if (count_ >= 32) {
            for (int k = 0; k < 4; ++k)
                out_.push_back(uint8_t(bits_ >> (8 * k)));
            bits_ >>= 32;
            count_ -= 32;
        }
    }
    std::vector<uint8_t> &out_;
    Code codes_[288];
    Length lengths_[kMaxRun + 1] = {};
    uint64_t bits_ = 0;
    int count_ = 0;
};

void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

bool chunk(FILE *file, const char *type, const std::vector<uint8_t> &data) {
    std::vector<uint8_t> length, crc;
    put32(length, uint32_t(data.size()));
    uLong sum = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    if (!data.empty()) sum = crc32(sum, data.data(), uInt(data.size())); // null data restarts it
    put32(crc, uint32_t(sum));
    return fwrite(length.data(), 1, 4, file) == 4 && fwrite(type, 1, 4, file) == 4 &&
           (data.empty() || fwrite(data.data(), 1, data.size(), file) == data.size()) &&
           fwrite(crc.data(), 1, 4, file) == 4;
}

// The buffers of a page, kept from page to page so that they are not mapped afresh.
struct PageBuffers {
    std::vector<uint8_t> indices, rows, stream;
};
thread_local PageBuffers Buffers;

// A palette image of rows of indices, packed to the palette's depth, with no filter.
bool write_palette(const std::string &path, int width, int height, const uint8_t *indices,
                   const std::vector<png_color> &colors) {
    int depth = colors.size() <= 2 ? 1 : colors.size() <= 4 ? 2 : colors.size() <= 16 ? 4 : 8;
    size_t row_bytes = (size_t(width) * depth + 7) / 8;
    std::vector<uint8_t> &rows = Buffers.rows;
    rows.assign((row_bytes + 1) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        uint8_t *out = rows.data() + (row_bytes + 1) * y + 1;
        const uint8_t *in = indices + size_t(y) * width;
        if (depth == 8) {
            memcpy(out, in, size_t(width));
            continue;
        }
        int per_byte = 8 / depth;
        for (int x = 0; x < width; ++x)
            out[x / per_byte] |= uint8_t(in[x] << (8 - depth * (x % per_byte + 1)));
    }
    std::vector<uint8_t> header, palette, &stream = Buffers.stream;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header.insert(header.end(), {uint8_t(depth), 3, 0, 0, 0});
    for (const png_color &c : colors)
        palette.insert(palette.end(), {c.red, c.green, c.blue});
    stream = {0x78, 0x01};
    RunDeflater(stream).deflate(rows.data(), rows.size());
    put32(stream, uint32_t(adler32(1, rows.data(), uInt(rows.size()))));
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = fwrite(kSignature, 1, 8, file) == 8 && chunk(file, "IHDR", header) &&
                   chunk(file, "PLTE", palette) && chunk(file, "IDAT", stream) &&
                   chunk(file, "IEND", {});
    return fclose(file) == 0 && written;
}

struct PngWriter {
    FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() {
        png_destroy_write_struct(&png, &info);
        if (file) fclose(file);
    }
};

// Runs write with libpng's errors caught: false when libpng jumped out of it. Kept apart so
// that no local of the caller lives between setjmp and the jump.
template <typename Write> bool with_png_errors(png_structp png, Write &&write) {
    if (setjmp(png_jmpbuf(png))) return false;
    write();
    return true;
}

bool write_rgb24(cairo_surface_t *surface, const std::string &path) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    if (!data || width <= 0 || height <= 0) return false;
    auto row_of = [&](int y) {
        return reinterpret_cast<const uint32_t *>(data + size_t(y) * stride);
    };

    // The indices of the whole page in one pass; a row like the one above takes its indices.
    PaletteBuilder palette;
    std::vector<uint8_t> &indices = Buffers.indices;
    indices.resize(size_t(width) * size_t(height));
    const bool indexed = [&] {
        for (int y = 0; y < height; ++y) {
            uint8_t *out = indices.data() + size_t(y) * width;
            if (y > 0 && memcmp(row_of(y), row_of(y - 1), size_t(width) * 4) == 0)
                memcpy(out, out - width, size_t(width));
            else if (!palette.add_row(row_of(y), width, out))
                return false;
        }
        return true;
    }();
    if (indexed) return write_palette(path, width, height, indices.data(), palette.colors());
    // Everything with a destructor exists outside the rows' writing: libpng's longjmp skips it.
    std::vector<uint8_t> row_bytes(size_t(width) * 3);

    PngWriter writer;
    writer.file = fopen(path.c_str(), "wb");
    if (!writer.file) return false;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer.png) return false;
    writer.info = png_create_info_struct(writer.png);
    if (!writer.info) return false;
    const bool written = with_png_errors(writer.png, [&] {
        png_init_io(writer.png, writer.file);
        png_set_compression_level(writer.png, kCompressionLevel);
        png_set_IHDR(writer.png, writer.info, png_uint_32(width), png_uint_32(height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_write_info(writer.png, writer.info);
        for (int y = 0; y < height; ++y) {
            const uint32_t *row = row_of(y);
            for (int x = 0; x < width; ++x) {
                row_bytes[size_t(x) * 3] = uint8_t(row[x] >> 16);
                row_bytes[size_t(x) * 3 + 1] = uint8_t(row[x] >> 8);
                row_bytes[size_t(x) * 3 + 2] = uint8_t(row[x]);
            }
            png_write_row(writer.png, row_bytes.data());
        }
        png_write_end(writer.png, writer.info);
    });
    if (!written) return false;
    FILE *file = writer.file;
    writer.file = nullptr;
    return fclose(file) == 0;
}

} // namespace

bool WritePNG(DC &dc, const std::string &path) {
    cairo_surface_t *surface = GetSurface(dc);
    cairo_surface_flush(surface);
    if (cairo_surface_get_type(surface) == CAIRO_SURFACE_TYPE_IMAGE &&
        cairo_image_surface_get_format(surface) == CAIRO_FORMAT_RGB24) {
        return write_rgb24(surface, path);
    }
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

} // namespace gdi
