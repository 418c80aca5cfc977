// The PSDvi operators on a started interpreter: the Unicode map of font encodings, the case
// maps while a procedure runs, and the source search and source markers on latex's DVI.
#include "dvi/view/page_view.h"
#include "dvi/view/page_view_state.h"
#include "dvi/view/source_side.h"
#include "editor/editor.h"
#include "kernel/operands.h"
#include "tests/fonts/font_test.h"
#include "tests/support/interpreter_test.h"
#include "tests/support/scratch_folder.h"
#include "writer/writer.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using fonttest::Have;
using fonttest::WriteFile;

// probe.case -> upper lower: the editor's case maps of 'a' as they are at that moment.
PSNameId ProbeCase(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(2)) return error;
    ps::push(PS_makeint(EditUpperCase['a']));
    ps::push(PS_makeint(EditLowerCase['a']));
    return 0;
}
#define PROBE_OPERATORS(X) X(0, "probe.case", ProbeCase, Host)
PS_OPERATOR_TABLES(PROBE_OPERATORS, kProbeOperators, kProbeHandlers);
PSNameId ProbeDispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kProbeHandlers, code, node, op);
}
int ProbeInit() {
    return 0;
}

class PSDviOperatorsTest : public InterpreterTest {
  protected:
    void SetUp() override {
        Start({PSPreview_Module(),
               PSDvi_Module(PSDviRows::kEditor),
               {kProbeOperators, ProbeInit, ProbeDispatch, nullptr, nullptr, nullptr}});
        PageSource_Install(nullptr);
        Set_Current_Document(nullptr);
    }
    void TearDown() override {
        Set_Current_Document(nullptr);
        InterpreterTest::TearDown();
    }
    // Typesets name.tex (text) in a folder of its own with the command and opens the DVI.
    bool Open(const std::string &name, const std::string &command, const std::string &text) {
        static ScratchFolder scratch("psdvi-ops");
        const fs::path &folder = scratch.path();
        WriteFile((folder / (name + ".tex")).string(), text);
        std::string line = "cd '" + folder.string() + "' && " + command +
                           " -interaction=batchmode " + name + ".tex >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0) return false;
        return Run("(" + (folder / (name + ".dvi")).string() + ") opendvifile") == "true";
    }
};

TEST_F(PSDviOperatorsTest, FontEncodingMapIsTheTableItself) {
    EXPECT_EQ(Run("fontenc2unicode length"), "256");
    EXPECT_EQ(Run("fontenc2unicode dup 12 get exch 28 get"), "64257 64257"); // fi
    EXPECT_EQ(Run("fontenc2unicode 65 get"), "65");
    Run("fontenc2unicode 65 16#391 put");
    EXPECT_EQ(PV.charToUnicode[65], 0x391);
    EXPECT_EQ(Run("fontenc2unicode 65 get"), "913");
    PV.charToUnicode[65] = 65;
}

TEST_F(PSDviOperatorsTest, CatcodesSwapTheCaseMapsWhileTheProcedureRuns) {
    const uint16_t upper = EditUpperCase['a'], lower = EditLowerCase['a'];
    SpellUpperCase['a'] = 0x100;
    SpellLowerCase['a'] = 0x101;
    EXPECT_EQ(Run("{ probe.case } with.dvi.catcodes probe.case"),
              "256 257 " + std::to_string(upper) + " " + std::to_string(lower));
    // An error of the procedure is raised, with the maps put back.
    EXPECT_EQ(Error("{ probe.case nosuchname } with.dvi.catcodes"), "/undefined");
    EXPECT_EQ(Run("probe.case"), std::to_string(upper) + " " + std::to_string(lower));
    // Not a procedure: typecheck, the operand kept.
    EXPECT_EQ(Run("{ (s) with.dvi.catcodes } stopped"), "(s) true");
    EXPECT_EQ(Run("{ with.dvi.catcodes } stopped"), "true");
    SpellUpperCase['a'] = 'a';
    SpellLowerCase['a'] = 'a';
}

