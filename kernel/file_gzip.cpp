// gzip files: slots over zlib's gzip streams.
#include "kernel/file_internal.h"
#include "kernel/filter_internal.h"

#include <zlib.h>

#include <cstring>

namespace {

// Adapts zlib's gzip streams to the slot callbacks: PS_openstream calls GzipOpen, and the slot
// then fills, flushes and closes through the gzFile kept in its handle. Stream errors are recorded
// as slot faults, and closing clears the handle, after which the callbacks return -1.
int GzipFill(PSFileSlot *slot) {
    gzFile file = static_cast<gzFile>(slot->handle.pointer);
    if (!file) return -1;
    int n = gzread(file, slot->buffer, kPSFileBufferSize);
    if (n < 0) {
        LogMessage("ERROR: gzread: ", gzerror(file, nullptr));
        PS_setslotfault(slot);
        // A negative count must not reach the size_t conversion below; the reader sees an empty
        // window.
        n = 0;
    } else if (n == 0) {
        int code;
        gzerror(file, &code);
        if (code != Z_OK && code != Z_STREAM_END) PS_setslotfault(slot);
    }
    return PS_windowfilled(slot, size_t(n));
}

int GzipFlush(PSFileSlot *slot) {
    gzFile file = static_cast<gzFile>(slot->handle.pointer);
    if (!file) return -1;
    int n = int(slot->cur - slot->buffer);
    // gzwrite returns 0 on error, so an empty window skips the call and counts as written.
    bool written = n == 0 || gzwrite(file, slot->buffer, unsigned(n)) >= n;
    return PS_windowflushed(slot, size_t(n), written, "ERROR in writing of GZIP file");
}

int GzipClose(PSFileSlot *slot) {
    gzFile file = static_cast<gzFile>(slot->handle.pointer);
    if (!file) return -1;
    // Output that zlib still holds is written here, so a write error may first show now.
    int result = gzclose(file);
    slot->handle.pointer = nullptr;
    xfree(const_cast<char *>(slot->label), "xstrdup");
    slot->label = nullptr;
    if (result != Z_OK) PS_setslotfault(slot);
    return result == Z_OK ? 0 : -1;
}

bool GzipOpen(const char *path, const char *mode, PSSlotHandle *handle) {
    handle->pointer = gzopen(path, mode);
    return handle->pointer != nullptr;
}

// Unlike disk files, this stream takes the save level even under global allocation.
const PSStreamKind GzipKind = {
    {GzipFill, GzipFlush, GzipClose, nullptr}, GzipOpen, kPSMaxFileName, true, false};

} // namespace

PSNameId GZ_file(const char *path, const char *mode, int32_t *slot) {
    return PS_openstream(GzipKind, path, mode, slot);
}
