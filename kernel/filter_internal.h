// Shared pieces of the kernel's filters.
#pragma once

#include "kernel/kernel.h"
#include "kernel/operands.h"

// The codes and table of LZW data (the PostScript and PDF form, with the early change).
inline constexpr int kLZWClear = 256;
inline constexpr int kLZWEnd = 257;
inline constexpr int kLZWFirstFree = 258;
inline constexpr int kLZWTableSize = 4096;
inline constexpr int kLZWFirstWidth = 9;
inline constexpr int kLZWMaxWidth = 12;

// A filter's constructor: pops its own operands and fills in the slot; 0 or an error.
typedef PSNameId (*PSFilterOpen)(PSFileSlot *slot);

// The slot's source, or null when it is gone or has been handed to another stream since.
inline PSFileSlot *FilterSource(PSFileSlot *slot) {
    PSFileSlot *source = slot->source;
    if (!source || source->saveLevel < 0 || source->generation != slot->sourceGeneration) {
        return nullptr;
    }
    return source;
}

// The next byte of a slot through its window; -1 at the end.
inline int FilterByte(PSFileSlot *source) {
    return source->cur < source->end ? *source->cur++ : PS_getc(PS_slotindex(source));
}

// Gives back the byte just read (it is still in the window).
inline void FilterUnread(PSFileSlot *source) {
    source->cur--;
}

// Starts a decoding fill: the window empty at the buffer.
inline void FilterEmptyWindow(PSFileSlot *slot) {
    slot->cur = slot->end = slot->buffer;
}

// Ends a fill that produced n bytes. A filter whose source failed fails when its data ends.
inline int FilterDeliver(PSFileSlot *slot, int n) {
    if (n == 0 && slot->source && PS_slotfault(PS_slotindex(slot->source))) {
        PS_setslotfault(slot);
    }
    slot->end = slot->buffer + n;
    slot->count += n;
    return n;
}

// Aims a decoding filter at its source and reads CloseSource from the dictionary (or none).
[[nodiscard]] PSNameId Filter_AttachSource(PSFileSlot *slot, int32_t source, int32_t closeSource,
                                           const PSObject *dict);
// Pops the source operand (and the optional dictionary below it when dict is set) of a
// decoding filter and attaches it; *dict receives the dictionary or null.
[[nodiscard]] PSNameId Filter_PopSource(PSFileSlot *slot, const char *label, const PSObject **dict);
// Pops a file operand and gives its slot index.
[[nodiscard]] PSNameId Filter_PopFile(int32_t *index);
// The value of a key of a dictionary, or null.
const PSObject *Filter_DictValue(const PSObject *dict, const char *key);
// Reads an integer parameter: 0 (also when absent) or typecheck.
[[nodiscard]] PSNameId Filter_DictInt(const PSObject *dict, const char *key, int32_t *value);
// A decoding filter that sets up a read-only slot with a fill and a close.
void Filter_SetReader(PSFileSlot *slot, int (*fill)(PSFileSlot *), int (*close)(PSFileSlot *));
void Filter_SetWriter(PSFileSlot *slot, int (*flush)(PSFileSlot *), int (*close)(PSFileSlot *));
// The end of a writer's flush: an empty window at the position the written bytes reached, so
// that fileposition counts every byte written to the filter.
void Filter_ResetWriteWindow(PSFileSlot *slot);

[[nodiscard]] PSNameId ASCIIHexDecode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId ASCII85Decode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId RunLengthDecode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId FlateEncode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId FlateDecode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId LZWDecode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId LZWEncode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId eexecEncode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId eexecDecode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId PFBDecode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId SubFileDecode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId NullEncode_Open(PSFileSlot *slot);
// Makes a writable slot whose bytes go to a procedure, as NullEncode's procedure target.
void ProcedureTarget_Open(PSFileSlot *slot, const PSObject &procedure);
[[nodiscard]] PSNameId stringDecode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId ProcDecode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId ReusableStreamDecode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId DCTDecode_Open(PSFileSlot *slot);
[[nodiscard]] PSNameId CCITTFaxDecode_Open(PSFileSlot *slot);
int DCTDecode_Read(PSFileSlot *slot);
int CCITTFaxDecode_Read(PSFileSlot *slot);

// The pass-through slot of an image filter, taken from Image_PassThrough when it starts
// reading. The slot may be closed and handed out again while the filter lives, so the copy
// goes only to the stream that was there then.
struct PSPassThroughTarget {
    PSFileSlot *slot;
    uint16_t generation;

    void Take() {
        slot = Image_PassThrough;
        generation = slot ? slot->generation : 0;
    }
    void Write(const unsigned char *bytes, size_t n) const {
        if (slot && n && slot->saveLevel >= 0 && slot->generation == generation)
            PS_writebytes(PS_slotindex(slot), bytes, n);
    }
};
