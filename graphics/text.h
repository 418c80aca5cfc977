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
// The advance that stringwidth gives a string of the current font, a Type 1 glyph's taken from
// the width its charstring sets first, without running the rest of its outline.
PSNameId PS_stringadvance(const uint8_t *bytes, int32_t length, float *dx, float *dy);
// The x advances that PS_stringadvance gives each code as a string of its own, measured inside
// one gsave; 0 or the first error.
PSNameId PS_charadvances(const uint8_t *codes, int32_t count, float *dx);

// What the show family and a device's text output report of where the characters of a run
// were drawn (device coordinates), each character by the mark its caller gave it. The caller
// (the page view, for its stop points) supplies them; a slot left null is not called.
struct GlyphMarkHooks {
    // Show's current point before the character of a mark, and after it.
    void (*start)(void *context, int32_t mark, int32_t x, int32_t y);
    void (*end)(void *context, int32_t mark, int32_t x, int32_t y);
    // A device wrote the character of a mark by its widths: its first pixel at (x, y), its end
    // at (endX, endY), extent pixels high.
    void (*drawn)(void *context, int32_t mark, int32_t x, int32_t y, int32_t endX, int32_t endY,
                  uint16_t extent);
    // A device put the character of a mark at (x, y) without widths.
    void (*placed)(void *context, int32_t mark, int32_t x, int32_t y, uint16_t extent);
};
// The marks of a run: the hooks and their context, and per character its mark (negative for
// none).
struct GlyphMarks {
    const GlyphMarkHooks *hooks;
    void *context;
    const int32_t *index;
};
// The marks of the run PS_APPshow shows, for the time of one call (all null otherwise).
extern GlyphMarks GlyphMarking;

// Makes a FontID and matrix current; while the scanner collects a procedure body, the
// FontID, the matrix and .app.setfont go into the procedure instead.
void PS_APPsetfont(FontID *font, const Matrix &m);
// Shows a run of characters at (x, y) in user space with the given width (> 0: the advance of
// a device font), reporting where its characters were drawn to marks (null: nowhere); while the
// scanner collects a procedure body, x y moveto (string) show goes into the procedure instead.
// 1, or 0 when the path store was full and nothing was shown.
int PS_APPshow(float x, float y, const uint8_t *string, int32_t length, float width,
               const GlyphMarks *marks);
// The name of a font: FontInfo/FullName (a string with blanks turned into '-'), else FontName;
// null when it has neither. The text lives in the name pool.
const char *Font_GetName(PSDict *font);
// The entry Font_GetName takes the name from: FontInfo/FullName when it is a name or a string,
// else FontName when it is a name; null when there is none.
const PSObject *Font_NameSource(PSDict *font);
