// shfill and the shading painters: every shading type is painted as small filled pieces in
// one colour each, subdivided until neighbouring colours differ by no more than the
// smoothness, at most kMaxShadingDepth levels deep.
#include "graphics/bbox.h"
#include "graphics/color.h"
#include "graphics/graphics_internal.h"
#include "graphics/gstate.h"
#include "graphics/hooks.h"
#include "graphics/matrix.h"
#include "graphics/path.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "graphics/shading.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kMaxShadingDepth = 10;
constexpr float kDegrees = float(180 / 3.141592653589793);

struct Color {
    float c[kShadingMaxComponents];
};

struct Point {
    float x, y;
};

Point Mid(Point a, Point b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

int Components(const PSShading &shading) {
    return shading.Space.Components[0];
}

// True when some component of a and b differs by more than the smoothness. A device space
// paints its components clamped to 0..1, so they are compared clamped.
bool Differs(const PSShading &shading, const Color &a, const Color &b) {
    int32_t family = shading.Space.Family[0];
    bool device =
        family == kFamilyDeviceGray || family == kFamilyDeviceRGB || family == kFamilyDeviceCMYK;
    for (int i = 0; i < Components(shading); ++i) {
        float x = a.c[i], y = b.c[i];
        if (device) {
            x = std::clamp(x, 0.0f, 1.0f);
            y = std::clamp(y, 0.0f, 1.0f);
        }
        if (std::fabs(x - y) > GC.Smoothness) return true;
    }
    return false;
}

Color ColorAt(const PSShading &shading, float t) {
    Color color = {};
    Shading_FunctionColor(&shading, &t, color.c);
    return color;
}

// Whether a strip or ring at this depth is split: where its middle colour differs from an end,
// and always until the strips are narrower than half a part of a stitching function, so that
// parts whose colours repeat (a middle equal to both ends) are not painted as one.
bool Split(const PSShading &shading, int depth, const Color &middle, const Color &c0,
           const Color &c1) {
    if (depth >= kMaxShadingDepth) return false;
    int32_t parts = 1;
    for (int32_t i = 0; i < shading.FunctionCount; ++i)
        if (shading.Functions[i].FunctionType == 3)
            parts = std::max(parts, shading.Functions[i].Stitching.k);
    if (parts > 1 && (1 << depth) < 2 * parts) return true;
    return Differs(shading, middle, c0) || Differs(shading, middle, c1);
}

// Fills the current path in a colour of the shading's space (the graphics state's space
// while a shading is painted), then starts a new path.
void FillPiece(const Color &color, int rule) {
    PS_setcolor(&GC.Space, 0, nullptr, color.c);
    PS_fill(rule);
    PS_newpath();
}

void Quad(Point p, Point a, Point b, Point c) {
    PS_moveto(p.x, p.y, 0);
    PS_lineto(p.x + a.x, p.y + a.y, 0);
    PS_lineto(p.x + a.x + b.x, p.y + a.y + b.y, 0);
    PS_lineto(p.x + a.x + b.x + c.x, p.y + a.y + b.y + c.y, 0);
    PS_closepath();
}

void Circle(float x, float y, float r, bool clockwise) {
    PS_moveto(x + r, y, 0);
    PS_arc(x, y, r, clockwise ? 360 : 0, clockwise ? 0 : 360, clockwise);
    PS_closepath();
}

// The page rectangle in device space, whatever the CTM.
void PageRectangle() {
    Matrix ctm = GC.CTM;
    Matrix_Identity(&GC.CTM);
    const float *size = PageViewHook.layout->size;
    float w = size[0] * 1000 / 72, h = size[1] * 1000 / 72;
    Quad({0, 0}, {w, 0}, {0, -h}, {-w, 0});
    GC.CTM = ctm;
}

// ---------------------------------------------------------------------------------------------
// Type 1: function-based

Color FunctionColorAt(const PSShading &shading, float x, float y) {
    Color color = {};
    float in[2] = {x, y};
    Shading_FunctionColor(&shading, in, color.c);
    return color;
}

// corners: (x0, y0), (x1, y0), (x1, y1), (x0, y1).
void Shade_FunctionCell(const PSShading &shading, float x0, float x1, float y0, float y1,
                        const Color corners[4], int depth) {
    float xm = (x0 + x1) / 2, ym = (y0 + y1) / 2;
    Color centre = FunctionColorAt(shading, xm, ym);
    bool split = false;
    for (int i = 0; i < 4 && !split; ++i)
        split = Differs(shading, centre, corners[i]);
    if (depth < kMaxShadingDepth && split) {
        Color bottom = FunctionColorAt(shading, xm, y0), right = FunctionColorAt(shading, x1, ym);
        Color top = FunctionColorAt(shading, xm, y1), left = FunctionColorAt(shading, x0, ym);
        const Color quarters[4][4] = {{corners[0], bottom, centre, left},
                                      {bottom, corners[1], right, centre},
                                      {centre, right, corners[2], top},
                                      {left, centre, top, corners[3]}};
        Shade_FunctionCell(shading, x0, xm, y0, ym, quarters[0], depth + 1);
        Shade_FunctionCell(shading, xm, x1, y0, ym, quarters[1], depth + 1);
        Shade_FunctionCell(shading, xm, x1, ym, y1, quarters[2], depth + 1);
        Shade_FunctionCell(shading, x0, xm, ym, y1, quarters[3], depth + 1);
        return;
    }
    Quad({x0, y0}, {x1 - x0, 0}, {0, y1 - y0}, {x0 - x1, 0});
    FillPiece(centre, kClipNonZero);
}

void Shade_Function(const PSShading &shading) {
    const float *d = shading.Domain;
    const Color corners[4] = {
        FunctionColorAt(shading, d[0], d[2]), FunctionColorAt(shading, d[1], d[2]),
        FunctionColorAt(shading, d[1], d[3]), FunctionColorAt(shading, d[0], d[3])};
    Matrix_Concat(&GC.CTM, &shading.Matrix);
    Shade_FunctionCell(shading, d[0], d[1], d[2], d[3], corners, 0);
}

// ---------------------------------------------------------------------------------------------
// Type 2: axial

// The area an axial shading must cover, across its axis.
struct AxialSpan {
    float tmin, tmax;
    Point Nmin, Nmax;
};

// The device box to cover (the clip box, else the page) in shading space.
void AreaCorners(Point corners[4]) {
    const float *size = PageViewHook.layout->size;
    float box[4] = {0, 0, size[0] * 1000 / 72, -size[1] * 1000 / 72};
    if (GC.Clip.count > 0) memcpy(box, GC.ClipBox, sizeof box);
    const Point device[4] = {
        {box[0], box[1]}, {box[2], box[1]}, {box[2], box[3]}, {box[0], box[3]}};
    for (int i = 0; i < 4; ++i) {
        corners[i] = device[i];
        Matrix_ITransform(&GC.CTM, &corners[i].x, &corners[i].y);
    }
}

// Every strip but the last reaches half its length into the next one, which paints over
// it, so no seam of background shows between anti-aliased neighbours.
void Shade_AxialStrip(const PSShading &shading, const AxialSpan &span, Point start, float t0,
                      const Color &c0, Point end, float t1, const Color &c1, int depth, bool last) {
    float tm = (t0 + t1) / 2;
    Color middle = ColorAt(shading, tm);
    if (Split(shading, depth, middle, c0, c1)) {
        Point m = Mid(start, end);
        Shade_AxialStrip(shading, span, start, t0, c0, m, tm, middle, depth + 1, false);
        Shade_AxialStrip(shading, span, m, tm, middle, end, t1, c1, depth + 1, last);
        return;
    }
    if (!last) end = {end.x + (end.x - start.x) / 2, end.y + (end.y - start.y) / 2};
    Point p = {start.x + span.Nmin.x, start.y + span.Nmin.y};
    Quad(p, {end.x - start.x, end.y - start.y},
         {span.Nmax.x - span.Nmin.x, span.Nmax.y - span.Nmin.y},
         {start.x - end.x, start.y - end.y});
    FillPiece(middle, kClipNonZero);
}

void Shade_Axial(const PSShading &shading) {
    const float *k = shading.Coords;
    Point p0 = {k[0], k[1]}, p1 = {k[2], k[3]}, d = {k[2] - k[0], k[3] - k[1]};
    float length2 = d.x * d.x + d.y * d.y;
    // A zero-length axis has no direction to shade along: nothing is painted.
    if (!(length2 > 0) || !std::isfinite(length2)) return;
    Point corners[4];
    AreaCorners(corners);
    AxialSpan span = {};
    float nmin = 0, nmax = 0;
    for (int i = 0; i < 4; ++i) {
        float qx = corners[i].x - p0.x, qy = corners[i].y - p0.y;
        float t = (qx * d.x + qy * d.y) / length2, n = (qx * d.y - qy * d.x) / length2;
        if (i == 0 || t < span.tmin) span.tmin = t;
        if (i == 0 || t > span.tmax) span.tmax = t;
        if (i == 0 || n < nmin) nmin = n;
        if (i == 0 || n > nmax) nmax = n;
    }
    span.Nmin = {nmin * d.y, -nmin * d.x};
    span.Nmax = {nmax * d.y, -nmax * d.x};
    Point across = {span.Nmax.x - span.Nmin.x, span.Nmax.y - span.Nmin.y};
    float t0 = shading.Domain[0], t1 = shading.Domain[1];
    Color c0 = ColorAt(shading, t0), c1 = ColorAt(shading, t1);
    if (shading.Extend[0]) {
        Point back = {span.tmin * d.x, span.tmin * d.y};
        Quad({p0.x + span.Nmin.x, p0.y + span.Nmin.y}, back, across, {-back.x, -back.y});
        FillPiece(c0, kClipNonZero);
    }
    Shade_AxialStrip(shading, span, p0, t0, c0, p1, t1, c1, 0, true);
    if (shading.Extend[1]) {
        Point on = {(span.tmax - 1) * d.x, (span.tmax - 1) * d.y};
        Quad({p1.x + span.Nmin.x, p1.y + span.Nmin.y}, on, across, {-on.x, -on.y});
        FillPiece(c1, kClipNonZero);
    }
}

// ---------------------------------------------------------------------------------------------
// Type 3: radial

struct Circle3 {
    float x, y, r;
};

// The tangent points of the hull of two circles on circle b: at the hull's two angles.
void HullAngles(const Circle3 &a, const Circle3 &b, float angles[2]) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float theta = std::atan2(dy, dx) * kDegrees;
    float phi = std::asin((b.r - a.r) / std::hypot(dx, dy)) * kDegrees;
    angles[0] = theta + 90 + phi;
    angles[1] = theta - 90 - phi;
}

