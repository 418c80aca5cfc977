// Recompiling Type 1 glyphs into self-contained Type 2 charstrings: the width first, the
// glyph's stems declared once, hint replacement as hintmask, flex as the flex operator and
// seac as endchar with four arguments.
#include "fonts/type1.h"
#include "fonts/type1_internal.h"

#include "kernel/operands.h"

#include <algorithm>
#include <cstring>

namespace {

void FlexEnd(Type1FontContext *c) {
    float height = 0;
    if (ps::operand_count() > 0) {
        const PSObject top = ps::operand(0);
        if (ps::is_number(top))
            height = PS_type(top) == kIntegerType ? float(top.value.integer) : top.value.real;
        ps::pop(1);
    }
    EmitHintMask(c);
    if (c->flexCount == 7) {
        c->flexPoints[0][0] = c->flexPoints[0][1] = 0;
        for (int i = 1; i < 7; i++) {
            PushBuildNumber(c, c->flexPoints[i][0] - c->flexPoints[i - 1][0]);
            PushBuildNumber(c, c->flexPoints[i][1] - c->flexPoints[i - 1][1]);
        }
        PushBuildNumber(c, height);
        EmitCharStringOp(c, 13, kFlex);
    } else {
        LogMessage("WARNING: Inconsistent Flex, Use straight line");
        PushBuildNumber(c, c->flexX);
        PushBuildNumber(c, c->flexY);
        EmitCharStringOp(c, 2, kRlineto);
    }
    c->flex = false;
}

void CallOtherSubrToT2(Type1FontContext *c) {
    int32_t number, count;
    if (!PopOtherSubrCall(c, &number, &count)) return;
    switch (number) {
    case 0:
        FlexEnd(c);
        break;
    case 1:
        c->flex = true;
        c->flexX = c->flexY = 0;
        c->flexCount = 0;
        break;
    case 2:
        if (c->flexCount < kType1FlexPoints) {
            c->flexPoints[c->flexCount][0] = c->flexX;
            c->flexPoints[c->flexCount][1] = c->flexY;
            c->flexCount++;
        }
        break;
    case kHintReplacementSubr:
        c->hintReplacements++;
        ClearHintMask(c);
        break;
    default:
        RunOtherSubr(c, number);
        break;
    }
}

// The numbers that a line or curve operator takes, or -1 for another operator.
constexpr int DrawingNumbers(int op) {
    switch (op) {
    case kRlineto:
        return 2;
    case kHlineto:
    case kVlineto:
        return 1;
    case kRrcurveto:
        return 6;
    case kVhcurveto:
    case kHvcurveto:
        return 4;
    default:
        return -1;
    }
}

// The OpenType converter's font box takes in the current point moved by (dx, dy).
void Track(Type1FontContext *c, float dx, float dy) {
    if (!c->openType) return;
    c->pointX += dx;
    c->pointY += dy;
    int32_t x = RoundHalfAway(c->pointX), y = RoundHalfAway(c->pointY);
    int32_t *box = c->openType->bbox;
    box[0] = std::min(box[0], x);
    box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x);
    box[3] = std::max(box[3], y);
}

// A line or curve of the OpenType converter's instance: its points in the font box.
void TrackDrawing(Type1FontContext *c, int op, const float *stack, int depth) {
    int count = DrawingNumbers(op);
    if (depth < count) return;
    const float *args = stack + depth - count;
    switch (op) {
    case kRlineto:
        return Track(c, args[0], args[1]);
    case kHlineto:
        return Track(c, args[0], 0);
    case kVlineto:
        return Track(c, 0, args[0]);
    case kRrcurveto:
        Track(c, args[0], args[1]);
        Track(c, args[2], args[3]);
        return Track(c, args[4], args[5]);
    case kVhcurveto:
        Track(c, 0, args[0]);
        Track(c, args[1], args[2]);
        return Track(c, args[3], 0);
    case kHvcurveto:
        Track(c, args[0], 0);
        Track(c, args[1], args[2]);
        return Track(c, 0, args[3]);
    }
}

