// Text: showing strings of the current font, and the entry points of the DVI reader and the
// writers.
#pragma once

#include "graphics/gstate.h"
#include "graphics/matrix.h"

#include <cstdint>

// Draws count glyphs of character codes (or, with null bytes, the glyph named name) of a
// font dictionary at the current point into the current path, moving the current point by
// each advance: 0, invalidfont or limitcheck.
PSNameId Font_GlyphOutline(PSDict *font, const Matrix *fontMatrix, const uint8_t *bytes,
                           int32_t count, PSNameId name);

// Makes a font record and matrix current without a font dictionary.
void Font_SetCurrent(FontID *font, const Matrix &m);
// Shows (draw 1) or measures (draw 0) a string of the current font at the current point, or
// with null bytes the glyph named glyph; the advance in user space through dx and dy when
// given. A width above 0 replaces a device font's advance. 0 or the error name.
PSNameId PS_show(const uint8_t *bytes, int32_t length, PSNameId glyph, int draw, float *dx,
                 float *dy, float width);

// A page-to-source record of the DVI reader. The show family and the device's text output
// write x, y and extent of the records they are handed.
struct StopPoint {
    int32_t x, y;        // device coordinates
    uint16_t code;       // character code; kStopPointEndOfRun, kStopPointVirtual
    uint16_t extent;     // 0 while not yet written
    int32_t flags;       // bit 0 misspelled, 1 mathematics, 2 run parity; from bit 3 the DVI
                         // offset of the governing source special
    int32_t fileSpecial; // DVI offset of the special that named the source file, 0 for none
    int32_t line, column;
};
inline constexpr uint16_t kStopPointEndOfRun = 0xFFFF;
inline constexpr uint16_t kStopPointVirtual = 0xFFFE;
inline constexpr uint16_t kStopPointExtent = 10;
inline constexpr int32_t kMaxStopPoints = 16384; // the DVI reader's stop-point array

// The stop points of the run PS_APPshow shows, for the time of one call: the records and,
// per character of the run, the index of its record (negative for none).
struct StopPointHooks {
    StopPoint *points;
    const int32_t *index;
};
extern StopPointHooks StopPointHook;

// Makes a FontID and matrix current; while the scanner collects a procedure body, the
// FontID, the matrix and .app.setfont go into the procedure instead.
void PS_APPsetfont(FontID *font, const Matrix &m);
// Shows a run of characters at (x, y) in user space with the given width (> 0: the advance of
// a device font), filling the stop points of its characters; while the scanner collects a
// procedure body, x y moveto (string) show goes into the procedure instead. 1, or 0 when the
// path store was full and nothing was shown.
int PS_APPshow(float x, float y, const uint8_t *string, int32_t length, float width,
               StopPoint *points, const int32_t *index);
// The name of a font: FontInfo/FullName (a string with blanks turned into '-'), else FontName;
// null when it has neither. The text lives in the name pool.
const char *Font_GetName(PSDict *font);
