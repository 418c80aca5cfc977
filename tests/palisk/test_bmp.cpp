// The BMP reader and image specs against ImageMagick: its BMPs of each depth read pixel for
// pixel as convert reads them, damaged files give their log lines and never a read past the
// data, and faces show the background where the transparent colour is.
#include "programs/palisk/bmp_reader.h"
#include "programs/palisk/image_spec.h"
#include "tests/support/log_capture.h"

#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that can't be opened gives an empty vector, so callers check the size or contents before
// indexing.
std::vector<uint8_t> ReadAll(const std::string &path) {
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(stream)),
                                std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the file is complete when the
// function returns.
void WriteAll(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Stores the low byte first, as BMP headers do: 257 becomes 01 01 00 00. It overwrites four bytes
// even where the field has two, and the vector must already reach to at + 3.
void Put32(std::vector<uint8_t> &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

class BmpTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("palisk-bmp-" + std::to_string(getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        // The cache outlives a test and can answer for a file that is gone, so each test starts
        // with it empty.
        BmpCache_Clear();
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Path(const std::string &name) { return (folder_ / name).string(); }

    // Runs convert with the arguments; false (and the test failed) when it is missing or fails.
    bool Convert(std::vector<std::string> arguments) {
        // The program is given by bare name, so it has to be found on the search path.
        arguments.insert(arguments.begin(), "convert");
        platform::ProcessOutput output;
        if (platform::run_process(arguments, nullptr, &output) != 0 || output.exit_code != 0) {
            ADD_FAILURE() << "convert failed: " << output.err;
            return false;
        }
        return true;
    }

    // A BMP that ImageMagick made, read by the reader, each pixel against convert's reading.
    void ExpectAsConvertReads(const std::string &name, int bit_count, uint32_t compression,
                              uint32_t header_size) {
        std::vector<uint8_t> bytes = ReadAll(Path(name));
        // 54 bytes are the file header of 14 and the info header of 40, so the fixed offsets read
        // below are inside the data.
        ASSERT_GT(bytes.size(), 54u) << name;
        // These checks make sure that the file has the form the case is about; otherwise a change
        // in ImageMagick's choices would quietly test something else. Only the low byte of each
        // field is read, enough for values up to 124.
        ASSERT_EQ(bytes[28], bit_count) << name << ": ImageMagick chose another depth";
        ASSERT_EQ(bytes[30], compression) << name;
        ASSERT_EQ(bytes[14], header_size) << name;
        BmpImage image;
        ASSERT_EQ(ReadBmp(bytes.data(), bytes.size(), &image), BmpStatus::kOk) << name;
        EXPECT_FALSE(image.truncated) << name;
        // The rgb format has no header: three bytes for each pixel, top row first, which matches
        // the y that Pixel takes.
        ASSERT_TRUE(Convert({Path(name), "-depth", "8", "rgb:" + Path(name + ".rgb")}));
        std::vector<uint8_t> rgb = ReadAll(Path(name + ".rgb"));
        ASSERT_EQ(rgb.size(), size_t(image.width) * size_t(image.height) * 3) << name;
        int wrong = 0;
        for (int32_t y = 0; y < image.height; ++y) {
            for (int32_t x = 0; x < image.width; ++x) {
                const uint8_t *p = &rgb[(size_t(y) * size_t(image.width) + size_t(x)) * 3];
                uint32_t expected = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                // The count rises for each wrong pixel, but only the first three are reported, so
                // a broken reader doesn't flood the log. The final check catches the rest.
                if (image.Pixel(x, y) != expected && wrong++ < 3) {
                    ADD_FAILURE() << name << " (" << x << "," << y << "): " << std::hex
                                  << image.Pixel(x, y) << " against " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << name;
    }

    fs::path folder_;
};

TEST_F(BmpTest, ImageMagickBitmapsOfEachDepthReadAsConvertReadsThem) {
    const std::string picture = Path("picture.png");
    // The width of 23 makes row padding matter: BMP rows are filled up to a multiple of 4 bytes,
    // so 24-bit rows take 69 + 3 bytes and 8-bit rows 23 + 1. The fixed seed keeps the picture the
    // same from run to run.
    ASSERT_TRUE(Convert({"-size", "23x9", "-seed", "7", "plasma:", picture}));
    struct Case {
        std::string name;
        std::vector<std::string> options;
        int bit_count;
        uint32_t compression, header_size;
    } cases[] = {
        {"one.bmp", {"-colors", "2", "-type", "Palette"}, 1, 0, 40},
        {"four.bmp", {"-colors", "12", "-type", "Palette"}, 4, 0, 40},
        {"eight.bmp", {"-colors", "100", "-type", "Palette", "-compress", "None"}, 8, 0, 40},
        {"rle8.bmp", {"-colors", "100", "-type", "Palette", "-compress", "RLE"}, 8, 1, 40},
        {"true.bmp", {"-type", "TrueColor"}, 24, 0, 40},
        {"true124.bmp", {"-type", "TrueColor"}, 24, 0, 124},
    };
    for (const Case &c : cases) {
        std::vector<std::string> arguments = {picture};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        // BMP3 makes ImageMagick write the 40-byte info header, while plain BMP gives the 124-byte
        // one.
        arguments.push_back((c.header_size == 40 ? "BMP3:" : "BMP:") + Path(c.name));
        ASSERT_TRUE(Convert(arguments));
        ExpectAsConvertReads(c.name, c.bit_count, c.compression, c.header_size);
    }
}

// Hand-made run-length data: runs and deltas that leave the bitmap are cut at its edges.
TEST_F(BmpTest, RunLengthsStayInsideTheBitmap) {
    // Builds a 4 x 2 bitmap around the given bits: file header, info header and a palette of 16
    // entries, 118 bytes before the first bit.
    auto rle = [](uint32_t compression, int bit_count, std::vector<uint8_t> bits) {
        std::vector<uint8_t> bytes(14 + 40 + 16 * 4, 0);
        bytes[0] = 'B', bytes[1] = 'M';
        // The vector holds just the headers and palette at this point, so its size is the offset
        // of the bits. They must be appended later than this line.
        Put32(bytes, 10, uint32_t(bytes.size()));
        Put32(bytes, 14, 40);
        Put32(bytes, 18, 4); // width
        Put32(bytes, 22, 2); // height
        bytes[26] = 1, bytes[28] = uint8_t(bit_count);
        Put32(bytes, 30, compression);
        Put32(bytes, 34, uint32_t(bits.size()));
        Put32(bytes, 46, 16);
        for (uint32_t i = 0; i < 16; ++i)
            Put32(bytes, 54 + 4 * i, i * 0x111111);
        bytes.insert(bytes.end(), bits.begin(), bits.end());
        return bytes;
    };
    // The data fills the bottom row first, while rows lists the top row first. A run of 200 fives
    // is cut at the width of 4, and the delta of 250, 250 puts the nine nines after it outside. In
    // the RLE4 case {3, 0x12} alternates its nibbles to 1, 2, 1, then 0, 0 ends the line and the
    // absolute run A, B, C, D fills the row above.
    struct Case {
        const char *what;
        uint32_t compression;
        int bit_count;
        std::vector<uint8_t> bits;
        std::vector<uint8_t> rows; // top row first
        bool truncated;
    } cases[] = {
        {"a run longer than the row", 1, 8, {200, 5, 0, 1}, {0, 0, 0, 0, 5, 5, 5, 5}, false},
        {"a delta past the bitmap",
         1,
         8,
         {1, 3, 0, 2, 250, 250, 9, 9, 0, 1},
         {0, 0, 0, 0, 3, 0, 0, 0},
         false},
        {"an absolute run past the row",
         1,
         8,
         {0, 6, 1, 2, 3, 4, 5, 6, 0, 1},
         {0, 0, 0, 0, 1, 2, 3, 4},
         false},
        {"bits without their end", 1, 8, {2, 7}, {0, 0, 0, 0, 7, 7, 0, 0}, true},
        {"a cut absolute run", 1, 8, {0, 200, 1}, {0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"RLE4 runs and absolute nibbles",
         2,
         4,
         {3, 0x12, 0, 0, 0, 4, 0xAB, 0xCD, 0, 1},
         {10, 11, 12, 13, 1, 2, 1, 0},
         false},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes = rle(c.compression, c.bit_count, c.bits);
        BmpImage image;
        // Cut data still reads as kOk; the loss is told by the truncated flag alone, and pixels
        // that weren't reached stay 0.
        ASSERT_EQ(ReadBmp(bytes.data(), bytes.size(), &image), BmpStatus::kOk) << c.what;
        EXPECT_EQ(image.indexes, c.rows) << c.what;
        EXPECT_EQ(image.truncated, c.truncated) << c.what;
    }
}

TEST_F(BmpTest, DamagedFilesGiveTheirLinesNamingTheFile) {
    ASSERT_TRUE(Convert({"-size", "16x8", "xc:red", "-colors", "4", "-type", "Palette",
                         "BMP3:" + Path("good.bmp")}));
    std::vector<uint8_t> good = ReadAll(Path("good.bmp"));
    // The cases build on a one-bit file, so a change in the depth ImageMagick picks must stop the
    // test here.
    ASSERT_EQ(good[28], 1);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *line;
        int reads; // log lines for two draws: 1 when the failure is remembered
    };
    // Works on a copy, so the cases stay independent of each other.
    auto changed = [&good](size_t at, uint32_t value) {
        std::vector<uint8_t> bytes = good;
        Put32(bytes, at, value);
        return bytes;
    };
    // Ten bytes are fewer than the file header of 14.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 10);
    std::vector<uint8_t> unsigned_bmp = good;
    unsigned_bmp[0] = 'X';
    std::vector<uint8_t> planes = good;
    // Offset 26 holds the number of planes, which has to be 1 in a BMP.
    planes[26] = 2;
    // A header size of 12 marks the OS/2 form, and 257 colours are one more than a palette of 256
    // holds. The write at 28 covers two fields: depth 16 and, with the 1 << 16, compression 1.
    // Both header faults that are found earliest, the cut file and the signature, are reported on
    // each draw; the others only on the first.
    Case cases[] = {
        {"cut.bmp", cut, "Read BMP ERROR: corrupt file: ", 2},
        {"signature.bmp", unsigned_bmp, "Read BMP ERROR: Invalid BMP Signature ", 2},
        {"planes.bmp", planes, "Read BMP ERROR: Invalid BMP Attributes ", 1},
        {"os2.bmp", changed(14, 12), "Read BMP ERROR: unsupported OS2 BMP file: ", 1},
        {"colours.bmp", changed(46, 257), "Read BMP ERROR: Invalid BMP Attributes ", 1},
        {"depth.bmp", changed(28, 16 | 1 << 16), "Read BMP ERROR: Unsupported Color Space ", 1},
        {"huge.bmp", changed(18, 30000), "Read BMP ERROR: Image too large ", 1},
        {"rlesize.bmp",
         [&] {
             // Run-length data needs its size in the header, so compression 1 at depth 8 with a
             // size of 0 is refused.
             std::vector<uint8_t> bytes = changed(30, 1);
             bytes[28] = 8;
             Put32(bytes, 34, 0);
             return bytes;
         }(),
         "Read BMP ERROR: Wrong BMP Size ", 1},
    };
    for (const Case &c : cases) {
        WriteAll(Path(c.name), c.bytes);
        // A new capture for each case, so the count covers just its two draws.
        LogCapture log;
        // The corners passed below are inclusive: 0, 0 to 19, 9 covers the whole 20 x 10 image.
        wxImage target(20, 10);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(draw_image_spec(target, 0, 0, 19, 9, Path(c.name), false, 0), 0) << c.name;
        EXPECT_EQ(log.count(c.line + Path(c.name)), c.reads) << c.name << "\n" << log.all();
    }
    LogCapture log;
    wxImage target(20, 10);
    EXPECT_EQ(draw_image_spec(target, 0, 0, 19, 9, Path("missing.bmp"), false, 0), 0);
    EXPECT_TRUE(log.contains("Read BMP ERROR: can't open file " + Path("missing.bmp")));
}

// A file shorter than its bits: the rows that are there, zeros for the rest, and the warning.
TEST_F(BmpTest, MissingRowsArePaddedWithZeros) {
    // The top three rows are red and the bottom three blue, so the colour tells which half was
    // read.
    ASSERT_TRUE(Convert({"-size", "8x6", "xc:blue", "-fill", "red", "-draw", "rectangle 0,0 7,2",
                         "-type", "Palette", "-colors", "2", "BMP3:" + Path("whole.bmp")}));
    std::vector<uint8_t> bytes = ReadAll(Path("whole.bmp"));
    ASSERT_EQ(bytes[28], 1);
    // The offset of the bits is read from its two low bytes, enough for a file this small.
    size_t bits = bytes[10] | size_t(bytes[11]) << 8;
    // Eight pixels of one bit take 1 byte, padded to 4 for each row. BMP stores the bottom row
    // first, so the 12 bytes kept are the blue rows.
    bytes.resize(bits + 4 * 3); // the bottom three rows
    Put32(bytes, 34, 4 * 6);    // the header still claims all six
    WriteAll(Path("short.bmp"), bytes);
    BmpImage image;
    ASSERT_EQ(ReadBmp(bytes.data(), bytes.size(), &image), BmpStatus::kOk);
    EXPECT_TRUE(image.truncated);
    EXPECT_EQ(image.Pixel(0, 5), 0x0000FFu);
    // The missing top rows are filled with index 0, so they show whatever colour the palette has
    // first, not necessarily black.
    EXPECT_EQ(image.Pixel(0, 0), image.palette[0]);
    LogCapture log;
    wxImage target(8, 6);
    // A truncated picture is still drawn and answers 1, with a warning in place of an error.
    EXPECT_EQ(draw_image_spec(target, 0, 0, 7, 5, Path("short.bmp"), false, 0), 1);
    EXPECT_TRUE(log.contains("Read BMP WARNING: File corrupt " + Path("short.bmp"))) << log.all();
}

TEST_F(BmpTest, PaletteEntriesPastTheCountAreBlack) {
    ASSERT_TRUE(Convert({"-size", "4x4", "xc:white", "-type", "Palette", "-colors", "2",
                         "BMP3:" + Path("two.bmp")}));
    std::vector<uint8_t> bytes = ReadAll(Path("two.bmp"));
    ASSERT_EQ(bytes[28], 1);
    // Offset 46 holds the number of colours used. The file still carries its second palette entry,
    // which the reader must now ignore.
    bytes[46] = 1; // one colour used, while the pixels may index the second
    BmpImage image;
    ASSERT_EQ(ReadBmp(bytes.data(), bytes.size(), &image), BmpStatus::kOk);
    EXPECT_EQ(image.colours, 1);
    // An index past the count then gives black instead of stale or undefined memory.
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(image.palette[i], 0u) << i;
}

// The transparent colour shows the background; crop and centre without S, stretch with it;
// X beyond the width draws from column 0.
TEST_F(BmpTest, FacesShowTheBackgroundThroughTheTransparentColour) {
    // This face relies on the default transparent colour, the grey 192, 192, 192, as its spec
    // names none.
    ASSERT_TRUE(Convert({"-size", "6x4", "xc:rgb(192,192,192)", "-fill", "rgb(255,0,0)", "-draw",
                         "point 1,1", "-type", "Palette", "BMP3:" + Path("face.bmp")}));
    // A 24-bit file has no palette, so here the transparent green is matched by pixel colour; the
    // spec gives it as T0.255.0.
    ASSERT_TRUE(Convert({"-size", "6x4", "xc:rgb(0,255,0)", "-fill", "rgb(255,0,0)", "-draw",
                         "point 1,1", "-type", "TrueColor", "BMP3:" + Path("face24.bmp")}));
    const uint32_t background = 0x102030;
    auto pixel = [](const wxImage &image, int x, int y) {
        return uint32_t(image.GetRed(x, y)) << 16 | uint32_t(image.GetGreen(x, y)) << 8 |
               image.GetBlue(x, y);
    };
    for (const std::string &spec : {Path("face.bmp"), Path("face24.bmp") + ";T0.255.0"}) {
        wxImage target(10, 8);
        // A colour that occurs in neither the picture nor the background, so pixels outside the
        // picture can be seen to be left alone.
        target.SetRGB(wxRect(0, 0, 10, 8), 1, 2, 3);
        ASSERT_EQ(draw_image_spec(target, 0, 0, 9, 7, spec, false, background), 1) << spec;
        // Centred: the 6 x 4 picture at (2, 2).
        EXPECT_EQ(pixel(target, 0, 0), 0x010203u) << spec;
        EXPECT_EQ(pixel(target, 2, 2), background) << spec;
        // The red point at 1, 1 of the picture lands at 2 + 1 in both directions. The next check,
        // at 8, 6, is the first pixel beyond the picture's far corner.
        EXPECT_EQ(pixel(target, 3, 3), 0xFF0000u) << spec;
        EXPECT_EQ(pixel(target, 8, 6), 0x010203u) << spec;
    }
    // Twice the picture's size both ways, so the red point covers 2 to 3 in x and y, and column 4
    // already belongs to the picture's column 2.
    wxImage stretched(12, 8);
    ASSERT_EQ(draw_image_spec(stretched, 0, 0, 11, 7, Path("face.bmp") + ";S", false, background),
              1);
    EXPECT_EQ(pixel(stretched, 2, 2), 0xFF0000u);
    EXPECT_EQ(pixel(stretched, 3, 3), 0xFF0000u);
    EXPECT_EQ(pixel(stretched, 4, 2), background);
    // X40 lies past the width of 6, so columns 0 and 1 are taken, with rows 1 and 2. The red point
    // at 1, 1 thus comes out at 1, 0.
    wxImage cropped(2, 2);
    ASSERT_EQ(
        draw_image_spec(cropped, 0, 0, 1, 1, Path("face.bmp") + ";X40Y1W2H2", false, background),
        1);
    EXPECT_EQ(pixel(cropped, 1, 0), 0xFF0000u);
    EXPECT_EQ(pixel(cropped, 0, 0), background);
}

// Two transparent colours make two entries of one file; the cache keeps the first.
TEST_F(BmpTest, TheSameFileWithAnotherTransparentColourIsAnotherEntry) {
    ASSERT_TRUE(Convert({"-size", "2x1", "xc:rgb(192,192,192)", "-fill", "rgb(0,0,255)", "-draw",
                         "point 1,0", "-type", "Palette", "BMP3:" + Path("pair.bmp")}));
    const BmpCacheEntry *grey = bmp_cache_load(Path("pair.bmp"), 0xC0C0C0);
    const BmpCacheEntry *blue = bmp_cache_load(Path("pair.bmp"), 0x0000FF);
    ASSERT_TRUE(grey && blue);
    // The key is the path together with the colour. The grey entry is read again after the second
    // load, so adding an entry must leave pointers to earlier ones valid.
    EXPECT_NE(grey, blue);
    EXPECT_EQ(grey->image->palette[grey->transparent_index], 0xC0C0C0u);
    EXPECT_EQ(blue->image->palette[blue->transparent_index], 0x0000FFu);
    // With the file gone, only the cache can answer, and it must give back the very same entry.
    fs::remove(Path("pair.bmp"));
    EXPECT_EQ(bmp_cache_load(Path("pair.bmp"), 0xC0C0C0), grey);
}

} // namespace

namespace {

// The faces of the message-state button, found by name through the "Bitmap" search.
TEST(BmpSearch, TheMessageFacesAreFoundByName) {
    // This test has no fixture to empty the cache, so it does so itself; entries left by earlier
    // tests would bypass the search.
    BmpCache_Clear();
    LogCapture log;
    for (const char *name : {"Messages/Normal", "Messages/Warnings", "Messages/Errors"}) {
        const BmpCacheEntry *entry = bmp_cache_load(name, 0xC0C0C0);
        ASSERT_TRUE(entry) << name << "\n" << log.all();
        EXPECT_EQ(entry->image->palette[entry->transparent_index], 0xC0C0C0u) << name;
    }
    // A name that isn't found gives a null entry and a log line with the name as it was asked for.
    EXPECT_FALSE(bmp_cache_load("Messages/Nothing", 0xC0C0C0));
    EXPECT_TRUE(log.contains("Read BMP ERROR: file not found Messages/Nothing")) << log.all();
}

} // namespace
