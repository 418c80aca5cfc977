// The graphics engine: the one current graphics state GC, matrices, paths and clipping in
// device space, device colour, the bounding-box accumulators, the output-device record
// DeviceDriver with its registry, and the PSGraph operator module.
//
// The engine never rasterises: stroke, fill and clip are handed in device space to the
// driver in GC.Dev, which reads the line parameters, dash and clip box from GC itself. With
// no current device the operators only change GC. Everything here is process-wide state of
// the interpreter's thread.
//
// Device space: one unit is a thousandth of an inch, x to the right, the origin at the top
// left corner of the page and y growing upwards, so a page of W x H points spans x from 0 to
// W*1000/72 and y from 0 to -H*1000/72. The default matrix [1 0 0 -1 0 0] only turns the y
// axis round.
#pragma once

#include "kernel/kernel.h"

#include <cstdint>
#include <span>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Matrices

// (x, y) maps to (a*x + c*y + tx, b*x + d*y + ty). Concatenating M onto N gives M x N.
struct Matrix {
    float a, b, c, d, tx, ty;
};

void Matrix_Identity(Matrix *m);
void Matrix_Default(Matrix *m);
void Matrix_Translate(Matrix *m, float tx, float ty);
void Matrix_Scale(Matrix *m, float sx, float sy);
void Matrix_Rotate(Matrix *m, float degrees);
void Matrix_Concat(Matrix *m, const Matrix *n); // m = n x m
void Matrix_Transform(const Matrix *m, float *x, float *y);
void Matrix_DTransform(const Matrix *m, float *x, float *y);
void Matrix_IDTransform(const Matrix *m, float *x, float *y); // unchanged when singular
void Matrix_ITransform(const Matrix *m, float *x, float *y);
void Matrix_Invert(Matrix *m); // unchanged when singular
bool Matrix_IsFinite(const Matrix &m);
// The inverse for invertmatrix: 0, or undefinedresult (m unchanged) when m is singular.
PSNameId Matrix_InvertChecked(Matrix *m);

// ---------------------------------------------------------------------------------------------
// Paths

enum PathOp : int32_t {
    kPathMoveTo = 0,
    kPathLineTo = 1,
    kPathCurveControl = 2, // two of them, then the curve's end point
    kPathCurveEnd = 3,
    kPathClose = 4,   // carries the point of its sub-path's moveto
    kClipNonZero = 5, // ends one clip path of the clip store; also the fill rule code
    kClipEvenOdd = 6,
};

// The unit of paths, clip paths and the driver interface; x, y in device space.
struct PathElement {
    int32_t op;
    float x, y;
};

// One path of GC: elements from the pointer, how many, the room from the pointer, and the
// start of the current gsave level, which appends never reach below.
struct PathRef {
    PathElement *elements;
    int32_t count;
    int32_t capacity;
    PathElement *base;
    int32_t baseCapacity;
};

inline constexpr int32_t kPathStoreSize = 0x40000;
inline constexpr int32_t kClipStoreSize = 0x8000;

// The flattening buffers FlatPoints and FlatSubPaths (psgraph_state.h), shared by flattenpath
// and the devices that flatten (one user at a time). FlatTolerance is the square of the
// flatness; set it before flattening.
inline constexpr int32_t kMaxFlatPoints = 4096;
inline constexpr int32_t kMaxFlatSubPaths = 750;
struct FlatPoint {
    int32_t x, y;
};

// The flatness a flattener uses for a GState flatness: clamped to a sound range, so a
// document's 0 setflat cannot make subdivision run away.
float Flat_ToleranceFor(float flatness);
// Appends the end points of the flattened pieces of one curve to FlatPoints (truncated to
// integers); subdivision depth is bounded.
void Bezier_Flatten(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3);

// Path construction in user coordinates mapped by the CTM; relative forms add the mapped
// distance to the current point. 1, or 0 when the path level is full.
int PS_newpath();
int PS_moveto(float x, float y, int relative);
int PS_lineto(float x, float y, int relative);
int PS_curveto(float x1, float y1, float x2, float y2, float x3, float y3, int relative);
int PS_closepath();

