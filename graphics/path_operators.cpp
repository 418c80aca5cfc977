// The operators of path construction, clipping and painting.
#include "graphics/graphics_internal.h"
#include "graphics/matrix.h"
#include "graphics/path.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "kernel/kernel.h"

#include <vector>

namespace {

bool HasCurrentPoint() {
    // PS_newpath empties this level, so an empty path means no current point, and the operators
    // that continue from one are refused.
    return GC.Path.count > 0;
}

// The error of a refused append: a bad point, or a full path level.
PSNameId AppendFailure() {
    // The PS_ functions answer just 0 on failure; a bad point leaves its error in PathFault, so a
    // 0 there means the level was full.
    return PathFault ? PathFault : PSErr.limitcheck;
}

// The count is checked first, as operand(i) may be read only for operands that are there.
PSNameId CheckNumbers(int n) {
    if (PSNameId error = ps::need(n)) return error;
    for (int i = 0; i < n; ++i)
        if (!ps::is_number(ps::operand(i))) return PSErr.typecheck;
    return 0;
}

// The top n numbers, bottom first.
void Numbers(int n, float *values) {
    // Operand 0 is the top of the stack, so for "10 20 moveto" values[0] comes from operand 1 (10)
    // and values[1] from operand 0 (20).
    for (int i = 0; i < n; ++i)
        values[i] = OperandFloat(n - 1 - i);
}

// Runs one path constructor in a fixed order: check the operands, check the current point, copy
// the numbers, build, and pop last. An error return before the pop leaves the operands on the
// stack.
PSNameId Construct(int code) {
    static const int kOperands[] = {2, 2, 2, 2, 5, 5, 5, 5, 6, 6};
    int n = kOperands[code == kOpMoveTo    ? 0
                      : code == kOpRMoveTo ? 1
                      : code == kOpLineTo  ? 2
                      : code == kOpRLineTo ? 3
                      : code == kOpArc     ? 4
                      : code == kOpArcN    ? 5
                      : code == kOpArcTo   ? 6
                      : code == kOpArcT    ? 7
                      : code == kOpCurveTo ? 8
                                           : 9];
    if (PSNameId error = CheckNumbers(n)) return error;
    // An absolute moveto, arc or arcn may begin a path; the other seven constructors continue from
    // the current point.
    if (code != kOpMoveTo && code != kOpArc && code != kOpArcN && !HasCurrentPoint())
        return PSErr.nocurrentpoint;
    float v[6];
    Numbers(n, v);
    // The arc calls report through PathFault alone and AppendFailure reads it too, so a value left
    // by an earlier operator would fail this one.
    PathFault = 0;
    int done = 1;
    switch (code) {
    case kOpMoveTo:
    case kOpRMoveTo:
        done = PS_moveto(v[0], v[1], code == kOpRMoveTo);
        break;
    case kOpLineTo:
    case kOpRLineTo:
        done = PS_lineto(v[0], v[1], code == kOpRLineTo);
        break;
    case kOpCurveTo:
    case kOpRCurveTo:
        done = PS_curveto(v[0], v[1], v[2], v[3], v[4], v[5], code == kOpRCurveTo);
        break;
    case kOpArc:
    case kOpArcN:
        PS_arc(v[0], v[1], v[2], v[3], v[4], code == kOpArcN);
        if (PathFault) return PathFault;
        break;
    default:
        PS_arct(&v[0], &v[1], &v[2], &v[3], v[4]);
        if (PathFault) return PathFault;
        break;
    }
    if (!done) return AppendFailure();
    ps::pop(n);
    // PS_arct gets the first four numbers by address, and arcto pushes what it left there. Five
    // operands were popped, so four results need no room check.
    if (code == kOpArcTo) {
        for (int i = 0; i < 4; ++i)
            ps::push(PS_makereal(v[i]));
    }
    return 0;
}

PSNameId PathBBox() {
    if (!HasCurrentPoint()) return PSErr.nocurrentpoint;
    if (PSNameId error = ps::room(4)) return error;
    // Movetos after the last segment are left out; a path of movetos only is its last point.
    const PathElement *elements = GC.Path.elements;
    int32_t count = GC.Path.count, lastMove = -1;
    while (count > 0 &&
           (elements[count - 1].op == kPathMoveTo || elements[count - 1].op > kPathClose)) {
        if (lastMove < 0 && elements[count - 1].op == kPathMoveTo) lastMove = count - 1;
        --count;
    }
    // With just movetos m0 and m1, count falls to 0 and lastMove is 1, so the box is taken of m1
    // alone.
    if (count == 0 && lastMove >= 0) {
        elements += lastMove;
        count = 1;
    }
    float box[4] = {0, 0, 0, 0};
    Path_BBox(elements, count, &GC.CTM, box);
    for (float v : box)
        ps::push(PS_makereal(v));
    return 0;
}

PSNameId PathForall(ps::OperatorCall &call) {
    if (PSNameId error = ps::check({ps::kProc, ps::kProc, ps::kProc, ps::kProc})) return error;
    // held against restore while they run: move, line, curve, close
    PSObject procedures[4];
    // The procedure for moves was pushed first and lies deepest, at operand 3, so it lands in
    // procedures[0].
    for (int i = 0; i < 4; ++i)
        procedures[i] = ps::operand(3 - i);
    ps::pop(4);
    // The walk uses a copy because a procedure may itself change the path, for example with
    // newpath.
    std::vector<PathElement> copy(GC.Path.elements, GC.Path.elements + GC.Path.count);
    for (const PathElement &e : copy) {
        if (e.op > kPathClose) continue;
        if (e.op != kPathClose) {
            if (PSNameId error = ps::room(2)) return error;
            float x = e.x, y = e.y;
            Matrix_ITransform(&GC.CTM, &x, &y);
            ps::push(PS_makereal(x));
            ps::push(PS_makereal(y));
        }
        // A curve control has its point pushed but runs nothing, so at the curve's end six numbers
        // wait for the third procedure. A close pushes none, though its element carries a point.
        int which = e.op == kPathMoveTo     ? 0
                    : e.op == kPathLineTo   ? 1
                    : e.op == kPathCurveEnd ? 2
                    : e.op == kPathClose    ? 3
                                            : -1;
        if (which < 0) continue;
        PSNameId result = 0;
        if (call.ends(procedures[which], procedures, 4, &result)) return result;
    }
    return 0;
}

PSNameId Paint(int code) {
    // Inside charpath nothing is painted and the path is kept, as PS_newpath is skipped too.
    // Otherwise the path is emptied even when the fill returned an error.
    if (CharpathDepth) return 0;
    PSNameId error = 0;
    if (code == kOpStroke)
        PS_stroke();
    else
        error = PS_fill(code == kOpFill ? kClipNonZero : kClipEvenOdd);
    PS_newpath();
    return error;
}

} // namespace

