// The PSGraph operator module: its table, start and dispatch.
#include "graphics/fonts_internal.h"
#include "graphics/psgraph_codes.h"

#include <cstring>

namespace {

const PSOperatorEntry kPSGraphOperators[kPSGraphOperatorCount + 1] = {
    {0, "gsave"},
    {1, "grestore"},
    {2, "grestoreall"},
    {3, "clipsave"},
    {4, "cliprestore"},
    {5, "initgraphics"},
    {6, "setlinewidth"},
    {7, "currentlinewidth"},
    {8, "setlinecap"},
    {9, "currentlinecap"},
    {10, "setlinejoin"},
    {11, "currentlinejoin"},
    {12, "setmiterlimit"},
    {13, "currentmiterlimit"},
    {14, "setdash"},
    {15, "currentdash"},
    {16, "setflat"},
    {17, "currentflat"},
    {18, "setgray"},
    {19, "currentgray"},
    {20, "sethsbcolor"},
    {21, "currenthsbcolor"},
    {22, "setrgbcolor"},
    {23, "currentrgbcolor"},
    {24, "setcmykcolor"},
    {25, "currentcmykcolor"},
    {26, "setblackgeneration"},
    {27, "currentblackgeneration"},
    {28, "setundercolorremoval"},
    {29, "currentundercolorremoval"},
    {30, "gstate"},
    {31, "setgstate"},
    {32, "currentgstate"},
    {33, "settransfer"},
    {34, "currenttransfer"},
    {35, "setcolortransfer"},
    {36, "currentcolortransfer"},
    {37, "setcolorrendering"},
    {38, "currentcolorrendering"},
    {39, "sethalftone"},
    {40, "currenthalftone"},
    {41, "matrix"},
    {42, "initmatrix"},
    {43, "identmatrix"},
    {44, "defaultmatrix"},
    {45, "currentmatrix"},
    {46, "setmatrix"},
    {47, "translate"},
    {48, "scale"},
    {49, "rotate"},
    {50, "concat"},
    {51, "concatmatrix"},
    {52, "transform"},
    {53, "dtransform"},
    {54, "itransform"},
    {55, "idtransform"},
    {56, "invertmatrix"},
    {57, "newpath"},
    {58, "currentpoint"},
    {59, "moveto"},
    {60, "rmoveto"},
    {61, "lineto"},
    {62, "rlineto"},
    {63, "arc"},
    {64, "arcn"},
    {65, "arcto"},
    {66, "arct"},
    {67, "curveto"},
    {68, "rcurveto"},
    {69, "closepath"},
    {70, "flattenpath"},
    {71, "reversepath"},
    {72, "strokepath"},
    {73, "charpath"},
    {74, "pathbbox"},
    {75, "pathforall"},
    {76, "initclip"},
    {77, "clip"},
    {78, "eoclip"},
    {79, "clippath"},
    {80, "setclipstate"},
    {81, "erasepage"},
    {82, "fill"},
    {83, "eofill"},
    {84, "stroke"},
    {85, "showpage"},
    {86, "copypage"},
    {87, "banddevice"},
    {88, "framedevice"},
    {89, "nulldevice"},
    {90, "renderbands"},
    {91, "definefont"},
    {92, "makefontID"},
    {93, "findfont"},
    {94, "scalefont"},
    {95, "makefont"},
    {96, "setfont"},
    {97, ".app.setfont"},
    {98, "currentfont"},
    {99, "rootfont"},
    {100, "currentfontdict"},
    {101, "show"},
    {102, "glyphshow"},
    {103, "ashow"},
    {104, "widthshow"},
    {105, "awidthshow"},
    {106, "kshow"},
    {107, "cshow"},
    {108, "stringwidth"},
    {109, "cachestatus"},
    {110, "setcachedevice"},
    {111, "setcharwidth"},
    {112, "setcachelimit"},
    {113, "setfontmapping"},
    {114, "getfontmapping"},
    {115, "sethatchtype"},
    {116, "currenthatchtype"},
    {117, "setpagesize"},
    {118, "currentpagesize"},
    {119, "currentpagedevice"},
    {120, "setcolorspace"},
    {121, "currentcolorspace"},
    {122, "setcolor"},
    {123, "currentcolor"},
    {124, "colorimage"},
    {125, "image"},
    {126, "imagemask"},
    {127, "/DCTDecode"},
    {128, "/CCITTFaxDecode"},
    {129, "loadmetafile"},
    {130, "playmetafile"},
    {131, ".setbbox"},
    {132, ".getbbox"},
    {133, ".addactiverectangle"},
    {134, "setstrokeadjust"},
    {135, "currentstrokeadjust"},
    {136, "setoverprint"},
    {137, "currentoverprint"},
    {138, "PDFWrite.PageObject"},
    {139, "PDFWrite.SaveObject"},
    {140, "PDFWrite.RegisterAnnotation"},
    {141, "settextoutmode"},
    {142, "currentworldtransformflags"},
    {143, "setworldtransformflags"},
    {144, "shfill"},
    {145, "setsmoothness"},
    {146, "currentsmoothness"},
    {147, "svgmark"},
    {148, "svgstatus"},
    {149, "svgframe"},
    {150, ".exec4cache"},
    {151, ".exec2cache"},
    {0, nullptr}};

constexpr int32_t kPageDeviceEntries = 8;

ps::OperatorCall *CurrentCall = nullptr;

int PSGraph_Init() {
    GStateTypeId = PS_nameid("gstatetype", kPSNameKeep);
    FontTypeId = PS_nameid("fonttype", kPSNameKeep);
    if (!GState_AllocateStores() || !ColorSpace_InitNames()) return 1;
    GC = GState{};
    memset(BBoxSlots, 0, sizeof BBoxSlots);
    BBoxActive = 0;
    PageLayout.size[0] = PageLayout.size[1] = 595;
    int32_t mode = PSGlobalMode;
    PSGlobalMode = 1;
    GC.PageDevice = PS_newdict(kPageDeviceEntries);
    PSGlobalMode = mode;
    if (!GC.PageDevice) return 1;
    GC.Background = PackedColor_Make(255, 255, 255);
    DefaultDrawingColor = 0;
    PS_resetdictstack();
    GC.Dev = nullptr;
    PS_initgraphics();
    Outline_Init();
    return 0;
}

PSNameId Operate(int code, ps::OperatorCall &call) {
    switch (code) {
    case kOpGSave ... kOpInitGraphics:
    case kOpGState ... kOpCurrentGState:
    case kOpMatrix ... kOpInvertMatrix:
    case kOpCurrentPoint:
        return GraphState_Operate(code, call);
    case kOpSetGray ... kOpCurrentUnderColorRemoval:
    case kOpSetTransfer ... kOpCurrentHalftone:
    case kOpSetColorSpace ... kOpCurrentColor:
        return Color_Operate(code, call);
    case kOpMakeFontID:
    case kOpSetFont ... kOpCurrentFontDict:
    case kOpSetFontMapping ... kOpGetFontMapping:
        return Font_Operate(code, call);
    case kOpCharPath:
    case kOpShow ... kOpStringWidth:
        return Show_Operate(code, call);
    case kOpColorImage ... kOpImageMask:
        return Image_Operate(code, call);
    case kOpNewPath:
    case kOpMoveTo ... kOpStrokePath:
    case kOpPathBBox ... kOpClipPath:
    case kOpFill ... kOpStroke:
        return Path_Operate(code, call);
    case kOpShFill:
        return Shading_Operate(code, call);
    default:
        return Settings_Operate(code, call);
    }
}

PSNameId PSGraph_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(node, op, [code](ps::OperatorCall &call) {
        ps::OperatorCall *outer = CurrentCall;
        CurrentCall = &call;
        PSNameId result = Operate(code, call);
        CurrentCall = outer;
        return result;
    });
}

} // namespace

ps::OperatorCall *PSGraph_CurrentCall() {
    return CurrentCall;
}

PSGraphNativeCall::PSGraphNativeCall(const PSObject *op)
    : call{PSExecChain, op}, outer(CurrentCall) {
    CurrentCall = &call;
}

PSGraphNativeCall::~PSGraphNativeCall() {
    CurrentCall = outer;
}

PSOperatorModule PSGraph_Module() {
    return {kPSGraphOperators, PSGraph_Init,    PSGraph_Dispatch,
            PSGraph_Save,      PSGraph_Restore, "PSGraph"};
}
