// Dump_Font and the marking of what glyphs need, on TeX Live's cmr10 and a small font made
// here; the dumps are checked with Ghostscript, t1disasm and fontTools.
#include "fontformats/charstring.h"
#include "fontformats/type1_program.h"
#include "type1_test.h"

#include <map>
#include <regex>

using namespace fonttest;

namespace {

// A plain Type 1 charstring as a PostScript hex string: numbers and operators (escapes as
// 32 + x).
struct CS {
    std::string bytes;
    CS &n(int v) {
        if (v >= -107 && v <= 107)
            bytes += char(v + 139);
        else if (v >= 108 && v <= 1131)
            bytes += char((v - 108) / 256 + 247), bytes += char((v - 108) % 256);
        else if (v >= -1131 && v <= -108)
            bytes += char((-v - 108) / 256 + 251), bytes += char((-v - 108) % 256);
        else
            for (int shift = -8; shift < 32; shift += 8)
                bytes += char(shift < 0 ? 255 : (uint32_t(v) >> (24 - shift)) & 0xFF);
        return *this;
    }
    CS &op(int code) {
        if (code >= 32)
            bytes += char(12), bytes += char(code - 32);
        else
            bytes += char(code);
        return *this;
    }
    std::string hex() const {
        static const char digits[] = "0123456789ABCDEF";
        std::string out = "<";
        for (unsigned char c : bytes)
            out += digits[c >> 4], out += digits[c & 15];
        return out + ">";
    }
};

// A plain charstring from its text: numbers and operator names, as T1_Disassemble writes
// them.
CS Assemble(const std::string &text) {
    static const std::map<std::string, int> ops = {
        {"hstem", 1},           {"vstem", 3},    {"vmoveto", 4},        {"rlineto", 5},
        {"hlineto", 6},         {"vlineto", 7},  {"rrcurveto", 8},      {"closepath", 9},
        {"callsubr", 10},       {"return", 11},  {"hsbw", 13},          {"endchar", 14},
        {"rmoveto", 21},        {"hmoveto", 22}, {"vhcurveto", 30},     {"hvcurveto", 31},
        {"seac", 38},           {"div", 44},     {"callothersubr", 48}, {"pop", 49},
        {"setcurrentpoint", 65}};
    CS cs;
    std::istringstream in(text);
    for (std::string token; in >> token;) {
        if (ops.count(token))
            cs.op(ops.at(token));
        else
            cs.n(std::stoi(token));
    }
    return cs;
}

// A font with plain charstrings (lenIV -1): the standard flex and hint replacement Subrs 0
// to 4, Subrs 5 and 6 hint groups, and the glyphs given as text under codes from 97 on.
std::string TextFont(const std::vector<std::pair<std::string, std::string>> &glyphs) {
    const char *subrs[] = {"3 0 callothersubr pop pop setcurrentpoint return",
                           "0 1 callothersubr return",
                           "0 2 callothersubr return",
                           "return",
                           "1 3 callothersubr pop callsubr return",
                           "5 20 hstem 30 40 vstem return",
                           "5 20 hstem return"};
    std::string text = "/Text 8 dict dup begin /FontName /Text def /FontType 1 def\n"
                       "/Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for\n";
    std::string charstrings = "/.notdef " + Assemble("0 500 hsbw endchar").hex() + " def\n";
    for (size_t i = 0; i < glyphs.size(); i++) {
        text += "dup " + std::to_string(97 + i) + " /" + glyphs[i].first + " put\n";
        charstrings += "/" + glyphs[i].first + " " + Assemble(glyphs[i].second).hex() + " def\n";
    }
    text += "def /Private 5 dict dup begin /lenIV -1 def /OtherSubrs [{} {} {} {}] def "
            "/RD { string currentfile exch readstring pop } def /Subrs [";
    for (const char *subr : subrs)
        text += " " + Assemble(subr).hex();
    return text + " ] def end def\n/CharStrings 20 dict dup begin\n" + charstrings +
           "end def end definefont pop";
}

// The small font: lenIV -1 (plain charstrings); Subrs k push k; 4 calls 5; 7 calls itself.
// a uses 4 (and so 5), b uses 6, c is a seac of a and b, e a seac of a and d (missing), f
// calls Subrs 7.
std::string TinyFont() {
    std::string subrs;
    for (int k = 0; k < 8; k++) {
        CS cs;
        cs.n(k);
        if (k == 4) cs.n(5).op(kCallsubr);
        if (k == 7) cs.n(7).op(kCallsubr);
        subrs += " " + cs.op(kReturn).hex();
    }
    auto glyph = [](const char *name, CS body) {
        CS cs;
        cs.n(0).n(500).op(kHsbw);
        cs.bytes += body.bytes;
        return std::string("/") + name + " " + cs.op(kEndchar).hex() + " def\n";
    };
    std::string charstrings = glyph(".notdef", CS()) + glyph("a", CS().n(4).op(kCallsubr)) +
                              glyph("b", CS().n(6).op(kCallsubr)) +
                              glyph("c", CS().n(0).n(0).n(0).n(97).n(98).op(kSeac)) +
                              glyph("e", CS().n(0).n(0).n(0).n(97).n(100).op(kSeac)) +
                              glyph("f", CS().n(7).op(kCallsubr));
    return "/Tiny 8 dict dup begin /FontName /Tiny def /FontType 1 def\n"
           "/Encoding 256 array 0 1 255 { 1 index exch /.notdef put } for\n"
           "dup 97 /a put dup 98 /b put dup 99 /c put dup 101 /e put dup 102 /f put def\n"
           "/Private 4 dict dup begin /lenIV -1 def /RD { string currentfile exch readstring "
           "pop } def /Subrs [" +
           subrs + " ] def end def\n/CharStrings 8 dict dup begin\n" + charstrings +
           "end def end definefont pop";
}

class Type1Dump : public Type1Test {
  protected:
    void SetUp() override {
        Type1Test::SetUp();
        LastDump().errors = errors.stream();
    }
    // fontTools' comparison of every outline of a dumped font with its original.
    static std::string OutlinesReport(const std::string &original, const std::string &dumped,
                                      int32_t length1, int *status) {
        return Output("/usr/bin/python3 " FONT_TESTS_DIR "/t1_check.py outlines " + original + " " +
                          dumped + " " + std::to_string(length1) + " 2>&1",
                      status);
    }
    Capture errors;
};

TEST_F(Type1Dump, MarksFollowSubroutinesAndSeac) {
    ASSERT_EQ(Run(TinyFont()), "");
    struct Case {
        const char *codes;
        const char *glyphs;
        int32_t subrCount;
        const char *used; // marked subroutines below the count
    } cases[] = {
        {"(a)", ".notdef a", 6, "000011"},
        {"(b)", ".notdef b", 7, "0000001"},
        {"(c)", ".notdef a b c", 7, "0000111"},
        {"()", ".notdef", 0, ""},
    };
    for (const Case &c : cases) {
        Dump("Tiny", c.codes, 3, Temp("tiny.pfa"));
        const Type1FontContext &d = LastDump();
        std::string glyphs;
        for (int32_t key : d.used.glyphs)
            glyphs += std::string(glyphs.empty() ? "" : " ") + PS_nametext(PS_keyname(key));
        std::string sorted;
        std::vector<std::string> names;
        std::istringstream in(glyphs);
        for (std::string name; in >> name;)
            names.push_back(name);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names)
            sorted += (sorted.empty() ? "" : " ") + name;
        EXPECT_EQ(sorted, c.glyphs) << c.codes;
        EXPECT_EQ(d.subrCount, c.subrCount) << c.codes;
        std::string used;
        for (int32_t i = 0; i < d.subrCount; i++) {
            used += d.used.subrs[size_t(i)] ? '1' : '0';
            // unmarked subroutines below the count are Subrs 3
            if (!d.used.subrs[size_t(i)]) {
                EXPECT_EQ(d.subrs[size_t(i)].value.string, d.subrs[3].value.string) << i;
            }
        }
        EXPECT_EQ(used, c.used) << c.codes;
    }
    // a missing seac component and a code without a standard glyph are reported and skipped
    Dump("Tiny", "(e)", 3, Temp("tiny.pfa"));
    EXPECT_NE(errors.text().find("No seac refered character d in font\n"), std::string::npos);
    // Subrs calling themselves stop at the nesting bound
    Dump("Tiny", "(f)", 3, Temp("tiny.pfa"));
    EXPECT_TRUE(log.contains("subroutines nested deeper than 10 levels")) << log.all();
    // the marks leave the font's objects as they were: save and restore still work
    EXPECT_EQ(Run("save FontDirectory /Tiny get (abc) 1 (" + Temp("t.pfa") +
                  ") dumpfont pop restore FontDirectory /Tiny get /Private get /Subrs get 4 get "
                  "gcheck { fail } if"),
              "");
}

