// The PNG reader the picture slot and the writer share: ImageMagick's files in each colour
// type read as ImageMagick decodes them, as stored and as RGBA, and the files it refuses.
#include "graphics/images.h"
#include "graphics/pictures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class PngReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) / ("png-reader-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        if (std::system("command -v convert >/dev/null")) {
            if (std::getenv("CI")) FAIL() << "convert is not installed";
            GTEST_SKIP() << "convert is not installed";
        }
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string &name) { return (dir_ / name).string(); }
    // What ImageMagick's convert writes to standard output for the arguments.
    static std::string Convert(const std::string &arguments) {
        std::string bytes;
        if (FILE *out = popen(("convert " + arguments).c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;)
                bytes.append(buffer, n);
            pclose(out);
        }
        return bytes;
    }

    fs::path dir_;
};

TEST_F(PngReaderTest, ReadsEachColourTypeAsImageMagickDecodesIt) {
    // rose: is 70 × 46; the alpha of the last two changes across the picture
    const struct {
        const char *name, *options;
        bool color, alpha;
        const char *stored; // ImageMagick's raw layout of the samples as stored
    } cases[] = {
        {"gray.png", "rose: -colorspace gray -define png:color-type=0", false, false, "gray"},
        {"rgb.png", "rose: -define png:color-type=2", true, false, "rgb"},
        {"palette.png", "rose: -colors 16 -define png:color-type=3", true, false, "rgb"},
        {"rgba.png", "rose: -alpha set -channel A -fx 'i<35?1:0.5' +channel", true, true, "rgba"},
        {"graya.png",
         "rose: -colorspace gray -alpha set -channel A -fx 'j<23?1:0' +channel "
         "-define png:color-type=4",
         false, true, nullptr},
    };
    for (const auto &c : cases) {
        std::string path = Path(c.name);
        Convert(std::string(c.options) + " '" + path + "'");
        ASSERT_TRUE(fs::exists(path)) << c.name;
        PngPixels stored, rgba;
        ASSERT_EQ(Png_ReadFile(path.c_str(), PngLayout::kAsStored, &stored), PngRead::kRead)
            << c.name << stored.message;
        ASSERT_EQ(Png_ReadFile(path.c_str(), PngLayout::kRGBA, &rgba), PngRead::kRead) << c.name;
        EXPECT_EQ(stored.width, 70u) << c.name;
        EXPECT_EQ(stored.height, 46u) << c.name;
        EXPECT_EQ(stored.color, c.color) << c.name;
        EXPECT_EQ(stored.alpha, c.alpha) << c.name;
        size_t channels = (c.color ? 3 : 1) + (c.alpha ? 1 : 0);
        EXPECT_EQ(stored.samples.size(), 70u * 46u * channels) << c.name;
        if (c.stored) {
            EXPECT_EQ(stored.samples, Convert("'" + path + "' -depth 8 " + c.stored + ":-"))
                << c.name;
        }
        EXPECT_EQ(rgba.samples, Convert("'" + path + "' -depth 8 rgba:-")) << c.name;
    }
}

// A damaged file gives libpng's message; a header whose samples would pass kMaxImageBytes is
// refused before any row is read.
TEST_F(PngReaderTest, RefusesDamagedAndHugeFiles) {
    std::string whole = Path("whole.png"), cut = Path("cut.png"), text = Path("text.png");
    Convert("rose: '" + whole + "'");
    std::ifstream in(whole, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 200u);
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(text, std::ios::binary) << "not a PNG file at all";
    for (const std::string &path : {cut, text, Path("missing.png")}) {
        PngPixels png;
        EXPECT_EQ(Png_ReadFile(path.c_str(), PngLayout::kAsStored, &png), PngRead::kUnreadable)
            << path;
        EXPECT_FALSE(png.message.empty()) << path;
        EXPECT_TRUE(png.samples.empty()) << path;
    }
    // 20000 × 20000 RGBA, 1.6 GB of samples: a header and an empty data chunk
    auto chunk = [](const std::string &type, const std::string &data) {
        std::string body = type + data;
        uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.data()), uInt(body.size()));
        auto word = [](uLong v) {
            return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        };
        return word(data.size()) + body + word(crc);
    };
    std::string huge = std::string("\x89PNG\r\n\x1a\n", 8) +
                       chunk("IHDR", std::string("\0\0N\x20\0\0N\x20\x08\x06\0\0\0", 13)) +
                       chunk("IDAT", "") + chunk("IEND", "");
    std::ofstream(Path("huge.png"), std::ios::binary) << huge;
    PngPixels png;
    EXPECT_EQ(Png_ReadFile(Path("huge.png").c_str(), PngLayout::kRGBA, &png), PngRead::kTooLarge)
        << png.message;
}

} // namespace
