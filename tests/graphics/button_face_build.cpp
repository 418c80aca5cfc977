// The button-face build of the graphics module and the Win32 driver (Carvex's): its table,
// the operators it runs differently, and the driver parameters it has.
#include "graphics/graphics.h"
#include "tests/support/interpreter_test.h"

#include <cstring>
#include <string>

namespace {

// The eight rows by which the two tables differ, 156 against 148. The table test looks them up by
// name and the operator test runs each one.
constexpr const char *kPageViewOnly[] = {"loadmetafile",
                                         "playmetafile",
                                         "PDFWrite.PageObject",
                                         "PDFWrite.SaveObject",
                                         "PDFWrite.RegisterAnnotation",
                                         "svgmark",
                                         "svgstatus",
                                         "svgframe"};

// Counts rows up to the one whose name is null, so a table has to end with such a row; that row is
// not counted.
int Rows(const PSOperatorEntry *rows) {
    int n = 0;
    while (rows[n].name)
        ++n;
    return n;
}

// Answers the code stored in the first row of that name, or -1 when there is none.
int CodeOf(const PSOperatorEntry *rows, const char *name) {
    for (int i = 0; rows[i].name; ++i)
        if (strcmp(rows[i].name, name) == 0) return rows[i].code;
    return -1;
}

TEST(ButtonFaceTable, LacksThePageViewRowsAndClosesUpTheCodes) {
    const PSOperatorEntry *pages = PSGraph_Module().names;
    const PSOperatorEntry *faces = PSGraph_Module(PSGraphVariant::kButtonFaces).names;
    EXPECT_EQ(Rows(pages), 156);
    EXPECT_EQ(Rows(faces), 148);
    for (const char *name : kPageViewOnly) {
        EXPECT_GE(CodeOf(pages, name), 0) << name;
        EXPECT_EQ(CodeOf(faces, name), -1) << name;
    }
    // The codes up to /CCITTFaxDecode are the page-view build's; the later ones follow on.
    for (int code = 0; code <= 128; ++code)
        EXPECT_STREQ(faces[code].name, pages[code].name) << code;
    // Here the code field of the row is compared, found by name, while the loop above compares
    // names by row position.
    const struct {
        int code;
        const char *name;
    } later[] = {{129, ".setbbox"},       {131, ".addactiverectangle"},
                 {136, "settextoutmode"}, {137, "currentworldtransformflags"},
                 {139, "shfill"},         {142, ".exec4cache"},
                 {143, ".exec2cache"},    {144, ".systemfontfile"}};
    for (const auto &row : later)
        EXPECT_EQ(CodeOf(faces, row.name), row.code) << row.name;
}

class ButtonFaceTest : public InterpreterTest {
  protected:
    // A fatal assertion inside Start leaves only Start, so the failure is checked before the
    // driver is touched. The log is cleared last, so a test sees only the messages it caused.
    void SetUp() override {
        Start({PSGraph_Module(PSGraphVariant::kButtonFaces)});
        if (HasFatalFailure()) return;
        Win32Driver_SelectVariant(PSGraphVariant::kButtonFaces);
        ASSERT_EQ(Driver_Register(&Win32Driver), 1);
        GC_Reset(Driver_SelectDisplay(nullptr), 0, 0xFFFFFF);
        log.clear();
    }
    // The selected variant outlives the fixture, so it goes back to the page view for the tests
    // that run next in the same process.
    void TearDown() override {
        GC_ReleaseDevice();
        Driver_Unregister(&Win32Driver);
        Win32Driver_SelectVariant(PSGraphVariant::kPageView);
        InterpreterTest::TearDown();
    }
};

TEST_F(ButtonFaceTest, PageViewOperatorsAreUndefined) {
    for (const char *name : kPageViewOnly)
        EXPECT_EQ(Error(name), "/undefined") << name;
    EXPECT_EQ(Error("10 10 20 20 .addactiverectangle"), "/none");
    EXPECT_EQ(Run("count"), "0");
}

TEST_F(ButtonFaceTest, SetPageSizeOnlyStoresTheSize) {
    EXPECT_EQ(Run("currentpagesize"), "595. 595.");
    PageLayoutRecord &layout = *PageViewHook.layout;
    // Marker values unlike the 300 and 200.5 requested below: an operator that also wrote to the
    // layout record would show up here.
    layout.width = 77, layout.height = 33;
    EXPECT_EQ(Run("300 200.5 setpagesize currentpagesize"), "300. 200.5");
    EXPECT_EQ(layout.width, 77);
    EXPECT_EQ(layout.height, 33);
    EXPECT_EQ(Error("0 10 setpagesize"), "/rangecheck");
}

// n counts runs of the procedure: two passes must give 2, where a replayed cache entry would leave
// 1. In the failing call, four numbers, two strings and the true from stopped make the count of 7.
TEST_F(ButtonFaceTest, CacheOperatorsRunTheirProcedureEveryTime) {
    EXPECT_EQ(Run("/n 0 def 2 { 0 0 10 10 (face) { /n n 1 add def } .exec4cache } repeat n"), "2");
    EXPECT_EQ(Run("/n 0 def 2 { 0 0 1 0 1 1 0 1 (key) (src) { /n n 1 add def } .exec2cache } "
                  "repeat n"),
              "2");
    // Operand errors leave the operands where they were.
    EXPECT_EQ(Run("{ 0 0 10 10 (face) (no procedure) .exec4cache } stopped count"),
              "0 0 10 10 (face) (no procedure) true 7");
    EXPECT_EQ(Error("(face) { } .exec4cache"), "/stackunderflow");
    // The 5 stands where the second string belongs, so the operand count is right and the type is
    // what fails.
    EXPECT_EQ(Error("0 0 1 0 1 1 0 1 (key) 5 { } .exec2cache"), "/typecheck");
}

TEST_F(ButtonFaceTest, DriverHasNoTextRunOrPrintBitmapParameters) {
    EXPECT_EQ(Run("8 1 settextoutmode count"), "0");
    EXPECT_TRUE(log.contains("ERROR: Win32_SetParam - no parameter name - MaxChars")) << log.all();
    // Starts at a value the driver is not expected to give, so a call that reports success without
    // storing anything fails the next check.
    int value = -1;
    EXPECT_EQ(PS_getdevparam("Display", "TextOutMode", &value), 1);
    EXPECT_EQ(value, 1);
    for (const char *name : {"MaxChars", "Print_via_Bitmap", "Print_Mirror", "Print_Negative"})
        EXPECT_EQ(PS_getdevparam("Display", name, &value), 0) << name;
    for (const char *name : {"Clip", "Graph_NT", "Graph_Warn", "FromPage", "ToPage", "PrintSetup"})
        EXPECT_EQ(PS_getdevparam("Display", name, &value), 1) << name;
    // The driver stays registered across this switch, so the parameter lookup has to follow the
    // variant selected at the time of the call.
    Win32Driver_SelectVariant(PSGraphVariant::kPageView);
    EXPECT_EQ(PS_getdevparam("Display", "Print_Mirror", &value), 1);
}

} // namespace
