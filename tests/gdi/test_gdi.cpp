// The drawing layer on headless image contexts: mapping, pens, paths, fills,
// regions, clipping and the refuse switch, checked by the pixels drawn.
#include "platform/gdi/gdi.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace gdi;

// A new image context is expected to be white all over, which is what makes ink() meaningful.
constexpr Color kWhite = rgb(255, 255, 255);
constexpr Color kBlack = 0;

// Gives each test a fresh 200 by 200 page at 144 pixels per inch, and helpers that draw on it and
// probe single pixels. Tests that need a clean page partway through assign a new context to dc,
// which loses the selected pen, brush, modes and clip.
class GdiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The refuse switch belongs to no context, so a refusal left on would reach into the next
        // test. It is cleared both before and after.
        refuse_none();
        dc = CreateImageDC(200, 200, 144);
        ASSERT_TRUE(dc);
    }
    void TearDown() override { refuse_none(); }
    // Any colour but pure white counts, even a faint blended edge, so blank probes are placed a
    // little away from the edges of a shape.
    bool ink(int x, int y) { return GetPixel(*dc, x, y) != kWhite; }
    // The width and dashes are in logical units. A failed ASSERT here leaves only this helper; the
    // calling test goes on.
    void pen(uint32_t style, int width, std::vector<float> dashes = {}) {
        auto p = ExtCreatePen(PS_GEOMETRIC | style, width, kBlack, dashes);
        ASSERT_TRUE(p);
        SelectPen(*dc, *p);
    }
    // Works inside and outside a path bracket: inside one, the same two calls record a figure
    // instead of drawing.
    void line(int x0, int y0, int x1, int y1) {
        MoveToEx(*dc, x0, y0);
        LineTo(*dc, x1, y1);
    }
    DCPtr dc;
};

// Anisotropic scales each axis by viewport over window extent: 500 * 100 / 1000 + 10 = 60 and
// -1000 * 100 / -2000 = 50. Isotropic has scales 0.5 and -2; both axes take the size 0.5 and keep
// their own signs, so (100, 100) lands on (50, -50).
TEST_F(GdiTest, MapModesMapLogicalPointsToPixels) {
    struct Case {
        MapMode mode;
        Point window_ext, viewport_ext, viewport_org, logical, device;
    } cases[] = {
        {MapMode::Text, {}, {}, {5, 7}, {10, 20}, {15, 27}},
        // thousandths of an inch, y up, at 144 pixels per inch
        {MapMode::HiEnglish, {}, {}, {0, 0}, {1000, -500}, {144, 72}},
        {MapMode::Anisotropic, {1000, -2000}, {100, 100}, {10, 0}, {500, -1000}, {60, 50}},
        // the smaller scale wins on both axes
        {MapMode::Isotropic, {100, 100}, {50, -200}, {0, 0}, {100, 100}, {50, -50}},
    };
    for (const Case &c : cases) {
        // Saving and restoring around each case keeps its mode, extents and origin out of the next
        // one.
        SaveDC(*dc);
        // The mode comes before the extents because modes of fixed scale take none from the
        // caller. The zero extents of the first two cases rely on that.
        SetMapMode(*dc, c.mode);
        SetWindowExtEx(*dc, c.window_ext.x, c.window_ext.y);
        SetViewportExtEx(*dc, c.viewport_ext.x, c.viewport_ext.y);
        SetViewportOrgEx(*dc, c.viewport_org.x, c.viewport_org.y);
        Point p = c.logical;
        ASSERT_TRUE(LPtoDP(*dc, &p, 1));
        EXPECT_EQ(p.x, c.device.x) << int(c.mode);
        EXPECT_EQ(p.y, c.device.y) << int(c.mode);
        ASSERT_TRUE(DPtoLP(*dc, &p, 1));
        // Device points are whole pixels, so the way back is only near. In the Anisotropic case a
        // pixel is 20 units high, and rounding by half a pixel already costs 10.
        EXPECT_NEAR(p.x, c.logical.x, 10) << int(c.mode);
        EXPECT_NEAR(p.y, c.logical.y, 10) << int(c.mode);
        RestoreDC(*dc, -1);
    }
    SetMapMode(*dc, MapMode::Anisotropic);
    // A zero window extent would be a divisor of zero in the mapping, so it has to be turned down.
    EXPECT_FALSE(SetWindowExtEx(*dc, 0, 10));
}

// Two states are saved, with origins 0 and 50, while the current origin ends at 90. Going back to
// the first level must also discard the second.
TEST_F(GdiTest, SavedStatesComeBackByLevel) {
    int first = SaveDC(*dc);
    SetViewportOrgEx(*dc, 50, 50);
    SaveDC(*dc);
    SetViewportOrgEx(*dc, 90, 90);
    ASSERT_TRUE(RestoreDC(*dc, first));
    Point p{0, 0};
    LPtoDP(*dc, &p, 1);
    // 50 here would mean that the newest state was restored instead of the one asked for.
    EXPECT_EQ(p.x, 0);
    // Restoring the first level used up both saved states, so nothing is left for -1 to find.
    EXPECT_FALSE(RestoreDC(*dc, -1));
}

TEST_F(GdiTest, WorldTransformNeedsAdvancedModeAndAnInvertibleMatrix) {
    // A new context is in Compatible mode, where no world transform can be set.
    EXPECT_FALSE(SetWorldTransform(*dc, {2, 0, 0, 2, 0, 0}));
    ASSERT_TRUE(SetGraphicsMode(*dc, GraphicsMode::Advanced));
    // The determinant is 1 * 4 - 2 * 2 = 0, so device points could not be mapped back.
    EXPECT_FALSE(SetWorldTransform(*dc, {1, 2, 2, 4, 0, 0}));
    // Invertible on paper, but the determinant of 1e60 is far beyond the range of a float.
    EXPECT_FALSE(SetWorldTransform(*dc, {1e30f, 0, 0, 1e30f, 0, 0}));
    ASSERT_TRUE(SetWorldTransform(*dc, {2, 0, 0, 2, 0, 0}));
    // The mode cannot go back to Compatible while a transform other than the identity is set.
    EXPECT_FALSE(SetGraphicsMode(*dc, GraphicsMode::Compatible));
    refuse(Call::SetWorldTransform);
    EXPECT_FALSE(SetWorldTransform(*dc, {}));
}