TEST_F(PSDviOperatorsTest, SourceSearchGivesAPointARangeOrWhyNot) {
    // No document: nobuffer, the operands kept.
    EXPECT_EQ(Run("{ 0 3 (doc.tex) dvi.searchsrcinfo } stopped"), "0 3 (doc.tex) true");
    EXPECT_EQ(Error("0 3 (doc.tex) dvi.searchsrcinfo"), "/nobuffer");
    if (!Have("latex")) GTEST_SKIP() << "latex is missing";
    ASSERT_TRUE(Open("doc", "latex -src-specials",
                     "\\documentclass{article}\n\\begin{document}\nFirst paragraph.\n\n"
                     "Second paragraph.\n\\newpage\nPage two.\n\\end{document}\n"))
        << log.all();
    // latex writes src: specials for lines 3, 5 and 7 of doc.tex; 7 is on page 2.
    struct Case {
        const char *operands, *result; // result without its numbers before the page
    };
    const Case cases[] = {
        {"0 5 (doc.tex)", "0 /point"}, {"0 7 (DOC.TEX)", "1 /point"},
        {"0 6 (doc.tex)", "1 /range"}, {"0 3 (other.tex)", "/nofile"},
        {"0 1 (doc.tex)", "0 /range"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.operands);
        std::string stack = Run(std::string(c.operands) + " dvi.searchsrcinfo");
        EXPECT_EQ(stack.substr(stack.size() - std::min(stack.size(), strlen(c.result))), c.result);
    }
    // A point is the file special's offset, the line and column, and the page.
    std::string point = Run("0 5 (doc.tex) dvi.searchsrcinfo pop pop 3 -1 roll pop");
    EXPECT_EQ(point, "5 0");
    EXPECT_EQ(Error("0 (x) (doc.tex) dvi.searchsrcinfo"), "/typecheck");
    EXPECT_EQ(Error("0 5 300 string dvi.searchsrcinfo"), "/rangecheck");
    ASSERT_TRUE(Open("plain", "tex", "No specials.\\bye\n"));
    EXPECT_EQ(Run("0 1 (plain.tex) dvi.searchsrcinfo"), "/nosrcinfo");
}

TEST_F(PSDviOperatorsTest, SelectingSourceInfoJumpsAndSetsTheMarkers) {
    if (!Have("latex")) GTEST_SKIP() << "latex is missing";
    ASSERT_TRUE(Open("doc", "latex -src-specials",
                     "\\documentclass{article}\n\\begin{document}\nOne.\n\\newpage\nTwo.\n"
                     "\\end{document}\n"));
    Run("1 dvi.setpage 3 4 100 dvi.selectsrcinfo");
    EXPECT_EQ(PV.sourceMarkers[0], 3);
    EXPECT_EQ(PV.sourceMarkers[1], 4);
    const PageLayout &l = *Get_Page_Layout();
    EXPECT_EQ(l.currentPage, 1);
    EXPECT_EQ(l.scrollY, int32_t(100 * l.pixelsPerPoint * l.zoom));
    // A page change resets them.
    Run("0 dvi.setpage");
    EXPECT_EQ(PV.sourceMarkers[0], -1);
    EXPECT_EQ(PV.sourceMarkers[1], -1);
    EXPECT_EQ(Run("{ 1 2 (y) dvi.selectsrcinfo } stopped"), "1 2 (y) true");
}

// The writer's outline store and a tree and pane that note what they are asked, installed as
// the shell installs its own.
int TreeFillings = 0, PaneReveals = 0;
bool PaneShown = false;

