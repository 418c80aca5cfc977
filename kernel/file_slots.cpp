// The file slot table: allocation and reuse of slots, the byte routines, closing, positions
// and the file layer record the data core calls.
#include "kernel/file_internal.h"
#include "platform/files.h"

#include <cstring>

namespace {

// Hands out, refills, drains and closes the records of the fixed stream table, and gives the data
// core a record of routines to reach them. A negative saveLevel marks a slot free, so a new slot
// counts as open only once its opener has set that field. Bytes pass through the window from cur
// to end; when it is used up, PS_getc and PS_putc call the slot's fill or flush. The position is
// worked out from count and the window, so end and count must move together. The generation ties
// file objects and source links to one use of a slot.
void SetFree(PSFileSlot *slot) {
    slot->saveLevel = -1;
    slot->flags = kSlotFreeFlags;
    slot->cur = slot->end = slot->buffer;
    slot->label = nullptr;
}

void DumpSlots(const char *label) {
    LogMessage("WARNING: No more files for: ", label ? label : "");
    for (int32_t i = 0; i < kPSOpenSlotCount; ++i) {
        const PSFileSlot &slot = PSFileSlots[i];
        LogFormat("Info: ", "%d: SL=%d, Name=%s Count=%lld", i, slot.saveLevel,
                  slot.label ? slot.label : "(Unknown)", (long long)slot.count);
    }
    LogMessage("End of List");
}

int32_t FindSlot(const char *label) {
    for (int32_t i = 0; i < kPSOpenSlotCount; ++i) {
        if (PSFileSlots[i].saveLevel < 0) return i;
    }
    // Reached only when no slot is free. An ended reader is reclaimed only with an empty window,
    // so decoded bytes still waiting to be read are not lost.
    for (int32_t i = 0; i < kPSOpenSlotCount; ++i) {
        PSFileSlot &slot = PSFileSlots[i];
        if (slot.ended && slot.cur == slot.end && (slot.flags & kSlotNoWrite)) {
            (void)PS_closefile(i); // an open slot: can't fail
            return i;
        }
    }
    DumpSlots(label);
    return -1;
}

// Whether an open slot above the level reads from or writes to this one.
bool IsSourceAbove(const PSFileSlot *slot, int level) {
    // The pointer alone proves nothing, because the source's slot may have been handed out again;
    // the generation must match too.
    for (const PSFileSlot &other : PSFileSlots) {
        if (other.saveLevel > level && other.source == slot &&
            other.sourceGeneration == slot->generation) {
            return true;
        }
    }
    return false;
}

int LayerOpenLevel(int32_t slot) {
    return slot >= 0 && slot < kPSOpenSlotCount ? PSFileSlots[slot].saveLevel : -1;
}

// Filters are closed before the streams they read or write, so their last bytes still reach
// their targets.
void LayerCloseAbove(int level) {
    for (;;) {
        // The search starts afresh each round because one close can free a whole closeSource
        // chain. The first open slot found is the fallback, so the loop still advances if each
        // candidate is the source of another. With a file in slot 3 and a filter over it in slot
        // 5, slot 3 is passed over and 5 is closed first.
        int32_t victim = -1;
        for (int32_t i = 0; i < kPSOpenSlotCount; ++i) {
            if (PSFileSlots[i].saveLevel <= level) continue;
            if (victim < 0) victim = i;
            if (!IsSourceAbove(&PSFileSlots[i], level)) {
                victim = i;
                break;
            }
        }
        if (victim < 0) return;
        (void)PS_closefile(victim); // an open slot: can't fail
    }
}

const char *LayerLabel(int32_t slot) {
    PSFileSlot *open = PS_openslot(slot);
    return open ? open->label : nullptr;
}

int32_t LayerPosition(int32_t slot) {
    // For messages: a position past what they show is given as the largest.
    return PS_openslot(slot) ? int32_t(std::min<int64_t>(PS_fileposition(slot), INT32_MAX)) : 0;
}

PSNameId LayerWrite(int32_t slot, const void *bytes, size_t count) {
    // PS_writebytes indexes the table unchecked, so the index and the direction are tested here.
    PSFileSlot *open = PS_openslot(slot);
    if (!open || (open->flags & kSlotNoWrite)) return PSErr.ioerror;
    PS_writebytes(slot, bytes, count);
    return 0;
}

const PSFileLayer FileLayer = {LayerOpenLevel, LayerCloseAbove, LayerLabel, LayerPosition,
                               LayerWrite};

} // namespace

const PSFileLayer *PS_filelayer() {
    return &FileLayer;
}

void PS_closefileslots() {
    // A record of zeros has saveLevel 0 and would count as open, so the table is not walked before
    // PS_initfileslots has marked its slots free.
    if (!PSKernel.files.ready) return;
    for (int32_t i = 0; i < kPSOpenSlotCount; ++i)
        (void)PS_closefile(i); // an index below kPSOpenSlotCount: can't fail
}