TEST_F(Type1Dump, TextOfThePostScriptForm) {
    std::string cmr10 = TexFont("cmr10.pfb");
    if (cmr10.empty()) GTEST_SKIP() << "no cmr10.pfb";
    ASSERT_EQ(Load(cmr10), "ok");
    int32_t length1 = 0;
    std::string text = Dump("CMR10", "(AV)", 3, Temp("ps.pfa"), &length1);
    const char *patterns[] = {
        "^%!FontType1-1\\.0: \\(attend\\)\r10 dict begin\r/FontInfo 9 dict dup begin\r",
        "\r/Encoding 256 array\r0 1 255 \\{1 index exch /\\.notdef put\\} for\r"
        "dup 65 /A put\rdup 86 /V put\rreadonly def\r",
        "\rcurrentdict end\rdup /Private 16 dict dup begin\r",
        "\r/Subrs 3 array\rdup 0 [0-9]+ RD ",
        "\r2 index /CharStrings 132 dict dup begin\r",
        "\r/A  [0-9]+ RD ",
        "\rend\rreadonly put\rnoaccess put\rdup /FontName get exch definefont pop\r$",
    };
    for (const char *pattern : patterns)
        EXPECT_TRUE(std::regex_search(text, std::regex(pattern))) << pattern;
    EXPECT_EQ(text.find("currentfile eexec"), std::string::npos);
    EXPECT_EQ(text.find("closefile"), std::string::npos);
    EXPECT_EQ(size_t(length1), text.find("dup /Private"));
    // the entries of A and of Subrs 0 end with their procedures and a CR
    std::smatch match;
    ASSERT_TRUE(std::regex_search(text, match, std::regex("\r/A  ([0-9]+) RD ")));
    size_t end = size_t(match.position(0) + match.length(0)) + std::stoul(match[1]);
    EXPECT_EQ(text.substr(end, 4), " ND\r");
    // no used code: StandardEncoding
    text = Dump("CMR10", "()", 3, Temp("none.pfa"));
    EXPECT_NE(text.find("\r/Encoding StandardEncoding def\r"), std::string::npos);
}

