// The Type 1 font filters: eexecEncode, eexecDecode and PFBDecode.
#include "kernel/filter_internal.h"

#include "fontformats/type1_cipher.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

inline constexpr int kPFBMarker = 0x80;
inline constexpr int kPFBText = 1;
inline constexpr int kPFBBinary = 2;
inline constexpr int kPFBEnd = 3;
inline constexpr int16_t kPFBUndecided = -1;
inline constexpr const char kHexDigits[] = "0123456789ABCDEF";
// The two digits of each byte.
constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (int byte = 0; byte < 256; ++byte)
        pairs[byte] = {kHexDigits[byte >> 4], kHexDigits[byte & 15]};
    return pairs;
}();

// The value of each byte as a hexadecimal digit, -1 for the others.
constexpr std::array<int8_t, 256> kHexValues = [] {
    std::array<int8_t, 256> values{};
    for (int byte = 0; byte < 256; ++byte)
        values[byte] = byte >= '0' && byte <= '9'   ? int8_t(byte - '0')
                       : byte >= 'a' && byte <= 'f' ? int8_t(byte - 'a' + 10)
                       : byte >= 'A' && byte <= 'F' ? int8_t(byte - 'A' + 10)
                                                    : int8_t(-1);
    return values;
}();

int HexValue(int byte) {
    return kHexValues[byte & 0xFF];
}

// state16: the cipher state R.
int eexecEncode_Flush(PSFileSlot *slot) {
    int n = int(slot->cur - slot->buffer);
    PSFileSlot *target = FilterSource(slot);
    uint16_t key = uint16_t(slot->state16);
    for (int i = 0; i < n && target; i++) {
        PS_writebyte(PS_slotindex(target), Type1Encipher(slot->buffer[i], key));
    }
    if (!target && n) PS_setslotfault(slot);
    slot->state16 = int16_t(key);
    Filter_ResetWriteWindow(slot);
    return n;
}

// state32: how the cipher text is written, decided at the first fill from its first four
// bytes after white space, as the published format has it: hexadecimal digits or binary.
enum EexecForm { kEexecUndecided = 0, kEexecHex = 1, kEexecBinary = 2 };

int PFBDecode_Fill(PSFileSlot *slot);

// The file of a PFB filter whose digits read so far are used up, in a binary segment with
// bytes left: the bytes that its next digits would spell, read from there at once.
PSFileSlot *PFBBinaryFile(PSFileSlot *source) {
    if (source->callbacks.fill != PFBDecode_Fill || source->cur != source->end || source->ended ||
        source->state16 != kPFBBinary || source->state32 <= 0)
        return nullptr;
    return FilterSource(source);
}

int eexecDecode_Fill(PSFileSlot *slot) {
    FilterEmptyWindow(slot);
    PSFileSlot *source = FilterSource(slot);
    if (!source) return -1;
    // The key and both windows' places are kept in locals: a byte stored into the buffer
    // could be any of the slots' fields, which would be read again for every byte.
    uint16_t key = uint16_t(slot->state16);
    unsigned char *out = slot->buffer;
    unsigned char *const full = slot->buffer + kPSFileBufferSize;
    auto decrypt = [&](int cipher) { *out++ = Type1Decipher((unsigned char)cipher, key); };
    if (slot->state32 == kEexecUndecided) {
        int first[4], got = 0, byte;
        do
            byte = FilterByte(source);
        while (byte == ' ' || byte == '\t' || byte == '\r' || byte == '\n');
        while (byte >= 0) {
            first[got++] = byte;
            if (got == 4) break;
            byte = FilterByte(source);
        }
        bool hex = got == 4;
        for (int i = 0; i < got; ++i)
            hex = hex && HexValue(first[i]) >= 0;
        slot->state32 = hex ? kEexecHex : kEexecBinary;
        for (int i = 0; i < got; i += hex ? 2 : 1) {
            decrypt(hex ? HexValue(first[i]) << 4 | HexValue(first[i + 1]) : first[i]);
        }
    }
    while (out < full) {
        if (slot->state32 == kEexecBinary) {
            // the bytes in the source's window a run at a time, then one to refill it
            ptrdiff_t run = std::min<ptrdiff_t>(source->end - source->cur, full - out);
            key = Type1DecipherBytes(source->cur, out, run, key);
            source->cur += run;
            out += run;
            if (run > 0) continue;
            int byte = FilterByte(source);
            if (byte < 0) break;
            decrypt(byte);
            continue;
        }
        // pairs of digits in the window a run at a time; anything else the general way
        unsigned char *in = source->cur;
        for (ptrdiff_t pairs = std::min<ptrdiff_t>((source->end - in) / 2, full - out); pairs > 0;
             --pairs) {
            int high = kHexValues[in[0]], low = kHexValues[in[1]];
            if ((high | low) < 0) break;
            in += 2;
            decrypt(high << 4 | low);
        }
        source->cur = in;
        if (out == full) break;
        if (PSFileSlot *file = PFBBinaryFile(source)) {
            ptrdiff_t run = std::min<ptrdiff_t>(
                {file->end - file->cur, full - out, ptrdiff_t(source->state32)});
            if (run == 0 && FilterByte(file) >= 0) {
                FilterUnread(file);
                continue;
            }
            key = Type1DecipherBytes(file->cur, out, run, key);
            file->cur += run;
            out += run;
            source->state32 -= int32_t(run);
            source->count += 2 * run; // the digits the filter passed on
            if (run > 0) continue;
            // at the file's end the filter's own fill ends the segment
        }
        int high, low = -1, byte;
        do
            byte = FilterByte(source);
        while (byte >= 0 && (high = HexValue(byte)) < 0);
        if (byte < 0) break;
        do
            byte = FilterByte(source);
        while (byte >= 0 && (low = HexValue(byte)) < 0);
        if (byte < 0) break;
        decrypt(high << 4 | low);
    }
    slot->state16 = int16_t(key);
    slot->end = out;
    return int(out - slot->buffer);
}

