// The built-in filter registry, the operator filter's lookup and the preparation of sources.
#include "kernel/file_internal.h"
#include "kernel/filter_internal.h"

#include <cstring>

namespace {

// Filters are found by name in a fixed table and built in a slot that Open_Filter claims and, when
// the constructor fails, gives back. A decoder's constructor can call Filter_PopSource, which
// readies the source through Prepare_FilterSource and ties it to the slot through
// Filter_AttachSource; encoders have Prepare_FilterTarget. The slot to close along with a filter
// is stored as its index plus one, so that 0 can mean none. Faults are recorded with the slot's
// generation, so a later user of the same slot does not inherit them.
struct PSFilterEntry {
    PSFilterOpen open;
    const char *name;
};

// BufferWrite_Open gives no error back, so this wrapper lends it the constructor form and answers
// 0.
PSNameId BufferWriteFilter(PSFileSlot *slot) {
    BufferWrite_Open(slot);
    return 0;
}

PSNameId BufferReadFilter(PSFileSlot *slot) {
    BufferRead_Open(slot);
    return 0;
}

// The null pair ends the search in Open_Filter, so new entries go above it. The names also serve
// as slot labels.
PSFilterEntry FilterTable[] = {
    {BufferWriteFilter, "BufferWrite"},
    {BufferReadFilter, "BufferRead"},
    {eexecEncode_Open, "eexecEncode"},
    {eexecDecode_Open, "eexecDecode"},
    {PFBDecode_Open, "PFBDecode"},
    {ASCII85Decode_Open, "ASCII85Decode"},
    {ASCIIHexDecode_Open, "ASCIIHexDecode"},
    {LZWDecode_Open, "LZWDecode"},
    {LZWEncode_Open, "LZWEncode"},
    {RunLengthDecode_Open, "RunLengthDecode"},
    {FlateEncode_Open, "FlateEncode"},
    {FlateDecode_Open, "FlateDecode"},
    {ProcDecode_Open, "ProcDecode"},
    {stringDecode_Open, "stringDecode"},
    {SubFileDecode_Open, "SubFileDecode"},
    {NullEncode_Open, "NullEncode"},
    {ReusableStreamDecode_Open, "ReusableStreamDecode"},
    {DCTDecode_Open, "DCTDecode"},
    {CCITTFaxDecode_Open, "CCITTFaxDecode"},
    {nullptr, nullptr},
};

} // namespace

void PS_setslotfault(PSFileSlot *slot) {
    if (slot->flags & kSlotNoWrite) slot->ended = 1; // a reader's data ends here
    // The plus one keeps a mark from being 0, which stands for no fault: generation 0 is stored as
    // 1.
    PSKernel.files.faultGenerations[PS_slotindex(slot)] = uint32_t(slot->generation) + 1;
}

void PS_clearslotfaults() {
    memset(PSKernel.files.faultGenerations, 0, sizeof PSKernel.files.faultGenerations);
}

PSNameId PS_slotfault(int32_t slot) {
    if (slot < 0 || slot >= kPSFileSlotCount) return 0;
    // A mark left by another generation of the slot does not match and counts as no fault.
    if (PSKernel.files.faultGenerations[slot] != uint32_t(PSFileSlots[slot].generation) + 1)
        return 0;
    return PSErr.ioerror;
}

PSNameId Open_Filter(PSNameId id, int32_t *index) {
    const char *name = PS_nametext(id);
    int32_t slot = PS_newfileslot(name);
    if (slot < 0) {
        LogMessage("ERROR: Not enought free file handlers for: ", name);
        return PSErr.limitcheck;
    }
    const PSFilterEntry *entry = FilterTable;
    // names are compared as texts: the name pool is made anew by each interpreter start
    while (entry->name && strcmp(entry->name, name) != 0)
        entry++;
    if (!entry->name) {
        LogMessage("Call unknown Filter: ", name);
        return PSErr.undefinedfiltername;
    }
    PSFileSlot &s = PSFileSlots[slot];
    PSKernel.files.faultGenerations[slot] = 0;
    // The slot is claimed before the constructor runs, since the constructor may ask for a further
    // slot for a string or procedure source.
    s.saveLevel = int16_t(PSSaveLevel());
    PSNameId error = entry->open(&s);
    // The filter's own slot is given back here, so a constructor that fails has only to close the
    // source slot it made.
    if (error) {
        s.saveLevel = -1;
        s.flags = kSlotFreeFlags;
        return error;
    }
    s.label = entry->name;
    *index = slot;
    return 0;
}

