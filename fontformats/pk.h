// PK font files: the command opcodes and the preamble of a character packet.
#pragma once

#include <cstdint>

// Opcodes; a byte below kPkXxx1 is the flag byte of a character packet.
inline constexpr int kPkXxx1 = 240, kPkXxx4 = 243, kPkYyy = 244, kPkPost = 245, kPkNoOp = 246;
inline constexpr int kPkPre = 247, kPkId = 89;
// dyn_f (the flag's high nybble) of a raster stored as plain bits
inline constexpr int kPkPlainBitmap = 14;

enum PKPreambleForm { kPkShortForm, kPkExtendedForm, kPkLongForm };

inline PKPreambleForm PKFormOf(int flag) {
    int form = flag & 7;
    return form < 4 ? kPkShortForm : form < 7 ? kPkExtendedForm : kPkLongForm;
}
// The bytes of a preamble after the flag byte.
inline constexpr int32_t kPkPreambleSize[3] = {10, 16, 36};
// The bytes of a preamble after the character code: the packet length counts from the byte
// after the code, so the raster's bytes are the length less these.
inline constexpr int32_t kPkPreambleAfterCode[3] = {8, 13, 28};

// The fields of a character preamble. The short forms keep their sizes in one and two bytes
// (the flag's low two bits extend the length); in the long form every field is four bytes.
struct PKCharPreamble {
    PKPreambleForm form;
    int64_t length; // the packet's bytes after the character code
    int32_t code, tfmWidth;
    int32_t dx, dy; // the escapement: whole pixels in the short forms, 16.16 in the long form
    int32_t width, height, hoff, voff;
};

// Reads the preamble after the flag byte; read(n) gives the next n bytes as a big-endian
// number (the caller decides what a read past the data gives).
template <typename Read> PKCharPreamble ReadPKCharPreamble(int flag, Read read) {
    auto signed_ = [](uint32_t value, int n) {
        int shift = 32 - 8 * n;
        return int32_t(value << shift) >> shift;
    };
    PKCharPreamble p;
    p.form = PKFormOf(flag);
    if (p.form == kPkLongForm) {
        p.length = int32_t(read(4));
        p.code = int32_t(read(4));
        p.tfmWidth = int32_t(read(4));
        p.dx = int32_t(read(4));
        p.dy = int32_t(read(4));
        p.width = int32_t(read(4));
        p.height = int32_t(read(4));
        p.hoff = int32_t(read(4));
        p.voff = int32_t(read(4));
        return p;
    }
    int n = p.form == kPkShortForm ? 1 : 2;
    p.length = int64_t(flag & 3) << (8 * n) | read(n);
    p.code = int32_t(read(1));
    p.tfmWidth = int32_t(read(3));
    p.dx = int32_t(read(n));
    p.dy = 0;
    p.width = int32_t(read(n));
    p.height = int32_t(read(n));
    p.hoff = signed_(read(n), n);
    p.voff = signed_(read(n), n);
    return p;
}
