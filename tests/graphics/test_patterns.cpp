// The Pattern colour space, setcolor with pattern dictionaries, and fills with tiling and
// shading patterns through the Trace device.
#include "tests/graphics/engine_test.h"

#include <sstream>

namespace {

class PatternTest : public EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_FALSE(PS_runstring("[1 0 0 1 0 0] setmatrix"));
    }
    // The Fill lines a text made, in order.
    std::vector<std::string> Fills(const std::string &text) {
        std::istringstream lines(Trace(text));
        std::vector<std::string> fills;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Fill ", 0) == 0) fills.push_back(line);
        return fills;
    }
};

// A unit square tile every 2 units; the entries given replace the defaults.
std::string Tile(const std::string &entries = "") {
    return "<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2 2] /XStep 2 /YStep 2 "
           "/PaintProc { pop 0 0 moveto 1 0 lineto 1 1 lineto fill } >> "
           "<< " +
           entries + " >> { 2 index 3 1 roll put } forall matrix makepattern setpattern ";
}

TEST_F(PatternTest, TilesStartWhereTheirBoxReachesThePath) {
    struct Case {
        std::string text;
        size_t tiles;
        const char *first;
    } cases[] = {
        // sx = -5.5 gives i0 = trunc(-2.75) = -2; sy = -2 gives -1
        {Tile() + "-3.5 0 3 1 rectfill", 4, "Fill 5: M -4 -2 L -3 -2 L -3 -1"},
        // sx = 1.5 gives i0 = trunc(0.75 + 0.5) = 1
        {Tile() + "3.5 0 1 1 rectfill", 4, "Fill 5: M 2 -2 L 3 -2 L 3 -1"},
        // negative steps tile the same way
        {Tile("/XStep -2 /YStep -2") + "3.5 0 1 1 rectfill", 4, "Fill 5: M 2 -2 L 3 -2 L 3 -1"},
        // a rotated pattern matrix: tiles are placed in pattern space
        {"<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 2 2] /XStep 2 /YStep 2 "
         "/PaintProc { pop 0 0 moveto 1 0 lineto 1 1 lineto fill } >> 90 matrix rotate "
         "makepattern setpattern 0 0 1 1 rectfill",
         2, "Fill 5: M 2 -2 L 2 -1 L 1 -1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> fills = Fills(c.text);
        ASSERT_EQ(fills.size(), c.tiles) << TraceLines() << log.all();
        EXPECT_EQ(fills[0].substr(0, strlen(c.first)), c.first);
    }
    // the tiles are clipped to the path and run with the filled state's device colour
    std::string trace = Trace(Tile() + "0 0 1 1 rectfill");
    EXPECT_NE(trace.find("Clip 5: M 0 0 L 1 0 L 1 1 L 0 1 Z N"), std::string::npos) << trace;
}

TEST_F(PatternTest, UncolouredTilesPaintInTheSetColour) {
    std::string trace = Trace("/DeviceRGB setcolorspace 1 0 0 << /PatternType 1 /PaintType 2 "
                              "/TilingType 1 /BBox [0 0 1 1] /XStep 1 /YStep 1 /PaintProc { pop "
                              "0 0 1 1 rectfill } >> matrix makepattern setpattern "
                              "currentcolor /PaintType get currentcolorspace 0 get 0 0 1 1 "
                              "rectfill");
    EXPECT_NE(trace.find("SetColor 0000ff\nClip"), std::string::npos) << trace;
    EXPECT_EQ(Stack("/DeviceRGB setcolorspace 0 1 0 << /PatternType 1 /PaintType 2 /TilingType 1 "
                    "/BBox [0 0 1 1] /XStep 1 /YStep 1 /PaintProc {pop} >> matrix makepattern "
                    "setpattern currentcolor /PaintType get currentcolorspace 0 get"),
              "0. 1. 0. 2 /Pattern");
}

TEST_F(PatternTest, BadPatternsAndSteps) {
    struct Case {
        std::string text;
        const char *error;
    } cases[] = {
        {Tile("/XStep 0") + "0 0 1 1 rectfill", "/rangecheck"},
        {Tile("/YStep 0.0") + "0 0 1 1 rectfill", "/rangecheck"},
        {"/Pattern setcolorspace << /PatternType 1 /PaintType 1 >> setcolor 0 0 1 1 rectfill",
         "/undefined"},
        {Tile("/BBox [0 0 1]") + "0 0 1 1 rectfill", "/typecheck"},
        {Tile("/PaintProc 5") + "0 0 1 1 rectfill", "/typecheck"},
        // a PaintProc's error ends the fill
        {Tile("/PaintProc { pop 1 0 div }") + "0 0 9 9 rectfill", "/undefinedresult"},
        // setcolor in a Pattern space
        {"/Pattern setcolorspace 5 setcolor", "/typecheck"},
        {"/Pattern setcolorspace << >> setcolor", "/undefined"},
        {"/Pattern setcolorspace << /PatternType 3 >> setcolor", "/rangecheck"},
        {"/Pattern setcolorspace << /PatternType 1 /PaintType 2 >> setcolor", "/rangecheck"},
        {"/Pattern setcolorspace << /PatternType 1 >> setcolor", "/undefined"},
        {"[/Pattern /DeviceGray /DeviceRGB] setcolorspace", "/rangecheck"},
        {"[/Indexed [/Pattern] 1 <0000>] setcolorspace", "/undefined"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Error("gsave " + c.text + " grestore"), c.error);
        ASSERT_FALSE(PS_runstring("initgraphics [1 0 0 1 0 0] setmatrix"));
    }
    EXPECT_NE(log.all().find("fill ERROR: Missing required keyword in pattern dictionary"),
              std::string::npos);
    EXPECT_NE(log.all().find("fill ERROR: Bad object type in pattern dictionary"),
              std::string::npos);
    EXPECT_EQ(Stack("/Pattern setcolorspace currentcolor"), "null");
}

TEST_F(PatternTest, FillsThatCannotTileEndlessly) {
    // tiny steps stop at the tile cap
    EXPECT_EQ(
        Fills(Tile("/BBox [0 0 0.001 0.001] /XStep 0.001 /YStep 0.001") + "0 0 100 100 rectfill")
            .size(),
        size_t(1) << 16);
    EXPECT_NE(log.all().find("WARNING: pattern fill stopped after tiles: 65536"),
              std::string::npos);
    // a tile that fills with its own pattern fills in plain colour: one fill per tile
    const std::string own = "/p null def " +
                            Tile("/PaintProc { pop p setpattern 0 0 1 1 rectfill }") +
                            "/p currentcolor def 0 0 1 1 rectfill";
    EXPECT_EQ(Fills(own).size(), 4u);
    EXPECT_EQ(Error(own), "/none");
    // a PatternType spoilt after setcolor: the plain colour
    EXPECT_EQ(Fills(Tile() + "currentcolor /PatternType /x put 0 0 1 1 rectfill").size(), 1u);
    EXPECT_NE(log.all().find("fill ERROR: Unknown Dictionary instead of Pattern"),
              std::string::npos);
}

TEST_F(PatternTest, ShadingPatternsPaintClippedToThePath) {
    std::string trace =
        Trace("<< /PatternType 2 /Shading << /ShadingType 2 /ColorSpace /DeviceGray /Coords "
              "[0 0 10 0] /Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> >> matrix "
              "makepattern setpattern 0 0 5 5 rectfill");
    EXPECT_NE(trace.find("Clip 5: M 0 0 L 5 0 L 5 5 L 0 5 Z N"), std::string::npos) << trace;
    std::istringstream lines(trace);
    int fills = 0;
    for (std::string line; std::getline(lines, line);)
        fills += line.rfind("Fill ", 0) == 0;
    EXPECT_EQ(fills, 32);
}

} // namespace
