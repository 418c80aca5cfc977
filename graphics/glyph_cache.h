// The glyph cache: masks of outline glyphs for devices that paint masks (the FillMask slot of
// DeviceDriver), each made once for its font, glyph, matrix to the pixels and sub-pixel phase,
// and kept within a limit of bytes, the least recently used going first.
#pragma once

#include "graphics/device.h"
#include "graphics/matrix.h"
#include "kernel/objects.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// The cache's bound: masks, their records and their keys.
inline constexpr size_t kGlyphCacheLimit = size_t(8) << 20;
// Glyph origins snap to this many positions per pixel in x and in y.
inline constexpr int kGlyphPhases = 8;
// Glyphs larger than this many pixels are filled as outlines each time.
inline constexpr int64_t kMaxGlyphMaskPixels = 256 * 256;

struct GlyphCacheCounts {
    uint64_t hits, misses, evictions;
    size_t bytes, glyphs;
};
GlyphCacheCounts GlyphCache_Counts();
// Answers the limit before; 0 keeps nothing, so each glyph makes its mask anew.
size_t GlyphCache_SetLimit(size_t bytes);
// Forgets every glyph and sets the counts to 0; the interpreter's start does it too, as font
// serials start again there.
void GlyphCache_Clear();

// What a mask is made for. Fonts are told apart by their FontID serial and the objects their
// glyphs come from (the font's scaled copies share them), so two fonts of one name, or a font
// defined anew, never share a glyph.
struct GlyphCacheKey {
    int32_t serial;
    uint64_t outlines[3]; // the values of CharStrings, Private or sfnts, and Metrics
    PSNameId glyph;
    float fontMatrix[6], linear[4]; // font matrix; device to pixels times the CTM, linear part
    int32_t phase;                  // x + kGlyphPhases * y
    bool operator==(const GlyphCacheKey &) const = default;
};

struct CachedGlyph {
    bool outline;      // too large for a mask: the glyph is filled as an outline
    int32_t left, top; // the mask's top-left pixel from the pixel of the snapped origin
    float advance[2];  // device space
    GlyphMask mask;    // bits point into pixels
    std::vector<uint8_t> pixels;
};

// The glyph of key, or null when it is not kept.
const CachedGlyph *GlyphCache_Find(const GlyphCacheKey &key);
// Makes the glyph of key from the current path (the outline drawn from the device origin) and
// the current point (its advance); pixels maps device space to pixels. The answer stays valid
// until the next call.
const CachedGlyph *GlyphCache_Make(const GlyphCacheKey &key, const Matrix &pixels, float phaseX,
                                   float phaseY);
