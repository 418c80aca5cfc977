// The glyph cache: an LRU list of masks made from glyph outlines through the drawing layer,
// found by a hash of their keys.
#include "graphics/glyph_cache.h"

#include "graphics/gstate.h"
#include "graphics/path.h"
#include "graphics/psgraph_state.h"
#include "platform/gdi/gdi.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <list>
#include <unordered_map>
#include <utility>

namespace {

struct KeyHash {
    // A word at a time, multiplied and folded: a glyph's lookup hashes about ten words.
    size_t operator()(const GlyphCacheKey &key) const {
        uint64_t h = 0;
        auto mix = [&h](uint64_t v) {
            h = (h ^ v) * 0x9E3779B97F4A7C15u;
            h ^= h >> 32;
        };
        auto bits = [](float v) { return v == 0 ? 0 : std::bit_cast<uint32_t>(v); }; // -0 == 0
        auto pair = [&](const float *v) { mix(uint64_t(bits(v[0])) << 32 | bits(v[1])); };
        mix(uint64_t(uint32_t(key.serial)) << 32 | key.glyph.index());
        for (uint64_t word : key.outlines)
            mix(word);
        mix(uint32_t(key.phase));
        for (int i = 0; i < 6; i += 2)
            pair(key.fontMatrix + i);
        pair(key.linear);
        pair(key.linear + 2);
        return size_t(h);
    }
};

struct Entry {
    GlyphCacheKey key;
    CachedGlyph glyph;
    size_t bytes;
};

// What an entry costs besides its pixels: the record, the list node and the map's node.
constexpr size_t kEntryOverhead = sizeof(Entry) + 64;

struct GlyphCacheState {
    std::list<Entry> entries; // most recently used first
    std::unordered_map<GlyphCacheKey, std::list<Entry>::iterator, KeyHash> index;
    size_t limit = kGlyphCacheLimit;
    GlyphCacheCounts counts = {};
    CachedGlyph unkept; // the last glyph made while the limit keeps nothing
};
GlyphCacheState Cache;

void Trim(size_t limit) {
    while (Cache.counts.bytes > limit && !Cache.entries.empty()) {
        Entry &last = Cache.entries.back();
        Cache.counts.bytes -= last.bytes;
        Cache.index.erase(last.key);
        Cache.entries.pop_back();
        ++Cache.counts.evictions;
    }
    Cache.counts.glyphs = Cache.entries.size();
}

bool Drawn(const PathElement &e) {
    return e.op >= kPathMoveTo && e.op <= kPathClose;
}

// The glyph made from the current path: pixels maps its device points (the origin at 0, 0) and
// the phase moves them within the first pixel.
CachedGlyph MakeGlyph(const Matrix &pixels, float phaseX, float phaseY) {
    CachedGlyph glyph = {};
    glyph.advance[0] = GC.CurrentX;
    glyph.advance[1] = GC.CurrentY;
    const PathElement *path = GC.Path.elements;
    int32_t n = GC.Path.count;
    // A moveto that no segment follows (the advance, an empty contour) adds no ink.
    while (n > 0 && path[n - 1].op == kPathMoveTo)
        --n;
    std::vector<gdi::Segment> segments;
    segments.reserve(size_t(n));
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int32_t i = 0; i < n; ++i) {
        const PathElement &e = path[i];
        if (!Drawn(e)) continue;
        double x = double(pixels.a) * e.x + double(pixels.c) * e.y + phaseX;
        double y = double(pixels.b) * e.x + double(pixels.d) * e.y + phaseY;
        gdi::SegmentKind kind = e.op == kPathMoveTo   ? gdi::SegmentKind::Move
                                : e.op == kPathLineTo ? gdi::SegmentKind::Line
                                : e.op == kPathClose  ? gdi::SegmentKind::Close
                                                      : gdi::SegmentKind::Bezier;
        segments.push_back({kind, {x, y}});
        if (kind == gdi::SegmentKind::Close) continue;
        x0 = std::min(x0, x), y0 = std::min(y0, y);
        x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
    if (segments.empty() || !(x1 >= x0 && y1 >= y0)) return glyph; // no ink
    double width = std::ceil(x1) - std::floor(x0), height = std::ceil(y1) - std::floor(y0);
    if (!(width * height <= double(kMaxGlyphMaskPixels))) {
        glyph.outline = true;
        return glyph;
    }
    glyph.left = int32_t(std::floor(x0));
    glyph.top = int32_t(std::floor(y0));
    int w = int(width), h = int(height);
    for (gdi::Segment &s : segments)
        s.point.x -= glyph.left, s.point.y -= glyph.top;
    int stride = gdi::MaskStride(w);
    glyph.pixels.assign(size_t(stride) * size_t(h), 0);
    if (!gdi::FillMask(segments, gdi::FillMode::Winding, glyph.pixels.data(), w, h)) {
        glyph.outline = true;
        glyph.pixels.clear();
        return glyph;
    }
    glyph.mask = {w, h, stride, glyph.pixels.data()};
    return glyph;
}

} // namespace

GlyphCacheCounts GlyphCache_Counts() {
    return Cache.counts;
}

size_t GlyphCache_SetLimit(size_t bytes) {
    size_t before = Cache.limit;
    Cache.limit = bytes;
    Trim(bytes);
    return before;
}

void GlyphCache_Clear() {
    Cache.index.clear();
    Cache.entries.clear();
    Cache.unkept = {};
    Cache.counts = {};
}

const CachedGlyph *GlyphCache_Find(const GlyphCacheKey &key) {
    auto found = Cache.index.find(key);
    if (found == Cache.index.end()) return nullptr;
    ++Cache.counts.hits;
    if (found->second != Cache.entries.begin())
        Cache.entries.splice(Cache.entries.begin(), Cache.entries, found->second);
    return &found->second->glyph;
}

const CachedGlyph *GlyphCache_Make(const GlyphCacheKey &key, const Matrix &pixels, float phaseX,
                                   float phaseY) {
    ++Cache.counts.misses;
    CachedGlyph glyph = MakeGlyph(pixels, phaseX, phaseY);
    size_t bytes = glyph.pixels.size() + kEntryOverhead;
    if (bytes > Cache.limit) {
        Cache.unkept = std::move(glyph);
        Cache.unkept.mask.bits = Cache.unkept.pixels.data();
        return &Cache.unkept;
    }
    Trim(Cache.limit - bytes);
    Cache.entries.push_front({key, std::move(glyph), bytes});
    Entry &entry = Cache.entries.front();
    entry.glyph.mask.bits = entry.glyph.pixels.data();
    Cache.index.emplace(key, Cache.entries.begin());
    Cache.counts.bytes += bytes;
    Cache.counts.glyphs = Cache.entries.size();
    return &entry.glyph;
}
