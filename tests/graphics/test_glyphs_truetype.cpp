// TrueType glyphs: DejaVu against fontTools, and small fonts built here for each rule and
// each refusal of broken data.
#include "glyph_test.h"

#include <fstream>
#include <iterator>

namespace {

using namespace glyph_test;
using glyph::Outcome;

// Both sides of the comparison use this path: it goes into the fontTools command line and is
// opened here as well, so the two outlines come from one file.
constexpr const char *kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Holds a font together with the bytes it is read from. The reader looks into `data` and
// `font.reader` points at the `reader` member, so a copy of this struct would still point into the
// one it was copied from. Fill `data` before Load, and don't resize it afterwards.
struct Loaded {
    std::vector<uint8_t> data;
    SpanSfntReader reader{Bytes()};
    glyph::TrueTypeFont font;
    bool ok = false;
};

// Replaces the empty reader with one over the bytes now in `data`, links the font to it, then
// reads the table directory. The result lands in `ok`, which callers check before they draw.
void Load(Loaded *loaded) {
    loaded->reader = SpanSfntReader(loaded->data);
    loaded->font.reader = &loaded->reader;
    loaded->ok = glyph::TrueType_ReadTables(loaded->reader, &loaded->font.tables);
}

// DejaVu's accented letters are composites, some of composites (uni01D5: U, dieresis, macron).
TEST(TrueTypeGlyphs, DejaVuMatchesFontTools) {
    std::vector<OracleGlyph> expected;
    // RunOracle also serves the Type 1 tests, where it fills in a font; here that argument has no
    // use.
    MemoryType1Font unused;
    if (!RunOracle(std::string("truetype ") + kDejaVu +
                       " H e l o comma T X g S O ampersand at aacute Aring onehalf uni01D5 "
                       "uni01DA napostrophe space",
                   &unused, &expected)) {
        // FAIL returns from the test, so in CI a missing tool is an error and the skip below is
        // reached only elsewhere.
        if (InCI()) FAIL() << "fontTools or DejaVu missing";
        GTEST_SKIP() << "fontTools or DejaVu missing";
    }
    Loaded loaded;
    std::ifstream in(kDejaVu, std::ios::binary);
    loaded.data.assign(std::istreambuf_iterator<char>(in), {});
    Load(&loaded);
    ASSERT_TRUE(loaded.ok);
    EXPECT_EQ(loaded.font.tables.unitsPerEm, 2048);
    for (const OracleGlyph &want : expected) {
        SCOPED_TRACE(want.name);
        RecordingSink sink;
        int32_t advance;
        LogCapture log;
        // With the default Affine the outline stays in font units, the units the oracle reports.
        // ASSERT stops here on a refusal, before `advance` is read.
        ASSERT_EQ(
            glyph::TrueType_GlyphOutline(loaded.font, want.index, glyph::Affine(), sink, &advance),
            Outcome::kDone);
        EXPECT_EQ(log.all(), "");
        EXPECT_EQ(advance, want.width);
        std::vector<Contour> drawn = sink.Drawn();
        EXPECT_EQ(drawn.size(), want.contours.size());
        // Control points are whole units and a run of two off-curve points is one cubic.
        EXPECT_LT(OutlineDistance(drawn, want.contours), 3.0);
    }
}

// A small sfnt: head, hhea, hmtx, maxp, loca (long offsets) and glyf from the glyphs given.
class FontBuilder {
  public:
    // The position in this vector is the glyph index. An empty entry gives two equal loca offsets,
    // which is how a glyph without an outline is stored.
    std::vector<std::vector<uint8_t>> glyphs;
    // False drops the loca table from the directory and the file, while glyf stays.
    bool withLoca = true;
    uint16_t unitsPerEm = 1000;

