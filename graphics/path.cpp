// The current path in device space: construction, arcs, flattening, reversal and bounding
// boxes.
#include "graphics/path.h"
#include "graphics/graphics_internal.h"
#include "graphics/matrix.h"
#include "graphics/psgraph_state.h"
#include "kernel/kernel.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Bounds of the flatness a flattener uses, in device units, and of the subdivision depth.
constexpr float kMinFlatness = 0.2f;
constexpr float kMaxFlatness = 100.0f;
constexpr int kMaxFlattenDepth = 16;
// Sweeps of arc beyond this many degrees only go round again.
constexpr double kMaxArcSweep = 720.0;
// Serves both as the smallest usable radius, in user units, and as the remaining angle, in
// degrees, at which an arc counts as finished.
constexpr double kArcEpsilon = 0.0001;

// Checks a device point before it is stored and leaves the reason for a refusal in PathFault. NaN
// has to be caught first, because it would pass the range comparisons below.
bool SoundPoint(float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) {
        PathFault = PSErr.undefinedresult;
        return false;
    }
    if (std::fabs(x) > kMaxDeviceCoordinate || std::fabs(y) > kMaxDeviceCoordinate) {
        PathFault = PSErr.limitcheck;
        return false;
    }
    return true;
}

// The storage never grows here: a full path returns false and leaves PathFault alone, unlike a
// refused point.
bool AppendDevice(int32_t op, float x, float y) {
    PathRef &path = GC.Path;
    if (path.count >= path.capacity) return false;
    path.elements[path.count++] = {op, x, y};
    return true;
}

const PathElement *LastElement() {
    return GC.Path.count ? &GC.Path.elements[GC.Path.count - 1] : nullptr;
}

// The device point of a user point, or of a distance added to the current point.
void DevicePoint(float *x, float *y, int relative) {
    if (relative) {
        // A distance takes only the linear part of the CTM; the translation is already contained
        // in the current point, which is kept in device space.
        Matrix_DTransform(&GC.CTM, x, y);
        *x += GC.CurrentX;
        *y += GC.CurrentY;
    } else {
        Matrix_Transform(&GC.CTM, x, y);
    }
}

// Truncation toward zero that stays defined for any float (the points are bounded anyway).
int32_t Truncate(float v) {
    // The negated test also sends NaN to 0. The bound is the largest float below 2^31, beyond
    // which the integer conversion is undefined.
    if (!(v > -2147483520.0f && v < 2147483520.0f)) return 0;
    return int32_t(v);
}

// Stores first and counts afterwards, so once the count reaches kMaxFlatPoints further points
// overwrite the entry at that index. The array therefore needs one entry more than the limit.
void AddFlatPoint(float x, float y) {
    FlatPoints[FlatPointCount] = {Truncate(x), Truncate(y)};
    if (FlatPointCount < kMaxFlatPoints) ++FlatPointCount;
}

// Adds the end of each piece that is flat enough and splits the others in half. The start is not
// added, so it must already be in the list. The depth limit bounds one curve to 2^16 points.
void Flatten(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
             int depth) {
    float dx = x3 - x0, dy = y3 - y0;
    float l = dx * dx + dy * dy;
    if (!(l > 0)) return; // a curve that ends where it starts contributes no point
    // d1 and d2 are cross products with the chord, so d * d / l is a control point's squared
    // distance from it. For the chord (0,0)-(10,0) and control point (3,1), d1 = 10 and l = 100,
    // which gives 1.
    float d1 = dx * (y1 - y0) - dy * (x1 - x0);
    float d2 = dx * (y2 - y0) - dy * (x2 - x0);
    if ((d1 * d1 / l <= FlatTolerance && d2 * d2 / l <= FlatTolerance) ||
        depth >= kMaxFlattenDepth) {
        AddFlatPoint(x3, y3);
        return;
    }
    // Repeated midpoints split the curve at its middle, (xm, ym), into two curves that share that
    // point. The first half is flattened first to keep the points in path order.
    float x01 = (x0 + x1) / 2, y01 = (y0 + y1) / 2;
    float x12 = (x1 + x2) / 2, y12 = (y1 + y2) / 2;
    float x23 = (x2 + x3) / 2, y23 = (y2 + y3) / 2;
    float x012 = (x01 + x12) / 2, y012 = (y01 + y12) / 2;
    float x123 = (x12 + x23) / 2, y123 = (y12 + y23) / 2;
    float xm = (x012 + x123) / 2, ym = (y012 + y123) / 2;
    Flatten(x0, y0, x01, y01, x012, y012, xm, ym, depth + 1);
    Flatten(xm, ym, x123, y123, x23, y23, x3, y3, depth + 1);
}

} // namespace

