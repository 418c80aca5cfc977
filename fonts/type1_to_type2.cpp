// Recompiling Type 1 glyphs into self-contained Type 2 charstrings: the width first, the
// glyph's stems declared once, hint replacement as hintmask, flex as the flex operator and
// seac as endchar with four arguments.
#include "fonts/type1.h"
#include "fonts/type1_internal.h"

#include "kernel/operands.h"

#include <algorithm>

namespace {

// Type 2 operators that Type 1 has not.
enum { kHstemhm = 18, kHintmask = 19, kVstemhm = 23, kFlex = 32 + 35 };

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
        ClearHintMask(c);
        break;
    default:
        RunOtherSubr(c, number);
        break;
    }
}

// A move: outside flex written as rmoveto (after the hint mask), inside flex accumulated.
void MoveTo(Type1FontContext *c, float dx, float dy) {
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
    c->deltaX = sbx;
    c->deltaY = sby;
    c->sbx = TruncToInt(sbx);
    EmitHintDeclarations(c);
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

int ToT2(Type1FontContext *c, PlainBytes plain) {
    Reader reader(plain);
    float *s = c->buildStack;
    int &n = c->buildDepth;
    int32_t numbers = 0; // since the last operator, counted with it
    for (int op;;) {
        // a line or curve with its own numbers in short forms: copied as it stands
        op = reader.skipOperands(n, [](int code, int32_t count, bool shortForms) {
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
        op = reader.operands(s, n, numbers, kBuildStackOverflow);
        if (op == Reader::kEndOfCharString) break;
        if (!CountSteps(c, numbers + 1,
                        "RecomputeCharString: the glyph's walk takes too many steps"))
            return -1;
        numbers = 0;
        switch (op) {
        case -1:
            return -1;
        case kHsbw:
            if (n >= 2) Width(c, s[n - 2], 0, s[n - 1]);
            n = 0;
            break;
        case kSbw:
            if (n >= 4) Width(c, s[n - 4], s[n - 3], s[n - 2]);
            n = 0;
            break;
        case kHstem:
            if (n >= 2) MarkHint(c, 0, s[n - 2], s[n - 1]);
            n = 0;
            break;
        case kVstem:
            if (n >= 2) MarkHint(c, 1, s[n - 2] + float(c->sbx), s[n - 1]);
            n = 0;
            break;
        case kHstem3:
        case kVstem3:
            if (n >= 6) {
                int kind = op == kVstem3 ? 1 : 0;
                float shift = kind ? float(c->sbx) : 0;
                for (int k = n - 6; k < n; k += 2)
                    MarkHint(c, kind, s[k] + shift, s[k + 1]);
            }
            n = 0;
            break;
        case kRmoveto:
            if (n >= 2) MoveTo(c, s[n - 2], s[n - 1]);
            n = 0;
            break;
        case kHmoveto:
            if (n >= 1) MoveTo(c, s[n - 1], 0);
            n = 0;
            break;
        case kVmoveto:
            if (n >= 1) MoveTo(c, 0, s[n - 1]);
            n = 0;
            break;
        case kRlineto:
        case kHlineto:
        case kVlineto:
        case kRrcurveto:
        case kVhcurveto:
        case kHvcurveto:
            EmitHintMask(c);
            EmitCharStringOpAsRead(c, reader.run, DrawingNumbers(op), op);
            break;
        case kClosepath:
        case kCode15:
        case kDotsection:
            break;
        case kCallsubr:
            if (n < 1) break;
            if (int result = RebuildSubr(c, TruncToInt(s[--n]), ToT2); result >= 0) return result;
            break;
        case kReturn:
            return -1;
        case kEndchar:
            EmitCharStringOp(c, 0, kEndchar);
            n = 0;
            return 0;
        case kSeac: {
            if (n < 5) {
                n = 0;
                EmitCharStringOp(c, 0, kEndchar);
                return 0;
            }
            float asb = s[n - 5], adx = s[n - 4], ady = s[n - 3], base = s[n - 2],
                  accent = s[n - 1];
            n = 0;
            PushBuildNumber(c, adx - asb + c->deltaX);
            PushBuildNumber(c, ady);
            PushBuildNumber(c, base);
            PushBuildNumber(c, accent);
            EmitCharStringOp(c, 4, kEndchar);
            PushBuildNumber(c, base);
            PushBuildNumber(c, accent);
            return 2;
        }
        case kDiv:
            if (n >= 2) s[n - 2] = s[n - 1] != 0 ? s[n - 2] / s[n - 1] : 0, n--;
            break;
        case kCallothersubr:
            CallOtherSubrToT2(c);
            break;
        case kPop:
            PopOtherSubrResult(c);
            break;
        case kSetcurrentpoint:
            n = n >= 2 ? n - 2 : 0;
            break;
        default:
            ReportUnknownOp(op, "WARNING: charpath unknown CS ESC code: ",
                            "WARNING: charpath unknown CS code: ");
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
        PackCharStringNumber(c, position - end);
        PackCharStringNumber(c, stemEnd - position);
        end = stemEnd;
        any = true;
    }
    if (any) PutCharStringOp(c, op);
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
    if (c->hintReplacements == 0) return;
    int i = FindHint(c, kind, position, width);
    if (i >= 0) {
        uint8_t bit = uint8_t(0x80 >> (i % 8));
        if (!(c->hintMask[i / 8] & bit)) c->hintMaskCount++;
        c->hintMask[i / 8] |= bit;
        return;
    }
    char text[64];
    snprintf(text, sizeof text, "%s%g+%g in ", kind ? "V" : "H", position, width);
    std::string report = text;
    for (int k = 0; k < c->hintCount; k++) {
        const HintEntry &h = c->hints[k];
        snprintf(text, sizeof text, "%s%g+%g ", h.kind ? "V" : "H", h.position, h.width);
        report += text;
    }
    LogMessage("WARNING: Can't locate hint ", report.c_str());
}

void EmitHintDeclarations(Type1FontContext *c) {
    bool replaced = c->hintReplacements > 0;
    DeclareStems(c, 0, replaced ? int(kHstemhm) : int(kHstem));
    DeclareStems(c, 1, replaced ? int(kVstemhm) : int(kVstem));
    ClearHintMask(c);
}

void EmitHintMask(Type1FontContext *c) {
    if (c->hintReplacements == 0 || c->hintMaskCount == 0) return;
    PutCharStringOp(c, kHintmask);
    for (int i = 0; i < (c->hintCount + 7) / 8; i++)
        PutCharStringByte(c, c->hintMask[i]);
    ClearHintMask(c);
}

int RecomputeCharStringToT2(Type1FontContext *c, const unsigned char *bytes, int32_t length) {
    return ToT2(c, PlainCharString(c, bytes, length));
}

void RecomputeGlyphToT2(Type1FontContext *c, int32_t index) {
    if (index < 0 || index >= c->charStrings->count) return;
    const PSDictEntry &entry = c->charStrings->entries[index];
    if (PS_type(entry.value) != kStringType) return;
    int32_t key = entry.key;
    PSObject charString = entry.value;
    c->type2 = true;
    c->hintCount = 0;
    c->hintReplacements = 0;
    c->depth = 0;
    c->nesting = 0;
    // both walks read the glyph deciphered once
    PlainBytes plain = {charString.value.string, charString.length};
    if (c->lenIV >= 0) {
        c->plainGlyph.clear();
        AppendPlainCharString(charString.value.string, charString.length, c->lenIV, &c->plainGlyph);
        plain = {(const unsigned char *)c->plainGlyph.data(), int32_t(c->plainGlyph.size())};
    }
    ProcessPlainString(c, plain, 1);
    // sorted in place, equal hints keeping their order: a glyph has a few dozen at most
    for (int i = 1; i < c->hintCount; i++) {
        HintEntry hint = c->hints[i];
        int j = i;
        for (; j > 0 && CompareHints(hint, c->hints[j - 1]); j--)
            c->hints[j] = c->hints[j - 1];
        c->hints[j] = hint;
    }
    StartRebuiltGlyph(c);
    c->flex = false;
    c->deltaX = c->deltaY = 0;
    ClearHintMask(c);
    int result = ToT2(c, plain);
    StoreRebuiltGlyph(c, key);
    if (result == 2)
        RebuildComponents(c, RecomputeGlyphToT2,
                          "WARNING: incomplete seac: ", "WARNING: incomplete seac, no glyph: ");
    c->type2 = false;
}
