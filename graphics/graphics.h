// The graphics engine's public face: the one current graphics state GC, matrices, paths and
// clipping in device space, device colour, the bounding-box accumulators, the output-device record
// DeviceDriver with its registry, and the PSGraph operator module.
//
// Stroke, fill and clip are handed in device space to the driver in GC.Dev, which reads the
// line parameters, dash and clip box from GC itself; the engine rasterises only the glyph
// masks of its glyph cache, for drivers that paint masks. With no current device the
// operators only change GC. Everything here is process-wide state of
// the interpreter's thread.
//
// Device space: one unit is a thousandth of an inch, x to the right, the origin at the top
// left corner of the page and y growing upwards, so a page of W x H points spans x from 0 to
// W*1000/72 and y from 0 to -H*1000/72. The default matrix [1 0 0 -1 0 0] only turns the y
// axis round.
#pragma once

#include "graphics/bbox.h"
#include "graphics/color.h"
#include "graphics/device.h"
#include "graphics/functions.h"
#include "graphics/glyph_cache.h"
#include "graphics/glyphs.h"
#include "graphics/gstate.h"
#include "graphics/hooks.h"
#include "graphics/images.h"
#include "graphics/matrix.h"
#include "graphics/path.h"
#include "graphics/psgraph_state.h"
#include "graphics/shading.h"
#include "graphics/text.h"
#include "kernel/kernel.h"

// The module record for a host's module list (its start-up file is "PSGraph"):
//     PSOperatorModule modules[] = {{}, PSGraph_Module(), {}};
// The button-face build (a program without page views, Carvex) has no metafile, PDF writer and
// SVG operators, so the codes after them close up; its setpagesize only stores the size (the
// face stays the size its host made), and .exec4cache and .exec2cache run their procedures
// at once. Its host selects the Win32 driver's build alike (Win32Driver_SelectVariant).
PSOperatorModule PSGraph_Module(PSGraphVariant variant = PSGraphVariant::kPageView);
