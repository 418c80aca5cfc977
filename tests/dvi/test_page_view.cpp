// The page view painted into a bitmap without a window: the layout's numbers, the page cache
// and the pages of a row, the stop points a page leaves, with the virtual points after runs
// that end at a blank or a line end of their source, and deletion on the page.
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view.h"
#include "dvi/view/page_view_state.h"
#include "dvi/view/source_side.h"
#include "dvi/view/texview.h"
#include "editor/editor.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "graphics/image_cache.h"
#include "graphics/psgraph_state.h"
#include "platform/gdi/gdi.h"
#include "platform/message_box.h"
#include "platform/printing.h"
#include "tansyl/tansyl.h"
#include "tests/fonts/font_test.h"
#include "tests/support/interpreter_test.h"
#include "tests/support/scratch_folder.h"

#include <filesystem>
#include <fstream>
#include <functional>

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
            Start({PSGraph_Module(), TeXPKDecodeModule, DVI_Module(), PSPreview_Module(),
                   PSDvi_Module(PSDviRows::kEditor)});
            PageSource_Install(nullptr);
            Driver_Register(&Win32Driver);
            FontPool_Init();
            started = true;
        }
        static ScratchFolder scratch("page-view");
        folder = scratch.path();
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
    // The client area as the painter leaves it.
    gdi::DCPtr Paint(int32_t width = 1300, int32_t height = 1700) {
        PageLayout &l = *Get_Page_Layout();
        l.clientWidth = width, l.clientHeight = height;
        gdi::DCPtr window = gdi::CreateImageDC(width, height, 144);
        Display_Paint(nullptr, *window);
        return window;
    }
    // A page size in points for the layout, as a papersize special gives it.
    static void Paper(float width, float height) {
        PV.graphicsLayout.size[0] = width, PV.graphicsLayout.size[1] = height;
        Compute_Page_Layout();
    }
    static int Count(const std::string &text, const std::string &part) {
        int n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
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
        for (int32_t i = 0; i < PV.stopPointCount; ++i)
            if (PV.stopPoints[i].line == 1 && PV.stopPoints[i].column == column &&
                PV.stopPoints[i].code != kStopPointEndOfRun)
                return i;
        return -1;
    }
    fs::path folder;
};

TEST_F(PageViewTest, ZoomsAreClampedAndNarrowRowsCentred) {
    Init_Page_Layout();
    Paper(595, 842);
    PageLayout &l = *Get_Page_Layout();
    Set_Zoom_Factor(0);
    EXPECT_FLOAT_EQ(l.zoom, 0.025f);
    EXPECT_TRUE(log.contains("0.025000 (0.000000 truncated by 0.025000..26.890757)")) << log.all();
    Set_Zoom_Factor(100); // the widest page is 32000 pixels: 32000 / (2 x 595)
    EXPECT_NEAR(l.zoom, 26.89f, 0.01f);
    Set_Zoom_Factor(1);
    l.clientWidth = l.totalWidth + 100;
    Clamp_Scroll_Position();
    EXPECT_EQ(l.scrollX, -50);
}

TEST_F(PageViewTest, RefocusingPastTheRowMovesToTheNextPage) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    ASSERT_TRUE(Open("pages", "One\\vfill\\eject Two\\vfill\\eject Three")) << log.all();
    Init_Page_Layout();
    Paper(612, 792);
    PageLayout &l = *Get_Page_Layout();
    l.clientWidth = 1000, l.clientHeight = 800;
    // A point whose target lies 50 pixels beyond the row's height.
    const float point[2] = {0, float(l.totalHeight + 50 - l.margin + l.clientHeight / 2)};
    Refocus_View(point);
    EXPECT_EQ(l.currentPage, 1);
    EXPECT_EQ(l.scrollY, 47);
}