// A move: outside flex written as rmoveto (after the hint mask), inside flex accumulated.
void MoveTo(Type1FontContext *c, float dx, float dy) {
    Track(c, dx, dy);
    c->deltaX += dx;
    c->deltaY += dy;
    if (c->flex) {
        c->flexX += c->deltaX;
        c->flexY += c->deltaY;
    } else {
        EmitHintMask(c);
        PushBuildNumber(c, c->deltaX);
        PushBuildNumber(c, c->deltaY);
        EmitCharStringOp(c, 2, kRmoveto);
    }
    c->deltaX = c->deltaY = 0;
}

// hsbw and sbw: the width first, the side bearing moves the first point, then the stems.
void Width(Type1FontContext *c, float sbx, float sby, float width) {
    PackCharStringNumber(c, RoundHalfAway(width));
    c->deltaX = c->pointX = sbx;
    c->deltaY = c->pointY = sby;
    c->sbx = TruncToInt(sbx);
    c->wx = RoundHalfAway(width);
    EmitHintDeclarations(c);
}

int ToT2(Type1FontContext *c, PlainBytes plain) {
    Reader reader(plain);
    float *stack = c->buildStack;
    int &depth = c->buildDepth;
    int32_t numbers = 0; // since the last operator, counted with it
    for (int op;;) {
        // a line or curve with its own numbers in short forms: copied as it stands (the
        // OpenType font box needs the numbers)
        op = c->openType ? -1
                         : reader.skipOperands(depth, [](int code, int32_t count, bool shortForms) {
                               return shortForms && count == DrawingNumbers(code);
                           });
        if (op >= 0) {
            if (!CountSteps(c, reader.run.count + 1,
                            "RecomputeCharString: the glyph's walk takes too many steps"))
                return -1;
            if (c->hintMaskCount > 0) EmitHintMask(c);
            PutCharStringOpAsRead(c, reader.run, op);
            continue;
        }
        op = reader.operands(stack, depth, numbers, kBuildStackOverflow);
        if (op == Reader::kEndOfCharString) break;
        if (!CountSteps(c, numbers + 1,
                        "RecomputeCharString: the glyph's walk takes too many steps"))
            return -1;
        numbers = 0;
        switch (op) {
        case Reader::kCutShort:
            return -1;
        case kHsbw:
            if (depth >= 2) Width(c, stack[depth - 2], 0, stack[depth - 1]);
            depth = 0;
            break;
        case kSbw:
            if (depth >= 4) Width(c, stack[depth - 4], stack[depth - 3], stack[depth - 2]);
            depth = 0;
            break;
        case kHstem:
        case kVstem:
        case kHstem3:
        case kVstem3:
            ForEachStem(c, op, stack, depth, [c](int kind, float position, float width) {
                MarkHint(c, kind, position, width);
            });
            depth = 0;
            break;
        case kRmoveto:
            if (depth >= 2) MoveTo(c, stack[depth - 2], stack[depth - 1]);
            depth = 0;
            break;
        case kHmoveto:
            if (depth >= 1) MoveTo(c, stack[depth - 1], 0);
            depth = 0;
            break;
        case kVmoveto:
            if (depth >= 1) MoveTo(c, 0, stack[depth - 1]);
            depth = 0;
            break;
        case kRlineto:
        case kHlineto:
        case kVlineto:
        case kRrcurveto:
        case kVhcurveto:
        case kHvcurveto:
            TrackDrawing(c, op, stack, depth);
            EmitHintMask(c);
            EmitCharStringOpAsRead(c, reader.run, DrawingNumbers(op), op);
            break;
        case kClosepath:
        case kCode15:
        case kDotsection:
            break;
        case kCallsubr:
            if (depth < 1) break;
            if (int result = RebuildSubr(c, TruncToInt(stack[--depth]), ToT2); result >= 0)
                return result;
            break;
        case kReturn:
            return -1;
        case kEndchar:
            EmitCharStringOp(c, 0, kEndchar);
            depth = 0;
            return 0;
        case kSeac: {
            if (depth < 5) {
                depth = 0;
                EmitCharStringOp(c, 0, kEndchar);
                return 0;
            }
            float asb = stack[depth - 5], adx = stack[depth - 4], ady = stack[depth - 3],
                  base = stack[depth - 2], accent = stack[depth - 1];
            depth = 0;
            PushBuildNumber(c, adx - asb + c->deltaX);
            PushBuildNumber(c, ady);
            PushBuildNumber(c, base);
            PushBuildNumber(c, accent);
            EmitCharStringOp(c, 4, kEndchar);
            PushBuildNumber(c, base);
            PushBuildNumber(c, accent);
            return 2;
        }
        case kCallothersubr:
            CallOtherSubrToT2(c);
            break;
        default:
            RebuildSharedOp(c, op);
            break;
        }
    }
    CountSteps(c, numbers, "RecomputeCharString: the glyph's walk takes too many steps");
    return -1;
}

