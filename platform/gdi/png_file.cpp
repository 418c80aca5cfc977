// PNG files of image device contexts. A page of at most 256 colours (text pages usually are)
// is written as a palette image compressed as runs, others as RGB through libpng with fast
// compression.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <bit>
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

void put32(std::vector<uint8_t> &out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// A stretch of one palette index in a row.
struct Run {
    uint32_t length;
    uint8_t index;
};

// The palette of an RGB24 surface, gathered row by row as runs of one index; pages of text are
// runs of paper and ink.
class PaletteBuilder {
  public:
    // The runs of a row into runs (room for width of them): how many, or -1 past 256 colours.
    int add_row(const uint32_t *row, int width, Run *runs) {
        int n = 0;
        for (int x = 0; x < width;) {
            const uint32_t pixel = row[x];
            const int index = find(pixel & 0xFFFFFF);
            if (index < 0) return -1;
            const int end = run_end(row, x, width);
            if (n > 0 && runs[n - 1].index == index)
                runs[n - 1].length += uint32_t(end - x);
            else
                runs[n++] = {uint32_t(end - x), uint8_t(index)};
            x = end;
        }
        return n;
    }
    const std::vector<png_color> &colors() const { return colors_; }

  private:
    // The first pixel after x that differs from it, or width: four pixels a step, and the
    // lowest differing bits of a step's words tell which pixel differs.
    static int run_end(const uint32_t *row, int x, int width) {
        static_assert(std::endian::native == std::endian::little);
        const uint64_t two = row[x] * 0x100000001u;
        int end = x + 1;
        for (uint64_t a, b; end + 4 <= width; end += 4) {
            memcpy(&a, row + end, 8);
            memcpy(&b, row + end + 2, 8);
            if ((a ^= two) != 0) return end + (std::countr_zero(a) >> 5);
            if ((b ^= two) != 0) return end + 2 + (std::countr_zero(b) >> 5);
        }
        while (end < width && row[end] == row[x])
            ++end;
        return end;
    }
    int find(uint32_t color) {
        if (color == last_ && !colors_.empty()) return last_index_;
        size_t slot = (color * 2654435761u) >> 22 & (kSlots - 1);
        while (used_[slot] && keys_[slot] != color)
            slot = (slot + 1) & (kSlots - 1);
        if (!used_[slot]) {
            if (colors_.size() == kMaxPalette) return -1;
            used_[slot] = true, keys_[slot] = color, values_[slot] = uint8_t(colors_.size());
            colors_.push_back({uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)});
        }
        last_ = color, last_index_ = values_[slot];
        return last_index_;
    }
    bool used_[kSlots] = {};
    uint32_t keys_[kSlots] = {};
    uint8_t values_[kSlots] = {};
    std::vector<png_color> colors_;
    uint32_t last_ = 0;
    uint8_t last_index_ = 0;
};

// Deflate codes of the fixed block: literals, lengths and the end, and a copy of n bytes at
// distance 1 (the length's symbol, its extra bits and distance code 0 in five bits) as one.
struct FixedCodes {
    struct Code {
        uint32_t bits;
        int length;
    };
    static constexpr int kMaxRun = 258;
    Code symbols[288];
    Code copies[kMaxRun + 1] = {};
    FixedCodes() {
        static constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                     15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                     67, 83, 99, 115, 131, 163, 195, 227, 258};
        static constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        for (int v = 0; v < 288; ++v) {
            int code = v < 144   ? 0x30 + v
                       : v < 256 ? 0x190 + v - 144
                       : v < 280 ? v - 256
                                 : 0xC0 + v - 280;
            int length = v < 144 ? 8 : v < 256 ? 9 : v < 280 ? 7 : 8;
            int reversed = 0;
            for (int i = 0; i < length; ++i)
                reversed |= (code >> i & 1) << (length - 1 - i);
            symbols[v] = {uint32_t(reversed), length};
        }
        for (int n = 3, k = 0; n <= kMaxRun; ++n) {
            while (k + 1 < 29 && kLengthBase[k + 1] <= n)
                ++k;
            const Code &symbol = symbols[257 + k];
            copies[n] = {symbol.bits | uint32_t(n - kLengthBase[k]) << symbol.length,
                         symbol.length + kLengthExtra[k] + 5};
        }
    }
};
const FixedCodes Fixed;