TEST_F(PageViewTest, TheCacheTakesPagesBelowItsBudgetAndZoomFour) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    ASSERT_TRUE(Open("cache", "One\\vfill\\eject Two\\vfill\\eject Three")) << log.all();
    Init_Page_Layout();
    Paper(100, 100); // 200 x 200 pixels at zoom 1
    PageLayout &l = *Get_Page_Layout();
    l.continuous = 0;
    struct Case {
        const char *what;
        int32_t budget;
        float zoom;
        bool cached;
    } cases[] = {
        {"budget 0: every page drawn directly", 0, 1, false},
        {"a page of the budget's size is not cached", 200 * 200, 1, false},
        {"one pixel more: cached", 200 * 200 + 1, 1, true},
        {"zoom 4: the cache is bypassed", 1000000, 4, false},
        {"zoom 3.99: cached", 1000000, 3.99f, true},
    };
    const int32_t budget = PV.pageCacheBudget;
    for (const Case &c : cases) {
        PageCache_Invalidate("test", 0);
        while (PageCache_Squeeze()) {
        }
        PV.pageCacheBudget = c.budget;
        Set_Zoom_Factor(c.zoom);
        log.clear();
        Paint(1000, 1000);
        EXPECT_EQ(PageCache_Count(), c.cached ? 1 : 0) << c.what;
        EXPECT_EQ(Count(log.all(), "WARNING: Draw immidiatelly to screen"), c.cached ? 0 : 1)
            << c.what;
    }
    PV.pageCacheBudget = budget;
    Set_Zoom_Factor(1);
}

// The shown file rewritten: the next paint reads it again and drops the cached images, so a
// colour changed at the same size shows; a file with fewer pages shows its last page.
TEST_F(PageViewTest, APaintAfterTheFileChangedShowsTheNewFile) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    auto square = [](const char *colour) {
        return std::string("\\special{color push rgb ") + colour +
               "}\\vrule width 1in height 1in\\special{color pop}";
    };
    ASSERT_TRUE(Open("shown", square("1 0 0") + "\\vfill\\eject\\null\\vfill\\eject")) << log.all();
    const fs::path shown = folder / "shown.dvi";
    auto typeset = [&](const std::string &name, const std::string &text) {
        WriteFile((folder / (name + ".tex")).string(), "\\nopagenumbers " + text + "\\bye\n");
        std::string line = "cd '" + folder.string() + "' && tex -interaction=batchmode " + name +
                           ".tex >/dev/null 2>&1";
        ASSERT_EQ(std::system(line.c_str()), 0);
        fs::copy_file(folder / (name + ".dvi"), shown, fs::copy_options::overwrite_existing);
    };
    auto pixels = [](gdi::DC &dc, gdi::Color colour) {
        int n = 0;
        for (int32_t y = 0; y < gdi::ImageHeight(dc); y += 2)
            for (int32_t x = 0; x < gdi::ImageWidth(dc); x += 2)
                n += gdi::GetPixel(dc, x, y) == colour;
        return n;
    };
    Init_Page_Layout();
    PageLayout &l = *Get_Page_Layout();
    l.continuous = 0;
    const int32_t budget = PV.pageCacheBudget;
    PV.pageCacheBudget = 100000000;
    Paint(1000, 1000); // into the cache
    EXPECT_GT(pixels(*Paint(1000, 1000), gdi::rgb(255, 0, 0)), 100);
    typeset("green", square("0 1 0") + "\\vfill\\eject\\null\\vfill\\eject");
    ASSERT_EQ(fs::file_size(shown), fs::file_size(folder / "shown.dvi"));
    gdi::DCPtr green = Paint(1000, 1000);
    EXPECT_GT(pixels(*green, gdi::rgb(0, 255, 0)), 100);
    EXPECT_EQ(pixels(*green, gdi::rgb(255, 0, 0)), 0);
    l.currentPage = 1;
    typeset("one", square("0 1 0"));
    Paint(1000, 1000);
    EXPECT_EQ(l.currentPage, 0);
    EXPECT_EQ(Dvi.kept.current->totalPages, 1);
    PV.pageCacheBudget = budget;
}

// The document shown, opened again, keeps the page the view shows: its last when it is shorter.
TEST_F(PageViewTest, OpeningTheShownDocumentAgainKeepsItsPage) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    ASSERT_TRUE(Open("again", "One\\vfill\\eject Two\\vfill\\eject Three")) << log.all();
    PageLayout &l = *Get_Page_Layout();
    l.currentPage = 2; // scrolled there in the view
    const std::string open = "(" + (folder / "again.dvi").string() + ") opendvifile";
    EXPECT_EQ(Run(open), "true");
    EXPECT_EQ(l.currentPage, 2);
    ASSERT_TRUE(Open("again", "One\\vfill\\eject Two")) << log.all();
    EXPECT_EQ(l.currentPage, 1);
}

