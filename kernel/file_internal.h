// Declarations shared between the file layer's own files.
#pragma once

#include "kernel/kernel_internal.h"

// The close callback of disk files: setfileposition moves such slots with fseek.
int DiskFile_Close(PSFileSlot *slot);

// Sets the window of a buffered native stream (disk, pipe, gzip) after a move to position:
// empty for reading, an open 256-byte window for writing (whose count includes the window).
void PS_resetwindow(PSFileSlot *slot, int32_t position);

// An open slot with index 0 to 255, or null.
PSFileSlot *PS_openslot(int32_t slot);
