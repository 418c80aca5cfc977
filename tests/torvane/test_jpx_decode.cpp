// JPEG 2000 decoding on small JP2 files of ImageMagick: RGB and grey samples, a picture larger
// than the PDF says, and data that is no JPEG 2000 file.
#include "kernel/jpx_decode.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Image(const std::string &name) {
    std::ifstream in(std::string(TORVANE_IMAGES) + "/" + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

TEST(JpxDecode, GivesSamplesOrLeavesTheData) {
    struct Case {
        std::string image;
        int32_t width, height;
        size_t room, samples;
        std::string message;
    } cases[] = {
        {"gradient.jp2", 16, 12, 16 * 12 * 3, 16 * 12 * 3, "CS=sRGB"},
        {"grey.jp2", 8, 8, 8 * 8 * 3, 8 * 8, "comps=1"},
        // the PDF says 4 x 4: the picture's samples do not fit the room for them
        {"gradient.jp2", 4, 4, 4 * 4 * 3 + 346, 0, "WARNING: JPXImage has not matched size"},
    };
    for (const Case &c : cases) {
        LogCapture log;
        std::vector<unsigned char> buffer = Image(c.image);
        size_t length = buffer.size();
        ASSERT_GT(length, 0u) << c.image;
        buffer.resize(std::max(c.room, length));
        EXPECT_EQ(Jpx_Decode(buffer.data(), length, buffer.size(), c.width, c.height), c.samples)
            << c.image << "\n"
            << log.all();
        EXPECT_TRUE(log.contains(c.message)) << log.all();
    }
    LogCapture log;
    std::vector<unsigned char> garbage(64, 'x');
    EXPECT_EQ(Jpx_Decode(garbage.data(), garbage.size(), garbage.size(), 4, 4), garbage.size());
    EXPECT_TRUE(log.contains("ERROR: JPXDecode ")) << log.all();
    EXPECT_EQ(garbage, std::vector<unsigned char>(64, 'x'));
}

} // namespace
