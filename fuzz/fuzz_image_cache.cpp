// Cache files of the screen image cache: read, and when they hold pixels, made into a bitmap
// and written back and read again.
#include "graphics/image_cache.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Images of more pixels take longer than a fuzz run should.
constexpr int64_t kMaxPixels = int64_t{1} << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ImageCacheBits bits;
    if (ImageCache_ReadBits(data, size, &bits)) return 0;
    if (int64_t(bits.width) * bits.height > kMaxPixels) return 0;
    gdi::DCPtr image = ImageCache_Bitmap(bits);
    if (!image) return 0;
    static const std::string path = (std::filesystem::temp_directory_path() /
                                     ("fuzz-image-cache-" + std::to_string(getpid()) + ".bmp"))
                                        .string();
    if (!ImageCache_WriteFile(path, path + '\0', *image, bits.width, bits.height)) return 0;
    std::vector<uint8_t> again(size_t(ImageCache_RowBytes(bits.width) * bits.height) + 1024);
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return 0;
    again.resize(fread(again.data(), 1, again.size(), file));
    fclose(file);
    ImageCacheBits back;
    if (ImageCache_ReadBits(again.data(), again.size(), &back) || back.width != bits.width ||
        back.height != bits.height)
        __builtin_trap();
    return 0;
}