// The cone of two circles that do not nest, continued beyond the larger (or equal) end
// `from`: that circle and the part of the cone past its tangent points, out to a length
// that passes every corner of the area to cover.
void WidenedConeBeyond(const Circle3 &from, const Circle3 &to, const Color &color) {
    Circle(from.x, from.y, from.r, false);
    FillPiece(color, kClipNonZero);
    Point corners[4];
    AreaCorners(corners);
    float reach = from.r;
    for (const Point &q : corners)
        reach = std::fmax(reach, std::hypot(q.x - from.x, q.y - from.y));
    reach = 2 * reach + from.r;
    float angles[2];
    HullAngles(to, from, angles);
    Point near[2], far[2];
    for (int i = 0; i < 2; ++i) {
        float c = std::cos(angles[i] / kDegrees), s = std::sin(angles[i] / kDegrees);
        near[i] = {from.x + from.r * c, from.y + from.r * s};
        Point back = {to.x + to.r * c, to.y + to.r * s};
        float length = std::hypot(near[i].x - back.x, near[i].y - back.y);
        if (!(length > 0)) return;
        far[i] = {near[i].x + (near[i].x - back.x) * reach / length,
                  near[i].y + (near[i].y - back.y) * reach / length};
    }
    PS_moveto(near[0].x, near[0].y, 0);
    PS_lineto(far[0].x, far[0].y, 0);
    PS_lineto(far[1].x, far[1].y, 0);
    PS_lineto(near[1].x, near[1].y, 0);
    PS_closepath();
    FillPiece(color, kClipNonZero);
}

