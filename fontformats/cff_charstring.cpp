// The Type 2 charstring walk: bounding boxes, a text trace of the outline, and conversion of
// each glyph into a Type 1 charstring with generated hint subroutines.
#include "fontformats/cff.h"

#include "fontformats/charstring.h"
#include "fontformats/font_numbers.h"
#include "fontformats/format_log.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Interprets Type 2 charstrings and, as the mode asks, only measures the outline, prints it or
// rewrites it as Type 1. RunGlyph resets font->walk, then Walker::run gathers operands on the
// walk's stack and hands each drawing or hint operator to MoveTo, LineTo, CurveTo, Flex, Stem or
// HintMask. Those move the current point, widen the box and append Type 1 bytes to this one global
// buffer, so two conversions can't run at the same time. CFF_ConvertFont makes the standard
// subroutines first, then copies each finished glyph out before the buffer is used again.
T1CharStringBuffer T1_CS_Buf;

namespace {

constexpr float kShortFlexHeight = 50;
constexpr int kUnknownEscapedBase = 1000; // an unknown 12 x is reported as 1000 + x
constexpr int kFlexHalfLimit = 20;
constexpr unsigned char kSubrPrefix[] = {'Q', 'O', 'R', ':'};
// Only a reserve size for the string: four prefix bytes, one for the 0, at most five for the width
// and one for hsbw make 11.
constexpr size_t kGlyphHeadRoom = 16; // the prefix, 0, the width and hsbw

// Type 2 stores a subroutine number minus this bias, so that small operands reach more
// subroutines. An INDEX of 1239 entries has bias 107, where operand -107 calls entry 0; from 1240
// entries on it is 1131, and from 33900 on 32768.
int32_t Bias(int32_t count) {
    return count < 1240 ? 107 : count < 33900 ? 1131 : 32768;
}

// ---- Type 1 output into T1_CS_Buf

[[gnu::noinline]] void ReportBufferFull(CffFont *font) {
    // The flag also keeps the message to one per glyph, since each later byte that doesn't fit
    // comes here too. GlyphInit clears it for the next glyph.
    if (!font->walk.full)
        fprintf(font->errors, "error: T1_CS_Buf full (%d bytes)\n", kT1CSBufSize - 1);
    font->walk.full = true;
}

// A byte that doesn't fit is dropped and the position stays, so the buffer holds at most 65535
// bytes and its last one is never written.
[[gnu::always_inline]] inline void PutByte(CffFont *font, int byte) {
    if (T1_CS_Buf.position >= kT1CSBufSize - 1) return ReportBufferFull(font);
    T1_CS_Buf.bytes[T1_CS_Buf.position++] = (unsigned char)byte;
}

[[gnu::noinline]] void ReportRounded(float value, int32_t whole, const char *label) {
    // Stem edges and widths with fractions are cut without a message; the other labels, such as
    // "line", "curve" and "flex", are logged.
    if (strncmp(label, "stem", 4) == 0) return;
    char text[96];
    snprintf(text, sizeof text, "Rounded value (%s): %g -> %d\n", label, value, whole);
    FontFormatsLog("CFF_WARNING: ", text);
}

// The bytes of one operator with its numbers (at most kMostBytes), written straight into
// T1_CS_Buf when it has room for all of them, else gathered and put byte by byte, so that a
// full buffer is noticed at the same byte. Kept in registers: the methods are inlined.
class T1Bytes {
  public:
    // The place to write is chosen here, but the buffer's position moves only in put(). Nothing
    // else may write to T1_CS_Buf between the two. At position 65495 the 40 bytes still end at the
    // limit of 65535 and go straight in; from 65496 on they are gathered in scratch_.
    explicit T1Bytes(CffFont *font)
        : font_(font), start_(T1_CS_Buf.position + kMostBytes <= kT1CSBufSize - 1
                                  ? T1_CS_Buf.bytes + T1_CS_Buf.position
                                  : scratch_),
          at_(start_) {}
    [[gnu::always_inline]] T1Bytes &integer(int32_t value) {
        at_ = WriteCharstringInteger(value, at_);
        return *this;
    }
    // A coordinate, truncated to an integer (reported when it was not one).
    [[gnu::always_inline]] T1Bytes &coord(float value, const char *label) {
        int32_t whole = TruncToInt(value);
        // Converting the whole number back and comparing shows whether a fraction was lost, so
        // whole coordinates pass without a log line.
        if (float(whole) != value) ReportRounded(value, whole, label);
        return integer(whole);
    }
    [[gnu::always_inline]] T1Bytes &byte(int value) {
        *at_++ = (unsigned char)value;
        return *this;
    }
    [[gnu::always_inline]] T1Bytes &op(int code) {
        at_ = WriteCharstringOp(code, at_);
        return *this;
    }
    // Bytes written straight into the buffer only need the position moved past them. Gathered ones
    // go through PutByte, which keeps those that still fit and sets the full flag at the first
    // that doesn't.
    [[gnu::always_inline]] void put() {
        if (start_ != scratch_) {
            T1_CS_Buf.position += int32_t(at_ - start_);
            return;
        }
        for (const unsigned char *byte = start_; byte < at_; byte++)
            PutByte(font_, *byte);
    }

  private:
    // No method checks this bound, so a longer chain of calls needs a larger value. The longest
    // here is rrcurveto with six numbers of up to five bytes and a one-byte operator, 31 bytes.
    static constexpr int kMostBytes = 40;
    // Shared by all objects of the class, so one chain must reach put() before another starts
    // gathering.
    static inline unsigned char scratch_[kMostBytes];
    CffFont *font_;
    unsigned char *start_, *at_;
};

} // namespace

// Probes from the hash's slot onward, wrapping at the end, until an equal body or an empty slot
// turns up. The loop ends because at least half of the slots are empty. Comparing the stored hash
// first spares most string comparisons.
int32_t CffSubrTable::find(const std::vector<CffGeneratedSubr> &subrs, std::string_view body,
                           size_t hash) const {
    if (slots_.empty()) return -1;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot &slot = slots_[i];
        if (slot.position < 0) return -1;
        if (slot.hash == hash &&
            std::string_view(subrs[size_t(slot.position)].bytes).substr(sizeof kSubrPrefix) == body)
            return slot.position;
    }
}

