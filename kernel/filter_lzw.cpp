// LZWDecode and LZWEncode (the PostScript and PDF form, with the early change of code width).
#include "kernel/filter_internal.h"

#include <cstring>

namespace {

// Decoding turns codes into strings through a growing table; encoding writes literal codes only
// and so never compresses. LZWDecode_Fill pulls codes with ReadCode, unwinds them into pending and
// copies from there to the window, with its state in the LZWDecoder that the slot's handle owns
// from open to close. The encoder keeps its leftover bits and its counter in the slot and clears
// the table after every 252 bytes. A decoder then stands at next = 258 + 251 = 509, short of the
// 511 that widens codes, so 9 bits serve throughout.
inline constexpr int kLZWCodesPerClear = 252;

// Each entry is its prefix code and last byte; strings are unwound into pending.
struct LZWDecoder {
    int width;
    uint32_t bits; // bits read and not used yet
    int bitCount;
    int previous; // -1 before the first code
    // The code the next new entry will get; 258 straight after a clear.
    int next;
    bool done;
    int pendingStart, pendingEnd; // the undelivered bytes of pending
    uint16_t prefix[kLZWTableSize];
    unsigned char suffix[kLZWTableSize];
    // The first byte of each string, kept so that AddEntry needs no walk down the prefixes.
    unsigned char first[kLZWTableSize];
    uint16_t length[kLZWTableSize];
    // Large enough for any string: entry 258 has 2 bytes and each later entry can be at most one
    // byte longer, so entry 4095 has at most 3839.
    unsigned char pending[kLZWTableSize];
};

// Codes come high bit first. With no bits held and width 9, the bytes 0x80 0x0B give 0x800B >> 7 =
// 256 and leave 7 bits for the next code. A source that ends, even inside a code, counts as the
// end code.
int ReadCode(LZWDecoder *d, PSFileSlot *source) {
    while (d->bitCount < d->width) {
        int byte = source ? FilterByte(source) : -1;
        if (byte < 0) return kLZWEnd;
        d->bits = (d->bits << 8) | uint32_t(byte);
        d->bitCount += 8;
    }
    d->bitCount -= d->width;
    return int((d->bits >> d->bitCount) & ((1u << d->width) - 1));
}

// The prefix links run from the last byte to the first, so the string is filled in from its end.
// This overwrites pending, whose old bytes must all have been delivered.
void Unwind(LZWDecoder *d, int code) {
    int n = d->length[code];
    d->pendingStart = 0;
    d->pendingEnd = n;
    for (int i = n - 1; i >= 0; i--) {
        d->pending[i] = d->suffix[code];
        code = d->prefix[code];
    }
}

bool AddEntry(LZWDecoder *d, int prefix, unsigned char byte) {
    if (d->next >= kLZWTableSize) {
        LogMessage("LZWDecode ERROR: ", "string table overfull.");
        return false;
    }
    d->prefix[d->next] = uint16_t(prefix);
    d->suffix[d->next] = byte;
    d->first[d->next] = d->first[prefix];
    d->length[d->next] = uint16_t(d->length[prefix] + 1);
    d->next++;
    // Storing entry 510 makes next 511, so the following code is already read with 10 bits. At 12
    // bits the width stops growing.
    if (d->next >= (1 << d->width) - 1 && d->width < kLZWMaxWidth) d->width++;
    return true;
}

void CodeError(LZWDecoder *d, int code) {
    char text[80];
    snprintf(text, sizeof text, " Codes: Cur=%d, Old=%d, Next=%d", code, d->previous, d->next);
    LogMessage("LZWDecode ERROR: ", text);
}

int LZWDecode_Fill(PSFileSlot *slot) {
    FilterEmptyWindow(slot);
    PSFileSlot *source = FilterSource(slot);
    if (!source) return -1;
    LZWDecoder *d = static_cast<LZWDecoder *>(slot->handle.pointer);
    int n = 0;
    while (n < kPSFileBufferSize) {
        // A string longer than the room left is split here; its rest waits in pending for the next
        // fill, ahead of any new code.
        if (d->pendingStart < d->pendingEnd) {
            int part = d->pendingEnd - d->pendingStart;
            if (part > kPSFileBufferSize - n) part = kPSFileBufferSize - n;
            memcpy(slot->buffer + n, d->pending + d->pendingStart, size_t(part));
            d->pendingStart += part;
            n += part;
            continue;
        }
        // Stays set once the data has ended, so later fills read no codes beyond the end.
        if (d->done) break;
        int code = ReadCode(d, source);
        if (code == kLZWEnd) {
            d->done = true;
            break;
        }
        if (code == kLZWClear) {
            d->width = kLZWFirstWidth;
            d->next = kLZWFirstFree;
            d->previous = -1;
            continue;
        }
        // At the start and after a clear there is no earlier string to extend, so the code must be
        // a single byte and adds no entry.
        if (d->previous < 0) {
            if (code >= 256) {
                CodeError(d, code);
                d->done = true;
                PS_setslotfault(slot);
                return FilterDeliver(slot, 0);
            }
            Unwind(d, code);
        } else if (code < d->next) {
            Unwind(d, code);
            if (!AddEntry(d, d->previous, d->first[code])) {
                CodeError(d, code);
                d->done = true;
                PS_setslotfault(slot);
                return FilterDeliver(slot, 0);
            }
        } else if (code == d->next) {
            // The code names the very entry this step creates, so it is added before it is
            // unwound. With previous = 65 and next = 258, code 258 becomes the bytes 65 65.
            if (!AddEntry(d, d->previous, d->first[d->previous])) {
                CodeError(d, code);
                d->done = true;
                PS_setslotfault(slot);
                return FilterDeliver(slot, 0);
            }
            Unwind(d, code);
        } else {
            char text[64];
            snprintf(text, sizeof text, "Suffix code=%d, out of table=%d.", code, d->next);
            LogMessage("LZWDecode ERROR: ", text);
            CodeError(d, code);
            d->done = true;
            PS_setslotfault(slot);
            return FilterDeliver(slot, 0);
        }
        d->previous = code;
    }
    return FilterDeliver(slot, n);
}

int LZWDecode_Close(PSFileSlot *slot) {
    xfree(slot->handle.pointer, "LZW");
    slot->handle.pointer = nullptr;
    return 0;
}

// LZWEncode: state16 the pending bits, state32 their number; object.value.integer counts
// the codes since the last clear-table code.
void PutCode(PSFileSlot *slot, int code) {
    // At most 7 bits wait between calls. With none waiting, code 256 writes 0x80 and keeps one 0
    // bit; code 65 then makes 10 bits, writes 0x10 and keeps the bits 01.
    uint32_t bits = (uint32_t(uint16_t(slot->state16)) << 9) | uint32_t(code);
    int count = slot->state32 + 9;
    int32_t target = PS_slotindex(slot->source);
    while (count >= 8) {
        count -= 8;
        PS_writebyte(target, int((bits >> count) & 0xFF));
    }
    slot->state16 = int16_t(bits & ((1u << count) - 1));
    slot->state32 = count;
}

int LZWEncode_Flush(PSFileSlot *slot) {
    int n = int(slot->cur - slot->buffer);
    if (FilterSource(slot)) {
        for (int i = 0; i < n; i++) {
            // The counter is 0 at the first byte and again after each 252, so a clear goes out
            // only when another byte follows it.
            if (slot->object.value.integer == 0) PutCode(slot, kLZWClear);
            PutCode(slot, slot->buffer[i]);
            if (++slot->object.value.integer == kLZWCodesPerClear) slot->object.value.integer = 0;
        }
    } else if (n) {
        PS_setslotfault(slot);
    }
    Filter_ResetWriteWindow(slot);
    return n;
}

// This does not flush the window, so the last bytes must have gone through LZWEncode_Flush before.
// An empty stream comes out as 0x80 0x40 0x40: codes 256 and 257 make 18 bits, and the last two
// are padded with zeros on the right.
int LZWEncode_Close(PSFileSlot *slot) {
    if (!FilterSource(slot)) return 0;
    // nothing written: the stream is a clear code and the end
    bool empty = slot->count - (slot->end - slot->cur) == 0;
    if (slot->object.value.integer == 0 && empty) PutCode(slot, kLZWClear);
    PutCode(slot, kLZWEnd);
    if (slot->state32 > 0) {
        PS_writebyte(PS_slotindex(slot->source), (slot->state16 << (8 - slot->state32)) & 0xFF);
    }
    return 0;
}

} // namespace

