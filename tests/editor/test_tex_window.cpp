// Carvex's remnant of the typesetting module: the window operators alone, codes closed up.
#include "dvi/link/pstex_operators.h"
#include "tests/editor/psedit_test.h"

#include <cstring>

namespace editor_test {
namespace {

class TeXWindowTest : public PSEditTest {
  protected:
    void SetUp() override {
        edit_reset_state();
        // The configuration test expects its first read to give 0, so a value such as the 42 it
        // sets must not carry over into a test.
        WindowConf = 0;
        Start({PSEdit_Module(), PSTeX_RemnantModule()}, "TeXWindowTest");
    }
};

TEST_F(TeXWindowTest, HasTheWindowOperatorsAlone) {
    const char *names[] = {"showsourcewindow",  "setwindowconf",      "currentwindowconf",
                           "SourceDock-Window", "ConsoleDock-Window", "selectvisiblesourcewindow"};
    const PSOperatorEntry *rows = PSTeX_RemnantModule().names;
    // A row's index is its code, 0 to 5 without gaps, so a reordered table fails here.
    for (int code = 0; code < 6; ++code) {
        EXPECT_EQ(rows[code].code, code);
        EXPECT_STREQ(rows[code].name, names[code]);
    }
    // The row after the last operator has a null name, which marks the table's end.
    EXPECT_EQ(rows[6].name, nullptr);
    for (const char *name : {"tex.start", "tex.touch", "checktexcs", "texerrorsource"})
        EXPECT_EQ(Error(name), "/undefined") << name;
}

TEST_F(TeXWindowTest, KeepsTheWindowConfigurationAndItsOperandErrors) {
    EXPECT_EQ(Run("currentwindowconf"), "0");
    // setwindowconf consumes the 42 and pushes nothing; the three operators after it push one
    // number each.
    EXPECT_EQ(Run("42 setwindowconf currentwindowconf SourceDock-Window ConsoleDock-Window"),
              "42 0 0");
    EXPECT_EQ(Error("1.5 setwindowconf"), "/typecheck");
    EXPECT_EQ(Error("setwindowconf"), "/stackunderflow");
    // Neither failed call stored anything, so 1.5 was not rounded into the configuration.
    EXPECT_EQ(Run("currentwindowconf"), "42");
    EXPECT_EQ(Error("selectvisiblesourcewindow"), "/unregistered");
    EXPECT_EQ(Error("showsourcewindow"), "/nowindow");
}

} // namespace
} // namespace editor_test
