// SubFileDecode, NullEncode, stringDecode, ProcDecode and ReusableStreamDecode.
#include "kernel/filter_internal.h"
#include "kernel/kernel_internal.h"

#include <algorithm>
#include <cstring>

int32_t PSReusableStreamMaxKB = kPSReusableStreamMaxKB;

namespace {

// The match state of SubFileDecode with an end-of-data string.
struct SubFileMatch {
    int32_t matched;                  // length of the prefix of the string that ends the input
    int32_t releaseStart, releaseEnd; // bytes of a broken match still to deliver
    unsigned char release[1];         // room for the string's length + 1
};

// The longest prefix of text[0..n) that is also a suffix of it, shorter than n.
int32_t Fallback(const unsigned char *eod, const unsigned char *text, int32_t n) {
    for (int32_t k = n - 1; k > 0; k--) {
        if (memcmp(eod, text + n - k, size_t(k)) == 0) return k;
    }
    return 0;
}

int SubFile_Fill(PSFileSlot *slot) {
    FilterEmptyWindow(slot);
    PSFileSlot *source = FilterSource(slot);
    if (!source) return -1;
    if (slot->ended) return 0;
    const unsigned char *eod = slot->object.value.string;
    int32_t eodLength = slot->object.length;
    SubFileMatch *m = static_cast<SubFileMatch *>(slot->handle.pointer);
    int n = 0;
    while (n < kPSFileBufferSize) {
        if (m && m->releaseStart < m->releaseEnd) {
            slot->buffer[n++] = m->release[m->releaseStart++];
            continue;
        }
        if (eodLength == 0 && slot->state16 && slot->state32 == 0) {
            slot->ended = 1;
            break;
        }
        int byte = FilterByte(source);
        if (byte < 0) {
            slot->ended = 1;
            break;
        }
        if (eodLength == 0) {
            slot->buffer[n++] = (unsigned char)byte;
            if (slot->state16) slot->state32--;
            continue;
        }
        // the matched prefix followed by the byte, and its new match
        memcpy(m->release, eod, size_t(m->matched));
        m->release[m->matched] = (unsigned char)byte;
        int32_t total = m->matched + 1;
        int32_t next =
            memcmp(m->release, eod, size_t(total)) == 0 ? total : Fallback(eod, m->release, total);
        bool counting = slot->state32 > 0;
        if (counting)
            slot->buffer[n++] = (unsigned char)byte;
        else {
            m->releaseStart = 0;
            m->releaseEnd = total - next;
        }
        m->matched = next;
        if (next == eodLength) {
            m->matched = 0;
            if (!counting || --slot->state32 == 0) {
                m->releaseEnd = m->releaseStart; // the occurrence itself is not delivered
                slot->ended = 1;
                break;
            }
        }
    }
    return FilterDeliver(slot, n);
}

int SubFile_Close(PSFileSlot *slot) {
    if (slot->handle.pointer) xfree(slot->handle.pointer, "SubFileDecode");
    slot->handle.pointer = nullptr;
    return 0;
}

PSNameId SubFileOperands(const PSObject **dict, PSObject *eod, int32_t *count) {
    if (PSNameId error = ps::need(2)) return error;
    const PSObject &top = ps::operand(0);
    if (PS_type(top) == kDictType) {
        const PSObject *string = Filter_DictValue(&top, "EODString");
        const PSObject *number = Filter_DictValue(&top, "EODCount");
        if (!string || !number) return PSErr.undefined;
        if (PS_type(*string) != kStringType || PS_type(*number) != kIntegerType) {
            return PSErr.typecheck;
        }
        if (number->value.integer < 0) return PSErr.rangecheck;
        *eod = *string;
        *count = number->value.integer;
        *dict = &top;
        return 0;
    }
    if (PSNameId error = ps::need(3)) return error;
    const PSObject &number = ps::operand(1);
    if (PS_type(top) != kStringType || PS_type(number) != kIntegerType) return PSErr.typecheck;
    if (number.value.integer < 0) return PSErr.rangecheck;
    *eod = top;
    *count = number.value.integer;
    ps::pop(2);
    *dict = nullptr;
    return 0;
}

// The data of a ReusableStreamDecode slot (its aux).
struct ReusableData {
    int64_t size;
    unsigned char *bytes;
};

int Reusable_Fill(PSFileSlot *slot) {
    const ReusableData *data = static_cast<const ReusableData *>(slot->aux);
    int64_t at = slot->count;
    int64_t n = std::clamp<int64_t>(data->size - at, 0, kPSFileBufferSize);
    slot->cur = data->bytes + at;
    slot->end = slot->cur + n;
    slot->count += n;
    return int(n);
}

int Reusable_Seek(PSFileSlot *slot, int64_t position) {
    const ReusableData *data = static_cast<const ReusableData *>(slot->aux);
    position = std::clamp<int64_t>(position, 0, data->size);
    slot->cur = slot->end = data->bytes + position;
    slot->count = position;
    return 0;
}

int Reusable_Close(PSFileSlot *slot) {
    ReusableData *data = static_cast<ReusableData *>(slot->aux);
    if (!data) return 0;
    xfree(data->bytes, "BufferChunk_2");
    xfree(data, "ReusableData");
    slot->aux = nullptr;
    return 0;
}

// After a filter's procedure ran: the operands below floor are those of the operator reading
// or writing the filter. A procedure that took some of them faults the slot, and the stack is
// filled up to floor again with nulls, so that the operator ends with ioerror instead of
// working on operands that are gone.
void KeepOperatorOperands(PSFileSlot *slot, int32_t floor) {
    if (ps::operand_count() >= floor) return;
    PS_setslotfault(slot);
    while (ps::operand_count() < floor)
        ps::push(PS_makeobject(kNullType));
}

int Proc_Fill(PSFileSlot *slot) {
    FilterEmptyWindow(slot);
    if (slot->ended) return 0;
    int32_t before = ps::operand_count();
    PSNameId error = PS_exec(slot->object.value.array, slot->object.length, nullptr);
    if (error) {
        LogMessage("ProcDecode_Read ERROR: ", "Execution Error");
        (void)PS_handleerror(error); // reported; the data end
        slot->ended = 1;
        KeepOperatorOperands(slot, before);
        return -1;
    }
    if (ps::operand_count() <= before) { // the operands below are not the procedure's
        LogMessage("ProcDecode_Read ERROR: ", "No return");
        KeepOperatorOperands(slot, before);
        return -1;
    }
    PSObject result = ps::operand(0);
    ps::pop(1);
    if (PS_type(result) != kStringType) {
        LogMessage("ProcDecode_Read ERROR: ", "Wrong Type");
        slot->ended = 1;
        return -1;
    }
    if (result.length == 0) {
        slot->ended = 1;
        return 0;
    }
    slot->cur = result.value.string;
    slot->end = slot->cur + result.length;
    slot->count += result.length;
    return result.length;
}

int NullEncode_Flush(PSFileSlot *slot) {
    int n = int(slot->cur - slot->buffer);
    PSFileSlot *target = FilterSource(slot);
    if (target)
        PS_writebytes(PS_slotindex(target), slot->buffer, size_t(n));
    else if (n)
        PS_setslotfault(slot);
    Filter_ResetWriteWindow(slot);
    return n;
}

// A procedure target: the procedure takes the string of the bytes written since its last call
// and a boolean, and leaves the string the next bytes go into. The first write finds the window
// empty and asks for a buffer with an empty string; the last flush, when the filter is closed,
// hands over the rest with false and drops what the procedure leaves. The position is the
// count of bytes written, also after a flushfile that passed a part of a buffer.
int NullEncode_ProcedureFlush(PSFileSlot *slot) {
    if (slot->state16) { // the procedure writes to its own filter
        PS_setslotfault(slot);
        return -1;
    }
    unsigned char *start = static_cast<unsigned char *>(slot->aux);
    PSObject written = PS_makeobject(kStringType);
    written.value.string = start;
    written.length = uint16_t(slot->cur - start);
    slot->count -= slot->end - slot->cur;
    slot->cur = slot->end = start;
    const bool last = slot->ended;
    int32_t before = ps::operand_count();
    if (PS_push(&written) || PS_pushbool(!last)) return -1;
    slot->state16 = 1;
    PSNameId error = PS_exec(slot->object.value.array, slot->object.length, nullptr);
    slot->state16 = 0;
    if (error || ps::operand_count() <= before || PS_type(ps::operand(0)) != kStringType) {
        if (!error) (void)PS_handleerror(PSErr.typecheck); // reported; the data end
        KeepOperatorOperands(slot, before);
        return -1;
    }
    PSObject buffer = ps::operand(0);
    ps::pop(1);
    if (last) return written.length;
    slot->aux = buffer.value.string;
    slot->cur = buffer.value.string;
    slot->end = slot->cur + buffer.length;
    slot->count += buffer.length;
    return written.length;
}

} // namespace

