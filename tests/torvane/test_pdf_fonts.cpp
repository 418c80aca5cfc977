// The Type 42 writer on small TrueType fonts (subsets of DejaVu Sans made by fontTools): the
// names it takes from a Macintosh or a Unicode cmap, the CID keys of a descendant, and a
// truncated program, which is refused before anything is written. The CFF writer on a CID-keyed
// font of several Font DICTs (cjk.otf, cut from Noto Sans CJK JP by fontTools: Latin letters
// and .notdef, kana, and ideographs redrawn at 2000 units to the em with a FontMatrix of 0.0005).
#include "fontformats/cff.h"
#include "fontformats/type1_program.h"
#include "kernel/pdf_fonts.h"
#include "kernel/pdf_output.h"
#include "tests/support/interpreter_test.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

class FontProgramTest : public InterpreterTest {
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
    // What was written since the last call.
    std::string Written() {
        fflush(out_);
        std::string text(text_ + seen_, size_ - seen_);
        seen_ = size_;
        return text;
    }

    FILE *out_ = nullptr;
    char *text_ = nullptr;
    size_t size_ = 0, seen_ = 0;
};

class Type42Test : public FontProgramTest {
  protected:
    // What TTF_to_T42 wrote, and its result in *result.
    std::string Convert(const std::vector<unsigned char> &font, const T42CidMap &cid, int *result) {
        Written();
        *result = TTF_to_T42(font.data(), font.size(), "Test", cid);
        return Written();
    }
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

// Each Font DICT's glyphs come in a Type 1 font of their own with that DICT's FontMatrix and
// hints; the font of glyph 0's DICT comes last and names the others.
TEST_F(FontProgramTest, CidFontsOfSeveralFontDictsGiveAType1FontForEach) {
    std::vector<unsigned char> otf = Font("cjk.otf");
    size_t offset, length;
    ASSERT_TRUE(CFF_OpenTypeTable(otf.data(), otf.size(), &offset, &length));
    Written();
    ASSERT_EQ(CFF_to_Type1(otf.data() + offset, length, "Test"), 1) << log.all();
    std::string out = Written();
    struct Expected {
        const char *name;
        double scale;
        std::vector<double> blueValues, stdVW;
        std::vector<std::string> glyphs;
    };
    const Expected expected[] = {
        {"Test-FD1",
         0.0005,
         {-250, -250, 1100, 1100},
         {63},
         {".notdef", "cid9721", "cid20220", "cid20758", "cid20856", "cid37860"}},
        {"Test-FD2",
         0.001,
         {-250, -250, 1100, 1100},
         {74},
         {".notdef", "cid1461", "cid1463", "cid1465"}},
        {"Test",
         0.001,
         {-13, 0, 543, 557, 733, 747},
         {85},
         {".notdef", "cid1", "cid18", "cid19", "cid20", "cid53", "cid66", "cid70", "cid77", "cid79",
          "cid83"}},
    };
    size_t at = 0;
    for (const Expected &font : expected) {
        SCOPED_TRACE(font.name);
        size_t start = out.find("SaveStacks\n", at), eexec = out.find("currentfile eexec\n", at);
        size_t end = out.find("cleartomark\nRestoreStacks\n", at);
        ASSERT_TRUE(start < eexec && eexec < end && end != std::string::npos) << out.substr(at);
        eexec += strlen("currentfile eexec\n");
        std::string clear = out.substr(start, eexec - start);
        Type1Program t1;
        std::string error;
        ASSERT_TRUE(Type1_ReadProgram((const unsigned char *)clear.data(), clear.size(),
                                      (const unsigned char *)out.data() + eexec, end - eexec, &t1,
                                      &error))
            << error;
        at = end + 1;
        EXPECT_EQ(t1.fontName, font.name);
        EXPECT_DOUBLE_EQ(t1.fontMatrix[0], font.scale);
        EXPECT_DOUBLE_EQ(t1.fontMatrix[3], font.scale);
        std::vector<double> blueValues, stdVW;
        for (const auto &[key, values] : t1.hints) {
            if (key == "BlueValues") blueValues = values;
            if (key == "StdVW") stdVW = values;
        }
        EXPECT_EQ(blueValues, font.blueValues);
        EXPECT_EQ(stdVW, font.stdVW);
        std::vector<std::string> glyphs;
        for (const auto &[name, code] : t1.charStrings)
            glyphs.push_back(name);
        EXPECT_EQ(glyphs, font.glyphs);
        EXPECT_EQ(clear.find("/FDFonts") != std::string::npos, font.name == std::string("Test"));
    }
    EXPECT_EQ(out.find("SaveStacks", at), std::string::npos);
    EXPECT_NE(out.find("/FDFonts [ /Test-FD1 findfont /Test-FD2 findfont ] def\n"),
              std::string::npos);
}

} // namespace