// A path keeps the device points it was recorded at; a transform set after
// EndPath shapes only the pen.
TEST_F(GdiTest, TransformAfterEndPathShapesThePen) {
    // The pen is 4 wide and the later transform stretches y by 5, so the stroke is 20 high, from
    // 90 to 110. Row 91 is therefore inked and row 88 is not. Had the path been transformed too,
    // its y of 100 would have moved to 500, off the page.
    pen(PS_ENDCAP_FLAT, 4);
    BeginPath(*dc);
    line(20, 100, 180, 100);
    EndPath(*dc);
    SetGraphicsMode(*dc, GraphicsMode::Advanced);
    SetWorldTransform(*dc, {1, 0, 0, 5, 0, 0});
    ASSERT_TRUE(StrokePath(*dc));
    EXPECT_TRUE(ink(100, 91));
    EXPECT_FALSE(ink(100, 88));
    // The flat cap ends the line at x = 20, and the transform leaves x alone.
    EXPECT_FALSE(ink(10, 100));
}

// The pen is 20 wide, so caps reach at most 10 past the ends at x = 20 and 180. A square cap fills
// out to x = 10, corners included. A round one reaches as far along the middle, but (12, 41) is 8
// across and 9 up from the end, about 12 away, and stays blank.
TEST_F(GdiTest, CapsAndJoins) {
    struct Case {
        uint32_t style;
        Point inked[2], blank[2];
    } cases[] = {
        {PS_ENDCAP_FLAT, {{60, 50}, {20, 55}}, {{18, 50}, {182, 50}}},
        {PS_ENDCAP_SQUARE, {{14, 50}, {186, 58}}, {{8, 50}, {192, 50}}},
        {PS_ENDCAP_ROUND, {{12, 50}, {188, 50}}, {{12, 41}, {188, 59}}},
    };
    for (const Case &c : cases) {
        // A fresh page for each style, since marks of the case before would count as ink.
        dc = CreateImageDC(200, 200, 144);
        pen(c.style, 20);
        line(20, 50, 180, 50);
        for (Point p : c.inked)
            EXPECT_TRUE(ink(p.x, p.y)) << c.style << " " << p.x << "," << p.y;
        for (Point p : c.blank)
            EXPECT_FALSE(ink(p.x, p.y)) << c.style << " " << p.x << "," << p.y;
    }
    // A sharp corner: a miter reaches far past the corner, a bevel does not,
    // and the miter limit turns the miter into a bevel.
    Point corner[] = {{20, 180}, {100, 40}, {180, 180}};
    // The legs run 80 across for 140 down, so the sine of half the corner's angle is about 0.5.
    // With half a pen width of 8 the miter reaches about 16 above y = 40, past the probe at 26,
    // while a bevel stops near 36. The miter ratio is about 2, so a limit of 10 allows it and 1.5
    // cuts it off.
    struct Join {
        uint32_t style;
        float limit;
        bool tip;
    } joins[] = {
        {PS_JOIN_MITER, 10, true}, {PS_JOIN_BEVEL, 10, false}, {PS_JOIN_MITER, 1.5, false}};
    for (const Join &j : joins) {
        dc = CreateImageDC(200, 200, 144);
        SetMiterLimit(*dc, j.limit);
        pen(PS_ENDCAP_FLAT | j.style, 16);
        Polyline(*dc, corner, 3);
        EXPECT_EQ(ink(100, 26), j.tip) << j.style << " " << j.limit;
        // Just below the corner there is ink whatever the join, which shows that the line was
        // drawn at all.
        EXPECT_TRUE(ink(100, 45));
    }
}

TEST_F(GdiTest, UserDashesAndThinPens) {
    // Dashes of 20 and gaps of 10 repeat every 30: ink from 0 to 20 and 30 to 50, gaps from 20 to
    // 30 and 50 to 60.
    pen(PS_ENDCAP_FLAT | PS_USERSTYLE, 6, {20, 10});
    line(0, 50, 200, 50);
    EXPECT_TRUE(ink(10, 50));
    EXPECT_FALSE(ink(25, 50));
    EXPECT_TRUE(ink(40, 50));
    EXPECT_FALSE(ink(55, 50));
    // A pen thinner than a pixel still draws one.
    SetMapMode(*dc, MapMode::HiEnglish);
    // One unit is a thousandth of an inch, or 0.144 of a pixel here. The line's y of -700 maps to
    // 100.8, which is why either row 100 or 101 will do.
    pen(PS_ENDCAP_FLAT, 1);
    line(0, -700, 1000, -700);
    EXPECT_TRUE(ink(50, 100) || ink(50, 101));
    // Dashes that add up to nothing would never move along the line, and a user style with no
    // dashes has no pattern; neither makes a pen.
    EXPECT_FALSE(ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 4, kBlack, {0, 0}));
    EXPECT_FALSE(ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 4, kBlack, {}));
}

TEST_F(GdiTest, FillRulesAndPolygons) {
    // Two squares in the same direction: the inner one is a hole only for
    // the alternate rule.
    Point squares[] = {{10, 10}, {190, 10}, {190, 190}, {10, 190},
                       {60, 60}, {140, 60}, {140, 140}, {60, 140}};
    // Tells PolyPolygon to split the eight points into two figures of four.
    int counts[] = {4, 4};
    auto brush = CreateSolidBrush(kBlack);
    SelectBrush(*dc, *brush);
    for (FillMode mode : {FillMode::Alternate, FillMode::Winding}) {
        SetPolyFillMode(*dc, mode);
        BeginPath(*dc);
        PolyPolygon(*dc, squares, counts, 2);
        EndPath(*dc);
        ASSERT_TRUE(FillPath(*dc));
        EXPECT_TRUE(ink(30, 30));
        // The centre lies inside both squares. Alternate counts two edges crossed, an even number,
        // and leaves it blank; Winding adds two turns the same way and fills it.
        EXPECT_EQ(ink(100, 100), mode == FillMode::Winding);
        // The next round needs a white page, and a new context has to be given the brush again.
        // The last one made serves the Polygon check after the loop.
        dc = CreateImageDC(200, 200, 144);
        SelectBrush(*dc, *brush);
    }
    // Outside a bracket, Polygon fills with the brush and outlines with the pen.
    auto red = CreatePen(PS_SOLID, 5, rgb(255, 0, 0));
    SelectPen(*dc, *red);
    // Only the first four points are used, so this is the outer square alone and its centre shows
    // the brush.
    Polygon(*dc, squares, 4);
    EXPECT_EQ(GetPixel(*dc, 100, 100), kBlack);
    // The 5 pixel pen is centred on the edge at x = 10, so this pixel is wholly covered and
    // exactly red.
    EXPECT_EQ(GetPixel(*dc, 10, 100), rgb(255, 0, 0));
}

