// Shading dictionaries: parsing errors and defaults, shading colours, and reading mesh data
// from arrays, strings and files, including data cut short inside a vertex or a patch.
#include "tests/graphics/engine_test.h"

#include <vector>

namespace {

// Checks how a shading dictionary becomes a PSShading and how colours and mesh data are then read
// from it. Parse runs PostScript text, takes the dictionary it leaves on the operand stack and
// fills the fixture's shading, which the tests inspect field by field or hand to the colour
// function and the mesh readers. A later Parse reuses the same shading, so checks on one
// dictionary must come before the next is parsed. Mesh reading needs Shading_ResetReader after the
// parse; successive reads then move on through the data until kMeshEnd.
class ShadingTest : public EngineTest {
  protected:
    // Parses the dictionary the text leaves on the stack: the error name or "none".
    std::string Parse(const std::string &text) {
        // With the stack cleared first, an operand count of 1 shows that the text left exactly one
        // object.
        PS_clearstack();
        EXPECT_FALSE(PS_runstring(text.c_str()));
        // The count is tested before operand 0 is looked at, so an empty stack is not read. The
        // answer matches no error name and not "none", so a mistyped test dictionary fails its
        // comparison.
        if (ps::operand_count() != 1 || PS_type(ps::operand(0)) != kDictType) return "(no dict)";
        PSNameId error = Parse_Shading(ps::operand(0).value.dict, &shading);
        // A zero name id means the dictionary was accepted. The error text has no leading slash,
        // so expectations say "undefined" and not "/undefined".
        return error ? PS_nametext(error) : "none";
    }
    // gtest builds a new fixture for each test, so this carries over between Parse calls inside a
    // test but not from one test to another.
    PSShading shading;
};

// Without C0 and C1 an exponential function runs from 0 to 1, so with N 1 its single output equals
// its input. The text must keep its ten leading characters "/Function ", because a test below cuts
// them off with substr(10) to get the bare dictionary.
const char kGrayRamp[] = "/Function << /FunctionType 2 /Domain [0 1] /N 1 >>";
// Three outputs from one input: t gives (t, t/2, 0), so 0.5 gives (0.5, 0.25, 0).
const char kRgbRamp[] =
    "/Function << /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0 0] /C1 [1 0.5 0] >>";

// The dictionary is a std::string because many entries are joined from literals and one of the
// ramps above.
struct ErrorCase {
    std::string dict;
    const char *error;
};

// In general a missing key gives undefined, a wrong type typecheck, and a wrong count or value
// rangecheck; a real such as 8.0 is a wrong type where an integer is needed. Some entries also fix
// the order of the checks: the one with /Background [0 0] has no Coords or Function either, yet
// expects rangecheck, so Background must be judged before those missing keys are noticed.
const ErrorCase kErrorCases[] = {
    {"<< /ColorSpace /DeviceGray >>", "undefined"},
    {"<< /ShadingType (a) /ColorSpace /DeviceGray >>", "typecheck"},
    {"<< /ShadingType 2 >>", "undefined"},
    {"<< /ShadingType 2 /ColorSpace 5 >>", "typecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Background [0 0] >>", "rangecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Background [/a] >>", "typecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Background 0 >>", "typecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /BBox [0 0 1] >>", "rangecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] >>", "undefined"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Function 5 /Coords [0 0 1 0] >>", "typecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] " + std::string(kGrayRamp) + ">>",
     "rangecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function "
     "[<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 1] >>] >>",
     "rangecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function [5] >>", "typecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
     "/Function << /FunctionType 4 /Domain [0 1] >> >>",
     "rangecheck"},
    {"<< /ShadingType 8 /ColorSpace /DeviceGray " + std::string(kGrayRamp) + ">>", "rangecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray " + std::string(kGrayRamp) + ">>", "undefined"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function "
     "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [1 1] /BitsPerSample 8 "
     "/DataSource <00> >> >>",
     "rangecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords 5 " + std::string(kGrayRamp) + ">>",
     "typecheck"},
    {"<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [0 0 1 0] " + std::string(kGrayRamp) + ">>",
     "rangecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 /a] " + std::string(kGrayRamp) +
         ">>",
     "typecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Extend [true] " +
         std::string(kGrayRamp) + ">>",
     "rangecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Extend [1 2] " +
         std::string(kGrayRamp) + ">>",
     "typecheck"},
    {"<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Domain [0] " +
         std::string(kGrayRamp) + ">>",
     "rangecheck"},
    {"<< /ShadingType 1 /ColorSpace /DeviceGray " + std::string(kGrayRamp) + ">>", "rangecheck"},
    {"<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [1 0 0 1 0] /Function "
     "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [1 1] /BitsPerSample 8 "
     "/DataSource <00> >> >>",
     "rangecheck"},
    {"<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix 5 /Function "
     "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [1 1] /BitsPerSample 8 "
     "/DataSource <00> >> >>",
     "typecheck"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray >>", "undefined"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource 5 >>", "typecheck"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource [0 0 0 0] /Function "
     "<< /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] /Size [1 1] /BitsPerSample 8 "
     "/DataSource <00> >> >>",
     "rangecheck"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource <00> /BitsPerComponent 8 "
     "/BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
     "undefined"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource <00> /BitsPerCoordinate 3 "
     "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
     "rangecheck"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource <00> /BitsPerCoordinate 33 "
     "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
     "rangecheck"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource <00> /BitsPerCoordinate 8.0 "
     "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
     "typecheck"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource <00> /BitsPerCoordinate 8 "
     "/BitsPerComponent 24 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
     "rangecheck"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource <00> /BitsPerCoordinate 8 "
     "/BitsPerComponent 0 /BitsPerFlag 8 /Decode [0 1 0 1 0 1] >>",
     "rangecheck"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource <00> /BitsPerCoordinate 8 "
     "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] >>",
     "undefined"},
    {"<< /ShadingType 6 /ColorSpace /DeviceGray /DataSource <00> /BitsPerCoordinate 8 "
     "/BitsPerComponent 8 /BitsPerFlag 1 /Decode [0 1 0 1 0 1] >>",
     "rangecheck"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource <00> /BitsPerCoordinate 8 "
     "/BitsPerComponent 8 /BitsPerFlag 8 >>",
     "undefined"},
    {"<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource <00> /BitsPerCoordinate 8 "
     "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1] >>",
     "rangecheck"},
    // With a function the Decode array has one pair for the parametric value.
    {"<< /ShadingType 4 /ColorSpace /DeviceRGB /DataSource <00> /BitsPerCoordinate 8 "
     "/BitsPerComponent 8 /BitsPerFlag 8 /Decode [0 1 0 1 0 1 0 1 0 1] " +
         std::string(kRgbRamp) + ">>",
     "rangecheck"},
    {"<< /ShadingType 5 /ColorSpace /DeviceGray /DataSource <00> /BitsPerCoordinate 8 "
     "/BitsPerComponent 8 /Decode [0 1 0 1 0 1] >>",
     "undefined"},
    {"<< /ShadingType 5 /ColorSpace /DeviceGray /DataSource [0 0 0] /VerticesPerRow 1 >>",
     "rangecheck"},
    {"<< /ShadingType 5 /ColorSpace /DeviceGray /DataSource [0 0 0] /VerticesPerRow 2.0 >>",
     "typecheck"},
};