// The subroutine must already be at the end of subrs, as its position is taken from the list's
// size. The table starts with 64 slots and doubles when more than half would be used: the 33rd
// subroutine gives 66 > 64 and so 128 slots.
void CffSubrTable::add(const std::vector<CffGeneratedSubr> &subrs, size_t hash) {
    if (2 * subrs.size() > slots_.size()) {
        std::vector<Slot> old(slots_.empty() ? 64 : 2 * slots_.size(), {0, -1});
        // After the swap old holds the previous slots and slots_ the larger empty table. Each
        // entry must be placed again because the mask has changed; the hash kept in the slot saves
        // computing it anew.
        old.swap(slots_);
        for (const Slot &slot : old)
            if (slot.position >= 0) put(slot);
    }
    put({hash, int32_t(subrs.size() - 1)});
}

// Doesn't look for an equal entry, so find must have failed before, and relies on add having left
// a free slot.
void CffSubrTable::put(Slot slot) {
    size_t mask = slots_.size() - 1, i = slot.hash & mask;
    while (slots_[i].position >= 0)
        i = (i + 1) & mask;
    slots_[i] = slot;
}

// The slots hold positions in the subroutine list, so the two must be emptied together, as
// CFF_FreeLists does.
void CffSubrTable::clear() {
    slots_.clear();
}

