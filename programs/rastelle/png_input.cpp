#include "programs/rastelle/png_input.h"

#include "programs/rastelle/png_samples.h"
#include "programs/rastelle/raster_eps.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kBadPng = "Bad PNG File";
constexpr const char *kOutOfMemory = "Out of Memory";
// libpng's own blocks (rows, chunks read whole) are refused past this size, so that a length
// in a broken file never asks for gigabytes.
constexpr png_alloc_size_t kMaxLibraryBlock = png_alloc_size_t{64} << 20;
// Files up to this size are read whole for the common decoder; libpng reads the rest of a
// longer one from the file.
constexpr size_t kMaxWholeFile = size_t{1} << 30;

png_voidp library_malloc(png_structp, png_alloc_size_t size) {
    return size <= kMaxLibraryBlock ? std::malloc(size) : nullptr;
}

void library_free(png_structp, png_voidp block) {
    std::free(block);
}

// The file's first bytes as read for the common decoder; libpng reads them, then the rest of
// the file.
struct PngSource {
    std::FILE *file = nullptr;
    platform::LargeBlock bytes;
    size_t size = 0;
    size_t read = 0;
    bool whole = false;
};

// Reads the file, or its first kMaxWholeFile bytes; false when memory runs out. The block has
// room for the file's size and a byte more, and grows only for a file that grew since.
bool read_source(std::FILE *file, PngSource *source) {
    source->file = file;
    struct stat info;
    size_t room = fstat(fileno(file), &info) == 0 && info.st_size > 0
                      ? std::min(size_t(info.st_size), kMaxWholeFile - 1) + 1
                      : size_t{1} << 16;
    for (;;) {
        platform::LargeBlock grown(room);
        if (!grown.data()) return false;
        if (source->size > 0) std::memcpy(grown.data(), source->bytes.data(), source->size);
        source->bytes = std::move(grown);
        source->size +=
            std::fread(source->bytes.data() + source->size, 1, room - source->size, file);
        if (source->size < room) {
            source->whole = true;
            return true;
        }
        if (room >= kMaxWholeFile) return true;
        room = std::min(room * 4, kMaxWholeFile);
    }
}

void read_from_source(png_structp png, png_bytep out, size_t count) {
    auto *source = static_cast<PngSource *>(png_get_io_ptr(png));
    size_t from_bytes = source->size - source->read < count ? source->size - source->read : count;
    std::memcpy(out, source->bytes.data() + source->read, from_bytes);
    source->read += from_bytes;
    if (from_bytes < count && (source->whole || std::fread(out + from_bytes, 1, count - from_bytes,
                                                           source->file) != count - from_bytes))
        png_error(png, "Read Error");
}

// An image as libpng delivers it after the transformations.
struct PngImage {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngSamples samples;
    platform::LargeBlock pixels;
    png_bytep *rows = nullptr;

    ~PngImage() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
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
    int opacities = 0;
    if (!png_get_tRNS(image->png, image->info, &opacity, &opacities, nullptr)) opacities = 0;
    uint8_t triplets[3 * 256];
    for (int i = 0; i < count; ++i) {
        triplets[3 * i] = colors[i].red;
        triplets[3 * i + 1] = colors[i].green;
        triplets[3 * i + 2] = colors[i].blue;
    }
    Png_SetPalette(&image->samples, triplets, count, opacity, opacities);
    return true;
}

