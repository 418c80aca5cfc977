// PNG pictures as image XObjects: the samples at 8 bits (grey or RGB; a palette expanded), an
// alpha channel or transparent colour as the image's soft mask, as dvipdfmx writes them.
#include "graphics/pictures.h"
#include "writer/writer_internal.h"

#include <string>

// Turns one PNG file into an image XObject and fills the caller's record with its object number
// and its box in pixels. Decoded samples are split into colour and alpha planes, both planes get
// their dictionary text from the same helper, and the soft mask goes out before the image that
// refers to it. A failure returns a message before any object is numbered; success returns null.
const char *PDFWrite_PngImage(const char *path, PdfPictureRecord *picture) {
    PngPixels png;
    switch (Png_ReadFile(path, PngLayout::kAsStored, &png)) {
    case PngRead::kRead:
        break;
    case PngRead::kUnreadable:
        LogMessage("ERROR: ", png.message.c_str());
        return "the PNG file can't be read";
    case PngRead::kTooLarge:
        return "the PNG file is too large to draw";
    }
    bool color = png.color, alpha = png.alpha;
    // Bytes per pixel as stored: grey 1, grey with alpha 2, RGB 3, RGB with alpha 4.
    size_t n = color ? 3 : 1, stride = n + (alpha ? 1 : 0);
    size_t pixels = size_t(png.width) * png.height;
    std::string &samples = png.samples;
    std::string colors, mask;
    bool masked = false;
    if (alpha) {
        colors.reserve(pixels * n);
        mask.reserve(pixels);
        // An RGBA pixel 10 20 30 128 adds 10 20 30 to colors and 128 to mask.
        for (size_t i = 0; i < samples.size(); i += stride) {
            colors.append(samples, i, n);
            mask.push_back(samples[i + n]);
            // One sample below 255 is enough; a fully opaque alpha channel is dropped without a
            // mask.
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
    // Only the colours are inverted; the soft mask keeps its sense.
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
