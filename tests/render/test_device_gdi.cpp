// The Win32 device on a headless page: its parameters and pages, the dash mend, and the
// fallbacks when the drawing layer refuses a call, checked by pixels and messages.
#include "tests/render/device_page_test.h"

#include <chrono>

namespace {

class DeviceTest : public rendertest::DevicePageTest {};

TEST_F(DeviceTest, ParametersAreFoundWithoutCase) {
    int value = 0;
    EXPECT_EQ(PS_setdevparam("Printer", "clip", 0), 1);
    EXPECT_EQ(PS_getdevparam("Display", "CLIP", &value), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(PS_getdevparam("Display", "MaxChars", &value), 1);
    EXPECT_EQ(value, 4);
    EXPECT_EQ(PS_setdevparam("Display", "Bogus", 1), 0);
    EXPECT_TRUE(said("ERROR: Win32_SetParam - no parameter name - Bogus"));
    EXPECT_EQ(PS_getdevparam("Display", "Bogus", &value), 0);
    EXPECT_TRUE(said("ERROR: Win32_GetParam - no parameter name - Bogus"));
}

TEST_F(DeviceTest, PagesOfAnotherDeviceAreRefused) {
    const char *kept = Win32Driver.Device;
    Win32Driver.Device = "PDF";
    EXPECT_EQ(Win32Driver.BeginPage(0, 1, nullptr), 0);
    EXPECT_TRUE(said("ERROR: Win32_BeginPage - incoorect device - PDF"));
    Win32Driver.Device = kept;
}

// Strokes, fills, hatches and clips reach the page where the page description puts them.
TEST_F(DeviceTest, PaintsFillsHatchesAndClips) {
    run("10 10 30 30 rectfill 4 setlinewidth 60 10 moveto 90 40 lineto stroke");
    EXPECT_EQ(at(25, 25), 0u);
    EXPECT_TRUE(ink(75, 25));
    EXPECT_FALSE(ink(25, 60));
    run("0 sethatchtype 10 50 40 40 rectfill -1 sethatchtype");
    int inked = 0;
    for (int y = 40; y < 56; ++y)
        inked += gdi::GetPixel(*page, 50, y) != 0xFFFFFF;
    EXPECT_EQ(inked, 2); // one row in eight
    run("gsave 50 50 40 40 rectclip 40 40 moveto 100 40 lineto 100 100 lineto closepath "
        "10 eoclip 0 0 100 100 rectfill grestore");
    EXPECT_TRUE(ink(80, 60));
    EXPECT_FALSE(ink(45, 60));
    EXPECT_FALSE(ink(95, 95));
    // setclipstate false makes clips do nothing.
    run("false setclipstate 10 10 5 5 rectclip 0 0 100 5 rectfill true setclipstate");
    EXPECT_TRUE(ink(50, 2));
}

// With stroke adjustment a line covers a whole number of pixels, at least one, in full,
// wherever it lies; without it the line's edges fall where they are.
TEST_F(DeviceTest, StrokeAdjustmentCoversWholePixels) {
    // The pixels of row 100 from column 36 to 44: ink and full ink.
    auto row = [&](int &inked, int &full) {
        inked = full = 0;
        for (int x = 36; x < 44; ++x) {
            gdi::Color c = gdi::GetPixel(*page, x, 100);
            inked += c != 0xFFFFFF;
            full += c == 0;
        }
    };
    struct Case {
        double x, width;
        int pixels;
    };
    for (Case c : {Case{20.1, 0.4, 1}, Case{20.25, 0.4, 1}, Case{20.4, 0, 1}, Case{19.9, 1, 2},
                   Case{20.3, 0.8, 2}, Case{20.1, 1.6, 3}}) {
        std::string text = "erasepage " + std::to_string(c.width) + " setlinewidth " +
                           std::to_string(c.x) + " 10 moveto 0 80 rlineto stroke";
        run(text.c_str());
        int inked, full;
        row(inked, full);
        EXPECT_EQ(inked, c.pixels) << text;
        EXPECT_EQ(full, c.pixels) << text;
    }
    // A frame's sides all come out whole, and so do the dashes of a rule across (column 23
    // is inside the first dash).
    run("erasepage 0.4 setlinewidth 20.1 20.3 40.2 40.35 rectstroke");
    int full = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 200; ++y) {
            gdi::Color c = gdi::GetPixel(*page, x, y);
            EXPECT_TRUE(c == 0 || c == 0xFFFFFF) << x << "," << y;
            full += c == 0;
        }
    EXPECT_GE(full, 4 * 80);
    run("erasepage [3 2] 0 setdash 0.4 setlinewidth 10 30.2 moveto 90 30.2 lineto stroke "
        "[] 0 setdash");
    int inked = 0;
    full = 0;
    for (int y = 130; y < 150; ++y) {
        gdi::Color c = gdi::GetPixel(*page, 23, y);
        inked += c != 0xFFFFFF;
        full += c == 0;
    }
    EXPECT_EQ(inked, 1);
    EXPECT_EQ(full, 1);
    // false setstrokeadjust: the hairline at 40.2 pixels shares its ink between two.
    run("erasepage false setstrokeadjust 0.4 setlinewidth 20.1 10 moveto 0 80 rlineto stroke "
        "true setstrokeadjust");
    row(inked, full);
    EXPECT_EQ(inked, 2);
    EXPECT_EQ(full, 0);
}

// Dash entries that scale to less than a device unit made the walk loops endless; such a
// pattern now strokes solid, in the pen and in the driver's own walk alike.
TEST_F(DeviceTest, PatternsThatScaleToNothingStrokeSolid) {
    for (bool own : {false, true}) {
        gdi::refuse(gdi::Call::UserStylePen, own);
        run("erasepage [0.05 0.05] 0.01 setdash 2 setlinewidth 0 50 moveto 100 50 lineto stroke");
        for (int x = 5; x < 100; x += 7)
            EXPECT_TRUE(ink(x, 50)) << x << " own " << own;
    }
    // A dash walk with a huge number of dashes ends.
    gdi::refuse(gdi::Call::UserStylePen);
    run("erasepage [0.08 0.08] 0 setdash 0 20 moveto 1e5 20 lineto 1e5 20.5 lineto 0 20.5 "
        "lineto stroke");
}

// A pen that can't carry dashes gives the driver's own walk, which honours the offset and
// draws a zero-length dash as a dot.
TEST_F(DeviceTest, RefusedDashedPenIsWalkedByTheDriver) {
    gdi::refuse(gdi::Call::UserStylePen);
    run("[20 10] 0 setdash 4 setlinewidth 0 50 moveto 100 50 lineto stroke");
    EXPECT_TRUE(said("WARNING:GDI_strokefill: Try own flattenning for: width=55(C/J=0/0), "
                     "dash=2: 277(20), 138(10), "));
    EXPECT_TRUE(ink(10, 50));
    EXPECT_FALSE(ink(25, 50));
    EXPECT_TRUE(ink(40, 50));
    run("[20 10] 15 setdash 0 30 moveto 100 30 lineto stroke");
    EXPECT_TRUE(ink(2, 30));
    EXPECT_FALSE(ink(10, 30));
    EXPECT_TRUE(ink(20, 30));
    run("1 setlinecap [0 10] 0 setdash 6 setlinewidth 5 80 moveto 100 80 lineto stroke");
    EXPECT_TRUE(ink(5, 80));
    EXPECT_TRUE(ink(15, 80));
    EXPECT_FALSE(ink(10, 80));
    // The flattening buffers end the walk's points at their size, with a warning.
    run("[2 1] 0 setdash 1 setlinewidth 0 5 moveto 1 1 5000 { 50 mod 5 lineto } for stroke");
    EXPECT_TRUE(said("WARNING:GDI_strokefill: Too many points in path"));
}

// With every geometric pen refused the stroke still comes out, with a simple pen.
TEST_F(DeviceTest, RefusedGeometricPenFallsBackToASimplePen) {
    gdi::refuse(gdi::Call::ExtCreatePen);
    run("[5 5] 0 setdash 4 setlinewidth 0 50 moveto 100 50 lineto stroke");
    EXPECT_TRUE(said("ExtCreatePen(dashed) failed - use simple Pen."));
    run("[] 0 setdash 0 20 moveto 100 20 lineto stroke");
    EXPECT_TRUE(said("failed - use simple Pen."));
    EXPECT_TRUE(ink(50, 50));
    EXPECT_TRUE(ink(50, 20));
}

// A non-conformal CTM shapes the pen through a world transform; when the layer refuses it,
// "Graph_NT" becomes -1 for good and, on the screen with "Graph_Warn", the stroke is red.
TEST_F(DeviceTest, SkewedPenNeedsAWorldTransform) {
    const char *ellipse = "gsave 50 50 translate 1 0.25 scale 8 setlinewidth "
                          "0 0 30 0 360 arc stroke grestore";
    run(ellipse);
    int value = 0;
    PS_getdevparam("Display", "Graph_NT", &value);
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(ink(20, 50));  // the wide part of the pen on the left
    EXPECT_FALSE(ink(50, 59)); // the thin part above
    run("erasepage");
    gdi::refuse(gdi::Call::SetWorldTransform);
    PS_setdevparam("Display", "Graph_NT", 0);
    *PageViewHook.drawingKind = 1;
    run(ellipse);
    EXPECT_TRUE(said("unsupported World Transform -- pen ellipcity ignored."));
    PS_getdevparam("Display", "Graph_NT", &value);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(at(20, 50), 0x0000FFu);
}

// Clip and fill fall back to polygons when the layer refuses paths; the pixels are the same.
TEST_F(DeviceTest, RefusedPathsGivePolygons) {
    const char *page_text = "erasepage gsave 20 20 60 60 rectclip 50 50 25 0 360 arc 50 50 10 0 "
                            "360 arc eoclip 0 0 100 100 rectfill grestore "
                            "80 80 moveto 95 80 lineto 95 95 lineto closepath fill";
    run(page_text);
    gdi::Color centre = at(50, 50), ring = at(50, 70), corner = at(25, 25), fill = at(92, 82);
    EXPECT_EQ(centre, 0xFFFFFFu);
    EXPECT_EQ(ring, 0u);
    EXPECT_EQ(corner, 0xFFFFFFu);
    EXPECT_EQ(fill, 0u);
    gdi::refuse(gdi::Call::PathToRegion);
    gdi::refuse(gdi::Call::FillPath);
    run(page_text);
    EXPECT_TRUE(said("Win32 PathToRegion has been failed, try to use Win16 API..."));
    EXPECT_TRUE(said("Win32 FillPath has been failed, try to use Win16 API..."));
    EXPECT_EQ(at(50, 50), centre);
    EXPECT_EQ(at(50, 70), ring);
    EXPECT_EQ(at(25, 25), corner);
    EXPECT_EQ(at(92, 82), fill);
}

// A clip intersects only what it adds: thousands of nested clips take what a few do (they
// took seconds, growing with the square of their number), and a clip list that starts like
// the last one but was rebuilt, or a page at another origin, is made again.
TEST_F(DeviceTest, NestedClipsCostTheSameAtAnyDepth) {
    auto start = std::chrono::steady_clock::now();
    run("5000 { 10 10 80 80 rectclip } repeat 10 10 80 80 rectclip "
        "20 30 moveto 80 30 lineto 50 80 lineto closepath clip 0 0 100 100 rectfill");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(ink(50, 50));
    EXPECT_FALSE(ink(25, 60));
    EXPECT_FALSE(ink(50, 20));
    run("erasepage initclip gsave 10 10 20 20 rectclip grestore gsave 60 60 20 20 rectclip "
        "0 0 100 100 rectfill grestore");
    EXPECT_FALSE(ink(15, 15));
    EXPECT_TRUE(ink(70, 70));
    run("erasepage 40 40 20 20 rectclip");
    device->EndPage();
    const int origin[2] = {40, 0};
    ASSERT_EQ(device->BeginPage(0, 1, origin), 1);
    run("0 0 100 100 rectclip 0 0 100 100 rectfill");
    EXPECT_TRUE(ink(70, 50));  // 40 pixels to the right
    EXPECT_FALSE(ink(45, 50)); // where the clip was on the last page
    EXPECT_EQ(at(25, 25), 0xFFFFFFu);
}

} // namespace
