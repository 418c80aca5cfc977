// PNG files of image device contexts. A page of at most 256 colours (text pages usually are)
// is written as a palette image, others as RGB; both with fast compression.
#include "platform/gdi/gdi_internal.h"

#include <cstdio>
#include <png.h>
#include <vector>
#include <zlib.h>

namespace gdi {

namespace {

constexpr int kCompressionLevel = 1;
constexpr size_t kMaxPalette = 256;
constexpr size_t kSlots = 1024; // open-addressed colour table, a power of two above the palette

// The palette of an RGB24 surface, gathered row by row; false past 256 colours. With indices,
// a row's palette indices too.
class PaletteBuilder {
  public:
    bool add_row(const uint32_t *row, int width, uint8_t *indices) {
        for (int x = 0; x < width; ++x) {
            if (row[x] != last_ || !has_last_) {
                int index = find(row[x] & 0xFFFFFF);
                if (index < 0) return false;
                last_ = row[x], last_index_ = uint8_t(index), has_last_ = true;
            }
            if (indices) indices[x] = last_index_;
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

    PaletteBuilder palette;
    const bool indexed = [&] {
        for (int y = 0; y < height; ++y)
            if (!palette.add_row(row_of(y), width, nullptr)) return false;
        return true;
    }();
    // Everything with a destructor exists outside the rows' writing: libpng's longjmp skips it.
    std::vector<uint8_t> row_bytes(size_t(width) * (indexed ? 1 : 3));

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
        if (indexed) {
            const std::vector<png_color> &colors = palette.colors();
            int depth = colors.size() <= 2    ? 1
                        : colors.size() <= 4  ? 2
                        : colors.size() <= 16 ? 4
                                              : 8;
            png_set_IHDR(writer.png, writer.info, png_uint_32(width), png_uint_32(height), depth,
                         PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                         PNG_FILTER_TYPE_DEFAULT);
            png_set_PLTE(writer.png, writer.info, colors.data(), int(colors.size()));
            png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
            png_set_compression_strategy(writer.png, Z_RLE); // long runs of paper between the ink
            png_write_info(writer.png, writer.info);
            if (depth < 8) png_set_packing(writer.png);
            for (int y = 0; y < height; ++y) {
                palette.add_row(row_of(y), width, row_bytes.data());
                png_write_row(writer.png, row_bytes.data());
            }
        } else {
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
