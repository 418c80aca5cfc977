// BMP files through the reader, every pixel of a read image looked at.
#include "programs/palisk/bmp_reader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    BmpImage image;
    if (ReadBmp(data, size, &image) != BmpStatus::kOk) return 0;
    uint32_t sum = 0;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
            sum += image.Pixel(x, y);
    image.TransparentIndex(sum & 0xFFFFFF);
    return 0;
}