namespace {

// Turns the bytes from start on into a generated subroutine (an equal one is reused) and
// sets the write position back to start.
int32_t T1_MakeSubr(CffFont *font, int32_t start) {
    // The return goes in before the comparison, so stored bodies and the new one both end with it.
    T1Bytes(font).op(kReturn).put();
    std::string_view body((const char *)T1_CS_Buf.bytes + start,
                          size_t(T1_CS_Buf.position - start));
    // body still points at the bytes behind the new position. They stay intact because nothing
    // writes to the buffer before they have been compared and copied.
    T1_CS_Buf.position = start;
    CffGlyphWalk &walk = font->walk;
    size_t hash = std::hash<std::string_view>()(body);
    if (int32_t found = walk.subrTable.find(walk.subrs, body, hash); found >= 0)
        return walk.subrs[size_t(found)].index;
    // Numbers run on from the last subroutine. After CFF_FreeLists they start at 0, which gives
    // the five standard ones made first the numbers 0 to 4.
    int32_t index = walk.subrs.empty() ? 0 : walk.subrs.back().index + 1;
    std::string bytes;
    bytes.reserve(sizeof kSubrPrefix + body.size());
    bytes.append((const char *)kSubrPrefix, sizeof kSubrPrefix).append(body);
    walk.subrs.push_back({index, std::move(bytes)});
    walk.subrTable.add(walk.subrs, hash);
    return index;
}

// ---- path steps

[[gnu::always_inline]] inline void Advance(CffFont *font, float dx, float dy) {
    // Every point passed in widens the box, control points of curves and targets of moves
    // included, so the box can be larger than the drawn outline. The origin counts only if a step
    // lands on it.
    CffGlyphWalk &walk = font->walk;
    float x = walk.x + dx, y = walk.y + dy;
    walk.x = x;
    walk.y = y;
    // selected rather than branched on, which the points would mispredict
    walk.xmin = x < walk.xmin ? x : walk.xmin;
    walk.xmax = x > walk.xmax ? x : walk.xmax;
    walk.ymin = y < walk.ymin ? y : walk.ymin;
    walk.ymax = y > walk.ymax ? y : walk.ymax;
    if (walk.mode == kCffWalkTrace) fprintf(font->trace, "%g %g ", walk.x, walk.y);
}

// A move or a line by dx, dy in its shortest form: the vertical, the two-way or the horizontal
// operator.
[[gnu::always_inline]] inline void PutStep(T1Bytes &out, float dx, float dy, const char *label,
                                           int vertical, int both, int horizontal) {
    // A step of 0, 0 takes this branch too and is written as a vertical one with operand 0. A step
    // of 5, 0 becomes "5 hlineto", and 5, 7 becomes "5 7 rlineto".
    if (dx == 0)
        out.coord(dy, label).op(vertical);
    else if (dy != 0)
        out.coord(dx, label).coord(dy, label).op(both);
    else
        out.coord(dx, label).op(horizontal);
}

// Writes the operator only; moving the current point is left to the caller, which lets CurveTo use
// this for a straight curve and still pass its control points to Advance.
void WriteLine(CffFont *font, float dx, float dy) {
    T1Bytes out(font);
    PutStep(out, dx, dy, "line", kVlineto, kRlineto, kHlineto);
    out.put();
}

void MoveTo(CffFont *font, float dx, float dy) {
    CffGlyphWalk &walk = font->walk;
    if (walk.mode == kCffWalkType1) {
        T1Bytes out(font);
        // Type 2 closes a subpath by itself at the next move, while Type 1 needs a closepath. The
        // first move of a glyph has nothing to close, and endchar closes the last subpath.
        if (walk.movetoCount++ > 0) out.op(kClosepath);
        PutStep(out, dx, dy, "move", kVmoveto, kRmoveto, kHmoveto);
        out.put();
    }
    Advance(font, dx, dy);
    if (walk.mode == kCffWalkTrace) fprintf(font->trace, "m\n");
}

void LineTo(CffFont *font, float dx, float dy) {
    CffGlyphWalk &walk = font->walk;
    if (walk.mode == kCffWalkType1) WriteLine(font, dx, dy);
    // Tells endchar that there is an outline to close; a glyph made only of moves gets no final
    // closepath.
    walk.drawn = true;
    Advance(font, dx, dy);
    if (walk.mode == kCffWalkTrace) fprintf(font->trace, "l\n");
}

// The deltas are dx, dy pairs for the two control points and the end, each relative to the point
// before.
void CurveTo(CffFont *font, const float deltas[6]) {
    CffGlyphWalk &walk = font->walk;
    if (walk.mode == kCffWalkType1) {
        // A curve whose steps all lie on one axis is written as a single line: 0 10 0 20 0 5
        // becomes "35 vlineto".
        if (deltas[0] == 0 && deltas[2] == 0 && deltas[4] == 0) {
            WriteLine(font, 0, deltas[1] + deltas[3] + deltas[5]);
        } else if (deltas[1] == 0 && deltas[3] == 0 && deltas[5] == 0) {
            WriteLine(font, deltas[0] + deltas[2] + deltas[4], 0);
        } else {
            T1Bytes out(font);
            // A curve that starts horizontally and ends vertically needs only four numbers: 10 0
            // 20 30 0 40 becomes "10 20 30 40 hvcurveto". The next branch is its mirror image.
            if (deltas[1] == 0 && deltas[4] == 0) {
                for (float value : {deltas[0], deltas[2], deltas[3], deltas[5]})
                    out.coord(value, "curve");
                out.op(kHvcurveto);
            } else if (deltas[0] == 0 && deltas[5] == 0) {
                for (float value : {deltas[1], deltas[2], deltas[3], deltas[4]})
                    out.coord(value, "curve");
                out.op(kVhcurveto);
            } else {
                for (int k = 0; k < 6; k++)
                    out.coord(deltas[k], "curve");
                out.op(kRrcurveto);
            }
            out.put();
        }
    }
    walk.drawn = true;
    for (int k = 0; k < 6; k += 2)
        Advance(font, deltas[k], deltas[k + 1]);
    if (walk.mode == kCffWalkTrace) fprintf(font->trace, "c\n");
}

// Draws two joined curves given as twelve deltas. In Type 1 output they become a flex, which is a
// start call, seven moves each followed by a call of subroutine 2, and an end call with the height
// and the end point.
void Flex(CffFont *font, const float deltas[12], float height, int op) {
    CffGlyphWalk &walk = font->walk;
    walk.drawn = true;
    if (walk.mode != kCffWalkType1) {
        for (int k = 0; k < 12; k += 2)
            Advance(font, deltas[k], deltas[k + 1]);
        if (walk.mode == kCffWalkTrace) fprintf(font->trace, "%g flex (%d)\n", height, op);
        return;
    }
    float dx = 0, dy = 0, halfDx = deltas[0] + deltas[2] + deltas[4],
          halfDy = deltas[1] + deltas[3] + deltas[5];
    for (int k = 0; k < 12; k += 2)
        dx += deltas[k], dy += deltas[k + 1];
    // The Type 1 form is used when both ends share a height and the first curve's dy sum is at
    // most 20, or when they share an x and its dx sum is at most 20. Anything else is reported and
    // written as two ordinary curves.
    if ((dy == 0 && halfDy <= kFlexHalfLimit) || (dx == 0 && halfDx <= kFlexHalfLimit)) {
        T1Bytes(font).integer(1).op(kCallsubr).put();
        // The flex's first move goes to a reference point halfway along, cut to whole units, and
        // the next one is measured from there. With dx 101 and a first delta of 10 the moves are
        // 50 and -40, which again add up to 10. The reference point is not passed to Advance, so
        // it leaves the box and current point alone.
        float rx = std::trunc(dx / 2), ry = std::trunc(dy / 2);
        auto point = [&](float px, float py) {
            T1Bytes(font)
                .coord(px, "flex")
                .coord(py, "flex")
                .op(kRmoveto)
                .integer(2)
                .op(kCallsubr)
                .put();
        };
        point(rx, ry);
        point(deltas[0] - rx, deltas[1] - ry);
        for (int k = 2; k < 12; k += 2)
            point(deltas[k], deltas[k + 1]);
        for (int k = 0; k < 12; k += 2)
            Advance(font, deltas[k], deltas[k + 1]);
        // The flex end takes the absolute end point, so the twelve deltas must have gone through
        // Advance before this.
        T1Bytes(font)
            .coord(height, "flex fd")
            .coord(walk.x, "flex ep")
            .coord(walk.y, "flex ep")
            .integer(0)
            .op(kCallsubr)
            .put();
        walk.flexCount++;
        return;
    }
    fprintf(font->errors, "The flex %g,%g %g,%g %g,%g %g,%g %g,%g %g,%g (d=%g,%g) will be curve\n",
            deltas[0], deltas[1], deltas[2], deltas[3], deltas[4], deltas[5], deltas[6], deltas[7],
            deltas[8], deltas[9], deltas[10], deltas[11], dx, dy);
    CurveTo(font, deltas);
    CurveTo(font, deltas + 6);
}

// In Type 1 output only plain hstem and vstem are written where they stand. Stems of hstemhm and
// vstemhm wait in walk.hints until a mask selects them.
void Stem(CffFont *font, const CffHint &hint, int op) {
    CffGlyphWalk &walk = font->walk;
    if (walk.mode == kCffWalkTrace) {
        fprintf(font->trace, "%g %g %s (%d)\n", hint.base, hint.end, hint.kind ? "vstem" : "hstem",
                op);
    } else if (walk.mode == kCffWalkType1 && (op == kHstem || op == kVstem)) {
        T1Bytes(font)
            .coord(hint.base, "stem base")
            .coord(hint.end - hint.base, "stem width")
            .op(hint.kind ? kVstem : kHstem)
            .put();
    }
}

void HintMask(CffFont *font, const uint8_t *mask, int bytes, int op) {
    CffGlyphWalk &walk = font->walk;
    if (walk.mode == kCffWalkTrace) {
        fprintf(font->trace, "HintMask(%d): ", op);
        for (int k = 0; k < bytes; k++)
            fprintf(font->trace, "%x ", mask[k]);
        fprintf(font->trace, "\n");
        return;
    }
    if (walk.mode != kCffWalkType1) return;
    // The selected stems are written at the end of the glyph so far; T1_MakeSubr then lifts them
    // out and resets the position, leaving only the call in the glyph.
    int32_t start = T1_CS_Buf.position;
    // Stems past the first 128 were counted but not stored, so their mask bits must not be looked
    // up.
    int kept = walk.hintCount < kCffMaxHints ? walk.hintCount : kCffMaxHints;
    for (int number = 0; number < kept; number++) {
        // Mask bits run from the highest bit of the first byte: stem 9 is bit 0x40 of mask[1].
        if (!(mask[number / 8] & (0x80 >> (number % 8)))) continue;
        const CffHint &hint = walk.hints[number];
        T1Bytes(font)
            .coord(hint.base, "stem base")
            .coord(hint.end - hint.base, "stem width")
            .op(hint.kind ? kVstem : kHstem)
            .put();
    }
    // A mask that selects no stem leaves a body of just return, which equals standard subroutine 3
    // and reuses it.
    int32_t index = T1_MakeSubr(font, start);
    // Subroutine 4 passes the new subroutine's number to the hint replacement OtherSubr, then
    // calls the number it gets back.
    T1Bytes(font).integer(index).integer(4).op(kCallsubr).put();
    walk.hintReplacements++;
}

// ---- the walk

struct Walker {
    CffFont *font;
    int fontIndex;
    // A reference to the font's own walk. Each subroutine call makes a new Walker on the same
    // state, so the operands, point, hints and width carry over into the call and back.
    CffGlyphWalk &walk;

