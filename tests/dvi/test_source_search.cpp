// Source to page: the caret and the selection that DVI_Search gives a source position on a
// page's stop points.
#include "dvi/view/page_view_state.h"
#include "dvi/view/source_side.h"
#include "tests/support/interpreter_test.h"

#include <vector>

namespace {

constexpr int32_t kFile = 8; // the file special of every stop point here

// A run of characters on source line 1 from a column, under one governing special.
struct TextRun {
    int32_t column, count, special;
};

class SourceSearchTest : public InterpreterTest {
  protected:
    void SetUp() override {
        Start({PSPreview_Module(), PSDvi_Module(PSDviRows::kEditor)});
        PageSource_Install(nullptr);
        saved_ = PV.stopPoints, savedCount_ = PV.stopPointCount;
        PV.stopPoints = points_.data();
    }
    void TearDown() override {
        PV.stopPoints = saved_, PV.stopPointCount = savedCount_;
        PV.selection.shown = 0;
        InterpreterTest::TearDown();
    }
    // The runs' records, each followed by its terminator; the last one is not counted.
    void Lay(std::initializer_list<TextRun> runs) {
        int32_t n = 0;
        for (const TextRun &run : runs) {
            for (int32_t i = 0; i < run.count; ++i)
                points_[size_t(n++)] = {0, 0, 'a', 0, run.special << 3, kFile, 1, run.column + i};
            points_[size_t(n)] = points_[size_t(n - 1)];
            points_[size_t(n++)].code = kStopPointEndOfRun;
        }
        PV.stopPointCount = n - 1;
    }
    std::vector<StopPoint> points_ = std::vector<StopPoint>(64);
    StopPoint *saved_ = nullptr;
    int32_t savedCount_ = 0;
};

TEST_F(SourceSearchTest, APositionSelectsItsRunOrWhatLiesAroundIt) {
    // "Hello big world": stop points 0-4, 6-8 and 10-14, terminators at 5, 9 and 15.
    Lay({{1, 5, 100}, {7, 3, 200}, {11, 5, 300}});
    struct Case {
        int32_t column, caret, start, end;
    } cases[] = {
        {8, 7, 6, 9},     // inside "big": the run with its terminator
        {6, 5, 0, 6},     // the blank after "Hello": from the word before to the character after
        {15, 14, 10, 14}, // the page's last character: its run, short of the last terminator
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.column);
        PV.selection.shown = 0;
        PV.sourceCaret = {kFile, 1, c.column, 0, 0, -1};
        DVI_Search();
        EXPECT_EQ(PV.sourceCaret.index, c.caret);
        ASSERT_TRUE(PV.selection.shown);
        EXPECT_EQ(PV.selection.ends[0].index, c.start);
        EXPECT_EQ(PV.selection.ends[1].index, c.end);
        EXPECT_EQ(PV.selection.ends[0].column, PV.stopPoints[c.start].column);
        EXPECT_TRUE(log.contains("Selection changed by DVI_Search")) << log.all();
    }
}

TEST_F(SourceSearchTest, APositionPastThePagesStopPointsChangesNothing) {
    Lay({{1, 5, 100}});
    PV.selection.shown = 0;
    PV.sourceCaret = {kFile, 5, 1, 0, 0, -1};
    DVI_Search();
    EXPECT_FALSE(PV.selection.shown);
    EXPECT_TRUE(log.contains("WARNING: Can't find Source for: f=8,l=5,c=1")) << log.all();
}

} // namespace
