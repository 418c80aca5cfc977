#include "programs/rastelle/png_input.h"

#include "programs/rastelle/raster_eps.h"

#include <png.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr const char *kBadPng = "Bad PNG File";
constexpr const char *kOutOfMemory = "Out of Memory";
// The decoded image is held whole; a larger one is refused as out of memory.
constexpr size_t kMaxImageBytes = size_t{1} << 30;
// libpng's own blocks (rows, chunks read whole) are refused past this size, so that a length
// in a broken file never asks for gigabytes.
constexpr png_alloc_size_t kMaxLibraryBlock = png_alloc_size_t{64} << 20;

png_voidp library_malloc(png_structp, png_alloc_size_t size) {
    return size <= kMaxLibraryBlock ? std::malloc(size) : nullptr;
}

void library_free(png_structp, png_voidp block) {
    std::free(block);
}

// An image as libpng delivers it after the transformations: rows of components colour
// samples a pixel, followed by one alpha sample when alpha is set, or of palette indexes;
// samples of 16 bits come only with alpha.
struct PngImage {
    png_structp png = nullptr;
    png_infop info = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    int bits = 0;
    int components = 0;
    bool alpha = false;
    int entries = 0; // palette entries; 0 for an image without a palette
    uint8_t palette[3 * 256] = {};
    size_t row_bytes = 0;
    uint8_t *pixels = nullptr;
    png_bytep *rows = nullptr;

    ~PngImage() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        std::free(pixels);
        std::free(rows);
    }
};

// The palette's entries, each composited over white with its opacity from tRNS.
bool read_palette(PngImage *image) {
    png_colorp colors = nullptr;
    int count = 0;
    if (!png_get_PLTE(image->png, image->info, &colors, &count) || count < 1 || count > 256)
        return false;
    png_bytep opacity = nullptr;
    int opaque_from = 0;
    if (!png_get_tRNS(image->png, image->info, &opacity, &opaque_from, nullptr)) opaque_from = 0;
    for (int i = 0; i < count; ++i) {
        unsigned alpha = i < opaque_from ? opacity[i] : 255;
        image->palette[3 * i] = Raster_OverWhite(colors[i].red, alpha);
        image->palette[3 * i + 1] = Raster_OverWhite(colors[i].green, alpha);
        image->palette[3 * i + 2] = Raster_OverWhite(colors[i].blue, alpha);
    }
    image->entries = count;
    return true;
}

// Reads the header and, unless header_only is set, the whole image. libpng's errors return
// here by longjmp, so nothing with a destructor lives in this frame; what must outlive an
// error is in *image. Returns the failure text, or null.
const char *read_png(std::FILE *file, bool header_only, PngImage *image) {
    image->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                          library_malloc, library_free);
    if (!image->png) return kOutOfMemory;
    image->info = png_create_info_struct(image->png);
    if (!image->info) return kOutOfMemory;
    if (setjmp(png_jmpbuf(image->png))) return kBadPng;
    png_structp png = image->png;
    png_infop info = image->info;
    png_init_io(png, file);
    png_read_info(png, info);
    int depth = 0, color_type = 0;
    if (!png_get_IHDR(png, info, &image->width, &image->height, &depth, &color_type, nullptr,
                      nullptr, nullptr))
        return kBadPng;
    if (header_only) return nullptr;

    bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    image->bits = depth;
    switch (color_type) {
    case PNG_COLOR_TYPE_PALETTE:
        if (!read_palette(image)) return kBadPng;
        image->components = 3;
        break;
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_RGB:
        image->components = color_type == PNG_COLOR_TYPE_GRAY ? 1 : 3;
        if (transparent) {
            png_set_tRNS_to_alpha(png);
            image->alpha = true;
            if (depth < 8) image->bits = 8;
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        image->components = color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 1 : 3;
        image->alpha = true;
        break;
    default:
        return kBadPng;
    }
    // 16-bit samples become 8-bit ones, rounded; those with alpha only after compositing.
    if (depth == 16 && !image->alpha) {
        png_set_scale_16(png);
        image->bits = 8;
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    int channels = image->entries ? 1 : image->components + (image->alpha ? 1 : 0);
    if (png_get_channels(png, info) != channels || png_get_bit_depth(png, info) != image->bits)
        return kBadPng;
    image->row_bytes = png_get_rowbytes(png, info);
    if (image->row_bytes == 0 || image->height == 0 ||
        image->row_bytes > kMaxImageBytes / image->height)
        return kOutOfMemory;
    // Zero-filled, so that the bits that pad the rows are 0.
    image->pixels = static_cast<uint8_t *>(std::calloc(image->height, image->row_bytes));
    image->rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * image->height));
    if (!image->pixels || !image->rows) return kOutOfMemory;
    for (uint32_t y = 0; y < image->height; ++y)
        image->rows[y] = image->pixels + image->row_bytes * y;
    png_read_image(png, image->rows);
    // A file cut after its image data is as broken as one cut inside it.
    png_read_end(png, nullptr);
    return nullptr;
}

} // namespace

std::optional<std::string> Png_ToEps(std::FILE *file) {
    PngImage image;
    if (const char *failure = read_png(file, RasterOptions.header_only, &image)) return failure;
    int width = static_cast<int>(image.width), height = static_cast<int>(image.height);
    if (RasterOptions.header_only) {
        Raster_WriteHeader(width, height);
        return std::nullopt;
    }
    Raster_BeginImage(width, height, image.alpha ? 8 : image.bits, image.components, image.entries,
                      image.entries ? image.palette : nullptr);
    for (uint32_t y = 0; y < image.height; ++y) {
        if (image.alpha)
            Raster_DropAlpha(image.rows[y], image.row_bytes, image.components, image.bits);
        else
            Raster_PutRow(image.rows[y], image.row_bytes);
    }
    Raster_EndImage();
    return std::nullopt;
}

const char *Png_LibraryVersion() {
    return png_get_libpng_ver(nullptr);
}
