// The undecoded input of DCT and fax images handed to a device that takes it, and the decoded
// rows to one that does not. The Trace device gets image slots that record what they receive;
// the JPEG and the Group 4 data are ImageMagick's.
#include "tests/graphics/engine_test.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Received {
    int offered = -1;
    std::string params;
    int rows = 0, ends = 0;
    int32_t slot = -1; // the file the undecoded bytes go to
};
Received Got;
bool Accept = false;
std::string CopyPath;

int RecordBegin(ImageDesc *, int mode, PSFileSlot **passThrough, unsigned char *) {
    Got.offered = mode;
    Got.params = Image_PassThroughParams;
    if (!Accept || mode == kImageModeRows) return kImageModeRows;
    if (PS_file(CopyPath.c_str(), "wb", &Got.slot)) return kImageModeRows;
    *passThrough = &PSFileSlots[Got.slot];
    return mode;
}
int RecordData(ImageDesc *, const unsigned char *, int) {
    ++Got.rows;
    return 1;
}
int RecordEnd(ImageDesc *, unsigned char *, int, int, int) {
    ++Got.ends;
    if (Got.slot >= 0) {
        EXPECT_FALSE(PS_closefile(Got.slot));
    }
    Got.slot = -1;
    return 1;
}

std::string ReadAll(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class ImagePassThroughTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        TraceDriver.Image_Begin = RecordBegin;
        TraceDriver.Image_Data = RecordData;
        TraceDriver.Image_End = RecordEnd;
        dir_ = fs::path(testing::TempDir()) / ("passthrough-" + std::to_string(getpid()));
        fs::create_directories(dir_);
        CopyPath = (dir_ / "copy.bin").string();
    }
    void TearDown() override {
        TraceDriver.Image_Begin = nullptr;
        TraceDriver.Image_Data = nullptr;
        TraceDriver.Image_End = nullptr;
        EngineTest::TearDown();
        fs::remove_all(dir_);
    }
    // An ImageMagick file of the rose ("coder:" and options), or false without convert.
    bool Make(const std::string &output, const std::string &name) {
        if (std::system("command -v convert >/dev/null")) return false;
        std::string command = "convert rose: " + output + "'" + Path(name) + "'";
        return std::system(command.c_str()) == 0;
    }
    std::string Path(const std::string &name) { return (dir_ / name).string(); }
    // Runs the image and answers what the device received.
    Received Show(const std::string &image, bool accept) {
        Got = Received{};
        Accept = accept;
        fs::remove(CopyPath);
        PS_clearstack();
        EXPECT_FALSE(PS_runstring(image.c_str())) << image << log.all();
        EXPECT_EQ(Image_PassThrough, nullptr) << image;
        EXPECT_EQ(Image_PassThroughParams[0], 0) << image;
        return Got;
    }

    fs::path dir_;
};

#define REQUIRE_CONVERT(made)                                                                      \
    do {                                                                                           \
        if (!(made)) {                                                                             \
            if (std::getenv("CI")) FAIL() << "convert is not installed";                           \
            GTEST_SKIP() << "convert is not installed";                                            \
        }                                                                                          \
    } while (0)

// The device that takes the JPEG gets its bytes and no rows; the bytes after the end-of-image
// marker are not copied and stay in the file for the program.
TEST_F(ImagePassThroughTest, JpegGoesToADeviceThatTakesItAndRowsToOneThatDoesNot) {
    REQUIRE_CONVERT(Make("-quality 85 jpeg:", "rose.jpg"));
    std::string jpeg = ReadAll(Path("rose.jpg"));
    std::ofstream(Path("rose.bin"), std::ios::binary) << jpeg << "after";
    std::string run = "/f (" + Path("rose.bin") +
                      ") (r) file def "
                      "70 46 8 [70 0 0 -46 0 46] f /DCTDecode filter false 3 colorimage "
                      "f 5 string readstring pop";
    Received taken = Show(run, true);
    EXPECT_EQ(taken.offered, kImageModeDCT);
    EXPECT_EQ(taken.rows, 0);
    EXPECT_EQ(taken.ends, 1);
    std::string copy = ReadAll(CopyPath);
    EXPECT_EQ(copy.size(), jpeg.size());
    EXPECT_TRUE(copy == jpeg);
    ASSERT_EQ(ps::operand_count(), 1);
    EXPECT_EQ(std::string(PS_objtext(&ps::operand(0))), "(after)");

    Received refused = Show(run, false);
    EXPECT_EQ(refused.offered, kImageModeDCT);
    EXPECT_EQ(refused.rows, 46);
    EXPECT_EQ(refused.ends, 1);
    EXPECT_FALSE(fs::exists(CopyPath));
}

// Group 4 data as a grey image and as imagemasks: the parameters the device is offered, and
// the undecoded bytes it takes.
TEST_F(ImagePassThroughTest, FaxDataAndItsParametersGoToTheDevice) {
    REQUIRE_CONVERT(Make("-monochrome group4:", "rose.g4"));
    std::string fax = ReadAll(Path("rose.g4"));
    const std::string source = "(" + Path("rose.g4") + ") (r) file << /K -1 /Columns 70 /Rows 46 ";
    const struct {
        std::string params, image, offered;
    } cases[] = {
        {"", "70 46 1 [70 0 0 -46 0 46] 5 -1 roll image", "/K -1/Columns 70/Rows 46"},
        {"/BlackIs1 true", "70 46 1 [70 0 0 -46 0 46] 5 -1 roll image",
         "/K -1/Columns 70/Rows 46/BlackIs1 true"},
        {"", "70 46 true [70 0 0 -46 0 46] 5 -1 roll imagemask",
         "/K -1/Columns 70/Rows 46/BlackIs1 true"},
        {"/BlackIs1 true", "70 46 false [70 0 0 -46 0 46] 5 -1 roll imagemask",
         "/K -1/Columns 70/Rows 46/BlackIs1 true"},
    };
    for (const auto &c : cases) {
        std::string run = source + c.params + " >> /CCITTFaxDecode filter " + c.image;
        Received taken = Show(run, true);
        EXPECT_EQ(taken.offered, kImageModeFax) << run;
        EXPECT_EQ(taken.params, c.offered) << run;
        EXPECT_EQ(taken.rows, 0) << run;
        std::string copy = ReadAll(CopyPath);
        EXPECT_TRUE(copy == fax) << run << ": " << copy.size() << " of " << fax.size();
    }
    Received refused = Show(source + ">> /CCITTFaxDecode filter " + cases[0].image, false);
    EXPECT_EQ(refused.rows, 46);
}

// Nothing is offered for a stream that has been read from, nor for other sources.
TEST_F(ImagePassThroughTest, OnlyAnUnreadFilterIsOffered) {
    REQUIRE_CONVERT(Make("-quality 85 jpeg:", "rose.jpg"));
    const std::string file = "(" + Path("rose.jpg") + ") (r) file /DCTDecode filter ";
    const std::string cases[] = {
        "70 46 8 [70 0 0 -46 0 46] " + file +
            "dup 210 string readstring pop pop "
            "false 3 colorimage",
        "1 1 8 [1 0 0 1 0 0] <80> image",
        "2 1 8 [2 0 0 1 0 0] " + file + "dup dup true 3 colorimage",
    };
    for (const std::string &run : cases)
        EXPECT_EQ(Show(run, true).offered, kImageModeRows) << run;
}

} // namespace
