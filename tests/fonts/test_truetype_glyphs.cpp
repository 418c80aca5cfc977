// The Type 1 outline interpreter and the glyph and character map writers of the TrueType
// builder: points, contours and stems of small charstrings, the bytes of a glyph with and
// without its hinting program, and the segments of the character maps.
#include "fontformats/big_endian.h"
#include "fontformats/charstring.h"
#include "fonts/truetype_internal.h"
#include "kernel/operands.h"
#include "tests/support/interpreter_test.h"

#include <initializer_list>

namespace {

// A plain charstring: numbers, and operators written as -1 - code.
std::string CharString(std::initializer_list<int32_t> tokens) {
    std::string bytes;
    unsigned char buffer[8];
    // The sign tells the two kinds apart, so a negative number cannot be written with this helper.
    for (int32_t token : tokens) {
        unsigned char *end = token < 0 ? WriteCharstringOp(-1 - token, buffer)
                                       : WriteCharstringInteger(token, buffer);
        bytes.append((const char *)buffer, size_t(end - buffer));
    }
    return bytes;
}
// Subtracting from -1 keeps code 0 negative too, and the same step undoes it: code 9 becomes -10,
// and -1 - -10 is 9 again.
constexpr int32_t Op(int code) {
    return -1 - code;
}
class TrueTypeGlyphsTest : public InterpreterTest {
  protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        MakeTTF = MakeTTFState();
        font_ = std::make_unique<Type1FontContext>();
        // With lenIV at -1 charstrings are plain bytes, without encryption or leading random
        // bytes, so the tests can pass them as built.
        font_->lenIV = -1;
        T1Outline = T1OutlineState();
        // A raw pointer: font_ keeps ownership and must outlive its use in T1Outline.
        T1Outline.font = font_.get();
        T1Outline.reset();
    }
    void TearDown() override {
        // Drops the pointer to the font before the fixture's destructor frees it.
        T1Outline = T1OutlineState();
        MakeTTF = MakeTTFState();
        InterpreterTest::TearDown();
    }
    void Interpret(const std::string &bytes) {
        // Does not reset T1Outline, so a test that interprets twice must call reset() in between
        // if it wants a fresh outline.
        T1_CharPath((const unsigned char *)bytes.data(), int32_t(bytes.size()));
        // Ends a contour that the charstring left open.
        T1_CloseContour();
    }
    std::unique_ptr<Type1FontContext> font_;
};

TEST_F(TrueTypeGlyphsTest, ALineGlyphGivesItsPointsContourAndWidth) {
    // 0 500 hsbw 100 0 rmoveto 0 700 rlineto closepath endchar
    Interpret(CharString({0, 500, Op(kHsbw), 100, 0, Op(kRmoveto), 0, 700, Op(kRlineto),
                          Op(kClosepath), Op(kEndchar)}));
    const T1OutlineState &s = T1Outline;
    ASSERT_EQ(s.points.size(), 2u);
    EXPECT_EQ(s.points[0].x, 100);
    EXPECT_EQ(s.points[0].y, 0);
    EXPECT_EQ(s.points[1].x, 100);
    EXPECT_EQ(s.points[1].y, 700);
    EXPECT_TRUE(s.points[0].onCurve && s.points[1].onCurve);
    // An end is the index of the contour's last point, so two points give 1.
    EXPECT_EQ(s.ends, std::vector<int32_t>{1});
    EXPECT_EQ(s.wx, 500);
}

TEST_F(TrueTypeGlyphsTest, ACubicBecomesTwoQuadraticsAndALargeOneIsSplit) {
    // 0 100 100 0 0 -100 rrcurveto from (0, 0)
    T1_CurveToQuadratic(0, 100, 100, 0, 0, -100);
    const std::vector<GlyphPoint> &p = T1Outline.points;
    // The cubic has the controls (0, 100) and (100, 100) and ends at (100, 0). Each new control
    // lies three quarters of the way from an end to the cubic control next to it: (0, 75) and
    // (100, 75). The quadratics meet at (50, 75), halfway between two off-curve points, which
    // TrueType implies without storing it.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(std::vector<int32_t>({p[0].x, p[0].y, p[0].onCurve}),
              std::vector<int32_t>({0, 75, 0}));
    EXPECT_EQ(std::vector<int32_t>({p[1].x, p[1].y, p[1].onCurve}),
              std::vector<int32_t>({100, 75, 0}));
    EXPECT_EQ(std::vector<int32_t>({p[2].x, p[2].y, p[2].onCurve}),
              std::vector<int32_t>({100, 0, 1}));
    // ten times larger: the two quadratics would stray too far, so the halves get two each
    T1Outline.reset();
    T1_CurveToQuadratic(0, 1000, 1000, 0, 0, -1000);
    // Two halves of three points. The third point ends the first half at the cubic's middle: x is
    // (3 * 1000 + 1000) / 8 = 500 and y is (3 * 1000 + 3 * 1000) / 8 = 750.
    ASSERT_EQ(T1Outline.points.size(), 6u);
    EXPECT_EQ(T1Outline.points[2].x, 500);
    EXPECT_EQ(T1Outline.points[2].y, 750);
}