    void clear() { walk.depth = 0; }

    // The operand that found the stack full is dropped and the walk goes on with the 128 already
    // there.
    [[gnu::noinline]] void reportOverflow() {
        fprintf(font->errors, "CFF_Scan_Error: stack overflow (%d operands)\n", kCffWalkStackSize);
    }
    void push(float value) {
        if (walk.depth == kCffWalkStackSize) return reportOverflow();
        walk.stack[walk.depth++] = value;
    }
    // The width, once, from the first operand when the count says it is there.
    void width(bool present) {
        // Type 2 may put the width before the operands of the first operator that clears the
        // stack, as a difference from nominalWidthX: with 500 there, an operand of 56 means 556.
        // Without one, the defaultWidthX set by GlyphInit stays. Marking it seen in both cases
        // keeps a later odd operand from being taken for a width.
        if (present && !walk.widthSeen) {
            walk.width = walk.privates->nominalWidthX + walk.stack[0];
        }
        walk.widthSeen = true;
    }
    // Stems come as pairs, the gap from the previous stem's end and the width, so an odd count
    // means that a width stands in front, which the loop skips. Operands 10 20 30 5 give stems
    // from 10 to 30 and from 60 to 65. The running end starts at 0 again for each operator.
    void stems(int op) {
        bool odd = walk.depth % 2;
        width(odd);
        int kind = (op == kHstem || op == kHstemhm) ? 0 : 1;
        float end = 0;
        for (int k = odd; k + 1 < walk.depth; k += 2) {
            CffHint hint = {kind, end + walk.stack[k], 0};
            hint.end = hint.base + walk.stack[k + 1];
            end = hint.end;
            if (walk.hintCount < kCffMaxHints) walk.hints[walk.hintCount] = hint;
            // Counted even when it isn't stored, because the length of a hint mask depends on the
            // number of all stems.
            walk.hintCount++;
            Stem(font, hint, op);
        }
        clear();
    }
    // Lines alternating between horizontal and vertical.
    void alternatingLines(bool horizontal) {
        for (int k = 0; k < walk.depth; k++, horizontal = !horizontal) {
            if (horizontal)
                LineTo(font, walk.stack[k], 0);
            else
                LineTo(font, 0, walk.stack[k]);
        }
    }
    // Each curve takes four operands and swaps the starting direction. The end step's other
    // coordinate is 0, except when five operands remain for the last curve: of nine, the second
    // curve takes the last as that coordinate.
    void alternatingCurves(bool horizontal) {
        const float *args = walk.stack;
        for (int k = 0; k + 4 <= walk.depth; k += 4, horizontal = !horizontal) {
            float last = (walk.depth - k == 5) ? args[k + 4] : 0;
            if (horizontal) {
                const float deltas[6] = {args[k], 0, args[k + 1], args[k + 2], last, args[k + 3]};
                CurveTo(font, deltas);
            } else {
                const float deltas[6] = {0, args[k], args[k + 1], args[k + 2], args[k + 3], last};
                CurveTo(font, deltas);
            }
        }
    }
    // Takes whole groups of six from the operands between the two positions; an incomplete group
    // at the end is ignored.
    void curves(int from, int to) {
        for (int k = from; k + 6 <= to; k += 6)
            CurveTo(font, walk.stack + k);
    }

    // Needs at least one operand, which run checks. A number out of range or a nesting level too
    // many is reported and gives 1, so the caller goes on after the call; a 0 from inside, such as
    // after endchar, ends the whole glyph.
    int callSubr(bool global) {
        const CffIndex &index = global ? font->globalSubrs : walk.privates->localSubrs;
        int32_t number = TruncToInt(double(walk.stack[--walk.depth]) +
                                    (global ? walk.globalBias : walk.localBias));
        int32_t length;
        const uint8_t *bytes = index.entry(number, &length);
        if (!bytes) {
            fprintf(font->errors, "CFF_Scan_Error: Call Subr(%d) out of range\n", number);
            return 1;
        }
        if (walk.nesting >= kCharstringMaxNesting) {
            fprintf(font->errors, "CFF_Scan_Error: Subr(%d) nested deeper than %d levels\n", number,
                    kCharstringMaxNesting);
            return 1;
        }
        walk.nesting++;
        int result = CFF_Scan_CharString(font, fontIndex, bytes, length);
        walk.nesting--;
        return result;
    }