// Extends the shading beyond the circle `from`, whose neighbour at the other end is `to`.
void RadialExtend(const Circle3 &from, const Circle3 &to, const Color &color) {
    float dx = from.x - to.x, dy = from.y - to.y;
    bool nested = (from.r - to.r) * (from.r - to.r) >= dx * dx + dy * dy;
    if (to.r > from.r) {
        if (nested) {
            Circle(from.x, from.y, from.r, false);
        } else {
            // The cone continued to its apex, where the radius reaches 0.
            if (!(from.r > 0)) return;
            float scale = from.r / (to.r - from.r);
            float ax = from.x + dx * scale, ay = from.y + dy * scale;
            float alpha = std::atan2(ay - from.y, ax - from.x) * kDegrees;
            float phi = std::asin(from.r / std::hypot(ax - from.x, ay - from.y)) * kDegrees;
            PS_moveto(ax, ay, 0);
            PS_arc(from.x, from.y, from.r, alpha + 90 - phi, alpha + 270 + phi, 0);
            PS_closepath();
        }
        FillPiece(color, kClipNonZero);
        return;
    }
    if (!nested) {
        WidenedConeBeyond(from, to, color);
        return;
    }
    // Everything outside the larger end circle, which holds the other one.
    PageRectangle();
    Circle(from.x, from.y, from.r, false);
    FillPiece(color, kClipEvenOdd);
}