TEST_F(Type1Dump, PdfFormEnciphersThePrivatePart) {
    std::string cmr10 = TexFont("cmr10.pfb");
    if (cmr10.empty()) GTEST_SKIP() << "no cmr10.pfb";
    ASSERT_EQ(Load(cmr10), "ok");
    int32_t length1 = 0;
    std::string text = Dump("CMR10", "(AV)", 1, Temp("pdf.pfa"), &length1);
    ASSERT_GT(length1, 18);
    EXPECT_EQ(text.substr(size_t(length1) - 18, 18), "currentfile eexec\n");
    // deciphered, the private part begins with the plain bytes, then the Private dictionary
    uint16_t key = 55665;
    std::string plain;
    for (size_t i = size_t(length1); i < text.size(); i++) {
        unsigned char cipher = (unsigned char)text[i];
        plain += char(cipher ^ (key >> 8));
        key = uint16_t((cipher + key) * 52845u + 22719u);
    }
    EXPECT_EQ(plain.substr(0, 17), "QOR!dup /Private ");
    EXPECT_NE(plain.find("dup /FontName get exch definefont pop\rmark currentfile closefile\r"),
              std::string::npos);
}

// The subset with A and V loads in Ghostscript with exactly those glyphs and .notdef, and
// sets them with the original widths; fontTools draws the original outlines from it.
TEST_F(Type1Dump, SubsetLoadsInGhostscriptAndFontTools) {
    std::string cmr10 = TexFont("cmr10.pfb");
    if (cmr10.empty() || !Have("gs") || !Have("/usr/bin/python3")) GTEST_SKIP();
    ASSERT_EQ(Load(cmr10), "ok");
    int32_t length1 = 0;
    Dump("CMR10", "(AV)", 1, Temp("subset.pfa"), &length1);
    std::string program = "(" + Temp("subset.pfa") +
                          ") run /CMR10 findfont dup /CharStrings get [ exch { pop } forall ] { "
                          "=string cvs print ( ) print } forall 10 scalefont setfont (AV) "
                          "stringwidth pop = quit";
    std::string shown = Output("gs -q -dNOSAFER -dBATCH -dNODISPLAY -c '" + program + "' 2>&1");
    std::istringstream words(shown);
    std::vector<std::string> names;
    for (std::string word; words >> word;)
        names.push_back(word);
    ASSERT_EQ(names.size(), 4u) << shown;
    std::string width = names.back();
    names.pop_back();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".notdef", "A", "V"}));
    EXPECT_EQ(width, "15.0") << shown; // A 750 + V 750 at 10 points
    int status = -1;
    std::string report = OutlinesReport(cmr10, Temp("subset.pfa"), length1, &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find("glyphs: .notdef A V\n3 glyphs, 0 outlines differ"), std::string::npos)
        << report;
}