    // Arithmetic and storage operators; false when the code is none of them.
    bool arithmetic(int op) {
        float *stack = walk.stack;
        int &depth = walk.depth;
        // With too few operands an operator leaves the stack unchanged, yet still counts as
        // handled so that run doesn't report it as unknown.
        auto need = [&](int count) { return depth >= count; };
        switch (op) {
        case kAnd:
            if (need(2))
                stack[depth - 2] = (stack[depth - 2] != 0 && stack[depth - 1] != 0), depth--;
            return true;
        case kOr:
            if (need(2))
                stack[depth - 2] = (stack[depth - 2] != 0 || stack[depth - 1] != 0), depth--;
            return true;
        case kNot:
            if (need(1)) stack[depth - 1] = stack[depth - 1] == 0;
            return true;
        case kAbs:
            if (need(1)) stack[depth - 1] = std::fabs(stack[depth - 1]);
            return true;
        case kAdd:
            if (need(2)) stack[depth - 2] += stack[depth - 1], depth--;
            return true;
        case kSub:
            if (need(2)) stack[depth - 2] -= stack[depth - 1], depth--;
            return true;
        case kDiv:
            DivideTop(stack, depth);
            return true;
        case kNeg:
            if (need(1)) stack[depth - 1] = -stack[depth - 1];
            return true;
        case kEq:
            if (need(2)) stack[depth - 2] = stack[depth - 2] == stack[depth - 1], depth--;
            return true;
        case kDrop:
            if (need(1)) depth--;
            return true;
        case kPut:
            // Takes the slot number from the top and the value from below it. Both are removed
            // even if the slot lies outside 0 to 31, in which case nothing is stored.
            if (need(2)) {
                int32_t i = TruncToInt(stack[depth - 1]);
                if (i >= 0 && i < kCffTransientSize) walk.transient[i] = stack[depth - 2];
                depth -= 2;
            }
            return true;
        case kGet:
            if (need(1)) {
                int32_t i = TruncToInt(stack[depth - 1]);
                stack[depth - 1] = (i >= 0 && i < kCffTransientSize) ? walk.transient[i] : 0;
            }
            return true;
        case kIfelse:
            // The four operands are two results and two values to compare: 5 6 1 2 leaves 5
            // because 1 <= 2, and 5 6 2 1 leaves 6.
            if (need(4))
                stack[depth - 4] =
                    stack[depth - 2] <= stack[depth - 1] ? stack[depth - 4] : stack[depth - 3],
                              depth -= 3;
            return true;
        case kRandom:
            push(float(rand() + 1) / 1000000.0f);
            return true;
        case kMul:
            if (need(2)) stack[depth - 2] *= stack[depth - 1], depth--;
            return true;
        case kSqrt:
            if (need(1)) stack[depth - 1] = stack[depth - 1] > 0 ? std::sqrt(stack[depth - 1]) : 0;
            return true;
        case kDup:
            if (need(1)) push(stack[depth - 1]);
            return true;
        case kExch:
            if (need(2)) std::swap(stack[depth - 2], stack[depth - 1]);
            return true;
        case kIndex:
            fprintf(font->errors, "\nCFF_Scan_ERROR: index yet not implemented.\n");
            return true;
        case kRoll: {
            if (depth < 2) {
                fprintf(font->errors, "\nCFF_Scan_ERROR: stack underflow in roll\n");
                return true;
            }
            int32_t count = TruncToInt(stack[depth - 2]), shift = TruncToInt(stack[depth - 1]);
            depth -= 2;
            // The count is checked after both arguments are gone, so it covers only the operands
            // below them and copy can't overflow.
            if (count < 0 || count > depth) {
                fprintf(font->errors, "\nCFF_Scan_ERROR: stack underflow in %d %d roll\n", count,
                        shift);
                return true;
            }
            if (count > 0) {
                // The remainder keeps the sign of a negative shift, so count is added to get an
                // index from 0 up: for three operands a shift of -1 becomes 2. With operands a b
                // c, "3 1 roll" leaves c a b.
                shift %= count;
                if (shift < 0) shift += count;
                float *base = stack + depth - count;
                float copy[kCffWalkStackSize];
                for (int k = 0; k < count; k++)
                    copy[(k + shift) % count] = base[k];
                memcpy(base, copy, sizeof(float) * size_t(count));
            }
            return true;
        }
        default:
            return false;
        }
    }

    // Expands the four flex operators into the twelve deltas that Flex expects. With too few
    // operands nothing is drawn. Only the full flex brings its own height; the others use 50.
    void flexes(int op) {
        const float *args = walk.stack;
        float deltas[12];
        float height = kShortFlexHeight;
        switch (op) {
        case kFlex:
            if (walk.depth < 13) return;
            memcpy(deltas, args, sizeof deltas);
            height = args[12];
            break;
        case kHflex: {
            if (walk.depth < 7) return;
            // The second step's dy is taken back in the fifth, so the flex ends at the height
            // where it began.
            const float expanded[12] = {args[0], 0, args[1], args[2],  args[3], 0,
                                        args[4], 0, args[5], -args[2], args[6], 0};
            memcpy(deltas, expanded, sizeof deltas);
            break;
        }
        case kHflex1: {
            if (walk.depth < 9) return;
            // The last dy is minus the sum of the other three, which brings the end back to the
            // starting height.
            const float expanded[12] = {args[0], args[1], args[2], args[3],
                                        args[4], 0,       args[5], 0,
                                        args[6], args[7], args[8], -(args[1] + args[3] + args[7])};
            memcpy(deltas, expanded, sizeof deltas);
            break;
        }
        default: { // flex1
            if (walk.depth < 11) return;
            memcpy(deltas, args, sizeof(float) * 10);
            float dx = args[0] + args[2] + args[4] + args[6] + args[8],
                  dy = args[1] + args[3] + args[5] + args[7] + args[9];
            // The eleventh operand is the last step along the longer direction, and the other
            // coordinate returns to its start. With sums dx 100 and dy 10, the last step is
            // args[10], -10.
            if (std::fabs(dx) > std::fabs(dy))
                deltas[10] = args[10], deltas[11] = -dy;
            else
                deltas[10] = -dx, deltas[11] = args[10];
            break;
        }
        }
        Flex(font, deltas, height, op);
    }

