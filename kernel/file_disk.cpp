// Disk files: slots over C streams, and the one opener of every buffered native stream.
#include "kernel/file_internal.h"
#include "platform/files.h"

#include <cstring>

int PS_windowfilled(PSFileSlot *slot, size_t n) {
    slot->cur = slot->buffer;
    slot->end = slot->buffer + n;
    slot->count += int64_t(n);
    return int(n);
}

int PS_windowflushed(PSFileSlot *slot, size_t n, bool written, const char *failure) {
    if (!written) {
        LogMessage(failure);
        PS_setslotfault(slot);
    }
    slot->count += int64_t(n); // a short write is counted as written and raised later
    slot->cur = slot->buffer;
    slot->end = slot->buffer + kPSFileBufferSize;
    return int(n);
}

int DiskFile_Fill(PSFileSlot *slot) {
    if (!slot->handle.stream) return -1;
    size_t n = fread(slot->buffer, 1, kPSFileBufferSize, slot->handle.stream);
    if (n == 0 && ferror(slot->handle.stream)) PS_setslotfault(slot); // not the end: an error
    return PS_windowfilled(slot, n);
}

int DiskFile_Flush(PSFileSlot *slot) {
    if (!slot->handle.stream) return -1;
    size_t n = size_t(slot->cur - slot->buffer);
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
    slot->handle.stream = nullptr;
    xfree(const_cast<char *>(slot->label), "xstrdup");
    slot->label = nullptr;
    return result == 0 ? 0 : -1;
}

PSNameId PS_openstream(const PSStreamKind &kind, const char *name, const char *mode,
                       int32_t *slot) {
    if (strlen(name) > kind.limit) return PSErr.limitcheck;
    int32_t index = PS_newfileslot(name);
    if (index < 0) return PSErr.limitcheck;
    std::string path = name;
    if (kind.path) {
        NormalizePath(path.data());
        path = PS_documentpath(path.c_str());
    }
    char *label = xstrdup(path.c_str());
    if (!label) return PSErr.VMerror;
    if (PSNameId refused = kind.path ? PS_checkread(label) : 0) {
        xfree(label, "xstrdup");
        return refused;
    }
    PSFileSlot &s = PSFileSlots[index];
    if (!kind.open(label, mode, &s.handle)) {
        xfree(label, "xstrdup");
        return PSErr.undefinedfilename;
    }
    s.label = label;
    s.callbacks = kind.callbacks;
    s.flags = mode[0] == 'r' ? kSlotNoWrite : kSlotNoRead;
    // A write slot starts with its window open, so a new file is at position 0.
    PS_resetwindow(&s, 0);
    s.saveLevel = kind.global_level ? PS_slotlevel() : int16_t(PSSaveLevel());
    *slot = index;
    return 0;
}

namespace {

// Only a regular file is read: a folder yields no bytes, a device (/dev/zero) never ends and
// a FIFO waits for a writer (undefinedfilename).
bool OpenDisk(const char *path, const char *mode, PSSlotHandle *handle) {
    handle->stream = mode[0] == 'r' ? platform::open_regular_file(path) : fopen(path, mode);
    if (handle->stream && platform::stream_is_directory(handle->stream)) {
        fclose(handle->stream);
        handle->stream = nullptr;
    }
    return handle->stream != nullptr;
}

const PSStreamKind DiskKind = {DiskCallbacks, OpenDisk, kPSMaxFileName, true, true};

// The standard files are the process's streams, read or written the way their names say;
// closing one flushes it and leaves it open.
struct StandardFile {
    const char *name;
    std::FILE *(*stream)();
    char direction; // 'r', or 'w' for writing and appending
};
constexpr StandardFile kStandardFiles[] = {
    {"%stdin", [] { return stdin; }, 'r'},
    {"%stdout", [] { return stdout; }, 'w'},
    {"%stderr", [] { return stderr; }, 'w'},
};

const StandardFile *FindStandardFile(const char *name) {
    for (const StandardFile &file : kStandardFiles)
        if (std::strcmp(name, file.name) == 0) return &file;
    return nullptr;
}

bool OpenStandard(const char *name, const char *mode, PSSlotHandle *handle) {
    const StandardFile *file = FindStandardFile(name);
    if (!file || (mode[0] == 'r') != (file->direction == 'r')) return false;
    handle->stream = file->stream();
    return true;
}

int StandardFile_Close(PSFileSlot *slot) {
    if (!slot->handle.stream) return -1;
    int result = std::fflush(slot->handle.stream);
    slot->handle.stream = nullptr;
    xfree(const_cast<char *>(slot->label), "xstrdup");
    slot->label = nullptr;
    return result == 0 ? 0 : -1;
}

const PSStreamKind StandardKind = {{DiskFile_Fill, DiskFile_Flush, StandardFile_Close, nullptr},
                                   OpenStandard,
                                   kPSMaxFileName,
                                   false,
                                   true};

} // namespace

PSNameId PS_file(const char *path, const char *mode, int32_t *slot) {
    if (const StandardFile *file = FindStandardFile(path)) {
        // Reading the terminal would hold a document's page until someone types.
        if (file->direction == 'r' && PS_restricted()) return PSErr.invalidfileaccess;
        return PS_openstream(StandardKind, path, mode, slot);
    }
    return PS_openstream(DiskKind, path, mode, slot);
}

bool PS_standardoutput(const char *path) {
    const StandardFile *file = FindStandardFile(path);
    return file && file->direction == 'w';
}