// Reads the header and, unless header_only is set, the whole image. libpng's errors return
// here by longjmp, so nothing with a destructor lives in this frame; what must outlive an
// error is in *image. Returns the failure text, or null.
const char *read_png(PngSource *source, bool header_only, PngImage *image) {
    image->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr, nullptr,
                                          library_malloc, library_free);
    if (!image->png) return kOutOfMemory;
    image->info = png_create_info_struct(image->png);
    if (!image->info) return kOutOfMemory;
    if (setjmp(png_jmpbuf(image->png))) return kBadPng;
    png_structp png = image->png;
    png_infop info = image->info;
    PngSamples &samples = image->samples;
    png_set_read_fn(png, source, read_from_source);
    png_read_info(png, info);
    int depth = 0, color_type = 0;
    if (!png_get_IHDR(png, info, &samples.width, &samples.height, &depth, &color_type, nullptr,
                      nullptr, nullptr))
        return kBadPng;
    if (header_only) return nullptr;

    bool transparent = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    samples.bits = depth;
    switch (color_type) {
    case PNG_COLOR_TYPE_PALETTE:
        if (!read_palette(image)) return kBadPng;
        samples.components = 3;
        break;
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_RGB:
        samples.components = color_type == PNG_COLOR_TYPE_GRAY ? 1 : 3;
        if (transparent) {
            png_set_tRNS_to_alpha(png);
            samples.alpha = true;
            if (depth < 8) samples.bits = 8;
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        samples.components = color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 1 : 3;
        samples.alpha = true;
        break;
    default:
        return kBadPng;
    }
    // 16-bit samples become 8-bit ones, rounded; those with alpha only after compositing.
    if (depth == 16 && !samples.alpha) {
        png_set_scale_16(png);
        samples.bits = 8;
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    int channels = samples.entries ? 1 : samples.components + (samples.alpha ? 1 : 0);
    if (png_get_channels(png, info) != channels || png_get_bit_depth(png, info) != samples.bits)
        return kBadPng;
    samples.row_bytes = samples.stride = png_get_rowbytes(png, info);
    if (samples.row_bytes == 0 || samples.height == 0 ||
        samples.row_bytes > kMaxImageBytes / samples.height)
        return kOutOfMemory;
    // Zero-filled, so that the bits that pad the rows are 0.
    image->pixels = platform::LargeBlock(size_t{samples.height} * samples.row_bytes);
    image->rows = static_cast<png_bytep *>(std::malloc(sizeof(png_bytep) * samples.height));
    if (!image->pixels.data() || !image->rows) return kOutOfMemory;
    for (uint32_t y = 0; y < samples.height; ++y)
        image->rows[y] = image->pixels.data() + samples.row_bytes * y;
    png_read_image(png, image->rows);
    // A file cut after its image data is as broken as one cut inside it.
    png_read_end(png, nullptr);
    samples.first_row = image->pixels.data();
    return nullptr;
}

// Writes the rows of the samples; with done, each once it is ready.
void write_samples(const PngSamples &samples, const std::atomic<uint32_t> *done = nullptr) {
    int width = static_cast<int>(samples.width), height = static_cast<int>(samples.height);
    Raster_BeginImage(width, height, samples.alpha ? 8 : samples.bits, samples.components,
                      samples.entries, samples.entries ? samples.palette : nullptr);
    for (uint32_t y = 0; y < samples.height; ++y) {
        for (uint32_t ready; done && (ready = done->load(std::memory_order_acquire)) <= y;)
            done->wait(ready, std::memory_order_acquire);
        uint8_t *row = samples.first_row + y * samples.stride;
        if (samples.alpha)
            Raster_DropAlpha(row, samples.row_bytes, samples.components, samples.bits);
        else
            Raster_PutRow(row, samples.row_bytes);
    }
    Raster_EndImage();
}

} // namespace

std::optional<std::string> Png_ToEps(std::FILE *file) {
    PngSource source;
    if (!read_source(file, &source)) return kOutOfMemory;
    if (!RasterOptions.header_only && source.whole) {
        PngSamples samples;
        platform::LargeBlock store;
        // The rows are written while the later ones are decoded.
        if (Png_DecodeCommon(source.bytes.data(), source.size, &samples, &store,
                             [](const PngSamples &decoded, const std::atomic<uint32_t> &done) {
                                 write_samples(decoded, &done);
                             }))
            return std::nullopt;
    }
    PngImage image;
    if (const char *failure = read_png(&source, RasterOptions.header_only, &image)) return failure;
    if (RasterOptions.header_only) {
        Raster_WriteHeader(static_cast<int>(image.samples.width),
                           static_cast<int>(image.samples.height));
        return std::nullopt;
    }
    write_samples(image.samples);
    return std::nullopt;
}

std::optional<std::string> Png_DecodeWithLibpng(const uint8_t *file, size_t size,
                                                PngSamples *samples, platform::LargeBlock *store) {
    PngSource source;
    source.bytes = platform::LargeBlock(size ? size : 1);
    if (!source.bytes.data()) return kOutOfMemory;
    std::memcpy(source.bytes.data(), file, size);
    source.size = size;
    source.whole = true;
    PngImage image;
    if (const char *failure = read_png(&source, false, &image)) return failure;
    *samples = image.samples;
    *store = std::move(image.pixels);
    return std::nullopt;
}

const char *Png_LibraryVersion() {
    return png_get_libpng_ver(nullptr);
}
