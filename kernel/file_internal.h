// Declarations shared between the file layer's own files.
#pragma once

#include "kernel/kernel_internal.h"

// The longest regular token the scanner collects.
inline constexpr int kPSMaxRegularToken = 127;

// The callbacks of disk files. Fill and flush serve every buffered C stream (pipes too); the
// close callback tells setfileposition that the slot moves with fseek.
int DiskFile_Fill(PSFileSlot *slot);
int DiskFile_Flush(PSFileSlot *slot);
int DiskFile_Close(PSFileSlot *slot);

// Window bookkeeping after a native read of n bytes into the buffer, or a write of the n bytes
// before cur; a write that was not whole logs failure and records the fault. Both return n.
int PS_windowfilled(PSFileSlot *slot, size_t n);
int PS_windowflushed(PSFileSlot *slot, size_t n, bool written, const char *failure);

// Sets the window of a buffered native stream (disk, pipe, gzip) after a move to position:
// empty for reading, an open 256-byte window for writing (whose count includes the window).
void PS_resetwindow(PSFileSlot *slot, int64_t position);

// The bytes a ReusableStreamDecode slot holds.
int64_t ReusableStream_Size(const PSFileSlot *slot);

// A kind of buffered native stream (disk file, gzip file, pipe).
struct PSStreamKind {
    PSFileCallbacks callbacks;
    bool (*open)(const char *label, const char *mode, PSSlotHandle *handle); // false: failed
    size_t limit;      // longer names are limitcheck
    bool path;         // the name is a path, normalised before it is opened
    bool global_level; // level 0 under global allocation, like disk files; else the save level
};

// Opens a stream of the kind in a new slot, labelled with a tracked copy of the name that its
// close frees: read-only for a mode beginning with "r", else write-only, at position 0.
// limitcheck for a long name or without a free slot, undefinedfilename when it cannot open.
[[nodiscard]] PSNameId PS_openstream(const PSStreamKind &kind, const char *name, const char *mode,
                                     int32_t *slot);

// An open slot with index 0 to 255, or null.
PSFileSlot *PS_openslot(int32_t slot);

// The text of a file-name or command operand (string or name) with a NUL after it:
// limitcheck beyond limit bytes; a NUL inside would name another file, so undefinedfilename.
[[nodiscard]] PSNameId PS_textoperand(const PSObject &object, size_t limit, char *text);
// The single letter of an access operand, invalidaccess when it is none of the letters.
[[nodiscard]] PSNameId PS_accessoperand(const PSObject &object, const char *letters, char *letter);