// Returns the square of the clamped flatness, so that Flatten can compare squared distances
// without a root: 0 gives about 0.04, 500 gives 10000.
float Flat_ToleranceFor(float flatness) {
    float f = flatness;
    if (!(f >= kMinFlatness)) f = kMinFlatness; // NaN too
    if (f > kMaxFlatness) f = kMaxFlatness;
    return f * f;
}

// FlatTolerance must be set beforehand, as PS_flattenpath does, and the caller adds the start
// point itself.
void Bezier_Flatten(float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                    float y3) {
    Flatten(x0, y0, x1, y1, x2, y2, x3, y3, 0);
}

// Goes back to the path's base storage and drops the elements by count alone. The current point
// keeps its value, which PS_flattenpath and PS_reversepath then update as they rebuild the path.
int PS_newpath() {
    GC.Path.elements = GC.Path.base;
    GC.Path.capacity = GC.Path.baseCapacity;
    GC.Path.count = 0;
    return 1;
}

int PS_moveto(float x, float y, int relative) {
    DevicePoint(&x, &y, relative);
    if (!SoundPoint(x, y)) return 0;
    const PathElement *last = LastElement();
    // A moveto directly after another replaces it, so no sub-path consists of an abandoned start
    // point.
    if (last && last->op == kPathMoveTo) --GC.Path.count;
    if (!AppendDevice(kPathMoveTo, x, y)) return 0;
    GC.CurrentX = x;
    GC.CurrentY = y;
    return 1;
}

int PS_lineto(float x, float y, int relative) {
    DevicePoint(&x, &y, relative);
    if (!SoundPoint(x, y) || !AppendDevice(kPathLineTo, x, y)) return 0;
    GC.CurrentX = x;
    GC.CurrentY = y;
    return 1;
}

int PS_curveto(float x1, float y1, float x2, float y2, float x3, float y3, int relative) {
    // All three points are offsets from the same current point, not from one another. It is taken
    // back to user space so that the sums can go through the full CTM below.
    if (relative) {
        float ux = GC.CurrentX, uy = GC.CurrentY;
        Matrix_ITransform(&GC.CTM, &ux, &uy);
        x1 += ux, y1 += uy, x2 += ux, y2 += uy, x3 += ux, y3 += uy;
    }
    Matrix_Transform(&GC.CTM, &x1, &y1);
    Matrix_Transform(&GC.CTM, &x2, &y2);
    Matrix_Transform(&GC.CTM, &x3, &y3);
    if (!SoundPoint(x1, y1) || !SoundPoint(x2, y2) || !SoundPoint(x3, y3)) return 0;
    // Room for the whole curve is checked first, so the three appends cannot fail and a curve is
    // never stored in part. PS_flattenpath reads these elements as a group.
    if (GC.Path.capacity - GC.Path.count < 3) return 0;
    AppendDevice(kPathCurveControl, x1, y1);
    AppendDevice(kPathCurveControl, x2, y2);
    AppendDevice(kPathCurveEnd, x3, y3);
    GC.CurrentX = x3;
    GC.CurrentY = y3;
    return 1;
}