    // Counts the numbers since the last operator and the operator: false past the bound.
    bool countSteps(int32_t tokens) {
        // Steps add up over nested calls until GlyphInit resets them. Comparing the count before
        // this addition limits the message to the moment the bound is crossed.
        int32_t before = walk.steps;
        walk.steps += tokens;
        if (walk.steps <= kCharstringMaxSteps) return true;
        if (before <= kCharstringMaxSteps)
            fprintf(font->errors, "CFF_Scan_Error: the glyph's walk takes more than %d steps\n",
                    kCharstringMaxSteps);
        return false;
    }

    // Returns 0 when the glyph is finished or must stop, and 1 when only this charstring is.
    // callSubr passes the value upward, so an endchar inside a subroutine ends its callers too.
    int run(const uint8_t *bytes, int32_t length) {
        const uint8_t *at = bytes, *end = bytes + length;
        int32_t numbers = 0; // since the last operator, counted with it
        while (at < end) {
            int lead = *at++;
            if (StartsNumber(CharstringFormat::kType2, lead)) {
                // the run of numbers up to the next operator, the depth in a register meanwhile
                int depth = walk.depth;
                bool complete = true;
                for (;;) {
                    float value;
                    if (!(complete = ReadCharstringNumber<CharstringFormat::kType2>(lead, at, end,
                                                                                    &value)))
                        break;
                    if (depth == kCffWalkStackSize)
                        reportOverflow();
                    else
                        walk.stack[depth++] = value;
                    numbers++;
                    if (at >= end || !StartsNumber(CharstringFormat::kType2, *at)) break;
                    lead = *at++;
                }
                // The operators read the depth from the walk, so the local copy must be written
                // back before any of them runs.
                walk.depth = depth;
                // A number cut off by the end of the bytes is discarded, and the charstring ends
                // as if it stopped before it.
                if (!complete) break;
                continue;
            }
            if (!countSteps(numbers + 1)) return 0;
            numbers = 0;
            int op = lead;
            if (lead == kEscape) {
                if (at >= end) break;
                // The offset keeps two-byte operators apart from one-byte codes, so one switch
                // serves both.
                op = kEscaped + *at++;
            }
            switch (op) {
            case kHstem:
            case kVstem:
            case kHstemhm:
            case kVstemhm:
                stems(op);
                break;
            case kHintmask:
            case kCntrmask: {
                // Operands left before a mask are vertical stems whose operator was omitted. They
                // must be counted before the mask's length is worked out.
                if (walk.depth)
                    stems(kVstemhm);
                else
                    width(false);
                // One bit per stem, rounded up to whole bytes: 9 stems take 2. These bytes are
                // data and must be stepped over, or they would be read as operators.
                int bytesNeeded = (walk.hintCount + 7) / 8;
                if (end - at < bytesNeeded) {
                    fprintf(font->errors, "CFF_Scan_Error: hint mask beyond the charstring\n");
                    return 0;
                }
                HintMask(font, at, bytesNeeded, op);
                at += bytesNeeded;
                break;
            }
            case kRmoveto:
                width(walk.depth == 3);
                // The coordinates are taken from the top of the stack, so a width below them
                // doesn't matter.
                if (walk.depth >= 2)
                    MoveTo(font, walk.stack[walk.depth - 2], walk.stack[walk.depth - 1]);
                clear();
                break;
            case kHmoveto:
            case kVmoveto:
                width(walk.depth == 2);
                if (walk.depth >= 1) {
                    float v = walk.stack[walk.depth - 1];
                    if (op == kHmoveto)
                        MoveTo(font, v, 0);
                    else
                        MoveTo(font, 0, v);
                }
                clear();
                break;
            case kRlineto:
                for (int k = 0; k + 2 <= walk.depth; k += 2)
                    LineTo(font, walk.stack[k], walk.stack[k + 1]);
                clear();
                break;
            case kHlineto:
            case kVlineto:
                alternatingLines(op == kHlineto);
                clear();
                break;
            case kRrcurveto:
                curves(0, walk.depth);
                clear();
                break;
            case kRcurveline:
                if (walk.depth >= 8) {
                    curves(0, walk.depth - 2);
                    LineTo(font, walk.stack[walk.depth - 2], walk.stack[walk.depth - 1]);
                }
                clear();
                break;
            case kRlinecurve:
                if (walk.depth >= 8) {
                    // The last six operands are the curve and the pairs before them lines: ten
                    // operands give two lines and a curve.
                    int lines = walk.depth - 6;
                    for (int k = 0; k + 2 <= lines; k += 2)
                        LineTo(font, walk.stack[k], walk.stack[k + 1]);
                    curves(lines, walk.depth);
                }
                clear();
                break;
            case kVvcurveto:
            case kHhcurveto: {
                int k = 0;
                float first = 0;
                // An odd operand in front is the first curve's starting step across the main
                // direction, dx for vvcurveto and dy for hhcurveto; later curves start with 0.
                if (walk.depth % 2) first = walk.stack[k++];
                for (; k + 4 <= walk.depth; k += 4) {
                    const float *args = walk.stack + k;
                    if (op == kVvcurveto) {
                        const float deltas[6] = {first, args[0], args[1], args[2], 0, args[3]};
                        CurveTo(font, deltas);
                    } else {
                        const float deltas[6] = {args[0], first, args[1], args[2], args[3], 0};
                        CurveTo(font, deltas);
                    }
                    first = 0;
                }
                clear();
                break;
            }
            case kVhcurveto:
            case kHvcurveto:
                alternatingCurves(op == kHvcurveto);
                clear();
                break;
            case kCallsubr:
            case kCallgsubr: {
                if (walk.depth == 0) {
                    fprintf(font->errors, "CFF_Scan_Error: Call Subr without an index\n");
                    break;
                }
                // The stack isn't cleared around a call: operands below the number belong to the
                // subroutine, and what it leaves belongs to the operators after the call.
                int result = callSubr(op == kCallgsubr);
                if (result == 0) return 0;
                break;
            }
            case kReturn:
                return 1;
            case kEndchar: {
                // Closes the last subpath, which no later move will do. The Type 1 endchar itself
                // is appended by CFF_ConvertFont.
                if (walk.mode == kCffWalkType1 && walk.drawn) T1Bytes(font).op(kClosepath).put();
                bool odd = walk.depth % 2;
                width(odd);
                int rest = walk.depth - (odd ? 1 : 0);
                // Four operands here build an accented character from two others. Type 1 has a
                // separate operator for it, seac, which wants the accent's side bearing first,
                // given as 0.
                if (rest == 4 && walk.mode == kCffWalkType1) {
                    const float *args = walk.stack + (odd ? 1 : 0);
                    T1Bytes out(font);
                    out.integer(0);
                    for (int k = 0; k < 4; k++)
                        out.integer(TruncToInt(args[k]));
                    out.op(kSeac).put();
                } else if (rest != 0 && rest != 4) {
                    fprintf(font->errors,
                            "CFF_Scan_Warning: mismatched number of arguments in endchar.\n");
                }
                clear();
                return 0;
            }
            case kDotsection:
                if (walk.mode == kCffWalkType1) T1Bytes(font).op(kDotsection).put();
                clear();
                break;
            case kHflex:
            case kFlex:
            case kHflex1:
            case kFlex1:
                flexes(op);
                clear();
                break;
            default:
                // These operators leave their results on the stack for the next one, so it isn't
                // cleared. For an unknown operator the pending operands are printed and dropped;
                // an unknown 12 99 shows as <1099>.
                if (arithmetic(op)) break;
                fprintf(font->errors, "\n");
                for (int k = 0; k < walk.depth; k++)
                    fprintf(font->errors, "%g ", walk.stack[k]);
                fprintf(font->errors, "<%d> %% UNKNOWN CODE.\n",
                        op >= kEscaped ? kUnknownEscapedBase + op - kEscaped : op);
                clear();
                break;
            }
            // Once a byte has been lost the glyph can't be used, so the walk stops after the
            // current operator.
            if (walk.full) return 0;
        }
        // Numbers after the last operator, such as operands a subroutine leaves to its caller,
        // still count towards the bound.
        return countSteps(numbers) ? 1 : 0;
    }
};

void GlyphInit(CffFont *font, int font_index, int32_t glyph) {
    CffGlyphWalk &walk = font->walk;
    const CffFontRecord &r = font->fonts[size_t(font_index)].privateOf(glyph);
    // In a CID-keyed font this is the record of the glyph's own Font DICT, so widths and local
    // subroutines can change from glyph to glyph.
    walk.privates = &r;
    // The box starts inside out, so that the first point sets all four sides. If no point comes it
    // stays that way, which RunGlyph turns into zeros.
    walk.xmin = walk.ymin = 10000;
    walk.xmax = walk.ymax = -10000;
    walk.depth = 0;
    walk.hintCount = 0;
    walk.widthSeen = false;
    walk.width = r.defaultWidthX;
    walk.x = walk.y = 0;
    walk.nesting = 0;
    walk.steps = 0;
    walk.drawn = false;
    walk.full = false;
    walk.localBias = r.localSubrs.count ? Bias(r.localSubrs.count) : 107;
    walk.globalBias = Bias(font->globalSubrs.count);
}

// Resets the walk, sets the mode and interprets one glyph, leaving box, width and output in
// font->walk and T1_CS_Buf. A font index out of range returns 1 with the walk untouched; a glyph
// without bytes also gives 1, but with an empty box.
int RunGlyph(CffFont *font, int font_index, int32_t glyph, int mode, const char *caller) {
    if (font_index < 0 || font_index >= font->fontCount) return 1;
    const CffFontRecord &r = font->fonts[size_t(font_index)];
    int32_t length;
    const uint8_t *bytes = r.charStrings.entry(glyph, &length);
    GlyphInit(font, font_index, glyph);
    CffGlyphWalk &walk = font->walk;
    walk.mode = mode;
    if (mode == kCffWalkType1) {
        walk.movetoCount = 0;
        T1_CS_Buf.position = 0;
    }
    if (mode == kCffWalkTrace)
        fprintf(font->trace, "/%s { %% (%d/%d)\n", CFF_GlyphName(font, font_index, glyph), glyph,
                font_index);
    int result = bytes ? CFF_Scan_CharString(font, font_index, bytes, length) : 1;
    // Operands left at the end are only reported; the box and the output stay as they are.
    if (walk.depth != 0) {
        fprintf(font->errors, "%s(%d(%s), %d(%s)); [sp=%d]  = [%g %g %g %g]\n", caller, font_index,
                r.name.c_str(), glyph, CFF_GlyphName(font, font_index, glyph), walk.depth,
                walk.xmin, walk.ymin, walk.xmax, walk.ymax);
    }
    if (walk.xmax < walk.xmin || walk.ymax < walk.ymin)
        walk.xmin = walk.ymin = walk.xmax = walk.ymax = 0;
    return result;
}

} // namespace

