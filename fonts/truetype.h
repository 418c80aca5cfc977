// The TrueType reader and its PostScript operators: glyph names, metrics and descriptive
// information of TrueType and OpenType files, for building PostScript fonts over them.
#pragma once

#include "kernel/kernel.h"

#include <cstdint>

// The TrueType operator module (loadttfmetric, loadttfglyphs, fontrel); no start-up file.
// The host puts it in its module list.
extern const PSOperatorModule PSTrueType;

// The reader's state, filled by the last load.
struct TTFReaderState {
    int32_t numGlyphs = 0;
    int32_t numberOfHMetrics = 0;
    int32_t unitsPerEm = 1000;
    int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int32_t macStyle = 0;
    int32_t weightClass = 0, widthClass = 0, fsType = 0, fsSelection = 0;
    uint8_t panose[10] = {};
    uint8_t unicodeRange[16] = {};
    uint8_t codePageRange[8] = {};
};
extern TTFReaderState TTFReader;

// A dictionary from glyph names (or, for a font without usable names, character codes) to
// glyph indexes, or to advance widths with want_widths; null after a message when the file
// can't be read. names is null or a 256-element array: an Encoding (codes 0xF000-0xF0FF of a
// symbol font take its names) or 256 pages of 256 names indexed by the code's high byte.
PSDict *ttf_loadmetrics(const char *path, const PSObject *names, bool want_widths);

// The font's names, character map ("CMap": 256 pages of glyph indexes), glyph names ("Post")
// and OS/2 values; null after a message when the file can't be read.
PSDict *ttf_loadinfo(const char *path);