PSNameId OpNewPath(int, ps::OperatorCall &) {
    if (!CharpathDepth) PS_newpath();
    return 0;
}

PSNameId OpConstructPath(int code, ps::OperatorCall &) {
    return Construct(code);
}

PSNameId OpClosePath(int, ps::OperatorCall &) {
    PS_closepath();
    return 0;
}

PSNameId OpFlattenPath(int, ps::OperatorCall &) {
    PS_flattenpath();
    return 0;
}

PSNameId OpReversePath(int, ps::OperatorCall &) {
    PS_reversepath();
    return 0;
}

PSNameId OpStrokePath(int, ps::OperatorCall &) {
    LogMessage("WARNING: Ignored operator: ", "strokepath");
    return 0;
}

PSNameId OpPathBBox(int, ps::OperatorCall &) {
    return PathBBox();
}

PSNameId OpPathForall(int, ps::OperatorCall &call) {
    return PathForall(call);
}

PSNameId OpInitClip(int, ps::OperatorCall &) {
    if (!CharpathDepth) PS_initclip();
    return 0;
}

PSNameId OpClip(int code, ps::OperatorCall &) {
    if (CharpathDepth) return 0;
    return PS_clip(code == kOpClip ? kClipNonZero : kClipEvenOdd);
}

PSNameId OpClipPath(int, ps::OperatorCall &) {
    return PS_clippath();
}

PSNameId OpPaintPath(int code, ps::OperatorCall &) {
    return Paint(code);
}
