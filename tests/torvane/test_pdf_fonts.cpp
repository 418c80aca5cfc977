// The Type 42 writer on small TrueType fonts (subsets of DejaVu Sans made by fontTools): the
// names it takes from a Macintosh or a Unicode cmap, the CID keys of a descendant, and a
// truncated program, which is refused before anything is written.
#include "programs/torvane/eps_output.h"
#include "programs/torvane/pdf_fonts.h"
#include "tests/support/interpreter_test.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

class Type42Test : public InterpreterTest {
  protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        ASSERT_FALSE(PS_runfile(TORVANE_PROLOG));
        out_ = open_memstream(&text_, &size_);
        PdfOut = out_;
    }
    void TearDown() override {
        PdfOut = stdout;
        fclose(out_);
        free(text_);
        InterpreterTest::TearDown();
    }
    static std::vector<unsigned char> Font(const std::string &name) {
        std::ifstream in(std::string(TORVANE_FONTS) + "/" + name, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    // What TTF_to_T42 wrote, and its result in *result.
    std::string Convert(const std::vector<unsigned char> &font, const T42CidMap &cid, int *result) {
        fflush(out_);
        size_t before = size_;
        *result = TTF_to_T42(font.data(), font.size(), "Test", cid);
        fflush(out_);
        return std::string(text_ + before, size_ - before);
    }

    FILE *out_ = nullptr;
    char *text_ = nullptr;
    size_t size_ = 0;
};

TEST_F(Type42Test, MacintoshCmapGivesTheEncodingItsNames) {
    int result;
    std::string out = Convert(Font("mac.ttf"), {}, &result);
    ASSERT_EQ(result, 1) << log.all();
    EXPECT_EQ(out.substr(0, 11), "SaveStacks\n");
    EXPECT_NE(out.find("/FontType 42 def\n/FontName /Test def\n"), std::string::npos);
    // the names of MacRomanEncoding, whether the font maps the code or not
    EXPECT_NE(out.find("/Encoding [/NUL/Eth/eth"), std::string::npos) << out;
    EXPECT_NE(out.find("/H/I/J"), std::string::npos);
    EXPECT_NE(out.find("/adieresis 5 def"), std::string::npos);
    EXPECT_NE(out.find("/H 1 def"), std::string::npos);
    EXPECT_NE(out.find("/.notdef 0 def"), std::string::npos);
    EXPECT_EQ(out.find("/CIDMap"), std::string::npos);
    EXPECT_NE(out.find("currentdict end\n dup /FontName get exch definefont pop\nRestoreStacks\n"),
              std::string::npos);
    // the Encoding and CharStrings lines stay within 72 characters
    size_t from = out.find("/Encoding ["), to = out.find("currentdict end def");
    for (size_t line = from, end; (end = out.find('\n', line)) < to; line = end + 1) {
        EXPECT_LE(end - line, 72u) << out.substr(line, end - line);
    }
}

TEST_F(Type42Test, UnicodeCmapNamesGlyphsByTheGlyphList) {
    int result;
    std::string out = Convert(Font("unicode.ttf"), {}, &result);
    ASSERT_EQ(result, 1) << log.all();
    EXPECT_NE(out.find("/Encoding StandardEncoding def\n"), std::string::npos);
    EXPECT_NE(out.find("/H 1 def"), std::string::npos);
    EXPECT_NE(out.find("/adieresis 5 def"), std::string::npos); // U+00E4 in UnicodeEncoding
    EXPECT_NE(out.find("/uniFFFF 0 def"), std::string::npos) << out;
}

TEST_F(Type42Test, DescendantsGetTheirCidMap) {
    std::vector<unsigned char> font = Font("unicode.ttf");
    T42CidMap identity;
    identity.cid = true;
    int result;
    std::string out = Convert(font, identity, &result);
    ASSERT_EQ(result, 1);
    EXPECT_NE(out.find("/CIDFontType 2 def\n"), std::string::npos);
    EXPECT_NE(
        out.find("/CIDCount 6 def\n/GDBytes 2 def\n/CIDMap [<\n000000010002000300040005>] def"),
        std::string::npos)
        << out;
    const unsigned char map[] = {0, 5, 0, 1, 0, 0};
    T42CidMap stream;
    stream.cid = true;
    stream.map = map;
    stream.mapLength = sizeof map;
    out = Convert(font, stream, &result);
    EXPECT_NE(out.find("/CIDCount 3 def\n/GDBytes 2 def\n/CIDMap [<\n000500010000>] def"),
              std::string::npos)
        << out;
}

TEST_F(Type42Test, TruncatedProgramsAreRefusedBeforeAnythingIsWritten) {
    std::vector<unsigned char> font = Font("unicode.ttf");
    for (size_t cut : {size_t(6), size_t(200), font.size() / 2}) {
        std::vector<unsigned char> part(font.begin(), font.begin() + long(cut));
        int result;
        log.clear();
        EXPECT_EQ(Convert(part, {}, &result), "") << cut;
        EXPECT_EQ(result, kT42Truncated) << cut;
        EXPECT_TRUE(log.contains("TTF-Load-ERROR: Unexpected EOF")) << cut;
    }
}

} // namespace
