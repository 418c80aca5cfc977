// The CFF reader and the Type 2 walk: small fonts built here for each rule, damaged data,
// and Latin Modern's OpenType CFF checked against fontTools.
#include "font_test.h"
#include "fontformats/charstring.h"

#include <cstring>

using namespace fonttest;

namespace {

// Writes the low bytes of a value with the highest first: Big(300, 2) is 01 2C.
std::string Big(uint32_t value, int bytes) {
    std::string out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
    return out;
}

// A CFF INDEX: a two-byte count, the offset size, one offset more than there are items, then the
// data. Offsets count from the byte before the data, so the first is 1. Index({"Test"}) has
// offsets 1 and 5 and takes 2 + 1 + 8 + 4 = 15 bytes. An empty INDEX is the count alone.
std::string Index(const std::vector<std::string> &items) {
    std::string out = Big(uint32_t(items.size()), 2);
    if (items.empty()) return out;
    out += char(4);
    uint32_t offset = 1;
    out += Big(offset, 4);
    for (const std::string &item : items)
        out += Big(offset += uint32_t(item.size()), 4);
    for (const std::string &item : items)
        out += item;
    return out;
}

// DICT pieces: integers in the fixed five-byte form, operators (12 x as 100 + x).
std::string Int(int32_t v) {
    // The shorter integer forms are left unused on purpose of layout: with a fixed length, an
    // offset can change without moving the data behind it.
    return char(29) + Big(uint32_t(v), 4);
}
std::string Op(int op) {
    return op >= 100 ? std::string{char(12), char(op - 100)} : std::string(1, char(op));
}

// Type 2 charstring pieces: N(v) a number (16.16 for fractions), T(op) an operator.
std::string N(double v) {
    // Whole numbers take the three-byte form and must fit 16 bits. Others are scaled by 65536: 0.5
    // becomes 32768.
    if (v == int(v)) return char(28) + Big(uint32_t(int16_t(v)), 2);
    return char(255) + Big(uint32_t(int32_t(v * 65536)), 4);
}
// A charstring operator.
std::string T(int op) {
    unsigned char bytes[2];
    // The writer returns the end of what it wrote, so the difference is the operator's length, one
    // or two bytes.
    return std::string((const char *)bytes, WriteCharstringOp(op, bytes) - bytes);
}

// The parts of one font. The entries in top and priv go in as they are; Build adds the ones that
// hold offsets, so a test leaves those out.
struct Spec {
    std::vector<std::string> charstrings;
    std::vector<std::string> subrs, gsubrs, strings;
    std::string top, priv;
    std::string charset; // raw; default format 0 naming glyph g by string id g
};

// Lays the parts out one after another and works out where each begins before the Top DICT is
// written. That is possible because the entries with offsets have a fixed length.
std::string Build(const Spec &spec) {
    std::string header = {1, 0, 4, 4};
    std::string names = Index({"Test"});
    std::string charset = spec.charset;
    if (charset.empty()) {
        // Format 0 lists one string id per glyph from glyph 1 on; glyph 0 is .notdef and is not
        // listed.
        charset = std::string(1, 0);
        for (size_t g = 1; g < spec.charstrings.size(); g++)
            charset += Big(uint32_t(g), 2);
    }
    std::string charstrings = Index(spec.charstrings);
    std::string priv = spec.priv;
    // The Subrs offset counts from the start of the Private DICT, and the Subrs follow directly
    // behind it. The 6 is the length of this entry itself, five bytes of integer and one operator,
    // so an empty DICT gets offset 6.
    if (!spec.subrs.empty()) priv += Int(int32_t(priv.size() + 6)) + Op(19);
    std::string strings = Index(spec.strings), gsubrs = Index(spec.gsubrs);
    // The charset and CharStrings entries take 6 bytes each, and Private takes two integers and an
    // operator, 11 bytes.
    size_t topSize = spec.top.size() + 6 + 6 + 11;
    // Only the length of the Top DICT INDEX matters here, so a filler string of the right size
    // stands for its content.
    size_t charsetAt = header.size() + names.size() + Index({std::string(topSize, 0)}).size() +
                       strings.size() + gsubrs.size();
    size_t charstringsAt = charsetAt + charset.size();
    size_t privAt = charstringsAt + charstrings.size();
    std::string top = spec.top + Int(int32_t(charsetAt)) + Op(15) + Int(int32_t(charstringsAt)) +
                      Op(17) + Int(int32_t(priv.size())) + Int(int32_t(privAt)) + Op(18);
    // This order must match the sums above; a part moved here without them would leave the offsets
    // pointing elsewhere.
    return header + names + Index({top}) + strings + gsubrs + charset + charstrings + priv +
           Index(spec.subrs);
}

// Scan reads a font, after which a test inspects the record or walks a glyph and looks at
// font.walk. The errors and trace streams keep gathering over the scans of one test.
class Cff : public ::testing::Test {
  protected:
    // Reads the bytes; the error stream is kept in errors.
    int Scan(const std::string &bytes) {
        // Copied into the fixture so that the bytes outlive the caller's temporary while glyphs
        // are walked later.
        data_ = bytes;
        font.errors = errors.stream();
        font.trace = trace.stream();
        return CFF_Scan(&font, (const uint8_t *)data_.data(), data_.size());
    }
    // The Type 1 conversion of glyph 0 (without the prefix, width and hsbw).
    std::string Type1(const std::string &charstring, const std::string &priv = "") {
        Spec spec;
        spec.charstrings = {charstring};
        spec.priv = priv;
        EXPECT_EQ(Scan(Build(spec)), 1) << errors.text();
        CFF_to_T1_Glyph(&font, 0, 0);
        // The converted glyph lies in a global buffer, so it is turned into text before another
        // conversion can overwrite it.
        return T1_Disassemble(T1_CS_Buf.bytes, T1_CS_Buf.position);
    }

