// String and string-array files: read-only slots over bytes in memory, delivered without copies.
#include "kernel/file_internal.h"

namespace {

// The window of a string file is the string itself, so its start is end - count.
int StringSeek(PSFileSlot *slot, int64_t position) {
    unsigned char *start = slot->end - slot->count;
    if (position < 0) position = 0;
    if (position > slot->count) position = slot->count;
    slot->cur = start + position;
    return 0;
}

const PSFileCallbacks StringCallbacks = {nullptr, nullptr, nullptr, StringSeek};

// The bytes an element delivers: one less for an odd length under the pad flag.
int32_t ElementLength(const PSFileSlot *slot, const PSObject &element) {
    int32_t length = element.length;
    if (slot->state16 && (length & 1)) --length;
    return length;
}

void SetWindow(PSFileSlot *slot, const PSObject &element) {
    slot->cur = element.value.string;
    slot->end = slot->cur + ElementLength(slot, element);
}

// Elements that are no strings (stored after the open) are logged and skipped, and empty
// ones are passed over, so an empty window means the end of the array.
int StringArrayFill(PSFileSlot *slot) {
    const PSObject *elements = slot->object.value.array;
    slot->cur = slot->end;
    while (slot->handle.index < slot->object.length) {
        const PSObject &element = elements[slot->handle.index++];
        if (PS_type(element) != kStringType) {
            LogMessage("....", " wrong type of string");
            continue;
        }
        int32_t length = ElementLength(slot, element);
        if (length == 0) continue;
        SetWindow(slot, element);
        slot->count += length;
        return length;
    }
    slot->ended = 1;
    return 0;
}

int StringArraySeek(PSFileSlot *slot, int64_t position) {
    const PSObject *elements = slot->object.value.array;
    if (position <= 0) {
        slot->handle.index = 0;
        slot->count = 0;
        slot->ended = 0;
        slot->cur = slot->end = slot->buffer;
        return 0;
    }
    int64_t total = 0;
    for (int32_t i = 0; i < slot->object.length; ++i) {
        const PSObject &element = elements[i];
        if (PS_type(element) != kStringType) continue;
        int32_t length = ElementLength(slot, element);
        if (length == 0 || total + length < position) {
            total += length;
            continue;
        }
        total += length;
        SetWindow(slot, element);
        slot->cur = slot->end - (total - position);
        slot->count = total;
        slot->handle.index = i + 1;
        slot->ended = 0;
        return 0;
    }
    return -1;
}

const PSFileCallbacks StringArrayCallbacks = {StringArrayFill, nullptr, nullptr, StringArraySeek};

} // namespace

PSNameId PS_stringfile(const unsigned char *bytes, int32_t length, int32_t *slot) {
    int32_t index = PS_newfileslot("StringDecode");
    if (index < 0) return PSErr.limitcheck;
    if (length < 0) length = 0;
    PSFileSlot &s = PSFileSlots[index];
    s.flags = kSlotNoWrite;
    s.cur = const_cast<unsigned char *>(bytes); // read-only: never written through
    s.end = s.cur + length;
    s.count = length;
    s.label = "StringDecode";
    s.object = PS_makeobject(kStringType);
    s.object.length = uint16_t(length > kPSMaxLength ? kPSMaxLength : length);
    s.object.value.string = s.cur;
    s.callbacks = StringCallbacks;
    s.saveLevel = int16_t(PSSaveLevel());
    *slot = index;
    return 0;
}

PSNameId PS_stringarrayfile(const PSObject *object, int pad, int32_t *slot) {
    int type = PS_type(*object);
    if (type == kStringType) return PS_stringfile(object->value.string, object->length, slot);
    if (type != kArrayType && type != kPackedArrayType) return PSErr.typecheck;
    for (int32_t i = 0; i < object->length; ++i) {
        if (PS_type(object->value.array[i]) != kStringType) return PSErr.typecheck;
    }
    int32_t index = PS_newfileslot("StringArrayDecode");
    if (index < 0) return PSErr.limitcheck;
    PSFileSlot &s = PSFileSlots[index];
    s.flags = kSlotNoWrite;
    s.label = "StringArrayDecode";
    s.object = *object;
    s.handle.index = 0;
    s.state16 = int16_t(pad ? 1 : 0);
    s.callbacks = StringArrayCallbacks;
    s.saveLevel = int16_t(PSSaveLevel());
    *slot = index;
    return 0;
}