TEST_F(TrueTypeGlyphsTest, StemsInAZoneAreAnchoredFromTheZonesEdge) {
    // One zone runs from -10 to 0 and the other from 450 to 460; the stems below are anchored at 0
    // and 450, the edges nearest the glyph's middle.
    T1Outline.zones = {{0, -10, 0}, {460, 450, 1}};
    std::string bytes = CharString(
        {0, 500, Op(kHsbw), 0, 20, Op(kHstem), 430, 20, Op(kHstem), 100, 200, Op(kHstem)});
    Interpret(bytes);
    const std::vector<HStem> &h = T1Outline.hStems;
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h[0].pos, 0);
    EXPECT_EQ(h[0].width, 20);
    EXPECT_EQ(MakeTTF.CvtValues[size_t(h[0].cvtIndex)], 0);
    // The stem was given as 430 to 450. Its upper edge touches the zone, so the stem is turned
    // round: it starts at 450 and its width is -20.
    EXPECT_EQ(h[1].pos, 450);
    EXPECT_EQ(h[1].width, -20);
    EXPECT_EQ(MakeTTF.CvtValues[size_t(h[1].cvtIndex)], 450);
    // The stem from 100 to 300 touches neither zone and gets no control value.
    EXPECT_EQ(h[2].cvtIndex, -1);
}

TEST_F(TrueTypeGlyphsTest, BadCommandsAndSubroutinesAreLoggedAndSkipped) {
    std::string bytes =
        CharString({0, 500, Op(kHsbw), 5, Op(kCallsubr), 0, 7, Op(kCallothersubr), Op(kPop), 2}) +
        "\x10" + // an unassigned command
        CharString({50, 60, Op(kSetcurrentpoint), Op(kEndchar)});
    // One run must yield the five messages below, which shows that a bad command does not stop the
    // ones after it.
    Interpret(bytes);
    EXPECT_TRUE(log.contains("Illegal call of unexistant subroutine: 5"));
    EXPECT_TRUE(log.contains("Illegal call of unexistant othersubr: 7"));
    EXPECT_TRUE(log.contains("Font-ERROR: Empty stack after OtherSubr"));
    EXPECT_TRUE(log.contains("WARNING: charpath unknown CS code: 16"));
    EXPECT_TRUE(log.contains("Font-WARNING: Non-matched `setcurrentpoint' 50,60 != 0,0"));
    // a subroutine that calls itself ends at the nesting bound
    PSObject self = PS_newstring(2);
    std::string call = CharString({0, Op(kCallsubr)});
    memcpy(self.value.string, call.data(), 2);
    font_->subrs = {self};
    font_->subrCount = 1;
    // The outer call enters subroutine 0, whose body is the same call; without a bound on nesting
    // this would never return.
    Interpret(call);
    EXPECT_TRUE(T1Outline.points.empty());
    // too many points end the glyph
    T1Outline.reset();
    std::string many = CharString({0, 500, Op(kHsbw), 10, 10, Op(kRmoveto)});
    // The lines must outnumber the limit, so raise 3000 if kMaxGlyphPoints less the reserve ever
    // comes near it.
    for (int i = 0; i < 3000; i++)
        many += CharString({1, 1, Op(kRlineto)});
    Interpret(many);
    // The cut comes before the full size, which leaves the reserve free.
    EXPECT_EQ(T1Outline.points.size(), size_t(kMaxGlyphPoints - kGlyphPointReserve));
    EXPECT_TRUE(log.contains("ERROR MakeTTF: Too many path points, truncate them"));
}