int PS_closepath() {
    const PathElement *last = LastElement();
    if (!last || last->op == kPathClose) return 1;
    // The nearest moveto backwards is the start of the open sub-path. Its point is stored in the
    // close element, so later code can treat the close as a line to that point.
    for (int32_t i = GC.Path.count - 1; i >= 0; --i) {
        const PathElement &e = GC.Path.elements[i];
        if (e.op != kPathMoveTo) continue;
        float x = e.x, y = e.y;
        if (!AppendDevice(kPathClose, x, y)) return 0;
        GC.CurrentX = x;
        GC.CurrentY = y;
        return 1;
    }
    return 1;
}

int PS_arc(float x, float y, float r, float angle1, float angle2, int clockwise) {
    if (!std::isfinite(r) || !std::isfinite(angle1) || !std::isfinite(angle2)) {
        PathFault = PSErr.undefinedresult;
        return 1;
    }
    // Taken before anything is appended: an arc on an empty path begins with a moveto, otherwise a
    // line joins the current point to the arc's start.
    bool empty = GC.Path.count == 0;
    if (std::fabs(r) <= kArcEpsilon) {
        empty ? PS_moveto(x, y, 0) : PS_lineto(x, y, 0);
        return 1;
    }
    double a1 = angle1, a2 = angle2;
    if (!clockwise && a1 > a2) a2 += 360;
    if (clockwise && a1 < a2) a2 -= 360;
    double sweep = a2 - a1;
    // Keeps one full turn plus the remainder, so the arc ends at the same angle: a sweep of 1000
    // becomes 280 + 360 = 640.
    if (std::fabs(sweep) > kMaxArcSweep) sweep = std::fmod(sweep, 360.0) + (sweep > 0 ? 360 : -360);
    a2 = a1 + sweep;
    const double radians = 3.141592653589793 / 180;
    double px = r * cos(a1 * radians), py = r * sin(a1 * radians);
    if (!(empty ? PS_moveto(float(x + px), float(y + py), 0)
                : PS_lineto(float(x + px), float(y + py), 0)))
        return 1;
    double step = clockwise ? -90 : 90;
    for (double a = a1; std::fabs(a2 - a) > kArcEpsilon;) {
        // Pieces are at most 90 degrees, so a sweep of 200 is drawn as 90, 90 and 20.
        double piece = std::fabs(a2 - a) < 90 ? a2 - a : step;
        double e = a + piece;
        double qx = r * cos(e * radians), qy = r * sin(e * radians);
        // k scales the chord's midpoint (b, d) outwards so that the curve's own midpoint lies on
        // the circle. f then moves along the half chord (c, ee) until the control points lie on
        // the end tangents. For radius 1 from 0 to 90 degrees, k is about 1.552 and f about 0.448,
        // giving the first control point (1, 0.552).
        double k = (4 / cos(std::fabs(piece * radians) / 2) - 1) / 3;
        double b = (qx + px) / 2, c = (px - qx) / 2, d = (qy + py) / 2, ee = (py - qy) / 2;
        double f = (py * py + px * px - k * (py * d + px * b)) / (py * ee + px * c);
        if (!PS_curveto(float(x + c * f + k * b), float(y + ee * f + k * d),
                        float(x + k * b - c * f), float(y + k * d - ee * f), float(x + qx),
                        float(y + qy), 0))
            return 1;
        px = qx, py = qy, a = e;
    }
    return 1;
}

