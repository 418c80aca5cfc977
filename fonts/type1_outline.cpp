// The Type 1 outline interpreter of the TrueType converter: a glyph's charstring becomes
// quadratic contours of rounded points, its advance width and its stem hints with the points
// that lie on them. Nothing is drawn.
#include "fonts/truetype_internal.h"
#include "fonts/type1_internal.h"

#include "kernel/operands.h"

#include <cmath>

// Interprets charstrings over one shared state, so a single glyph is walked at a time. T1_CharPath
// deciphers a charstring and hands it to Run, which gathers numbers on the shared stack and lets
// each operator move the current point, record stems or call back into T1_CharPath for subroutines
// and seac components. Points refer to stems by index, so hints have to arrive before the outline
// they govern. The caller sets the font and calls reset() before each glyph; the results are then
// read from the points, contour ends, stems and width.
T1OutlineState T1Outline;

namespace {

constexpr int kOtherSubrFlexEnd = 0, kOtherSubrFlexStart = 1, kOtherSubrFlexPoint = 2;
constexpr int kMaxStemsAtOnce = 3; // hstem3, vstem3
// A cubic is split in halves (at most kMaxCurveSplits times) while its two quadratics may lie
// more than kMaxCurveError units from it: their distance is at most the cubic's third
// difference times kTwoQuadraticError.
constexpr float kMaxCurveError = 2;
constexpr int kMaxCurveSplits = 4;
constexpr float kTwoQuadraticError = 0.0481125f / 8; // sqrt(3) / 36 for each half

T1OutlineState &Outline = T1Outline;

// Run asks this before each operator, not before each point, so kGlyphPointReserve has to cover
// the most that one operator adds. A curve split four levels deep gives 16 pieces of 3 points, 48
// in all, and the end of a flex draws two such curves, 96. Setting stopped also ends the callers'
// Run loops.
bool PointsFull() {
    if (Outline.points.size() < size_t(kMaxGlyphPoints - kGlyphPointReserve)) return false;
    LogMessage("ERROR MakeTTF: ", "Too many path points, truncate them");
    Outline.stopped = true;
    return true;
}

// The stem a rounded coordinate lies on: its index, kSecondEdge + index, or -1.
template <typename Stems> int32_t StemOf(const Stems &stems, size_t first, int32_t at) {
    // The search starts at first, so stems from before the last hint replacement no longer attract
    // points. They stay in the list because earlier points hold their indices.
    for (size_t i = first; i < stems.size(); i++) {
        // One unit of slack absorbs the separate rounding of stem and point. With pos 100 and
        // width 20, a coordinate of 101 gives i and 119 gives kSecondEdge + i. When several stems
        // match, the earliest wins.
        if (std::abs(at - stems[i].pos) <= 1) return int32_t(i);
        if (std::abs(at - (stems[i].pos + stems[i].width)) <= 1) return kSecondEdge + int32_t(i);
    }
    return -1;
}

void AddHStem(float y, float dy) {
    if (Outline.hStems.size() >= size_t(kMaxStems)) return;
    HStem stem = {GlyphUnits(y), GlyphUnits(dy), -1};
    // A negative width is legal input: y 700 with dy -20 gives lower 680 and upper 700, so the
    // zone test sees the true edges whichever way the stem was written.
    int32_t lower = stem.width > 0 ? stem.pos : stem.pos + stem.width;
    int32_t upper = stem.width > 0 ? stem.pos + stem.width : stem.pos;
    for (const BlueZone &zone : Outline.zones) {
        // A top zone is compared with the stem's upper edge and any other zone with its lower
        // edge. The first zone that fits, widened by blueFuzz on both sides, decides.
        int32_t edge = zone.isTop ? upper : lower;
        if (edge < zone.lower - Outline.blueFuzz || edge > zone.upper + Outline.blueFuzz) continue;
        if (zone.isTop) {
            // The aligned edge becomes pos, and the width runs from it towards the other edge. A
            // stem from 680 to 700 in a top zone is stored as pos 700, width -20, with the control
            // value of the zone's lower bound.
            stem = {upper, lower - upper, TTF_CvtIndex(zone.lower)};
        } else {
            stem = {lower, upper - lower, TTF_CvtIndex(zone.upper)};
        }
        break;
    }
    Outline.hStems.push_back(stem);
}

void AddVStem(float x, float dx) {
    if (Outline.vStems.size() >= size_t(kMaxStems)) return;
    // Stem positions count from the left side bearing, while points include it, so it is added
    // here for StemOf to match them. It is sideBearing and not pendingSideBearing, which the first
    // moveto sets to zero.
    Outline.vStems.push_back({GlyphUnits(x + Outline.sideBearing), GlyphUnits(dx)});
}

void MoveTo(float dx, float dy) {
    // Inside a flex a moveto only shifts the current point for the next kOtherSubrFlexPoint call
    // to record. Closing the contour or adding a point here would break the outline in the middle
    // of the curve.
    if (!Outline.flex) T1_CloseContour();
    // The side bearing enters x once, with the first moveto after hsbw or sbw, even a vertical one
    // whose dx is 0.
    Outline.x += Outline.pendingSideBearing + dx;
    Outline.y += dy;
    Outline.pendingSideBearing = 0;
    if (!Outline.flex) T1_AddPoint(1);
}

void LineTo(float dx, float dy) {
    Outline.x += dx;
    Outline.y += dy;
    T1_AddPoint(2);
}

// The number and argument count on top of the stack, the arguments moved to the operand
// stack top first: false when no OtherSubr is to be run.
bool OtherSubrCall(int32_t *number) {
    // Without both a number and a count the call can't be read, so what is left on the stack is
    // dropped.
    if (Outline.depth < 2) {
        Outline.depth = 0;
        return false;
    }
    *number = TruncToInt(Outline.stack[--Outline.depth]);
    int32_t count = TruncToInt(Outline.stack[--Outline.depth]);
    const Type1FontContext *font = Outline.font;
    // Without OtherSubrs in the font, 0 to 3 still count as legal. With two of them, number 3 is
    // logged but still carried out by the final return, since CallOtherSubr handles 0 to 3 itself.
    bool illegal = font->otherSubrCount > 0 ? *number < 0 || *number >= font->otherSubrCount
                                            : *number < 0 || *number > kHintReplacementSubr;
    if (illegal) LogMessage("Illegal call of unexistant othersubr: ", Text(*number).c_str());
    // The count comes from the font, so it is held to the numbers really on the stack.
    count = std::clamp(count, 0, Outline.depth);
    for (int32_t k = 0; k < count; k++) {
        // The last argument goes over first, so the first one ends up on top. The arguments move
        // even when the call is refused, which lets the pops that follow find them.
        if (ps::push_real(Outline.stack[--Outline.depth])) break;
    }
    return !(illegal && (*number < 0 || *number > kHintReplacementSubr));
}

// The two curves of a flex (after its reference point), or a line to its end when the flex
// did not record its seven points.
void FlexEnd() {
    if (Outline.flexCount != 7) return T1_AddPoint(2);
    float endX = Outline.x, endY = Outline.y;
    // The flex movetos have already advanced the current point to the end, so it goes back to the
    // flex start before the curves are drawn from it.
    Outline.x = Outline.flexStart[0];
    Outline.y = Outline.flexStart[1];
    for (int curve = 0; curve < 2; curve++) {
        // Entry 0 is the reference point and is skipped: the first curve uses entries 1 to 3, the
        // second 4 to 6. They are absolute positions, turned into the deltas that
        // T1_CurveToQuadratic takes. The second curve starts where the first left the current
        // point.
        const float(*p)[2] = Outline.flexPoints + 1 + 3 * curve;
        T1_CurveToQuadratic(p[0][0] - Outline.x, p[0][1] - Outline.y, p[1][0] - p[0][0],
                            p[1][1] - p[0][1], p[2][0] - p[1][0], p[2][1] - p[1][1]);
    }
    // The recorded end is put back so that float error from summing the deltas doesn't carry into
    // the rest of the glyph.
    Outline.x = endX;
    Outline.y = endY;
}

void CallOtherSubr() {
    int32_t number;
    if (!OtherSubrCall(&number)) return;
    switch (number) {
    case kOtherSubrFlexEnd:
        FlexEnd();
        // Of the three arguments (flex height, x, y) the height lies on top and is dropped. The
        // two pops that follow then fetch x and y, in the order setcurrentpoint wants them.
        if (ps::operand_count() > Outline.operandFloor) ps::pop(1);
        Outline.flex = false;
        break;
    case kOtherSubrFlexStart:
        Outline.flex = true;
        Outline.flexStart[0] = Outline.x;
        Outline.flexStart[1] = Outline.y;
        Outline.flexCount = 0;
        break;
    case kOtherSubrFlexPoint:
        if (Outline.flexCount < kType1FlexPoints) {
            Outline.flexPoints[Outline.flexCount][0] = Outline.x;
            Outline.flexPoints[Outline.flexCount][1] = Outline.y;
            Outline.flexCount++;
        }
        break;
    case kHintReplacementSubr:
        // Points from here on match only the stems declared later. The argument, a subroutine
        // number, is left on the operand stack, so the usual pop and callsubr run the subroutine
        // with the new hints.
        Outline.firstHStem = Outline.hStems.size();
        Outline.firstVStem = Outline.vStems.size();
        break;
    default:
        if (number < Outline.font->otherSubrCount) RunOtherSubr(Outline.font, number);
        break;
    }
}

void PopOtherSubrValue() {
    // Operands below the floor were there before the glyph began and belong to someone else, so
    // they are never taken.
    if (ps::operand_count() <= Outline.operandFloor) {
        LogMessage("Font-ERROR: ", "Empty stack after OtherSubr");
        return;
    }
    PSObject top = ps::operand(0);
    float value;
    if (PS_type(top) == kIntegerType) {
        value = float(top.value.integer);
    } else if (PS_type(top) == kRealType) {
        value = top.value.real;
    } else {
        LogMessage("Font-ERROR: ", "invalid type returned by OtherSubr");
        return;
    }
    ps::pop(1);
    if (Outline.depth < kType1StackSize) Outline.stack[Outline.depth++] = value;
}

// Only compares and warns; the current point stays as the moves left it. Both sides are rounded
// first, so 99.6 and 100.4 agree as 100.
void SetCurrentPoint(float x, float y) {
    if (RoundHalfAway(x) == RoundHalfAway(Outline.x) &&
        RoundHalfAway(y) == RoundHalfAway(Outline.y))
        return;
    char text[96];
    snprintf(text, sizeof text, "%g,%g != %g,%g", x, y, Outline.x, Outline.y);
    LogMessage("Font-WARNING: Non-matched `setcurrentpoint' ", text);
}

// A seac component by its StandardEncoding code, interpreted with an empty stack.
void SeacComponent(int32_t code) {
    PSNameId name = code >= 0 && code < 256 ? Outline.font->standardEncoding[code] : 0;
    if (!name || name == Outline.font->notdefId) {
        LogFormat("ERROR MakeTTF: ", "No character %d in Standard encoding", code);
        return;
    }
    const PSObject *glyph = Lookup(Outline.font->charStrings, name);
    if (!glyph || PS_type(*glyph) != kStringType) {
        LogFormat("ERROR MakeTTF: ", "No seac refered character %s in font\n", PS_nametext(name));
        return;
    }
    // The component starts with no operands of the composite glyph. Seac can rely on this because
    // its arguments were copied beforehand.
    Outline.depth = 0;
    T1_CharPath(glyph->value.string, glyph->length);
}

void Seac(const float *args) {
    // The width and the unused side bearing are saved now, since each component's own hsbw
    // overwrites them.
    float asb = args[0], adx = args[1], ady = args[2], wx = Outline.wx,
          pending = Outline.pendingSideBearing;
    SeacComponent(TruncToInt(args[3]));
    T1_CloseContour();
    if (PointsFull()) return;
    Outline.stopped = false; // the base's endchar
    // The accent's own hsbw and first moveto add its side bearing again, hence the subtraction of
    // asb. With adx 200, asb 50 and a composite side bearing of 40, x starts at 190 and the
    // accent's 50 brings it to 240, which is 40 + 200.
    Outline.x = adx - asb + pending;
    Outline.y = ady;
    Outline.pendingSideBearing = 0;
    SeacComponent(TruncToInt(args[4]));
    Outline.wx = wx;
}

void CallSubr(int32_t index) {
    // The range is tested before the element is read, and an element that is not a string is
    // refused like a missing one.
    if (index < 0 || index >= Outline.font->subrCount ||
        PS_type(Outline.font->subrs[size_t(index)]) != kStringType) {
        LogMessage("Illegal call of unexistant subroutine: ", Text(index).c_str());
        return;
    }
    if (MakeTTF.Trace & kTraceSubrs) fprintf(stderr, "{%d:", index);
    const PSObject &subr = Outline.font->subrs[size_t(index)];
    T1_CharPath(subr.value.string, subr.length);
    if (MakeTTF.Trace & kTraceSubrs) fprintf(stderr, "}");
}

// Runs plain charstring bytes up to their end, return, or the end of the glyph (stopped).
void Run(PlainBytes plain) {
    Reader reader(plain);
    float *stack = Outline.stack;
    // A reference to the shared depth: a subroutine sees the numbers its caller pushed and can
    // leave numbers behind for it.
    int &depth = Outline.depth;
    int32_t numbers = 0;
    while (!Outline.stopped) {
        if (PointsFull()) return;
        int op =
            reader.operands(stack, depth, numbers, "WARNING: charpath: charstring stack overflow");
        if (op == Reader::kEndOfCharString || op == Reader::kCutShort) return;
        // Each number and the operator cost one step, counted over the whole glyph including its
        // subroutines. This bounds subroutines that call each other many times within the nesting
        // limit.
        if (!CountSteps(Outline.font, numbers + 1,
                        "ERROR MakeTTF: the glyph's walk takes too many steps")) {
            Outline.stopped = true;
            return;
        }
        numbers = 0;
        bool keep = false; // the stack stays for the next command
        switch (op) {
        case kHstem:
            if (depth >= 2) AddHStem(stack[depth - 2], stack[depth - 1]);
            break;
        case kVstem:
            if (depth >= 2) AddVStem(stack[depth - 2], stack[depth - 1]);
            break;
        case kHstem3:
        case kVstem3:
            // Either all three stems fit or none is added. Horizontal ones bypass AddHStem, so
            // they are not aligned to a zone and carry no control value (-1).
            if (depth >= 6 && (op == kHstem3 ? Outline.hStems.size() : Outline.vStems.size()) <=
                                  size_t(kMaxStems - kMaxStemsAtOnce)) {
                for (int k = depth - 6; k < depth; k += 2) {
                    if (op == kHstem3)
                        Outline.hStems.push_back(
                            {GlyphUnits(stack[k]), GlyphUnits(stack[k + 1]), -1});
                    else
                        AddVStem(stack[k], stack[k + 1]);
                }
            }
            break;
        case kVmoveto:
            if (depth >= 1) MoveTo(0, stack[depth - 1]);
            break;
        case kRmoveto:
            if (depth >= 2) MoveTo(stack[depth - 2], stack[depth - 1]);
            break;
        case kHmoveto:
            if (depth >= 1) MoveTo(stack[depth - 1], 0);
            break;
        case kRlineto:
            if (depth >= 2) LineTo(stack[depth - 2], stack[depth - 1]);
            break;
        case kHlineto:
            if (depth >= 1) LineTo(stack[depth - 1], 0);
            break;
        case kVlineto:
            if (depth >= 1) LineTo(0, stack[depth - 1]);
            break;
        case kRrcurveto:
            if (depth >= 6)
                T1_CurveToQuadratic(stack[depth - 6], stack[depth - 5], stack[depth - 4],
                                    stack[depth - 3], stack[depth - 2], stack[depth - 1]);
            break;
        case kVhcurveto:
            if (depth >= 4)
                T1_CurveToQuadratic(0, stack[depth - 4], stack[depth - 3], stack[depth - 2],
                                    stack[depth - 1], 0);
            break;
        case kHvcurveto:
            if (depth >= 4)
                T1_CurveToQuadratic(stack[depth - 4], 0, stack[depth - 3], stack[depth - 2], 0,
                                    stack[depth - 1]);
            break;
        // Contours are closed by the next moveto or by endchar, so closepath has nothing to do
        // here.
        case kClosepath:
        case kCode15:
        case kDotsection:
            break;
        case kCallsubr:
            // Numbers beneath the index may be meant for the subroutine, and its results for the
            // caller, so the stack is kept.
            keep = true;
            if (depth < 1) break;
            CallSubr(TruncToInt(stack[--depth]));
            break;
        case kReturn:
            // Leaves this level only and skips the clearing of the stack below, whereas endchar
            // sets stopped and so ends the outer levels too.
            return;
        case kHsbw:
            if (depth >= 2) {
                Outline.wx = stack[depth - 1];
                Outline.sideBearing = Outline.pendingSideBearing = stack[depth - 2];
            }
            break;
        case kSbw:
            if (depth >= 4) {
                Outline.wx = stack[depth - 2];
                Outline.sideBearing = Outline.pendingSideBearing = stack[depth - 4];
                // The vertical side bearing takes effect at once, while the horizontal one waits
                // for the first moveto.
                Outline.y += stack[depth - 3];
            }
            break;
        case kEndchar:
            T1_CloseContour();
            Outline.stopped = true;
            depth = 0;
            return;
        case kSeac:
            if (depth >= 5) {
                // Copied out because the components run on the same stack and would overwrite
                // them.
                float args[5] = {stack[depth - 5], stack[depth - 4], stack[depth - 3],
                                 stack[depth - 2], stack[depth - 1]};
                depth = 0;
                if (Outline.nesting < kCharstringMaxNesting) Seac(args);
            }
            T1_CloseContour();
            Outline.stopped = true;
            depth = 0;
            return;
        case kDiv:
            DivideTop(stack, depth);
            keep = true;
            break;
        case kCallothersubr:
            CallOtherSubr();
            keep = true;
            break;
        case kPop:
            PopOtherSubrValue();
            keep = true;
            break;
        case kSetcurrentpoint:
            if (depth >= 2) SetCurrentPoint(stack[depth - 2], stack[depth - 1]);
            break;
        default:
            ReportUnknownOp(op, "WARNING: charpath unknown CS ESC code: ",
                            "WARNING: charpath unknown CS code: ");
            break;
        }
        // Most operators clear the stack, so surplus numbers don't leak into the next command.
        if (!keep) depth = 0;
    }
}

} // namespace