// A whole font dumped draws every glyph as the original does: cmr10, and Charter, whose
// charstring procedures are in userdict and so must come into the dumped Private dictionary.
TEST_F(Type1Dump, WholeFontKeepsEveryOutline) {
    if (!Have("/usr/bin/python3")) GTEST_SKIP();
    const struct {
        const char *file, *font, *glyphs;
        bool procs_outside;
    } cases[] = {{"cmr10.pfb", "CMR10", "132 glyphs", false},
                 {"bchr8a.pfb", "CharterBT-Roman", "229 glyphs", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::string type1 = TexFont(c.file);
        if (type1.empty()) GTEST_SKIP();
        ASSERT_EQ(Load(type1), "ok");
        int32_t length1 = 0;
        log.clear();
        Dump(c.font, "null", 1, Temp("whole.pfa"), &length1);
        EXPECT_EQ(log.contains("It is not ATM compatible font: "), c.procs_outside) << log.all();
        int status = -1;
        std::string report = OutlinesReport(type1, Temp("whole.pfa"), length1, &status);
        EXPECT_EQ(status, 0) << report;
        EXPECT_NE(report.find(std::string(c.glyphs) + ", 0 outlines differ"), std::string::npos)
            << report;
    }
}

// marvosym has no OtherSubrs, yet its charstrings call them and pop their results: the pops
// never take the operands of the walk's caller; a subset keeps the hint subroutines that the
// pops lead to; the subset, the rebuilt font and its CFF draw their glyphs as the original.
TEST_F(Type1Dump, PopsWithoutOtherSubrsLeaveTheCallersOperands) {
    std::string type1 = TexFont("marvosym.pfb");
    if (type1.empty() || !Have("/usr/bin/python3")) GTEST_SKIP();
    ASSERT_EQ(Load(type1), "ok");
    const struct {
        int mode;
        const char *codes, *file, *check, *report;
    } cases[] = {
        {1, "(Hello, World! 0123 AV)", "subset.pfa", "t1_check.py outlines",
         "17 glyphs, 0 outlines differ"},
        {1 + kDumpRebuilt, "null", "rebuilt.pfa", "t1_check.py outlines",
         "215 glyphs, 0 outlines differ"},
        {kDumpCFF, "null", "whole.cff", "cff_check.py written", "215 glyphs, 0 boxes differ"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        log.clear();
        ASSERT_EQ(Run("/below FontDirectory /MarVoSym get " + std::string(c.codes) + " " +
                      std::to_string(c.mode) + " (" + Temp(c.file) + ") dumpfont"),
                  "");
        EXPECT_TRUE(log.contains("othersubr# is out of range")) << log.all();
        ASSERT_EQ(PSOcount, 2);
        EXPECT_EQ(PS_type(ps::operand(1)), kNameType);
        EXPECT_STREQ(PS_nametext(ps::operand(1).value.name), "below");
        int32_t length1 = ps::operand(0).value.integer;
        EXPECT_GT(length1, 0);
        std::string command = "/usr/bin/python3 " FONT_TESTS_DIR "/" + std::string(c.check) + " " +
                              type1 + " " + Temp(c.file) +
                              (c.mode & kDumpCFF ? "" : " " + std::to_string(length1));
        int status = -1;
        std::string report = Output(command + " 2>&1", &status);
        EXPECT_EQ(status, 0) << report;
        EXPECT_NE(report.find(c.report), std::string::npos) << report;
    }
}

// Rebuilt, cmr10 draws every glyph as the original does, and its hint subroutines are the
// five standard ones followed by the moved hint groups, each once, called as "N 4 callsubr".
TEST_F(Type1Dump, RebuiltFontKeepsOutlinesAndRenumbersHintSubrs) {
    std::string cmr10 = TexFont("cmr10.pfb");
    if (cmr10.empty() || !Have("/usr/bin/python3") || !Have("t1disasm")) GTEST_SKIP();
    ASSERT_EQ(Load(cmr10), "ok");
    int32_t length1 = 0;
    Dump("CMR10", "null", 1 + kDumpRebuilt, Temp("rebuilt.pfa"), &length1);
    EXPECT_FALSE(log.contains("ERROR")) << log.all();
    // deciphered, a rebuilt charstring begins with the first lenIV (4) bytes of "Tarnel TeX"
    const Type1FontContext &d = LastDump();
    int32_t at = PS_known(d.charStrings, PS_namekey(PS_nameid("A", kPSNameCopy)));
    ASSERT_GE(at, 0);
    const PSObject &glyph = d.charStrings->entries[at].value;
    std::string prefix;
    uint16_t key = 4330;
    for (int i = 0; i < 4 && i < glyph.length; i++) {
        unsigned char cipher = glyph.value.string[i];
        prefix += char(cipher ^ (key >> 8));
        key = uint16_t((cipher + key) * 52845u + 22719u);
    }
    EXPECT_EQ(prefix, "Tarn");
    for (const char *check : {"outlines", "hints"}) {
        int status = -1;
        std::string report =
            Output("/usr/bin/python3 " FONT_TESTS_DIR "/t1_check.py " + std::string(check) + " " +
                       cmr10 + " " + Temp("rebuilt.pfa") + " " + std::to_string(length1) + " 2>&1",
                   &status);
        EXPECT_EQ(status, 0) << report;
        EXPECT_NE(report.find("132 glyphs, 0 "), std::string::npos) << report;
    }
}

// Rebuilt charstrings: subroutines inlined, hints before drawing kept in place, later hint
// groups moved into shared new subroutines after the five standard ones, flex through the
// standard subroutines, seac components rebuilt, plain charstrings kept plain.
TEST_F(Type1Dump, RebuiltCharStrings) {
    const std::vector<std::pair<std::string, std::string>> glyphs = {
        {"a", "0 500 hsbw 5 20 hstem 0 0 rmoveto 5 4 callsubr 10 0 rlineto endchar"},
        {"b", "0 500 hsbw 0 0 rmoveto 6 4 callsubr 10 0 rlineto 5 4 callsubr 10 0 rlineto "
              "endchar"},
        {"c", "0 500 hsbw 5 4 callsubr 0 0 rmoveto endchar"},
        {"d", "0 500 hsbw 10 10 rmoveto 1 callsubr 1 0 rmoveto 2 callsubr 1 1 rmoveto 2 callsubr "
              "1 2 rmoveto 2 callsubr 1 3 rmoveto 2 callsubr 1 4 rmoveto 2 callsubr 1 5 rmoveto 2 "
              "callsubr 1 6 rmoveto 2 callsubr 50 17 31 0 callsubr endchar"},
        {"e", "0 500 hsbw 40000 0 rmoveto 7 2 div 0 rlineto endchar"},
        {"f", "0 500 hsbw 0 0 0 97 98 seac"},
    };
    ASSERT_EQ(Run(TextFont(glyphs)), "");
    struct Case {
        const char *codes, *glyph, *rebuilt;
    } cases[] = {
        {"(a)", "a", "0 500 hsbw 5 20 hstem 0 0 rmoveto 5 4 callsubr 10 0 rlineto endchar"},
        {"(c)", "c", "0 500 hsbw 5 20 hstem 30 40 vstem 0 0 rmoveto endchar"},
        {"(d)", "d",
         "0 500 hsbw 10 10 rmoveto 1 callsubr 1 0 rmoveto 2 callsubr 1 1 rmoveto 2 callsubr 1 2 "
         "rmoveto 2 callsubr 1 3 rmoveto 2 callsubr 1 4 rmoveto 2 callsubr 1 5 rmoveto 2 "
         "callsubr 1 6 rmoveto 2 callsubr 50 17 31 0 callsubr endchar"},
        {"(e)", "e", "0 500 hsbw 40000 0 rmoveto 4 0 rlineto endchar"},
        {"(f)", "f", "0 500 hsbw 0 0 0 97 98 seac"},
        {"(f)", "b",
         "0 500 hsbw 0 0 rmoveto 6 4 callsubr 10 0 rlineto 5 4 callsubr 10 0 rlineto endchar"},
    };
    for (const Case &c : cases) {
        Dump("Text", c.codes, 3 + kDumpRebuilt, Temp("text.pfa"));
        const Type1FontContext &d = LastDump();
        int32_t at = PS_known(d.charStrings, PS_namekey(PS_nameid(c.glyph, kPSNameCopy)));
        ASSERT_GE(at, 0) << c.glyph;
        const PSObject &rebuilt = d.charStrings->entries[at].value;
        EXPECT_EQ(T1_Disassemble(rebuilt.value.string, rebuilt.length), c.rebuilt) << c.glyph;
    }
    // a's group became new Subrs 5, b's first group new Subrs 6 and its second shares 5
    Dump("Text", "(abcf)", 3 + kDumpRebuilt, Temp("text.pfa"));
    const Type1FontContext &d = LastDump();
    std::vector<std::string> subrs;
    for (int32_t i = 0; i < d.subrCount; i++)
        subrs.push_back(T1_Disassemble(d.subrs[size_t(i)].value.string, d.subrs[size_t(i)].length));
    EXPECT_EQ(subrs,
              (std::vector<std::string>{"3 0 callothersubr pop pop setcurrentpoint return",
                                        "0 1 callothersubr return", "0 2 callothersubr return",
                                        "return", "1 3 callothersubr pop callsubr return",
                                        "5 20 hstem 30 40 vstem return", "5 20 hstem return"}));
    EXPECT_EQ(d.used.glyphs.size(), 5u); // .notdef, a, b, c and f
    // a glyph whose hints all come before drawing needs no new subroutine
    Dump("Text", "(e)", 3 + kDumpRebuilt, Temp("text.pfa"));
    EXPECT_EQ(LastDump().subrCount, 0);
}

// A font a document defined carries code where a renderer runs it (OtherSubrs, CDevProc) or
// might (a Private procedure, an executable name): the dump writes the standard OtherSubrs and
// none of the rest, and Ghostscript without SAFER draws the font's flex and hint replacement from
// it and runs none of the font's code.
TEST_F(Type1Dump, FontsCodeStaysOutOfTheDump) {
    const std::string marker = Temp("marker");
    auto run = [&](int n) { return "(" + marker + std::to_string(n) + ") (w) file closefile"; };
    std::string font =
        TextFont({{"a", "0 500 hsbw 0 0 rmoveto 5 4 callsubr 100 0 rlineto 0 100 rlineto "
                        "closepath endchar"}});
    auto plant = [&](const std::string &at, const std::string &text) {
        size_t where = font.find(at);
        ASSERT_NE(where, std::string::npos) << at;
        font.replace(where, at.size(), text);
    };
    plant("/OtherSubrs [{} {} {} {}] def", "/OtherSubrs [{" + run(1) + "} {" + run(2) + "} {} {" +
                                               run(3) + " pop 3}] def /Erode {" + run(4) +
                                               "} def /Hook /deletefile cvx def");
    plant("/FontType 1 def", "/FontType 1 def /FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox {0 0 "
                             "500 100} def /CDevProc {" +
                                 run(5) + "} def /FontInfo 2 dict dup begin /Notice {" + run(6) +
                                 "} def /Weight (Bold) def end def");
    ASSERT_EQ(Run(font), "");
    std::string text = Dump("Text", "(a)", 3, Temp("text.pfa"));
    EXPECT_NE(text.find(std::string("/OtherSubrs ") + kType1StandardOtherSubrs + " def"),
              std::string::npos)
        << text;
    for (const char *code : {"closefile", "deletefile", "CDevProc", "Erode", "Hook", "Notice"})
        EXPECT_EQ(text.find(code), std::string::npos) << code;
    for (const char *data : {"/FontBBox {0 0 500 100} def", "/Weight (Bold)"})
        EXPECT_NE(text.find(data), std::string::npos) << data;
    if (!Have("gs")) return;
    WriteFile(Temp("show.ps"), "/Text findfont 100 scalefont setfont 10 10 moveto (a) show "
                               "currentpoint exch = = showpage\n");
    std::string out = Output("gs -q -dNOSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " +
                             Temp("text.pfa") + " " + Temp("show.ps") + " 2>&1");
    EXPECT_EQ(out, "60.0\n10.0\n");
    for (int n = 1; n <= 6; ++n)
        EXPECT_FALSE(std::ifstream(marker + std::to_string(n)).good()) << n;
}

// Recompiled into Type 2 and written as CFF, cmr10 and two Latin Modern fonts open in
// fontTools with every glyph's box as the Type 1 glyph's; our reader reads them back with the
// names and control boxes fontTools gives, and converts them back to the same outlines.
TEST_F(Type1Dump, CffOfType1FontsAgreesWithFontTools) {
    if (!Have("/usr/bin/python3")) GTEST_SKIP();
    bool first = true; // the round trip through our reader is checked on cmr10
    for (const char *file : {"cmr10.pfb", "lmr10.pfb", "lmbx12.pfb"}) {
        std::string type1 = TexFont(file);
        if (type1.empty()) GTEST_SKIP() << "no " << file;
        PS_clearstack();
        ASSERT_EQ(Run("(" + type1 + ") loadpfb FontDirectory { pop /name exch def } forall"), "");
        PSObject name = {};
        ASSERT_EQ(Run("name"), "");
        name = ps::operand(0);
        std::string font = PS_nametext(name.value.name);
        std::string cff = Temp(std::string(file) + ".cff");
        Dump(font, "null", kDumpCFF, cff);
        Run("FontDirectory /" + font + " undef");
        EXPECT_FALSE(log.contains("ERROR")) << file << log.all();
        log.clear();
        const std::string checks[] = {"written " + type1, "bbox " CFFPROBE_PATH,
                                      "outlines " CFFPROBE_PATH};
        for (const std::string &check : checks) {
            if (!first && check != checks[0]) continue;
            int status = -1;
            std::string report = Output("/usr/bin/python3 " FONT_TESTS_DIR "/cff_check.py " +
                                            check + " " + cff + " 2>&1",
                                        &status);
            EXPECT_EQ(status, 0) << file << " " << check << "\n" << report;
            EXPECT_NE(report.find(" glyphs, 0 "), std::string::npos) << report;
        }
        first = false;
    }
}

// The Type 2 text of a charstring: numbers, operator names, and hintmask with its bytes in
// hexadecimal (the mask of hintCount stems).
std::string T2Text(const std::string &bytes, int hintCount) {
    static const std::map<int, std::string> ops = {
        {1, "hstem"},     {3, "vstem"},    {5, "rlineto"},  {14, "endchar"},  {18, "hstemhm"},
        {19, "hintmask"}, {21, "rmoveto"}, {23, "vstemhm"}, {32 + 35, "flex"}};
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        int v = (unsigned char)bytes[i++];
        std::string token;
        if (v >= 32 && v <= 246) {
            token = std::to_string(v - 139);
        } else if (v >= 247 && v <= 254 && i < bytes.size()) {
            int w = (unsigned char)bytes[i++];
            token =
                std::to_string(v <= 250 ? (v - 247) * 256 + w + 108 : -(v - 251) * 256 - w - 108);
        } else if (v == 12 && i < bytes.size()) {
            token = ops.count(32 + (unsigned char)bytes[i]) ? ops.at(32 + (unsigned char)bytes[i])
                                                            : "?";
            i++;
        } else {
            token = ops.count(v) ? ops.at(v) : "?";
        }
        out += (out.empty() ? "" : " ") + token;
        if (v == 19) {
            for (int k = 0; k < (hintCount + 7) / 8 && i < bytes.size(); k++) {
                char hex[8];
                snprintf(hex, sizeof hex, " %02x", (unsigned char)bytes[i++]);
                out += hex;
            }
        }
    }
    return out;
}

// Type 2 recompilation: the width first, stems declared once (hstemhm and vstemhm with
// hintmask when the glyph replaces hints), flex as the flex operator, seac as endchar with
// its components recompiled too, a number too large for Type 2 reported and written as 0.
TEST_F(Type1Dump, Type2CharStrings) {
    const std::vector<std::pair<std::string, std::string>> glyphs = {
        {"a", "0 500 hsbw 5 20 hstem 0 0 rmoveto 5 4 callsubr 10 0 rlineto endchar"},
        {"b", "20 500 hsbw 5 20 hstem 30 40 vstem 0 0 rmoveto 10 0 rlineto endchar"},
        {"c", "0 500 hsbw 5 4 callsubr 0 0 rmoveto endchar"},
        {"d", "0 500 hsbw 10 10 rmoveto 1 callsubr 1 0 rmoveto 2 callsubr 1 1 rmoveto 2 callsubr "
              "1 2 rmoveto 2 callsubr 1 3 rmoveto 2 callsubr 1 4 rmoveto 2 callsubr 1 5 rmoveto 2 "
              "callsubr 1 6 rmoveto 2 callsubr 50 17 31 0 callsubr endchar"},
        {"e", "0 500 hsbw 40000 0 rmoveto 7 2 div 0 rlineto endchar"},
        {"f", "0 500 hsbw 0 0 0 97 98 seac"},
        {"g", "0 500 hsbw 30 40 vstem 50 10 hstem 0 0 rmoveto 6 4 callsubr 10 0 rlineto endchar"},
    };
    ASSERT_EQ(Run(TextFont(glyphs)), "");
    struct Case {
        const char *glyph;
        int hints;
        const char *type2;
    } cases[] = {
        {"a", 2,
         "500 5 20 hstemhm 30 40 vstemhm hintmask 80 0 0 rmoveto hintmask c0 10 0 rlineto "
         "endchar"},
        {"b", 2, "500 5 20 hstem 50 40 vstem 20 0 rmoveto 10 0 rlineto endchar"},
        {"c", 2, "500 5 20 hstemhm 30 40 vstemhm hintmask c0 0 0 rmoveto endchar"},
        {"d", 0, "500 10 10 rmoveto 2 1 1 2 1 3 1 4 1 5 1 6 50 flex endchar"},
        {"e", 0, "500 0 0 rmoveto 4 0 rlineto endchar"},
        {"f", 0, "500 0 0 97 98 endchar"},
        // stems met out of order: the masks follow the sorted declarations
        {"g", 3,
         "500 5 20 25 10 hstemhm 30 40 vstemhm hintmask 60 0 0 rmoveto hintmask 80 10 0 rlineto "
         "endchar"},
    };
    Dump("Text", "(abcdefg)", kDumpCFF, Temp("text.cff"));
    EXPECT_TRUE(log.contains("CFF-ERROR: Can't pack too large integer 40000")) << log.all();
    const Type1FontContext &d = LastDump();
    EXPECT_EQ(d.used.glyphs.size(), 8u);
    for (const Case &c : cases) {
        int32_t at = PS_known(d.charStrings, PS_namekey(PS_nameid(c.glyph, kPSNameCopy)));
        ASSERT_GE(at, 0) << c.glyph;
        const PSObject &t2 = d.charStrings->entries[at].value;
        EXPECT_EQ(T2Text(std::string((const char *)t2.value.string, t2.length), c.hints), c.type2)
            << c.glyph;
    }
    // seac's components come along when only f is kept
    Dump("Text", "(f)", kDumpCFF, Temp("f.cff"));
    EXPECT_EQ(LastDump().used.glyphs.size(), 4u); // .notdef, a, b, f
}

// DICT numbers of the CFF writer: integers in their shortest form, reals as nibbles; the "+"
// of an exponent has no nibble and is written as a zero digit after a report.
// The cipher of many charstrings at once is the cipher of each, and deciphering (eight bytes
// at a time, then byte by byte) gives the plain bytes back, with and without a prefix.
TEST_F(Type1Dump, CharStringCipherInBatchesAndBlocks) {
    // enough strings of eight bytes or more for blocks of eight strings at a time
    const int32_t lengths[] = {0,  1,   3, 8,  9, 17, 40,  0, 100, 5,  64, 23,
                               16, 300, 7, 31, 8, 12, 250, 2, 33,  15, 90};
    std::vector<std::string> plain;
    std::vector<PSObject> one, batch;
    for (int32_t length : lengths) {
        std::string bytes;
        for (int32_t i = 0; i < length; i++)
            bytes += char(i * 37 + length);
        plain.push_back(bytes);
        for (auto *strings : {&one, &batch}) {
            PSObject string = PS_newstring(length);
            memcpy(string.value.string, bytes.data(), bytes.size());
            strings->push_back(string);
        }
    }
    for (const PSObject &string : one)
        EncryptCharString(string.value.string, string.length);
    EncryptCharStrings(batch.data(), batch.size());
    for (size_t i = 0; i < plain.size(); i++) {
        std::string a((const char *)one[i].value.string, one[i].length);
        std::string b((const char *)batch[i].value.string, batch[i].length);
        EXPECT_EQ(a, b) << "length " << lengths[i];
        for (int32_t lenIV : {0, 4}) {
            std::string back;
            CFF_PutCharString(&back, batch[i], lenIV);
            EXPECT_EQ(back, plain[i].substr(std::min(plain[i].size(), size_t(lenIV))))
                << "length " << lengths[i] << ", lenIV " << lenIV;
        }
    }
}

TEST(CffWriter, DictNumbers) {
    struct Case {
        double value;
        bool real;
        const char *bytes;
    } cases[] = {
        {0, false, "8b"},
        {107, false, "f6"},
        {108, false, "f7 00"},
        {-1131, false, "fe ff"},
        {32767, false, "1c 7f ff"},
        {40000, false, "1d 00 00 9c 40"},
        {0.039625, true, "1e 0a 03 96 25 ff"},
        {-0.5, true, "1e e0 a5 ff"},
        {1e-05, true, "1e 1c 05 ff"},
        {1e+06, true, "1e 1b 00 6f"},
    };
    Capture errors;
    for (const Case &c : cases) {
        std::string out;
        int written =
            c.real ? CFF_AddF(&out, c.value, errors.stream()) : CFF_PutInt(&out, int32_t(c.value));
        std::string hex;
        for (unsigned char byte : out) {
            char text[8];
            snprintf(text, sizeof text, "%s%02x", hex.empty() ? "" : " ", byte);
            hex += text;
        }
        EXPECT_EQ(hex, c.bytes) << c.value;
        EXPECT_EQ(written, int(out.size())) << c.value;
    }
    EXPECT_EQ(errors.text(), "CFF_AddF: Invalid float '1e+06'\n");
}

} // namespace