    // Lays the font out in three steps: glyph data with their offsets and metrics, then the
    // fixed-size tables, zero except for the fields set here, then the directory followed by the
    // table bodies. The builder is left unchanged, so one builder can serve many draws.
    std::vector<uint8_t> Build() const {
        std::vector<uint8_t> glyf, loca, hmtx;
        for (const auto &g : glyphs) {
            // The offset is taken before the glyph is appended, so it marks the start. A first
            // glyph of 29 bytes gives the offsets 0 and 29; nothing pads the glyphs to an even
            // length.
            Put32(loca, uint32_t(glyf.size()));
            glyf.insert(glyf.end(), g.begin(), g.end());
            // Advance 500 and left side bearing 0 for each glyph; the 500 is what the cases expect
            // back.
            Put16(hmtx, 500);
            Put16(hmtx, 0);
        }
        // One offset more than there are glyphs: glyph i runs from entry i to entry i + 1, so the
        // last glyph needs this end.
        Put32(loca, uint32_t(glyf.size()));
        std::vector<uint8_t> head(54), hhea(36), maxp(6);
        Set32(head, 0, 0x10000);
        Set32(head, 12, glyph::kHeadMagic);
        Set16(head, 18, unitsPerEm);
        // indexToLocFormat 1 says that loca holds 32-bit byte offsets, matching the Put32 calls
        // above. With 0 they would be read as 16-bit halves of offsets.
        Set16(head, 50, 1);
        Set32(hhea, 0, 0x10000);
        // As many full metrics as glyphs, so each glyph has its own advance in hmtx. maxp below
        // must carry the same count.
        Set16(hhea, 34, uint16_t(glyphs.size()));
        Set32(maxp, 0, 0x10000);
        Set16(maxp, 4, uint16_t(glyphs.size()));
        // Sorted by tag, as a table directory has to be. The entries point at the local vectors,
        // which must be complete by now because their sizes go into the directory.
        std::vector<std::pair<const char *, const std::vector<uint8_t> *>> tables = {
            {"glyf", &glyf}, {"head", &head}, {"hhea", &hhea}, {"hmtx", &hmtx}, {"maxp", &maxp}};
        // Position 4 lies between hmtx and maxp, which keeps the tags sorted.
        if (withLoca) tables.insert(tables.begin() + 4, {"loca", &loca});
        std::vector<uint8_t> font;
        Put32(font, 0x10000);
        Put16(font, uint16_t(tables.size()));
        Put16(font, 0);
        Put16(font, 0);
        Put16(font, 0);
        // The first body follows the 12-byte header and one 16-byte record per table: offset 108
        // with six tables, 92 without loca.
        uint32_t offset = uint32_t(12 + 16 * tables.size());
        for (auto &[tag, body] : tables) {
            font.insert(font.end(), tag, tag + 4);
            // The checksum is left at 0; the cases below draw from such fonts.
            Put32(font, 0);
            Put32(font, offset);
            Put32(font, uint32_t(body->size()));
            offset += uint32_t(body->size());
        }
        // The bodies must follow in the order of the records above, since the offsets were summed
        // in that order.
        for (auto &[tag, body] : tables)
            font.insert(font.end(), body->begin(), body->end());
        return font;
    }