PSNameId LZWDecode_Open(PSFileSlot *slot) {
    const PSObject *dict;
    PSNameId error = Filter_PopSource(slot, "LZWDecode", &dict);
    if (error) return error;
    LZWDecoder *d = static_cast<LZWDecoder *>(xmalloc(sizeof(LZWDecoder), "LZW"));
    if (!d) {
        // The operand is already popped and the source attached, so a source due to close with the
        // filter must be closed here.
        if (slot->closeSource)
            (void)PS_closefile(slot->closeSource - 1); // our source slot: can't fail
        return PSErr.ioerror;
    }
    memset(d, 0, sizeof *d);
    // The single-byte entries are set up once; a clear leaves them alone because it only moves
    // next back to 258.
    for (int i = 0; i < 256; i++) {
        d->suffix[i] = d->first[i] = (unsigned char)i;
        d->length[i] = 1;
    }
    d->width = kLZWFirstWidth;
    d->previous = -1;
    d->next = kLZWFirstFree;
    slot->handle.pointer = d;
    Filter_SetReader(slot, LZWDecode_Fill, LZWDecode_Close);
    return 0;
}

PSNameId LZWEncode_Open(PSFileSlot *slot) {
    if (PSNameId error = ps::need(1)) return error;
    int32_t target, closeSource;
    PSNameId error = Prepare_FilterTarget(&ps::operand(0), &target, &closeSource, "LZWEncode");
    if (error) return error;
    // Popped only once the target is ready, so a failed preparation leaves the operand for the
    // error handling.
    ps::pop(1);
    Filter_SetWriter(slot, LZWEncode_Flush, LZWEncode_Close);
    slot->source = &PSFileSlots[target];
    slot->sourceGeneration = PSFileSlots[target].generation;
    slot->closeSource = closeSource;
    slot->state16 = 0;
    slot->state32 = 0;
    slot->object = PS_makeint(0);
    return 0;
}
