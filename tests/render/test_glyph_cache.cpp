// The glyph cache: pages drawn from cached masks are the pages drawn without the cache, pixel
// for pixel, and fonts that share a name never share a glyph.
#include "tests/render/device_page_test.h"

#include <algorithm>
#include <vector>

namespace {

// /mkfont: charstring -> a Type 1 font named Twin whose A is the charstring (unencrypted), 50
// units wide per 1000.
constexpr const char *kTwinFonts =
    "/mkfont { 10 dict begin /cs exch def /FontType 1 def /FontName /Twin def /PaintType 0 def "
    "/FontMatrix [0.001 0 0 0.001 0 0] def /FontBBox [0 0 500 500] def "
    "/Encoding 256 array def 0 1 255 { Encoding exch /.notdef put } for Encoding 65 /A put "
    "/CharStrings 2 dict def CharStrings /A cs put CharStrings /.notdef <8B8B0D0E> put "
    "/Private 2 dict def Private /lenIV -1 put Private /Subrs [] put "
    "currentdict end /Twin exch definefont } def "
    // 0 500 hsbw 100 0 rmoveto 300 0 rlineto 0 400 rlineto -300 0 rlineto closepath endchar
    "/box <8BF8880DEF8B15F7C08B058BF82405FBC08B05090E> def "
    // 0 500 hsbw 100 0 rmoveto 300 0 rlineto -150 400 rlineto closepath endchar
    "/triangle <8BF8880DEF8B15F7C08B05FB2AF82405090E> def ";

class GlyphCacheTest : public rendertest::DevicePageTest {
  protected:
    void SetUp() override {
        DevicePageTest::SetUp();
        GlyphCache_Clear();
        run(kTwinFonts);
    }
    void TearDown() override {
        GlyphCache_SetLimit(kGlyphCacheLimit);
        DevicePageTest::TearDown();
    }
    std::vector<gdi::Color> pixels() {
        std::vector<gdi::Color> all;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                all.push_back(gdi::GetPixel(*page, x, y));
        return all;
    }
};

// Text at many sub-pixel positions, sizes and angles, and in two colours: the masks made once
// and painted again give the page that masks made for each glyph give.
TEST_F(GlyphCacheTest, CachedAndUncachedPagesAreTheSame) {
    const char *page =
        "erasepage box mkfont /F exch def "
        "0 1 30 { dup 0.37 mul 3 add exch 6.1 mul 2 add moveto F 7 scalefont setfont (AAAA) show "
        "} for 0.6 0 0 setrgbcolor F 23.3 scalefont setfont 40 10 moveto (AAA) show "
        "gsave 70 40 translate 30 rotate F 17 scalefont setfont 0 0 moveto (AAA) show grestore "
        "0 setgray";
    run(page);
    GlyphCacheCounts cached = GlyphCache_Counts();
    EXPECT_GT(cached.hits, 50u);
    EXPECT_GT(cached.misses, 0u);
    EXPECT_GT(cached.glyphs, 0u);
    std::vector<gdi::Color> first = pixels();
    GlyphCache_SetLimit(0);
    GlyphCache_Clear();
    run(page);
    GlyphCacheCounts uncached = GlyphCache_Counts();
    EXPECT_EQ(uncached.hits, 0u);
    EXPECT_EQ(uncached.glyphs, 0u);
    EXPECT_EQ(uncached.misses, cached.hits + cached.misses);
    std::vector<gdi::Color> second = pixels();
    ASSERT_EQ(first.size(), second.size());
    size_t differ = 0;
    for (size_t i = 0; i < first.size(); ++i)
        differ += first[i] != second[i];
    EXPECT_EQ(differ, 0u);
    EXPECT_LT(std::count(second.begin(), second.end(), 0xFFFFFFu), 40000 - 1000);
}

// Two fonts named Twin, one a box and one a triangle, then Twin defined again as a box: each
// shows its own A at the same place and size.
TEST_F(GlyphCacheTest, FontsOfOneNameShowTheirOwnGlyphs) {
    // The box has ink at the left of its top, where the triangle has none.
    auto showA = [this](const char *shape) {
        run((std::string("erasepage ") + shape +
             " mkfont 50 scalefont setfont 10 10 moveto (A) show")
                .c_str());
        return ink(16, 28);
    };
    EXPECT_TRUE(showA("box"));
    EXPECT_FALSE(showA("triangle"));
    EXPECT_TRUE(showA("box"));
    EXPECT_FALSE(showA("triangle"));
    EXPECT_EQ(GlyphCache_Counts().hits, 0u);
    EXPECT_EQ(GlyphCache_Counts().misses, 4u);
    // One font shown again is found.
    run("erasepage 10 50 moveto (A) show");
    EXPECT_EQ(GlyphCache_Counts().hits, 1u);
    EXPECT_FALSE(ink(16, 68));
    EXPECT_TRUE(ink(22.5, 55));
}

// A cache of a few glyphs drops the least recently used ones and stays within its limit.
TEST_F(GlyphCacheTest, TheLimitDropsTheLeastRecentlyUsed) {
    run("box mkfont /F exch def F 20 scalefont setfont 10 10 moveto (A) show");
    GlyphCacheCounts one = GlyphCache_Counts();
    ASSERT_EQ(one.glyphs, 1u);
    GlyphCache_SetLimit(one.bytes * 3);
    run("0 1 9 { F exch 2 mul 22 add scalefont setfont 10 10 moveto (A) show } for");
    GlyphCacheCounts after = GlyphCache_Counts();
    EXPECT_LE(after.bytes, one.bytes * 3);
    EXPECT_GT(after.evictions, 0u);
    EXPECT_GE(after.glyphs, 1u);
    // The last glyph is still there; the first one went.
    run("F 40 scalefont setfont 10 10 moveto (A) show");
    EXPECT_EQ(GlyphCache_Counts().hits, 1u);
    run("F 20 scalefont setfont 10 10 moveto (A) show");
    EXPECT_EQ(GlyphCache_Counts().hits, 1u);
}

} // namespace