void RadialRingPath(const Circle3 &a, const Circle3 &b) {
    float angles[2];
    HullAngles(a, b, angles);
    PS_arc(a.x, a.y, a.r, angles[0], angles[1], 0);
    PS_arc(b.x, b.y, b.r, angles[1], angles[0], 0);
    PS_closepath();
}

// As strips, every ring but the last reaches half its width into the next one.
void Shade_RadialRing(const PSShading &shading, const Circle3 &a, float t0, const Color &c0,
                      Circle3 b, float t1, const Color &c1, int depth, bool last) {
    float tm = (t0 + t1) / 2;
    Color middle = ColorAt(shading, tm);
    if (Split(shading, depth, middle, c0, c1)) {
        Circle3 m = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.r + b.r) / 2};
        Shade_RadialRing(shading, a, t0, c0, m, tm, middle, depth + 1, false);
        Shade_RadialRing(shading, m, tm, middle, b, t1, c1, depth + 1, last);
        return;
    }
    if (!last) b = {b.x + (b.x - a.x) / 2, b.y + (b.y - a.y) / 2, b.r + (b.r - a.r) / 2};
    float dx = b.x - a.x, dy = b.y - a.y, dr = b.r - a.r;
    float distance2 = dx * dx + dy * dy;
    if (distance2 <= dr * dr) {
        Circle(a.x, a.y, a.r, false);
        Circle(b.x, b.y, b.r, true);
        FillPiece(middle, kClipNonZero);
        return;
    }
    if ((a.r + b.r) * (a.r + b.r) > distance2) {
        // The hull without each circle in turn; each fill starts a fresh path, so no
        // gsave is needed around it.
        const Circle3 *circles[] = {&a, &b};
        for (const Circle3 *circle : circles) {
            RadialRingPath(a, b);
            Circle(circle->x, circle->y, circle->r, false);
            FillPiece(middle, kClipEvenOdd);
        }
        return;
    }
    RadialRingPath(a, b);
    FillPiece(middle, kClipNonZero);
}

