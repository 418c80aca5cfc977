// The PK glyph decoding filter: one character packet of a PK file decoded whole, run-length
// packed or plain, into the filter's window when the filter is made.
#include "fonts/pk_decode.h"
#include "fontformats/pk.h"
#include "kernel/operands.h"

#include <cstring>

namespace {

constexpr char kOpenLabel[] = "TeXPKDecode";
constexpr char kLabel[] = "TeXPkDecode";
constexpr char kGlyphTag[] = "TeXPKDecode";
constexpr char kError[] = "PKDecode ERROR: ";
// A packet length, by form, that leaves no room for a raster's bytes (reported).
constexpr int64_t kPacketTooSmall[3] = {3, 4, 11};

// 2^i - 1: the low i bits.
constexpr int kLowBits[17] = {0x0,   0x1,   0x3,   0x7,   0xF,    0x1F,   0x3F,   0x7F,  0xFF,
                              0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// The decoder's state for one glyph, set up at its start.
struct PKDecoder {
    int32_t source;
    int64_t raster_left; // bytes of the packet's raster still to read
    bool ended;          // the packet or the source ended early
    int byte;            // the input byte whose low nybble is still to come, or -1
    int dyn_f;
    int64_t repeat;
} PK;

int PK_Byte() {
    int byte = PS_readbyte(PK.source);
    if (byte < 0) PK.ended = true;
    return byte;
}

uint32_t PK_ReadN(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value = (value << 8) | uint32_t(PK_Byte() & 0xFF);
    return value;
}
void PK_Skip(int64_t n) {
    for (; n > 0 && !PK.ended; --n)
        PK_Byte();
}

// A byte of the raster, within the packet: -1 (and ended) past it.
int PK_RasterByte() {
    if (PK.raster_left <= 0) {
        PK.ended = true;
        return -1;
    }
    PK.raster_left--;
    return PK_Byte();
}

int PK_GetNybble() {
    if (PK.byte >= 0) {
        int low = PK.byte & 0xF;
        PK.byte = -1;
        return low;
    }
    int byte = PK_RasterByte();
    if (byte < 0) return 0;
    PK.byte = byte;
    return byte >> 4;
}

// Runs beyond this are no glyph's; they stop the decoding as too many bits.
constexpr int64_t kMaxRun = int64_t(1) << 40;

int64_t PK_PackedNum() {
    int i = PK_GetNybble();
    if (i == 0) {
        int j;
        do {
            j = PK_GetNybble();
            i++;
        } while (j == 0 && !PK.ended);
        int64_t value = j;
        for (; i > 0 && !PK.ended; --i) {
            value = 16 * value + PK_GetNybble();
            if (value > kMaxRun) value = kMaxRun;
        }
        return value - 15 + (13 - PK.dyn_f) * 16 + PK.dyn_f;
    }
    if (i <= PK.dyn_f) return i;
    if (i < 14) return (i - PK.dyn_f - 1) * 16 + PK_GetNybble() + PK.dyn_f + 1;
    if (PK.repeat != 0) {
        LogMessage(kError, "recursive repeat count in pk file");
        return 0;
    }
    PK.repeat = 1;
    if (i == 14) PK.repeat = PK_PackedNum();
    return PK_PackedNum();
}

// Sets the bits of a black stretch of count bits where free bits of the byte are left.
inline int Stretch(int free, int count) {
    return kLowBits[free] - kLowBits[free - count];
}

bool UnpackPlain(unsigned char *output, int32_t width, int32_t height) {
    int32_t row_bytes = (width + 7) / 8;
    int input = 0, input_bits = 0;
    for (int32_t row = 0; row < height; ++row) {
        unsigned char *out = output + int64_t(row) * row_bytes;
        for (int32_t x = 0; x < width; ++x) {
            if (input_bits == 0) {
                input = PK_RasterByte();
                if (input < 0) return false;
                input_bits = 8;
            }
            --input_bits;
            if (input & (1 << input_bits)) out[x >> 3] |= uint8_t(0x80 >> (x & 7));
        }
    }
    return true;
}

bool UnpackPacked(unsigned char *output, int32_t width, int32_t height, bool black) {
    const int32_t row_bytes = (width + 7) / 8;
    unsigned char *out = output;
    int64_t rows_left = height;
    int32_t hbit = width;
    int free = 8, word = 0;
    PK.repeat = 0;
    int64_t count = 0;
    while (rows_left > 0 && !PK.ended) {
        count = PK_PackedNum();
        while (count > 0 && rows_left > 0) {
            if (count < free && count < hbit) {
                if (black) word |= Stretch(free, int(count));
                free -= int(count);
                hbit -= int32_t(count);
                count = 0;
            } else if (count >= hbit && hbit <= free) {
                if (black) word |= Stretch(free, hbit);
                *out++ = uint8_t(word);
                int64_t copies = PK.repeat < rows_left - 1 ? PK.repeat : rows_left - 1;
                for (int64_t i = 0; i < copies; ++i, out += row_bytes)
                    memcpy(out, out - row_bytes, size_t(row_bytes));
                rows_left -= PK.repeat + 1;
                PK.repeat = 0;
                count -= hbit;
                hbit = width;
                free = 8;
                word = 0;
            } else {
                if (black) word |= kLowBits[free];
                *out++ = uint8_t(word);
                count -= free;
                hbit -= free;
                free = 8;
                word = 0;
            }
        }
        black = !black;
    }
    // rows left over, a row begun, or a run reaching past the last row
    if (rows_left != 0 || hbit != width || count > 0) {
        LogMessage(kError, "more bits than required");
        return false;
    }
    return true;
}

int PK_UnpackGlyph(int32_t source, unsigned char *output, int32_t width, int32_t height, int flag) {
    PK.source = source;
    PK.byte = -1;
    PK.dyn_f = flag >> 4;
    bool done = PK.dyn_f == kPkPlainBitmap ? UnpackPlain(output, width, height)
                                           : UnpackPacked(output, width, height, flag & 0x08);
    if (PK.ended) {
        LogMessage(kError, "character packet ends before its raster");
        return 0;
    }
    return done;
}

int TeXPKDecode_Close(PSFileSlot *slot) {
    if (slot->handle.pointer) xfree(slot->handle.pointer, kGlyphTag);
    slot->handle.pointer = nullptr;
    return 0;
}

void FreeSlot(PSFileSlot *slot) {
    slot->saveLevel = -1;
    slot->flags = kSlotFreeFlags;
    slot->cur = slot->end = slot->buffer;
}

// Reads the PK commands in front of the packet; the flag byte, or -1 at the end.
int SkipCommands() {
    for (;;) {
        int byte = PK_Byte();
        if (byte < kPkXxx1) return byte;
        if (byte <= kPkXxx4) {
            int n = byte - kPkXxx1 + 1;
            int64_t length = n == 4 ? int64_t(int32_t(PK_ReadN(4))) : int64_t(PK_ReadN(n));
            PK_Skip(length);
        } else if (byte == kPkYyy) {
            PK_Skip(4);
        } else if (byte != kPkNoOp) {
            LogMessage("PKDecode Error: ", "unexpected PK command");
        }
    }
}

} // namespace

PSNameId TeXPKDecode_Open(PSFileSlot *source, int32_t *index) {
    int32_t slot = PS_newfileslot(kOpenLabel);
    if (slot < 0) return PSErr.limitcheck;
    PSFileSlot &s = PSFileSlots[slot];
    s.saveLevel = int16_t(PSSaveLevel());
    s.flags = kSlotNoWrite;
    s.callbacks.close = TeXPKDecode_Close;
    s.source = source;
    s.sourceGeneration = source->generation;
    s.handle.pointer = nullptr;

    PK.source = PS_slotindex(source);
    PK.ended = false;
    PK.raster_left = 0;
    int flag = SkipCommands();
    int64_t length = 0, rest = 0;
    int32_t width = 0, height = 0;
    if (flag >= 0) {
        PKCharPreamble preamble = ReadPKCharPreamble(flag, PK_ReadN);
        length = preamble.length;
        rest = kPkPreambleAfterCode[preamble.form];
        width = preamble.width;
        height = preamble.height;
        if (preamble.form == kPkLongForm) {
            width &= 0xFFFF;
            height &= 0xFFFF;
        }
        if (length == kPacketTooSmall[preamble.form]) LogMessage(kError, "packet length too small");
    }
    if (PK.ended) {
        LogMessage(kError, "PK data ends before the character");
        width = height = 0;
    }
    int64_t size = int64_t(height) * ((width + 7) / 8);
    if (size > kMaxPKGlyphBytes) {
        LogMessage(kError, "glyph too large");
        FreeSlot(&s);
        return PSErr.limitcheck;
    }
    unsigned char *glyph = s.buffer;
    if (size > kPSFileBufferSize) {
        glyph = static_cast<unsigned char *>(xmalloc(size_t(size), kGlyphTag));
        if (!glyph) {
            FreeSlot(&s);
            return PSErr.VMerror;
        }
        s.handle.pointer = glyph;
    }
    memset(glyph, 0, size_t(size));
    if (size > 0) {
        PK.raster_left = length - rest;
        PK_UnpackGlyph(PK.source, glyph, width, height, flag);
    }
    s.cur = glyph;
    s.end = glyph + size;
    s.count = int32_t(size);
    s.ended = 1; // everything is in the window: a used-up filter's slot may be taken again
    s.label = kLabel;
    s.saveLevel = int16_t(PSSaveLevel());
    *index = slot;
    return 0;
}

namespace {

// file TeXPKDecode -> filter
PSNameId TeXPKDecode(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kFileType})) return error;
    PSObject source = ps::operand(0);
    PSFileSlot *slot = PS_fileslot(&source);
    if (!slot) return PSErr.ioerror;
    int32_t index;
    if (PSNameId error = TeXPKDecode_Open(slot, &index)) return error;
    PSObject filter = source; // the source's attributes
    filter.value.slot = index;
    filter.length = PSFileSlots[index].generation;
    ps::replace(1, filter);
    return 0;
}

#define PKDECODE_OPERATORS(X) X(kTeXPKDecode, "/TeXPKDecode", TeXPKDecode, Doc)

enum PKDecodeCode : int { PKDECODE_OPERATORS(PS_OPERATOR_CODE) };
PS_OPERATOR_TABLES(PKDECODE_OPERATORS, kOperators, kHandlers);

PSNameId TeXPKDecode_Op(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kHandlers, code, node, op);
}

int TeXPKDecode_Init() {
    return 0;
}

} // namespace

const PSOperatorModule TeXPKDecodeModule = {kOperators, TeXPKDecode_Init, TeXPKDecode_Op,
                                            nullptr,    nullptr,          nullptr};
