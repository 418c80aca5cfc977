// CFF fonts in the PostScript world: the glyph names of an OpenType font's CFF table as
// names in VM, for the TrueType reader.
#pragma once

#include "fontformats/cff.h"
#include "kernel/kernel.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// For the TrueType reader, whose font file (data, data_size bytes) has a "CFF " table of size
// bytes at offset: the glyph names of the table's first font, for names->size() glyphs
// (0 past the CFF's glyphs). 1, or 0 when the table can't be read.
int CFF_LoadGlyphNames(size_t size, const uint8_t *data, size_t data_size,
                       std::vector<PSNameId> *names, size_t offset);
// The same names for count glyphs (.notdef where there is none) as an array defined under
// "Post" in dict: 1, or 0 when the table can't be read.
int CFF_LoadPostNames(size_t size, const uint8_t *data, size_t data_size, size_t offset,
                      int32_t count, PSDict *dict);