// Halfway along, the curve is at x = (20 + 3 * 20 + 3 * 180 + 180) / 8 = 100 and y = (180 + 3 * 20
// + 3 * 20 + 180) / 8 = 60. The probe at (100, 100) lies under the arch and stays blank because
// the path is stroked, not filled.
TEST_F(GdiTest, CurvesEllipsesAndPixels) {
    pen(PS_ENDCAP_FLAT, 4);
    BeginPath(*dc);
    MoveToEx(*dc, 20, 180);
    Point curve[] = {{20, 20}, {180, 20}, {180, 180}};
    PolyBezierTo(*dc, curve, 3);
    EndPath(*dc);
    StrokePath(*dc);
    EXPECT_TRUE(ink(100, 60));
    EXPECT_FALSE(ink(100, 100));
    // Each Bezier segment takes three points after the current position, so a count of 2 is
    // refused.
    EXPECT_FALSE(PolyBezierTo(*dc, curve, 2));
    dc = CreateImageDC(200, 200, 144);
    auto brush = CreateSolidBrush(kBlack);
    SelectBrush(*dc, *brush);
    Ellipse(*dc, 50, 50, 150, 100);
    EXPECT_TRUE(ink(100, 75));
    // Within the ellipse's box but outside its curve: (45 / 50)² + (20 / 25)² is 1.45, more than
    // 1.
    EXPECT_FALSE(ink(55, 55));
    SetPixel(*dc, 5, 5, rgb(0, 0, 255));
    EXPECT_EQ(GetPixel(*dc, 5, 5), rgb(0, 0, 255));
}

TEST_F(GdiTest, HatchBrushesRepeatEveryEightPixels) {
    auto hatch = CreateHatchBrush(HatchStyle::Horizontal, kBlack);
    // Leaves the page showing between the hatch lines, so only the lines themselves can count as
    // ink.
    SetBkMode(*dc, BkMode::Transparent);
    auto rect = CreateRectRgn(0, 0, 64, 64);
    ASSERT_TRUE(FillRgn(*dc, *rect, *hatch));
    for (int y = 0; y < 64; ++y)
        EXPECT_EQ(ink(20, y), y % 8 == 4) << y;
    // In each 8 by 8 tile the two diagonals hold the pixels where x = y and where x + y = 7.
    // Column 3 is therefore inked in rows 3 and 4 but not in row 5.
    auto cross = CreateHatchBrush(HatchStyle::DiagCross, kBlack);
    dc = CreateImageDC(200, 200, 144);
    FillRgn(*dc, *rect, *cross);
    EXPECT_TRUE(ink(3, 3));
    EXPECT_TRUE(ink(3, 4));
    EXPECT_FALSE(ink(3, 5));
}

// The regions overlap from x = 50 to 100. The probe at 25 lies only in the left one, 75 in both
// and 125 only in the right one, so the three answers tell the modes apart. Diff takes the right
// region away from the left.
TEST_F(GdiTest, RegionsCombine) {
    auto left = CreateRectRgn(0, 0, 100, 100), right = CreateRectRgn(50, 0, 150, 100);
    struct Case {
        CombineMode mode;
        bool at_25, at_75, at_125;
    } cases[] = {
        {CombineMode::And, false, true, false},
        {CombineMode::Or, true, true, true},
        {CombineMode::Xor, true, false, true},
        {CombineMode::Diff, true, false, false},
    };
    for (const Case &c : cases) {
        // CombineRgn writes into a region that already exists, so an empty one is made to receive
        // the result.
        auto result = CreateRectRgn(0, 0, 0, 0);
        ASSERT_TRUE(CombineRgn(*result, *left, right.get(), c.mode));
        EXPECT_EQ(PtInRegion(*result, 25, 50), c.at_25) << int(c.mode);
        EXPECT_EQ(PtInRegion(*result, 75, 50), c.at_75) << int(c.mode);
        EXPECT_EQ(PtInRegion(*result, 125, 50), c.at_125) << int(c.mode);
        // Moved down by 200, the region starts below the probe at y = 50 in every mode.
        OffsetRgn(*result, 0, 200);
        EXPECT_FALSE(PtInRegion(*result, 75, 50));
    }
    Rect box = GetRgnBox(*right);
    EXPECT_EQ(box.left, 50);
    EXPECT_EQ(box.right, 150);
    auto empty = CreateRectRgn(0, 0, 0, 0), none = CreateRectRgn(0, 0, 0, 0);
    // An empty result is still a success; only the point test shows that nothing is in it.
    ASSERT_TRUE(CombineRgn(*none, *left, empty.get(), CombineMode::And));
    EXPECT_FALSE(PtInRegion(*none, 50, 50));
}

// The clip of two components: a non-zero square with a square hole cut by the
// even-odd rule; everything drawn stays inside both.
TEST_F(GdiTest, ClipRegionsFromPathsIntersect) {
    auto brush = CreateSolidBrush(kBlack);
    Point squares[] = {{20, 20}, {180, 20}, {180, 180}, {20, 180},
                       {60, 60}, {140, 60}, {140, 140}, {60, 140}};
    int counts[] = {4, 4};
    SetPolyFillMode(*dc, FillMode::Alternate);
    BeginPath(*dc);
    PolyPolygon(*dc, squares, counts, 2);
    EndPath(*dc);
    // The fill mode in force turns the path into a region, so Alternate has to be set by now for
    // the inner square to be a hole.
    RegionPtr ring = PathToRegion(*dc);
    ASSERT_TRUE(ring);
    auto half = CreateRectRgn(0, 0, 100, 200);
    // The ring is both a source and the destination. The cut leaves its part left of x = 100: (40,
    // 100) is in it, (80, 100) falls in the hole, and (160, 100) was in the ring but is cut away.
    ASSERT_TRUE(CombineRgn(*ring, *ring, half.get(), CombineMode::And));
    ASSERT_TRUE(SelectClipRgn(*dc, ring.get()));
    auto whole = CreateRectRgn(0, 0, 200, 200);
    FillRgn(*dc, *whole, *brush);
    EXPECT_TRUE(ink(40, 100));
    EXPECT_FALSE(ink(80, 100));
    EXPECT_FALSE(ink(160, 100));
    EXPECT_FALSE(ink(10, 10));
    // A clip made of pixels (a union) clips as well.
    dc = CreateImageDC(200, 200, 144);
    auto a = CreateRectRgn(0, 0, 50, 50), b = CreateRectRgn(150, 150, 200, 200);
    auto both = CreateRectRgn(0, 0, 0, 0);
    // The union is two squares in opposite corners. Each line below crosses one of them, so ink at
    // (100, 25) would mean that the clip had been widened to their bounding box.
    CombineRgn(*both, *a, b.get(), CombineMode::Or);
    SelectClipRgn(*dc, both.get());
    pen(PS_ENDCAP_FLAT, 10);
    line(0, 25, 200, 25);
    line(0, 175, 200, 175);
    EXPECT_TRUE(ink(25, 25));
    EXPECT_FALSE(ink(100, 25));
    EXPECT_TRUE(ink(175, 175));
    // A null region takes the clip away, and the next line shows in what was the gap.
    SelectClipRgn(*dc, nullptr);
    line(0, 100, 200, 100);
    EXPECT_TRUE(ink(100, 100));
}

