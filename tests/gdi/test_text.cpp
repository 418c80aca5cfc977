// Text of the drawing layer: fonts found through fontconfig, GDI's metrics and widths, and
// glyphs placed where GDI puts them, checked against DejaVu Sans's own numbers (read with
// fontTools: unitsPerEm 2048, usWinAscent 1901, usWinDescent 483, xAvgCharWidth 1038,
// advances H 1540 and l 569, H from (201, 0) to (1339, 1493); Bold: H 1714).
#include "platform/gdi/gdi.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace gdi;

constexpr Color kWhite = rgb(255, 255, 255);

struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
};

class TextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        refuse_none();
        dc = CreateImageDC(300, 300, 144);
        ASSERT_TRUE(dc);
    }
    void TearDown() override { refuse_none(); }
    void Select(int32_t height, const char *face = "DejaVu Sans", int32_t weight = 400,
                int32_t escapement = 0, int32_t width = 0) {
        LogFont logfont;
        logfont.height = height;
        logfont.face_name = face;
        logfont.weight = weight;
        logfont.escapement = escapement;
        logfont.width = width;
        std::unique_ptr<Font> font = CreateFontIndirect(logfont);
        ASSERT_TRUE(font);
        SelectFont(*dc, *font);
    }
    Box Ink() {
        Box box;
        for (int y = 0; y < 300; ++y) {
            for (int x = 0; x < 300; ++x) {
                if (GetPixel(*dc, x, y) == kWhite) continue;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
        }
        return box;
    }
    DCPtr dc;
};

TEST_F(TextTest, MetricsAndWidthsAreTheFontsOwn) {
    Select(-1000);
    EXPECT_EQ(GetTextFace(*dc), "DejaVu Sans");
    TextMetric metric;
    ASSERT_TRUE(GetTextMetrics(*dc, &metric));
    EXPECT_EQ(metric.ascent, 928);
    EXPECT_EQ(metric.descent, 236);
    EXPECT_EQ(metric.height, 1164);
    EXPECT_EQ(metric.ave_char_width, 507);
    int32_t widths[256];
    ASSERT_TRUE(GetCharWidth32A(*dc, 0, 255, widths));
    EXPECT_EQ(widths['H'], 752);
    EXPECT_EQ(widths['l'], 278);
    int32_t wide[2];
    ASSERT_TRUE(GetCharWidth32W(*dc, u'H', u'I', wide));
    EXPECT_EQ(wide[0], 752);

    // A positive height is the cell: 1164 units of cell give the em of 1000.
    Select(1164);
    ASSERT_TRUE(GetCharWidthA(*dc, 'H', 'H', widths));
    EXPECT_EQ(widths[0], 752);
    // Bold finds the bold face; a width stretches every advance.
    Select(-1000, "DejaVu Sans", 700);
    ASSERT_TRUE(GetCharWidth32A(*dc, 'H', 'H', widths));
    EXPECT_EQ(widths[0], 837);
    Select(-1000, "DejaVu Sans", 400, 0, 1014);
    ASSERT_TRUE(GetCharWidth32A(*dc, 'H', 'H', widths));
    EXPECT_EQ(widths[0], 1504);
    // A face that is not there still gives a font.
    Select(-1000, "No Such Face");
    EXPECT_FALSE(GetTextFace(*dc).empty());
}

TEST_F(TextTest, GlyphsSitOnTheBaseline) {
    Select(-100);
    SetTextAlign(*dc, TA_BASELINE);
    ASSERT_TRUE(TextOutA(*dc, 50, 150, "H", 1));
    Box box = Ink();
    // H spans 9.8 to 65.4 pixels right of the origin and 72.9 above it.
    EXPECT_NEAR(box.left, 59, 1);
    EXPECT_NEAR(box.right, 115, 1);
    EXPECT_NEAR(box.top, 77, 1);
    EXPECT_NEAR(box.bottom, 149, 1);

    // The default alignment puts the top of the cell (ascent 92.8) at the origin.
    dc = CreateImageDC(300, 300, 144);
    Select(-100);
    ASSERT_TRUE(TextOutA(*dc, 50, 50, "H", 1));
    EXPECT_NEAR(Ink().top, 50 + 93 - 73, 1);
}

