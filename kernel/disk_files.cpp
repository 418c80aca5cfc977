// Disk files: slots over C streams.
#include "kernel/file_internal.h"

#include <cstring>

// Moves bytes between a slot's buffer and a C stream. PS_file opens the stream and PS_setupstream
// ties it to the slot with the callbacks; reads and writes then work in the window from cur to
// end. A fill sets that window to the bytes just read, a flush reopens it over the whole buffer,
// and both add the bytes to count. After a close has cleared the stream, fill, flush and close
// answer -1.
int PS_windowfilled(PSFileSlot *slot, size_t n) {
    slot->cur = slot->buffer;
    slot->end = slot->buffer + n;
    slot->count += int32_t(n);
    return int(n);
}

int PS_windowflushed(PSFileSlot *slot, size_t n, bool written, const char *failure) {
    if (!written) {
        LogMessage(failure);
        PS_setslotfault(slot);
    }
    slot->count += int32_t(n); // a short write is counted as written and raised later
    slot->cur = slot->buffer;
    slot->end = slot->buffer + kPSFileBufferSize;
    return int(n);
}

int DiskFile_Fill(PSFileSlot *slot) {
    if (!slot->handle.stream) return -1;
    return PS_windowfilled(slot, fread(slot->buffer, 1, kPSFileBufferSize, slot->handle.stream));
}

int DiskFile_Flush(PSFileSlot *slot) {
    if (!slot->handle.stream) return -1;
    size_t n = size_t(slot->cur - slot->buffer);
    // An empty window skips fwrite and counts as written, so flushing twice in a row sets no
    // fault.
    bool written = n == 0 || fwrite(slot->buffer, 1, n, slot->handle.stream) == n;
    return PS_windowflushed(slot, n, written, "ERROR in writing of PS file");
}

namespace {

const PSFileCallbacks DiskCallbacks = {DiskFile_Fill, DiskFile_Flush, DiskFile_Close, nullptr};

} // namespace

int DiskFile_Close(PSFileSlot *slot) {
    if (!slot->handle.stream) return -1;
    int result = fclose(slot->handle.stream);
    if (result != 0) PS_setslotfault(slot); // buffered bytes that could not be written
    // Cleared even when fclose fails, as the stream can't be used again either way.
    slot->handle.stream = nullptr;
    xfree(const_cast<char *>(slot->label), "xstrdup");
    slot->label = nullptr;
    return result == 0 ? 0 : -1;
}

void PS_setupstream(int32_t index, PSSlotHandle handle, const char *label,
                    const PSFileCallbacks &callbacks, const char *mode, int16_t level) {
    PSFileSlot &s = PSFileSlots[index];
    s.handle = handle;
    s.label = label;
    s.callbacks = callbacks;
    // The first letter decides: "rb" refuses writes, "wb" and "ab" refuse reads.
    s.flags = mode[0] == 'r' ? kSlotNoWrite : kSlotNoRead;
    // A write slot starts with its window open, so a new file is at position 0.
    PS_resetwindow(&s, 0);
    s.saveLevel = level;
}

PSNameId PS_file(const char *path, const char *mode, int32_t *slot) {
    if (strlen(path) > kPSMaxFileName) return PSErr.limitcheck;
    int32_t index = PS_newfileslot(path);
    if (index < 0) return PSErr.limitcheck;
    // NormalizePath edits this copy in place, so the caller's path stays as given; the slot takes
    // the copy over and DiskFile_Close frees it.
    char *label = xstrdup(path);
    if (!label) return PSErr.VMerror;
    NormalizePath(label);
    FILE *stream = fopen(label, mode);
    if (!stream) {
        xfree(label, "xstrdup");
        return PSErr.undefinedfilename;
    }
    PSSlotHandle handle;
    handle.stream = stream;
    PS_setupstream(index, handle, label, DiskCallbacks, mode, PS_slotlevel());
    *slot = index;
    return 0;
}