TEST_F(PageViewTest, TheCacheHoldsAtMost31PagesAndReusesInvalidOnesOfTheSize) {
    while (PageCache_Squeeze()) {
    }
    for (int32_t page = 0; page < 31; ++page)
        ASSERT_GE(PageCache_Get(page, 10, 10), 0);
    EXPECT_EQ(PageCache_Count(), 31);
    // The 32nd squeezes out the oldest.
    ASSERT_GE(PageCache_Get(31, 10, 10), 0);
    EXPECT_EQ(PageCache_Count(), 31);
    EXPECT_LT(PageCache_Find(0, 10, 10), 0);
    EXPECT_GE(PageCache_Find(31, 10, 10), 0);
    // Pages from 20 on become invalid; a new page of the size takes one of their bitmaps.
    PageCache_Invalidate("test", 20);
    EXPECT_LT(PageCache_Find(25, 10, 10), 0);
    ASSERT_GE(PageCache_Get(40, 10, 10), 0);
    EXPECT_EQ(PageCache_Count(), 31);
    EXPECT_GE(PageCache_Find(1, 10, 10), 0); // the oldest valid one stays
    while (PageCache_Squeeze()) {
    }
}

// A paint onto the picture the last one left draws nothing; one after anything else drew on
// the bitmap, or after the view moved, gives what a paint into a new bitmap gives.
TEST_F(PageViewTest, ARepaintDrawsOnlyWhatTheBitmapDoesNotHoldAlready) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    const std::string square =
        "\\special{color push rgb 1 0 0}\\vrule width 20pt height 20pt\\special{color pop}";
    ASSERT_TRUE(
        Open("repaint", square + "\\vfill\\eject 2\\vfill\\eject " + square + "\\vfill\\eject 4"))
        << log.all();
    Init_Page_Layout();
    Paper(100, 100);
    PageLayout &l = *Get_Page_Layout();
    const int32_t budget = PV.pageCacheBudget;
    PV.pageCacheBudget = 1000000;
    auto fresh = [&] { return gdi::GetRGBPixels(*Paint(400, 700)); };
    const std::vector<uint8_t> shown = fresh();
    gdi::DCPtr window = Paint(400, 700);
    ASSERT_EQ(gdi::GetRGBPixels(*window), shown);
    const uint64_t painted = gdi::PictureStamp(*window);
    Display_Paint(nullptr, *window);
    EXPECT_EQ(gdi::PictureStamp(*window), painted);
    const struct {
        const char *what;
        std::function<void()> before;
    } cases[] = {
        {"a mark over the first page", [&] { gdi::XorPixels(*window, 20, 20, 60, 60, 0xFFFFFF); }},
        {"a mark over a frame and the background",
         [&] { gdi::XorPixels(*window, 0, 0, 400, 30, 0x00FF00); }},
        {"the picture scrolled", [&] { gdi::ScrollPixels(*window, 0, -50); }},
        {"another page shown and back",
         [&] {
             l.currentPage = 2;
             Display_Paint(nullptr, *window);
             l.currentPage = 0;
         }},
    };
    for (const auto &c : cases) {
        c.before();
        Display_Paint(nullptr, *window);
        EXPECT_EQ(gdi::GetRGBPixels(*window), shown) << c.what;
    }
    PV.pageCacheBudget = budget;
}

TEST_F(PageViewTest, TwoColumnRowsPairPagesAfterTheFirst) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    ASSERT_TRUE(Open("columns", "1\\vfill\\eject 2\\vfill\\eject 3\\vfill\\eject "
                                "4\\vfill\\eject 5"))
        << log.all();
    Init_Page_Layout();
    Paper(100, 100);
    PageLayout &l = *Get_Page_Layout();
    l.extraColumns = 1;
    l.continuous = 0;
    Compute_Page_Layout();
    struct Case {
        int32_t current;
        std::string pages; // page: column of each displayed page
    } cases[] = {{0, "0:1 "}, {4, "3:0 4:1 "}, {3, "3:0 4:1 "}};
    for (const Case &c : cases) {
        l.currentPage = c.current;
        Paint(1000, 1000);
        std::string pages;
        for (int32_t i = 0; i < PV.displayedPageCount; ++i)
            pages += std::to_string(PV.displayedPages[i].page) + ":" +
                     (PV.displayedPages[i].x0 > l.margin + l.pageWidth - l.scrollX ? "1 " : "0 ");
        EXPECT_EQ(pages, c.pages) << c.current;
    }
    l.extraColumns = 0;
    l.continuous = 1;
}