void PS_initfileslots() {
    for (int32_t i = 0; i < kPSFileSlotCount; ++i) {
        PSFileSlot &slot = PSFileSlots[i];
        if (PSKernel.files.ready && i < kPSOpenSlotCount)
            (void)PS_closefile(i); // an index below kPSOpenSlotCount: can't fail
        // The buffer outlives the reset, so PS_newfileslot can use it again instead of allocating
        // another.
        unsigned char *buffer = slot.buffer;
        slot = {};
        slot.buffer = buffer;
        SetFree(&slot);
    }
    PSKernel.files.ready = true;
    PSCurrentFile = kPSNoFile;
    PS_clearslotfaults();
}

int32_t PS_newfileslot(const char *label) {
    int32_t index = FindSlot(label);
    if (index < 0) return -1;
    PSFileSlot &slot = PSFileSlots[index];
    if (!slot.buffer) {
        // Allocated at the slot's first use. On failure the slot is still free, since saveLevel
        // has not been touched.
        slot.buffer = static_cast<unsigned char *>(xmalloc(kPSFileBufferSize, "PSFILEBUFFER"));
        if (!slot.buffer) return -1;
    }
    // An empty window sends the first read to fill and the first write to flush, which opens the
    // room.
    slot.cur = slot.end = slot.buffer;
    slot.ended = 0;
    slot.count = 0;
    slot.callbacks = {};
    slot.closeSource = 0;
    slot.source = nullptr;
    slot.label = nullptr;
    // Makes file objects from the slot's earlier use fail the test in PS_fileslot. The counter
    // wraps from 65535 to 0.
    slot.generation = uint16_t(slot.generation + 1);
    return index;
}

int16_t PS_slotlevel() {
    return PSGlobalMode ? 0 : int16_t(PSSaveLevel());
}

PSObject PS_makefile(int32_t slot) {
    PSObject file = PS_makeobject(kFileType);
    file.value.slot = slot;
    // The bound is the whole table, so kPSNoFile also gets a generation, though PS_openslot
    // refuses that index.
    if (slot >= 0 && slot < kPSFileSlotCount) file.length = PSFileSlots[slot].generation;
    return file;
}

PSFileSlot *PS_openslot(int32_t slot) {
    if (slot < 0 || slot >= kPSOpenSlotCount) return nullptr;
    PSFileSlot *open = &PSFileSlots[slot];
    return open->saveLevel >= 0 ? open : nullptr;
}

PSFileSlot *PS_fileslot(const PSObject *file) {
    if (PS_type(*file) != kFileType) return nullptr;
    PSFileSlot *open = PS_openslot(file->value.slot);
    return open && open->generation == file->length ? open : nullptr;
}

int PS_getc(int32_t slot) {
    PSFileSlot *open = PS_openslot(slot);
    if (!open || (open->flags & kSlotNoRead)) return -1;
    // The result of fill is not needed: a window still empty afterwards means there is nothing to
    // read.
    if (open->cur >= open->end && open->callbacks.fill) open->callbacks.fill(open);
    return open->cur < open->end ? *open->cur++ : -1;
}

int PS_putc(int32_t slot, int byte) {
    PSFileSlot *open = PS_openslot(slot);
    if (!open || (open->flags & kSlotNoWrite) || !open->callbacks.flush) return -1;
    // Flush returns a byte count, so 0 is not a failure; only -1 is.
    if (open->cur >= open->end && open->callbacks.flush(open) == -1) return -1;
    if (open->cur < open->end) *open->cur++ = (unsigned char)byte;
    return 0;
}

int PS_writebytes(int32_t slot, const void *bytes, size_t n) {
    const unsigned char *from = static_cast<const unsigned char *>(bytes);
    while (n > 0) {
        PSFileSlot &s = PSFileSlots[slot];
        // Copies whole runs and leaves only the byte that meets a full window to PS_putc. With a
        // flush that reopens 256 bytes, 600 bytes into a new slot go as 1 + 255, 1 + 255 and 1 +
        // 87.
        if (s.cur < s.end) {
            size_t room = size_t(s.end - s.cur);
            size_t part = n < room ? n : room;
            memcpy(s.cur, from, part);
            s.cur += part;
            from += part;
            n -= part;
        } else {
            if (PS_putc(slot, *from) < 0) break; // every further byte would fail the same way
            ++from;
            --n;
        }
    }
    return 0;
}

int PS_writehex(int32_t slot, const void *bytes, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    const unsigned char *from = static_cast<const unsigned char *>(bytes);
    for (size_t i = 0; i < n; ++i) {
        char pair[2] = {kDigits[from[i] >> 4], kDigits[from[i] & 15]};
        PS_writebytes(slot, pair, 2);
    }
    return 0;
}

