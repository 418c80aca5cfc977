// Inside the TrueType builder: the glyph and character map writers, and the Type 1 outline
// interpreter that feeds them.
#pragma once

#include "fonts/truetype.h"
#include "fonts/type1.h"
#include "fonts/type1_internal.h"

#include <algorithm>
#include <array>
#include <memory>

inline constexpr int kMaxStems = 512;         // of each kind
inline constexpr int kSecondEdge = kMaxStems; // a stem reference past this is the second edge
inline constexpr int kMaxGlyphPoints = 2048;
inline constexpr int kGlyphPointReserve = 4; // a command may add up to three points
// glyf stores coordinates as 16-bit deltas; larger values (hostile fonts) are clamped so that
// sums and differences of two coordinates stay within int32_t
inline constexpr int32_t kMaxGlyphCoordinate = 32767;

// A coordinate in font units: rounded half away from zero and clamped to the glyf range.
inline int32_t GlyphUnits(double value) {
    return std::clamp(RoundHalfAway(float(value)), -kMaxGlyphCoordinate, kMaxGlyphCoordinate);
}

// A point of a glyph outline in font units. hStem and vStem: -1, a stem index (the point lies
// on the stem's first edge pos) or kSecondEdge + index (on pos + width).
struct GlyphPoint {
    int32_t onCurve;
    int32_t x, y;
    int32_t hStem, vStem;
};

struct HStem {
    int32_t pos, width; // pos is the edge anchored first; width signed
    int32_t cvtIndex;   // the control value of the zone pos lies in, or -1
};
struct VStem {
    int32_t pos, width;
};

// Glyph indexes of Unicode codes: 256 pages of 256 (0 = not mapped), null pages absent.
using UniMapPage = std::array<int32_t, 256>;
using UniMap = std::array<std::unique_ptr<UniMapPage>, 256>;

// searchRange, entrySelector and rangeShift of a binary search over count entries of size
// bytes each.
void TTF_SearchFields(uint32_t count, uint32_t size, uint32_t fields[3]);

// Appends a glyph to glyf, loca and hmtx, with a hinting program from the stems the points lie
// on (the points are consumed). ends holds contourCount contour ends and then the point
// count. Returns the glyph's index.
int MakeTTF_Glyph(TTFFile *file, int contourCount, const int32_t *ends, GlyphPoint *points,
                  const HStem *hStems, const VStem *vStems, int32_t advanceWidth);
void TTF_PushValue(TTFTable *glyf, int32_t value);
// The cmap of a single 256-code encoding: (1, 0) format 0 and (3, 1) format 4, with the
// symbol area U+F000-U+F0FF for a symbol font.
void MakeTTF_Cmap(TTFFile *file, const int32_t *glyphs, bool symbol);
void MakeTTF_UnicodeCmap(TTFFile *file, const UniMap &map);

// One glyph's outline, stems and width as T1_CharPath collects them.
struct BlueZone {
    int32_t upper, lower, isTop;
};
struct T1OutlineState {
    // the font's, set by the converter
    Type1FontContext *font = nullptr;
    float slant = 0;
    std::vector<BlueZone> zones;
    int32_t blueFuzz = 1;
    // the glyph's
    float x = 0, y = 0;
    float pendingSideBearing = 0, sideBearing = 0, wx = 0;
    float stack[kType1StackSize];
    int depth = 0;
    std::vector<GlyphPoint> points;
    std::vector<int32_t> ends;
    std::vector<HStem> hStems;
    std::vector<VStem> vStems;
    size_t firstHStem = 0, firstVStem = 0; // stems points may match, moved by hint replacement
    bool flex = false;
    float flexStart[2] = {};                    // the current point when the flex began
    float flexPoints[kType1FlexPoints][2] = {}; // the reference point, then the curves'
    int flexCount = 0;
    int curveSplits = 0;
    bool stopped = false; // too many points, or the walk ran too long
    int nesting = 0;
    int32_t operandFloor = 0; // the PostScript operands below this are not the glyph's

    // Clears the glyph's part for the next glyph.
    void reset();
};
extern T1OutlineState T1Outline;

// Interprets one charstring of the font (a glyph's or a subroutine's, enciphered as the
// font's lenIV says) into T1Outline.
void T1_CharPath(const unsigned char *bytes, int32_t length);
// The current point as a point: 0 off-curve, 1 a moveto point, 2 another on-curve point.
void T1_AddPoint(int kind);
void T1_CurveToQuadratic(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3);
// Ends the current contour at the last point.
void T1_CloseContour();
