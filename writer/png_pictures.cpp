// PNG pictures as image XObjects: the samples at 8 bits (grey or RGB; a palette expanded), an
// alpha channel or transparent colour as the image's soft mask, as dvipdfmx writes them.
#include "writer/writer_internal.h"

#include <png.h>

#include <string>

namespace {

// libpng's message of a file it can't read, logged.
const char *Unreadable(const png_image &png) {
    LogMessage("ERROR: ", png.message);
    return "the PNG file can't be read";
}

} // namespace

const char *PDFWrite_PngImage(const char *path, PdfPictureRecord *picture) {
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) return Unreadable(png);
    bool color = png.format & PNG_FORMAT_FLAG_COLOR, alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
    png.format = color ? (alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB)
                       : (alpha ? PNG_FORMAT_GA : PNG_FORMAT_GRAY);
    size_t n = color ? 3 : 1, stride = n + (alpha ? 1 : 0);
    size_t pixels = size_t(png.width) * png.height;
    if (pixels == 0 || pixels > kMaxImageBytes / stride) {
        png_image_free(&png);
        return "the PNG file is too large to draw";
    }
    std::string samples(pixels * stride, '\0');
    if (!png_image_finish_read(&png, nullptr, samples.data(), 0, nullptr)) return Unreadable(png);
    std::string colors, mask;
    bool masked = false;
    if (alpha) {
        colors.reserve(pixels * n);
        mask.reserve(pixels);
        for (size_t i = 0; i < samples.size(); i += stride) {
            colors.append(samples, i, n);
            mask.push_back(samples[i + n]);
            masked = masked || uint8_t(samples[i + n]) != 255;
        }
    } else {
        colors = std::move(samples);
    }
    bool compress = PdfParams.compression > 0;
    auto keys = [&](const char *space) {
        std::string text = "\n/Type /XObject\n/Subtype /Image\n/Width " +
                           std::to_string(png.width) + "\n/Height " + std::to_string(png.height) +
                           "\n/ColorSpace /" + space + "\n/BitsPerComponent 8";
        return compress ? text + kFlateKeys : text;
    };
    std::string image = keys(color ? "DeviceRGB" : "DeviceGray");
    if (PdfParams.negative) image += color ? "\n/Decode [1 0 1 0 1 0]" : "\n/Decode [1 0]";
    if (masked) {
        int32_t softMask = PDFWrite_NewObject();
        PDFWrite_StreamObject(softMask, compress ? PDFWrite_Deflate(mask) : mask,
                              keys("DeviceGray"));
        image += "\n/SMask " + std::to_string(softMask) + " 0 R";
    }
    picture->object = PDFWrite_NewObject();
    PDFWrite_StreamObject(picture->object, compress ? PDFWrite_Deflate(colors) : colors, image);
    float box[4] = {0, 0, float(png.width), float(png.height)};
    std::copy(box, box + 4, picture->box);
    return nullptr;
}