// Clears what belongs to one glyph. The font, slant, zones and blueFuzz are left as they were, and
// curveSplits needs no reset because each increment is matched by a decrement.
void T1OutlineState::reset() {
    x = y = 0;
    pendingSideBearing = sideBearing = wx = 0;
    depth = 0;
    points.clear();
    ends.clear();
    hStems.clear();
    vStems.clear();
    firstHStem = firstVStem = 0;
    flex = false;
    flexCount = 0;
    stopped = false;
    nesting = 0;
    // Marks the operand stack's present height, below which the pops of this glyph must not go.
    operandFloor = ps::operand_count();
    if (font) font->steps = 0;
}

// Adds the current point: kind 0 is an off-curve control point, any other kind lies on the curve.
void T1_AddPoint(int kind) {
    GlyphPoint point;
    point.onCurve = kind != 0;
    point.x = GlyphUnits(Outline.x + Outline.y * Outline.slant);
    point.y = GlyphUnits(Outline.y);
    point.hStem = StemOf(Outline.hStems, Outline.firstHStem, point.y);
    // A slant moves points sideways by their height, so they no longer lie on vertical stems and
    // get no match. Heights don't change, so horizontal stems still work.
    point.vStem = Outline.slant == 0 ? StemOf(Outline.vStems, Outline.firstVStem, point.x) : -1;
    Outline.points.push_back(point);
}