// The filter's operands must already be on the operand stack, just as for the operator.
PSNameId kernel::open_filter_by_name(const char *name, int32_t *index) {
    return Open_Filter(PS_nameid(name, kPSNameKeep), index);
}

// The empty window sends the first read to fill. Source, closeSource and handle are not touched,
// so a constructor may set them before or after this call.
void Filter_SetReader(PSFileSlot *slot, int (*fill)(PSFileSlot *), int (*close)(PSFileSlot *)) {
    slot->flags = kSlotNoWrite;
    slot->count = 0;
    slot->cur = slot->end = slot->buffer;
    slot->callbacks = {fill, nullptr, close, nullptr};
}

// With count 0 and no free room in the window, the write position starts at 0.
void Filter_SetWriter(PSFileSlot *slot, int (*flush)(PSFileSlot *), int (*close)(PSFileSlot *)) {
    slot->flags = kSlotNoRead;
    slot->count = 0;
    slot->cur = slot->end = slot->buffer;
    slot->callbacks = {nullptr, flush, close, nullptr};
}

void Filter_ResetWriteWindow(PSFileSlot *slot) {
    // The count covers the window up to its end, so the unused room is taken off: a count of 512
    // with 100 bytes free gives position 412.
    PS_resetwindow(slot, slot->count - (slot->end - slot->cur));
}

// The slot of a file operand: 0 with its index, or ioerror when the file was closed.
static PSNameId FileOperandSlot(const PSObject *object, int32_t *index) {
    PSFileSlot *slot = PS_fileslot(object);
    if (!slot) return PSErr.ioerror;
    *index = PS_slotindex(slot);
    return 0;
}

// A file operand is used as it is, with closeSource 0, because it belongs to the program. A string
// or procedure gets a slot of its own that must close with the filter: slot 6 gives closeSource 7.
// After success the caller owns that slot and must close it if a later step fails.
PSNameId Prepare_FilterSource(const PSObject *object, int32_t *index, int32_t *closeSource,
                              const char *label) {
    *closeSource = 0;
    int type = PS_type(*object);
    if (type == kFileType) return FileOperandSlot(object, index);
    if (type != kStringType && !PS_isprocedure(*object)) {
        LogMessage("Prepare_FilterSource: ", "Wrong source Type");
        return PSErr.typecheck;
    }
    int32_t slot;
    if (type == kStringType) {
        PSNameId error = PS_stringfile(object->value.string, object->length, &slot);
        if (error) return error;
        PSFileSlots[slot].label = ".StringDecode.";
        PSFileSlots[slot].callbacks.seek = nullptr;
    } else {
        slot = PS_newfileslot(label);
        if (slot < 0) return PSErr.limitcheck;
        PSFileSlot &s = PSFileSlots[slot];
        s.saveLevel = int16_t(PSSaveLevel());
        // ProcDecode_Open takes its procedure from the stack, so a copy is pushed for it; the
        // caller's operand stays below and is popped by the caller.
        PSNameId error = PS_push(object);
        if (!error) error = ProcDecode_Open(&s);
        if (error) {
            s.saveLevel = -1;
            s.flags = kSlotFreeFlags;
            return error;
        }
        s.label = ".ProcDecode.";
    }
    *index = slot;
    *closeSource = slot + 1;
    return 0;
}

// The operand is not popped here, and the closeSource rule is the same as for sources.
PSNameId Prepare_FilterTarget(const PSObject *object, int32_t *index, int32_t *closeSource,
                              const char *label) {
    *closeSource = 0;
    int type = PS_type(*object);
    if (type == kFileType) return FileOperandSlot(object, index);
    if (type != kStringType && !PS_isprocedure(*object)) {
        LogMessage("Prepare_FilterTarget: ", "Wrong source Type");
        return PSErr.typecheck;
    }
    int32_t slot = PS_newfileslot(label);
    if (slot < 0) return PSErr.limitcheck;
    PSFileSlot &s = PSFileSlots[slot];
    s.saveLevel = int16_t(PSSaveLevel());
    if (type == kStringType) {
        s.flags = kSlotNoRead;
        s.object = *object;
        // The string itself is the window, so bytes land in it directly with no buffer between.
        s.cur = object->value.string;
        s.end = s.cur + object->length;
        // The whole string counts as window, which makes the position come out right: for length
        // 10 with 4 bytes written, 10 - 6 = 4.
        s.count = object->length;
        s.label = ".StringEncode.";
    } else {
        ProcedureTarget_Open(&s, *object);
        s.label = ".ProcEncode.";
    }
    *index = slot;
    *closeSource = slot + 1;
    return 0;
}

