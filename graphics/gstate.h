// The graphics state: fonts as the state holds them, the GState record, gsave and
// grestore, and the page reset. The current state GC and the gsave stack are fields of the
// module's state record (psgraph_state.h).
#pragma once

#include "graphics/color.h"
#include "graphics/device.h"
#include "graphics/matrix.h"
#include "graphics/path.h"
#include "kernel/objects.h"

#include <cstdint>

inline constexpr int kMaxDash = 11;
inline constexpr int kMaxGSaveLevels = 32;
inline constexpr int kMaxClipSaves = 32;

enum FontKind : int16_t {
    kFontComposite = 0,
    kFontOutline = 1,
    kFontDevice = 2,
    kFontProcedure = 3,
};

inline constexpr int kDeviceFontFields = 8;
inline constexpr int kShowLimit = 256; // show works on a copy of at most this many bytes

// The data of a fonttype object, made by makefontID and stored in its font under FID.
struct FontID {
    PSExtendedObject header;
    int32_t Serial;
    PSDict *FontDict;
    int16_t Kind;
    float FUnit;
    float StrokeWidth; // -1: filled
    int32_t *Widths;   // 256 16.16 widths of metric x FUnit, or null
    PSObject TTFFile;
    // Device fonts: average width, weight, italic, character set, output precision, clip
    // precision, quality, pitch and family; the character maps and the face name.
    int32_t Device[kDeviceFontFields];
    uint8_t *CharMap8;
    uint16_t *CharMap16;
    char *FaceName;
    // Procedure fonts.
    PSObject BuildChar, BuildGlyph;
    // Outline fonts.
    PSObject Encoding, CharStrings;
    // Composite fonts: EscChar, ShiftIn and ShiftOut are -1 and SubsVector null until read.
    int32_t FMapType;
    int32_t EscChar, ShiftIn, ShiftOut;
    PSObject FDepVector;
    PSObject SubsVector;
};

// One saved clip state.
struct ClipSave {
    PathRef clip;
    float box[4];
};

// One graphics state. gsave, grestore and setgstate copy it whole, so it owns nothing: the
// path and the clip path are positions in two shared stores.
struct GState {
    PSExtendedObject header; // gstatetype; gsave stamps the save level
    Matrix CTM;
    DeviceDriver *Dev; // the current output device; null when nothing is being drawn
    PSDict *PageDevice;
    PSDict *FontDict;
    FontID *Font;
    Matrix FontMatrix;
    PSDict *RootFont;
    int16_t HatchType;    // -1: no hatching
    PSObject Transfer[4]; // red, green, blue, gray
    PSObject BlackGeneration;
    PSObject UnderColorRemoval;
    ColorSpace Space;
    PackedColor DeviceColor; // the colour last sent to Dev
    PackedColor Background;
    float Red, Green, Blue;   // the device colour as fractions
    float CurrentX, CurrentY; // device space
    float LineWidth;          // user space
    float MiterLimit;
    float Flatness; // device units, as set
    float Smoothness;
    uint8_t LineCap, LineJoin, StrokeAdjust, Overprint;
    float FillAlpha, StrokeAlpha; // constant opacity of fills and strokes, from 0 to 1 (opaque)
    int16_t DashCount;            // 0: solid
    float DashOffset;
    float Dash[kMaxDash];
    PathRef Path;
    PathRef Clip;
    float ClipBox[4]; // x0 y0 x1 y1: the intersection of the boxes of all clip paths
    int32_t ClipSaveDepth;
    ClipSave ClipSaves[kMaxClipSaves];
    PSDict *ColorRendering;
    PSDict *Halftone;
};

// 1 pushed, 0 when all levels are in use.
int PS_gsave();
// 0 when nothing was done, else non-zero (2 when the restored entry stayed on the stack).
int PS_grestore();
void PS_initgraphics();
void PS_initmatrix();
// The start of a page: the driver (when given) becomes Dev, the colours are stored, the
// operand and dictionary stacks are reset and initgraphics runs. 0.
int GC_Reset(DeviceDriver *driver, PackedColor drawing, PackedColor background);
// The end of painting: Dev cleared in GC and every saved state (a warning for each).
void GC_ReleaseDevice();

// The empty-clip test of painting: true when a clip is set and its box is empty.
bool GC_ClipIsEmpty();