TEST_F(GdiTest, PathBracketRules) {
    // With no bracket open there is nothing to end, and with no finished path nothing to stroke.
    EXPECT_FALSE(EndPath(*dc));
    EXPECT_FALSE(StrokePath(*dc));
    BeginPath(*dc);
    line(10, 10, 100, 10);
    // While the bracket is open the path cannot be used yet. The two failed calls must leave it
    // whole, since it is stroked after EndPath.
    EXPECT_FALSE(StrokePath(*dc));
    EXPECT_FALSE(PathToRegion(*dc));
    EndPath(*dc);
    EXPECT_TRUE(StrokePath(*dc));
    // Stroking uses the path up, so a second stroke finds none.
    EXPECT_FALSE(StrokePath(*dc));
    // CloseFigure takes the current position back to the figure's start.
    BeginPath(*dc);
    line(10, 10, 100, 100);
    ASSERT_TRUE(CloseFigure(*dc));
    Point at;
    // MoveToEx hands back the position it replaces. An x of 100 here would mean that closing the
    // figure had left the position at the last point.
    MoveToEx(*dc, 0, 0, &at);
    EXPECT_EQ(at.x, 10);
    // Drops the path although its bracket is still open, so there is nothing left to fill.
    AbortPath(*dc);
    EXPECT_FALSE(FillPath(*dc));
}

TEST_F(GdiTest, RefusedCallsFail) {
    // Each attempt first makes the calls that its own needs, such as a whole bracket before
    // StrokePath, so once that call is refused it is the only one to fail. The lambdas capture
    // nothing, which lets them be plain function pointers.
    struct Case {
        Call call;
        bool (*attempt)(DC &);
    } cases[] = {
        {Call::ExtCreatePen, [](DC &) { return ExtCreatePen(PS_GEOMETRIC, 3, kBlack) != nullptr; }},
        {Call::UserStylePen,
         [](DC &) {
             return ExtCreatePen(PS_GEOMETRIC | PS_USERSTYLE, 3, 0, {4, 4}) != nullptr;
         }},
        {Call::BeginPath, [](DC &dc) { return BeginPath(dc); }},
        {Call::EndPath, [](DC &dc) { return BeginPath(dc) && EndPath(dc); }},
        {Call::StrokePath, [](DC &dc) { return BeginPath(dc) && EndPath(dc) && StrokePath(dc); }},
        {Call::FillPath, [](DC &dc) { return BeginPath(dc) && EndPath(dc) && FillPath(dc); }},
        {Call::PathToRegion,
         [](DC &dc) { return BeginPath(dc) && EndPath(dc) && PathToRegion(dc) != nullptr; }},
        {Call::LineTo, [](DC &dc) { return LineTo(dc, 5, 5); }},
        {Call::CreatePolyPolygonRgn,
         [](DC &) {
             Point p[] = {{0, 0}, {5, 0}, {5, 5}};
             int n = 3;
             return CreatePolyPolygonRgn(p, &n, 1, FillMode::Winding) != nullptr;
         }},
    };
    for (const Case &c : cases) {
        // Succeeding first proves that the later failure comes from the refusal and not from a
        // faulty attempt.
        EXPECT_TRUE(c.attempt(*dc)) << int(c.call);
        refuse(c.call);
        EXPECT_FALSE(c.attempt(*dc)) << int(c.call);
        refuse_none();
        // Several attempts leave an open bracket or an unused path, which would change what the
        // next case's calls do.
        AbortPath(*dc);
    }
    // A refused user style leaves plain geometric pens alone.
    refuse(Call::UserStylePen);
    EXPECT_TRUE(ExtCreatePen(PS_GEOMETRIC, 3, kBlack));
}

TEST_F(GdiTest, HugeCoordinatesDrawSoundly) {
    pen(PS_ENDCAP_FLAT, 4);
    // The two ends are further apart than an int can hold, so a length worked out in int would
    // overflow. The part on the page must still be drawn at its true height and width.
    line(INT_MIN, 100, INT_MAX, 100);
    EXPECT_TRUE(ink(100, 100));
    EXPECT_FALSE(ink(100, 90));
    SetMapMode(*dc, MapMode::Anisotropic);
    SetWindowExtEx(*dc, 1, 1);
    // One logical unit becomes INT_MAX pixels. The line drawn with it has no pixel to check; it
    // only has to return.
    SetViewportExtEx(*dc, INT_MAX, INT_MAX);
    line(0, 0, 1, 1);
    Point p{INT_MAX, 0};
    // INT_MAX units times INT_MAX pixels is about 4.6e18, which no int can hold, so the conversion
    // must report failure.
    EXPECT_FALSE(LPtoDP(*dc, &p, 1));
}