// A missing dictionary, an operand of another type, an unusable key and an absent key all give
// null. The result points into the dictionary's own entries, so use it before the dictionary
// changes.
const PSObject *Filter_DictValue(const PSObject *dict, const char *key) {
    if (!dict || PS_type(*dict) != kDictType) return nullptr;
    PSObject name = PS_makename(PS_nameid(key, kPSNameKeep), false);
    int32_t stored;
    if (PS_dictkey(&name, kPSNameKeep, &stored)) return nullptr;
    int32_t at = PS_known(dict->value.dict, stored);
    return at >= 0 ? &dict->value.dict->entries[at].value : nullptr;
}

// An absent key leaves the value untouched, so the caller sets the default beforehand.
PSNameId Filter_DictInt(const PSObject *dict, const char *key, int32_t *value) {
    const PSObject *found = Filter_DictValue(dict, key);
    if (!found) return 0;
    if (PS_type(*found) != kIntegerType) return PSErr.typecheck;
    *value = found->value.integer;
    return 0;
}

// Without a dictionary or the key the flag is 0, so the source stays open when the filter closes.
PSNameId Get_FilterCloseSource(const PSObject *dict, int *flag) {
    *flag = 0;
    const PSObject *found = Filter_DictValue(dict, "CloseSource");
    if (!found) return 0;
    if (PS_type(*found) != kBooleanType) return PSErr.typecheck;
    *flag = found->value.boolean != 0;
    return 0;
}

PSNameId Filter_AttachSource(PSFileSlot *slot, int32_t source, int32_t closeSource,
                             const PSObject *dict) {
    int flag;
    // Read before the slot is changed, so a CloseSource of the wrong type leaves the filter
    // unattached.
    PSNameId error = Get_FilterCloseSource(dict, &flag);
    if (error) {
        if (closeSource) (void)PS_closefile(closeSource - 1); // our source slot: can't fail
        return error;
    }
    slot->source = &PSFileSlots[source];
    slot->sourceGeneration = PSFileSlots[source].generation;
    // A slot made for a string or procedure closes with the filter whatever CloseSource says. A
    // program's file does so only when the flag is true: source 5 then gives 6.
    slot->closeSource = closeSource ? closeSource : flag ? source + 1 : 0;
    return 0;
}

PSNameId Filter_PopSource(PSFileSlot *slot, const char *label, const PSObject **dict) {
    *dict = nullptr;
    if (PSNameId error = ps::need(1)) return error;
    int32_t depth = 0;
    // An optional dictionary lies above the source, so the source is operand 1 when there is one
    // and operand 0 otherwise.
    if (PS_type(ps::operand(0)) == kDictType) {
        if (PSNameId error = ps::need(2)) return error;
        *dict = &ps::operand(0);
        depth = 1;
    }
    int32_t source, closeSource;
    PSNameId error = Prepare_FilterSource(&ps::operand(depth), &source, &closeSource, label);
    if (error) return error;
    // On failure this has already closed a source slot made above, so returning the error is
    // enough.
    error = Filter_AttachSource(slot, source, closeSource, *dict);
    if (error) return error;
    // Only success pops, one operand or two, so an error leaves both for the error handling.
    ps::pop(depth + 1); // the dictionary stays readable until the next push
    return 0;
}

PSNameId Filter_PopFile(int32_t *index) {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &top = ps::operand(0);
    if (PS_type(top) != kFileType) return PSErr.typecheck;
    PSFileSlot *slot = PS_fileslot(&top);
    if (!slot) return PSErr.ioerror;
    *index = PS_slotindex(slot);
    // The index is taken first, because top refers to the stack entry that this pop gives up.
    ps::pop(1);
    return 0;
}
