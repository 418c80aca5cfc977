// What the Win32 driver's files share: its context, its world-transform parameters and the
// image slots.
#pragma once

#include "graphics/graphics.h"
#include "platform/gdi/gdi.h"

gdi::DC *Win32_Context();
// "Graph_NT": 0 untried, 1 world transforms work, -1 refused.
int &Win32_GraphNT();
int Win32_GraphWarn();

int Win32_Image_Begin(ImageDesc *image, int mode, PSFileSlot **passThrough, unsigned char *palette);
int Win32_Image_Data(ImageDesc *image, const unsigned char *row, int bytes);
int Win32_Image_End(ImageDesc *image, unsigned char *paletteBlock, int components, int, int);