TEST_F(PageViewTest, ASearchHitIsHighlightedInSlot8AndASecondToggleRemovesIt) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    ASSERT_TRUE(Open("hit", "One\\vfill\\eject Three zebra crossing")) << log.all();
    Init_Page_Layout();
    Paper(300, 200);
    Set_DVI_Color(7, 255, 255, 255);
    Set_DVI_Color(8, 173, 214, 255);
    const int32_t w = 700, h = 500;
    Paint(w, h); // as the window does when the file opens
    ASSERT_EQ(Run("(zebra) 256 string dvi.searchtext"), "true") << log.all();
    gdi::DCPtr shown = Paint(w, h);
    ASSERT_TRUE(PV.selection.shown);
    const int32_t from = std::min(PV.selection.ends[0].index, PV.selection.ends[1].index);
    const int32_t to = std::max(PV.selection.ends[0].index, PV.selection.ends[1].index);
    auto pixels = [&](gdi::DC &dc, gdi::Color colour) {
        int n = 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                n += (gdi::GetPixel(dc, x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return n;
    };
    const int highlight = pixels(*shown, Get_DVI_Color(8));
    EXPECT_GT(highlight, 100);
    Draw_Selection_Rects(*shown, from, to, Selection_Xor_Colour());
    EXPECT_EQ(pixels(*shown, Get_DVI_Color(8)), 0);
    DVI_Hide_Selection(0);
    gdi::DCPtr plain = Paint(w, h);
    int differ = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            differ += gdi::GetPixel(*shown, x, y) != gdi::GetPixel(*plain, x, y);
    EXPECT_EQ(differ, 0) << "of " << highlight << " highlighted pixels";
}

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
    for (int32_t i = 0; i < PV.stopPointCount; ++i)
        if (PV.stopPoints[i].code == kStopPointEndOfRun)
            ends += std::to_string(PV.stopPoints[i].line) + ":" +
                    std::to_string(PV.stopPoints[i].column) + " ";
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

// Caret moves with and without the editor's source side (the viewer's build): both select from
// the caret, start anew when the caret left both ends, and drop the selection on a move without
// one; only the source side logs the stop point's file and announces the hiding.
TEST_F(PageViewTest, CaretMovesSelectWithAndWithoutTheSourceSide) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    const std::string source = Source("caret.tex", "One two three\n");
    ASSERT_TRUE(
        Open("caret", "\\special{:0:1:" + source + "}One \\special{:4:1}two \\special{:8:1}three"))
        << log.all();
    Paint();
    const int32_t one = At(1), two = At(5), three = At(9);
    ASSERT_TRUE(one >= 0 && two >= 0 && three >= 0) << log.all();
    for (bool editor : {true, false}) {
        if (!editor) SetPageSourceHooks({});
        DVI_Hide_Selection(0);
        DVI_Update_Caret(one, -1);
        log.clear();
        EXPECT_EQ(DVI_Update_Caret(two, 1), 1);
        EXPECT_TRUE(PV.selection.shown);
        EXPECT_EQ(PV.selection.ends[0].index, one);
        EXPECT_EQ(PV.selection.ends[1].index, two);
        EXPECT_TRUE(log.contains("Selection changed by DVI_Update_Caret")) << log.all();
        EXPECT_TRUE(log.contains("INFO: DVI_Update_Caret DoSelection > 0")) << log.all();
        EXPECT_EQ(log.contains("SP Text Col=5, Line=1"), editor) << log.all();
        DVI_Update_Caret(three, -1);
        EXPECT_EQ(DVI_Update_Caret(two, 1), 1);
        EXPECT_EQ(PV.selection.ends[0].index, three);
        EXPECT_EQ(PV.selection.ends[1].index, two);
        log.clear();
        EXPECT_EQ(DVI_Update_Caret(one, 0), 1);
        EXPECT_FALSE(PV.selection.shown);
        EXPECT_EQ(log.contains("Selection changed by DVI_Hide_Selection"), editor) << log.all();
    }
    PageSource_Install(nullptr);
}

