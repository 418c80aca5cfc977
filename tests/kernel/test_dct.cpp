/*
 * Checks DCTDecode against Ghostscript's output for JPEG files that ImageMagick makes, then its
 * handling of interleaved streams, trailing bytes, damaged data and a cut file. The comparison
 * tests go from Jpeg to Reference to a decode and compare the bytes. Tests that must hold the
 * source file themselves use Open, which leaves two slots to close, the filter's and the file's.
 * The files lie in the fixture's temporary folder.
 */
#include "filter_test.h"

namespace {

class Dct : public FilterTest {
  public:
    // A JPEG made by ImageMagick from its built-in rose image.
    std::string Jpeg(const std::string &name, const std::string &options) {
        std::string path = Temp("dct-" + name + ".jpg");
        EXPECT_EQ(Shell("convert rose: -resize 300x " + options + " '" + path + "'"), 0) << name;
        return path;
    }
    // The bytes Ghostscript's DCTDecode gives for the file.
    std::string Reference(const std::string &path) {
        std::string out = path + ".gs";
        EXPECT_TRUE(GhostscriptDecode(path, out, "/DCTDecode"));
        return ReadFile(out);
    }
    // Opens a DCTDecode filter over the file; its slot, and the file's through *file.
    int32_t Open(const std::string &path, int32_t *file) {
        EXPECT_FALSE(PS_file(path.c_str(), "rb", file)) << path;
        PSObject source = PS_makefile(*file);
        EXPECT_FALSE(PS_push(&source));
        int32_t slot = -1;
        EXPECT_FALSE(Open_Filter(Name("DCTDecode"), &slot));
        return slot;
    }
};

TEST_F(Dct, ImageMagickFilesDecodeLikeGhostscript) {
    const std::pair<const char *, const char *> kinds[] = {
        {"baseline", "-quality 85"},
        {"progressive", "-interlace JPEG"},
        {"grey", "-colorspace Gray"},
        {"cmyk", "-colorspace CMYK"},
        {"restart", "-define jpeg:restart-interval=2 -sampling-factor 2x2"},
    };
    REQUIRE_TOOLS("convert", "gs");
    for (const auto &kind : kinds) {
        std::string path = Jpeg(kind.first, kind.second);
        std::string expected = Reference(path);
        Result result = DecodeFile("DCTDecode", path);
        EXPECT_FALSE(result.open) << kind.first;
        EXPECT_FALSE(result.fault) << kind.first;
        EXPECT_EQ(result.bytes.size(), expected.size()) << kind.first;
        EXPECT_TRUE(result.bytes == expected) << kind.first;
    }
}

TEST_F(Dct, TwoOpenStreamsKeepTheirOwnInput) {
    REQUIRE_TOOLS("convert", "gs");
    std::string a = Jpeg("two-a", "-quality 90"), b = Jpeg("two-b", "-colorspace Gray");
    std::string expectedA = Reference(a), expectedB = Reference(b);
    int32_t fileA, fileB;
    int32_t slotA = Open(a, &fileA), slotB = Open(b, &fileB);
    std::string gotA, gotB;
    // A row is 900 bytes for the colour file and 300 for the grey one, so blocks of 100 switch
    // streams in the middle of rows. Decoder state shared by the two would mix them up.
    char block[100];
    size_t n = 1, m = 1;
    // The loop ends when both give 0 in one round; the shorter stream is read on past its end and
    // adds nothing.
    while (n || m) { // reads of the two interleaved
        n = PS_readbytes(slotA, block, sizeof block);
        gotA.append(block, n);
        m = PS_readbytes(slotB, block, sizeof block);
        gotB.append(block, m);
    }
    EXPECT_TRUE(gotA == expectedA);
    EXPECT_TRUE(gotB == expectedB);
    for (int32_t slot : {slotA, slotB, fileA, fileB})
        EXPECT_FALSE(PS_closefile(slot));
}

TEST_F(Dct, BytesAfterTheImageStayInTheSource) {
    std::string path = Jpeg("tail", "-quality 50");
    if (path.empty()) return;
    std::string withTail = Temp("dct-tail-after.bin");
    WriteFile(withTail, ReadFile(path) + "after the image");
    int32_t file;
    int32_t slot = Open(withTail, &file);
    char block[4096];
    while (PS_readbytes(slot, block, sizeof block) > 0) {
    }
    // The filter is closed first and leaves its file open. The next read of the file must start
    // right after the image, so whatever the decoder read ahead has to be given back.
    EXPECT_FALSE(PS_closefile(slot));
    size_t n = PS_readbytes(file, block, sizeof block);
    EXPECT_EQ(std::string(block, n), "after the image");
    EXPECT_FALSE(PS_closefile(file));
}

TEST_F(Dct, BadDataIsAnIoError) {
    std::string path = Jpeg("bad", "-quality 80");
    if (path.empty()) return;
    std::string jpeg = ReadFile(path);
    std::string badFrame = jpeg;
    for (size_t i = 2; i + 1 < badFrame.size(); i++) {
        if (uint8_t(badFrame[i]) == 0xFF && uint8_t(badFrame[i + 1]) == 0xC0) {
            // After the two marker bytes come two of length and one of precision, which puts the
            // height at i + 5 and i + 6.
            badFrame[i + 5] = badFrame[i + 6] = 0; // a height of 0
            break;
        }
    }
    for (const std::string &data :
         {std::string(), std::string("not a jpeg at all"), std::string("\xFF\xD8\xFF\xDB\x00\x02"),
          badFrame, jpeg.substr(0, 100)}) {
        // The data errors do not show when the filter is made, only as ioerror once it is read.
        Result result = Decode("DCTDecode", data);
        EXPECT_FALSE(result.open);
        EXPECT_EQ(result.fault, PSErr.ioerror) << data.size();
        EXPECT_TRUE(result.bytes.empty()) << data.size();
    }
}

TEST_F(Dct, CutShortGivesTheRowsLibjpegCanMake) {
    std::string path = Jpeg("cut", "-quality 80");
    std::string expected = Reference(path);
    if (expected.empty()) return;
    std::string jpeg = ReadFile(path);
    Result result = Decode("DCTDecode", jpeg.substr(0, jpeg.size() / 2));
    EXPECT_FALSE(result.fault);
    EXPECT_EQ(result.bytes.size(), expected.size());
    // 300 pixels of 3 bytes are the first row, which lies before the cut. Rows after the cut can
    // differ from the full picture, so only the total size is checked for them.
    EXPECT_EQ(result.bytes.substr(0, 300 * 3), expected.substr(0, 300 * 3));
}

} // namespace