// The whole table runs through one fixture, so a refused dictionary must not disturb the parsing
// of the next.
TEST_F(ShadingTest, RefusesBadDictionaries) {
    for (const ErrorCase &c : kErrorCases)
        EXPECT_EQ(Parse(c.dict), c.error) << c.dict;
}

TEST_F(ShadingTest, FunctionArraysNeedOneOneOutputFunctionPerComponent) {
    // Two one-output functions for the three components of DeviceRGB.
    EXPECT_EQ(Parse("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [" +
                    std::string(kGrayRamp).substr(10) + " " + std::string(kGrayRamp).substr(10) +
                    "] >>"),
              "rangecheck");
    // The refusals in this test share the name rangecheck, so the log text is what tells which
    // check refused the dictionary.
    EXPECT_NE(log.all().find("invalid size of function array"), std::string::npos);
    log.clear();
    EXPECT_EQ(Parse("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] /Function "
                    "[<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [0 0] /C1 [1 1] >>] >>"),
              "rangecheck");
    // C0 and C1 with two entries give the function two outputs, while a function inside an array
    // may have one.
    EXPECT_NE(log.all().find("Function should be 1-out"), std::string::npos);
    EXPECT_EQ(Parse("<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [0 0 1 0] "
                    "/Function << /FunctionType 4 /Domain [0 1] >> >>"),
              "rangecheck");
    EXPECT_NE(log.all().find("Function parsing error"), std::string::npos);

    // Three functions, one per component, from the same input.
    ASSERT_EQ(Parse("<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 1 0] /Function [ "
                    "<< /FunctionType 2 /Domain [0 1] /N 1 >> "
                    "<< /FunctionType 2 /Domain [0 1] /N 2 >> "
                    "<< /FunctionType 2 /Domain [0 1] /N 1 /C0 [1] /C1 [0] >> ] >>"),
              "none");
    EXPECT_EQ(shading.FunctionCount, 3);
    float t = 0.5f, rgb[4] = {};
    // At 0.5 the three functions give 0.5, 0.5 squared = 0.25, and 1 - 0.5 = 0.5. The second and
    // third differ from a plain ramp, so using the first function for all components would show.
    Shading_FunctionColor(&shading, &t, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.5f);
    EXPECT_FLOAT_EQ(rgb[1], 0.25f);
    EXPECT_FLOAT_EQ(rgb[2], 0.5f);
}