// Every drawing call gives its context a stamp no picture had; reading keeps it.
TEST_F(GdiTest, EachDrawingTakesANewPictureStampAndReadingKeepsIt) {
    DCPtr other = CreateImageDC(20, 20, 144), cell = CreateCellDC(*dc, 0, 0, 8, 8);
    ASSERT_TRUE(other && cell);
    // A 4 by 4 mask of full coverage; its rows lie MaskStride(4) bytes apart, which need not be 4.
    std::vector<uint8_t> mask(size_t(MaskStride(4)) * 4, 255);
    BitmapInfo info{};
    info.bmiHeader.biWidth = 1, info.bmiHeader.biHeight = 1, info.bmiHeader.biBitCount = 24;
    const uint8_t bits[4] = {1, 2, 3};
    std::unique_ptr<Font> font = CreateFontIndirect(LogFont{});
    ASSERT_TRUE(font);
    // TextOutA draws with the font selected in the context, while DrawCells is handed its font.
    SelectFont(*dc, *font);
    auto region = CreateRectRgn(0, 0, 5, 5);
    auto brush = CreateSolidBrush(kBlack);
    const struct {
        const char *call;
        std::function<void()> draw;
    } cases[] = {
        {"BitBlt", [&] { BitBlt(*dc, 0, 0, 10, 10, *other, 0, 0); }},
        {"FillPixels", [&] { FillPixels(*dc, 0, 0, 3, 3, kBlack); }},
        {"XorPixels", [&] { XorPixels(*dc, 0, 0, 3, 3, kWhite); }},
        {"ScrollPixels", [&] { ScrollPixels(*dc, 0, 2); }},
        {"LineTo", [&] { line(0, 0, 9, 9); }},
        {"SetPixel", [&] { SetPixel(*dc, 1, 1, kBlack); }},
        {"PatBlt", [&] { PatBlt(*dc, 0, 0, 4, 4, BLACKNESS); }},
        {"FillRgn", [&] { FillRgn(*dc, *region, *brush); }},
        {"TextOutA", [&] { TextOutA(*dc, 10, 10, "x", 1); }},
        {"DrawCells", [&] { DrawCells(*dc, *font, 0, 0, 8, 12, u"x", 1, kBlack, kWhite); }},
        {"MaskBlt", [&] { MaskBlt(*dc, 0, 0, mask.data(), 4, 4, kBlack); }},
        {"StretchDIBits SRCCOPY",
         [&] { StretchDIBits(*dc, 0, 0, 4, 4, 0, 0, 1, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY); }},
        {"StretchDIBits SRCAND",
         [&] { StretchDIBits(*dc, 0, 0, 4, 4, 0, 0, 1, 1, bits, &info, DIB_RGB_COLORS, SRCAND); }},
        {"CellBlt", [&] { CellBlt(*dc, 0, 0, *cell); }},
    };
    // Two contexts must differ before anything is drawn, or the comparisons with the other one's
    // stamp would prove nothing.
    EXPECT_NE(PictureStamp(*dc), PictureStamp(*other));
    for (const auto &c : cases) {
        // The other context is the source of the BitBlt case, so it is checked each time: the
        // target's stamp must be new to both, and the source must keep its own.
        const uint64_t before = PictureStamp(*dc), source = PictureStamp(*other);
        c.draw();
        EXPECT_NE(PictureStamp(*dc), before) << c.call;
        EXPECT_NE(PictureStamp(*dc), source) << c.call;
        EXPECT_EQ(PictureStamp(*other), source) << c.call;
    }
    const uint64_t drawn = PictureStamp(*dc);
    GetPixel(*dc, 1, 1);
    GetRGBPixels(*dc);
    // Copying from the context only reads it; the new stamp is due to the other one.
    BitBlt(*other, 0, 0, 5, 5, *dc, 0, 0);
    EXPECT_EQ(PictureStamp(*dc), drawn);
}

TEST(GdiCairo, WrapsAGivenCairoContext) {
    cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
    cairo_t *cairo = cairo_create(surface);
    cairo_set_source_rgb(cairo, 1, 1, 1);
    cairo_paint(cairo);
    {
        // The inner block ends the wrapper before the pixels are read, and the caller's surface
        // and cairo_t must still be usable after it.
        DCPtr dc = CreateCairoDC(cairo, 100, 100, 96);
        ASSERT_TRUE(dc);
        auto brush = CreateSolidBrush(rgb(0, 0, 255));
        SelectBrush(*dc, *brush);
        Point square[] = {{10, 10}, {40, 10}, {40, 40}, {10, 40}};
        Polygon(*dc, square, 4);
        EXPECT_EQ(GetSurface(*dc), surface);
    }
    // Cairo asks for a flush before a surface's memory is read directly.
    cairo_surface_flush(surface);
    auto *row = reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(surface) +
                                             20 * cairo_image_surface_get_stride(surface));
    // An RGB24 pixel is a 32-bit word with red, green and blue downwards from bit 16, and its top
    // byte is undefined, hence the mask. Column 20 lies in the blue square and column 60 on the
    // white page.
    EXPECT_EQ(row[20] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(row[60] & 0xFFFFFF, 0xFFFFFFu);
    cairo_destroy(cairo);
    cairo_surface_destroy(surface);
}

// SRCPAINT and SRCAND combine a 1-bit and a 24-bit DIB of two pixels with the page, on a
// context of the layer's own and on one wrapping a given cairo_t alike.
TEST(GdiRasterOps, PaintAndAndCombineWithThePageOnEitherContext) {
    // SRCPAINT is a bitwise OR and SRCAND a bitwise AND with this colour. Entry 0 is F0 0F 00:
    // ORed with 40 80 C0 it gives F0 8F C0, ANDed it gives 40 00 00. Black as entry 1 changes
    // nothing under OR, nor does white under AND, so there the page itself is expected.
    const Color page = rgb(0x40, 0x80, 0xC0);
    const struct {
        int bits;
        uint32_t rop;
        RGBQuad second; // entry 1 of the 1-bit DIB
        Color left, right;
    } cases[] = {
        {1, SRCPAINT, {0, 0, 0, 0}, rgb(0xF0, 0x8F, 0xC0), page},
        {1, SRCAND, {255, 255, 255, 0}, rgb(0x40, 0x00, 0x00), page},
        {1, SRCCOPY, {255, 0, 0, 0}, rgb(0xF0, 0x0F, 0x00), rgb(0, 0, 255)},
        {24, SRCPAINT, {}, rgb(0x4F, 0xF0, 0xD1), rgb(0xFF, 0x80, 0xC0)},
        {24, SRCAND, {}, rgb(0x00, 0x80, 0x00), rgb(0x40, 0x00, 0x80)},
    };
    // 1 bit: entry 0 then entry 1; 24 bits: (0F F0 11) then (FF 00 80), blue first
    const uint8_t one_bit[4] = {0x40}, colours[8] = {0x11, 0xF0, 0x0F, 0x80, 0x00, 0xFF};
    for (bool wrapped : {false, true}) {
        for (const auto &c : cases) {
            cairo_surface_t *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 40, 20);
            cairo_t *cairo = cairo_create(surface);
            cairo_set_source_rgb(cairo, 0x40 / 255.0, 0x80 / 255.0, 0xC0 / 255.0);
            cairo_paint(cairo);
            DCPtr dc = wrapped ? CreateCairoDC(cairo, 40, 20, 96) : CreateImageDC(40, 20, 96);
            ASSERT_TRUE(dc);
            // A context of the layer's own has no cairo_t from outside, so a short-lived one on
            // its surface paints the same starting colour.
            if (!wrapped) {
                cairo_t *own = cairo_create(GetSurface(*dc));
                cairo_set_source_rgb(own, 0x40 / 255.0, 0x80 / 255.0, 0xC0 / 255.0);
                cairo_paint(own);
                cairo_destroy(own);
            }
            BitmapInfo info{};
            info.bmiHeader.biWidth = 2;
            info.bmiHeader.biHeight = 1;
            info.bmiHeader.biBitCount = uint16_t(c.bits);
            info.bmiColors[0] = {0x00, 0x0F, 0xF0, 0};
            info.bmiColors[1] = c.second;
            // Two source pixels across 40 columns cover 20 each, and the probes at 10 and 30 sit
            // in the middle of them. The result counts source rows, hence 1.
            EXPECT_EQ(StretchDIBits(*dc, 0, 0, 40, 20, 0, 0, 2, 1, c.bits == 1 ? one_bit : colours,
                                    &info, DIB_RGB_COLORS, c.rop),
                      1);
            cairo_surface_t *target = GetSurface(*dc);
            cairo_surface_flush(target);
            // Reads the surface's memory rather than calling GetPixel, so the drawing is judged
            // without the layer's own reading code.
            auto pixel = [&](int x) {
                uint32_t p = reinterpret_cast<const uint32_t *>(
                    cairo_image_surface_get_data(target) +
                    10 * cairo_image_surface_get_stride(target))[x];
                return rgb(p >> 16 & 255, p >> 8 & 255, p & 255);
            };
            EXPECT_EQ(pixel(10), c.left) << wrapped << " " << c.bits << " " << std::hex << c.rop;
            EXPECT_EQ(pixel(30), c.right) << wrapped << " " << c.bits << " " << std::hex << c.rop;
            // The wrapper goes before the cairo_t it was made on, so it cannot outlive what it
            // draws with.
            dc.reset();
            cairo_destroy(cairo);
            cairo_surface_destroy(surface);
        }
    }
}

