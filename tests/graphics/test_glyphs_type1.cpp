// Type 1 charstrings: real fonts against fontTools, and small charstrings for each command,
// limit and message.
#include "glyph_test.h"
#include "graphics/graphics.h"

#include <cstring>

namespace {

using namespace glyph_test;
using glyph::Outcome;

// Assembles "507 10 div 500 hsbw ..." into unencrypted charstring bytes.
std::vector<uint8_t> Assemble(const std::string &text) {
    // Commands that start with 12 are escapes of two bytes. The map is static so that it is built
    // once for the many small strings assembled here.
    static const std::map<std::string, std::vector<uint8_t>> kCommands = {
        {"hstem", {1}},      {"vstem", {3}},
        {"vmoveto", {4}},    {"rlineto", {5}},
        {"hlineto", {6}},    {"vlineto", {7}},
        {"rrcurveto", {8}},  {"closepath", {9}},
        {"callsubr", {10}},  {"return", {11}},
        {"hsbw", {13}},      {"endchar", {14}},
        {"rmoveto", {21}},   {"hmoveto", {22}},
        {"vhcurveto", {30}}, {"hvcurveto", {31}},
        {"seac", {12, 6}},   {"sbw", {12, 7}},
        {"div", {12, 12}},   {"callothersubr", {12, 16}},
        {"pop", {12, 17}},   {"setcurrentpoint", {12, 33}},
    };
    std::vector<uint8_t> bytes;
    std::istringstream in(text);
    std::string word;
    // A word is looked up as a command first, then taken as a raw byte, then as a number. A
    // misspelt command ends in std::stoi, which throws and so fails the test.
    while (in >> word) {
        auto command = kCommands.find(word);
        if (command != kCommands.end()) {
            bytes.insert(bytes.end(), command->second.begin(), command->second.end());
        } else if (word.rfind("byte", 0) == 0) {
            // "byte2" puts in the single byte 2. The cases use this for codes without a name and
            // for numbers or escapes that break off.
            bytes.push_back(uint8_t(std::stoi(word.substr(4))));
        } else {
            int32_t v = std::stoi(word);
            // Numbers take the shortest of the Type 1 forms. One byte holds -107 to 107 as 32 to
            // 246, so 100 becomes 239.
            if (v >= -107 && v <= 107) {
                bytes.push_back(uint8_t(v + 139));
            } else if (v >= 108 && v <= 1131) {
                // Two bytes, the first counting steps of 256 above 108: 500 leaves 392, giving 248
                // and 136.
                bytes.push_back(uint8_t((v - 108) / 256 + 247));
                bytes.push_back(uint8_t((v - 108) % 256));
            } else if (v <= -108 && v >= -1131) {
                // The same with the sign taken off and first bytes from 251: -500 gives 252 and
                // 136.
                bytes.push_back(uint8_t((-v - 108) / 256 + 251));
                bytes.push_back(uint8_t((-v - 108) % 256));
            } else {
                // Whatever is left becomes 255 and four bytes, high byte first. The shift keeps
                // the two's complement bits of a negative number.
                bytes.push_back(255);
                for (int shift = 24; shift >= 0; shift -= 8)
                    bytes.push_back(uint8_t(v >> shift));
            }
        }
    }
    return bytes;
}

// What one run leaves behind, copied out of the sink and the log capture before they go away.
struct Result {
    Outcome outcome;
    double width;
    std::string calls;
    std::string log;
};

// Assembles the text and runs it on the caller's font. The font is not const: a run can leave
// traces in it, such as `ran`, which a test below reads afterwards.
Result RunText(MemoryType1Font &font, const std::string &text) {
    LogCapture log;
    RecordingSink sink;
    std::vector<uint8_t> bytes = Assemble(text);
    Result run;
    run.outcome = glyph::Type1_RunCharString(font, bytes, sink, &run.width);
    run.calls = sink.calls;
    run.log = log.all();
    return run;
}

// `glyphs` goes to the oracle script as it stands, either "all" or a list of names.
struct RealFont {
    const char *file; // through kpsewhich when not absolute
    const char *glyphs;
};

// Returns an absolute path unchanged and otherwise the first line kpsewhich prints. If the command
// can't be started or prints nothing, the result is empty, which the caller treats as a missing
// font.
std::string FontPath(const char *file) {
    if (file[0] == '/') return file;
    std::string command = std::string("kpsewhich ") + file;
    FILE *pipe = popen(command.c_str(), "r");
    char path[4096] = "";
    // Cuts off the newline that fgets keeps. Without one, strcspn gives the length and the
    // terminator is merely written again.
    if (pipe && fgets(path, sizeof path, pipe)) path[strcspn(path, "\n")] = 0;
    if (pipe) pclose(pipe);
    return path;
}

// cmr10 draws with flex and hint replacement through its Subrs, bchr8a has seac accents,
// NimbusRoman is the URW Times.
TEST(Type1Glyphs, RealFontsMatchFontTools) {
    const RealFont fonts[] = {
        {"cmr10.pfb", "all"},
        {"/usr/share/fonts/type1/texlive-fonts-recommended/bchr8a.pfb", "all"},
        {"/usr/share/fonts/type1/urw-base35/NimbusRoman-Regular.t1",
         "H e l o comma space T X Aacute ccedilla ampersand at"},
    };
    for (const RealFont &real : fonts) {
        std::string path = FontPath(real.file);
        MemoryType1Font font;
        std::vector<OracleGlyph> expected;
        // The oracle fills the font as well as the expected outlines, so the charstrings run below
        // are the ones fontTools has read.
        if (path.empty() || !RunOracle("type1 " + path + " " + real.glyphs, &font, &expected)) {
            if (InCI()) FAIL() << "fontTools or " << real.file << " missing";
            // Skipping returns from the test, so the fonts further down the list are not run
            // either.
            GTEST_SKIP() << "fontTools or " << real.file << " missing";
        }
        for (const OracleGlyph &want : expected) {
            SCOPED_TRACE(std::string(real.file) + " " + want.name);
            RecordingSink sink;
            double width;
            LogCapture log;
            ASSERT_EQ(glyph::Type1_RunCharString(font, font.charstrings[want.name], sink, &width),
                      Outcome::kDone);
            EXPECT_EQ(log.all(), "");
            EXPECT_DOUBLE_EQ(width, want.width);
            std::vector<Contour> drawn = sink.Drawn();
            EXPECT_EQ(drawn.size(), want.contours.size());
            // Much tighter than for TrueType, because Type 1 outlines are cubic already and
            // nothing has to be converted.
            EXPECT_LT(OutlineDistance(drawn, want.contours), 0.05);
        }
    }
}

// There is no outcome field: each test using this table expects the same outcome from its whole
// list. The refusals leave `calls` empty and don't compare it.
struct Case {
    const char *name;
    const char *charstring;
    const char *calls; // recorded sink calls
    const char *log;   // a text the log must hold, or ""
};

// Subrs of the cases: 0 and 1 the usual flex subroutines, 2 a line.
MemoryType1Font SmallFont() {
    MemoryType1Font font;
    // -1 means that the charstrings are not encrypted and have no leading bytes to skip, which is
    // the form Assemble produces.
    font.lenIV = -1;
    // Index 3 is left free on purpose of the cases: one calls it as a subroutine past the end, and
    // the refusal test appends a subroutine there that calls itself.
    font.subrs = {Assemble("3 0 callothersubr pop pop setcurrentpoint return"),
                  Assemble("0 1 callothersubr return"), Assemble("10 0 rlineto return")};
    return font;
}

// Seven relative moves between othersubr 1, which starts the flex, and othersubr 0, which ends it.
// They reach (10, 0), (20, 20), (40, 20), (50, 0), (70, -20), (80, -20) and (90, 0). The first is
// just a reference point and is not drawn; the other six make the two curves.
const char *const kFlex7 = "0 0 hsbw 0 1 callothersubr "
                           "10 0 rmoveto 0 2 callothersubr 10 20 rmoveto 0 2 callothersubr "
                           "20 0 rmoveto 0 2 callothersubr 10 -20 rmoveto 0 2 callothersubr "
                           "20 -20 rmoveto 0 2 callothersubr 10 0 rmoveto 0 2 callothersubr "
                           "10 20 rmoveto 0 2 callothersubr "
                           "50 80 0 3 0 callothersubr pop pop setcurrentpoint endchar";

TEST(Type1Glyphs, Commands) {
    // In the first case 507 / 10 is 50.7 and the side bearing is cut to 50. Hint replacement
    // passes the number 2 through othersubr 3, pops it again and calls subroutine 2, which draws
    // the line to (10, 0). With six flex points there are not enough for two curves, so each of
    // the points, the reference point included, is joined by a line. Illegal numbers and unknown
    // codes give a message, and the charstring goes on after them.
    const Case cases[] = {
        {"side bearing truncated", "507 10 div 500 hsbw 0 100 rlineto closepath endchar",
         "m 50 0 l 50 100 z ", ""},
        {"sbw", "20 30 600 0 sbw 5 hlineto 6 vlineto endchar", "m 20 30 l 25 30 l 25 36 ", ""},
        {"moves and curves",
         "0 0 hsbw 10 hmoveto 20 vmoveto 1 2 3 4 5 6 rrcurveto 1 2 3 4 vhcurveto "
         "1 2 3 4 hvcurveto endchar",
         "m 0 0 m 10 0 m 10 20 c 11 22 14 26 19 32 c 19 33 21 36 25 36 "
         "c 26 36 28 39 28 43 ",
         ""},
        {"closepath keeps the point", "0 0 hsbw 10 0 rlineto closepath 0 5 rlineto endchar",
         "m 0 0 l 10 0 z l 10 5 ", ""},
        {"endchar ends the glyph", "0 0 hsbw endchar 10 0 rlineto", "m 0 0 ", ""},
        {"subroutine", "0 0 hsbw 2 callsubr 2 callsubr endchar", "m 0 0 l 10 0 l 20 0 ", ""},
        {"subroutine past the end", "0 0 hsbw 3 callsubr 10 10 rlineto endchar", "m 0 0 l 10 10 ",
         "Illegal call of unexistant subroutine: 3"},
        {"hint replacement", "0 0 hsbw 2 1 3 callothersubr pop callsubr 0 5 rlineto endchar",
         "m 0 0 l 10 0 l 10 5 ", ""},
        {"flex of seven points", kFlex7, "m 0 0 c 20 20 40 20 50 0 c 70 -20 80 -20 90 0 ", ""},
        {"flex of six points",
         "0 0 hsbw 1 callsubr 10 0 rmoveto 10 20 rmoveto 20 0 rmoveto 10 -20 rmoveto "
         "20 -20 rmoveto 10 0 rmoveto 50 80 0 0 callsubr endchar",
         "m 0 0 l 10 0 l 20 20 l 40 20 l 50 0 l 70 -20 l 80 -20 ",
         "WARNING: Inconsistent Flex, Use straight line"},
        {"othersubr of the font", "0 0 hsbw 7 8 2 4 callothersubr pop pop rlineto endchar",
         "m 0 0 l 7 8 ", ""},
        {"othersubr past the font's", "0 0 hsbw 1 2 2 9 callothersubr pop pop rlineto endchar",
         "m 0 0 l 1 2 ", "Illegal call of unexistant othersubr: 9"},
        {"pop with nothing to pop", "0 0 hsbw pop endchar", "m 0 0 ",
         "Font-ERROR: Empty stack after OtherSubr"},
        {"unknown command", "0 0 hsbw byte2 5 5 rlineto endchar", "m 0 0 l 5 5 ",
         "WARNING: charpath unknown CS code: 2"},
        {"unknown escape", "0 0 hsbw byte12 byte5 endchar", "m 0 0 ",
         "WARNING: charpath unknown CS ESC code: 5"},
        {"large numbers", "0 0 hsbw 1131 -1131 rlineto 100000 -100000 rlineto endchar",
         "m 0 0 l 1131 -1131 l 101131 -101131 ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryType1Font font = SmallFont();
        // The font then has othersubrs 0 to 4, so in the cases 4 is the last valid number and 9
        // lies past the end.
        font.otherSubrs = 5;
        Result run = RunText(font, c.charstring);
        // The cases with a warning expect kDone too: a message alone does not refuse the glyph.
        EXPECT_EQ(run.outcome, Outcome::kDone) << run.log;
        EXPECT_EQ(run.calls, c.calls);
        EXPECT_NE(run.log.find(c.log), std::string::npos) << run.log;
    }
}

// With the DVI trace flags set, subroutine calls and escape codes are written to the error
// stream as they run.
TEST(Type1Glyphs, TraceFlagsWriteSubroutinesAndEscapes) {
    MemoryType1Font font = SmallFont();
    for (int flags : {0, 4}) {
        *PageViewHook.traceState = flags;
        // The capture encloses just the run, and the flags are cleared right after it so that
        // later tests are not traced.
        testing::internal::CaptureStderr();
        // sbw and div are the escapes 7 and 12, and subroutine 2 is shown in braces between them.
        // Plain commands such as rlineto leave no trace. The second line adds 6 / 2 = 3 to x 10.
        Result run = RunText(font, "0 0 20 0 sbw 2 callsubr 6 2 div 0 rlineto endchar");
        std::string written = testing::internal::GetCapturedStderr();
        *PageViewHook.traceState = 0;
        EXPECT_EQ(run.calls, std::string("m 0 0 l 10 0 l 13 0 "));
        EXPECT_EQ(written, flags ? "[7]{2:}[12]" : "");
    }
}

TEST(Type1Glyphs, OtherSubrsFromFourRunAsPostScript) {
    MemoryType1Font font = SmallFont();
    font.otherSubrs = 5;
    Result run = RunText(font, "0 0 hsbw 7 8 2 4 callothersubr pop pop rlineto endchar");
    // The call reaches the font once, with number 4, and the two pops take back both operands,
    // leaving none behind.
    EXPECT_EQ(font.ran, std::vector<int32_t>{4});
    EXPECT_TRUE(font.operands.empty());
}

TEST(Type1Glyphs, BrokenCharStringsAreInvalidFont) {
    // 129 numbers with no command to use them up. The string has to outlive `cases`, which keeps a
    // pointer to its characters.
    std::string deep = "0 0 hsbw";
    for (int i = 0; i < 129; ++i)
        deep += " 1";
    // Each string breaks off or asks for more than is there: 255 needs four bytes and gets one,
    // and othersubr 3 is promised 5 arguments with a single number left. In the last case the base
    // glyph, code 65, is itself a seac.
    const Case cases[] = {
        {"stack of 129", deep.c_str(), "", "charstring stack overflow"},
        {"number cut short", "0 0 hsbw byte255 byte1", "", "ends inside a number"},
        {"escape cut short", "0 0 hsbw byte12", "", "ends inside an escape"},
        {"too few numbers", "0 0 hsbw 5 rlineto", "", "too few numbers"},
        {"division by zero", "0 0 hsbw 1 0 div", "", "division by zero"},
        {"subroutine calling itself", "0 0 hsbw 3 callsubr", "", "nested too deeply"},
        {"othersubr arguments", "0 0 hsbw 1 5 3 callothersubr", "", "more arguments"},
        {"flex of eight points",
         "0 0 hsbw 1 callsubr 1 1 rmoveto 1 1 rmoveto 1 1 rmoveto 1 1 rmoveto 1 1 rmoveto "
         "1 1 rmoveto 1 1 rmoveto 1 1 rmoveto",
         "", "more than 7 points"},
        {"seac in a seac component", "0 500 hsbw 0 0 0 65 66 seac", "", "seac inside a seac"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryType1Font font = SmallFont();
        // This lands at index 3, the number it calls, so it recurses until the nesting limit.
        font.subrs.push_back(Assemble("3 callsubr return"));
        font.standard = {{65, "A"}, {66, "B"}};
        font.charstrings["A"] = Assemble("0 500 hsbw 0 0 0 66 66 seac");
        font.charstrings["B"] = Assemble("0 500 hsbw 0 10 rlineto endchar");
        Result run = RunText(font, c.charstring);
        EXPECT_EQ(run.outcome, Outcome::kInvalidFont);
        // The refusals share this prefix; the text of the case then tells which check fired.
        EXPECT_NE(run.log.find("charpath WARNING: Inconsistent font: "), std::string::npos);
        EXPECT_NE(run.log.find(c.log), std::string::npos) << run.log;
    }
}

// Subroutines that each call the next a hundred times: no loop, but no end in sight either.
TEST(Type1Glyphs, RunsTooLongAreInvalidFont) {
    MemoryType1Font font;
    font.lenIV = -1;
    // Subroutine i calls i + 1 a hundred times and number 8 just returns: 100^8 calls in all, yet
    // nested no more than nine deep. The nesting limit does not catch this, so the length of the
    // run has to be limited as well.
    for (int i = 0; i < 8; ++i) {
        std::string text;
        for (int k = 0; k < 100; ++k)
            text += std::to_string(i + 1) + " callsubr ";
        font.subrs.push_back(Assemble(text + "return"));
    }
    font.subrs.push_back(Assemble("return"));
    Result run = RunText(font, "0 0 hsbw 0 callsubr endchar");
    EXPECT_EQ(run.outcome, Outcome::kInvalidFont);
    EXPECT_NE(run.log.find("charstring runs too long"), std::string::npos) << run.log;
}

TEST(Type1Glyphs, SeacPlacesBaseAndAccent) {
    MemoryType1Font font = SmallFont();
    // Maps character codes to glyph names. Code 1 has a name but no charstring and code 2 has no
    // name, so the second run covers both ways a part can be absent.
    font.standard = {{97, "a"}, {194, "acute"}, {1, "missing"}};
    font.charstrings["a"] = Assemble("30 500 hsbw 0 10 rlineto endchar");
    font.charstrings["acute"] = Assemble("60 300 hsbw 0 5 rlineto endchar");
    // The composite's side bearing 30 and asb 60: the accent origin is 100 - 60 + 30.
    Result run = RunText(font, "30 500 hsbw 60 100 200 97 194 seac");
    EXPECT_EQ(run.outcome, Outcome::kDone);
    // The width stays that of the composite; the accent's own 300 does not replace it.
    EXPECT_EQ(run.width, 500);
    // In order: the composite's start, the base origin, the base with its side bearing 30, the
    // accent origin (70, 200), and the accent starting at 70 + 60 = 130.
    EXPECT_EQ(run.calls, "m 30 0 m 0 0 m 30 0 l 30 10 m 70 200 m 130 200 l 130 205 ");
    // Parts that are not there are left out; the glyph goes on.
    run = RunText(font, "30 500 hsbw 60 100 200 2 1 seac");
    EXPECT_EQ(run.outcome, Outcome::kDone);
    EXPECT_EQ(run.calls, "m 30 0 m 0 0 m 70 200 ");
}

TEST(Type1Glyphs, EncryptionAndShortCharStrings) {
    MemoryType1Font font;
    // With lenIV 4 the first four bytes are filler to be dropped, so a string of four bytes holds
    // no commands.
    font.lenIV = 4;
    RecordingSink sink;
    // Starts at -1 so that the 0 expected below proves that the run has set it.
    double width = -1;
    const uint8_t shortOne[4] = {1, 2, 3, 4};
    EXPECT_EQ(glyph::Type1_RunCharString(font, shortOne, sink, &width), Outcome::kDone);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(sink.calls, "");
}

} // namespace