// Device bounding box {x0, y0, x1, y1} of a run of elements (ops 0-3); with a matrix each
// point is first mapped back through its inverse. An empty run leaves box unchanged.
void Path_BBox(const PathElement *elements, int32_t count, const Matrix *m, float box[4]);

// ---------------------------------------------------------------------------------------------
// Colour

// The one device colour: red in bits 0-7, green 8-15, blue 16-23 (a COLORREF).
typedef uint32_t PackedColor;
inline PackedColor PackedColor_Make(int red, int green, int blue) {
    return PackedColor(red & 0xFF) | PackedColor(green & 0xFF) << 8 |
           PackedColor(blue & 0xFF) << 16;
}
inline int PackedColor_Red(PackedColor c) {
    return int(c & 0xFF);
}
inline int PackedColor_Green(PackedColor c) {
    return int(c >> 8 & 0xFF);
}
inline int PackedColor_Blue(PackedColor c) {
    return int(c >> 16 & 0xFF);
}

enum ColorFamily : int32_t {
    kFamilyPattern = 0,
    kFamilyIndexed = 1,
    kFamilySeparation = 2,
    kFamilyDeviceN = 3,
    kFamilyDeviceGray = 4,
    kFamilyDeviceRGB = 5,
    kFamilyDeviceCMYK = 6,
    kFamilyCIEBasedA = 7,
    kFamilyCIEBasedABC = 8,
    kFamilyCIEBasedDEF = 9,
    kFamilyCIEBasedDEFG = 10,
};

inline constexpr int kColorSpaceLevels = 4;
inline constexpr int kMaxColorValues = 32;

// A parsed colour space, held by value; level 0 is the space, level 1 its base, and so on.
struct ColorSpace {
    PSObject Object;
    int32_t Family[kColorSpaceLevels];
    int8_t Components[kColorSpaceLevels];
    PSDict *Pattern;
    float Values[kMaxColorValues];
    int32_t HiVal;
    PSObject Lookup;
    PSObject Names;
    PSObject TintTransform;
    float RangeLMN[6];
    PSObject DecodeLMN[3];
    float MatrixLMN[9];
    float WhitePoint[3];
    float BlackPoint[3];
    float RangeA[2];
    PSObject DecodeA;
    float MatrixA[3];
    float RangeABC[6];
    PSObject DecodeABC[3];
    float MatrixABC[9];
    float RangeDEF[6];
    PSObject DecodeDEF[3];
    float RangeHIJ[6];
    PSObject Table;
    float RangeDEFG[8];
    PSObject DecodeDEFG[4];
    float RangeHIJK[8];
};

// Clamp to 0..1, run the transfer procedures, set the device colour and tell the device.
void PS_setrgbcolor(float r, float g, float b);
void PS_setgray(float gray);
void PS_sethsbcolor(float h, float s, float b);
void PS_setcmykcolor(float c, float m, float y, float k);
void PS_currentrgbcolor(float *r, float *g, float *b);
void PS_currenthsbcolor(float *h, float *s, float *b);
void PS_currentcmykcolor(float *c, float *m, float *y, float *k);
// Sets the device colour as it is (no transfer) and tells the device.
void Color_SetPacked(PackedColor color);
PackedColor Color_ApplyTransfer(float r, float g, float b);

// Parses a colour-space object at a level (and the levels below it) into space: 0 or the
// error name (rangecheck, typecheck, undefined, limitcheck).
PSNameId Parse_ColorSpace(const PSObject *object, ColorSpace *space, int level);
// Converts components of a level of the space to the device colour and sets it; at level 0
// they are recorded in Values. 0 or the error name.
PSNameId PS_setcolor(ColorSpace *space, int level, PSDict *pattern, const float *values);
// Runs a colour procedure on n inputs for m results (bottom first; non-numbers count as 0):
// 0, the procedure's error (after handleerror), or rangecheck for a wrong result count. The
// operand stack is left as it was. name is for the messages.
PSNameId Color_RunProcedure(const PSObject &procedure, const char *name, int n, const float *in,
                            int m, float *out);