TEST_F(TrueTypeGlyphsTest, GlyphBytesWithoutHintsAndASpaceGlyph) {
    std::unique_ptr<TTFFile> file = TTF_NewFile();
    // Without hint processing the stems are not needed, so null is passed for them.
    MakeTTF.ProcessHints = 0;
    GlyphPoint box[4] = {
        {1, 10, 0, -1, -1}, {1, 10, 700, -1, -1}, {1, 20, 700, -1, -1}, {1, 20, 0, -1, -1}};
    int32_t ends[2] = {3, 4};
    // The result is the new glyph's index: 0 for the box, 1 for the space.
    EXPECT_EQ(MakeTTF_Glyph(file.get(), 1, ends, box, nullptr, nullptr, 500), 0);
    EXPECT_EQ(MakeTTF_Glyph(file.get(), 0, ends + 1, nullptr, nullptr, nullptr, 250), 1);
    const TTFTable *glyf = file->slots[kTTFGlyf], *loca = file->slots[kTTFLoca],
                   *hmtx = file->slots[kTTFHmtx];
    // 10 header, 2 contour end, 2 + 1 instructions, 4 flags, 16 deltas; then padded to 4
    // when the space glyph's offset goes into loca
    ASSERT_EQ(glyf->length, 36u);
    EXPECT_EQ(BigEndian16(glyf->body.get() + 12), 1u);
    // 0x7A is ROFF, which turns rounding off; it is the whole program of a glyph without hints.
    EXPECT_EQ(glyf->body[14], 0x7A);
    // Only the on-curve bit is set, so the coordinates are stored as 16-bit deltas: 4 points * 2
    // axes * 2 bytes = 16.
    EXPECT_EQ(glyf->body[15], 1);
    ASSERT_EQ(loca->length, 8u);
    EXPECT_EQ(BigEndian32(loca->body.get()), 0u);
    EXPECT_EQ(BigEndian32(loca->body.get() + 4), 36u); // padded to 4 before the next glyph
    // A glyph takes four bytes here, the advance width and then the left side bearing. The box's
    // bearing is its smallest x, 10, and the space, without points, gets 0.
    ASSERT_EQ(hmtx->length, 8u);
    EXPECT_EQ(BigEndian16(hmtx->body.get() + 2), 10u);
    EXPECT_EQ(BigEndian16(hmtx->body.get() + 4), 250u);
    EXPECT_EQ(BigEndian16(hmtx->body.get() + 6), 0u);
    EXPECT_EQ(MakeTTF.MaxpValues[kMaxpNumGlyphs], 2);
    // The space has no points and leaves the font's bounds as the box set them.
    EXPECT_EQ(MakeTTF.xMax, 20);
}

TEST_F(TrueTypeGlyphsTest, AStemInTheBaselineZoneGetsMiapMirpAndAlignrp) {
    std::unique_ptr<TTFFile> file = TTF_NewFile();
    HStem stems[1] = {{0, 20, TTF_CvtIndex(0)}};
    // two points on the lower edge, one on the upper edge
    GlyphPoint points[4] = {
        {1, 0, 0, 0, -1}, {1, 0, 20, kSecondEdge, -1}, {1, 50, 20, -1, -1}, {1, 50, 0, 0, -1}};
    // The control value for position 0 exists before the glyph is written, but the one for the
    // width 20 does not.
    int32_t ends[2] = {3, 4};
    MakeTTF_Glyph(file.get(), 1, ends, points, stems, nullptr, 100);
    const TTFTable *glyf = file->slots[kTTFGlyf];
    // A 10-byte header and one 2-byte contour end put the program's length at 12 and its first
    // instruction at 14.
    uint32_t length = BigEndian16(glyf->body.get() + 12);
    std::vector<int> program(glyf->body.get() + 14, glyf->body.get() + 14 + length);
    // SVTCA[y]; 0 cvt(0) MIAP; 3 ALIGNRP; 1 cvt(20) MIRP; IUP[y] IUP[x]
    std::vector<int> want = {0x00, 0xB0, 0, 0xB0, 0, 0x3F, 0xB0, 3,
                             0x3C, 0xB0, 1, 0xB0, 1, 0xFD, 0x30, 0x31};
    EXPECT_EQ(program, want);
    // The glyph writer added the width 20 at index 1, the number pushed just before MIRP. The
    // point at (50, 20) has no stem reference, so no instruction names it.
    EXPECT_EQ(MakeTTF.CvtValues, std::vector<uint16_t>({0, 20}));
    EXPECT_EQ(MakeTTF.MaxpValues[kMaxpSizeOfInstructions], want.size());
}

// The glyph a format 4 subtable gives a code (0 when none).
uint32_t Format4Glyph(const uint8_t *subtable, uint32_t code) {
    // The header stores twice the segment count. The four arrays follow one another, with a 2-byte
    // pad after the ends: for two segments the ends are at 14, starts at 20, deltas at 24 and
    // range offsets at 28.
    uint32_t segments = BigEndian16(subtable + 6) / 2;
    for (uint32_t s = 0; s < segments; s++) {
        uint32_t end = BigEndian16(subtable + 14 + 2 * s);
        // Segments are sorted by end, so the first whose end reaches the code is the only one that
        // can hold it.
        if (end < code) continue;
        uint32_t start = BigEndian16(subtable + 16 + 2 * segments + 2 * s);
        if (start > code) return 0;
        uint32_t delta = BigEndian16(subtable + 16 + 4 * segments + 2 * s);
        uint32_t rangeAt = 16 + 6 * segments + 2 * s;
        uint32_t range = BigEndian16(subtable + rangeAt);
        // Deltas work modulo 65536, so a glyph number below its code is reached by wrapping.
        if (range == 0) return (code + delta) & 0xFFFF;
        // The range offset counts bytes from its own place in the table, not from the start of the
        // subtable.
        return BigEndian16(subtable + rangeAt + range + 2 * (code - start));
    }
    return 0;
}