// Rounds the corner at (x1, y1) between the current point and (x2, y2). On return the arguments
// hold the two tangent points in user space; in the degenerate cases both are the corner.
int PS_arct(float *x1, float *y1, float *x2, float *y2, float r) {
    if (GC.Path.count == 0) return 0;
    if (std::fabs(r) <= kArcEpsilon) {
        PS_lineto(*x1, *y1, 0);
        *x2 = *x1, *y2 = *y1;
        return 1;
    }
    float ux = GC.CurrentX, uy = GC.CurrentY;
    Matrix_ITransform(&GC.CTM, &ux, &uy);
    double v1x = ux - *x1, v1y = uy - *y1, v2x = *x2 - *x1, v2y = *y2 - *y1;
    double l1 = std::hypot(v1x, v1y), l2 = std::hypot(v2x, v2y);
    // This is l1 * l2 * (1 - cos) of the corner angle. It is 0 when a leg has no length or the
    // legs point the same way, where no arc fits and the divisions below would fail.
    double rr = l1 * l2 - (v1x * v2x + v1y * v2y);
    if (rr == 0 || !std::isfinite(rr)) {
        PS_lineto(*x1, *y1, 0);
        *x2 = *x1, *y2 = *y1;
        return 1;
    }
    double radius = std::fabs(double(r));
    // Distance from the corner to each tangent point. From (0,0) with corner (10,0), second point
    // (10,10) and r = 5 it is 100 * 5 / 100 = 5, so the arc runs from (5,0) to (10,5).
    double distance = std::fabs(v1x * v2y - v1y * v2x) * radius / rr;
    double t1x = *x1 + distance / l1 * v1x, t1y = *y1 + distance / l1 * v1y;
    double t2x = *x1 + distance / l2 * v2x, t2y = *y1 + distance / l2 * v2y;
    // The control points of a circular arc between the two tangent points: along each
    // tangent, 4/3 tan(sweep/4) of the radius.
    double half = std::atan2(distance, radius);
    // The handle length as a fraction of the tangent distance, about 0.552 for a right angle. A
    // straight corner has half = 0 and would otherwise divide 0 by 0.
    double kappa = half > 0 ? 4.0 / 3.0 * std::tan(half / 2) / std::tan(half) : 0;
    const PathElement *last = LastElement();
    if (last && last->op == kPathClose)
        PS_moveto(float(t1x), float(t1y), 0);
    else
        PS_lineto(float(t1x), float(t1y), 0);
    PS_curveto(float(t1x + kappa * (*x1 - t1x)), float(t1y + kappa * (*y1 - t1y)),
               float(t2x + kappa * (*x1 - t2x)), float(t2y + kappa * (*y1 - t2y)), float(t2x),
               float(t2y), 0);
    *x1 = float(t1x), *y1 = float(t1y), *x2 = float(t2x), *y2 = float(t2y);
    return 1;
}

// Works in two passes: the curves are flattened into FlatPoints first, because rebuilding
// overwrites the path elements being read. The results are whole device units, and closes become
// plain lines.
int PS_flattenpath() {
    FlatTolerance = Flat_ToleranceFor(GC.Flatness);
    FlatPointCount = FlatSubPathCount = 0;
    const PathRef &path = GC.Path;
    for (int32_t i = 0; i < path.count; ++i) {
        const PathElement &e = path.elements[i];
        switch (e.op) {
        case kPathMoveTo:
            FlatSubPaths[FlatSubPathCount] = FlatPointCount;
            if (FlatSubPathCount < kMaxFlatSubPaths) ++FlatSubPathCount;
            AddFlatPoint(e.x, e.y);
            break;
        case kPathLineTo:
        case kPathClose:
            AddFlatPoint(e.x, e.y);
            break;
        case kPathCurveControl:
            if (i > 0 && i + 2 < path.count) {
                const PathElement &p = path.elements[i - 1];
                Bezier_Flatten(p.x, p.y, e.x, e.y, path.elements[i + 1].x, path.elements[i + 1].y,
                               path.elements[i + 2].x, path.elements[i + 2].y);
            }
            // Together with the loop's own increment this steps over both control points and the
            // curve end.
            i += 2;
            break;
        default:
            break;
        }
    }
    // Closes the index list with the end of the last sub-path, one entry past the counted ones.
    FlatSubPaths[FlatSubPathCount] = FlatPointCount;
    PS_newpath();
    if (FlatPointCount >= GC.Path.capacity)
        LogMessage("WARNING: Too long path in: ", "flattenpath");
    if (FlatSubPathCount >= kMaxFlatSubPaths)
        LogMessage("WARNING: Too many Sub Pathes in ", "flattenpath");
    int32_t sub = 0;
    for (int32_t p = 0; p < FlatPointCount; ++p) {
        bool start = sub < FlatSubPathCount && FlatSubPaths[sub] == p;
        if (start) ++sub;
        if (!AppendDevice(start ? kPathMoveTo : kPathLineTo, float(FlatPoints[p].x),
                          float(FlatPoints[p].y)))
            break;
        GC.CurrentX = float(FlatPoints[p].x);
        GC.CurrentY = float(FlatPoints[p].y);
    }
    return 0;
}