TEST_F(ShadingTest, ReadsDefaultsAndGivenValues) {
    ASSERT_EQ(Parse("<< /ShadingType 2 /ColorSpace [/DeviceRGB] /Coords [0 0 100 0] " +
                    std::string(kRgbRamp) + ">>"),
              "none");
    EXPECT_EQ(shading.ShadingType, 2);
    EXPECT_EQ(shading.Space.Family[0], kFamilyDeviceRGB);
    EXPECT_EQ(shading.FunctionCount, 1);
    // A first component of -1 marks a shading without a Background.
    EXPECT_EQ(shading.Background[0], -1);
    EXPECT_EQ(shading.HasBBox, 0);
    EXPECT_EQ(shading.Domain[0], 0);
    EXPECT_EQ(shading.Domain[1], 1);
    // The OR is zero only when both ends are unextended.
    EXPECT_EQ(shading.Extend[0] | shading.Extend[1], 0);
    EXPECT_EQ(shading.Coords[2], 100);
    float t = 0.5f, rgb[4] = {};
    Shading_FunctionColor(&shading, &t, rgb);
    EXPECT_FLOAT_EQ(rgb[0], 0.5f);
    EXPECT_FLOAT_EQ(rgb[1], 0.25f);
    EXPECT_FLOAT_EQ(rgb[2], 0);

    // Gives values for the optional keys that the dictionary before left out, so the same fields
    // must now change from their defaults. Coords has six numbers for type 3, two circles of x, y
    // and radius.
    ASSERT_EQ(Parse("<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [1 2 3 4 5 6] "
                    "/Domain [0.5 2] /Extend [true false] /Background [0.25] "
                    "/BBox [0 0 10 20] /AntiAlias true " +
                    std::string(kGrayRamp) + ">>"),
              "none");
    EXPECT_EQ(shading.Coords[5], 6);
    EXPECT_EQ(shading.Domain[1], 2);
    EXPECT_EQ(shading.Extend[0], 1);
    EXPECT_EQ(shading.Extend[1], 0);
    EXPECT_EQ(shading.Background[0], 0.25f);
    EXPECT_EQ(shading.HasBBox, 1);
    EXPECT_EQ(shading.BBox[3], 20);

    // A type 1 shading is a function of x and y, so its function has two inputs and Domain has
    // four entries. None is given here, and entries 2 and 3 must hold the default range 0 to 1 of
    // the second input.
    ASSERT_EQ(Parse("<< /ShadingType 1 /ColorSpace /DeviceGray /Matrix [2 0 0 2 5 6] "
                    "/Function << /FunctionType 0 /Domain [0 1 0 1] /Range [0 1] "
                    "/Size [1 1] /BitsPerSample 8 /DataSource <00> >> >>"),
              "none");
    EXPECT_EQ(shading.Domain[2], 0);
    EXPECT_EQ(shading.Domain[3], 1);
    EXPECT_EQ(shading.Matrix.a, 2);
    EXPECT_EQ(shading.Matrix.ty, 6);
}

// Reads vertices until the end: each row is flag x y colour...
std::vector<std::vector<float>> Vertices(const PSShading *shading) {
    std::vector<std::vector<float>> rows;
    // Rewinds, so the rows start at the first vertex whatever was read before.
    Shading_ResetReader(shading);
    // Not initialised here: the reader has to set it even for type 5 data, which has no flags,
    // where the expected row holds 0.
    int flag;
    MeshVertex v;
    // The cap of 100 rows ends the loop should the reader never report the end; the comparison
    // with the short expected list then fails.
    while (rows.size() < 100 && Shading_ReadVertex(shading, &flag, &v) != kMeshEnd) {
        std::vector<float> row = {float(flag), v.x, v.y};
        // Copies as many colour values as the colour space has components. With a function these
        // are its outputs, so an RGB row has three colours though the data holds one parameter.
        row.insert(row.end(), v.color, v.color + shading->Space.Components[0]);
        rows.push_back(row);
    }
    return rows;
}

