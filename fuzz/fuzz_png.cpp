// PNG files through Png_ToEps into a null output, with each encoding and compression, the
// header-only run, and the error EPS of a refused file.
#include "programs/rastelle/png_input.h"
#include "programs/rastelle/raster_eps.h"

#include <cstdint>
#include <cstdio>

namespace {

// Images of more pixels take longer than a fuzz run should.
constexpr uint64_t kMaxPixels = uint64_t{1} << 22;

uint32_t big_endian(const uint8_t *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= 24 && uint64_t{big_endian(data + 16)} * big_endian(data + 20) > kMaxPixels)
        return 0;
    static std::FILE *null_output = std::fopen("/dev/null", "wb");
    std::FILE *image = size ? fmemopen(const_cast<uint8_t *>(data), size, "rb") : nullptr;
    if (!image || !null_output) {
        if (image) std::fclose(image);
        return 0;
    }
    RasterOptions = RasterEpsOptions();
    RasterOptions.output = null_output;
    RasterOptions.image_path = "fuzz.png";
    RasterOptions.encoding = static_cast<int>(size % 3);
    RasterOptions.compression = static_cast<int>(size / 3 % 2);
    RasterOptions.header_only = size / 6 % 8 == 0;
    Raster_Start();
    if (std::optional<std::string> failure = Png_ToEps(image)) Raster_ErrorEps(*failure);
    Raster_Flush();
    std::fclose(image);
    return 0;
}