PSNameId SubFileDecode_Open(PSFileSlot *slot) {
    const PSObject *dict = nullptr;
    PSObject eod = {};
    int32_t count = 0;
    PSNameId error = SubFileOperands(&dict, &eod, &count);
    if (error) return error;
    slot->label = "SubFileDecode";
    const PSObject &source = ps::operand(dict ? 1 : 0);
    if (PS_type(source) == kStringType && eod.length == 0) {
        if (dict) ps::pop(1);
        PSObject string = ps::operand(0);
        ps::pop(1);
        int32_t length = string.length;
        if (count > 0 && count < length) length = count;
        slot->flags = kSlotNoWrite;
        slot->cur = string.value.string;
        slot->end = slot->cur + length;
        slot->count = length;
        slot->callbacks = {};
        return 0;
    }
    const PSObject *ignored;
    error = Filter_PopSource(slot, "SubFileDecode", &ignored);
    if (error) return error;
    Filter_SetReader(slot, SubFile_Fill, SubFile_Close);
    slot->object = eod;
    slot->state16 = count > 0; // a byte or occurrence count is in force
    slot->state32 = count;
    slot->handle.pointer = nullptr;
    if (eod.length > 0) {
        SubFileMatch *m = static_cast<SubFileMatch *>(
            xmalloc(sizeof(SubFileMatch) + eod.length, "SubFileDecode"));
        if (!m) return PSErr.VMerror;
        m->matched = m->releaseStart = m->releaseEnd = 0;
        slot->handle.pointer = m;
    }
    return 0;
}