    // Put16 and Put32 append, Set16 and Set32 overwrite bytes that must already exist. All four
    // write the high byte first, as sfnt data require.
    static void Put16(std::vector<uint8_t> &out, uint16_t v) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    static void Put32(std::vector<uint8_t> &out, uint32_t v) {
        Put16(out, uint16_t(v >> 16));
        Put16(out, uint16_t(v));
    }
    static void Set16(std::vector<uint8_t> &out, size_t at, uint16_t v) {
        out[at] = uint8_t(v >> 8);
        out[at + 1] = uint8_t(v);
    }
    static void Set32(std::vector<uint8_t> &out, size_t at, uint32_t v) {
        Set16(out, at, uint16_t(v >> 16));
        Set16(out, at + 2, uint16_t(v));
    }
};

// Coordinates here are absolute; Simple turns them into the deltas of the file format.
struct GlyphPoint {
    int16_t x, y;
    bool on;
};

// A simple glyph of one contour, every coordinate a 16-bit delta.
std::vector<uint8_t> Simple(std::initializer_list<GlyphPoint> points) {
    // Ten header bytes: the contour count, set to 1 through its low byte, and a bounding box left
    // at 0.
    std::vector<uint8_t> g(10);
    g[1] = 1;
    // The index of the contour's last point, from which a reader gets the number of points; the 0
    // after it is the instruction length. The list must hold at least one point.
    FontBuilder::Put16(g, uint16_t(points.size() - 1));
    FontBuilder::Put16(g, 0);
    // Bit 0 marks an on-curve point. The short and repeat bits stay clear, so there is one flag
    // byte per point and two bytes per delta.
    for (const GlyphPoint &p : points)
        g.push_back(p.on ? 1 : 0);
    // The x deltas come first, then the y deltas, each run starting from 0. The cast keeps the
    // two's complement bits: y going from 600 back to 0 is stored as 0xFDA8.
    int16_t last = 0;
    for (const GlyphPoint &p : points)
        FontBuilder::Put16(g, uint16_t(p.x - last)), last = p.x;
    last = 0;
    for (const GlyphPoint &p : points)
        FontBuilder::Put16(g, uint16_t(p.y - last)), last = p.y;
    return g;
}

// One part of a composite: the glyph index, its offset, and a scale in which 0x4000 is 1.0, so
// 0x2000 halves the part.
struct Component {
    uint16_t glyph;
    int16_t dx, dy;
    int16_t scale; // F2Dot14, 0 for none
};

std::vector<uint8_t> Composite(const std::vector<Component> &components) {
    std::vector<uint8_t> g(10, 0);
    // A contour count of -1 marks the glyph as composite.
    g[0] = g[1] = 0xFF;
    size_t left = components.size();
    for (const Component &c : components) {
        // The bits say that the arguments are words, that they are x and y offsets, that a scale
        // follows, and that another component follows. `left` reaches 0 at the last component: two
        // unscaled ones get 0x0023 and then 0x0003.
        uint16_t flags = 0x0001 | 0x0002 | (c.scale ? 0x0008 : 0) | (--left ? 0x0020 : 0);
        FontBuilder::Put16(g, flags);
        FontBuilder::Put16(g, c.glyph);
        FontBuilder::Put16(g, uint16_t(c.dx));
        FontBuilder::Put16(g, uint16_t(c.dy));
        if (c.scale) FontBuilder::Put16(g, uint16_t(c.scale));
    }
    return g;
}

struct Drawn {
    Outcome outcome;
    int32_t advance;
    std::string calls;
    std::string log;
};

// Builds the font anew and draws one glyph from it. The log capture is opened first so that
// messages from reading the tables are caught too.
Drawn DrawGlyph(const FontBuilder &builder, int32_t index) {
    LogCapture log;
    Loaded loaded;
    loaded.data = builder.Build();
    Load(&loaded);
    Drawn drawn{};
    // Tables that cannot be read are reported as kInvalidFont by this helper itself, so callers
    // need not tell the two kinds of refusal apart.
    if (!loaded.ok) return {Outcome::kInvalidFont, 0, "", log.all()};
    RecordingSink sink;
    drawn.outcome =
        glyph::TrueType_GlyphOutline(loaded.font, index, glyph::Affine(), sink, &drawn.advance);
    drawn.calls = sink.calls;
    drawn.log = log.all();
    return drawn;
}

// `calls` is compared only for kDone, and `log` is a text to be found in the messages; an empty
// one matches whatever was written.
struct Case {
    const char *name;
    int32_t index;
    Outcome outcome;
    int32_t advance;
    const char *calls;
    const char *log;
};

TEST(TrueTypeGlyphs, OutlinesAndRefusals) {
    FontBuilder font;
    // Composites name their parts by position, so new glyphs belong at the end. Glyph 4 names
    // itself, and glyph 5 reaches glyph 0 through glyph 3.
    font.glyphs = {
        /*0*/ Simple({{0, 0, true}, {300, 600, false}, {600, 0, true}}),
        /*1*/ Simple({{0, 0, true}, {0, 300, false}, {300, 300, false}, {300, 0, true}}),
        /*2*/ Simple({{0, 0, false}, {100, 0, false}, {100, 100, false}, {0, 100, false}}),
        /*3*/ Composite({{0, 100, 0, 0x2000}}),
        /*4*/ Composite({{4, 0, 0, 0}}),
        /*5*/ Composite({{3, 10, 20, 0}}),
        /*6*/ {},
        /*7*/ Simple({{0, 0, true}, {0, 10, true}}),
    };
    // Glyph 7's points cut short: its data end inside the y coordinates.
    font.glyphs[7].resize(font.glyphs[7].size() - 1);
    // Glyph 0's control point (300, 600) becomes the cubic controls (200, 400) and (400, 400), two
    // thirds of the way from each end. Glyph 3 halves that curve and also halves its offset of
    // 100, so it starts at x 50; glyph 5 adds (10, 20). Glyph 2 starts halfway between its last
    // and first points, at (0, 50), and 16.67 is cut to 16. Refused glyphs still report the
    // advance 500, while an index past the end draws a box with advance 1000.
    const Case cases[] = {
        {"one off-curve point", 0, Outcome::kDone, 500, "m 0 0 c 200 400 400 400 600 0 z ", ""},
        {"two off-curve points", 1, Outcome::kDone, 500, "m 0 0 c 0 400 300 400 300 0 z ", ""},
        {"no on-curve point", 2, Outcome::kDone, 500,
         "m 0 50 c 0 16 16 0 50 0 c 83 0 100 16 100 50 c 100 83 83 100 50 100 "
         "c 16 100 0 83 0 50 z ",
         ""},
        {"scaled component moves half its offset", 3, Outcome::kDone, 500,
         "m 50 0 c 150 200 250 200 350 0 z ", ""},
        {"component nested in another", 5, Outcome::kDone, 500,
         "m 60 20 c 160 220 260 220 360 20 z ", ""},
        {"composite of itself", 4, Outcome::kInvalidFont, 500, "", "nested too deeply"},
        {"empty glyph", 6, Outcome::kDone, 500, "", ""},
        {"data cut short", 7, Outcome::kInvalidFont, 500, "", "glyph data end inside"},
        {"index past numGlyphs", 8, Outcome::kDone, 1000, "m 0 0 l 0 1000 l 1000 1000 l 1000 0 z ",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Drawn drawn = DrawGlyph(font, c.index);
        EXPECT_EQ(drawn.outcome, c.outcome) << drawn.log;
        EXPECT_EQ(drawn.advance, c.advance);
        if (c.outcome == Outcome::kDone) {
            EXPECT_EQ(drawn.calls, c.calls);
        }
        EXPECT_NE(drawn.log.find(c.log), std::string::npos) << drawn.log;
    }
}

TEST(TrueTypeGlyphs, BrokenTablesAndData) {
    FontBuilder noLoca;
    noLoca.glyphs = {Simple({{0, 0, true}, {0, 10, true}})};
    noLoca.withLoca = false;
    // Without loca the glyph is replaced by the box, and its advance is 1000 instead of the 500 in
    // hmtx.
    Drawn drawn = DrawGlyph(noLoca, 0);
    EXPECT_EQ(drawn.calls, "m 0 0 l 0 1000 l 1000 1000 l 1000 0 z ");
    EXPECT_EQ(drawn.advance, 1000);
    EXPECT_NE(drawn.log.find("WARNING: There is no loca or glyf table"), std::string::npos);

    // Flags that repeat past the last point.
    FontBuilder repeat;
    std::vector<uint8_t> g = Simple({{0, 0, true}, {0, 10, true}});
    // The flags start at byte 14, after the header, one end point and the instruction length. With
    // the repeat bit set, byte 15 is a count: 1 + 5 flags for a glyph of two points.
    g[14] = 1 | 0x08;
    g[15] = 5;
    repeat.glyphs = {g};
    drawn = DrawGlyph(repeat, 0);
    EXPECT_EQ(drawn.outcome, Outcome::kInvalidFont);
    EXPECT_NE(drawn.log.find("repeat past the last point"), std::string::npos);

    // A loca offset past the end of glyf.
    FontBuilder pastGlyf;
    pastGlyf.glyphs = {Simple({{0, 0, true}, {0, 10, true}})};
    std::vector<uint8_t> data = pastGlyf.Build();
    // Loaded by hand instead of through DrawGlyph, because the byte to break is found from the
    // table offset that reading the font yields.
    Loaded loaded;
    loaded.data = data;
    Load(&loaded);
    ASSERT_TRUE(loaded.ok);
    const glyph::SfntTable &loca = loaded.font.tables.loca;
    // The low byte of the second entry goes from 24, the true length of glyf, to 240.
    loaded.data[loca.offset + 7] = 0xF0; // the end offset of glyph 0
    RecordingSink sink;
    int32_t advance;
    LogCapture log;
    EXPECT_EQ(glyph::TrueType_GlyphOutline(loaded.font, 0, glyph::Affine(), sink, &advance),
              Outcome::kInvalidFont);
    EXPECT_NE(log.all().find("loca offset past the glyf table"), std::string::npos);

    // Sixteen components of sixteen components ... seven levels deep.
    FontBuilder fanOut;
    // Glyph k names glyph k + 1 sixteen times, down to the simple glyph 7. That would be 16^7,
    // about 268 million, outlines without any loop, so it is a limit on the number of components
    // that has to stop it.
    for (uint16_t level = 0; level < 7; ++level) {
        fanOut.glyphs.push_back(
            Composite(std::vector<Component>(16, {uint16_t(level + 1), 0, 0, 0})));
    }
    fanOut.glyphs.push_back(Simple({{0, 0, true}, {0, 10, true}}));
    drawn = DrawGlyph(fanOut, 0);
    EXPECT_EQ(drawn.outcome, Outcome::kInvalidFont);
    EXPECT_NE(drawn.log.find("too many components"), std::string::npos) << drawn.log;

    // Too short for a table directory, and a unitsPerEm of 0.
    const uint8_t tiny[6] = {0, 1, 0, 0, 0, 1};
    // Six bytes, where the header alone takes twelve.
    SpanSfntReader reader(tiny);
    glyph::SfntTables tables;
    EXPECT_FALSE(glyph::TrueType_ReadTables(reader, &tables));
    FontBuilder noEm;
    noEm.glyphs = pastGlyf.glyphs;
    noEm.unitsPerEm = 0;
    EXPECT_EQ(DrawGlyph(noEm, 0).outcome, Outcome::kInvalidFont);
}

} // namespace