void Shade_Radial(const PSShading &shading) {
    const float *k = shading.Coords;
    Circle3 a = {k[0], k[1], k[2]}, b = {k[3], k[4], k[5]};
    float t0 = shading.Domain[0], t1 = shading.Domain[1];
    Color c0 = ColorAt(shading, t0), c1 = ColorAt(shading, t1);
    if (shading.Extend[0]) RadialExtend(a, b, c0);
    Shade_RadialRing(shading, a, t0, c0, b, t1, c1, 0, true);
    if (shading.Extend[1]) RadialExtend(b, a, c1);
}

// ---------------------------------------------------------------------------------------------
// Types 4 and 5: triangle meshes

void Shade_Triangle(const PSShading &shading, const MeshVertex &a, const MeshVertex &b,
                    const MeshVertex &c, int depth) {
    auto color = [](const MeshVertex &v) {
        Color out;
        memcpy(out.c, v.color, sizeof out.c);
        return out;
    };
    Color ca = color(a), cb = color(b), cc = color(c);
    if (depth < kMaxShadingDepth &&
        (Differs(shading, cb, ca) || Differs(shading, cc, cb) || Differs(shading, ca, cc))) {
        auto mid = [](const MeshVertex &p, const MeshVertex &q) {
            MeshVertex m;
            m.x = (p.x + q.x) / 2;
            m.y = (p.y + q.y) / 2;
            for (int i = 0; i < kShadingMaxComponents; ++i)
                m.color[i] = (p.color[i] + q.color[i]) / 2;
            return m;
        };
        MeshVertex ab = mid(a, b), bc = mid(b, c), ca_ = mid(c, a);
        Shade_Triangle(shading, a, ab, ca_, depth + 1);
        Shade_Triangle(shading, b, ab, bc, depth + 1);
        Shade_Triangle(shading, c, bc, ca_, depth + 1);
        Shade_Triangle(shading, ab, bc, ca_, depth + 1);
        return;
    }
    PS_moveto(a.x, a.y, 0);
    PS_lineto(b.x, b.y, 0);
    PS_lineto(c.x, c.y, 0);
    PS_closepath();
    FillPiece(ca, kClipNonZero);
}

void Shade_FreeForm(const PSShading &shading) {
    MeshVertex triangle[3], v;
    int have = 0, flag;
    while (Shading_ReadVertex(&shading, &flag, &v) != kMeshEnd) {
        if (have < 3) {
            triangle[have++] = v;
            if (have < 3) continue;
        } else if (flag == 0) {
            triangle[0] = v;
            have = 1;
            continue;
        } else if (flag == 1) {
            triangle[0] = triangle[1], triangle[1] = triangle[2], triangle[2] = v;
        } else if (flag == 2) {
            triangle[1] = triangle[2], triangle[2] = v;
        } else {
            break;
        }
        Shade_Triangle(shading, triangle[0], triangle[1], triangle[2], 0);
    }
}

void Shade_Lattice(const PSShading &shading) {
    // The row buffer grows as the first row is read, so its size is bounded by the data.
    std::vector<MeshVertex> previous;
    MeshVertex last, current;
    int flag;
    while (int32_t(previous.size()) < shading.VerticesPerRow) {
        if (Shading_ReadVertex(&shading, &flag, &current) == kMeshEnd) return;
        previous.push_back(current);
    }
    for (;;) {
        for (size_t j = 0; j < previous.size(); ++j) {
            if (Shading_ReadVertex(&shading, &flag, &current) == kMeshEnd) return;
            if (j > 0) {
                Shade_Triangle(shading, last, previous[j - 1], previous[j], 0);
                Shade_Triangle(shading, last, current, previous[j], 0);
                previous[j - 1] = last;
            }
            last = current;
        }
        previous.back() = last;
    }
}

