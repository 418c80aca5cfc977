// The engine as a device sees it: the slot calls that painting, clipping, colour and the
// graphics state make, the registry, the bounding boxes and the start-up file's operators.
#include "tests/graphics/engine_test.h"

namespace {

constexpr char kIdentity[] = "[1 0 0 1 0 0] setmatrix ";

struct TraceCase {
    const char *text;
    const char *trace; // the lines, in order
};

TEST_F(EngineTest, PaintingAndClippingReachTheDeviceInDeviceSpace) {
    const TraceCase cases[] = {
        {"0 0 moveto 10 0 lineto stroke", "Stroke w=1 cap=0 join=0 dash=0: M 0 0 L 10 0\n"},
        {"2 setlinewidth 1 setlinecap 2 setlinejoin [3 1] 0 setdash 0 0 moveto 0 5 lineto stroke",
         "Stroke w=2 cap=1 join=2 dash=2: M 0 0 L 0 5\n"},
        {"0 0 moveto 4 0 lineto 4 4 lineto closepath fill", "Fill 5: M 0 0 L 4 0 L 4 4 Z\n"},
        {"0 0 moveto 4 0 lineto 4 4 lineto eofill", "Fill 6: M 0 0 L 4 0 L 4 4\n"},
        {"0 0 moveto 4 0 lineto 4 4 lineto eoclip newpath", "Clip 6: M 0 0 L 4 0 L 4 4 E\n"},
        // a second clip sends both components; the path is kept by clip
        {"0 0 moveto 4 0 lineto 4 4 lineto clip 1 1 moveto 2 2 lineto 1 2 lineto eoclip",
         "Clip 5: M 0 0 L 4 0 L 4 4 N\nClip 6: M 0 0 L 4 0 L 4 4 N M 0 0 L 4 0 L 4 4 M 1 1 L 2 "
         "2 L 1 2 E\n"},
        {"gsave 0 0 moveto 4 0 lineto 4 4 lineto clip grestore",
         "Clip 5: M 0 0 L 4 0 L 4 4 N\nSetColor 000000\nClip 0:\n"},
        // an empty clip paints nothing until initclip, and the device is not told
        {"newpath clip 0 0 moveto 1 0 lineto stroke initclip 0 0 moveto 1 0 lineto stroke",
         "Clip 0:\nStroke w=1 cap=0 join=0 dash=0: M 0 0 L 1 0\n"},
        {"1 0 0 setrgbcolor 0.5 setgray 0 0 0 1 setcmykcolor 0 1 1 sethsbcolor",
         "SetColor 0000ff\nSetColor 808080\nSetColor 000000\nSetColor 0000ff\n"},
        {"{1 exch sub} settransfer 0 setgray {} settransfer 0.2 setgray",
         "SetColor ffffff\nSetColor 333333\n"},
        {"1 2 3 4 rectfill", "Fill 5: M 1 2 L 4 2 L 4 6 L 1 6 Z\nSetColor 000000\n"},
        {"[0 0 1 1 5 5 1 1] rectfill",
         "Fill 5: M 0 0 L 1 0 L 1 1 L 0 1 Z M 5 5 L 6 5 L 6 6 L 5 6 Z\nSetColor 000000\n"},
        {"1 1 2 3 rectstroke",
         "Stroke w=1 cap=0 join=0 dash=0: M 1 1 L 3 1 L 3 4 L 1 4 Z\nSetColor 000000\n"},
        {"1 1 2 3 rectclip 0 0 moveto 9 9 lineto stroke",
         "Clip 5: M 1 1 L 3 1 L 3 4 L 1 4 Z N\nStroke w=1 cap=0 join=0 dash=0: M 0 0 L 9 9\n"},
        {"0 0 2 2 [2 0 0 2 0 0] rectstroke",
         "Stroke w=1 cap=0 join=0 dash=0: M 0 0 L 2 0 L 2 2 L 0 2 Z\nSetColor 000000\n"},
        {"[1 0 0 -1 0 0] setmatrix 0 0 moveto 1 1 lineto stroke",
         "Stroke w=1 cap=0 join=0 dash=0: M 0 0 L 1 -1\n"},
    };
    for (const TraceCase &c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_FALSE(PS_runstring("initgraphics initclip 0 setgray"));
        EXPECT_EQ(Trace(std::string(kIdentity) + c.text), c.trace);
    }
}

TEST_F(EngineTest, StartupFilePageOperators) {
    // erasepage paints the page white, ignoring the clip, and restores the colour
    EXPECT_EQ(Trace("0.5 setgray erasepage"),
              "SetColor 808080\nSetColor ffffff\nClip 0:\nFill 5: M 0 0 L 8263.89 0 L 8263.89 "
              "-8263.89 L 0 -8263.89 Z\nSetColor ffffff\nSetColor 808080\n");
    EXPECT_EQ(Stack("<< /PageSize [612 792] >> setpagedevice currentpagesize "
                    "currentpagedevice /PageSize get aload pop"),
              "612. 792. 612. 792.");
    EXPECT_EQ(PageViewHook.layout->size[0], 612);
    // the page matrix: points from the bottom left corner
    EXPECT_EQ(Stack("matrix currentmatrix aload pop"), "13.8889 0. 0. 13.8889 0. -11000.");
    EXPECT_EQ(Error("<< /PageSize [0 792] >> setpagedevice"), "/rangecheck");
    EXPECT_EQ(Error("<< /PageSize 5 >> setpagedevice"), "/typecheck");
    Trace("showpage copypage");
    EXPECT_EQ(OutputPages, 2);
    ASSERT_FALSE(PS_runstring("595 595 setpagesize"));
}

TEST_F(EngineTest, GrestoreSendsColourAndChangedClip) {
    EXPECT_EQ(Trace("gsave 1 0 0 setrgbcolor grestore"), "SetColor 0000ff\nSetColor 000000\n");
    // setgstate keeps the current device and sends colour and clip
    EXPECT_EQ(Trace("gstate 1 setgray setgstate"), "SetColor ffffff\nSetColor 000000\nClip 5:\n");
}

// A restore runs in the same text as its save: the text's own stream belongs to the level.
TEST_F(EngineTest, SaveLevelsAndTheGSaveStack) {
    // the lowest entry of a save level is restored from but kept, also by grestoreall
    EXPECT_EQ(Stack("4 setlinewidth /s save def 6 setlinewidth gsave 3 setlinewidth gsave 5 "
                    "setlinewidth grestore grestore currentlinewidth 7 setlinewidth grestoreall "
                    "currentlinewidth s restore currentlinewidth"),
              "6. 6. 4.");
    EXPECT_TRUE(log.contains("WARNING: keep on stack top level gsave made with 'save'"));
    EXPECT_EQ(GSaveDepth, 0);
    // save grestore restores nothing: the only entry belongs to the outer level
    EXPECT_EQ(Stack("4 setlinewidth save 5 setlinewidth grestore currentlinewidth exch restore"),
              "5.");
    // save gsave gsave restore brings the state and the depth of the save back
    EXPECT_EQ(Stack("2 setlinewidth save gsave 9 setlinewidth gsave restore currentlinewidth"),
              "2.");
    EXPECT_EQ(GSaveDepth, 0);
    // the state after an initgraphics goes with the restore
    EXPECT_EQ(Stack("3 setlinewidth save initgraphics { pop 1 } settransfer restore "
                    "currentlinewidth currenttransfer length"),
              "3. 0");
}

// freedict keeps a dynamic dictionary whose memory the graphics state or a gsave level holds
// (the next setgray ran a freed transfer procedure); once the state lets go, it frees.
TEST_F(EngineTest, FreedictKeepsWhatTheGraphicsStateHolds) {
    const char *held[] = {
        "{ 0.5 mul } settransfer",
        "{ 0.5 mul } settransfer false setglobal gsave { } settransfer",
        "[/Indexed /DeviceRGB 1 <000000FFFFFF>] setcolorspace",
        "{ } { } { } { 0.5 mul } setcolortransfer",
        "{ pop 0 } setundercolorremoval",
    };
    for (const char *text : held) {
        SCOPED_TRACE(text);
        // Run as it is read, so the procedures are made while d gives the memory.
        ASSERT_FALSE(PS_runstring(
            (std::string("/d 3 dynamicaldict def d setglobal ") + text + " false setglobal")
                .c_str()));
        EXPECT_EQ(Error("d freedict"), "/invalidaccess");
        EXPECT_EQ(Error("0.5 setgray grestoreall 0.5 setgray initgraphics d freedict"), "/none");
    }
}

TEST_F(EngineTest, InheritedMovetoComesBackAfterGrestore) {
    ASSERT_FALSE(
        PS_runstring("[1 0 0 1 0 0] setmatrix newpath 1 1 moveto gsave 5 5 moveto 6 6 lineto "
                     "grestore"));
    ASSERT_EQ(GC.Path.count, 1);
    EXPECT_EQ(GC.Path.elements[0].x, 1);
    EXPECT_EQ(Stack("currentpoint"), "1. 1.");
}

TEST_F(EngineTest, InitgraphicsResetsTheStateAndKeepsTheGSaveStack) {
    ASSERT_FALSE(PS_runstring(
        "gsave gsave 5 setlinewidth 1 setlinecap [2] 1 setdash 3 setflat initgraphics"));
    EXPECT_EQ(GSaveDepth, 2);
    EXPECT_EQ(Stack("currentlinewidth currentlinecap currentdash currentflat matrix "
                    "currentmatrix"),
              "1. 0 [size=0]-l-0 0. 5. [size=6]-l-0");
    ASSERT_FALSE(PS_runstring("grestore grestore"));
    // the saved state, path and clip come back after a path and clip made at the new level
    EXPECT_EQ(Stack("[1 0 0 1 0 0] setmatrix newpath 0 0 10 10 rectclip 1 2 moveto 3 4 lineto "
                    "[/Pattern /DeviceRGB] setcolorspace 7 setlinewidth gsave initgraphics 50 50 "
                    "moveto 60 60 lineto 0 0 1 1 rectclip grestore currentlinewidth "
                    "currentcolorspace length pathbbox clippath pathbbox"),
              "7. 2 1. 2. 3. 4. 0. 0. 10. 10.");
    EXPECT_EQ(GSaveDepth, 0);
    ASSERT_FALSE(PS_runstring("initgraphics initclip newpath"));
}

TEST_F(EngineTest, GStateGrowsItsPathAndRefusesGlobalMode) {
    ASSERT_FALSE(PS_runstring("/g gstate def newpath 0 0 moveto 1 1 lineto 2 2 lineto"));
    log.clear();
    ASSERT_FALSE(PS_runstring("g currentgstate pop newpath g setgstate"));
    EXPECT_TRUE(log.contains("PS_currentgstate: Reallocate Current Path"));
    EXPECT_EQ(GC.Path.count, 3);
    // elements taken at an inner save level outlive its restore
    EXPECT_EQ(Stack("/h gstate def save newpath 0 0 moveto 500 { 1 1 rlineto } repeat h "
                    "currentgstate pop restore 100 { 100 string pop } repeat h setgstate pathbbox"),
              "0. -0. 500. 500.");
    EXPECT_EQ(Error("true setglobal gstate"), "/invalidaccess");
    ASSERT_FALSE(PS_runstring("false setglobal"));
}

TEST_F(EngineTest, ClipsaveAtTheBottomKeepsTheLevelsClip) {
    ASSERT_FALSE(
        PS_runstring("[1 0 0 1 0 0] setmatrix 0 0 moveto 4 0 lineto 4 4 lineto clip newpath"));
    ASSERT_EQ(GC.Clip.count, 4);
    ASSERT_FALSE(PS_runstring("cliprestore cliprestore"));
    EXPECT_EQ(GC.Clip.count, 0); // entry 0: the clip when the level began
    log.clear();
    ASSERT_FALSE(PS_runstring("clipsave"));
    EXPECT_TRUE(log.contains("WARNING: there is use of not well tested Level 3 operator clipsave"));
}

TEST_F(EngineTest, BoundingBoxesWidenWhilePainting) {
    ASSERT_FALSE(
        PS_runstring("0 0 0 0 true 2 .setbbox 0 0 0 0 true 4 .setbbox 0 0 0 0 false 5 .setbbox"));
    ASSERT_FALSE(PS_runstring("[1 0 0 1 0 0] setmatrix 5 7 moveto 2 3 lineto stroke"));
    EXPECT_EQ(Stack("2 .getbbox"), "0. 0. 5. 7. true");
    EXPECT_EQ(Stack("4 .getbbox"), "0. 0. 5. 7. true");
    EXPECT_EQ(Stack("5 .getbbox"), "0. 0. 0. 0. false");
    BBox_AddPoint(-1, 9);
    EXPECT_EQ(BBoxSlots[2].x0, -1);
    EXPECT_EQ(BBoxSlots[2].y1, 9);
    EXPECT_EQ(BBox_Set(15, 0, 0, 0, 0), 0);
    EXPECT_EQ(BBox_SetActive(uint32_t(-1), 1), 0);
    ASSERT_FALSE(PS_runstring("0 0 0 0 false 2 .setbbox 0 0 0 0 false 4 .setbbox"));
}

int Params[2] = {0, 0};
const DriverParam kFakeParams[] = {
    {"Clip", &Params[0]}, {"Graph_NT", &Params[1]}, {nullptr, nullptr}};
int FakeSetParam(const char *name, int value) {
    const DriverParam *row = DriverParam_Find(kFakeParams, name);
    if (row) *row->value = value;
    return row != nullptr;
}
const char *const kScreenDevices[] = {"Display", "Printer", nullptr};
const char *const kFileDevices[] = {"PDF", "SVG", nullptr};
DeviceDriver Fake(const char *name, const char *const *devices) {
    DeviceDriver driver{};
    driver.Name = name;
    driver.Devices = devices;
    return driver;
}
DeviceDriver FakeScreen = Fake("Win32", kScreenDevices);
DeviceDriver FakeScreen2 = Fake("WXGC", kScreenDevices);
DeviceDriver FakeWriter = Fake("PDFWrite", kFileDevices);

TEST_F(EngineTest, DriversAreFoundByDeviceNameInRegistrationOrder) {
    FakeScreen.SetParam = FakeSetParam;
    ASSERT_TRUE(Driver_Register(&FakeScreen) && Driver_Register(&FakeScreen2) &&
                Driver_Register(&FakeWriter));
    struct {
        const char *device;
        DeviceDriver *driver;
        int index;
    } cases[] = {{"display", &FakeScreen, 0},
                 {"printer", &FakeScreen, 1},
                 {"SVG", &FakeWriter, 1},
                 {"WXGC", nullptr, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        int index = -1;
        log.clear();
        EXPECT_EQ(Driver_Find(c.device, &index), c.driver);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(log.contains("ERROR: Not found driver for device: WXGC"), c.driver == nullptr);
    }
    EXPECT_EQ(Driver_Select("Printer"), &FakeScreen);
    EXPECT_STREQ(FakeScreen.Device, "Printer");
    EXPECT_EQ(PS_setdevparam("Printer", "clip", 7), 1);
    EXPECT_EQ(Params[0], 7);
    EXPECT_EQ(PS_setdevparam("Nowhere", "Clip", 1), 0);
    EXPECT_TRUE(log.contains("ERROR: setdevparam can't find driver for device Nowhere"));
    // setworldtransformflags sets the Display parameters
    ASSERT_FALSE(PS_runstring("1 0 setworldtransformflags"));
    EXPECT_EQ(Params[1], 1);
    EXPECT_EQ(Driver_GetName(&FakeWriter), std::string("PDFWrite"));
    DeviceDriver stray = Fake("Stray", kFileDevices);
    EXPECT_EQ(Driver_GetName(&stray), nullptr);
    Driver_Unregister(&FakeScreen);
    Driver_Unregister(&FakeScreen2);
    Driver_Unregister(&FakeWriter);
}

TEST_F(EngineTest, ReleasingTheDeviceClearsSavedStates) {
    ASSERT_FALSE(PS_runstring("gsave gsave"));
    log.clear();
    GC_ReleaseDevice();
    EXPECT_EQ(GC.Dev, nullptr);
    EXPECT_EQ(GSaveStack[0].Dev, nullptr);
    EXPECT_TRUE(log.contains("WARNING: resets(Dev=NULL) saved gstate at end of App_Paint"));
    EXPECT_EQ(Trace("0 0 moveto 1 1 lineto stroke"), ""); // no device: only GC changes
}

} // namespace
