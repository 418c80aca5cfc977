// RunLengthDecode.
#include "kernel/filter_internal.h"

namespace {

// handle.index: the byte of a pending repeat run, or -1 for a pending literal run;
// state32: the bytes still owed (-1 after the end).
int RunLength_Fill(PSFileSlot *slot) {
    FilterEmptyWindow(slot);
    if (!slot->source) {
        LogMessage("RLE: ", "No source");
        return -1;
    }
    if (slot->ended || slot->state32 < 0) return 0;
    PSFileSlot *source = FilterSource(slot);
    int n = 0;
    while (source && n < kPSFileBufferSize) {
        // A run cut off by a full window keeps its remaining count and resumes at the next fill; a
        // new length byte is read only once nothing is owed.
        if (slot->state32 == 0) {
            int length = FilterByte(source);
            if (length < 0 || length == 128) break;
            if (length < 128) {
                slot->handle.index = -1;
                // A length byte of 2 is followed by 3 literal bytes.
                slot->state32 = length + 1;
            } else {
                int byte = FilterByte(source);
                if (byte < 0) break;
                slot->handle.index = byte;
                // A length byte of 254 gives 257 - 254 = 3 copies of the byte just read; 129 gives
                // the longest run, 128.
                slot->state32 = 257 - length;
            }
        }
        if (slot->handle.index >= 0) {
            while (slot->state32 > 0 && n < kPSFileBufferSize) {
                slot->buffer[n++] = (unsigned char)slot->handle.index;
                slot->state32--;
            }
            continue;
        }
        while (slot->state32 > 0 && n < kPSFileBufferSize) {
            int byte = FilterByte(source);
            if (byte < 0) {
                // Input ending inside a literal run drops the bytes still owed; the null source
                // then stops the outer loop too.
                slot->state32 = 0;
                source = nullptr;
                break;
            }
            slot->buffer[n++] = (unsigned char)byte;
            slot->state32--;
        }
    }
    // Only the end of the data leaves the window short. Data that end exactly at a full window are
    // noticed by the next fill, which delivers 0 bytes.
    if (n < kPSFileBufferSize) {
        slot->ended = 1;
        slot->state32 = -1;
    }
    return FilterDeliver(slot, n);
}

} // namespace

PSNameId RunLengthDecode_Open(PSFileSlot *slot) {
    const PSObject *dict;
    PSNameId error = Filter_PopSource(slot, "RunLengthDecode", &dict);
    if (error) return error;
    Filter_SetReader(slot, RunLength_Fill, nullptr);
    // Nothing owed, so the first fill starts with a length byte.
    slot->state32 = 0;
    slot->handle.index = -1;
    slot->label = "RLEDecode";
    return 0;
}