using Rows = std::vector<std::vector<float>>;

TEST_F(ShadingTest, ReadsVerticesAndStopsAtAVertexCutShort) {
    // An array of raw numbers needs no bit widths; the last vertex lacks its colour.
    ASSERT_EQ(Parse("<< /ShadingType 4 /ColorSpace /DeviceGray "
                    "/DataSource [0 1 2 0.5 1 3 4 0.25 2 5 6] >>"),
              "none");
    // Eleven numbers at four per vertex make two vertices, and the three left over are dropped.
    // Without Decode the numbers are taken as they stand.
    EXPECT_EQ(Vertices(&shading), (Rows{{0, 1, 2, 0.5f}, {1, 3, 4, 0.25f}}));

    // Bytes, decoded; the data ends after the second vertex's flag and x.
    ASSERT_EQ(Parse("<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource <001020FF 01304000 "
                    "0250> /BitsPerFlag 8 /BitsPerCoordinate 8 /BitsPerComponent 8 "
                    "/Decode [0 255 0 510 0 1] >>"),
              "none");
    // The first y byte is 20 hex = 32, and 32 * 510 / 255 = 64; the colour byte FF maps to 1. In
    // the second vertex 40 hex = 64 becomes 128.
    EXPECT_EQ(Vertices(&shading), (Rows{{0, 16, 64, 1}, {1, 48, 128, 0}}));

    // Packed bits: flag 01, x 1010, y 0101, colour 11, then four bits of padding.
    ASSERT_EQ(Parse("<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource <6970> "
                    "/BitsPerFlag 2 /BitsPerCoordinate 4 /BitsPerComponent 2 "
                    "/Decode [0 15 0 30 0 1] >>"),
              "none");
    // Each field is scaled by its own largest value: y is 5 * 30 / 15 = 10 and the colour is 3 / 3
    // = 1.
    EXPECT_EQ(Vertices(&shading), (Rows{{1, 10, 10, 1}}));

    // 32-bit coordinates divide by 2^32; a type 5 lattice has no flags; with a function a
    // vertex has one parametric value, made into the colour.
    ASSERT_EQ(Parse("<< /ShadingType 5 /ColorSpace /DeviceRGB /VerticesPerRow 2 "
                    "/DataSource <80000000 40000000 80> /BitsPerCoordinate 32 "
                    "/BitsPerComponent 8 /Decode [0 2 0 4 0 1] " +
                    std::string(kRgbRamp) + ">>"),
              "none");
    // x is 0.5 * 2 = 1 and y is 0.25 * 4 = 1. The parameter 128/255 goes through the ramp, which
    // halves it for green. One vertex is returned although VerticesPerRow is 2, so the vertex
    // reader does not wait for a full row.
    EXPECT_EQ(Vertices(&shading), (Rows{{0, 1, 1, 128 / 255.0f, 64 / 255.0f, 0}}));

    // A file is read from its start on each reset.
    ASSERT_EQ(Parse("<< /ShadingType 4 /ColorSpace /DeviceGray /DataSource "
                    "<001020FF> 0 () /SubFileDecode filter /BitsPerFlag 8 "
                    "/BitsPerCoordinate 8 /BitsPerComponent 8 /Decode [0 255 0 255 0 1] >>"),
              "none");
    EXPECT_EQ(Vertices(&shading), (Rows{{0, 16, 32, 1}}));
}