// A zlib stream of runs: each byte as a literal, or as a copy of the byte before it for runs of
// three and more, in one block of the fixed codes, with the Adler-32 sum of the data taken run
// by run. Pages of text are runs of paper and ink, and this takes a fraction of zlib's time
// for about the same size. The stream goes into out, which has room(bytes) bytes for bytes
// bytes of data.
class RunDeflater {
  public:
    // At most 9 bits a byte, the header, the block's ends and the sum.
    static size_t room(size_t bytes) { return bytes + bytes / 8 + 16; }
    explicit RunDeflater(uint8_t *out) : start_(out) {
        out[0] = 0x78, out[1] = 0x01;
        state_.out = out + 2;
        state_.put(1, 1); // the last block
        state_.put(1, 2); // fixed codes
    }
    // A row with no filter: a zero byte, then the runs.
    void add_row(const Run *run, const Run *end) {
        Encoder e = state_; // in registers for the row
        e.add(0, 1);
        for (; run != end; ++run)
            e.add(run->index, run->length);
        state_ = e;
    }
    // A row with no filter: a zero byte, then n bytes of data, run by run.
    void add_row(const uint8_t *data, size_t n) {
        Encoder e = state_;
        e.add(0, 1);
        for (size_t i = 0; i < n;) {
            const uint8_t value = data[i];
            const uint64_t eight = value * 0x0101010101010101u;
            size_t end = i + 1;
            for (uint64_t word; end + 8 <= n; end += 8) {
                memcpy(&word, data + end, 8);
                if (word != eight) break;
            }
            while (end < n && data[end] == value)
                ++end;
            e.add(value, end - i);
            i = end;
        }
        state_ = e;
    }
    // The end of the block and the sum; the stream is the first size() bytes of out.
    void finish() {
        Encoder &e = state_;
        e.flush();
        e.put(Fixed.symbols[256].bits, Fixed.symbols[256].length);
        for (; e.count > 0; e.count = e.count > 8 ? e.count - 8 : 0) {
            *e.out++ = uint8_t(e.bits);
            e.bits >>= 8;
        }
        const uint32_t adler = uint32_t(e.b % kAdler << 16 | e.a % kAdler);
        for (int shift = 24; shift >= 0; shift -= 8)
            *e.out++ = uint8_t(adler >> shift);
    }
    size_t size() const { return size_t(state_.out - start_); }

  private:
    static constexpr uint64_t kAdler = 65521;
    // The sums are reduced after this many bytes, well before b could pass 64 bits.
    static constexpr uint64_t kReduceAfter = 1 << 20;

    struct Encoder {
        uint8_t *out = nullptr;
        uint64_t bits = 0;
        int count = 0;
        int value = -1; // the byte of the run being gathered; none yet
        size_t run = 0;
        uint64_t a = 1, b = 0, unsummed = 0;

        // count bytes of value; a run is written whole when it ends.
        void add(uint8_t byte, size_t n) {
            if (byte != value) {
                flush();
                value = byte;
            }
            run += n;
        }
        void put(uint32_t code, int n) {
            bits |= uint64_t(code) << count;
            count += n;
            if (count >= 32) {
                out[0] = uint8_t(bits), out[1] = uint8_t(bits >> 8);
                out[2] = uint8_t(bits >> 16), out[3] = uint8_t(bits >> 24);
                out += 4;
                bits >>= 32;
                count -= 32;
            }
        }
        // The run: a literal, then copies of the byte before; Adler-32 over it at once (a
        // gains n·value, b gains n·a plus value·n·(n + 1)/2).
        void flush() {
            if (run == 0) return;
            for (size_t left = run; left > 0;) {
                uint64_t n = std::min<size_t>(left, 65536);
                b += n * a + uint64_t(value) * (n * (n + 1) / 2);
                a += n * uint64_t(value);
                left -= n;
                if ((unsummed += n) > kReduceAfter) a %= kAdler, b %= kAdler, unsummed = 0;
            }
            const FixedCodes::Code &literal = Fixed.symbols[value];
            put(literal.bits, literal.length);
            size_t left = run - 1;
            for (; left >= 3; left -= std::min<size_t>(left, FixedCodes::kMaxRun)) {
                const FixedCodes::Code &copy =
                    Fixed.copies[std::min<size_t>(left, FixedCodes::kMaxRun)];
                put(copy.bits, copy.length);
            }
            for (; left > 0; --left)
                put(literal.bits, literal.length);
            run = 0;
        }
    };
    uint8_t *start_;
    Encoder state_;
};

