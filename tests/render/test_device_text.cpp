// The Win32 device's text: runs joined and split as the text output traces them, the font's angle
// and slant, stop points, and the fallbacks when the drawing layer refuses a call.
#include "tests/render/device_page_test.h"
#include "tests/support/glyph_marks.h"

#include <string>
#include <vector>

namespace {

// DejaVu Sans as a device font with widths of 500 (a, b) and 250 (space) per 1000; /F sets it
// at a size, 7.2 points being an em of 100 device units.
constexpr const char *kDeviceFont =
    "/.dev 8 dict dup begin /FontName /Dev def /FontType 1 def "
    "/FontMatrix [0.001 0 0 0.001 0 0] def /FontInfo << /FontMatrix [0.001 0 0 0.001 0 0] >> "
    "def /Encoding StandardEncoding def /Metrics << /a 500 /b 500 /space 250 >> def end def "
    ".dev /FID mark (DejaVu Sans) 2 .dev makefontID put "
    "/F { .dev exch scalefont setfont } def ";

class DeviceTextTest : public rendertest::DevicePageTest {
  protected:
    void SetUp() override {
        DevicePageTest::SetUp();
        run(kDeviceFont);
    }
    void TearDown() override {
        *PageViewHook.traceState = 0;
        PS_setdevparam("Display", "TextOutMode", 1);
        DevicePageTest::TearDown();
    }
    // Selects the current font on the device, as the show code does before its text.
    void select(const char *font) {
        run(font);
        ASSERT_EQ(device->SelectFont(), 1);
    }
    // Setting the colour writes the pending run.
    void flush() { device->SetColor(0); }
    void out(float x, float y, const std::string &text) {
        device->TextOut(x, y, text.data(), int(text.size()), 0, 0);
    }
    bool inked(double x0, double y0, double x1, double y1) {
        for (double y = y0; y <= y1; y += 0.5)
            for (double x = x0; x <= x1; x += 0.5)
                if (ink(x, y)) return true;
        return false;
    }
};

// TextOut calls on one baseline join one ExtTextOut; text starting at or left of the last
// character's start, or on another baseline, writes the run first.
TEST_F(DeviceTextTest, RunsJoinOnABaselineAndSplitWhenTextGoesBack) {
    *PageViewHook.traceState = 4;
    select("7.2 F");
    out(1000, -1000, "ab");
    out(1100.3f, -1000, "ab");
    EXPECT_EQ(count("XXFlush "), 0u);
    out(1140, -1000, "a"); // left of the last b
    EXPECT_TRUE(said("XXFlush 1(1000,-1000) abab\n"));
    EXPECT_TRUE(said("XXFlush-Delta: 50(50+0) 50(50+0.3") && said(") 50(50+0) 50(50+0) \n"))
        << log.all();
    out(1190, -1100, "b"); // another baseline
    EXPECT_TRUE(said("XXFlush 1(1140,-1000) a\n"));
    device->SetColor(0xFF);
    EXPECT_TRUE(said("XXFlush 1(1190,-1100) b\n"));
    EXPECT_EQ(count("XXFlush "), 3u);
    // The first run is on the page: 1000 to 1200 units are 72 to 86 points, 28 points up.
    EXPECT_TRUE(inked(72, 28, 86, 33));
}

// A run holds 256 characters: the 257th of one call starts a new run at its own position.
TEST_F(DeviceTextTest, TheCharacterPastAFullRunStartsANewOne) {
    *PageViewHook.traceState = 4;
    select("7.2 F");
    out(0, -2000, std::string(257, 'a'));
    EXPECT_TRUE(said("WARNING: XXtextOut flush too long string"));
    EXPECT_TRUE(said(("XXFlush 1(0,-2000) " + std::string(256, 'a') + "\n").c_str()));
    flush();
    EXPECT_TRUE(said("XXFlush 1(12800,-2000) a\n")) << log.all();
}

// A quarter turn is drawn by escapement; a slant needs a world transform, and where the
// context refuses one the text still goes out (with an italic face). Each way puts ink where
// the text runs.
TEST_F(DeviceTextTest, AnglesAndSlants) {
    struct Case {
        const char *name;
        const char *setup;
        bool refused;
        int graph_nt; // after the font was selected
        double x, y;  // points inside the ink of "aaaa" shown at (50, 50)
    };
    const Case cases[] = {
        {"upright", "", false, 0, 58, 52},
        {"a quarter turn", "50 50 translate 90 rotate -50 -50 translate", false, 0, 48, 58},
        {"slanted", "", false, 1, 60, 52},
        {"slanted, refused", "", true, -1, 60, 52},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        run("erasepage initgraphics .pagesetup");
        PS_setdevparam("Display", "Graph_NT", 0);
        gdi::refuse(gdi::Call::SetWorldTransform, c.refused);
        run(c.setup);
        run(std::string(c.name).rfind("slanted", 0) == 0 ? ".dev [10 0 4 10 0 0] makefont setfont"
                                                         : "10 F");
        run("50 50 moveto (aaaa) show");
        int graph_nt = 9;
        PS_getdevparam("Display", "Graph_NT", &graph_nt);
        EXPECT_EQ(graph_nt, c.graph_nt);
        flush();
        EXPECT_TRUE(inked(c.x - 1, c.y - 1, c.x + 1, c.y + 1));
        EXPECT_FALSE(inked(c.y - 1, c.x - 1, c.y + 1, c.x + 1)); // the other way round
    }
}

// The marks of a device-font run get the pixel each character begins and ends at once the run
// is written.
TEST_F(DeviceTextTest, MarksOfDeviceText) {
    run("7.2 F");
    GlyphMarkRecorder recorder;
    const int32_t index[] = {0, 1};
    GlyphMarks marks = recorder.Marks(index);
    ASSERT_EQ(PS_APPshow(72, 72, reinterpret_cast<const uint8_t *>("ab"), 2, 0, &marks), 1);
    flush();
    const GlyphMarkRecorder::Reported &a = recorder.marks[0], &b = recorder.marks[1];
    ASSERT_TRUE(a.drawn && b.drawn);
    // 72 points = 144 pixels from the left and bottom; one a is 50 device units (7.2 pixels).
    EXPECT_EQ(a.drawnX, 144);
    EXPECT_EQ(a.drawnY, 200 - 144);
    EXPECT_NEAR(b.drawnX, 151.2, 1);
    EXPECT_NEAR(b.drawnEndX, 158.4, 1);
    EXPECT_EQ(a.extent, 14); // the em of 100 units
    EXPECT_EQ(b.extent, 14);
}

// Refused width queries fall back to accurate mode; a refused ExtTextOut is tried again and
// reported with the run.
TEST_F(DeviceTextTest, RefusedCallsAreReported) {
    PS_setdevparam("Display", "TextOutMode", 2);
    select("7.2 F");
    gdi::refuse(gdi::Call::GetCharWidth32);
    gdi::refuse(gdi::Call::GetCharWidth);
    out(0, -1000, "ab");
    flush();
    EXPECT_TRUE(said("XXFlush-WARNING: GetCharWidthA failed. Use Accurate mode."));
    gdi::refuse_none();
    gdi::refuse(gdi::Call::ExtTextOut);
    out(0, -1000, "ab");
    flush();
    EXPECT_TRUE(said("XXFlush-ERROR: ExtTextOut(0,0,-1000,0,NULL,ab,2,<Delta>) -> 0 "));
    EXPECT_TRUE(said("XXFlush 2(0,-1000) ab\n")) << log.all();
}

} // namespace