// SRCPAINT onto white and SRCAND onto black change nothing, and a box holding one other pixel
// still combines it.
TEST(GdiRasterOps, PaintOntoWhiteAndAndOntoBlackKeepThePage) {
    // 0x40 is 0100 0000 in binary: the leftmost pixel uses entry 0 and the next one entry 1. The
    // other bytes pad the row to four.
    const uint8_t one_bit[4] = {0x40};
    for (uint32_t rop : {SRCPAINT, SRCAND}) {
        // White has every bit set and black has none, so OR onto the one and AND onto the other
        // can change nothing.
        const Color kept = rop == SRCPAINT ? rgb(255, 255, 255) : rgb(0, 0, 0);
        for (bool other : {false, true}) {
            DCPtr dc = CreateImageDC(40, 20, 96);
            ASSERT_TRUE(dc);
            FillPixels(*dc, 0, 0, 40, 20, kept);
            // One pixel in the half drawn with entry 0 breaks the even page, so the drawing may no
            // longer be skipped as having no effect.
            if (other) FillPixels(*dc, 10, 10, 1, 1, rgb(0x40, 0x80, 0xC0));
            BitmapInfo info{};
            info.bmiHeader.biWidth = 2;
            info.bmiHeader.biHeight = 1;
            info.bmiHeader.biBitCount = 1;
            info.bmiColors[0] = {0x00, 0x0F, 0xF0, 0};
            // Black for OR and white for AND: entry 1 leaves its half of the box as it was.
            info.bmiColors[1] = rop == SRCPAINT ? RGBQuad{0, 0, 0, 0} : RGBQuad{255, 255, 255, 0};
            EXPECT_EQ(
                StretchDIBits(*dc, 0, 0, 40, 20, 0, 0, 2, 1, one_bit, &info, DIB_RGB_COLORS, rop),
                1);
            cairo_surface_t *target = GetSurface(*dc);
            cairo_surface_flush(target);
            auto pixel = [&](int x, int y) {
                uint32_t p = reinterpret_cast<const uint32_t *>(
                    cairo_image_surface_get_data(target) +
                    y * cairo_image_surface_get_stride(target))[x];
                return rgb(p >> 16 & 255, p >> 8 & 255, p & 255);
            };
            EXPECT_EQ(pixel(5, 5), kept) << std::hex << rop;
            EXPECT_EQ(pixel(30, 10), kept) << std::hex << rop;
            // The odd pixel 40 80 C0 combined with F0 0F 00: ORed it gives F0 8F C0, ANDed 40 00
            // 00.
            Color combined = rop == SRCPAINT ? rgb(0xF0, 0x8F, 0xC0) : rgb(0x40, 0x00, 0x00);
            EXPECT_EQ(pixel(10, 10), other ? combined : kept) << std::hex << rop;
        }
    }
}

// A 1-bit stencil shrunk four times: BlackOnWhite keeps the black of the pixels it
// eliminates (a device pixel shows their mean, so a one-row hairline stays as grey, also
// through the SRCPAINT and SRCAND passes of an image mask), ColorOnColor shows the cell at the
// pixel's centre and drops the hairline.
TEST(GdiStretch, ShrinkingKeepsTheBlackOfEliminatedPixelsByTheMode) {
    // 8 x 8 cells, entry 0 black: a hairline in row 1 and a 4 x 4 block at the bottom left
    uint8_t bits[8 * 4] = {};
    // Memory row 6 is row 1 from the top, the black hairline. Rows 0 to 3 are the lower half,
    // where 0x0F makes the left four cells black and the right four white.
    for (int row = 0; row < 8; ++row) // bottom-up: memory row 0 is the bottom one
        bits[4 * row] = row == 6 ? 0x00 : row < 4 ? 0x0F : 0xFF;
    // Each device pixel stands for 4 by 4 cells. The hairline blackens 4 of the 16, which leaves
    // 255 * 12 / 16, or 191. ColorOnColor looks at the centre, in row 2, and misses it. In the
    // SRCPAINT case both entries are black, and black ORed onto white paper leaves it white.
    const struct {
        StretchMode mode;
        uint32_t rop;
        RGBQuad second; // entry 1
        Color top_left, bottom_left, top_right;
    } cases[] = {
        {StretchMode::BlackOnWhite,
         SRCCOPY,
         {255, 255, 255, 0},
         rgb(191, 191, 191),
         rgb(0, 0, 0),
         rgb(191, 191, 191)},
        {StretchMode::BlackOnWhite,
         SRCAND,
         {255, 255, 255, 0},
         rgb(191, 191, 191),
         rgb(0, 0, 0),
         rgb(191, 191, 191)},
        {StretchMode::BlackOnWhite,
         SRCPAINT,
         {0, 0, 0, 0},
         rgb(255, 255, 255),
         rgb(255, 255, 255),
         rgb(255, 255, 255)},
        {StretchMode::ColorOnColor,
         SRCCOPY,
         {255, 255, 255, 0},
         rgb(255, 255, 255),
         rgb(0, 0, 0),
         rgb(255, 255, 255)},
    };
    for (const auto &c : cases) {
        DCPtr dc = CreateImageDC(4, 4, 96);
        ASSERT_TRUE(dc);
        SetStretchBltMode(*dc, c.mode);
        BitmapInfo info{};
        info.bmiHeader.biWidth = 8;
        info.bmiHeader.biHeight = 8;
        info.bmiHeader.biBitCount = 1;
        info.bmiColors[0] = {0, 0, 0, 0};
        info.bmiColors[1] = c.second;
        EXPECT_EQ(StretchDIBits(*dc, 0, 0, 2, 2, 0, 0, 8, 8, bits, &info, DIB_RGB_COLORS, c.rop),
                  8);
        cairo_surface_t *target = GetSurface(*dc);
        cairo_surface_flush(target);
        auto pixel = [&](int x, int y) {
            uint32_t p =
                reinterpret_cast<const uint32_t *>(cairo_image_surface_get_data(target) +
                                                   y * cairo_image_surface_get_stride(target))[x];
            return rgb(p >> 16 & 255, p >> 8 & 255, p & 255);
        };
        SCOPED_TRACE(int(c.mode));
        SCOPED_TRACE(c.rop);
        EXPECT_EQ(pixel(0, 0), c.top_left);
        EXPECT_EQ(pixel(0, 1), c.bottom_left);
        EXPECT_EQ(pixel(1, 0), c.top_right);
    }
}