// One kind of stems as Type 2 edges: each position from the end of the stem before it.
void DeclareStems(Type1FontContext *c, int kind, int op) {
    int32_t end = 0;
    bool any = false;
    for (int i = 0; i < c->hintCount; i++) {
        const HintEntry &h = c->hints[i];
        if (h.kind != kind) continue;
        int32_t position = RoundHalfAway(h.position);
        int32_t stemEnd = RoundHalfAway(h.position + h.width);
        // Saturated: a difference past the int32 range is refused as too large when packed.
        PackCharStringNumber(c, TruncToInt(double(position) - end));
        PackCharStringNumber(c, TruncToInt(double(stemEnd) - position));
        end = stemEnd;
        any = true;
    }
    if (any) PutCharStringOp(c, op);
}

void ReportUnlocatedHint(const Type1FontContext *c, const HintEntry &stem) {
    char text[64];
    snprintf(text, sizeof text, "%s%g+%g in ", stem.kind ? "V" : "H", stem.position, stem.width);
    std::string report = text;
    for (int k = 0; k < c->hintCount; k++) {
        const HintEntry &h = c->hints[k];
        snprintf(text, sizeof text, "%s%g+%g ", h.kind ? "V" : "H", h.position, h.width);
        report += text;
    }
    LogMessage("WARNING: Can't locate hint ", report.c_str());
}

// Output bytes put back after a place, those past the buffer dropped with the message.
void PutOutputBytes(Type1FontContext *c, const unsigned char *bytes, int32_t length) {
    int32_t room = c->outputCapacity - c->outputLength;
    if (length > room) {
        ReportCharStringTooLong(c);
        length = room;
    }
    std::memcpy(c->output + c->outputLength, bytes, size_t(length));
    c->outputLength += length;
}

} // namespace

bool CompareHints(const HintEntry &a, const HintEntry &b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.position < b.position;
}

void ClearHintMask(Type1FontContext *c) {
    std::fill(std::begin(c->hintMask), std::end(c->hintMask), uint8_t(0));
    c->hintMaskCount = 0;
}

void MarkHint(Type1FontContext *c, int kind, float position, float width) {
    int i = AddHint(c, kind, position, width);
    if (i < 0) {
        c->unlocatedHints.push_back({kind, position, width});
        return;
    }
    uint8_t bit = uint8_t(0x80 >> (i % 8));
    if (!(c->hintMask[i / 8] & bit)) c->hintMaskCount++;
    c->hintMask[i / 8] |= bit;
}

void EmitHintDeclarations(Type1FontContext *c) {
    c->hintPlaces.push_back({c->outputLength, true, {}});
    ClearHintMask(c);
}

