// The text entry points of the DVI reader and the writers: PS_APPsetfont, PS_APPshow with its
// stop points, and Font_GetName; the font operators before any font is set.
#include "graphics/text_internal.h"
#include "tests/graphics/engine_test.h"
#include "tests/support/glyph_marks.h"

#include <cstring>

namespace {

// A Type 3 font whose glyphs are 600 units wide, at 10 points: 6 points a character. The
// fixture's device space is user space with y turned round.
const char *kSquareFont = "10 dict begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def "
                          "/FontBBox [0 0 1000 1000] def /Encoding 256 array def "
                          "0 1 255 { Encoding exch /.notdef put } for "
                          "/BuildChar { pop pop 600 0 setcharwidth 0 0 500 500 rectfill } def "
                          "currentdict end /Square exch definefont 10 scalefont setfont ";

const uint8_t kAB[] = {'A', 'B'};

TEST_F(EngineTest, AppSetfontMakesAFontCurrentWithoutItsDictionary) {
    ASSERT_FALSE(PS_runstring(kSquareFont));
    FontID *font = GC.Font;
    ASSERT_NE(font, nullptr);
    ASSERT_FALSE(PS_runstring("/Courier findfont 12 scalefont setfont"));
    Matrix m = {20, 0, 0, -20, 0, 0};
    PS_APPsetfont(font, m);
    EXPECT_EQ(GC.Font, font);
    EXPECT_EQ(GC.FontDict, nullptr);
    EXPECT_EQ(GC.FontMatrix.a, 20);
    EXPECT_EQ(Stack("currentfont /FontMatrix get 3 get"), "-20.");
}

TEST_F(EngineTest, FontOperatorsWithoutACurrentFontAnswerNull) {
    ASSERT_EQ(GC.Font, nullptr);
    EXPECT_EQ(Stack("currentfont type rootfont type currentfontdict type"),
              "nulltype nulltype nulltype");
    EXPECT_EQ(Error("currentfont /FontMatrix known"), "/typecheck");
}

TEST_F(EngineTest, AppCallsGoIntoAProcedureBeingCollected) {
    ASSERT_FALSE(PS_runstring(kSquareFont));
    FontID *font = GC.Font;
    Matrix m = {0.01f, 0, 0, 0.01f, 0, 0};
    PS_clearstack();
    ASSERT_FALSE(PS_runstringpart("/page {", 1));
    PS_APPsetfont(font, m);
    EXPECT_EQ(PS_APPshow(72, 144, kAB, 2, 0, nullptr), 1);
    ASSERT_FALSE(PS_runstringpart("} def", 1));
    EXPECT_EQ(Stack("/page load length /page load 0 get type"), "8 fonttype");
    EXPECT_EQ(Stack("/page load 2 get /page load 3 get /page load 5 get /page load 6 get "
                    "/page load 7 get"),
              ".app.setfont 72. moveto (AB) show");
    // Running the page sets the font and draws the two glyphs.
    EXPECT_EQ(Stack("gsave page currentpoint grestore"), "84. 144.");
}

TEST_F(EngineTest, AppShowReportsWhereItsCharactersWereShown) {
    ASSERT_FALSE(PS_runstring(kSquareFont));
    GlyphMarkRecorder recorder;
    const int32_t index[2] = {7, 8};
    GlyphMarks marks = recorder.Marks(index);
    EXPECT_EQ(PS_APPshow(72, 36, kAB, 2, 0, &marks), 1);
    ASSERT_EQ(recorder.marks.size(), 2u);
    const GlyphMarkRecorder::Reported &a = recorder.marks[7], &b = recorder.marks[8];
    EXPECT_TRUE(a.started && a.ended && b.started && b.ended);
    EXPECT_EQ(a.x, 72);
    EXPECT_EQ(a.y, -36);
    EXPECT_EQ(a.endX, 78);
    EXPECT_EQ(b.x, 78);
    EXPECT_EQ(b.endX, 84);                  // the point reached
    EXPECT_EQ(GlyphMarking.hooks, nullptr); // the marks last one call

    // A negative mark leaves the character unreported; outline fonts report theirs too.
    ASSERT_FALSE(PS_runstring("/Times-Roman findfont 10 scalefont setfont"));
    GlyphMarkRecorder outline;
    const int32_t partial[2] = {-1, 0};
    marks = outline.Marks(partial);
    EXPECT_EQ(PS_APPshow(0, 0, kAB, 2, 0, &marks), 1);
    ASSERT_EQ(outline.marks.size(), 1u);
    EXPECT_GT(outline.marks[0].x, 0); // B, after A
    EXPECT_TRUE(outline.marks[0].ended);
}

TEST_F(EngineTest, AppShowRunsAShowThatThePageRedefined) {
    ASSERT_FALSE(PS_runstring(kSquareFont));
    ASSERT_FALSE(PS_runstring("/shown () def /show { /shown exch def } def"));
    EXPECT_EQ(PS_APPshow(10, 20, kAB, 2, 0, nullptr), 1);
    EXPECT_EQ(Stack("shown currentpoint"), "(AB) 10. 20.");
}

TEST_F(EngineTest, FontNamesComeFromFullNameOrFontName) {
    const struct {
        const char *dict;
        const char *name; // null: none
    } cases[] = {
        {"/FontInfo << /FullName (Nimbus Roman Regular) >> /FontName /NimbusRoman",
         "Nimbus-Roman-Regular"},
        {"/FontInfo << /FullName /Full >> /FontName /F", "Full"},
        {"/FontInfo << /FullName 5 >> /FontName /F", "F"},
        {"/FontName /OnlyName", "OnlyName"},
        {"/FontName (a string)", nullptr},
        {"/FontInfo << /FullName 200 string >>", nullptr}, // 127 characters, checked below
    };
    for (const auto &c : cases) {
        PS_clearstack();
        ASSERT_FALSE(PS_runstring((std::string("<< ") + c.dict + " >>").c_str()));
        ASSERT_EQ(PS_type(ps::operand(0)), kDictType) << c.dict;
        const char *name = Font_GetName(ps::operand(0).value.dict);
        if (c.name) {
            ASSERT_NE(name, nullptr) << c.dict;
            EXPECT_STREQ(name, c.name);
        } else if (strstr(c.dict, "200")) {
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(strlen(name), 0u); // zero bytes end the text; the name is 127 long
        } else {
            EXPECT_EQ(name, nullptr) << c.dict;
        }
    }
}

} // namespace