// Shrunk 1-bit DIBs under BlackOnWhite, checked cell by cell: in an image mask's SRCAND pass
// (black over white paper, the white entry kept) a pixel is as light as the share of its cells
// that are white, whichever entry is black, for pixels of one to a hundred cells across, three
// hundred rows down, at any bit offset and over blank rows of either value; with both entries
// painting (SRCCOPY) the 1-bit DIB gives the pixels of the same cells in an 8-bit one.
TEST(GdiStretch, ShrunkStencilsCountEveryCell) {
    constexpr int kPixels = 9; // the device pixels across and down
    const struct {
        int wide, high, offset; // cells a pixel across and down, the source's first column
    } cases[] = {{8, 8, 0}, {3, 5, 5}, {13, 2, 11}, {1, 300, 3}, {6, 7, 0}, {100, 1, 7}};
    // A fixed seed gives the same cells on every run, so a failure can be repeated.
    uint32_t seed = 12345;
    // The low bits of such a generator repeat after short periods, so only the upper ones are
    // used.
    auto random = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (const auto &c : cases) {
        const int width = c.offset + c.wide * kPixels, height = c.high * kPixels;
        // DIB rows are padded to whole 32-bit words: 72 cells need 9 bytes at one bit each and
        // take 12.
        const size_t stride = (size_t(width) + 31) / 32 * 4, stride8 = (size_t(width) + 3) / 4 * 4;
        std::vector<uint8_t> bits(stride * size_t(height)), bytes(stride8 * size_t(height));
        // ANDing two random bytes sets about a quarter of the bits, so the zeros outnumber the
        // ones in the random rows.
        for (int row = 0; row < height; ++row) // blank rows of zeros and of ones, random ones
            for (size_t i = 0; i < stride; ++i)
                bits[size_t(row) * stride + i] = row % 4 == 0   ? 0x00
                                                 : row % 4 == 1 ? 0xFF
                                                                : uint8_t(random() & random());
        // cell (x, y), y from the top: the DIB is bottom-up
        auto cell = [&](int x, int y) {
            // The leftmost cell of a byte is its highest bit, hence the shift by 7 - x % 8.
            return bits[size_t(height - 1 - y) * stride + size_t(x) / 8] >> (7 - x % 8) & 1;
        };
        // Each byte is 0 or 1, so the 8-bit DIB picks the same two palette entries for the same
        // cells.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bytes[size_t(height - 1 - y) * stride8 + size_t(x)] = uint8_t(cell(x, y));
        BitmapInfo info{};
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biBitCount = 1;
        // Reads info by reference, so colours and bit depth set later apply to the next call. The
        // source starts at the case's offset and is a whole number of cells per pixel wide. No
        // stretch mode is set, so a new context's own applies.
        auto draw = [&](const uint8_t *data, uint32_t rop) {
            DCPtr dc = CreateImageDC(kPixels, kPixels, 96);
            EXPECT_EQ(StretchDIBits(*dc, 0, 0, kPixels, kPixels, c.offset, 0, width - c.offset,
                                    height, data, &info, DIB_RGB_COLORS, rop),
                      height);
            return dc;
        };
        // Shows both sizes in one number: 13002 is 13 cells across by 2 down.
        SCOPED_TRACE(c.wide * 1000 + c.high);
        for (int black = 0; black < 2; ++black) {
            info.bmiColors[black] = {0, 0, 0, 0};
            info.bmiColors[1 - black] = {255, 255, 255, 0};
            // ANDed onto white paper the result is the shrunk picture itself, so its greys can be
            // read straight off.
            DCPtr dc = draw(bits.data(), SRCAND);
            for (int py = 0; py < kPixels; ++py)
                for (int px = 0; px < kPixels; ++px) {
                    int dark = 0, places = c.wide * c.high;
                    for (int y = py * c.high; y < (py + 1) * c.high; ++y)
                        for (int x = 0; x < c.wide; ++x)
                            dark += cell(c.offset + px * c.wide + x, y) == black;
                    // Half the count is added so that the darkness rounds to the nearest step.
                    // With 16 dark cells of 64 it is (4080 + 32) / 64 = 64, and the grey is 191.
                    const int grey = 255 - (255 * dark + places / 2) / places;
                    EXPECT_EQ(GetPixel(*dc, px, py), rgb(grey, grey, grey))
                        << black << " at " << px << "," << py;
                }
        }
        info.bmiColors[0] = {90, 200, 10, 0};
        info.bmiColors[1] = {140, 30, 250, 0};
        DCPtr one_bit = draw(bits.data(), SRCCOPY);
        // Has to come after the 1-bit drawing, since both drawings share this header.
        info.bmiHeader.biBitCount = 8;
        DCPtr eight_bits = draw(bytes.data(), SRCCOPY);
        for (int py = 0; py < kPixels; ++py)
            for (int px = 0; px < kPixels; ++px)
                EXPECT_EQ(GetPixel(*one_bit, px, py), GetPixel(*eight_bits, px, py))
                    << px << "," << py;
    }
}