// Exactly n integers and reals of an array or packed array (typecheck, rangecheck).
PSNameId ColorSpace_ReadNumbers(const PSObject &array, int n, float *out);

// ---------------------------------------------------------------------------------------------
// Sampled images

// One image being read: from the operands or an image dictionary, held by the caller.
struct ImageDesc {
    int32_t ImageType; // 1 image and colorimage, 4 colour-key masked, 0 imagemask
    int32_t InterleaveType;
    int32_t ImageMask;
    int32_t Polarity; // imagemask: true paints the samples that are 1
    int32_t Width, Height;
    int32_t BitsPerComponent;
    int32_t SourceCount;
    int32_t Sources[4]; // file slots
    int32_t Opened[4];  // non-zero: made for this image, closed after it
    Matrix ImageMatrix;
    ColorSpace Space; // a copy of the colour space of the samples
    PSObject MaskColor;
    PSFileSlot *SourceSlot;
    // Set by the device in Image_Begin: non-zero applies the Decode tables to colour rows;
    // bit 2 turns CMYK rows into RGB, bit 4 stores those blue first.
    int32_t ImageFlags;
    float Decode[8];
    int32_t Interpolate;
    // ImageType 4 colour rows: during each Image_Data one byte a pixel, non-zero where the
    // samples match MaskColor (not painted); null otherwise.
    const uint8_t *RowMask;
};

// The palette block handed to Image_End: 40 bytes for the device's bitmap header, then 256
// entries blue, green, red, 0.
inline constexpr size_t kImagePaletteHeader = 40;
inline constexpr size_t kImagePaletteSize = kImagePaletteHeader + 256 * 4;
// An image whose samples or pixels would pass this many bytes is refused with limitcheck.
inline constexpr size_t kMaxImageBytes = size_t(1) << 28;

// Reads and draws one image whose descriptor is complete and whose sources are prepared.
PSNameId PS_image(ImageDesc *image, const PSExecNode *node);
// Fills the descriptor from an image dictionary and prepares its sources.
PSNameId Parse_ImageDict(PSDict *dict, ImageDesc *image);
void Image_CloseSources(ImageDesc *image);
// The image modes: decoded rows through Image_Data, or the undecoded input of the single
// source, a DCTDecode or CCITTFaxDecode filter, copied to the slot the device sets in
// Image_PassThrough (kernel/state.h) during Image_Begin while the rows are read.
inline constexpr int kImageModeRows = kPassThroughNone;
inline constexpr int kImageModeDCT = kPassThroughDCT;
inline constexpr int kImageModeFax = kPassThroughFax;
// Image_PassThroughParams (psgraph_state.h): the fax parameters in PDF dictionary syntax while
// the fax mode is offered, else empty.

// ---------------------------------------------------------------------------------------------
// Output devices

struct DeviceDriver;
struct PSShading; // smooth shading (a later part of the engine)

// A named icon of the DVI reader's marks; the handle is the device's, filled on first use.
struct IconRecord {
    void *handle;
    const char *name;
};

// The record of one output driver: static, never allocated or freed. Every slot answers an
// int, 1 for done unless its comment says otherwise; a slot left null is not called.
struct DeviceDriver {
    const char *Name;           // driver name: "Win32", "WXGC", "PDFWrite", "Trace"
    const char *Device;         // current device: one of Devices, initially the first
    const char *const *Devices; // the device names it serves, null-terminated

