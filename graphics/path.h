// Paths and clip paths in device space, and the flattening of curves.
#pragma once

#include "graphics/matrix.h"

#include <cstdint>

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