TEST_F(TextTest, AdvancesRotationAndTransforms) {
    struct Case {
        const char *name;
        int escapement;
        bool advanced;
        XForm world;
        MapMode mode;
        int width, height; // of the ink of "H" at em 100, ±2
    };
    const Case cases[] = {
        {"upright", 0, false, {}, MapMode::Text, 56, 73},
        {"rotated a quarter", 900, false, {}, MapMode::Text, 73, 56},
        {"world transform doubles x", 0, true, {2, 0, 0, 1, -120, 0}, MapMode::Text, 112, 73},
        {"slanted", 0, true, {1, 0, -0.5, 1, 0, 0}, MapMode::Text, 92, 73},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dc = CreateImageDC(300, 300, 144);
        SetMapMode(*dc, c.mode);
        if (c.advanced) {
            SetGraphicsMode(*dc, GraphicsMode::Advanced);
            SetWorldTransform(*dc, c.world);
        }
        Select(-100, "DejaVu Sans", 400, c.escapement);
        SetTextAlign(*dc, TA_BASELINE);
        ASSERT_TRUE(TextOutA(*dc, 120, 150, "H", 1));
        Box box = Ink();
        EXPECT_NEAR(box.width(), c.width, 2);
        EXPECT_NEAR(box.height(), c.height, 2);
        if (c.escapement == 900) {
            EXPECT_LE(box.bottom, 150 - 8); // the baseline runs up
            EXPECT_LE(box.right, 120);
        }
    }

    // In a mapping whose y axis grows up the page the glyphs stay upright.
    dc = CreateImageDC(300, 300, 144);
    SetMapMode(*dc, MapMode::HiEnglish);
    Select(-694); // 100 pixels at 144 dpi
    SetTextAlign(*dc, TA_BASELINE);
    ASSERT_TRUE(TextOutA(*dc, 347, -1042, "H", 1)); // (50, 150) in pixels
    Box box = Ink();
    EXPECT_NEAR(box.top, 77, 2);
    EXPECT_NEAR(box.bottom, 149, 2);
}

TEST_F(TextTest, ExtTextOutTakesTheAdvancesGiven) {
    Select(-100);
    SetTextAlign(*dc, TA_BASELINE);
    const int32_t dx[2] = {150, 0};
    ASSERT_TRUE(ExtTextOutW(*dc, 20, 150, ETO_IGNORELANGUAGE, nullptr, u"ll", 2, dx));
    // l spans 9.4 to 18.4 pixels from its origin: two strokes 150 pixels apart.
    int strokes = 0;
    for (int x = 1; x < 300; ++x) {
        if (GetPixel(*dc, x, 140) != kWhite && GetPixel(*dc, x - 1, 140) == kWhite) ++strokes;
    }
    EXPECT_EQ(strokes, 2);
    EXPECT_NE(GetPixel(*dc, 34, 140), kWhite);
    EXPECT_NE(GetPixel(*dc, 184, 140), kWhite);
}

TEST_F(TextTest, ClipAndRefusedCalls) {
    Select(-100);
    RegionPtr clip = CreateRectRgn(0, 0, 10, 10);
    SelectClipRgn(*dc, clip.get());
    ASSERT_TRUE(TextOutA(*dc, 50, 50, "H", 1));
    EXPECT_TRUE(Ink().empty());
    SelectClipRgn(*dc, nullptr);
    int32_t widths[1];
    refuse(Call::GetCharWidth32);
    EXPECT_FALSE(GetCharWidth32A(*dc, 'H', 'H', widths));
    EXPECT_TRUE(GetCharWidthA(*dc, 'H', 'H', widths));
    refuse(Call::ExtTextOut);
    EXPECT_FALSE(ExtTextOutA(*dc, 50, 50, 0, nullptr, "H", 1, nullptr));
    EXPECT_TRUE(Ink().empty());
}

} // namespace
