// Device colour and colour spaces.
#pragma once

#include "kernel/objects.h"

#include <cstdint>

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
