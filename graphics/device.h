// Output devices: the DeviceDriver record, the registry of drivers and the Win32 driver.
#pragma once

#include "graphics/color.h"
#include "graphics/images.h"
#include "graphics/matrix.h"
#include "graphics/path.h"
#include "kernel/file_slots.h"

struct DeviceDriver;
struct PSShading; // smooth shading (a later part of the engine)

// A glyph's coverage, one byte a pixel from 0 (none) to 255 (full), in rows of stride bytes
// from the top (the glyph cache makes them).
struct GlyphMask {
    int32_t width, height, stride;
    const uint8_t *bits;
};

// What a device can do: bits of DeviceDriver's Capabilities.
inline constexpr uint32_t kDevicePaintsBitmap = 1; // paints into a Win32 bitmap, hDC a gdi::DC
inline constexpr uint32_t kDeviceWritesSvg = 2;    // writes SVG while its Device is "SVG"

// The record of one output driver: static, never allocated or freed. Every slot answers an
// int, 1 for done unless its comment says otherwise; a slot left null is not called.
struct DeviceDriver {
    const char *Name;           // driver name: "Win32", "WXGC", "PDFWrite", "Trace"
    const char *Device;         // current device: one of Devices, initially the first
    const char *const *Devices; // the device names it serves, null-terminated

    // 0: binds the drawing context the next pages go to; null detaches.
    int (*AttachDC)(void *context);
    // 1: opens a job; 0 when it cannot start.
    int (*StartDoc)(const char *output, int pages);
    int (*EndDoc)();
    // 3: called by initgraphics after GC was reset.
    int (*InitGraphics)();
    // 4: origin is an x, y pair of ints, or null; 0 when the page cannot start.
    int (*BeginPage)(int page, float zoom, const int *origin);
    // 5: 0 on failure or when the job was cancelled.
    int (*EndPage)();
    // 6, 7: named integer parameters; 0 for a name not in the driver's table.
    int (*SetParam)(const char *name, int value);
    int (*GetParam)(const char *name, int *value);
    // 8: takes over GC's current font and font matrix for the next TextOut.
    int (*SelectFont)();
    // 9: the colour for text and line art.
    int (*SetColor)(PackedColor color);
    // 10: a run of character codes of the current font at a device point.
    int (*TextOut)(float x, float y, const char *chars, int length, float extra1, float extra2);
    // 11: device-space points (int x, y pairs) to pixels in place; 0 when it has no pixels.
    int (*ToDevicePoints)(int *points, int count);
    // 12: strokes with GC's line width, cap, join, miter limit, dash and stroke adjust.
    int (*Stroke)(const PathElement *path, int count);
    // 13: fills in the current colour; rule kClipNonZero (fill) or kClipEvenOdd (eofill).
    int (*Fill)(const PathElement *path, int count, int rule);
    // 14: 1 when the driver painted the shading; 0 lets the engine paint it.
    int (*Shading)(const PSShading *shading);
    // 15: the clip path, a sequence of paths each ended by its marker (5 or 6) whose
    // intersection is visible; count 0 removes the clip. rule: 5 or 6 from clip and eoclip,
    // 0 when grestore, cliprestore or initclip send the clip again.
    int (*Clip)(const PathElement *path, int count, int rule);
    // 16-18: sampled images. Image_Begin answers the image mode it takes; passThrough is the
    // address of the pass-through slot pointer; palette the 256 entries (blue, green, red, 0).
    int (*Image_Begin)(ImageDesc *image, int mode, PSFileSlot **passThrough,
                       unsigned char *palette);
    int (*Image_Data)(ImageDesc *image, const unsigned char *row, int bytes);
    int (*Image_End)(ImageDesc *image, unsigned char *paletteBlock, int components, int, int);
    // 19: highlight background for following text (the colour), or off (0).
    int (*Emphasize)(PackedColor color);
    // 20: draws the icon of a name with its hot spot dx, dy at a device point.
    int (*SetIcon)(float x, float y, const char *icon, int dx, int dy);
    // 21, 22: glyphs as masks, for devices with pixels; with both null they get outlines.
    // PixelMatrix gives the map from device space to the pixels of the page, 0 when there
    // are none now; FillMask paints a mask in the current colour with its top-left pixel at
    // (x, y), 0 when it can't (the glyph then comes as an outline).
    int (*PixelMatrix)(Matrix *matrix);
    int (*FillMask)(const GlyphMask *mask, int x, int y);

    void *hDC; // the driver's drawing context or state

    // Pattern cells, for devices with pixels (left null by the others, whose patterns come as
    // their drawings tile by tile). BeginCell sends what is drawn next into a transparent cell
    // of width × height pixels whose top-left pixel is the page's pixel (x, y), 0 when it
    // can't; EndCell returns drawing to the page and answers the cell; PaintCell paints a cell
    // with its top-left pixel at the page's pixel (x, y) under the clip; FreeCell drops it.
    int (*BeginCell)(int x, int y, int width, int height);
    void *(*EndCell)();
    int (*PaintCell)(void *cell, int x, int y);
    int (*FreeCell)(void *cell);

    uint32_t Capabilities; // kDevice... bits
};

// A driver's named integer parameter; tables end with a null name.
struct DriverParam {
    const char *name;
    int *value;
};
// The row of a name (compared without case), or null.
const DriverParam *DriverParam_Find(const DriverParam *table, const char *name);

// The registry: drivers in registration order, null-terminated; first match wins. Hosts
// register their drivers at start (the Win32 driver first, as the table orders them).
inline constexpr int kMaxDeviceDrivers = 8;
extern DeviceDriver *DeviceDrivers[kMaxDeviceDrivers + 1];
// 1 when added (or already there), 0 when the table is full.
int Driver_Register(DeviceDriver *driver);
void Driver_Unregister(DeviceDriver *driver);

// The driver serving a device name (case-insensitive), its position in Devices through
// index; null after "ERROR: Not found driver for device: ".
DeviceDriver *Driver_Find(const char *device, int *index);
const char *Driver_GetName(const DeviceDriver *driver); // null when not registered
// Driver_Find, then the device becomes the driver's Device and AttachDC(null) / (context)
// is called. Neither sets GC.Dev: the caller does, and clears it after the page or job.
DeviceDriver *Driver_Select(const char *device);
DeviceDriver *Driver_SelectDisplay(void *context);
int PS_setdevparam(const char *device, const char *name, int value);
int PS_getdevparam(const char *device, const char *name, int *value);

// Set by a print or export job when a page of its document could not be drawn: the device then
// keeps nothing of the document it was writing.
extern bool ExportFailed;

// The Win32 driver: "Display" and "Printer" drawn through platform/gdi. AttachDC takes a
// gdi::DC (platform/gdi/gdi.h) or null.
extern DeviceDriver Win32Driver;

// The builds of the graphics module and the Win32 driver: a program with page views, and one
// that draws only button faces (no page layout, no printing through a bitmap, no text-run
// length: the driver has no MaxChars, Print_via_Bitmap, Print_Mirror and Print_Negative).
enum class PSGraphVariant { kPageView, kButtonFaces };
// The parameters the Win32 driver knows from now on; kPageView at start.
void Win32Driver_SelectVariant(PSGraphVariant variant);