void PS_reversepath() {
    // The copy is needed because the reversed path is written over the same storage.
    std::vector<PathElement> copy(GC.Path.elements, GC.Path.elements + GC.Path.count);
    PS_newpath();
    size_t i = 0;
    while (i < copy.size()) {
        // One sub-path: its start (a moveto, or the point a closepath left) and segments.
        std::vector<PathElement> points;
        if (copy[i].op == kPathMoveTo) {
            points.push_back(copy[i++]);
        } else if (copy[i].op <= kPathClose && i > 0) {
            // After a closepath a segment may follow without a moveto; the point stored in the
            // close is then its start. This adds an element, so the reversed path can be longer
            // than the original.
            points.push_back({kPathMoveTo, copy[i - 1].x, copy[i - 1].y});
        }
        bool closed = false;
        while (i < copy.size() && copy[i].op != kPathMoveTo) {
            int32_t op = copy[i].op;
            ++i;
            if (op == kPathClose) {
                closed = true;
                break;
            }
            if (op > kPathClose) break; // markers are dropped
            points.push_back(copy[i - 1]);
        }
        if (points.empty()) continue;
        size_t n = points.size() - 1;
        bool room = AppendDevice(kPathMoveTo, points[n].x, points[n].y);
        for (size_t k = n; room && k-- > 0;) {
            // Going backwards, a point that preceded a control point now ends the curve. Start A,
            // controls B and C, end D becomes start D, controls C and B, end A.
            int32_t op = points[k].op == kPathCurveControl       ? kPathCurveControl
                         : points[k + 1].op == kPathCurveControl ? kPathCurveEnd
                                                                 : kPathLineTo;
            room = AppendDevice(op, points[k].x, points[k].y);
        }
        const PathElement *last = LastElement();
        if (last) GC.CurrentX = last->x, GC.CurrentY = last->y;
        if (closed && room) PS_closepath();
        if (!room) break;
    }
}

// Curves count with their control points, so the box can be larger than the drawn curve. With m,
// device points are first taken back through its inverse. If no element qualifies, box is left
// untouched and the caller must have set it.
void Path_BBox(const PathElement *elements, int32_t count, const Matrix *m, float box[4]) {
    bool first = true;
    float det = m ? m->a * m->d - m->c * m->b : 0;
    for (int32_t i = 0; i < count; ++i) {
        if (elements[i].op > kPathCurveEnd) continue;
        float x = elements[i].x, y = elements[i].y;
        if (m) {
            float dx = x - m->tx, dy = y - m->ty;
            if (det != 0) {
                x = (m->d * dx - m->c * dy) / det;
                y = (m->a * dy - m->b * dx) / det;
            } else {
                // For a singular m only the translation is removed, the same result as
                // Matrix_ITransform.
                x = dx, y = dy;
            }
        }
        if (first) {
            box[0] = box[2] = x;
            box[1] = box[3] = y;
            first = false;
            continue;
        }
        if (x < box[0]) box[0] = x;
        if (x > box[2]) box[2] = x;
        if (y < box[1]) box[1] = y;
        if (y > box[3]) box[3] = y;
    }
}