// ---------------------------------------------------------------------------------------------
// Types 6 and 7: patch meshes

void Shade_Patch(const PSShading &shading, const MeshPatch &patch) {
    PS_moveto(patch.x[0], patch.y[0], 0);
    for (int i = 1; i < 12; i += 3)
        PS_curveto(patch.x[i], patch.y[i], patch.x[i + 1], patch.y[i + 1], patch.x[(i + 2) % 12],
                   patch.y[(i + 2) % 12], 0);
    PS_closepath();
    Color average = {};
    for (int i = 0; i < Components(shading); ++i)
        average.c[i] =
            (patch.color[0][i] + patch.color[1][i] + patch.color[2][i] + patch.color[3][i]) / 4;
    FillPiece(average, kClipNonZero);
}

void Shade_PatchMesh(const PSShading &shading) {
    MeshPatch patch = {};
    bool first = true;
    for (;;) {
        int result = Shading_ReadPatch(&shading, first, &patch);
        if (result == kMeshEnd) return;
        if (result != 0) continue;
        first = false;
        Shade_Patch(shading, patch);
    }
}

// The bytes a file DataSource holds beyond what the mesh used.
void SkipTrailingBytes(const PSShading &shading) {
    const PSObject &source = shading.DataSource;
    if (PS_type(source) != kFileType || !PS_fileslot(&source)) return;
    int64_t skipped = 0;
    while (PS_readbyte(source.value.slot) >= 0)
        ++skipped;
    if (skipped > 0) {
        char count[24];
        snprintf(count, sizeof count, "%lld", static_cast<long long>(skipped));
        LogMessage("WARNING-Paint_Shadding: skipped trailing bytes: ", count);
    }
}

} // namespace

PSNameId Paint_Shadding(const PSShading *shading) {
    // The pieces are paths of their own; the current path is not part of them.
    PS_newpath();
    switch (shading->ShadingType) {
    case 1:
        Shade_Function(*shading);
        break;
    case 2:
        Shade_Axial(*shading);
        break;
    case 3:
        Shade_Radial(*shading);
        break;
    case 4:
        Shading_ResetReader(shading);
        Shade_FreeForm(*shading);
        break;
    case 5:
        Shading_ResetReader(shading);
        Shade_Lattice(*shading);
        break;
    case 6:
    case 7:
        Shading_ResetReader(shading);
        Shade_PatchMesh(*shading);
        break;
    default:
        LogMessage("ERROR: Yet not supported shading type");
        return PSErr.rangecheck;
    }
    SkipTrailingBytes(*shading);
    return 0;
}

PSNameId PS_shfill(PSDict *dict) {
    int level = PS_save();
    if (level < 0) return PSErr.limitcheck;
    PSShading shading;
    PSNameId error = Parse_Shading(dict, &shading);
    if (!error && !GC_ClipIsEmpty()) {
        if (BBoxActive && GC.Clip.count > 0) {
            for (int32_t i = 0; i < GC.Clip.count; ++i) {
                const PathElement &e = GC.Clip.elements[i];
                if (e.op <= kPathCurveEnd) BBox_AddPoint(e.x, e.y);
            }
        }
        GC.Space = shading.Space;
        if (GC.Dev && !(GC.Dev->Shading && GC.Dev->Shading(&shading))) {
            error = Paint_Shadding(&shading);
            if (GC.Dev->Shading) GC.Dev->Shading(nullptr);
        }
    }
    if (PSNameId restored = PS_restore(level, 1); !error) error = restored;
    return error;
}

PSNameId Shading_Operate(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kDictType})) return error;
    PSDict *dict = ps::operand(0).value.dict;
    ps::pop(1);
    return PS_shfill(dict);
}
