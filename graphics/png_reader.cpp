// PNG files read whole through libpng's simplified interface, for the picture slot and the
// writer's images.
#include "graphics/images.h"
#include "graphics/pictures.h"

#include <png.h>

// Decodes a PNG in two steps: the header gives size and stored format, then the output format is
// chosen, the size is checked and libpng converts the samples into a string owned by the caller's
// PngPixels.
PngRead Png_ReadFile(const char *path, PngLayout layout, PngPixels *out) {
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    auto unreadable = [&]() {
        out->message = png.message;
        return PngRead::kUnreadable;
    };
    if (!png_image_begin_read_from_file(&png, path)) return unreadable();
    // Both flags must be read before png.format is overwritten with the output format.
    out->color = png.format & PNG_FORMAT_FLAG_COLOR;
    out->alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
    if (layout == PngLayout::kRGBA)
        png.format = PNG_FORMAT_RGBA;
    else
        png.format = out->color ? (out->alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                                : (out->alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
    size_t stride = PNG_IMAGE_PIXEL_CHANNELS(png.format);
    size_t pixels = size_t(png.width) * png.height;
    // Dividing the limit avoids overflow in pixels * stride. The read is abandoned here, so
    // libpng's state is freed by hand.
    if (pixels == 0 || pixels > kMaxImageBytes / stride) {
        png_image_free(&png);
        return PngRead::kTooLarge;
    }
    out->samples.assign(pixels * stride, '\0');
    if (!png_image_finish_read(&png, nullptr, out->samples.data(), 0, nullptr)) {
        out->samples.clear();
        return unreadable();
    }
    out->width = png.width;
    out->height = png.height;
    return PngRead::kRead;
}
