// What the files of the graphics engine share besides their public headers.
#pragma once

#include "graphics/color.h"
#include "graphics/gstate.h"
#include "graphics/images.h"
#include "graphics/matrix.h"
#include "kernel/operands.h"

// Of the module's state (psgraph_state.h): FontChanged, set by grestore and setgstate, makes
// the font code select the device font again; CharpathDepth is non-zero while a Type 3 glyph
// builds its outline for charpath; DefaultDrawingColor is the drawing colour initgraphics sets
// (GC_Reset stores it).

// Allocates the stores, the gsave stack and the save records: false when memory failed.
bool GState_AllocateStores();
// The kernel's held memory hook: the current graphics state and the gsave stack's levels.
int GState_HeldAreas(PSHeldArea *areas, int max);
// The module's save and restore hooks.
void PSGraph_Save(int level);
void PSGraph_Restore(int level);

int PS_arc(float x, float y, float r, float angle1, float angle2, int clockwise);
// 0 when the path is empty; else the two tangent points in the four variables.
int PS_arct(float *x1, float *y1, float *x2, float *y2, float r);
int PS_flattenpath();
void PS_reversepath();
// clippath: 0 or limitcheck.
PSNameId PS_clippath();

// clipsave and cliprestore (gsave and initgraphics call clipsave at depth -1).
PSNameId PS_clipsave();
int PS_cliprestore();
void PS_initclip();
PSNameId PS_clip(int rule);
// Painting through the device: the empty-clip test, the bounding boxes, the slot.
void PS_stroke();
// 0, or the error of a pattern fill.
PSNameId PS_fill(int rule);
// Whether fills paint the current colour's pattern: a Pattern space with a pattern set, and
// no pattern being painted already.
bool Pattern_Applies();
// Fills the current path with the current pattern: 0 or the error name.
PSNameId Pattern_Fill(int rule);
// The record of a gstate object, or null for any other object.
GState *GState_Of(const PSObject &object);

// A freshly allocated gstate object's record, or null (VMerror).
GState *GState_New();
PSNameId PS_currentgstate(GState *g);
PSNameId PS_setgstate(const GState *g);

// Makes a device colour space (gray, RGB or CMYK) the whole space, without allocating.
void ColorSpace_SetDevice(ColorSpace *space, int32_t family);
// The names and the prebuilt one-element arrays of the device spaces (module start).
bool ColorSpace_InitNames();

// PathFault (psgraph_state.h): the error of the last path point refused as not finite or
// beyond kMaxDeviceCoordinate, 0 when none was; path constructors clear it on entry.
inline constexpr float kMaxDeviceCoordinate = 1e8f;

// Empty executable arrays for the procedure fields.
PSObject EmptyProcedure();

// Sends a clip to the device, when there is one.
void Device_SendClip(int rule);

// image, imagemask and colorimage: 0, or the error to raise (ps::dispatch raises it).
PSNameId Image_Operate(int code, ps::OperatorCall &call);
// The device corners (0,0), (W,0), (0,H), (W,H) of an image: image space through the
// inverse image matrix and the CTM. False when the matrix is singular or a corner not finite.
bool Image_DeviceCorners(const ImageDesc &image, float corners[8]);
// Whether a one-component ImageType 4 image leaves the palette index unpainted (MaskColor).
bool Image_MaskedIndex(const ImageDesc &image, int index);
// The colour of components of a level as r, g, b in 0..1, before transfer; Separation and
// DeviceN components are clamped in place. No device colour is set.
PSNameId ColorSpace_ToRGB(const ColorSpace &space, int level, float *values, float rgb[3]);
// Runs a procedure from native code: through the running operator when there is one.
PSNameId Color_Exec(const PSObject &procedure);
// The one-element arrays of the families given by name: [/DeviceGray] ... [/Pattern].
PSObject ColorSpace_PrebuiltArray(int32_t family);
// shfill.
PSNameId Shading_Operate(int code, ps::OperatorCall &call);

// Operand helpers of the operators.
// The number operand n as float (checked by the caller).
inline float OperandFloat(int32_t n) {
    return float(ps::number(n));
}
// A matrix operand: an array (packed arrays only when packed is true).
bool IsMatrixOperand(const PSObject &object, bool packed);
// The first six elements of an array or packed array; missing or non-number elements are 0.
void PS_arraytomatrix(const PSObject &object, Matrix *m);
PSNameId storematrix(const PSObject &object, const Matrix &m);
// Pushes a new array of reals (the results of matrix operators and currentdash).
PSNameId PushRealArray(const float *values, int n);