// Masks painted straight into an image context's pixels give what Cairo gives through a clip
// that holds the whole page: every coverage over many backgrounds, in several colours, with
// masks that hang over each edge and stretches of no and of full coverage longer than eight.
TEST(GdiMasks, PaintedPixelsAreCairosPixels) {
    constexpr int kSize = 64, kMaskWidth = 61, kMaskHeight = 37;
    std::vector<uint8_t> mask(size_t(MaskStride(kMaskWidth)) * kMaskHeight);
    // The first 12 columns have no coverage and the last 12 have full coverage. Between them the
    // value wraps at 256: x = 40 and y = 10 give 410, stored as 154.
    for (int y = 0; y < kMaskHeight; ++y)
        for (int x = 0; x < kMaskWidth; ++x)
            mask[size_t(y) * MaskStride(kMaskWidth) + x] = x < 12   ? 0
                                                           : x > 48 ? 255
                                                                    : uint8_t(x * 7 + y * 13);
    // Every column gets a colour of its own as background. The clip covers the whole page and so
    // hides nothing; it only makes MaskBlt take the way through Cairo.
    auto page = [](bool clipped) {
        DCPtr dc = CreateImageDC(kSize, kSize, 72);
        for (int x = 0; x < kSize; ++x)
            FillPixels(*dc, x, 0, 1, kSize,
                       rgb(uint8_t(x * 4), uint8_t(255 - x * 3), uint8_t(x * 11)));
        auto whole = CreateRectRgn(0, 0, kSize, kSize);
        if (clipped) SelectClipRgn(*dc, whole.get());
        return dc;
    };
    const Color colors[] = {kBlack, rgb(200, 30, 90), rgb(128, 128, 128), kWhite};
    // The first mask fits inside, ending exactly at the right edge. The second hangs over the left
    // and top, the third over the right and bottom, and the fourth lies wholly outside, where the
    // call must still succeed.
    const Point places[] = {{3, 5}, {-10, -7}, {kSize - 20, kSize - 15}, {kSize, 0}};
    for (Color color : colors) {
        // The masks pile up on one page, so both contexts take them in the same order.
        DCPtr direct = page(false), cairo = page(true);
        for (const Point &p : places) {
            EXPECT_TRUE(MaskBlt(*direct, p.x, p.y, mask.data(), kMaskWidth, kMaskHeight, color));
            EXPECT_TRUE(MaskBlt(*cairo, p.x, p.y, mask.data(), kMaskWidth, kMaskHeight, color));
        }
        // Differences are counted, so a mismatch gives one failure for each colour instead of
        // thousands.
        int differ = 0, changed = 0;
        DCPtr before = page(false);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                differ += GetPixel(*direct, x, y) != GetPixel(*cairo, x, y);
                changed += GetPixel(*direct, x, y) != GetPixel(*before, x, y);
            }
        SCOPED_TRACE(color);
        EXPECT_EQ(differ, 0);
        // Two pages on which nothing was drawn would also be equal, so a good part of the 4096
        // pixels must have changed.
        EXPECT_GT(changed, 1000);
    }
}

// A page written as PNG reads back with every pixel it had: a few colours go into a palette
// (1 to 8 bits a pixel), more than 256 into RGB. A large page of paper is runs of millions of
// bytes, over which the stream's checksum must still come out right.
TEST(GdiPng, WrittenPagesReadBackPixelForPixel) {
    // The paper adds one colour to those drawn, which puts the cases at the limits of each depth:
    // 15 and white make 16, the most that 4 bits can index, while 256 and white make 257, too many
    // for any palette.
    struct Case {
        int colors;
        const char *expected_depth;
        int width = 40, height = 30;
    };
    // The colours drawn, and the white paper.
    const Case cases[] = {{1, "1"},
                          {3, "2"},
                          {15, "4"},
                          {255, "8"},
                          {256, "rgb"},
                          {2, "2", 3000, 900},
                          {40, "8", 3000, 900}};
    // mkdtemp writes the folder's name over the X's, so this has to be an array that can be
    // changed.
    char folder[] = "/tmp/gdi-png-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string path = std::string(folder) + "/page.png";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colors);
        SCOPED_TRACE(c.width);
        DCPtr dc = CreateImageDC(c.width, c.height, 72);
        ASSERT_TRUE(dc);
        // Fills rows of 40 pixels, one colour to each. Red holds the low byte of i and green the
        // next, so 255 and 256 still differ, and a blue of 7 keeps them all apart from white.
        for (int i = 0; i < c.colors; ++i)
            SetPixel(*dc, i % 40, i / 40 % 30, rgb(uint8_t(i), uint8_t(i >> 8), uint8_t(7)));
        ASSERT_TRUE(WritePNG(*dc, path));
        // Cairo's own PNG reader loads the page, so the writer is not checked against itself.
        cairo_surface_t *back = cairo_image_surface_create_from_png(path.c_str());
        ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_image_surface_get_width(back), c.width);
        ASSERT_EQ(cairo_image_surface_get_height(back), c.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            const auto *row = reinterpret_cast<const uint32_t *>(
                cairo_image_surface_get_data(back) + y * cairo_image_surface_get_stride(back));
            for (int x = 0; x < c.width; ++x)
                wrong += rgb(row[x] >> 16, row[x] >> 8, row[x]) != GetPixel(*dc, x, y);
        }
        EXPECT_EQ(wrong, 0);
        cairo_surface_destroy(back);
        // IHDR: bit depth at byte 24, colour type at byte 25 (3 palette, 2 RGB).
        FILE *file = fopen(path.c_str(), "rb");
        ASSERT_TRUE(file);
        unsigned char header[26] = {};
        ASSERT_EQ(fread(header, 1, sizeof header, file), sizeof header);
        fclose(file);
        // Only a palette file is judged by its bit depth. An RGB one also has a depth of 8 bits,
        // which would otherwise pass for an 8-bit palette.
        std::string depth = header[25] == 2 ? "rgb" : std::to_string(header[24]);
        EXPECT_EQ(depth, c.expected_depth);
    }
    // rmdir removes only an empty folder, so the page goes first.
    remove(path.c_str());
    rmdir(folder);
    DCPtr dc = CreateImageDC(4, 4, 72);
    // The folder above this path does not exist, so the file cannot be opened and the writer must
    // report it.
    EXPECT_FALSE(WritePNG(*dc, std::string(folder) + "/missing/page.png"));
}

} // namespace