PSNameId stringDecode_Open(PSFileSlot *slot) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject string = ps::operand(0);
    if (PS_type(string) != kStringType) return PSErr.typecheck;
    ps::pop(1);
    slot->flags = kSlotNoWrite;
    slot->object = string;
    slot->cur = string.value.string;
    slot->end = slot->cur + string.length;
    slot->count = string.length;
    slot->callbacks = {};
    return 0;
}

PSNameId ProcDecode_Open(PSFileSlot *slot) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject proc = ps::operand(0);
    int type = PS_type(proc);
    if (type != kArrayType && type != kPackedArrayType) return PSErr.typecheck;
    ps::pop(1);
    Filter_SetReader(slot, Proc_Fill, nullptr);
    slot->object = proc;
    return 0;
}

void ProcedureTarget_Open(PSFileSlot *slot, const PSObject &procedure) {
    Filter_SetWriter(slot, NullEncode_ProcedureFlush, nullptr);
    slot->object = procedure;
    slot->aux = slot->buffer;
    slot->state16 = 0;
}

PSNameId NullEncode_Open(PSFileSlot *slot) {
    if (PSNameId error = ps::need(1)) return error;
    // The parameter dictionary, not read, above the target or below it.
    const bool dictAbove = PS_type(ps::operand(0)) == kDictType && ps::operand_count() > 1;
    PSObject target = ps::operand(dictAbove ? 1 : 0);
    if (PS_type(target) == kFileType) {
        PSFileSlot *file = PS_fileslot(&target);
        if (!file) return PSErr.ioerror;
        Filter_SetWriter(slot, NullEncode_Flush, nullptr);
        slot->source = file;
        slot->sourceGeneration = file->generation;
    } else if (PS_type(target) == kStringType) {
        slot->flags = kSlotNoRead;
        slot->callbacks = {};
        slot->object = target;
        slot->cur = target.value.string;
        slot->end = slot->cur + target.length;
        slot->count = target.length;
    } else if (PS_isarray(target)) {
        ProcedureTarget_Open(slot, target);
    } else {
        return PSErr.typecheck;
    }
    ps::pop(dictAbove ? 2 : 1);
    if (!dictAbove && ps::operand_count() > 0 && PS_type(ps::operand(0)) == kDictType) ps::pop(1);
    return 0;
}

