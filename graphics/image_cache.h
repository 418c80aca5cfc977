// The screen image cache's BMP files: the 58 bytes every cache file begins with (file header,
// the 40-byte information and 4 bytes more), then the file's own path (.exec4cache) or its
// index entry (.exec2cache), then bottom-up rows of 24-bit pixels padded to 4 bytes.
#pragma once

#include "kernel/operands.h"
#include "platform/gdi/gdi.h"

#include <cstdint>
#include <string>
#include <vector>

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
// A cache file: the header, the bytes between (a path, or an index entry), the image's rows.
bool ImageCache_WriteFile(const std::string &path, const std::string &between, gdi::DC &image,
                          int32_t width, int32_t height);
// A cache file's bytes; false when it can't be read or is larger than any cache file.
bool ImageCache_ReadFile(const std::string &path, std::vector<uint8_t> *bytes);
// A file's modification time in seconds, or -1 when it can't be examined.
int64_t ImageCache_FileTime(const std::string &path);
// 1 when the file's modification time was refreshed (a byte appended and cut off again).
int ImageCache_TouchFile(const std::string &path);

// An entry of the shared index of numbered image files, then the source path and the key,
// each with its NUL.
#pragma pack(push, 1)
struct ImageCacheEntry {
    int16_t length = 0;
    int16_t number = 0; // of "image%d.bmp"
    int32_t fileTime = 0, fileSize = 0;
    int32_t sourceTime = 0; // when cached; 0 when unknown
    int32_t drawMs = 0;
    int32_t width = 0, height = 0; // device pixels
    int32_t points[8] = {};        // the corners, from the top-left of their box
};
#pragma pack(pop)
static_assert(sizeof(ImageCacheEntry) == 60);
inline constexpr int32_t kImageCacheEntryMin = 62;
// Longer sources and keys are not cached.
inline constexpr int32_t kImageCacheEntryMax = 2048;
// The entry of a drawing; empty when the texts are too long.
std::vector<uint8_t> ImageCache_Request(const ImageCacheEntry &fixed, const std::string &source,
                                        const std::string &key);
// The image of the entry like the request (texts alike, corners within a pixel), whose source
// has not changed since; its width, height and number go into the request.
gdi::DCPtr ImageCache_Load(std::vector<uint8_t> &request);
// The image stored under the entry as a new file, the least recently used ones dropped to stay
// within the index's limits.
void ImageCache_Store(std::vector<uint8_t> &entry, gdi::DC &image);
// Unmakes the shared index, so that its next use makes it again from the files and settings.
void ImageCache_Reset();

// Run the procedure, or put back what it drew before (see image_cache.cpp).
PSNameId PS_exec2cache(const char *source, const char *key, const float points[8],
                       const PSObject &procedure, ps::OperatorCall &call);
PSNameId PS_exec4cache(const char *cacheName, float llx, float lly, float urx, float ury,
                       const PSObject &procedure, ps::OperatorCall &call);
// Drops the images kept in memory.
void ImageCache_Forget();
PSNameId ImageCache_Operate(int code, ps::OperatorCall &call);