int CFF_Scan_CharString(CffFont *font, int font_index, const uint8_t *bytes, int32_t length) {
    // The record is missing only if no glyph has been started on this font yet; then a charstring
    // passed in directly uses the font's own record. Nested calls keep the one GlyphInit chose.
    if (!font->walk.privates) {
        if (font_index < 0 || font_index >= font->fontCount) return 1;
        font->walk.privates = &font->fonts[size_t(font_index)];
    }
    Walker walker = {font, font_index, font->walk};
    return walker.run(bytes, length);
}

int CFF_Scan_BBox(CffFont *font, int font_index, int32_t glyph) {
    return RunGlyph(font, font_index, glyph, kCffWalkBBox, "CFF_Scan_BBox");
}

int CFF_Convert(CffFont *font, int font_index, int32_t glyph) {
    return RunGlyph(font, font_index, glyph, kCffWalkTrace, "CFF_Convert");
}

int CFF_to_T1_Glyph(CffFont *font, int font_index, int32_t glyph) {
    return RunGlyph(font, font_index, glyph, kCffWalkType1, "CFF_to_T1_Glyph");
}

void CFF_FreeLists(CffFont *font) {
    font->walk.subrs.clear();
    font->walk.subrTable.clear();
    font->walk.glyphs.clear();
}