// The status bar's caret field shows the file's line and column, as TeX counts them: the
// rows of a wrapped line are one line, and a column counts characters in UTF-8 mode.
TEST_F(PageViewTest, TheStatusBarShowsTheFilesLineAndColumn) {
    std::string words;
    for (int i = 0; i < 30; ++i)
        words += "word" + std::to_string(i) + " ";
    EditBuffer *buffer =
        buf_find(Source("status.tex", "first\n" + words + "end\nd\xC3\xA9j\xC3\xA0 vu").c_str());
    ASSERT_GT(buffer->line_count, 4); // the words wrap onto rows of their own
    buffer->flags |= kBufTeXInput;
    EditView *view = view_create(buffer, 0);
    const int32_t last = buffer->line_count - 1, firstRow = buf_line(buffer, 1)->length;
    const uint16_t mode = DisplayMapping[256];
    const struct {
        int32_t row, column;
        uint16_t mode;
        std::string shown;
    } cases[] = {
        {0, 2, kCodePageUtf8, "1:3"},
        {1, 3, kCodePageUtf8, "2:4"},
        {2, 0, kCodePageUtf8, "2:" + std::to_string(firstRow + 2)},
        {last, 6, kCodePageUtf8, "3:5"},
        {last, 6, 0, "3:7"},
        {last + 1, 0, kCodePageUtf8, "4:1"},
    };
    for (const auto &c : cases) {
        DisplayMapping[256] = c.mode;
        view->cursor = {c.row, int16_t(c.column)};
        Update_Command_States(view);
        EXPECT_EQ(GetControlText(1000, 301), c.shown) << c.row << ":" << c.column;
    }
    DisplayMapping[256] = mode;
    view_free(view);
}

