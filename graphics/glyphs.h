// Glyph programs drawn from their bytes alone, for tests and fuzzing.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace glyph {
// Glyph programs drawn from their bytes alone, the outline dropped; false when a program is
// broken past drawing. A Type 1 charstring runs with its Subrs, which also serve seac by code,
// and eight OtherSubrs that do nothing (lenIV negative: the charstrings are not encrypted). An
// sfnt has its first count glyphs drawn; false too when its tables can't be read.
bool draw_type1_charstring(std::span<const uint8_t> charstring,
                           const std::vector<std::span<const uint8_t>> &subrs, int lenIV);
bool draw_truetype_glyphs(std::span<const uint8_t> sfnt, int32_t count);
} // namespace glyph

#include "graphics/psgraph_state.h"
