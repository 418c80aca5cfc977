// The PNG writers of device-independent bitmaps, read back with libpng: result codes, the
// palette of a 4-bit bitmap, row order, and the transparency of masked writes.
#include "writer/writer_internal.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>
#include <vector>

namespace {

struct Read {
    int colorType = -1, bitDepth = 0, paletteSize = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba; // 4 bytes a pixel, rows from the top
};

// Reads a PNG twice: its header and palette, then its pixels as RGBA.
Read ReadPng(const std::string &path) {
    Read read;
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return read;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(file);
        return Read();
    }
    png_init_io(png, file);
    png_read_info(png, info);
    read.colorType = png_get_color_type(png, info);
    read.bitDepth = png_get_bit_depth(png, info);
    png_colorp palette;
    if (png_get_PLTE(png, info, &palette, &read.paletteSize) == 0) read.paletteSize = 0;
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(file);
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return Read();
    image.format = PNG_FORMAT_RGBA;
    read.width = image.width, read.height = image.height;
    read.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, read.rgba.data(), 0, nullptr)) return Read();
    return read;
}

class Png : public ::testing::Test {
  protected:
    void SetUp() override { path_ = "/tmp/test-png-" + std::to_string(getpid()) + ".png"; }
    void TearDown() override { unlink(path_.c_str()); }
    // A bitmap of width x height at bits a pixel; rows stored as given.
    gdi::BitmapInfo Bitmap(int32_t width, int32_t height, int bits) {
        gdi::BitmapInfo bitmap = {};
        bitmap.bmiHeader.biWidth = width;
        bitmap.bmiHeader.biHeight = height;
        bitmap.bmiHeader.biBitCount = uint16_t(bits);
        return bitmap;
    }
    std::string path_;
};

TEST_F(Png, ResultCodes) {
    std::vector<uint8_t> samples(64, 0);
    struct Case {
        const char *what;
        int planes, bits, compression, height;
        const char *path;
        int result;
    } cases[] = {
        {"a plain bitmap", 1, 8, 0, 2, nullptr, kPngWritten},
        {"two planes", 2, 8, 0, 2, nullptr, kPngBadHeader},
        {"compressed", 1, 8, 1, 2, nullptr, kPngBadHeader},
        {"no rows", 1, 8, 0, 0, nullptr, kPngBadHeader},
        {"16 bits", 1, 16, 0, 2, nullptr, kPngBadDepth},
        {"32 bits", 1, 32, 0, 2, nullptr, kPngBadDepth},
        {"no folder", 1, 8, 0, 2, "/nonexistent/x.png", kPngNoFile},
    };
    for (const Case &c : cases) {
        unlink(path_.c_str());
        gdi::BitmapInfo bitmap = Bitmap(4, c.height, c.bits);
        bitmap.bmiHeader.biPlanes = uint16_t(c.planes);
        bitmap.bmiHeader.biCompression = uint32_t(c.compression);
        const char *path = c.path ? c.path : path_.c_str();
        EXPECT_EQ(PNG_WriteDIB(&bitmap, samples.data(), path), c.result) << c.what;
        EXPECT_EQ(PNG_WriteDIBMasked(&bitmap, samples.data(), 0, 0, path), c.result) << c.what;
        EXPECT_EQ(access(path_.c_str(), F_OK) == 0, c.result == kPngWritten) << c.what;
    }
}

TEST_F(Png, PalettesAndRowOrder) {
    // A 4-bit bitmap without a count of colours: all 16 entries.
    gdi::BitmapInfo bitmap = Bitmap(2, 2, 4);
    for (int i = 0; i < 16; ++i)
        bitmap.bmiColors[i] = {uint8_t(i), uint8_t(16 * i), uint8_t(255 - i), 0};
    const uint8_t samples[8] = {0x12, 0, 0, 0, 0xF0, 0, 0, 0}; // bottom row first
    ASSERT_EQ(PNG_WriteDIB(&bitmap, samples, path_.c_str()), kPngWritten);
    Read read = ReadPng(path_);
    EXPECT_EQ(read.colorType, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(read.bitDepth, 4);
    EXPECT_EQ(read.paletteSize, 16);
    ASSERT_EQ(read.rgba.size(), 16u);
    // The top row is the second stored row: entries 15 and 0.
    EXPECT_EQ(read.rgba[0], 240) << "red of entry 15";
    EXPECT_EQ(read.rgba[2], 15) << "blue of entry 15";
    EXPECT_EQ(read.rgba[9], 16) << "bottom row: green of entry 1";
    // Top-down (negative height): the stored order stays.
    bitmap.bmiHeader.biHeight = -2;
    ASSERT_EQ(PNG_WriteDIB(&bitmap, samples, path_.c_str()), kPngWritten);
    read = ReadPng(path_);
    ASSERT_EQ(read.rgba.size(), 16u);
    EXPECT_EQ(read.rgba[1], 16) << "top row: green of entry 1";
    // 24 bits: blue, green, red samples become an RGB image.
    gdi::BitmapInfo rgb = Bitmap(1, 1, 24);
    const uint8_t pixel[4] = {10, 20, 30, 0};
    ASSERT_EQ(PNG_WriteDIB(&rgb, pixel, path_.c_str()), kPngWritten);
    read = ReadPng(path_);
    EXPECT_EQ(read.colorType, PNG_COLOR_TYPE_RGB);
    ASSERT_EQ(read.rgba.size(), 4u);
    EXPECT_EQ(std::vector<uint8_t>(read.rgba.begin(), read.rgba.begin() + 3),
              (std::vector<uint8_t>{30, 20, 10}));
}

TEST_F(Png, MaskedWritesMakeTheRangeTransparent) {
    // 24 bits with white as the range: only pure white goes.
    gdi::BitmapInfo rgb = Bitmap(3, 1, 24);
    const uint8_t row[12] = {255, 255, 255, 254, 255, 255, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(PNG_WriteDIBMasked(&rgb, row, 0xFFFFFF, 0xFFFFFF, path_.c_str()), kPngWritten);
    Read read = ReadPng(path_);
    EXPECT_EQ(read.colorType, PNG_COLOR_TYPE_RGB_ALPHA);
    ASSERT_EQ(read.rgba.size(), 12u);
    EXPECT_EQ(read.rgba[3], 0);
    EXPECT_EQ(read.rgba[7], 255) << "blue 254 is not white";
    EXPECT_EQ(read.rgba[11], 255);
    // A stencil: index 1 transparent, index 0 in its colour.
    gdi::BitmapInfo stencil = Bitmap(8, 1, 1);
    stencil.bmiColors[0] = {0, 128, 255, 0};
    const uint8_t bits[4] = {0xA0, 0, 0, 0}; // 1 0 1 0 0 0 0 0
    ASSERT_EQ(PNG_WriteDIBMasked(&stencil, bits, 1, 1, path_.c_str()), kPngWritten);
    read = ReadPng(path_);
    ASSERT_EQ(read.rgba.size(), 32u);
    EXPECT_EQ(read.rgba[3], 0);
    EXPECT_EQ(read.rgba[7], 255);
    EXPECT_EQ(read.rgba[4], 255) << "red of entry 0";
    EXPECT_EQ(read.rgba[11], 0);
}

} // namespace
