// The screen image cache's BMP files: the 58 bytes every cache file begins with (file header,
// the 40-byte information and 4 bytes more), then the file's own path, then bottom-up rows of
// 24-bit pixels padded to 4 bytes.
#pragma once

#include "kernel/operands.h"
#include "platform/gdi/gdi.h"

#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct ImageCacheFileHeader {
    char magic[2] = {'B', 'M'};
    uint32_t fileSize = 0;
    uint32_t reserved = 0;
    uint32_t bitsOffset = 0;
    gdi::BitmapInfoHeader info;
    uint32_t more = 0;
};
#pragma pack(pop)
inline constexpr size_t kImageCacheHeaderBytes = 58;
static_assert(sizeof(ImageCacheFileHeader) == kImageCacheHeaderBytes);
// The largest image cached: a page of 8192 x 8192 pixels.
inline constexpr int64_t kImageCachePixelsMax = int64_t(8192) * 8192;

inline int64_t ImageCache_RowBytes(int32_t width) {
    return (int64_t(width) * 3 + 3) / 4 * 4;
}

struct ImageCacheBits {
    int32_t width = 0, height = 0;
    const uint8_t *bits = nullptr;
};
// The pixels of a cache file's bytes; null, or what is wrong with them.
const char *ImageCache_ReadBits(const uint8_t *data, size_t size, ImageCacheBits *out);
gdi::DCPtr ImageCache_Bitmap(const ImageCacheBits &bits);
bool ImageCache_WriteFile(const std::string &path, gdi::DC &image, int32_t width, int32_t height);

// Runs the procedure, or puts back what it drew under the name before (see image_cache.cpp).
PSNameId PS_exec4cache(const char *cacheName, float llx, float lly, float urx, float ury,
                       const PSObject &procedure, ps::OperatorCall &call);
// Drops the images kept in memory.
void ImageCache_Forget();
PSNameId ImageCache_Operate(int code, ps::OperatorCall &call);