// The pixels of an image context that are not white.
int Inked(gdi::DC &dc) {
    int n = 0;
    for (int y = 0; y < gdi::ImageHeight(dc); ++y)
        for (int x = 0; x < gdi::ImageWidth(dc); ++x)
            n += (gdi::GetPixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF;
    return n;
}

TEST_F(PageViewTest, Exec4CachePutsBackWhatItsProcedureDrew) {
    gdi::DCPtr page = gdi::CreateImageDC(400, 400, 144);
    GC.Dev = Driver_SelectDisplay(page.get());
    ASSERT_NE(GC.Dev, nullptr);
    Run("initgraphics 100 -200 translate"); // device space is the page's pixels, y down
    ImageCache_Forget();
    const std::string source = (folder / "fig").string(), file = source + ".Preview.bmp";
    std::ofstream(source) << "%!PS\n";
    fs::remove(file);
    const std::string square = "{ 0 0 moveto 30 0 rlineto 0 30 rlineto -30 0 rlineto fill }";
    auto draw = [&](const std::string &name, const std::string &procedure) {
        gdi::FillPixels(*page, 0, 0, 400, 400, 0xFFFFFF);
        log.clear();
        return Run("0 0 30 30 (" + name + ") " + procedure + " .exec4cache");
    };
    // Outside a page drawn into the page cache the procedure just runs.
    EXPECT_EQ(draw("*fig", square), "");
    EXPECT_FALSE(log.contains("INFO: Caching rect"));
    PV.cacheDrawingDepth = 1;
    for (const std::string &name : {std::string("*fig"), file}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(draw(name, square), "");
        EXPECT_TRUE(log.contains("INFO: Cache is absent.")) << log.all();
        const int inked = Inked(*page);
        EXPECT_GT(inked, 100);
        // The second time the image comes back: the procedure, which draws nothing, is not run.
        EXPECT_EQ(draw(name, "{ }"), "");
        EXPECT_TRUE(log.contains("INFO: Image is restored in")) << log.all();
        EXPECT_EQ(Inked(*page), inked);
    }
    // ImageMagick reads the cache file.
    if (Have("identify")) {
        std::string line = "identify -format %m '" + file + "' > '" + file + ".txt'";
        ASSERT_EQ(std::system(line.c_str()), 0);
        std::ifstream format(file + ".txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(format), {}).substr(0, 3), "BMP");
    }
    // A source changed after the image was cached: drawn again.
    fs::last_write_time(source, fs::last_write_time(file) + std::chrono::seconds(5));
    EXPECT_EQ(draw(file, "{ }"), "");
    EXPECT_TRUE(log.contains("INFO: Cache rejected because of Cache is out of date")) << log.all();
    EXPECT_EQ(Inked(*page), 0);
    // Document code may cache in memory, not in a file.
    PS_setrestricted(true);
    EXPECT_EQ(Error("0 0 30 30 (" + file + ") { } .exec4cache"), "/invalidaccess");
    EXPECT_EQ(Error("0 0 30 30 (*fig) { } .exec4cache"), "/none");
    PS_setrestricted(false);
    EXPECT_EQ(Error("0 0 30 (x) (y) { } .exec4cache"), "/typecheck");
    PV.cacheDrawingDepth = 0;
    GC.Dev = nullptr;
    ImageCache_Forget();
}

TEST_F(PageViewTest, Exec2CacheKeepsSlowDrawingsInNumberedFiles) {
    const fs::path cache = folder / "imagecache";
    fs::remove_all(cache);
    TNSetValue("common", "Imagecache", cache.string().c_str());
    TNSetValue("memory", "MaxImageCacheFiles", "8");
    ImageCache_Reset();
    gdi::DCPtr page = gdi::CreateImageDC(400, 400, 144);
    GC.Dev = Driver_SelectDisplay(page.get());
    ASSERT_NE(GC.Dev, nullptr);
    Run("[1 0 0 1 100 100] setmatrix"); // user space is the page's pixels
    const std::string source = (folder / "fig.eps").string();
    std::ofstream(source) << "%!PS\n";
    // Burns 25 ms, so that the drawing is worth keeping, then fills the 30-pixel square.
    const std::string slow = "{ usertime 25 add { dup usertime lt { exit } if } loop pop "
                             "0 0 moveto 30 0 rlineto 0 30 rlineto -30 0 rlineto fill }";
    auto draw = [&](const std::string &key, int dx, const std::string &procedure) {
        gdi::FillPixels(*page, 0, 0, 400, 400, 0xFFFFFF);
        log.clear();
        std::string corners = "0 0 30 0 0 30 " + std::to_string(30 + dx) + " 30 ";
        return Run(corners + "(" + key + ") (" + source + ") " + procedure + " .exec2cache");
    };
    auto restored = [&](const char *file) {
        return log.contains(std::string("from cache: ") + file);
    };
    PV.cacheDrawingDepth = 1;
    EXPECT_EQ(draw("fig", 0, slow), "");
    EXPECT_TRUE(log.contains("(image0.bmp)")) << log.all();
    const int inked = Inked(*page);
    EXPECT_GT(inked, 800);
    // The second time the image comes back from image0.bmp: the empty procedure draws nothing.
    EXPECT_EQ(draw("fig", 0, "{ }"), "");
    EXPECT_TRUE(restored("image0.bmp")) << log.all();
    EXPECT_EQ(Inked(*page), inked);
    // A corner a pixel off still hits; two pixels off is another drawing.
    EXPECT_EQ(draw("fig", 1, "{ }"), "");
    EXPECT_TRUE(restored("image0.bmp")) << log.all();
    EXPECT_EQ(draw("fig", 2, slow), "");
    EXPECT_TRUE(log.contains("(image1.bmp)")) << log.all();
    // ImageMagick reads the cache files.
    if (Have("identify")) {
        const fs::path image = cache / "image0.bmp", text = folder / "format.txt";
        std::string line = "identify -format %m '" + image.string() + "' > '" + text.string() + "'";
        ASSERT_EQ(std::system(line.c_str()), 0);
        std::ifstream format(text);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(format), {}).substr(0, 3), "BMP");
    }
    // A source changed since: the image goes and the procedure runs again.
    fs::last_write_time(source,
                        fs::last_write_time(cache / "image0.bmp") + std::chrono::seconds(5));
    EXPECT_EQ(draw("fig", 0, slow), "");
    EXPECT_TRUE(log.contains("Updating out of date Cache for file: ")) << log.all();
    EXPECT_FALSE(restored("image0.bmp"));
    EXPECT_EQ(Inked(*page), inked);
    // Quick drawings, drawings past the page and other keys are not restored.
    EXPECT_EQ(draw("quick", 0, "{ }"), "");
    EXPECT_TRUE(log.contains("(image-1.bmp)")) << log.all();
    EXPECT_EQ(Run("0 0 320 0 0 320 320 320 (wide) (" + source + ") " + slow + " .exec2cache"), "");
    EXPECT_TRUE(log.contains("INFO: Caching disabled because Image(100+320,")) << log.all();
    // Nine drawings into eight files: the least recently used one goes.
    for (int i = 0; i < 9; ++i)
        draw("key" + std::to_string(i), 0, slow);
    int files = 0;
    for (const auto &file : fs::directory_iterator(cache))
        files += file.path().extension() == ".bmp";
    EXPECT_EQ(files, 8);
    draw("key8", 0, "{ }");
    EXPECT_TRUE(log.contains("is restored in")) << log.all();
    draw("key0", 0, "{ }");
    EXPECT_FALSE(log.contains("is restored in")) << log.all();
    // A new index is made from the files; damaged files are passed over.
    std::ofstream(cache / "image900.bmp") << "BM";
    std::string bad(200, '\0');
    bad[0] = 'B', bad[1] = 'M', bad[10] = 70, bad[58] = 100; // an entry beyond its bits
    std::ofstream(cache / "image901.bmp", std::ios::binary) << bad;
    ImageCache_Reset();
    draw("key8", 0, "{ }");
    EXPECT_TRUE(log.contains("ERROR: 'Missed Image Cache Index Entry' in cache file: "))
        << log.all();
    EXPECT_TRUE(log.contains("is restored in")) << log.all();
    EXPECT_EQ(Inked(*page), inked);
    EXPECT_EQ(Error("0 0 30 0 0 30 30 30 (k) 5 { } .exec2cache"), "/typecheck");
    PV.cacheDrawingDepth = 0;
    GC.Dev = nullptr;
    ImageCache_Reset();
}

} // namespace

