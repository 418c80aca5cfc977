// The PK glyph decoding filter: "/TeXPKDecode" in filterdict. Made over a file positioned at
// a character packet of a PK file (or at PK commands in front of one), it delivers that
// character's raster as rows of (width + 7) / 8 bytes, top row first, the leftmost pixel in
// the high bit, a set bit black.
#pragma once

#include "kernel/kernel.h"

// The module with its one operator; no start-up file. The host puts it in its module list.
extern const PSOperatorModule TeXPKDecodeModule;

// The largest decoded glyph: far above what METAFONT makes at printer resolutions, and a
// bound on what a damaged width and height can make the filter allocate.
inline constexpr int32_t kMaxPKGlyphBytes = int32_t(1) << 24;

// Makes the filter over an open source slot: 0 with the new slot's index, limitcheck for a
// glyph above kMaxPKGlyphBytes or without a free slot, VMerror when its block can't be had.
PSNameId TeXPKDecode_Open(PSFileSlot *source, int32_t *slot);