    // 0: binds the drawing context the next pages go to; null detaches.
    int (*AttachDC)(void *context);
    // 1: opens a job; 0 when it cannot start.
    int (*StartDoc)(const char *output, int pages);
    int (*EndDoc)();
    // 3: called by initgraphics after GC was reset.
    int (*InitGraphics)();
    // 4: origin is an x, y pair of ints, or null; 0 when the page cannot start.
    int (*BeginPage)(int page, float zoom, const int *origin);
    // 5: 0 on failure or when the job was cancelled.
    int (*EndPage)();
    // 6, 7: named integer parameters; 0 for a name not in the driver's table.
    int (*SetParam)(const char *name, int value);
    int (*GetParam)(const char *name, int *value);
    // 8: takes over GC's current font and font matrix for the next TextOut.
    int (*SelectFont)();
    // 9: the colour for text and line art.
    int (*SetColor)(PackedColor color);
    // 10: a run of character codes of the current font at a device point.
    int (*TextOut)(float x, float y, const char *chars, int length, float extra1, float extra2);
    // 11: device-space points (int x, y pairs) to pixels in place; 0 when it has no pixels.
    int (*ToDevicePoints)(int *points, int count);
    // 12: strokes with GC's line width, cap, join, miter limit, dash and stroke adjust.
    int (*Stroke)(const PathElement *path, int count);
    // 13: fills in the current colour; rule kClipNonZero (fill) or kClipEvenOdd (eofill).
    int (*Fill)(const PathElement *path, int count, int rule);
    // 14: 1 when the driver painted the shading; 0 lets the engine paint it.
    int (*Shading)(const PSShading *shading);
    // 15: the clip path, a sequence of paths each ended by its marker (5 or 6) whose
    // intersection is visible; count 0 removes the clip. rule: 5 or 6 from clip and eoclip,
    // 0 when grestore, cliprestore or initclip send the clip again.
    int (*Clip)(const PathElement *path, int count, int rule);
    // 16-18: sampled images. Image_Begin answers the image mode it takes; passThrough is the
    // address of the pass-through slot pointer; palette the 256 entries (blue, green, red, 0).
    int (*Image_Begin)(ImageDesc *image, int mode, PSFileSlot **passThrough,
                       unsigned char *palette);
    int (*Image_Data)(ImageDesc *image, const unsigned char *row, int bytes);
    int (*Image_End)(ImageDesc *image, unsigned char *paletteBlock, int components, int, int);
    // 19: highlight background for following text (the colour), or off (0).
    int (*Emphasize)(PackedColor color);
    // 20: draws an icon with its hot spot dx, dy at a device point.
    int (*SetIcon)(float x, float y, IconRecord *icon, int dx, int dy);

    void *hDC; // the driver's drawing context or state
};

// A driver's named integer parameter; tables end with a null name.
struct DriverParam {
    const char *name;
    int *value;
};
// The row of a name (compared without case), or null.
const DriverParam *DriverParam_Find(const DriverParam *table, const char *name);

// The registry: drivers in registration order, null-terminated; first match wins. Hosts
// register their drivers at start (the Win32 driver first, as the table orders them).
inline constexpr int kMaxDeviceDrivers = 8;
extern DeviceDriver *DeviceDrivers[kMaxDeviceDrivers + 1];
// 1 when added (or already there), 0 when the table is full.
int Driver_Register(DeviceDriver *driver);
void Driver_Unregister(DeviceDriver *driver);

// The driver serving a device name (case-insensitive), its position in Devices through
// index; null after "ERROR: Not found driver for device: ".
DeviceDriver *Driver_Find(const char *device, int *index);
const char *Driver_GetName(const DeviceDriver *driver); // null when not registered
// Driver_Find, then the device becomes the driver's Device and AttachDC(null) / (context)
// is called. Neither sets GC.Dev: the caller does, and clears it after the page or job.
DeviceDriver *Driver_Select(const char *device);
DeviceDriver *Driver_SelectDisplay(void *context);
int PS_setdevparam(const char *device, const char *name, int value);
int PS_getdevparam(const char *device, const char *name, int *value);

// The Win32 driver: "Display" and "Printer" drawn through platform/gdi. AttachDC takes a
// gdi::DC (platform/gdi/gdi.h) or null.
extern DeviceDriver Win32Driver;

// ---------------------------------------------------------------------------------------------
// The graphics state

inline constexpr int kMaxDash = 11;
inline constexpr int kMaxGSaveLevels = 32;
inline constexpr int kMaxClipSaves = 32;
inline constexpr int kBBoxSlots = 15;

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
    int16_t DashCount; // 0: solid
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

// The current graphics state GC and the gsave stack GSaveStack with its depth GSaveDepth are
// fields of the module's state record (psgraph_state.h).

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

// ---------------------------------------------------------------------------------------------
// Text

