// What the Type 1 charstring walks share: the operator codes, the reader of (enciphered)
// charstrings and dictionary lookups.
#pragma once

#include "fontformats/charstring.h"
#include "fontformats/font_numbers.h"
#include "fonts/type1.h"

#include <cmath>
#include <string>

inline constexpr int kHintReplacementSubr = 3;

inline PSObject *Lookup(PSDict *dict, PSNameId key) {
    int32_t at = dict ? PS_known(dict, PS_namekey(key)) : -1;
    return at >= 0 ? &dict->entries[at].value : nullptr;
}

// 0.5 added or subtracted by sign, then truncated.
inline int32_t RoundHalfAway(float value) {
    return TruncToInt(double(value) + std::copysign(0.5, double(value)));
}

inline std::string Text(int32_t value) {
    return std::to_string(value);
}

// A charstring's plain bytes: deciphered and without the lenIV prefix.
struct PlainBytes {
    const unsigned char *bytes;
    int32_t length;
};
// The plain bytes of a charstring of the font: deciphered into the scratch buffer of the
// context's nesting level, or the bytes themselves when lenIV is -1.
PlainBytes PlainCharString(Type1FontContext *c, const unsigned char *bytes, int32_t length);
// The plain bytes of Subrs entry index (a string, checked by the caller), deciphered once.
PlainBytes PlainSubr(Type1FontContext *c, int32_t index);

// Reads plain charstring bytes: the tokens, and the numbers up to an operator at once.
struct Reader : CharstringTokens<CharstringFormat::kType1> {
    explicit Reader(PlainBytes plain) : CharstringTokens{plain.bytes, plain.bytes + plain.length} {}
    // The numbers up to the next operator pushed on a stack (past kType1StackSize dropped after
    // logging overflow) and counted in numbers: the operator as token() gives it, or
    // kEndOfCharString. The depth stays in a register meanwhile.
    static constexpr int kEndOfCharString = -2;
    [[gnu::always_inline]] int operands(float *stack, int &depth, int32_t &numbers,
                                        const char *overflow) {
        int top = depth, op = kEndOfCharString;
        int32_t count = 0;
        run = {at, at, true};
        for (float number; more(); count++) {
            const unsigned char *start = at;
            if (!token(&number, &op)) break;
            op = kEndOfCharString;
            run.end = at;
            if (*start == kFiveByteNumber) run.shortForms = false;
            if (top < kType1StackSize) {
                stack[top++] = number;
            } else {
                LogMessage(overflow);
                run.shortForms = false;
            }
        }
        run.count = count;
        depth = top;
        numbers += count;
        return op;
    }
    // The next operator, found by the lengths of the numbers before it without reading them,
    // when accept(op, count, shortForms) takes it and the numbers would fit on a stack of
    // depth: the reader past it and the numbers as run. Else -1, nothing read; operands() then
    // reads the same bytes.
    template <typename Accept> [[gnu::always_inline]] int skipOperands(int depth, Accept accept) {
        const unsigned char *next = at;
        int32_t count = 0;
        bool shortForms = true;
        for (; next < end && *next >= kFirstNumberByte; count++) {
            // branches, not a table: a predicted length lets the next byte load at once
            if (*next <= kLastOneByteNumber) [[likely]] {
                next += 1;
            } else if (*next <= kLastTwoByteNumber) {
                next += 2;
            } else {
                next += 5;
                shortForms = false;
            }
        }
        if (next >= end || depth + count > kType1StackSize ||
            !accept(int(*next), count, shortForms))
            return -1;
        run = {at, next, shortForms, count};
        at = next + 1;
        return next[0];
    }
    // The numbers that the last operands() or skipOperands() read, as their bytes: shortForms when
    // each took one or two bytes (the same in Type 1 and Type 2) and none was dropped.
    struct Run {
        const unsigned char *start, *end;
        bool shortForms;
        int32_t count = 0;
    } run = {nullptr, nullptr, false};
};