size_t PS_readbytes(int32_t slot, void *buffer, size_t n) {
    unsigned char *to = static_cast<unsigned char *>(buffer);
    size_t done = 0;
    while (done < n) {
        PSFileSlot &s = PSFileSlots[slot];
        if (s.cur < s.end) {
            size_t part = n - done < size_t(s.end - s.cur) ? n - done : size_t(s.end - s.cur);
            memcpy(to + done, s.cur, part);
            s.cur += part;
            done += part;
        } else {
            // Refills the window and takes one byte; the next round copies the rest in one piece.
            int byte = PS_getc(slot);
            if (byte < 0) break;
            to[done++] = (unsigned char)byte;
        }
    }
    return done;
}

PSNameId PS_closefile(int32_t index) {
    if (index < 0 || index >= kPSOpenSlotCount) return PSErr.typecheck;
    for (;;) {
        PSFileSlot &slot = PSFileSlots[index];
        if (slot.saveLevel < 0) return 0;
        // Flushing comes before close, which releases the handle the pending bytes need.
        if (!(slot.flags & kSlotNoWrite) && slot.callbacks.flush) {
            slot.ended = 1; // the last flush: a procedure target learns that the data ends
            slot.callbacks.flush(&slot);
        }
        if (slot.callbacks.close) slot.callbacks.close(&slot);
        // SetFree leaves closeSource, source and the generations alone, so the chain can still be
        // followed below. Freeing before moving on also ends a chain that leads back to this slot.
        SetFree(&slot);
        // Stored as index + 1: 6 leads to slot 5, and 0 gives -1, which ends the chain.
        int32_t next = slot.closeSource - 1;
        if (next < 0 || next >= kPSOpenSlotCount || !slot.source ||
            slot.sourceGeneration != slot.source->generation) {
            return 0;
        }
        index = next;
    }
}

int64_t PS_fileposition(int32_t slot) {
    const PSFileSlot &s = PSFileSlots[slot];
    // After a first fill of 256 bytes with 10 of them read, this is 256 - 246 = 10.
    return s.count - (s.end - s.cur);
}

void PS_resetwindow(PSFileSlot *slot, int64_t position) {
    slot->cur = slot->end = slot->buffer;
    slot->count = position;
    // A writer gets its full room at once, and count rises by the same amount: at position 1000 it
    // becomes 1256, and 1256 - 256 is still 1000.
    if (!(slot->flags & kSlotNoWrite)) {
        slot->end += kPSFileBufferSize;
        slot->count += kPSFileBufferSize;
    }
}

int64_t PS_filesize(int32_t slot) {
    PSFileSlot *open = PS_openslot(slot);
    // The close callback identifies a disk file; pipes share its fill and flush but have their own
    // close.
    if (!open || open->callbacks.close != DiskFile_Close || !open->handle.stream) return -1;
    platform::FileStatus status;
    return platform::stream_status(open->handle.stream, &status) ? status.size : -1;
}

int PS_setfileposition(int32_t slot, int64_t position) {
    PSFileSlot *open = PS_openslot(slot);
    if (!open) return 0;
    if (open->callbacks.seek) return open->callbacks.seek(open, position) == 0 ? 1 : 0;
    if (open->callbacks.close == DiskFile_Close) {
        // Pending bytes belong at the old offset, so they are written before the stream moves.
        if (!(open->flags & kSlotNoWrite) && open->callbacks.flush) open->callbacks.flush(open);
        if (position < 0 || fseeko(open->handle.stream, off_t(position), SEEK_SET) != 0) return 0;
        PS_resetwindow(open, position);
        return 1;
    }
    int64_t current = PS_fileposition(slot);
    if (position <= current) {
        // Without a seek callback, going back works only over bytes still in the slot's own
        // buffer. At position 1000 with cur 40 bytes into the buffer, 970 is reached by moving cur
        // back 30, while 950 is refused.
        bool inbuffer = open->buffer && open->cur >= open->buffer &&
                        open->cur <= open->buffer + kPSFileBufferSize;
        if (!inbuffer || current - position > open->cur - open->buffer) return 0;
        open->cur -= current - position;
        return 1;
    }
    // Going forward reads and discards: the window is skipped in one step, then PS_getc refills it
    // and consumes one byte itself.
    while (PS_fileposition(slot) < position) {
        if (open->cur < open->end) {
            int64_t skip = position - PS_fileposition(slot);
            int32_t left = int32_t(open->end - open->cur);
            open->cur += skip < left ? skip : left;
        } else if (PS_getc(slot) < 0) {
            break;
        }
    }
    return 1;
}