// Makes a font record and matrix current without a font dictionary.
void Font_SetCurrent(FontID *font, const Matrix &m);
// Shows (draw 1) or measures (draw 0) a string of the current font at the current point, or
// with null bytes the glyph named glyph; the advance in user space through dx and dy when
// given. A width above 0 replaces a device font's advance. 0 or the error name.
PSNameId PS_show(const uint8_t *bytes, int32_t length, PSNameId glyph, int draw, float *dx,
                 float *dy, float width);

// ---------------------------------------------------------------------------------------------
// Bounding-box accumulators: 15 slots in device space, widened by painting while active.

struct BBoxSlot {
    float x0, y0, x1, y1;
};
// BBoxSlots, and BBoxActive with bit n set while slot n is active (psgraph_state.h).
int BBox_SetActive(uint32_t n, int on);
int BBox_Set(uint32_t n, float x0, float y0, float x1, float y1);
void BBox_AddPoint(float x, float y);

// ---------------------------------------------------------------------------------------------
// The PSGraph operator module

// The module record for a host's module list (its start-up file is "PSGraph"):
//     PSOperatorModule modules[] = {{}, PSGraph_Module(), {}};
PSOperatorModule PSGraph_Module();

// ---------------------------------------------------------------------------------------------
// The page view, above the engine: what the devices and setpagesize read of it and ask of it

// The page view's layout: the page in pixels, the page index, and the page size in points
// that setpagesize sets (595 x 595 until set).
struct PageLayoutRecord {
    int32_t width, height; // pixels
    int32_t page;
    float size[2]; // points
    float dpi;     // pixels per inch at zoom 1 (72 until a host sets it)
};

// The page view installs its own members at start; the ones it leaves keep the defaults,
// which serve a host without a page view (tools, tests): the layout below, zoom 1, not on
// screen, no trace, black text on a white page, and no picture.
struct PageViewHooks {
    PageLayoutRecord *layout;
    float *zoom;      // set from BeginPage's zoom by the painter, 1 otherwise
    int *drawingKind; // 1 while the screen is painted
    // Trace bits: 1 specials, 2 fonts, 4 strings and text runs, 16 dash walks; any bit traces
    // the subroutines and escapes of Type 1 glyph outlines.
    int *traceState;
    // Recomputes the page in pixels after the page size changed; answers the page height. The
    // default computes it from the zoom, the resolution and the page size and then calls
    // layoutChanged (a host that owns the page surface resizes it there).
    int32_t (*computeLayout)();
    void (*layoutChanged)();
    // Colour slot n (0-63): 1 the printer's text colour, 5 the background, 7 the page; 0 when
    // unset.
    PackedColor (*color)(int n);
    // The single picture slot: loading answers null, else "No such file" or "Image was not
    // loaded"; pictureSize answers whether a picture is loaded (its size through the
    // pointers, when given); playPicture draws it at a device point.
    const char *(*loadPicture)(const char *path);
    int (*pictureSize)(int *width, int *height);
    void (*playPicture)(float x, float y, float width, float height);
};
extern PageViewHooks PageViewHook;

// ---------------------------------------------------------------------------------------------
// The PDF, SVG and PostScript writer, above the engine: what the PSGraph operators and the DVI
// reader ask of it

// The writer registers its record at start (WriterHook = &record), in place of an empty one. A
// slot left null is not called: without a writer no document is being written, object numbers are
// 0, SVG marks and frames write nothing and named destinations are dropped.
struct WriterHooks {
    // Makes the document outline store; called at the end of the module's start.
    void (*outlineInit)();
    // The object number kept for slot n of the page-object table.
    int32_t (*pageObject)(int32_t n);
    int32_t (*saveObject)(const PSObject *object);
    void (*registerAnnotation)(int32_t number, int32_t zero);
    // One SVG element named by name, with attributes from count objects; flag 1 for true, -1
    // for false, 0 without a boolean. 0 or the error name.
    PSNameId (*svgMark)(PSNameId name, const PSObject *objects, int32_t count, int flag,
                        const PSExecNode *node);
    void (*svgStartFrames)();
    void (*svgNextFrame)();
    void (*svgEndFrames)();
    void (*svgFrameParams)(PSNameId key, const PSObject *value);
    // A named destination (an html anchor of a DVI page): found or added by name.
    void (*addDestination)(const char *name, int32_t page, float v);
};
extern const WriterHooks *WriterHook;

