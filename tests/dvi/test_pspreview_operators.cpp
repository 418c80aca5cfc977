// The PSPreview operators on a started interpreter without a window: colour slots, zoom,
// page cache size, layout, margins and magnification with their range faults, the SVG bar, the
// walk over a page image's links, and what documents may run of them.
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view.h"
#include "dvi/view/page_view_state.h"
#include "dvi/view/source_side.h"
#include "kernel/operands.h"
#include "tests/support/interpreter_test.h"

namespace {

// Runs short PostScript programs and compares what they leave on the stack, the error they raise
// or the lines they log, then reads the C++ side to see that the operators stored the same values.
// That side is global state: Dvi.kept for margins, magnification and the SVG bar, PV for the view,
// and the page layout. It outlives a test, so SetUp starts with no document or page source and
// TearDown puts back the values that other tests read as defaults.
class PSPreviewOperatorsTest : public InterpreterTest {
  protected:
    void SetUp() override {
        Start({PSPreview_Module(), PSDvi_Module(PSDviRows::kEditor)});
        PageSource_Install(nullptr);
        Set_Current_Document(nullptr);
    }
    void TearDown() override {
        PV.pageImageLinks.clear();
        // Margins are points in 16.16 fixed point, so 72 << 16 is the 72. that dvi.currentmargins
        // prints, and 1 is the magnification.
        Dvi.kept.placement = {{72 << 16, 72 << 16}, 1};
        Dvi.kept.svgBar = SvgNavBar();
        InterpreterTest::TearDown();
    }
};

TEST_F(PSPreviewOperatorsTest, ColourSlotsAreSetAndReadBack) {
    EXPECT_EQ(Run("10 20 30 9 setdvicolor 9 currentdvicolor"), "10 20 30");
    // The first operand goes in the lowest byte: 10 + 20 * 256 + 30 * 65536 = 0x1E140A.
    EXPECT_EQ(Get_DVI_Color(9), PackedColor(10 | 20 << 8 | 30 << 16));
    EXPECT_EQ(Run("30 currentdvicolor"), "0 0 0") << "a slot never set";
    EXPECT_EQ(Run("7 currentdvicolor 1 currentdvicolor"), "255 255 255 0 0 0")
        << "white pages and black text until the start-up file sets its own";
}

TEST_F(PSPreviewOperatorsTest, BadOperandsRaiseTheirErrorAndLeaveTheStack) {
    struct Case {
        const char *text, *error;
    } cases[] = {
        {"1 2 3 64 setdvicolor", "/rangecheck"},
        {"1 2 3 -1 setdvicolor", "/rangecheck"},
        {"1 2.0 3 4 setdvicolor", "/typecheck"},
        {"1 2 3 setdvicolor", "/stackunderflow"},
        {"64 currentdvicolor", "/rangecheck"},
        {"-1 setmaxpagecache", "/rangecheck"},
        {"0 dvi.setmagfactor", "/rangecheck"},
        {"-0.5 dvi.setmagfactor", "/rangecheck"},
        {"32768 0 dvi.setmargins", "/rangecheck"},
        {"0 -32769 dvi.setmargins", "/rangecheck"},
        {"0 (a) dvi.setmargins", "/typecheck"},
        {"0 1 1 false (x.png) SavePageImage", "/typecheck"}, // an integer zoom
        {"1 2 3 () (x.svg) GenerateSVG", "/typecheck"},      // an integer is the fourth
        {"1 2 3 () 0 GeneratePDF", "/typecheck"},
        {"(x) setchangefocusbyclick", "/typecheck"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Error(c.text), c.error) << c.text;
    EXPECT_EQ(Run("1 2 3 64 { setdvicolor } stopped"), "1 2 3 64 true");
    // Several refused margin pairs had one valid 0, so a setter that stored one value before
    // checking the other would show 0. here instead of 72.
    EXPECT_EQ(Run("dvi.currentmagfactor dvi.currentmargins"), "1. 72. 72.") << "all stayed";
}

TEST_F(PSPreviewOperatorsTest, SettingsAreKeptForTheViewAndTheExport) {
    EXPECT_EQ(Run("32767 -10.5 dvi.setmargins dvi.currentmargins"), "32767. -10.5");
    // 32767 * 65536 = 2147418112 still fits a signed 32-bit integer; 32768 would give 2^31, one
    // too many, hence its rangecheck.
    EXPECT_EQ(Dvi.kept.placement.margins[0], 32767 * 65536);
    EXPECT_EQ(Run("2.5 dvi.setmagfactor dvi.currentmagfactor"), "2.5");
    EXPECT_FLOAT_EQ(Dvi.kept.placement.magnification, 2.5f);
    EXPECT_EQ(Run("5000 setmaxpagecache currentmaxpagecache"), "5000");
    // The operator reads back 5000 either way, but the budget in the view is 0 while the page
    // cache flag is off.
    EXPECT_EQ(PV.pageCacheBudget, Show_Flag(kShowPageCache) ? 5000 : 0);
    EXPECT_EQ(Run("1.5 setzoomfactor currentzoomfactor"), "1.5");
    EXPECT_EQ(Run("1000 setzoomfactor currentzoomfactor 1000 lt"), "true") << "clamped";
    EXPECT_EQ(Run("2 dvi.setpagelayout"), "");
    EXPECT_EQ(Get_Page_Layout()->continuous, 0);
    EXPECT_EQ(Get_Page_Layout()->extraColumns, 1);
    // Going from 2 to 1 shows that both fields are rewritten: the extra column goes as continuous
    // comes on.
    EXPECT_EQ(Run("1 dvi.setpagelayout"), "");
    EXPECT_EQ(Get_Page_Layout()->continuous, 1);
    EXPECT_EQ(Get_Page_Layout()->extraColumns, 0);
    EXPECT_EQ(Run("7 10 20 45 16#C0C0C0 16#4060A0 setsvgbarprops"), "");
    EXPECT_EQ(Dvi.kept.svgBar.flags, 7);
    EXPECT_EQ(Dvi.kept.svgBar.height, 45);
    EXPECT_EQ(Dvi.kept.svgBar.button, 0x4060A0);
    EXPECT_EQ(Run("false setchangefocusbyclick"), "");
    EXPECT_FALSE(PV.changeFocusByClick);
    EXPECT_EQ(Run("true setchangefocusbyclick"), "");
    EXPECT_EQ(Run("1 5 0 () (/tmp/none.pdf) GeneratePDF"), "false") << "no document";
}

TEST_F(PSPreviewOperatorsTest, ALinkWhoseSpecialCantBeReadIsLoggedAndTheWalkGoesOn) {
    PV.pageImageLinks = {{2, 123456, 1, 2, 3, 4}, {5, 654321, 5, 6, 7, 8}};
    // No document is open, so neither special can be read. The procedure would add 1 to the 0
    // beneath its operands; the 0 that remains shows it ran for neither link, and two log lines
    // show the first failure did not end the walk.
    EXPECT_EQ(Run("0 { 6 { pop } repeat pop 1 add } (..........) PageImageLinksForAll"), "0");
    EXPECT_EQ(log.count("ERROR: Can't locate bitmap special."), 2) << log.all();
    EXPECT_EQ(Run("{ exit } () PageImageLinksForAll"), "");
}

TEST_F(PSPreviewOperatorsTest, OnlyTheRowsThatReadASettingAreOpenToDocuments) {
    // run_text returns the name of the error raised, so a false value means the text ran to its
    // end.
    for (const char *text : {"1 currentdvicolor", "currentzoomfactor", "currentmaxpagecache",
                             "dvi.currentmargins", "dvi.currentmagfactor"})
        EXPECT_FALSE(kernel::DocumentRun().run_text(text)) << text;
    for (const char *text :
         {"1 2 3 4 setdvicolor", "2 setzoomfactor", "1 0 fitzoomfactor", "redrawpreview",
          "0 setmaxpagecache", "0 dvi.setpagelayout", "0 0 dvi.setmargins", "2 dvi.setmagfactor",
          "copyselectedtext", "1 2 0 () (/tmp/x.pdf) GeneratePDF",
          "1 2 0 0 (/tmp/x.svg) GenerateSVG", "0 0 0 0 0 0 setsvgbarprops",
          "0 1.0 false (/tmp/x.png) SavePageImage", "{} () PageImageLinksForAll",
          "false setchangefocusbyclick"})
        EXPECT_EQ(PS_nametext(kernel::DocumentRun().run_text(text)), std::string("invalidaccess"))
            << text;
}

} // namespace