void T1_CurveToQuadratic(float dx1, float dy1, float dx2, float dy2, float dx3, float dy3) {
    float x0 = Outline.x, y0 = Outline.y;
    float x1 = x0 + dx1, y1 = y0 + dy1, x2 = x1 + dx2, y2 = y1 + dy2, x3 = x2 + dx3, y3 = y2 + dy3;
    // How far the two quadratics may stray: a bound from the cubic's third difference.
    float ex = x3 - 3 * x2 + 3 * x1 - x0, ey = y3 - 3 * y2 + 3 * y1 - y0;
    // A third difference of 1000 units gives about 6.0, over the limit, so the curve is split.
    // Each half has an eighth of it, 125 units or about 0.75, and is drawn as it is.
    float error = std::sqrt(ex * ex + ey * ey) * kTwoQuadraticError;
    if (error > kMaxCurveError && Outline.curveSplits < kMaxCurveSplits) {
        // the halves by de Casteljau
        float ax = (x0 + x1) / 2, ay = (y0 + y1) / 2, bx = (x1 + x2) / 2, by = (y1 + y2) / 2;
        float cx = (x2 + x3) / 2, cy = (y2 + y3) / 2, dx = (ax + bx) / 2, dy = (ay + by) / 2;
        float fx = (bx + cx) / 2, fy = (by + cy) / 2, mx = (dx + fx) / 2, my = (dy + fy) / 2;
        Outline.curveSplits++;
        T1_CurveToQuadratic(ax - x0, ay - y0, dx - ax, dy - ay, mx - dx, my - dy);
        // The second half starts from the point where the first call left the current point, so
        // the two calls can't be swapped.
        T1_CurveToQuadratic(fx - mx, fy - my, cx - fx, cy - fy, x3 - cx, y3 - cy);
        Outline.curveSplits--;
        return;
    }
    // Two off-curve points in a row imply an on-curve point midway between them. Here that is (x0
    // + 3*x1 + 3*x2 + x3) / 8, the cubic's own midpoint, so it needs no point of its own.
    Outline.x = (x0 + 3 * x1) / 4;
    Outline.y = (y0 + 3 * y1) / 4;
    T1_AddPoint(0);
    Outline.x = (3 * x2 + x3) / 4;
    Outline.y = (3 * y2 + y3) / 4;
    T1_AddPoint(0);
    Outline.x = x3;
    Outline.y = y3;
    T1_AddPoint(2);
}

void T1_CloseContour() {
    int32_t last = int32_t(Outline.points.size()) - 1;
    int32_t closed = Outline.ends.empty() ? -1 : Outline.ends.back();
    // With no points since the last end there is nothing to close, so repeated calls, as after a
    // seac component's endchar, do no harm.
    if (last <= closed) return;
    // a moveto that nothing was drawn from makes no contour
    if (last == closed + 1) {
        // If the last contour ended at index 9 and the last point is 10, that point is a lone
        // moveto and is removed.
        Outline.points.pop_back();
        return;
    }
    Outline.ends.push_back(last);
}

void T1_CharPath(const unsigned char *bytes, int32_t length) {
    if (Outline.nesting >= kCharstringMaxNesting) return;
    Type1FontContext *font = Outline.font;
    // Each level deciphers into its own buffer, because the caller's Reader still points into the
    // one above. The number is set back afterwards to match the level that resumes.
    font->nesting = Outline.nesting + 1; // the deciphering buffer of this level
    PlainBytes plain = PlainCharString(font, bytes, length);
    Outline.nesting++;
    Run(plain);
    Outline.nesting--;
    font->nesting = Outline.nesting;
}