// state16: the segment type (kPFBUndecided before the first fill); state32: bytes left.
int PFBDecode_Fill(PSFileSlot *slot) {
    FilterEmptyWindow(slot);
    PSFileSlot *source = FilterSource(slot);
    if (!source) return -1;
    if (slot->ended) return 0;
    if (slot->state16 == kPFBUndecided) {
        int byte = FilterByte(source);
        if (byte >= 0) FilterUnread(source);
        slot->state16 = byte == kPFBMarker ? kPFBText : 0;
        slot->state32 = 0;
    }
    int n = 0;
    while (n < kPSFileBufferSize) {
        int type = slot->state16;
        if (type != 0 && slot->state32 == 0) {
            if (type == kPFBEnd) break;
            int marker = FilterByte(source);
            if (marker < 0) break;
            if (marker != kPFBMarker) {
                LogMessage("Strange PFb record ...");
                FilterUnread(source);
                slot->state16 = 0;
                continue;
            }
            type = FilterByte(source);
            if (type == kPFBEnd) {
                slot->state16 = kPFBEnd;
                break;
            }
            if (type != kPFBText && type != kPFBBinary) {
                LogMessage("Strange PFB/PFA record type ");
                PS_setslotfault(slot);
                break;
            }
            uint32_t length = 0;
            for (int i = 0; i < 4; i++) {
                int byte = FilterByte(source);
                if (byte < 0) break;
                length |= uint32_t(byte) << (8 * i);
            }
            slot->state16 = int16_t(type);
            slot->state32 = int32_t(length & 0x7FFFFFFF);
            continue;
        }
        // the rest of the segment in the source's window a run at a time, through locals: a
        // byte stored into the buffer could be any of the slots' fields
        ptrdiff_t run = source->end - source->cur;
        if (type != 0) run = std::min<ptrdiff_t>(run, slot->state32);
        const unsigned char *in = source->cur;
        unsigned char *out = slot->buffer + n;
        if (type == kPFBBinary) {
            run = std::min<ptrdiff_t>(run, (kPSFileBufferSize - n) / 2);
            for (ptrdiff_t i = 0; i < run; ++i, out += 2)
                memcpy(out, kHexPairs[in[i]].data(), 2);
        } else {
            run = std::min<ptrdiff_t>(run, kPSFileBufferSize - n);
            memcpy(out, in, size_t(run));
            unsigned char *cr = out, *end = out + run;
            while (type == kPFBText && (cr = (unsigned char *)memchr(cr, '\r', size_t(end - cr))))
                *cr++ = '\n';
            out = end;
        }
        n = int(out - slot->buffer);
        if (run > 0) {
            source->cur += run;
            if (type != 0) slot->state32 -= int32_t(run);
            continue;
        }
        int byte = FilterByte(source);
        if (byte < 0) break;
        if (type == kPFBBinary) {
            if (n > kPSFileBufferSize - 2) {
                FilterUnread(source);
                break;
            }
            slot->buffer[n++] = (unsigned char)kHexDigits[byte >> 4];
            slot->buffer[n++] = (unsigned char)kHexDigits[byte & 15];
        } else {
            slot->buffer[n++] = (unsigned char)(type == kPFBText && byte == '\r' ? '\n' : byte);
        }
        if (type != 0) slot->state32--;
    }
    if (n == 0) slot->ended = 1;
    return FilterDeliver(slot, n);
}

PSNameId PopFileAndKey(int32_t *file, uint16_t *key) {
    if (PSNameId error = ps::check({kFileType, kIntegerType})) return error;
    PSFileSlot *slot = PS_fileslot(&ps::operand(1));
    if (!slot) return PSErr.ioerror;
    *key = uint16_t(ps::integer(0));
    *file = PS_slotindex(slot);
    ps::pop(2);
    return 0;
}

} // namespace

PSNameId eexecEncode_Open(PSFileSlot *slot) {
    if (PSNameId error = ps::need(2)) return error;
    if (PS_type(ps::operand(0)) != kIntegerType) return PSErr.typecheck;
    uint16_t key = uint16_t(ps::integer(0));
    int32_t target, closeSource;
    PSNameId error = Prepare_FilterTarget(&ps::operand(1), &target, &closeSource, "eexecEncode");
    if (error) return error;
    ps::pop(2);
    Filter_SetWriter(slot, eexecEncode_Flush, nullptr);
    slot->source = &PSFileSlots[target];
    slot->sourceGeneration = PSFileSlots[target].generation;
    slot->closeSource = closeSource;
    slot->state16 = int16_t(key);
    return 0;
}

PSNameId eexecDecode_Open(PSFileSlot *slot) {
    int32_t source = -1;
    uint16_t key = 0;
    PSNameId error = PopFileAndKey(&source, &key);
    if (error) return error;
    Filter_SetReader(slot, eexecDecode_Fill, nullptr);
    (void)Filter_AttachSource(slot, source, 0, nullptr); // no dictionary: can't fail
    slot->state16 = int16_t(key);
    slot->state32 = kEexecUndecided;
    return 0;
}

PSNameId PFBDecode_Open(PSFileSlot *slot) {
    int32_t source;
    PSNameId error = Filter_PopFile(&source);
    if (error) return error;
    Filter_SetReader(slot, PFBDecode_Fill, nullptr);
    (void)Filter_AttachSource(slot, source, 0, nullptr); // no dictionary: can't fail
    slot->state16 = kPFBUndecided;
    slot->state32 = 0;
    return 0;
}
