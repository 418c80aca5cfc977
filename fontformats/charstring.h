// Charstrings of Type 1 and Type 2 fonts: the operators of both formats, how numbers are
// written, and the tokens of plain (deciphered) charstring bytes.
#pragma once

#include <cstdint>

// The operators, the escaped ones (12 x) as kEscaped + x. No code stands for one operator in
// Type 1 and another in Type 2, so both formats share the list.
inline constexpr int kEscape = 12;  // the byte in front of an escaped operator
inline constexpr int kEscaped = 32; // 12 x is operator kEscaped + x
enum CharstringOp : int {
    kHstem = 1,
    kVstem = 3,
    kVmoveto = 4,
    kRlineto = 5,
    kHlineto = 6,
    kVlineto = 7,
    kRrcurveto = 8,
    kClosepath = 9, // Type 1
    kCallsubr = 10,
    kReturn = 11,
    kHsbw = 13, // Type 1
    kEndchar = 14,
    kCode15 = 15, // Type 1: an old operator some fonts still hold, its numbers dropped
    kHstemhm = 18,
    kHintmask = 19,
    kCntrmask = 20,
    kRmoveto = 21,
    kHmoveto = 22,
    kVstemhm = 23,
    kRcurveline = 24,
    kRlinecurve = 25,
    kVvcurveto = 26,
    kHhcurveto = 27,
    kCallgsubr = 29,
    kVhcurveto = 30,
    kHvcurveto = 31,
    kDotsection = kEscaped + 0,
    kVstem3 = kEscaped + 1, // Type 1
    kHstem3 = kEscaped + 2, // Type 1
    kAnd = kEscaped + 3,
    kOr = kEscaped + 4,
    kNot = kEscaped + 5,
    kSeac = kEscaped + 6, // Type 1
    kSbw = kEscaped + 7,  // Type 1
    kAbs = kEscaped + 9,
    kAdd = kEscaped + 10,
    kSub = kEscaped + 11,
    kDiv = kEscaped + 12,
    kNeg = kEscaped + 14,
    kEq = kEscaped + 15,
    kCallothersubr = kEscaped + 16, // Type 1
    kPop = kEscaped + 17,           // Type 1
    kDrop = kEscaped + 18,
    kPut = kEscaped + 20,
    kGet = kEscaped + 21,
    kIfelse = kEscaped + 22,
    kRandom = kEscaped + 23,
    kMul = kEscaped + 24,
    kSqrt = kEscaped + 26,
    kDup = kEscaped + 27,
    kExch = kEscaped + 28,
    kIndex = kEscaped + 29,
    kRoll = kEscaped + 30,
    kSetcurrentpoint = kEscaped + 33, // Type 1
    kHflex = kEscaped + 34,
    kFlex = kEscaped + 35,
    kHflex1 = kEscaped + 36,
    kFlex1 = kEscaped + 37,
};

// Numbers: a byte from 32 to 246 is one by itself, 247 to 254 start a two-byte number, 255 a
// 32-bit integer (Type 1) or a 16.16 fixed-point number (Type 2); in Type 2, 28 starts a
// 16-bit integer.
inline constexpr int kFirstNumberByte = 32;
inline constexpr int kLastOneByteNumber = 246;
inline constexpr int kLastPositiveTwoByte = 250;
inline constexpr int kLastTwoByteNumber = 254;
inline constexpr int kFiveByteNumber = 255;
inline constexpr int kShortIntNumber = 28;
inline constexpr int32_t kOneByteLimit = 107;  // -107 to 107 in one byte
inline constexpr int32_t kTwoByteLimit = 1131; // 108 to 1131 and their negatives in two

enum class CharstringFormat { kType1, kType2 };

inline bool StartsNumber(CharstringFormat format, int byte) {
    return byte >= kFirstNumberByte ||
           (format == CharstringFormat::kType2 && byte == kShortIntNumber);
}

// The value of a two-byte number from its bytes.
inline int32_t TwoByteNumber(int first, int second) {
    return first <= kLastPositiveTwoByte ? (first - 247) * 256 + second + 108
                                         : -(first - 251) * 256 - second - 108;
}

// The number that starts with first (taken already) read from at on: false when the data end
// inside it. Type 1 numbers are integers (exact as int32_t); Type 2 ones need a float.
template <CharstringFormat format, typename Number = float>
[[gnu::always_inline]] inline bool ReadCharstringNumber(int first, const unsigned char *&at,
                                                        const unsigned char *end, Number *value) {
    if (first <= kLastOneByteNumber) {
        if (format == CharstringFormat::kType2 && first == kShortIntNumber) {
            if (end - at < 2) return false;
            *value = Number(int16_t(at[0] << 8 | at[1]));
            at += 2;
            return true;
        }
        *value = Number(first - 139);
    } else if (first <= kLastTwoByteNumber) {
        if (at >= end) return false;
        *value = Number(TwoByteNumber(first, *at++));
    } else {
        if (end - at < 4) return false;
        int32_t word =
            int32_t(uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3]);
        if constexpr (format == CharstringFormat::kType1)
            *value = Number(word);
        else
            *value = Number(word / 65536.0);
        at += 4;
    }
    return true;
}

// The bytes of an integer in a Type 1 charstring at out (five for those past kTwoByteLimit):
// the end of them.
[[gnu::always_inline]] inline unsigned char *WriteCharstringInteger(int32_t value,
                                                                    unsigned char *out) {
    if (value >= -kOneByteLimit && value <= kOneByteLimit) {
        *out++ = (unsigned char)(value + 139);
    } else if (value > kOneByteLimit && value <= kTwoByteLimit) {
        *out++ = (unsigned char)((value - 108) / 256 + 247);
        *out++ = (unsigned char)((value - 108) % 256);
    } else if (value < -kOneByteLimit && value >= -kTwoByteLimit) {
        *out++ = (unsigned char)((-value - 108) / 256 + 251);
        *out++ = (unsigned char)((-value - 108) % 256);
    } else {
        *out++ = kFiveByteNumber;
        for (int shift = 24; shift >= 0; shift -= 8)
            *out++ = (unsigned char)((uint32_t(value) >> shift) & 0xFF);
    }
    return out;
}

// An operator's bytes at out: the end of them.
[[gnu::always_inline]] inline unsigned char *WriteCharstringOp(int op, unsigned char *out) {
    if (op >= kEscaped) {
        *out++ = kEscape;
        op -= kEscaped;
    }
    *out++ = (unsigned char)op;
    return out;
}

// div: the two numbers on top become their quotient (0 for a zero divisor).
inline void DivideTop(float *stack, int &depth) {
    if (depth < 2) return;
    stack[depth - 2] = stack[depth - 1] != 0 ? stack[depth - 2] / stack[depth - 1] : 0;
    depth--;
}

// The tokens of plain charstring bytes.
template <CharstringFormat format> struct CharstringTokens {
    // The operator that token() gives when the data end inside a number or an escape.
    static constexpr int kCutShort = -1;

    const unsigned char *at, *end;

    bool more() const { return at < end; }
    // The next token (more() must hold): true with a number, or false with an operator in *op.
    template <typename Number> [[gnu::always_inline]] bool token(Number *number, int *op) {
        int first = *at++;
        if (StartsNumber(format, first)) {
            if (ReadCharstringNumber<format>(first, at, end, number)) return true;
            at = end;
            *op = kCutShort;
            return false;
        }
        if (first == kEscape) {
            if (!more()) return *op = kCutShort, false;
            *op = kEscaped + *at++;
        } else {
            *op = first;
        }
        return false;
    }
};
