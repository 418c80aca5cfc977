// Paths a document may build to break the engine: runaway flattening, huge and non-finite
// coordinates, paths and clips past the stores, and the flattening edge cases.
#include "tests/graphics/engine_test.h"

#include <chrono>
#include <cmath>

namespace {

using Clock = std::chrono::steady_clock;

TEST_F(EngineTest, ZeroFlatnessFlattensInBoundedWork) {
    // The identity matrix makes user units device units, so the curve really is thousands of units
    // across.
    ASSERT_FALSE(PS_runstring("[1 0 0 1 0 0] setmatrix 0 setflat newpath 0 0 moveto "
                              "0 5000 5000 -5000 5000 0 curveto flattenpath"));
    EXPECT_GT(GC.Path.count, 2);
    EXPECT_LE(GC.Path.count, kMaxFlatPoints);
    // straight from the device side, with no tolerance at all
    FlatTolerance = 0;
    // Counted from 0 here and checked after the three calls, the last two with values no
    // subdivision can settle: comparisons with NaN are false, so a closeness test can't be relied
    // on to end the work.
    FlatPointCount = 0;
    auto start = Clock::now();
    Bezier_Flatten(0, 0, 1e6f, 1e6f, -1e6f, 1e6f, 1, 0);
    Bezier_Flatten(NAN, 0, 1, INFINITY, 2, 2, 3, NAN);
    Bezier_Flatten(-1e30f, 0, 1e30f, 1e30f, 0, 1e30f, 1e30f, 0);
    EXPECT_LE(FlatPointCount, kMaxFlatPoints);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
    // The tolerance is a squared distance. 0 and NaN get the lower limit, 0.2 squared or 0.04, and
    // huge values are held at 100 squared.
    EXPECT_EQ(Flat_ToleranceFor(0), 0.2f * 0.2f);
    EXPECT_EQ(Flat_ToleranceFor(NAN), 0.2f * 0.2f);
    EXPECT_EQ(Flat_ToleranceFor(1e9f), 100.0f * 100.0f);
}

TEST_F(EngineTest, CoordinatesOutsideTheDeviceAreRefused) {
    struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"newpath 1e30 0 moveto", "/limitcheck"},
        {"newpath 0 0 moveto 1e20 1e20 rlineto", "/limitcheck"},
        {"newpath 0 0 moveto 0 0 1 1 2e9 0 curveto", "/limitcheck"},
        {"newpath 1e30 1e30 1 0 90 arc", "/limitcheck"},
        {"1e38 1e38 scale 1e38 1e38 scale", "/undefinedresult"},
        {"[1e-39 0 0 1 0 0] matrix invertmatrix", "/undefinedresult"},
        {"[1e38 0 0 1e38 0 0] concat [1e38 0 0 1e38 0 0] concat", "/undefinedresult"},
    };
    // Finite points too far out give limitcheck, results a float can't hold give undefinedresult:
    // 1e38 scaled by 1e38 overflows, and so does the inverse of 1e-39. Each case starts from
    // initgraphics, because the one before may have changed the matrix.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_FALSE(PS_runstring("initgraphics"));
        EXPECT_EQ(Error(c.text), c.error);
    }
    // Called directly, the path functions return 0 on failure and leave the reason in PathFault,
    // so it is cleared first.
    PathFault = 0;
    EXPECT_EQ(PS_moveto(NAN, 0, 0), 0);
    EXPECT_EQ(PathFault, PSErr.undefinedresult);
    EXPECT_EQ(PS_lineto(0, INFINITY, 0), 0);
    EXPECT_EQ(PS_curveto(0, 0, 0, 0, NAN, 0, 0), 0);
    ASSERT_FALSE(PS_runstring("initgraphics"));
}

TEST_F(EngineTest, HugeArcSweepsEndQuickly) {
    auto start = Clock::now();
    ASSERT_FALSE(PS_runstring("initgraphics newpath 0 0 10 0 1e30 arc 0 0 10 1e30 0 arcn"));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));
    // Stepping through 1e30 degrees by quarter turns would take about 1e28 curves; the small count
    // shows that the sweep is cut down first.
    EXPECT_LT(GC.Path.count, 40);
    // 1e38 times 10 no longer fits a float, so the angle is not finite.
    EXPECT_EQ(Error("newpath 0 0 10 0 1e38 10 mul arc"), "/undefinedresult");
}

