// The advances the Win32 device writes for a run of device text, by "TextOutMode".
#include "graphics/device_gdi_internal.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds runs of advances and gaps, with and without GDI widths, to TextRun_Deltas and compares the
// whole-pixel advances it leaves in the run. The gap before character i shows in the entry of
// character i-1. In the third case the GDI widths sum to 49 against 72, so each of two gaps is due
// 11.5 and its entry grows from 9 to 21.
TEST(TextRunDeltas, ModesGiveTheAdvancesOfTheRun) {
    struct Case {
        const char *name;
        int mode;
        std::vector<float> advance, gap; // gap[i] before character i
        std::vector<int32_t> gdi, expected;
    };
    const Case cases[] = {
        {"accurate: running sums rounded", 1, {10.4f, 10.4f, 10.4f}, {0, 0, 0}, {}, {10, 11, 10}},
        {"GDI widths, a word space takes the rest",
         2,
         {10, 14, 10},
         {0, 0, 4},
         {10, 10, 10},
         {10, 14, 10}},
        {"GDI widths, the line length shared by word spaces",
         2,
         {12, 20, 10, 20, 10},
         {0, 0, 10, 0, 10},
         {11, 9, 10, 9, 10},
         {11, 21, 10, 21, 10}},
        {"GDI widths, a kern keeps its own advance", 2, {8, 10}, {0, -2}, {10, 10}, {8, 10}},
        {"without widths: accurate", 2, {10.4f, 10.4f}, {0, 0}, {}, {10, 11}},
        {"each advance rounded", 0, {10.4f, 10.5f, -0.7f}, {0, 0, 0}, {}, {10, 11, -1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TextRun run;
        run.count = int(c.advance.size());
        for (int i = 0; i < run.count; ++i) {
            run.advance[i] = c.advance[size_t(i)];
            run.gap[i] = c.gap[size_t(i)];
        }
        // Puts a nonzero marker after the last advance, so the final check proves that the call
        // itself writes the closing 0.
        run.delta[run.count] = 99;
        TextRun_Deltas(run, c.mode, c.gdi.empty() ? nullptr : c.gdi.data());
        EXPECT_EQ(std::vector<int32_t>(run.delta, run.delta + run.count), c.expected);
        EXPECT_EQ(run.delta[run.count], 0);
    }
}

} // namespace
