// The glyph names Fontrel gives: the standard Macintosh order with its own six spellings, and
// the names of Unicode values.
#pragma once

#include <cstdint>

namespace fontrel {

// The name of an index of the standard Macintosh order (below kSfntMacGlyphCount).
const char *mac_glyph_name(int index);
// The name of the first pair of the Unicode names with that value, or null.
const char *unicode_glyph_name(uint32_t value);

} // namespace fontrel