// Printing into TARNEL_PRINT_FILE: without a dialog every page; the dialog offers the document's
// smallest to largest |\count0| and its range names pages by them, so 3..4 prints the pages
// numbered 3 and -4; a cancelled dialog fails the job.
TEST_F(PageViewTest, PrintingTakesTheDialogsRangeOfTeXPageNumbers) {
    if (!Have("tex") || !Have("qpdf")) GTEST_SKIP() << "tex or qpdf is missing";
    ASSERT_TRUE(Open("numbered", "One\\vfill\\eject Two\\vfill\\eject Three\\vfill\\eject "
                                 "\\pageno=-4 Four\\vfill\\eject \\pageno=5 Five"))
        << log.all();
    const std::string file = (folder / "printed.pdf").string(), count = (folder / "n").string();
    auto pages = [&] {
        std::string line = "qpdf --show-npages '" + file + "' > '" + count + "'";
        if (std::system(line.c_str()) != 0) return -1;
        int n = -1;
        std::ifstream(count) >> n;
        return n;
    };
    const char *answer = getenv(platform::kTestAnswerVariable);
    const std::string kept = answer ? answer : "";
    unsetenv(platform::kTestAnswerVariable);
    setenv(platform::kPrintFileVariable, file.c_str(), 1);
    EXPECT_EQ(Print_Document(), 1) << log.all();
    EXPECT_EQ(pages(), 5);
    static platform::PrintRange offered;
    platform::set_print_dialog_hook(
        [](platform::PrintSettings *, platform::PrintRange *range, bool) {
            offered = *range;
            range->from = 3, range->to = 4;
            return true;
        });
    EXPECT_EQ(Print_Document(), 1) << log.all();
    EXPECT_EQ(pages(), 2);
    EXPECT_EQ(offered.min, 1);
    EXPECT_EQ(offered.max, 5);
    EXPECT_EQ(Dvi.kept.exportRange.first, 2);
    EXPECT_EQ(Dvi.kept.exportRange.last, 3);
    platform::set_print_dialog_hook(
        [](platform::PrintSettings *, platform::PrintRange *, bool) { return false; });
    log.clear();
    EXPECT_EQ(Print_Document(), 0);
    EXPECT_TRUE(log.contains("ERROR: Print/Export Job ended with an error")) << log.all();
    EXPECT_EQ(PrintingFlag, 0);
    platform::set_print_dialog_hook(nullptr);
    unsetenv(platform::kPrintFileVariable);
    if (!kept.empty()) setenv(platform::kTestAnswerVariable, kept.c_str(), 1);
}