// The stems of hstem, vstem, hstem3 and vstem3 (op) from the numbers on the stack, each
// handed to each(kind, position, width): kind 1 for vertical stems, which the side bearing
// moves. Nothing when the numbers are too few.
template <typename Each>
inline void ForEachStem(const Type1FontContext *c, int op, const float *stack, int depth,
                        Each each) {
    int kind = op == kVstem || op == kVstem3 ? 1 : 0, count = op >= kEscaped ? 3 : 1;
    if (depth < 2 * count) return;
    float shift = kind ? float(c->sbx) : 0;
    for (int k = depth - 2 * count; k < depth; k += 2)
        each(kind, stack[k] + shift, stack[k + 1]);
}

// Adds tokens to the current glyph's walk: false past kCharstringMaxSteps, after logging
// message the first time.
inline bool CountSteps(Type1FontContext *c, int32_t tokens, const char *message) {
    int32_t before = c->steps;
    c->steps += tokens;
    if (c->steps <= kCharstringMaxSteps) return true;
    if (before <= kCharstringMaxSteps) LogMessage(message);
    return false;
}

// ProcessString on plain bytes.
void ProcessPlainString(Type1FontContext *c, PlainBytes plain, int mode);

// Runs OtherSubrs procedure number (checked by the caller) with systemdict and the font
// dictionary on the dictionary stack.
void RunOtherSubr(Type1FontContext *c, int32_t number);

// The steps that RecomputeGlyph and RecomputeGlyphToT2 share: a clear output with the lenIV
// prefix; the output stored as the glyph's new charstring (to be enciphered unless lenIV is
// -1); after seac, the components (codes on top of the build stack) rebuilt once each.
void StartRebuiltGlyph(Type1FontContext *c);
void StoreRebuiltGlyph(Type1FontContext *c, int32_t key);
void RebuildComponents(Type1FontContext *c, void (*rebuild)(Type1FontContext *, int32_t),
                       const char *incomplete, const char *noGlyph);
// One byte or one operator (escapes as 32 + x) of the output; bytes past
// the context's outputCapacity are dropped with a message.
void ReportCharStringTooLong(Type1FontContext *c);
inline void PutCharStringByte(Type1FontContext *c, int byte) {
    if (c->outputLength >= c->outputCapacity) return ReportCharStringTooLong(c);
    c->output[c->outputLength++] = (unsigned char)byte;
}
inline void PutCharStringOp(Type1FontContext *c, int op) {
    if (op >= kEscaped) {
        PutCharStringByte(c, kEscape);
        op -= kEscaped;
    }
    PutCharStringByte(c, op);
}
// EmitCharStringOp, with the numbers copied as they were read when they are the reader's last
// run in short forms.
void EmitCharStringOpAsRead(Type1FontContext *c, const Reader::Run &run, int count, int op);
// A run in short forms and its operator copied to the output (its numbers never pushed).
void PutCharStringOpAsRead(Type1FontContext *c, const Reader::Run &run, int op);
// A number on the build stack.
inline constexpr char kBuildStackOverflow[] =
    "WARNING: RecomputeCharString: charstring stack overflow";
inline void PushBuildNumber(Type1FontContext *c, float value) {
    if (c->buildDepth < kType1StackSize)
        c->buildStack[c->buildDepth++] = value;
    else
        LogMessage(kBuildStackOverflow);
}
// The operators both rebuilds treat alike: div, pop (the number an OtherSubr left on the
// operand stack goes to the build stack), setcurrentpoint, and an unknown code reported.
void RebuildSharedOp(Type1FontContext *c, int op);
// callothersubr of a rebuild: pops the number and the argument count from the build stack
// and pushes the arguments on the operand stack as reals, top first. False (after a message
// for a number out of range) when no OtherSubr is to be run.
bool PopOtherSubrCall(Type1FontContext *c, int32_t *number, int32_t *count);
// callsubr of a rebuild: walks Subrs index with walk, within the nesting bound; -1 when the
// index is out of range.
int RebuildSubr(Type1FontContext *c, int32_t index, int (*walk)(Type1FontContext *, PlainBytes));
// An operator no walk knows, reported with the escaped or the plain prefix.
void ReportUnknownOp(int op, const char *escaped, const char *plain);
