// shfill through the Trace device: how many pieces each shading type is painted in, how
// mesh flags join pieces, and what shfill leaves behind.
#include "tests/graphics/engine_test.h"

#include <sstream>

namespace {

class ShadingPaintTest : public EngineTest {
  protected:
    // The Fill lines a text made, in order.
    std::vector<std::string> Fills(const std::string &text) {
        std::istringstream lines(Trace("[1 0 0 1 0 0] setmatrix " + text));
        std::vector<std::string> fills;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("Fill ", 0) == 0) fills.push_back(line);
        return fills;
    }
};

const char kGrayAxial[] = "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 100 0] "
                          "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> ";

struct CountCase {
    std::string text;
    size_t fills;
};

TEST_F(ShadingPaintTest, PiecesPerShading) {
    const CountCase cases[] = {
        // a strip stops splitting when its middle is within 0.025 of its ends: 1/32 wide
        {"0 0 100 100 rectclip " + std::string(kGrayAxial) + ">> shfill", 32},
        {"0 0 100 100 rectclip " + std::string(kGrayAxial) + "/Extend [true true] >> shfill", 34},
        {"0 setsmoothness 0 0 100 100 rectclip " + std::string(kGrayAxial) + ">> shfill", 1024},
        {"1 setsmoothness 0 0 100 100 rectclip " + std::string(kGrayAxial) + ">> shfill", 1},
        // nested circles: rings of the annulus kind; Extend adds the inner disc and the outside
        {"1 setsmoothness << /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 5 0 0 50] "
         "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> /Extend [true true] >> shfill",
         3},
        // circles that overlap without nesting: the hull is filled twice
        {"1 setsmoothness << /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 20 15 0 30] "
         "/Function << /FunctionType 2 /Domain [0 1] /N 1 >> >> shfill",
         2},
        // a linear function of x over [0 1]: cells split until 1/32 wide, in both directions
        {"<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [100 0 0 100 0 0] /Function "
         "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [2 1] /BitsPerSample 8 "
         "/DataSource <00ff> >> >> shfill",
         32 * 32},
        // type 4: three vertices, flag 1, flag 2, flag 0 and two more, then flag 3 ends
        {"1 setsmoothness << /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0 "
         "0 10 0 0 0 0 10 0 1 10 10 0 2 20 20 0 0 30 30 0 0 40 30 0 0 30 40 0 3 1 1 0 0 5 5 0] "
         ">> shfill",
         4},
        // components outside 0..1 paint clamped: one piece where all clamp to white
        {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 5 0 10 0 70 0 0 10 "
         "900] >> shfill",
         1},
        // a vertex cut short ends the mesh at the last whole triangle
        {"1 setsmoothness << /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0 "
         "0 10 0 0 0 0 10 0 1 10 10] >> shfill",
         1},
        // a 3 x 3 lattice: two triangles per cell
        {"1 setsmoothness << /ShadingType 5 /ColorSpace /DeviceGray /VerticesPerRow 3 "
         "/DataSource [0 0 0 10 0 0 20 0 0 0 10 0 10 10 0 20 10 0 0 20 0 10 20 0 20 20 0] >> "
         "shfill",
         8},
        // patches: flag 0, flag 2 sharing an edge, flag 5 skipped, one patch per fill
        {"<< /ShadingType 6 /ColorSpace /DeviceGray /DataSource [0 0 0 0 10 0 20 0 30 10 30 "
         "20 30 30 30 30 20 30 10 30 0 20 0 10 0 0.1 0.2 0.3 0.4 "
         "2 40 30 50 30 60 30 60 20 60 10 60 0 50 0 40 0 0.5 0.6 "
         "5 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 0 0] >> shfill",
         2},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_FALSE(PS_runstring("initgraphics initclip 0.025 setsmoothness"));
        EXPECT_EQ(Fills(c.text).size(), c.fills) << log.all();
    }
}

TEST_F(ShadingPaintTest, PiecesAreFilledInTheirColours) {
    // the 32 strips of a grey ramp, each in its middle grey, left to right; each but the
    // last reaches half a strip into the next
    std::string trace = Trace("[1 0 0 1 0 0] setmatrix 0 0 100 100 rectclip " +
                              std::string(kGrayAxial) + ">> shfill");
    EXPECT_NE(trace.find("SetColor 040404\nFill 5: M 0 100 L 4.6875 100 L 4.6875 0 L 0 0 Z"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("SetColor fbfbfb\nFill 5: M 96.875 100 L 100 100 L 100 0 L 96.875 0 Z"),
              std::string::npos)
        << trace;
    // a type 7 patch has the boundary of the type 6 patch of its 12 outer points
    const std::string points = "0 0 0 0 10 0 20 0 30 10 30 20 30 30 30 30 20 30 10 30 0 20 0 10 0 ";
    std::vector<std::string> coons = Fills("<< /ShadingType 6 /ColorSpace /DeviceGray "
                                           "/DataSource [" +
                                           points + "0 0 0 0] >> shfill");
    std::vector<std::string> tensor = Fills("<< /ShadingType 7 /ColorSpace /DeviceGray "
                                            "/DataSource [" +
                                            points + "10 10 20 10 20 20 10 20 0 0 0 0] >> shfill");
    ASSERT_EQ(coons.size(), 1u);
    EXPECT_EQ(coons, tensor);
}

TEST_F(ShadingPaintTest, ShfillLeavesTheStateAsItFoundIt) {
    // an empty clip box paints nothing; the colour space and path come back after painting
    EXPECT_TRUE(
        Fills("0 0 moveto 10 0 lineto clip newpath " + std::string(kGrayAxial) + ">> shfill")
            .empty());
    EXPECT_EQ(Stack("initclip /DeviceRGB setcolorspace 0 0 moveto 5 5 lineto " +
                    std::string(kGrayAxial) + ">> shfill currentcolorspace 0 get currentpoint"),
              "/DeviceRGB 5. 5.");
    // parse errors come out of shfill; nothing is left on the stack
    EXPECT_EQ(Error("<< /ShadingType 2 /ColorSpace /DeviceGray >> shfill"), "/undefined");
    EXPECT_EQ(Error("5 shfill"), "/typecheck");
    EXPECT_EQ(Stack("1 " + std::string(kGrayAxial) + "/Coords 5 >> {shfill} stopped pop"), "1");
}

TEST_F(ShadingPaintTest, FileMeshReportsTrailingBytes) {
    // two triangles' worth of 8-bit data in a file, then three bytes the mesh does not use
    Fills("1 setsmoothness << /ShadingType 4 /ColorSpace /DeviceGray /BitsPerCoordinate 8 "
          "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 255 0 255 0 1] /DataSource "
          "<00000000 000A0000 00000A00 030A0A00 010203> /ReusableStreamDecode filter >> shfill");
    EXPECT_NE(log.all().find("WARNING-Paint_Shadding: skipped trailing bytes: 3"),
              std::string::npos)
        << log.all();
}

} // namespace
