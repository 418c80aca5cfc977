// The WXGC driver: the devices "Display" and "Printer" drawn through a wxGraphicsContext
// (antialiased paths, bitmaps and text over Cairo). Hosts register it before the Win32 driver
// to draw with it. AttachDC takes a wxDC (a wxMemoryDC or a wxWindowDC) or null.
#pragma once

#include "graphics/device.h"

extern DeviceDriver WXGCDriver;