TEST_F(ShadingTest, ReadsPatchesSharingTheEdgeOfThePreviousOne) {
    // A flag-0 patch (points 0..11 at x = 10 + i, y = 20 + i, colours 0.1 .. 0.4), a flag-2
    // patch taking points 6..9 and colours 2 and 3, a flag-9 patch that is skipped, and a
    // patch cut short.
    std::string data = "0";
    for (int i = 0; i < 12; ++i)
        data += " " + std::to_string(10 + i) + " " + std::to_string(20 + i);
    // The four corner colours end the first patch; the 2 is the flag of the next.
    data += " 0.1 0.2 0.3 0.4 2";
    // A patch that shares an edge brings only points 4 to 11, here x = 54 to 61, and two colours.
    for (int i = 4; i < 12; ++i)
        data += " " + std::to_string(50 + i) + " " + std::to_string(60 + i);
    data += " 0.7 0.8 9";
    for (int i = 0; i < 8; ++i)
        data += " 1 1";
    // The first two numbers are the colours of the flag-9 patch, which is as long as one sharing
    // an edge. The reader must step over all of it to find the flag 0 that follows, after which
    // the data stops in the middle of the second point.
    data += " 1 1 0 1 2 3";
    for (int type : {6, 7}) {
        std::string patches = data;
        if (type == 7) {
            // Four inner points after the boundary points, read and not used.
            patches = "0";
            for (int i = 0; i < 12; ++i)
                patches += " " + std::to_string(10 + i) + " " + std::to_string(20 + i);
            // The eight zeros are the inner points. If they were not consumed, the colours would
            // be read from them and the check for 0.4 below would fail.
            patches += " 0 0 0 0 0 0 0 0 0.1 0.2 0.3 0.4";
        }
        ASSERT_EQ(Parse("<< /ShadingType " + std::to_string(type) +
                        " /ColorSpace /DeviceGray /DataSource [" + patches + "] >>"),
                  "none");
        Shading_ResetReader(&shading);
        MeshPatch patch = {};
        ASSERT_EQ(Shading_ReadPatch(&shading, true, &patch), 0) << type;
        EXPECT_EQ(patch.x[11], 21);
        EXPECT_EQ(patch.y[11], 31);
        EXPECT_FLOAT_EQ(patch.color[3][0], 0.4f);
        if (type == 7) {
            // The type 7 data ends exactly after its one patch, so the next read finds the end at
            // the flag.
            EXPECT_EQ(Shading_ReadPatch(&shading, false, &patch), kMeshEnd);
            continue;
        }
        // The same patch object is passed again, now with false because a patch came before it.
        ASSERT_EQ(Shading_ReadPatch(&shading, false, &patch), 0);
        EXPECT_EQ(std::vector<float>(patch.x, patch.x + 5),
                  (std::vector<float>{16, 17, 18, 19, 54}));
        // Colours 2 and 3 of the first patch become 0 and 1 here, and the new 0.7 and 0.8 fill 2
        // and 3.
        EXPECT_FLOAT_EQ(patch.color[0][0], 0.3f);
        EXPECT_FLOAT_EQ(patch.color[1][0], 0.4f);
        EXPECT_FLOAT_EQ(patch.color[3][0], 0.8f);
        MeshPatch before = patch;
        // A result of 1 reports a skipped patch, distinct from 0 for a patch read and from
        // kMeshEnd, so a caller can go on. The previous point 4 must survive, not be replaced by
        // the skipped patch's 1.
        EXPECT_EQ(Shading_ReadPatch(&shading, false, &patch), 1);
        EXPECT_EQ(patch.x[4], before.x[4]);
        EXPECT_EQ(Shading_ReadPatch(&shading, false, &patch), kMeshEnd);
    }

    // A first patch cannot share an edge.
    ASSERT_EQ(Parse("<< /ShadingType 6 /ColorSpace /DeviceGray /DataSource [1 0 0 0 0] >>"),
              "none");
    Shading_ResetReader(&shading);
    MeshPatch patch = {};
    EXPECT_EQ(Shading_ReadPatch(&shading, true, &patch), kMeshEnd);
}

TEST_F(ShadingTest, PackedPatchDataCutShortEndsTheMesh) {
    // A flag and 12 points of 8 bits fit, the fourth colour does not.
    std::string bytes = "00";
    // Twelve points of two bytes, each byte 10 hex = 16.
    for (int i = 0; i < 24; ++i)
        bytes += "10";
    // Three colours make 1 + 24 + 3 = 28 bytes, one short of the 29 a patch needs.
    bytes += "FFFFFF";
    ASSERT_EQ(Parse("<< /ShadingType 6 /ColorSpace /DeviceGray /DataSource <" + bytes +
                    "> /BitsPerFlag 8 /BitsPerCoordinate 8 /BitsPerComponent 8 "
                    "/Decode [0 255 0 255 0 1] >>"),
              "none");
    Shading_ResetReader(&shading);
    MeshPatch patch = {};
    EXPECT_EQ(Shading_ReadPatch(&shading, true, &patch), kMeshEnd);
    // One more FF supplies the fourth colour, so the same data now makes a whole patch.
    EXPECT_EQ(Parse("<< /ShadingType 6 /ColorSpace /DeviceGray /DataSource <" + bytes +
                    "FF> /BitsPerFlag 8 /BitsPerCoordinate 8 /BitsPerComponent 8 "
                    "/Decode [0 255 0 255 0 1] >>"),
              "none");
    Shading_ResetReader(&shading);
    EXPECT_EQ(Shading_ReadPatch(&shading, true, &patch), 0);
    // Decode 0 to 255 over 8 bits leaves the byte value 16 unchanged.
    EXPECT_EQ(patch.x[5], 16);
}

} // namespace