// ---------------------------------------------------------------------------------------------
// Function dictionaries (types 0 sampled, 2 exponential, 3 stitching)

inline constexpr int kFunctionMaxInputs = 16;  // sampled functions' evaluation buffers
inline constexpr int kFunctionMaxOutputs = 16; // every function type
inline constexpr int kFunctionMaxNesting = 8;  // stitching functions inside stitching functions

// A parsed function. Number arrays point at the dictionary's own objects (integers or reals);
// stitching subfunctions are an array in the current VM.
struct PSFunction {
    PSDict *Dict;
    int32_t FunctionType;
    int32_t Inputs;         // m: half the length of Domain
    const PSObject *Domain; // 2m
    int32_t Outputs;        // n
    const PSObject *Range;  // 2n, or null
    struct SampledWords {
        int16_t Order;
        int16_t BitsPerSample;
        const unsigned char *Samples;
        int64_t SampleLength;   // bytes
        const PSObject *Encode; // 2m, or null: [0 Size-1] per input
        const PSObject *Decode; // 2n (Range without Decode)
        const PSObject *Size;   // m integers, each at least 1
    };
    struct ExponentialWords {
        const PSObject *C0, *C1; // n each
        float N;
    };
    struct StitchingWords {
        int32_t k;
        PSFunction *Functions;  // k
        const PSObject *Bounds; // k - 1
        const PSObject *Encode; // 2k
    };
    union {
        SampledWords Sampled;
        ExponentialWords Exponential;
        StitchingWords Stitching;
    };
};

// Fills function from the dictionary: 0, or the error name (undefined, typecheck, rangecheck,
// limitcheck beyond the limits above, VMerror, ioerror).
PSNameId Parse_Function(PSDict *dict, PSFunction *function);
// Writes function->Outputs values (always finite) from function->Inputs inputs.
void Function_Eval(const PSFunction *function, const float *in, float *out);

// ---------------------------------------------------------------------------------------------
// Shading dictionaries (types 1 to 7) and their mesh data

inline constexpr int kShadingMaxComponents = 4;

struct PSShading {
    PSDict *Dict;
    uint8_t ShadingType;
    uint8_t BitsPerCoordinate, BitsPerComponent, BitsPerFlag; // string or file mesh data
    ColorSpace Space;
    int32_t HasBBox;
    float BBox[4];         // x0 y0 x1 y1
    float Background[4];   // the first is -1 without Background
    int32_t FunctionCount; // 0, 1 (all components), or one 1-output function per component
    PSFunction Functions[kShadingMaxComponents];
    float Domain[4];        // type 1: x0 x1 y0 y1; types 2 and 3: t0 t1
    ::Matrix Matrix;        // type 1
    float Coords[6];        // type 2: x0 y0 x1 y1; type 3: x0 y0 r0 x1 y1 r1
    int32_t Extend[2];      // types 2 and 3
    PSObject DataSource;    // types 4 to 7: an array of numbers, a string or a file
    int32_t VerticesPerRow; // type 5
    float Decode[12];       // types 4 to 7: x, y, then t or one pair per component
};

// Fills shading from the dictionary: 0, or the error name (undefined, typecheck, rangecheck,
// limitcheck for more than 4 colour components, or a function's error).
PSNameId Parse_Shading(PSDict *dict, PSShading *shading);
// The colour components at the function input(s) in: copied without functions.
void Shading_FunctionColor(const PSShading *shading, const float *in, float *out);

// Mesh data. Reading answers 4 at the end of the data, else a value below 4.
inline constexpr int kMeshEnd = 4;
// Starts reading the shading's DataSource from its beginning.
void Shading_ResetReader(const PSShading *shading);
// index -1: a flag (not decoded); 0, 1: x and y; 2 and up: colour values, decoded.
int Shading_ReadValue(const PSShading *shading, int index, float *out);
// One value through the functions, or one per colour component.
int Shading_ReadColor(float *out, const PSShading *shading);