bool chunk(FILE *file, const char *type, const uint8_t *data, size_t size) {
    std::vector<uint8_t> length, crc;
    put32(length, uint32_t(size));
    uLong sum = crc32(0, reinterpret_cast<const Bytef *>(type), 4);
    if (size > 0) sum = crc32(sum, data, uInt(size)); // null data restarts it
    put32(crc, uint32_t(sum));
    return fwrite(length.data(), 1, 4, file) == 4 && fwrite(type, 1, 4, file) == 4 &&
           (size == 0 || fwrite(data, 1, size, file) == size) &&
           fwrite(crc.data(), 1, 4, file) == 4;
}

bool chunk(FILE *file, const char *type, const std::vector<uint8_t> &data) {
    return chunk(file, type, data.data(), data.size());
}

// The rows of a page as runs: row y is the runs first[y] to first[y + 1] of runs, or those of
// row same[y] when it repeats an earlier row.
struct PageRuns {
    // Room for a run a pixel, only grown: a page's runs are never moved; the page's are the
    // first first[height].
    platform::LargeBlock block;
    std::vector<size_t> first;
    std::vector<int> same;
    Run *runs() const { return reinterpret_cast<Run *>(block.data()); }
};

// The buffers of a page, kept from page to page so that they are not mapped afresh; they only
// grow.
struct PageBuffers {
    PageRuns page;
    std::vector<uint8_t> indices, packed;
    platform::LargeBlock stream;
};
thread_local PageBuffers Buffers;

// A palette image of the page's runs, packed to the palette's depth, with no filter.
bool write_palette(const std::string &path, int width, int height, const PageRuns &page,
                   const std::vector<png_color> &colors) {
    int depth = colors.size() <= 2 ? 1 : colors.size() <= 4 ? 2 : colors.size() <= 16 ? 4 : 8;
    size_t row_bytes = (size_t(width) * depth + 7) / 8;
    platform::LargeBlock &stream = Buffers.stream;
    const size_t room = RunDeflater::room((row_bytes + 1) * size_t(height));
    if (stream.size() < room) stream = platform::LargeBlock(room);
    if (!stream.data()) return false;
    RunDeflater deflater(stream.data());
    std::vector<uint8_t> &indices = Buffers.indices, &packed = Buffers.packed;
    indices.resize(size_t(width));
    packed.resize(row_bytes);
    for (int y = 0; y < height; ++y) {
        const int from = page.same[y];
        const Run *run = page.runs() + page.first[from];
        const Run *end = page.runs() + page.first[from + 1];
        if (depth == 8) {
            deflater.add_row(run, end);
            continue;
        }
        for (size_t x = 0; run != end; x += run->length, ++run)
            memset(indices.data() + x, run->index, run->length);
        std::fill(packed.begin(), packed.end(), 0);
        int per_byte = 8 / depth;
        for (int x = 0; x < width; ++x)
            packed[x / per_byte] |= uint8_t(indices[x] << (8 - depth * (x % per_byte + 1)));
        deflater.add_row(packed.data(), row_bytes);
    }
    deflater.finish();
    std::vector<uint8_t> header, palette;
    put32(header, uint32_t(width));
    put32(header, uint32_t(height));
    header.insert(header.end(), {uint8_t(depth), 3, 0, 0, 0});
    for (const png_color &c : colors)
        palette.insert(palette.end(), {c.red, c.green, c.blue});
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    FILE *file = fopen(path.c_str(), "wb");
    if (!file) return false;
    bool written = fwrite(kSignature, 1, 8, file) == 8 && chunk(file, "IHDR", header) &&
                   chunk(file, "PLTE", palette) &&
                   chunk(file, "IDAT", stream.data(), deflater.size()) && chunk(file, "IEND", {});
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

    // The runs of the whole page in one pass; a row like the one above is not read again.
    PaletteBuilder palette;
    PageRuns &page = Buffers.page;
    page.first.assign(size_t(height) + 1, 0);
    const size_t room = size_t(width) * size_t(height) * sizeof(Run);
    if (page.block.size() < room) page.block = platform::LargeBlock(room);
    page.same.resize(size_t(height));
    const bool indexed = page.block.data() && [&] {
        for (int y = 0; y < height; ++y) {
            page.same[y] = y;
            size_t used = page.first[y];
            if (y > 0 && memcmp(row_of(y), row_of(y - 1), size_t(width) * 4) == 0) {
                page.same[y] = page.same[y - 1];
            } else {
                int runs = palette.add_row(row_of(y), width, page.runs() + used);
                if (runs < 0) return false;
                used += size_t(runs);
            }
            page.first[y + 1] = used;
        }
        return true;
    }();
    if (indexed) return write_palette(path, width, height, page, palette.colors());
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
