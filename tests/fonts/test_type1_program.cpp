// The Type 1 program reader on TeX Live's cmr10, against fontTools' reading of it, with its
// eexec part binary and hexadecimal; and on programs it must refuse.
#include "font_test.h"
#include "fontformats/type1_cipher.h"
#include "fontformats/type1_program.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

namespace {

using fonttest::Output;
using fonttest::ReadFile;
using fonttest::TexFont;

// The clear and eexec segments of a .pfb.
bool Segments(const std::string &pfb, std::string *clear, std::string *eexec) {
    // Takes the first two segments in file order. Each starts with a six-byte header: 0x80, a type
    // byte that goes unchecked, and a four-byte length. False means a header was cut off or did
    // not begin with 0x80.
    std::string *parts[] = {clear, eexec};
    size_t at = 0;
    for (std::string *part : parts) {
        if (at + 6 > pfb.size() || uint8_t(pfb[at]) != 0x80) return false;
        uint32_t n = 0;
        // The length is little-endian, so it is built from its last byte down: 10 02 00 00 gives 2
        // * 256 + 16 = 528.
        for (int i = 3; i >= 0; --i)
            n = n * 256 + uint8_t(pfb[at + 2 + size_t(i)]);
        *part = pfb.substr(at + 6, n);
        // Steps over header and data together, so the next round starts at the next 0x80.
        at += 6 + n;
    }
    return true;
}

// An eexec reader throws away the first four bytes it deciphers, so four zeros go in front of the
// text. One key runs through those and the text; starting it afresh after them would garble
// everything.
std::string Encipher(const std::string &plain) {
    std::string out;
    uint16_t key = kEexecKey;
    for (char c : std::string(4, '\0') + plain)
        out.push_back(char(Type1Encipher((unsigned char)c, key)));
    return out;
}

// Two lowercase digits a byte, with a line break after every 32 bytes. Callers that compare
// listings have to strip those breaks again.
std::string Hex(const std::string &bytes) {
    std::string text;
    char pair[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Without the cast a byte such as 0x8b could be negative as a char and print as ffffff8b,
        // cut down to the wrong two digits.
        snprintf(pair, sizeof pair, "%02x", (unsigned char)bytes[i]);
        text += pair;
        if (i % 32 == 31) text += '\n';
    }
    return text;
}

// Passes each string with its size, not as a C string, because enciphered bytes may include zeros.
bool Read(const std::string &clear, const std::string &eexec, Type1Program *font,
          std::string *error) {
    return Type1_ReadProgram(reinterpret_cast<const unsigned char *>(clear.data()), clear.size(),
                             reinterpret_cast<const unsigned char *>(eexec.data()), eexec.size(),
                             font, error);
}

TEST(Type1Program, ReadsTheGlyphsAndSubroutinesFontToolsReads) {
    std::string path = TexFont("cmr10.pfb");
    if (path.empty() || !fonttest::Have("/usr/bin/python3")) GTEST_SKIP() << "no cmr10.pfb";
    // "glyph NAME HEX" and "subr INDEX HEX" of each charstring, deciphered
    std::string listing = Output(
        "/usr/bin/python3 -c \"import sys; from fontTools.t1Lib import T1Font; f = "
        "T1Font(sys.argv[1]); "
        "f.parse(); cs = f['CharStrings']; [print('glyph', n, cs[n].bytecode.hex()) for n in "
        "sorted(cs.keys())]; [print('subr', i, s.bytecode.hex()) for i, s in "
        "enumerate(f['Private']['Subrs'])]\" " +
        path);
    // Python without fontTools prints no glyphs, so the test stops here and shows what was printed
    // instead.
    ASSERT_NE(listing.find("glyph A "), std::string::npos) << listing;
    std::string clear, eexec;
    ASSERT_TRUE(Segments(ReadFile(path), &clear, &eexec));
    // The reader gets no flag for the form of the eexec part; it has to tell binary from
    // hexadecimal by the bytes.
    for (bool hex : {false, true}) {
        Type1Program font;
        std::string error;
        ASSERT_TRUE(Read(clear, hex ? Hex(eexec) : eexec, &font, &error)) << error;
        EXPECT_EQ(font.fontName, "CMR10");
        EXPECT_EQ(font.fontMatrix[0], 0.001);
        EXPECT_EQ(font.fontBBox[3], 750);
        EXPECT_TRUE(font.otherSubrs);
        // Looking up a name that was not read yields an empty array, which then fails the
        // comparison.
        std::map<std::string, std::vector<double>> hints(font.hints.begin(), font.hints.end());
        EXPECT_EQ(hints["BlueValues"], (std::vector<double>{-22, 0, 431, 448, 666, 677, 683, 705}));
        EXPECT_EQ(hints["StdVW"], (std::vector<double>{69}));
        // A map puts the glyphs in name order, the order that sorted() gives the Python listing.
        std::map<std::string, std::string> glyphs;
        for (const auto &[name, code] : font.charStrings)
            glyphs[name] = code;
        std::string ours;
        for (const auto &[name, code] : glyphs)
            ours += "glyph " + name + " " + Hex(code) + "\n";
        for (size_t i = 0; i < font.subrs.size(); ++i)
            ours += "subr " + std::to_string(i) + " " + Hex(font.subrs[i]) + "\n";
        // Hex breaks long charstrings into lines and Python does not, so the breaks are dropped
        // from both sides before comparing.
        ours.erase(std::remove(ours.begin(), ours.end(), '\n'), ours.end());
        std::string theirs = listing;
        theirs.erase(std::remove(theirs.begin(), theirs.end(), '\n'), theirs.end());
        EXPECT_EQ(ours, theirs) << (hex ? "hexadecimal" : "binary");
        ASSERT_FALSE(font.encoding.empty());
        EXPECT_EQ(font.encoding.front(), (std::pair<int, std::string>{0, "Gamma"}));
    }
}

// Programs that are not plain Type 1 fonts are refused with what is wrong.
TEST(Type1Program, RefusesWhatIsNotAPlainFont) {
    // Holds a valid FontName and FontMatrix, so a case that uses it can fail only through its
    // private part.
    const std::string clear = "%!PS-AdobeFont-1.0: T\n/FontName /T def /FontMatrix [0.001 0 0 "
                              "0.001 0 0] readonly def\ncurrentfile eexec\n";
    // The 4 before RD must equal the number of charstring bytes after the single space.
    const std::string glyph = "/.notdef 4 RD \x8b\x8b\x0d\x0e ND\n";
    struct Case {
        std::string clear, privatePart, error;
    } cases[] = {
        {clear, "/Private 2 dict begin /Subrs 0 array end", "it has no CharStrings"},
        {clear, "/CharStrings 1 dict begin /a 400 RD \x8b\x8b ND end",
         "a charstring's length passes the program"},
        {clear, "/CharStrings 1 dict begin " + glyph + "end (x) 4 RD \x8b\x8b\x0d\x0e",
         "it has a charstring outside Subrs and CharStrings"},
        {clear, "/lenIV 300 def /CharStrings 1 dict begin " + glyph + "end",
         "its lenIV is out of range"},
        {"/FontMatrix [1 0 0 1 0] def", "/CharStrings 1 dict begin " + glyph + "end",
         "its /FontMatrix is not 6 numbers"},
        {clear, "/BlueValues [ 0 0 /x ] def /CharStrings 1 dict begin " + glyph + "end",
         "its /BlueValues is not an array of numbers"},
    };
    for (const Case &c : cases) {
        Type1Program font;
        std::string error;
        // A lenIV of -1 marks the charstrings as not enciphered, so the cases can spell them out
        // as plain bytes. The case that sets lenIV to 300 does so after it, and that value must be
        // the one refused.
        EXPECT_FALSE(Read(c.clear, Encipher("/lenIV -1 def " + c.privatePart), &font, &error))
            << c.error;
        EXPECT_EQ(error, c.error);
    }
    // the font's own code is no part of what is read; a missing .notdef is made
    Type1Program font;
    std::string error;
    ASSERT_TRUE(Read(clear + "(x) run",
                     Encipher("/lenIV -1 def {(y) run} exec /CharStrings 1 dict "
                              "begin /a 4 RD \x8b\x8b\x0d\x0e ND end"),
                     &font, &error))
        << error;
    EXPECT_EQ(font.charStrings, (std::vector<std::pair<std::string, std::string>>{
                                    {"a", "\x8b\x8b\x0d\x0e"}, {".notdef", "\x8b\x8b\x0d\x0e"}}));
}

} // namespace