// A paint or a print that comes while an operator runs (the toolkit draws during a TeX run)
// draws its page on stacks of its own, a page that clears them included, and leaves the
// operator its operands and dictionaries.
TEST_F(PageViewTest, APaintInsideAnOperatorKeepsItsOperandsAndDictionaries) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    ASSERT_TRUE(Open("inside", "One\\special{ps: clear end end}\\vfill\\eject Two")) << log.all();
    Init_Page_Layout();
    const std::string file = (folder / "inside.pdf").string();
    setenv(platform::kPrintFileVariable, file.c_str(), 1);
    const std::string operands = Run("16#7FFFFFFF (kept) 3 dict begin");
    const int32_t dicts = PSDictCount;
    Paint(1000, 1000);
    EXPECT_EQ(Stack(), operands) << "after a paint";
    EXPECT_EQ(PSDictCount, dicts) << "after a paint";
    EXPECT_EQ(Print_Document(), 1) << log.all();
    EXPECT_EQ(Stack(), operands) << "after a print";
    EXPECT_EQ(PSDictCount, dicts) << "after a print";
    unsetenv(platform::kPrintFileVariable);
    EXPECT_TRUE(fs::exists(file));
    Run("end");
}

// Cancel in the job's progress dialog ends the job after the page being drawn: no file is
// kept, nothing goes to the printer, and the job reports it ended without an error line.
TEST_F(PageViewTest, ACancelledPrintStopsAfterItsPageAndKeepsNoFile) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    ASSERT_TRUE(Open("cancel", "One\\vfill\\eject Two\\vfill\\eject Three\\vfill\\eject "
                               "Four\\vfill\\eject Five"))
        << log.all();
    const std::string file = (folder / "cancelled.pdf").string();
    setenv(platform::kPrintFileVariable, file.c_str(), 1);
    static int pages = 0, opened = 0;
    pages = opened = 0;
    DVI_Set_Progress_Hooks({
        [](const char *) { return ++opened; },
        [](const char *text, int) { return pages += strncmp(text, "Exporting Page", 14) == 0; },
        [] { return 1; },
        [] { return pages >= 2 ? 1 : 0; },
    });
    log.clear();
    EXPECT_EQ(Print_Document(), 0);
    DVI_Set_Progress_Hooks({});
    unsetenv(platform::kPrintFileVariable);
    EXPECT_EQ(opened, 1) << "the print job opens its dialog";
    EXPECT_EQ(pages, 2);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(log.contains("INFO: Print/Export Job cancelled")) << log.all();
    EXPECT_FALSE(log.contains("ERROR: Print/Export Job ended with an error")) << log.all();
    EXPECT_EQ(PrintingFlag, 0);
    EXPECT_EQ(GC.Dev, nullptr);
}

// A page image: a zoom above 20 is a resolution (150 dots per inch on a 595-point page make 1239
// pixels), with crop only the ink is kept, a page of nothing but background is 1 x 1, and a
// page outside the document writes nothing.
TEST_F(PageViewTest, PageImagesTakeAZoomOrAResolutionAndCropToTheInk) {
    if (!Have("tex")) GTEST_SKIP() << "tex is missing";
    ASSERT_TRUE(Open("image", "\\special{papersize=595bp,842bp}Ink\\vfill\\eject"
                              "\\null\\vfill\\eject"))
        << log.all();
    PageImageFile_Install();
    auto size = [&](const char *name) {
        unsigned char header[24] = {};
        std::ifstream((folder / name).string(), std::ios::binary)
            .read(reinterpret_cast<char *>(header), sizeof header);
        auto word = [&](int at) {
            return uint32_t(header[at]) << 24 | header[at + 1] << 16 | header[at + 2] << 8 |
                   header[at + 3];
        };
        return std::make_pair(word(16), word(20));
    };
    auto save = [&](int32_t page, float zoom, bool crop, const char *name) {
        return App_SavePage(page, zoom, crop, (folder / name).string().c_str());
    };
    EXPECT_EQ(save(0, 150, false, "dpi.png"), 1) << log.all();
    EXPECT_EQ(size("dpi.png").first, 1239u);
    EXPECT_EQ(save(0, 1, true, "ink.png"), 1) << log.all();
    auto [width, height] = size("ink.png");
    EXPECT_GT(width, 10u);
    EXPECT_LT(width, 200u) << "the word Ink alone";
    EXPECT_LT(height, 100u);
    EXPECT_EQ(save(1, 1, true, "blank.png"), 1) << log.all();
    EXPECT_EQ(size("blank.png"), std::make_pair(1u, 1u));
    EXPECT_EQ(save(2, 1, false, "none.png"), 0);
    EXPECT_FALSE(fs::exists(folder / "none.png"));
    EXPECT_EQ(PrintingFlag, 0);
}