TEST_F(EngineTest, MillionsOfSegmentsStopAtTheStore) {
    EXPECT_EQ(Error("newpath 0 0 moveto 1000000 { 1 0 rlineto } repeat"), "/limitcheck");
    // The store is filled to its last element before the error comes.
    EXPECT_EQ(GC.Path.count, kPathStoreSize);
    // the failed operator left its operands and the path is still usable
    EXPECT_EQ(Stack("{ 1 0 rlineto } stopped"), "1 0 true");
    EXPECT_EQ(Error("1 1 2 2 3 3 curveto"), "/limitcheck");
    EXPECT_EQ(Error("clip"), "/limitcheck"); // the clip store is smaller
    ASSERT_FALSE(PS_runstring("closepath 0 0 1 0 90 arc reversepath flattenpath"));
    EXPECT_LE(GC.Path.count, kPathStoreSize);
    EXPECT_EQ(Error("clippath"), "/none");
    // Empties the full path so that later tests don't start from it.
    ASSERT_FALSE(PS_runstring("newpath initgraphics"));
}

TEST_F(EngineTest, ClipsPastTheClipStore) {
    // One moveto and 999 lines make a path of 1000 elements for each clip.
    ASSERT_FALSE(PS_runstring("newpath 0 0 moveto 999 { 1 1 rlineto } repeat"));
    EXPECT_EQ(Error("100 { clip } repeat"), "/limitcheck");
    EXPECT_LE(GC.Clip.count, kClipStoreSize);
    // The refusal must not come early: with 1001 places or more still free, another clip of this
    // path would have fitted.
    EXPECT_GT(GC.Clip.count, kClipStoreSize - 1001);
    ASSERT_FALSE(PS_runstring("newpath initclip"));
}

TEST_F(EngineTest, SetgstateRefusesAPathTheLevelCannotHold) {
    // The path saved in `g` has 1001 elements; the current one has 261501 when gsave opens the new
    // level.
    ASSERT_FALSE(
        PS_runstring("newpath 0 0 moveto 1000 { 1 1 rlineto } repeat /g gstate def newpath "
                     "0 0 moveto 261500 { 1 1 rlineto } repeat gsave"));
    EXPECT_EQ(Error("g setgstate"), "/limitcheck");
    // The room must be checked before anything is overwritten, or the refused operator would leave
    // a damaged path.
    EXPECT_EQ(GC.Path.count, 261501); // unchanged
    ASSERT_FALSE(PS_runstring("grestore newpath initgraphics"));
}

TEST_F(EngineTest, FlatteningAndArcEdgeCases) {
    // With the identity matrix the numbers in the text can be compared directly with the stored
    // device coordinates.
    const char *identity = "initgraphics [1 0 0 1 0 0] setmatrix newpath ";
    // a curve that ends where it starts contributes no point
    ASSERT_FALSE(PS_runstring(
        (std::string(identity) + "0 0 moveto 50 50 -50 50 0 0 curveto flattenpath").c_str()));
    EXPECT_EQ(GC.Path.count, 1);
    // closepath becomes a line to the start; coordinates are truncated toward zero
    ASSERT_FALSE(PS_runstring(
        (std::string(identity) + "-0.7 0.7 moveto 10.9 0 lineto closepath flattenpath").c_str()));
    // The moveto, the line and the closing line. It is an ASSERT because the elements are indexed
    // next; -0.7 must become 0, where rounding down would give -1.
    ASSERT_EQ(GC.Path.count, 3);
    EXPECT_EQ(GC.Path.elements[0].x, 0);
    EXPECT_EQ(GC.Path.elements[1].x, 10);
    EXPECT_EQ(GC.Path.elements[2].op, kPathLineTo);
    // an arc of a tiny radius is one point
    ASSERT_FALSE(PS_runstring((std::string(identity) + "5 5 0.00005 0 90 arc").c_str()));
    ASSERT_EQ(GC.Path.count, 1);
    EXPECT_EQ(GC.Path.elements[0].op, kPathMoveTo);
}

} // namespace