PSNameId ReusableStreamDecode_Open(PSFileSlot *slot) {
    const PSObject *dict;
    PSNameId error = Filter_PopSource(slot, "ReusableStreamDecode", &dict);
    if (error) return error;
    PSObject parameters = dict ? *dict : PS_makeobject(kNullType);
    const PSObject *filter = Filter_DictValue(&parameters, "Filter");
    if (filter) {
        PSObject names[1] = {*filter};
        const PSObject *list = names;
        int32_t count = 1;
        if (PS_type(*filter) == kArrayType) {
            list = filter->value.array;
            count = filter->length;
        }
        const PSObject *parms = Filter_DictValue(&parameters, "DecodeParms");
        for (int32_t i = 0; i < count; i++) {
            if (PS_type(list[i]) != kNameType) return PSErr.typecheck;
            const PSObject *p = parms;
            if (p && PS_type(*p) == kArrayType) p = i < p->length ? &p->value.array[i] : nullptr;
            PSObject file = PS_makefile(PS_slotindex(slot->source));
            if (PSNameId pushed = PS_push(&file)) return pushed;
            if (p && PS_type(*p) == kDictType) {
                if (PSNameId pushed = PS_push(p)) return pushed;
            }
            int32_t index;
            error = Open_Filter(list[i].value.name, &index);
            if (error) return error;
            PSFileSlots[index].closeSource = slot->closeSource;
            slot->closeSource = index + 1;
            slot->source = &PSFileSlots[index];
            slot->sourceGeneration = PSFileSlots[index].generation;
        }
    }
    // The whole source is read into memory, at most PSReusableStreamMaxKB: VMerror past it,
    // or when memory runs out, never a stream cut short.
    const size_t limit = size_t(std::max<int32_t>(PSReusableStreamMaxKB, 0)) * 1024;
    size_t size = 0, room = std::min<size_t>(kPSFileBufferSize, limit);
    unsigned char *data =
        static_cast<unsigned char *>(xmalloc(std::max<size_t>(room, 1), "BufferChunk_2"));
    ReusableData *record =
        static_cast<ReusableData *>(xmalloc(sizeof(ReusableData), "ReusableData"));
    int32_t source = PS_slotindex(slot->source);
    PSNameId failure = data && record ? 0 : PSErr.VMerror;
    while (!failure) {
        if (size == room) {
            // One byte past the limit tells a source of exactly the limit from a longer one.
            size_t larger = room >= limit ? limit + 1 : std::min(room * 2, limit);
            unsigned char *bigger = static_cast<unsigned char *>(xmalloc(larger, "BufferChunk_2"));
            if (!bigger) {
                failure = PSErr.VMerror;
                break;
            }
            memcpy(bigger, data, size);
            xfree(data, "BufferChunk_2");
            data = bigger;
            room = larger;
        }
        size_t got = PS_readbytes(source, data + size, room - size);
        if (got == 0) break;
        size += got;
        if (size > limit) failure = PSErr.VMerror;
    }
    if (failure) {
        LogFormat("ERROR: ReusableStreamDecode: ", "more data than the %d KB it may hold in memory",
                  PSReusableStreamMaxKB);
        if (data) xfree(data, "BufferChunk_2");
        if (record) xfree(record, "ReusableData");
        return failure;
    }
    *record = {int64_t(size), data};
    Filter_SetReader(slot, Reusable_Fill, Reusable_Close);
    slot->callbacks.seek = Reusable_Seek;
    slot->aux = record;
    return 0;
}

int64_t ReusableStream_Size(const PSFileSlot *slot) {
    return slot->aux ? static_cast<const ReusableData *>(slot->aux)->size : 0;
}
