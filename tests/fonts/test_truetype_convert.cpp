// Type 1 to TrueType and OpenType conversion: TeX Live's fonts through ttfconvert, checked by
// fontTools (checksums, tables, outlines against the Type 1 glyphs, character map), OTS and
// FreeType's ftlint; broken input and the operator's operand errors.
#include "font_test.h"
#include "fonts/truetype.h"
#include "kernel/operands.h"
#include "tests/support/interpreter_test.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

using fonttest::Have;
using fonttest::Output;
using fonttest::TexFont;

// Runs the ttfconvert program on Type 1 fonts and lets outside tools judge what it writes. This
// prefix starts the fontTools checks: a test adds a command and paths, and Output runs the line
// and hands back its text and exit status. The converted fonts go into one folder per process,
// made at first use and removed after the last conversion test. The operator test instead runs
// converttoTTF inside the interpreter and looks at the error name, the operand stack and the log.
// Conversion tests return early when a tool or font is absent, so a pass may mean that nothing was
// compared.
const std::string kCheck = "/usr/bin/python3 " FONT_TESTS_DIR "/ttf_check.py ";

std::string Folder() {
    // The static is initialised once, so mkdir runs at the first call and later calls just return
    // the path.
    static const std::string folder = [] {
        std::string path = "/tmp/test-ttf-convert-" + std::to_string(getpid());
        mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

bool Exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The last line of a text.
std::string LastLine(std::string text) {
    // Trailing newlines go first, or the last line would come out empty: "a\nb\n" gives "b".
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    size_t at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

class TrueTypeConvertTest : public ::testing::Test {
  protected:
    // Runs after the whole suite and not after a single test, because the tests share the folder.
    static void TearDownTestSuite() { Output("rm -rf " + Folder()); }
};

TEST_F(TrueTypeConvertTest, TexLiveFontsBecomeFontsThatToolsAccept) {
    if (!Have("/usr/bin/python3") || !Have("ots-sanitize") || !Have("ftlint")) return;
    // The script's last line lists the table tags and the file's sum, so one comparison catches a
    // lost table, an extra one and a wrong checksum. Tags are four characters long, hence the
    // double space after "cvt".
    const std::string ttfTables =
        "OS/2 cmap cvt  fpgm glyf head hhea hmtx init loca maxp name post prep B1B0AFBA";
    const std::string otfTables = "CFF  OS/2 cmap head hhea hmtx maxp name post B1B0AFBA";
    struct Case {
        const char *font;
        int encoded, all; // glyphs checked against the Type 1 font: TrueType, OpenType
    } cases[] = {{"cmr10.pfb", 131, 131},
                 {"utmr8a.pfb", 149, 315},
                 {"t1xtt.pfb", 255, 255},
                 {"lmr10.pfb", 221, 821}};
    for (const Case &c : cases) {
        std::string type1 = TexFont(c.font);
        if (type1.empty()) continue;
        for (bool otf : {false, true}) {
            // Four characters are cut for ".pfb". The command line has no format option, so the
            // output's extension is what asks for TrueType or OpenType.
            std::string font =
                Folder() + "/" + std::string(c.font, strlen(c.font) - 4) + (otf ? ".otf" : ".ttf");
            SCOPED_TRACE(font);
            // Starts at -1 so that a status which was never set cannot pass for success.
            int status = -1;
            Output(TTFCONVERT_PATH " " + type1 + " " + font, &status);
            ASSERT_EQ(status, 0);
            EXPECT_EQ(LastLine(Output(kCheck + "font " + font)), otf ? otfTables : ttfTables);
            std::string outlines = Output(kCheck + "outlines " + type1 + " " + font, &status);
            EXPECT_EQ(status, 0) << outlines;
            // For utmr8a the TrueType file is compared in 149 glyphs and the OpenType file in 315.
            EXPECT_EQ(LastLine(outlines), "checked " + std::to_string(otf ? c.all : c.encoded));
            std::string cmap = Output(kCheck + "cmap " + type1 + " " + font, &status);
            EXPECT_EQ(status, 0) << cmap;
            // OTS refuses empty tables by rule: the TrueType font's empty fpgm goes first
            std::string sanitized = font;
            if (!otf) {
                // The table is removed in a copy, since ftlint below must still see the font as
                // converted.
                sanitized = font + ".nofpgm.ttf";
                Output("/usr/bin/python3 -c \"from fontTools.ttLib import TTFont; f = TTFont('" +
                       font + "'); del f['fpgm']; f.save('" + sanitized + "')\"");
            }
            std::string ots =
                Output("ots-sanitize " + sanitized + " " + font + ".ots 2>&1", &status);
            EXPECT_EQ(status, 0) << ots;
            // The variable in front of the command holds for that run alone: size 9 with version
            // 35 of FreeType's TrueType interpreter, then size 40 with the default one.
            for (const char *mode :
                 {"FREETYPE_PROPERTIES=truetype:interpreter-version=35 ftlint 9 ", "ftlint 40 "}) {
                std::string lint = Output(std::string(mode) + font + " 2>&1", &status);
                EXPECT_EQ(status, 0) << mode;
                EXPECT_EQ(LastLine(lint), "  OK.") << mode << lint.substr(0, 2000);
            }
        }
    }
}

TEST_F(TrueTypeConvertTest, TheCffTableHasTheConvertersTopDict) {
    std::string type1 = TexFont("cmbx10.pfb");
    if (type1.empty() || !Have("/usr/bin/python3")) return;
    std::string font = Folder() + "/cmbx10.otf";
    int status = -1;
    Output(TTFCONVERT_PATH " -f CMBX " + type1 + " " + font, &status);
    ASSERT_EQ(status, 0);
    // The raw table is read beside the parsed one, because data[3], the offset size in the CFF
    // header, and the table's last bytes are easiest to see there.
    std::string script =
        "from fontTools.ttLib import TTFont\n"
        "f = TTFont('" +
        font +
        "')\n"
        "data = f.reader['CFF ']\n"
        "top = f['CFF '].cff.topDictIndex[0]\n"
        "print(data[3], data.endswith(b'END'), top.Notice, top.FullName, top.FamilyName, "
        "top.Weight, top.version, f['maxp'].tableVersion == 0x5000, f['post'].formatType)\n";
    // Run from a file, the script needs no shell quoting for its own quotes and newlines.
    fonttest::WriteFile(Folder() + "/top.py", script);
    EXPECT_EQ(Output("/usr/bin/python3 " + Folder() + "/top.py"),
              "2 False Removed CMBX10 CMBX Bold 003.002 True 3.0\n");
}

TEST_F(TrueTypeConvertTest, BrokenFontsGiveAMessageAndNoFile) {
    std::string cmr = TexFont("cmr10.pfb");
    if (cmr.empty()) return;
    std::string truncated = Folder() + "/truncated.pfb", garbage = Folder() + "/garbage.pfb";
    fonttest::WriteFile(truncated, fonttest::ReadFile(cmr).substr(0, 20000));
    // An opening parenthesis without its partner is an unfinished PostScript string, so this input
    // fails in the scanner, while the truncated font starts out well formed.
    fonttest::WriteFile(garbage, "(not a font\n");
    for (const std::string &font : {truncated, garbage}) {
        std::string out = Folder() + "/broken.ttf";
        int status = -1;
        std::string message = Output(TTFCONVERT_PATH " " + font + " " + out + " 2>&1", &status);
        EXPECT_EQ(status, 1) << message;
        EXPECT_NE(message.find("ttfconvert: " + font + ": "), std::string::npos) << message;
        EXPECT_FALSE(Exists(out));
    }
}

class ConvertOperatorTest : public InterpreterTest {
  protected:
    void SetUp() override { Start({PSTrueType}, "FontTest"); }
};

TEST_F(ConvertOperatorTest, OperandErrorsLeaveTheOperands) {
    // Six operands, since the two strings before `file' turn into one file object; the font
    // dictionary is the seventh. CHARSET is a mark to be replaced for each case.
    const std::string operands = "(F) 400 0 CHARSET 256 array (/tmp/x.ttf) (w) file ";
    struct Case {
        const char *charset, *font, *error, *message;
    } cases[] = {
        {"1", "<< /FontType 1 >>", "rangecheck", nullptr},
        {"0", "<< /FontType 3 >>", "typecheck", "ConvertToTTF: Invalid font type."},
        {"0", "<< >>", "typecheck", "ConvertToTTF: Font Type is missed."},
        {"0", "<< /FontType 1 >>", "invalidfont",
         "Convert to TTF ERROR: Inconsistent font: No CharStrings"},
    };
    // The case with charset 1 has a good font type, so its rangecheck must come from the charset.
    // The others pass 0 to get as far as the font.
    for (const Case &c : cases) {
        std::string text = operands;
        text.replace(text.find("CHARSET"), 7, c.charset);
        // Cleared so that a message from an earlier case cannot satisfy this one.
        log.clear();
        EXPECT_EQ(Error(text + c.font + " converttoTTF"), "/" + std::string(c.error)) << c.font;
        // the seven operands and the error name
        EXPECT_EQ(PSOcount, 8) << c.font;
        if (c.message) {
            EXPECT_TRUE(log.contains(c.message)) << log.all();
        }
    }
    // The `file' operator in the operands opens this path for writing, so it exists even though
    // the conversions fail.
    unlink("/tmp/x.ttf");
}

} // namespace
