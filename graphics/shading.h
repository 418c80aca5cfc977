// Smooth shading: shading dictionaries (types 1 to 7), their mesh data, and painting them.
#pragma once

#include "graphics/color.h"
#include "graphics/functions.h"
#include "graphics/matrix.h"
#include "kernel/objects.h"

#include <cstdint>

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

// shfill: parses and paints the shading over the current clip inside a save and restore;
// 0 or the error name.
PSNameId PS_shfill(PSDict *dict);
// Paints a parsed shading by type as filled pieces in the graphics state's colour space.
PSNameId Paint_Shadding(const PSShading *shading);