    std::string data_;
    CffFont font;
    Capture errors, trace;
    LogCapture log;
};

TEST_F(Cff, DictValuesAndDefaults) {
    Spec spec;
    spec.charstrings = {T(kEndchar)};
    // BlueValues as deltas, a real BlueScale, nominalWidthX; FontMatrix left at its default.
    spec.priv = Int(-20) + Int(20) + Int(500) + Int(20) + Op(6) + char(30) +
                "\x0a\x03\x96\x25\xff" + Op(109) + Int(100) + Op(21);
    // CFF has 391 standard strings, numbered 0 to 390, so 391 is the font's own first string.
    // Operator 2 is FullName.
    spec.top = Int(391) + Op(2);
    spec.strings = {"Test Regular"};
    ASSERT_EQ(Scan(Build(spec)), 1) << errors.text();
    const CffFontRecord &r = font.fonts[0];
    EXPECT_EQ(r.name, "Test");
    // Each stored number is the distance from the one before: -20, then +20 gives 0, +500 gives
    // 500 and +20 gives 520. The end mark follows the last value.
    const float blues[] = {-20, 0, 500, 520, kCffArrayEnd};
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(r.BlueValues[k], blues[k]) << k;
    EXPECT_FLOAT_EQ(r.BlueScale, 0.039625f);
    EXPECT_EQ(r.nominalWidthX, 100);
    // Nothing in this font sets the underline position, so the value is the default.
    EXPECT_EQ(r.UnderlinePosition, -100);
    EXPECT_FLOAT_EQ(r.FontMatrix[0], 0.001f);
    EXPECT_STREQ(CFF_String(&font, r.FullName), "Test Regular");
    EXPECT_EQ(r.lenIV, -1);
}

// The empty string INDEX is just two bytes. A reader that expected an offset size behind the count
// would look for the global subroutines in the wrong place.
TEST_F(Cff, EmptyStringIndexThenGlobalSubrs) {
    Spec spec;
    spec.charstrings = {T(kEndchar)};
    spec.gsubrs = {T(kReturn)};
    ASSERT_EQ(Scan(Build(spec)), 1) << errors.text();
    EXPECT_EQ(font.strings.count, 0);
    EXPECT_EQ(font.globalSubrs.count, 1);
}

TEST_F(Cff, CharsetsAndNames) {
    Spec spec;
    spec.charstrings = {T(kEndchar), T(kEndchar), T(kEndchar)};
    // format 1: one range of string ids 34 ("A") to 36, one glyph more than the font has
    spec.charset = std::string(1, 1) + Big(34, 2) + char(2);
    ASSERT_EQ(Scan(Build(spec)), 1) << errors.text();
    EXPECT_STREQ(CFF_GlyphName(&font, 0, 0), ".notdef");
    // Glyph 1 takes string id 34 and glyph 2 takes 35, which is "B". Glyph 3 does not exist and
    // gets the name "Unknown".
    EXPECT_STREQ(CFF_GlyphName(&font, 0, 2), "B");
    EXPECT_STREQ(CFF_GlyphName(&font, 0, 3), "Unknown");
    EXPECT_EQ(CFF_GlyphIndex(&font, 0, "B"), 2);
    // The range of three and .notdef make 4 names for 3 glyphs. This is a warning, and the scan
    // still succeeds.
    EXPECT_NE(errors.text().find("WARNING: CharSet fill: 4/3\n"), std::string::npos);
    EXPECT_STREQ(CFF_String(&font, 400), "Unknown");
    // String id 400 is number 400 - 391 = 9 of the font's own strings, and this font has 0.
    EXPECT_NE(errors.text().find("CFF_String(...,400); overflow: 9 >= 0 \n"), std::string::npos);
}

TEST_F(Cff, UnknownOperatorsAreReported) {
    Spec spec;
    spec.charstrings = {T(kEndchar)};
    // The unknown operator stands before the entries Build adds, so the glyph count below shows
    // that reading went on after it.
    spec.top = Int(7) + Op(22);
    ASSERT_EQ(Scan(Build(spec)), 1) << errors.text();
    EXPECT_TRUE(log.contains("CFF_WARNING: unknown dict code: 22"));
    EXPECT_EQ(font.fonts[0].charStrings.count, 1);
}

// A CID-keyed font: the charset gives CIDs, and each glyph takes the Private DICT of the Font
// DICT that FDSelect names (here nominal widths 0 and 100); an FDSelect naming a Font DICT the
// FDArray lacks is damage, and its glyphs take the first.
TEST_F(Cff, CidKeyedGlyphsTakeTheirFontDicts) {
    Spec spec;
    spec.charstrings = {T(kEndchar), N(10) + T(kEndchar), N(10) + T(kEndchar)};
    spec.charset = std::string(1, 0) + Big(7, 2) + Big(300, 2);
    // five-byte integers: the Top DICT keeps its length when the offsets are put in
    auto top = [](size_t fdArray, size_t fdSelect) {
        // The first three integers and operator 12 30 mark the font as CID-keyed; this entry has
        // to come first. 12 36 and 12 37 give the places of the FDArray and FDSelect.
        return Int(391) + Int(392) + Int(0) + Op(130) + Int(int32_t(fdArray)) + Op(136) +
               Int(int32_t(fdSelect)) + Op(137);
    };
    spec.top = top(0, 0);
    // The font is built once with zero offsets just to learn its length, since the extra tables
    // are appended behind it.
    size_t fdSelectAt = Build(spec).size();
    // format 3: glyphs 0-1 in Font DICT 0, glyph 2 in Font DICT 1, the sentinel 3
    std::string fdSelect =
        std::string(1, 3) + Big(2, 2) + Big(0, 2) + char(0) + Big(2, 2) + char(1) + Big(3, 2);
    size_t fdArrayAt = fdSelectAt + fdSelect.size();
    std::string priv0 = Int(0) + Op(21), priv1 = Int(100) + Op(21);
    // A Font DICT here is two five-byte integers and an operator, so two fillers of 11 bytes give
    // the size of the FDArray before its content is known.
    size_t privAt = fdArrayAt + Index({std::string(11, 0), std::string(11, 0)}).size();
    std::string fd0 = Int(int32_t(priv0.size())) + Int(int32_t(privAt)) + Op(18);
    std::string fd1 = Int(int32_t(priv1.size())) + Int(int32_t(privAt + priv0.size())) + Op(18);
    spec.top = top(fdArrayAt, fdSelectAt);
    // The tables must follow in the order in which their offsets were added up.
    std::string whole = Build(spec) + fdSelect + Index({fd0, fd1}) + priv0 + priv1;
    ASSERT_EQ(Scan(whole), 1) << errors.text();
    const CffFontRecord &r = font.fonts[0];
    EXPECT_TRUE(r.cidKeyed);
    EXPECT_EQ(r.charsetTable, (std::vector<int32_t>{0, 7, 300}));
    ASSERT_EQ(r.fdArray.size(), 2u);
    EXPECT_EQ(&r.privateOf(1), &r.fdArray[0]);
    EXPECT_EQ(&r.privateOf(2), &r.fdArray[1]);
    CFF_Scan_BBox(&font, 0, 1);
    // The number before endchar is added to the nominal width of the glyph's own Font DICT: 0 + 10
    // for glyph 1, and 100 + 10 = 110 for glyph 2.
    EXPECT_EQ(font.walk.width, 10);
    CFF_Scan_BBox(&font, 0, 2);
    EXPECT_EQ(font.walk.width, 110);
    // Byte 8 follows the format, the range count, the first range of three bytes and the start of
    // the second. The scan now returns 0, yet the glyph can still be walked, and its width drops
    // to the 10 of the first Font DICT.
    whole[fdSelectAt + 8] = 5; // glyph 2's Font DICT
    EXPECT_EQ(Scan(whole), 0);
    EXPECT_NE(errors.text().find("FDSelect"), std::string::npos);
    CFF_Scan_BBox(&font, 0, 2);
    EXPECT_EQ(font.walk.width, 10);
}

// Every prefix of a font is damaged: each is refused without reading beyond it.
TEST_F(Cff, DamagedDataIsRefused) {
    Spec spec;
    spec.charstrings = {T(kEndchar), N(1) + T(kCallsubr) + T(kEndchar)};
    spec.subrs = {T(kReturn)};
    std::string whole = Build(spec);
    // Glyph 1 calls a subroutine the font lacks, since 1 stands for number 108. The scan still
    // returns 1, as it does not run the charstrings.
    ASSERT_EQ(Scan(whole), 1) << errors.text();
    for (size_t n = 0; n < whole.size(); n++) {
        std::string prefix = whole.substr(0, n);
        prefix.shrink_to_fit();
        EXPECT_EQ(Scan(prefix), 0) << n;
    }
    struct Case {
        const char *what;
        size_t at;
        std::string bytes;
    };
    // The Top DICT INDEX begins after the header and the names, at 4 + 15 = 19. Its offset size is
    // at +2, its first offset at +3 and the second at +7, which are the bytes the cases change. A
    // second offset of 0 lies before the first, which is 1.
    size_t topIndex = 4 + Index({"Test"}).size();
    const Case cases[] = {
        {"offset size 5", topIndex + 2, std::string(1, 5)},
        {"first offset 2", topIndex + 3, Big(2, 4)},
        {"offsets going back", topIndex + 7, Big(0, 4)},
    };
    for (const Case &c : cases) {
        std::string bytes = whole;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        EXPECT_EQ(Scan(bytes), 0) << c.what;
        EXPECT_NE(errors.text().find("does not fit the data"), std::string::npos) << c.what;
    }
    // Top DICT offsets beyond the data: charset, CharStrings, the Private size
    size_t top = topIndex + 3 + 8, topSize = 6 + 6 + 11;
    const Case far[] = {
        {"charset", top + 1, Big(1 << 20, 4)},
        {"CharStrings", top + 7, Big(1 << 20, 4)},
        {"Private DICT", top + topSize - 10, Big(1 << 20, 4)},
    };
    for (const Case &c : far) {
        std::string bytes = whole;
        bytes.replace(c.at, c.bytes.size(), c.bytes);
        EXPECT_EQ(Scan(bytes), 0) << c.what;
        EXPECT_NE(errors.text().find(std::string(c.what)), std::string::npos) << c.what;
    }
}

TEST_F(Cff, WidthFromTheFirstStackClearingOperator) {
    // A nominal width of 100 and a default width of 7.
    const std::string nominal = Int(100) + Op(21) + Int(7) + Op(20);
    // A width shows as one operand too many for the first operator that clears the stack, and it
    // is stored less the nominal width. rmoveto needs two, so a third in front gives 50 + 100 =
    // 150, while two alone mean the default 7. hstem takes pairs, so an odd count gives -5 + 100 =
    // 95. A plain endchar takes none, so 3 gives 103.
    struct Case {
        std::string charstring;
        float width;
    } cases[] = {
        {N(50) + N(10) + N(20) + T(kRmoveto) + T(kEndchar), 150},
        {N(10) + N(20) + T(kRmoveto) + T(kEndchar), 7},
        {N(-5) + N(0) + N(10) + T(kHstem) + T(kEndchar), 95},
        {N(3) + T(kEndchar), 103},
    };
    for (const Case &c : cases) {
        // Called for the walk it makes, which leaves the width in font.walk; the text is not
        // needed.
        Type1(c.charstring, nominal);
        EXPECT_EQ(font.walk.width, c.width);
    }
}

TEST_F(Cff, Type1Output) {
    // The flat curve adds up its horizontal steps, 10 + 20 + 30 = 60. In the flex that rises 10,
    // the reference point lies 60 along the baseline, and the next move of -50 goes back to the
    // first control point at 10. The end, 120 0, is the sum of the six horizontal steps, and 50 is
    // the flex height that Type 1 takes. The accent case gets a side bearing of 0 in front of its
    // four operands.
    struct Case {
        const char *what;
        std::string charstring;
        const char *type1;
    } cases[] = {
        {"curve with vertical deltas 0 is a line",
         N(10) + N(20) + T(kRmoveto) + N(10) + N(0) + N(20) + N(0) + N(30) + N(0) + T(kRrcurveto) +
             T(kEndchar),
         "10 20 rmoveto 60 hlineto closepath"},
        {"hvcurveto and vhcurveto shapes",
         N(0) + N(0) + T(kRmoveto) + N(10) + N(0) + N(20) + N(20) + N(0) + N(30) + T(kRrcurveto) +
             N(0) + N(10) + N(20) + N(20) + N(30) + N(0) + T(kRrcurveto) + T(kEndchar),
         "0 vmoveto 10 20 20 30 hvcurveto 10 20 20 30 vhcurveto closepath"},
        {"closepath before every moveto but the first",
         N(5) + N(0) + T(kRmoveto) + N(0) + N(5) + T(kRmoveto) + N(5) + N(5) + T(kRlineto) +
             T(kEndchar),
         "5 hmoveto closepath 5 vmoveto 5 5 rlineto closepath"},
        {"stems before drawing",
         N(10) + N(20) + T(kHstem) + N(5) + N(15) + T(kVstem) + N(0) + N(0) + T(kRmoveto) +
             T(kEndchar),
         "10 20 hstem 5 15 vstem 0 vmoveto"},
        {"seac", N(100) + N(200) + N(65) + N(194) + T(kEndchar), "0 100 200 65 194 seac"},
        {"horizontal flex rising 10 is a Type 1 flex",
         N(0) + N(0) + T(kRmoveto) + N(10) + N(20) + N(10) + N(30) + N(30) + N(20) + N(10) +
             T(kHflex) + T(kEndchar),
         "0 vmoveto 1 callsubr 60 0 rmoveto 2 callsubr -50 0 rmoveto 2 callsubr 20 10 rmoveto "
         "2 callsubr 30 0 rmoveto 2 callsubr 30 0 rmoveto 2 callsubr 20 -10 rmoveto 2 callsubr 10 "
         "0 rmoveto 2 callsubr 50 120 0 0 callsubr closepath"},
        {"horizontal flex rising 30 is two curves",
         N(0) + N(0) + T(kRmoveto) + N(10) + N(20) + N(30) + N(30) + N(30) + N(20) + N(10) +
             T(kHflex) + T(kEndchar),
         "0 vmoveto 10 0 20 30 30 0 rrcurveto 30 0 20 -30 10 0 rrcurveto closepath"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Type1(c.charstring), c.type1) << c.what;
    // The flex rising 30 is too high for the Type 1 form, so it is reported and drawn as curves.
    // The d value is its whole displacement, 10 + 20 + 30 + 30 + 20 + 10 = 120 across and 0 up.
    EXPECT_NE(errors.text().find("The flex 10,0 20,30 30,0 30,0 20,-30 10,0 (d=120,0) will be "
                                 "curve\n"),
              std::string::npos);
}

TEST_F(Cff, RoundingIsReportedForCoordinatesNotStems) {
    // The two stem numbers are fractions as well, but they must bring no warning. Of the move, 2
    // is whole, so there is exactly one message.
    Type1(N(0.5) + N(1.25) + T(kHstem) + N(10.5) + N(2) + T(kRmoveto) + T(kEndchar));
    EXPECT_EQ(log.count("CFF_WARNING: Rounded value (move): 10.5 -> 10"), 1) << log.all();
    EXPECT_EQ(log.count("Rounded value (stem"), 0);
}

TEST_F(Cff, HintMasksBecomeSharedSubroutines) {
    Spec spec;
    // two stems; the same mask twice, then a different one
    std::string stems = N(10) + N(20) + N(50) + N(20) + T(kHstemhm);
    spec.charstrings = {T(kEndchar), stems + T(kHintmask) + std::string(1, char(0x80)) + N(1) +
                                         N(1) + T(kRmoveto) + T(kHintmask) +
                                         std::string(1, char(0x80)) + N(1) + N(1) + T(kRlineto) +
                                         T(kHintmask) + std::string(1, char(0x40)) + T(kEndchar)};
    ASSERT_EQ(Scan(Build(spec)), 1) << errors.text();
    ASSERT_EQ(CFF_ConvertFont(&font, 0), 1);
    const std::vector<CffGeneratedSubr> &subrs = font.walk.subrs;
    // Five fixed subroutines and one for each different mask; the repeated mask shares number 5.
    ASSERT_EQ(subrs.size(), 7u);
    const char *standard[] = {"3 0 callothersubr pop pop setcurrentpoint return",
                              "0 1 callothersubr return",
                              "0 2 callothersubr return",
                              "return",
                              "1 3 callothersubr pop callsubr return",
                              "10 20 hstem return",
                              "80 20 hstem return"};
    for (size_t k = 0; k < subrs.size(); k++) {
        EXPECT_EQ(subrs[k].index, int32_t(k));
        EXPECT_EQ(subrs[k].bytes.substr(0, 4), "QOR:");
        // The four bytes "QOR:" stand before the charstring proper, so the disassembler starts
        // after them and gets a length that is 4 less.
        EXPECT_EQ(T1_Disassemble((const uint8_t *)subrs[k].bytes.data() + 4,
                                 int32_t(subrs[k].bytes.size()) - 4),
                  standard[k]);
    }
    const CffConvertedGlyph &glyph = font.walk.glyphs[1];
    // "5 4 callsubr" hands number 5 to subroutine 4, which changes the hints by running it. It
    // appears twice for the repeated mask, and 6 follows for the other one.
    EXPECT_EQ(
        T1_Disassemble((const uint8_t *)glyph.bytes.data() + 4, int32_t(glyph.bytes.size()) - 4),
        "0 0 hsbw 5 4 callsubr 1 1 rmoveto 5 4 callsubr 1 1 rlineto 6 4 callsubr closepath "
        "endchar");
    // Counts the uses and not the subroutines: three masks, though two are the same.
    EXPECT_EQ(font.walk.hintReplacements, 3);
}

TEST_F(Cff, SubroutineCallsAreBounded) {
    Spec spec;
    // local subr 0 calls itself, subr 1 itself four times; glyph 1 calls an index beyond the
    // Subrs
    std::string four;
    // With so few subroutines the number in a charstring is the index less 107, so -107 means 0,
    // -106 means 1 and 5 means 112.
    for (int k = 0; k < 4; k++)
        four += N(-106) + T(kCallsubr);
    spec.charstrings = {N(-107) + T(kCallsubr) + T(kEndchar), N(5) + T(kCallsubr) + T(kEndchar),
                        N(-106) + T(kCallsubr) + T(kEndchar)};
    spec.subrs = {N(-107) + T(kCallsubr) + T(kReturn), four + T(kReturn)};
    ASSERT_EQ(Scan(Build(spec)), 1) << errors.text();
    EXPECT_EQ(CFF_Scan_BBox(&font, 0, 0), 0);
    EXPECT_NE(errors.text().find("nested deeper than 10 levels"), std::string::npos);
    CFF_Scan_BBox(&font, 0, 1);
    EXPECT_NE(errors.text().find("CFF_Scan_Error: Call Subr(112) out of range\n"),
              std::string::npos);
    // Four calls on each of ten levels could come to about a million, so the depth limit alone
    // would not keep this walk short. A call refused for its depth does not end the walk, and the
    // step limit does.
    CFF_Scan_BBox(&font, 0, 2);
    EXPECT_NE(errors.text().find("takes more than 200000 steps"), std::string::npos);
}

TEST_F(Cff, TraceAndEmptyBox) {
    Spec spec;
    spec.charstrings = {T(kEndchar),
                        N(10) + N(20) + T(kRmoveto) + N(5) + N(5) + T(kRlineto) + T(kEndchar)};
    ASSERT_EQ(Scan(Build(spec)), 1);
    CFF_Scan_BBox(&font, 0, 0);
    // A glyph that draws nothing has a box of zeros, not the extremes a search for the smallest
    // and largest would start from.
    EXPECT_EQ(font.walk.xmin, 0);
    EXPECT_EQ(font.walk.xmax, 0);
    CFF_Convert(&font, 0, 1);
    // Points are traced in absolute coordinates: 10 + 5 and 20 + 5 give 15 25. The name is "space"
    // because Build gives glyph 1 string id 1. The earlier box scan adds nothing to the trace.
    EXPECT_EQ(trace.text(), "/space { % (1/0)\n10 20 m\n15 25 l\n");
    // The box begins at the path's first point, so the origin does not widen it.
    EXPECT_EQ(font.walk.xmin, 10);
    EXPECT_EQ(font.walk.ymax, 25);
}

// Latin Modern's OpenType CFF: names and control boxes as fontTools gives them, and every
// glyph's Type 1 conversion draws the same outline.
TEST(CffLatinModern, AgreesWithFontTools) {
    std::string otf = TexFont("lmroman10-regular.otf");
    if (otf.empty() || !Have("/usr/bin/python3")) GTEST_SKIP() << "no Latin Modern or fontTools";
    for (const char *mode : {"bbox", "outlines"}) {
        // Output leaves the status alone if the command cannot be started, and -1 then fails the
        // check.
        int status = -1;
        std::string report =
            Output(std::string("/usr/bin/python3 " FONT_TESTS_DIR "/cff_check.py ") + mode +
                       " " CFFPROBE_PATH " " + otf + " 2>&1",
                   &status);
        EXPECT_EQ(status, 0) << report;
        // The glyph count is part of the text looked for, so a run that compared nothing cannot
        // pass.
        EXPECT_NE(report.find("821 glyphs, 0 "), std::string::npos) << report;
    }
}

} // namespace
