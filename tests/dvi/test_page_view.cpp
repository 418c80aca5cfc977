// The page view painted into a bitmap without a window: the stop points a page leaves,
// with the virtual points after runs that end at a blank or a line end of their source.
#include "dvi/page_view.h"
#include "dvi/page_view_state.h"
#include "editor/editor.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "platform/gdi/gdi.h"
#include "tests/fonts/font_test.h"
#include "tests/support/interpreter_test.h"

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using fonttest::Have;
using fonttest::WriteFile;

class PageViewTest : public InterpreterTest {
  protected:
    // The interpreter starts once for the suite: the font pool keeps the fonts it drew with.
    void SetUp() override {
        static bool started = false;
        if (!started) {
            Start({PSGraph_Module(), TeXPKDecodeModule, DVI_Module(), PSDvi_Module()});
            Driver_Register(&Win32Driver);
            FontPool_Init();
            started = true;
        }
        folder = fs::temp_directory_path() / ("page-view-" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        Set_Current_Document(nullptr);
        InterpreterTest::TearDown();
    }
    // Typesets plain TeX text as name.tex and opens its DVI in the view.
    bool Open(const std::string &name, const std::string &text) {
        WriteFile((folder / (name + ".tex")).string(), "\\nopagenumbers " + text + "\\bye\n");
        std::string line = "cd '" + folder.string() + "' && tex -interaction=batchmode " + name +
                           ".tex >/dev/null 2>&1";
        if (std::system(line.c_str()) != 0) return false;
        return Run("(" + (folder / (name + ".dvi")).string() + ") opendvifile") == "true";
    }
    void Paint() {
        gdi::DCPtr window = gdi::CreateImageDC(1300, 1700, 144);
        Display_Paint(nullptr, *window);
    }
    // A buffer of the text named as a file of the folder; its path.
    std::string Source(const std::string &name, const std::string &text) {
        const std::string path = (folder / name).string();
        EditBuffer *buffer = buf_create(path.c_str());
        int32_t line = 0, column = 0;
        EXPECT_EQ(buf_insert_stream(buffer, 0, 0,
                                    reinterpret_cast<const unsigned char *>(text.data()),
                                    int32_t(text.size()), &line, &column),
                  PSNameId());
        return path;
    }
    // The stop point of a source column on line 1.
    static int32_t At(int32_t column) {
        for (int32_t i = 0; i < StopPointCount; ++i)
            if (StopPoints[i].line == 1 && StopPoints[i].column == column &&
                StopPoints[i].code != kStopPointEndOfRun)
                return i;
        return -1;
    }
    fs::path folder;
};

TEST_F(PageViewTest, RunsEndingAtALineEndOfTheirSourceGetVirtualPoints) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    // The source the specials describe: "Hello" ends line 1, "world" line 2, after a blank
    // and an indent of two.
    const std::string source = Source("virt.tex", "Hello there\n  world\n");
    ASSERT_TRUE(
        Open("virtual", "\\special{:0:1:" + source + "}Hello \\special{:2:2:" + source + "}world"))
        << log.all();
    Paint();
    // The ends of runs, as line:column: after "Hello" a blank of the source (1:6, a virtual
    // point at 1:7); "world" ends its line (2:8), the last on the page, so a virtual point
    // stands at the start of the next line.
    std::string ends;
    for (int32_t i = 0; i < StopPointCount; ++i)
        if (StopPoints[i].code == kStopPointEndOfRun)
            ends += std::to_string(StopPoints[i].line) + ":" +
                    std::to_string(StopPoints[i].column) + " ";
    EXPECT_EQ(ends, "1:6 1:7 2:8 3:1 ") << log.all();
    EXPECT_TRUE(log.contains("Added Virtual  2 points")) << log.all();
}

TEST_F(PageViewTest, DeletingOnThePageTakesWholeGroupsOutOfTheSource) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    const std::string source = Source("delete.tex", "Hello {big} world\n");
    EditBuffer *buffer = buf_find(source.c_str());
    // The later specials keep the first one's file.
    ASSERT_TRUE(Open("delete", "\\special{:0:1:" + source +
                                   "}Hello \\special{:7:1}big \\special{:12:1}world"))
        << log.all();
    Paint();
    const int32_t hello = At(1), big = At(8), world = At(13);
    ASSERT_TRUE(hello >= 0 && big >= 0 && world >= 0) << log.all();
    // Without a view of the buffer nothing is deleted, and the caller rings the bell.
    EXPECT_EQ(DVI_Delete_Region(hello, big, 0), 0);
    EXPECT_TRUE(log.contains("DVI_DELETE-WARNING: has no current buffer/view")) << log.all();
    EditView *view = view_create(buffer, 0);
    ASSERT_NE(view, nullptr);
    // From inside the group to after it, or from before it into it: refused.
    for (auto [from, to] : {std::pair{big, world}, {hello, big}}) {
        log.clear();
        EXPECT_EQ(DVI_Delete_Region(from, to, 0), -1);
        EXPECT_TRUE(log.contains("DELETE-WARNING: Can't delete incomplete syntax construction."));
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buf_line(buffer, 0)->text),
                          size_t(buf_line(buffer, 0)->length)),
              "Hello {big} world");
    EXPECT_EQ(DVI_Delete_Region(hello, world, 0), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(buf_line(buffer, 0)->text),
                          size_t(buf_line(buffer, 0)->length)),
              "world");
    EXPECT_EQ(view->cursor.column, 0);
    // No source at an end: nothing to delete.
    EXPECT_EQ(DVI_Delete_Region(-1, world, 0), 0);
}

} // namespace