struct MeshVertex {
    float x, y;
    float color[kShadingMaxComponents];
};
// The next vertex: for type 4 its flag first (*flag; 0 for type 5), then x, y and the colour.
// A vertex cut short by the end of the data answers kMeshEnd.
int Shading_ReadVertex(const PSShading *shading, int *flag, MeshVertex *vertex);

// A patch of types 6 and 7: 12 boundary points (0 the corner shared with colour 0, then
// round the boundary) and the colours of corners 0, 3, 6 and 9.
struct MeshPatch {
    float x[12], y[12];
    float color[4][kShadingMaxComponents];
};
// Reads the next patch into patch, which holds the previous one: flags 1 to 3 take the
// shared edge from it (kMeshEnd for the first patch). 0 for a patch, 1 for a flag above 3
// (its data, laid out as for flags 1 to 3, is read and the patch is left as it was), and
// kMeshEnd at the end of the data or for a patch cut short.
int Shading_ReadPatch(const PSShading *shading, bool first, MeshPatch *patch);

// ---------------------------------------------------------------------------------------------
// Text for the DVI reader and the writers

// A page-to-source record of the DVI reader. The show family and the device's text output
// write x, y and extent of the records they are handed.
struct StopPoint {
    int32_t x, y;    // device coordinates
    uint16_t code;   // character code; kStopPointEndOfRun, kStopPointVirtual
    uint16_t extent; // 0 while not yet written
    int32_t flags;   // the run number from bit 3
    int32_t offset;  // DVI offset of the governing source special
    int32_t line, column;
};
inline constexpr uint16_t kStopPointEndOfRun = 0xFFFF;
inline constexpr uint16_t kStopPointVirtual = 0xFFFE;
inline constexpr uint16_t kStopPointExtent = 10;
inline constexpr int32_t kMaxStopPoints = 16384; // the DVI reader's stop-point array

// The stop points of the run PS_APPshow shows, for the time of one call: the records and,
// per character of the run, the index of its record (negative for none).
struct StopPointHooks {
    StopPoint *points;
    const int32_t *index;
};
extern StopPointHooks StopPointHook;

// Makes a FontID and matrix current; while the scanner collects a procedure body, the
// FontID, the matrix and .app.setfont go into the procedure instead.
void PS_APPsetfont(FontID *font, const Matrix &m);
// Shows a run of characters at (x, y) in user space with the given width (> 0: the advance of
// a device font), filling the stop points of its characters; while the scanner collects a
// procedure body, x y moveto (string) show goes into the procedure instead. 1, or 0 when the
// path store was full and nothing was shown.
int PS_APPshow(float x, float y, const uint8_t *string, int32_t length, float width,
               StopPoint *points, const int32_t *index);
// The name of a font: FontInfo/FullName (a string with blanks turned into '-'), else FontName;
// null when it has neither. The text lives in the name pool.
const char *Font_GetName(PSDict *font);

// ---------------------------------------------------------------------------------------------
// Shading painting

// shfill: parses and paints the shading over the current clip inside a save and restore;
// 0 or the error name.
PSNameId PS_shfill(PSDict *dict);
// Paints a parsed shading by type as filled pieces in the graphics state's colour space.
PSNameId Paint_Shadding(const PSShading *shading);

namespace glyph {
// Glyph programs drawn from their bytes alone, the outline dropped; false when a program is
// broken past drawing. A Type 1 charstring runs with its Subrs, which also serve seac by code,
// and eight OtherSubrs that do nothing (lenIV negative: the charstrings are not encrypted). An
// sfnt has its first count glyphs drawn; false too when its tables can't be read.
bool draw_type1_charstring(std::span<const uint8_t> charstring,
                           const std::vector<std::span<const uint8_t>> &subrs, int lenIV);
bool draw_truetype_glyphs(std::span<const uint8_t> sfnt, int32_t count);
} // namespace glyph

#include "graphics/psgraph_state.h"