void EmitHintMask(Type1FontContext *c) {
    if (c->hintMaskCount == 0) return;
    Type1FontContext::HintPlace place = {c->outputLength, false, {}};
    std::copy(std::begin(c->hintMask), std::end(c->hintMask), place.mask);
    c->hintPlaces.push_back(place);
    ClearHintMask(c);
}

void FillHintPlaces(Type1FontContext *c) {
    // the table sorted, equal entries in the order met: met[k] is the k-th entry's index in
    // that order, rank[i] the place of the entry met i-th (a glyph has a few dozen at most)
    int count = c->hintCount, met[kHintTableSize], rank[kHintTableSize];
    HintEntry sorted[kHintTableSize];
    for (int k = 0; k < count; k++) {
        int j = k;
        for (; j > 0 && CompareHints(c->hints[k], c->hints[met[j - 1]]); j--)
            met[j] = met[j - 1];
        met[j] = k;
    }
    for (int k = 0; k < count; k++) {
        sorted[k] = c->hints[met[k]];
        rank[met[k]] = k;
    }
    std::copy(sorted, sorted + count, c->hints);
    bool replaced = c->hintReplacements > 0;
    if (replaced) {
        for (const HintEntry &stem : c->unlocatedHints)
            ReportUnlocatedHint(c, stem);
    }
    if (c->hintPlaces.empty()) return;
    // the output from the first place on is put back piece by piece
    int32_t first = c->hintPlaces.front().at, from = first;
    c->placedOutput.assign((const char *)c->output + first, size_t(c->outputLength - first));
    c->outputLength = first;
    auto putBack = [&](int32_t to) {
        PutOutputBytes(c, (const unsigned char *)c->placedOutput.data() + (from - first),
                       to - from);
        from = to;
    };
    for (const Type1FontContext::HintPlace &place : c->hintPlaces) {
        putBack(place.at);
        if (place.declarations) {
            DeclareStems(c, 0, replaced ? int(kHstemhm) : int(kHstem));
            DeclareStems(c, 1, replaced ? int(kVstemhm) : int(kVstem));
        } else if (replaced) {
            uint8_t mask[kHintTableSize / 8] = {};
            for (int i = 0; i < (count + 7) / 8; i++) {
                for (unsigned bits = place.mask[i]; bits; bits &= bits - 1) {
                    int k = rank[8 * i + 7 - __builtin_ctz(bits)];
                    mask[k / 8] |= uint8_t(0x80 >> (k % 8));
                }
            }
            PutCharStringOp(c, kHintmask);
            for (int i = 0; i < (count + 7) / 8; i++)
                PutCharStringByte(c, mask[i]);
        }
    }
    putBack(first + int32_t(c->placedOutput.size()));
}

int RecomputeCharStringToT2(Type1FontContext *c, const unsigned char *bytes, int32_t length) {
    c->hintCount = 0;
    c->hintReplacements = 0;
    c->hintPlaces.clear();
    c->unlocatedHints.clear();
    ClearHintMask(c);
    int result = ToT2(c, PlainCharString(c, bytes, length));
    FillHintPlaces(c);
    return result;
}

void RecomputeGlyphToT2(Type1FontContext *c, int32_t index) {
    if (index < 0 || index >= c->charStrings->count) return;
    const PSDictEntry &entry = c->charStrings->entries[index];
    if (PS_type(entry.value) != kStringType) return;
    int32_t key = entry.key;
    PSObject charString = entry.value;
    c->type2 = true;
    c->depth = 0;
    c->nesting = 0;
    StartRebuiltGlyph(c);
    c->flex = false;
    c->deltaX = c->deltaY = 0;
    int result = RecomputeCharStringToT2(c, charString.value.string, charString.length);
    StoreRebuiltGlyph(c, key);
    // the OpenType converter rebuilds every glyph itself
    if (result == 2 && !c->openType)
        RebuildComponents(c, RecomputeGlyphToT2,
                          "WARNING: incomplete seac: ", "WARNING: incomplete seac, no glyph: ");
    c->type2 = false;
}
