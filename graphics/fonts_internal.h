// Fonts inside the graphics engine: the FontID record behind fonttype objects, the glyph
// outlines of font dictionaries, and the show family.
#pragma once

#include "graphics/graphics_internal.h"

// The width setcachedevice or setcharwidth stored, in device space.
extern float CharWidth[2];

// The value of a name key in a dictionary, or null.
const PSObject *Dict_Get(const PSDict *dict, const char *key);
// The font dictionary of the current font (the FontID's when the state has none).
PSDict *Font_CurrentDict();

// Draws count glyphs of character codes (or, with null bytes, the glyph named name) of a
// font dictionary at the current point into the current path, moving the current point by
// each advance: 0, invalidfont or limitcheck.
PSNameId Font_GlyphOutline(PSDict *font, const Matrix *fontMatrix, const uint8_t *bytes,
                           int32_t count, PSNameId name);

PSNameId PS_setfont(PSDict *font);

PSNameId Font_Operate(int code, ps::OperatorCall &call);
PSNameId Show_Operate(int code, ps::OperatorCall &call);