TEST_F(PSDviOperatorsTest, TheOutlineIsWalkedFilledAndShownThroughTheHooks) {
    SetOutlineHooks({Outline_Reset, Outline_Walk, [] { ++TreeFillings; },
                     [](bool show) { PaneShown = show; }, [] { ++PaneReveals; }});
    Outline_Reset();
    TreeFillings = 0;
    EXPECT_EQ(Run("refreshoutline { } OutlineForAll"), "");
    EXPECT_EQ(TreeFillings, 0); // an empty store leaves the tree as it is
    const std::pair<int32_t, const char *> items[] = {
        {0, "A"}, {1, "B"}, {1, "C"}, {2, "D"}, {0, "E"}};
    for (auto [level, title] : items) {
        std::string destination(1, char(tolower(*title)));
        Outline_Add(level, reinterpret_cast<const unsigned char *>(title), 1, destination.c_str(),
                    0);
    }
    EXPECT_EQ(Run("{ } OutlineForAll"), "0 (A) (a) 1 (B) (b) 1 (C) (c) 2 (D) (d) 0 (E) (e)");
    // exit ends the walk quietly; another error ends it and is raised.
    EXPECT_EQ(Run("{ pop exch pop dup (C) eq { exit } if } OutlineForAll"), "(A) (B) (C)");
    EXPECT_EQ(Error("{ pop pop pop nosuchname } OutlineForAll"), "/undefined");
    EXPECT_EQ(Run("{ (x) OutlineForAll } stopped"), "(x) true");
    EXPECT_EQ(Run("refreshoutline true toggleoutline"), "");
    EXPECT_EQ(TreeFillings, 1);
    EXPECT_TRUE(PaneShown);
    EXPECT_EQ(Run("{ 1 toggleoutline } stopped"), "1 true");
    // Opening a document empties the store before its OpenDoc runs, and takes in its pdfmark
    // bookmarks; the pane is revealed when an outline appears, not again while it lasts.
    if (Have("tex")) {
        ASSERT_TRUE(Open("outline", "tex", "Text.\\bye\n"));
        EXPECT_EQ(Run("{ } OutlineForAll"), "");
        EXPECT_EQ(PaneReveals, 0);
        Writer_Register(); // the store the bookmarks go to
        const std::string marked =
            "\\special{ps:SDict begin [/Count 0/Dest (here) cvn/Title (Top) /OUT pdfmark end}"
            "Text.\\bye\n";
        for (const char *name : {"marked", "marked2"}) {
            ASSERT_TRUE(Open(name, "tex", marked));
            EXPECT_EQ(Run("{ } OutlineForAll"), "0 (Top) (here)") << name;
            EXPECT_EQ(PaneReveals, 1) << name;
        }
    }
    SetOutlineHooks({});
}

TEST_F(PSDviOperatorsTest, ExportIsRefusedToDocumentsAndNeedsTheEngineBuffer) {
    EXPECT_EQ(Run("(" + (fs::temp_directory_path() / "psdvi-none.dvi").string() + ") dvi.export"),
              "");
    EXPECT_TRUE(log.contains("ERROR: There is no DVI Buffer")) << log.all();
    EXPECT_EQ(Run("{ 1 dvi.export } stopped"), "1 true");
    PS_setrestricted(true);
    EXPECT_EQ(Error("(out.dvi) dvi.export"), "/invalidaccess");
    PS_setrestricted(false);
}

// A viewer's build, without the editor and the typesetting link: the rows of the source side
// raise unregistered with their operands kept, dvi.inmath is false, the other rows serve.
class PSDviViewerRowsTest : public InterpreterTest {
  protected:
    void SetUp() override {
        Start({PSPreview_Module(), PSDvi_Module(PSDviRows::kViewer)});
        SetPageSourceHooks({});
        Set_Current_Document(nullptr);
    }
};

TEST_F(PSDviViewerRowsTest, SourceSideRowsAreUnregistered) {
    for (const char *line : {"atomicregion", "misspelledregion", "dvi.hyperlink",
                             "(out.dvi) dvi.export", "{ 1 } with.dvi.catcodes"})
        EXPECT_EQ(Error(line), "/unregistered") << line;
    EXPECT_EQ(Run("(out.dvi) { dvi.export } stopped"), "(out.dvi) true");
    PV.inMath = 1;
    EXPECT_EQ(Run("dvi.inmath"), "false");
    PV.inMath = 0;
    EXPECT_EQ(Run("dvi.totalpages"), "-1"); // no document open
}

} // namespace