TEST_F(TrueTypeGlyphsTest, UnicodeSegmentsBridgeShortGaps) {
    // From 0x43 to 0x46 two codes are missing and one segment spans them; from 0x41 to 0x47 five
    // are missing and a new segment starts.
    struct Case {
        std::vector<uint32_t> codes;
        std::vector<uint32_t> starts, ends;
    } cases[] = {{{0x41, 0x42, 0x43, 0x46}, {0x41, 0xFFFF}, {0x46, 0xFFFF}},
                 {{0x41, 0x47}, {0x41, 0x47, 0xFFFF}, {0x41, 0x47, 0xFFFF}},
                 // U+FFFF is the closing segment's alone
                 {{0x41, 0xFFFE, 0xFFFF}, {0x41, 0xFFFE, 0xFFFF}, {0x41, 0xFFFE, 0xFFFF}}};
    for (const Case &c : cases) {
        std::unique_ptr<TTFFile> file = TTF_NewFile();
        UniMap map;
        for (uint32_t code : c.codes) {
            // The map is split into pages of 256 codes by the high byte, and a page without codes
            // stays null.
            if (!map[code >> 8]) map[code >> 8] = std::make_unique<UniMapPage>();
            (*map[code >> 8])[code & 0xFF] = int32_t(code & 0x7FFF);
        }
        MakeTTF_UnicodeCmap(file.get(), map);
        // The subtable starts after the 4-byte `cmap' header and one 8-byte encoding record.
        const uint8_t *b = file->slots[kTTFCmap]->body.get() + 12;
        uint32_t segments = BigEndian16(b + 6) / 2;
        ASSERT_EQ(segments, c.starts.size());
        std::vector<uint32_t> starts, ends;
        for (uint32_t s = 0; s < segments; s++) {
            ends.push_back(BigEndian16(b + 14 + 2 * s));
            starts.push_back(BigEndian16(b + 16 + 2 * segments + 2 * s));
        }
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(ends, c.ends);
        // the closing segment maps U+FFFF to glyph 0
        EXPECT_EQ(BigEndian16(b + 16 + 6 * segments - 2), 1u);
        EXPECT_EQ(Format4Glyph(b, 0xFFFF), 0u);
        for (uint32_t code : c.codes) {
            // The third case gives U+FFFF a glyph, yet the lookup must return 0, as checked above.
            if (code != 0xFFFF) {
                EXPECT_EQ(Format4Glyph(b, code), code & 0x7FFF);
            }
        }
        if (c.codes.size() == 4) {
            // 0x44 lies inside the segment from 0x41 to 0x46, so its entry in the glyph array must
            // be 0; a plain delta would give it a glyph.
            EXPECT_EQ(Format4Glyph(b, 0x44), 0u); // a bridged gap
        }
    }
}

TEST_F(TrueTypeGlyphsTest, AUnicodeCmapStopsBeforeItsLengthPasses16Bits) {
    // every code mapped: a page is one segment of 520 bytes, so 125 pages fit in 65535
    std::unique_ptr<TTFFile> file = TTF_NewFile();
    UniMap map;
    // Fills the pages of the whole 16-bit range, far more than the subtable can hold.
    for (auto &page : map) {
        page = std::make_unique<UniMapPage>();
        page->fill(7);
    }
    MakeTTF_UnicodeCmap(file.get(), map);
    const TTFTable *cmap = file->slots[kTTFCmap];
    const uint8_t *b = cmap->body.get() + 12;
    // The subtable's own length field has 16 bits, and this check fails if the real length
    // outgrows it.
    EXPECT_EQ(BigEndian16(b + 2), cmap->length - 12);
    // The 16 fixed bytes, 8 for the closing segment and 125 pages of 8 + 256 * 2 bytes make 65024.
    // One page more would be 65544, above 65535.
    EXPECT_EQ(cmap->length - 12, 16 + 8 + 125 * 520u);
    // The 125 pages and the closing segment.
    EXPECT_EQ(BigEndian16(b + 6) / 2, 126u);
    EXPECT_EQ(Format4Glyph(b, 0x0000), 7u);
    // 0x7C is 124, so this is the last code of the 125th page; U+7D00 begins the first page left
    // out.
    EXPECT_EQ(Format4Glyph(b, 0x7CFF), 7u);
    EXPECT_EQ(Format4Glyph(b, 0x7D00), 0u);
    EXPECT_TRUE(log.contains("WARNING: Unicode cmap is full, no glyphs for the codes from U+7D00"));
}

} // namespace
