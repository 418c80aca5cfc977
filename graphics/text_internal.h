// Fonts inside the graphics engine: the FontID record behind fonttype objects, the glyph
// outlines of font dictionaries, and the show family.
#pragma once

#include "graphics/graphics_internal.h"
#include "graphics/gstate.h"
#include "graphics/matrix.h"
#include "graphics/text.h"

// CharWidth (psgraph_state.h): the width setcachedevice or setcharwidth stored, in device
// space.

// The value of a name key in a dictionary, or null.
const PSObject *Dict_Get(const PSDict *dict, const char *key);
// The font dictionary of the current font (the FontID's when the state has none).
PSDict *Font_CurrentDict();

PSNameId PS_setfont(PSDict *font);
// The next character of a string in a composite font from position: its font index (kept
// from call to call, 0 at the start of a string) and code (-1 when the string ended first);
// answers the position after it, the length when the string is done.
int32_t CompositeFont_NextChar(FontID *font, const uint8_t *bytes, int32_t length, int32_t position,
                               int32_t *index, int32_t *code);