int CFF_ConvertFont(CffFont *font, int font_index, int32_t font_dict) {
    if (font_index < 0 || font_index >= font->fontCount) return 0;
    // The lists must be empty before the standard subroutines are made, or these would not get the
    // numbers 0 to 4.
    CFF_FreeLists(font);
    CffGlyphWalk &walk = font->walk;
    walk.flexCount = walk.hintReplacements = 0;
    // Needed here because the standard subroutines are written before GlyphInit first clears the
    // flag.
    walk.full = false;
    // The standard subroutines 0 to 4: flex end, flex start, flex point, nothing, hint
    // replacement.
    struct StandardSubr {
        int numbers;
        int32_t values[2];
        int ops;
        int op[4];
    };
    // The order is fixed, since Flex and HintMask call these by number. T1_MakeSubr adds the
    // return, so the first becomes "3 0 callothersubr pop pop setcurrentpoint return" and the
    // fourth a lone return.
    const StandardSubr standard[5] = {
        {2, {3, 0}, 4, {kCallothersubr, kPop, kPop, kSetcurrentpoint}},
        {2, {0, 1}, 1, {kCallothersubr}},
        {2, {0, 2}, 1, {kCallothersubr}},
        {0, {}, 0, {}},
        {2, {1, 3}, 3, {kCallothersubr, kPop, kCallsubr}},
    };
    for (const StandardSubr &subr : standard) {
        T1_CS_Buf.position = 0;
        T1Bytes out(font);
        for (int k = 0; k < subr.numbers; k++)
            out.integer(subr.values[k]);
        for (int k = 0; k < subr.ops; k++)
            out.op(subr.op[k]);
        out.put();
        T1_MakeSubr(font, 0);
    }
    int result = 1;
    const CffFontRecord &r = font->fonts[size_t(font_index)];
    int32_t glyphs = r.charStrings.count;
    walk.glyphs.reserve(size_t(glyphs));
    for (int32_t g = 0; g < glyphs; g++) {
        if (font_dict >= 0 && g > 0 && r.fontDictOf(g) != font_dict) continue;
        CFF_to_T1_Glyph(font, font_index, g);
        // Added whatever way the walk ended, so a glyph with no bytes or one that stopped early is
        // still terminated. The full flag is checked afterwards to cover this byte too.
        T1Bytes(font).op(kEndchar).put();
        if (walk.full) {
            result = 0;
            continue;
        }
        // the head ("QOR:", 0, width, hsbw) goes in front of the body
        const char *buffer = (const char *)T1_CS_Buf.bytes;
        std::string bytes;
        bytes.reserve(size_t(T1_CS_Buf.position) + kGlyphHeadRoom);
        // The body has to be copied out first, because the head is built at the start of the same
        // buffer. The head comes last since the width is known only after the walk.
        bytes.append(buffer, size_t(T1_CS_Buf.position));
        T1_CS_Buf.position = 0;
        T1Bytes head(font);
        for (unsigned char c : kSubrPrefix)
            head.byte(c);
        // The side bearing is written as 0, so the first move, the stems and the flex end points
        // can keep their Type 2 coordinates without a shift.
        head.integer(0).coord(walk.width, "char width").op(kHsbw).put();
        bytes.insert(0, buffer, size_t(T1_CS_Buf.position));
        walk.glyphs.push_back({g, std::move(bytes)});
    }
    return result;
}

// Lists the tokens in order: the first standard subroutine without its prefix reads "3 0
// callothersubr pop pop setcurrentpoint return". Operators not in the table appear as "op" or
// "escape" with their code.
std::string T1_Disassemble(const uint8_t *bytes, int32_t length) {
    static constexpr struct {
        int op;
        const char *name;
    } kNames[] = {{kHstem, "hstem"},
                  {kVstem, "vstem"},
                  {kVmoveto, "vmoveto"},
                  {kRlineto, "rlineto"},
                  {kHlineto, "hlineto"},
                  {kVlineto, "vlineto"},
                  {kRrcurveto, "rrcurveto"},
                  {kClosepath, "closepath"},
                  {kCallsubr, "callsubr"},
                  {kReturn, "return"},
                  {kHsbw, "hsbw"},
                  {kEndchar, "endchar"},
                  {kRmoveto, "rmoveto"},
                  {kHmoveto, "hmoveto"},
                  {kVhcurveto, "vhcurveto"},
                  {kHvcurveto, "hvcurveto"},
                  {kDotsection, "dotsection"},
                  {kVstem3, "vstem3"},
                  {kHstem3, "hstem3"},
                  {kSeac, "seac"},
                  {kSbw, "sbw"},
                  {kDiv, "div"},
                  {kCallothersubr, "callothersubr"},
                  {kPop, "pop"},
                  {kSetcurrentpoint, "setcurrentpoint"}};
    std::string out;
    char text[32];
    CharstringTokens<CharstringFormat::kType1> tokens = {bytes, bytes + length};
    while (tokens.more()) {
        if (!out.empty()) out += ' ';
        int32_t number;
        int op;
        if (tokens.token(&number, &op)) {
            snprintf(text, sizeof text, "%d", number);
            out += text;
            continue;
        }
        // The listing stops at a token that the end of the bytes cuts off, keeping what came
        // before it.
        if (op == tokens.kCutShort) break;
        const char *name = nullptr;
        for (const auto &entry : kNames)
            if (entry.op == op) name = entry.name;
        if (name)
            out += name;
        else if (op >= kEscaped)
            snprintf(text, sizeof text, "escape%d", op - kEscaped), out += text;
        else
            snprintf(text, sizeof text, "op%d", op), out += text;
    }
    return out;
}
