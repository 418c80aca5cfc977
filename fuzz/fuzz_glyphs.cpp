// Glyph programs on arbitrary data. The first byte chooses the format: even for Type 1
// charstrings, odd for TrueType. Type 1: the second byte 0 means unencrypted charstrings
// (lenIV -1), else lenIV 4; then chunks of a two-byte length (most significant first) and
// their bytes: the glyph's charstring, then its Subrs, which also serve seac by code.
// TrueType: the rest is an sfnt whose first glyphs are drawn.
#include "fuzz_interpreter.h"

#include "graphics/graphics.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int kGlyphsDrawn = 64;

void Type1(const uint8_t *data, size_t size) {
    if (size < 1) return;
    std::vector<std::span<const uint8_t>> chunks;
    for (size_t at = 1; at + 2 <= size;) {
        size_t length = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        length = std::min(length, size - at);
        chunks.emplace_back(data + at, length);
        at += length;
    }
    if (chunks.empty()) return;
    std::vector<std::span<const uint8_t>> subrs(chunks.begin() + 1, chunks.end());
    glyph::draw_type1_charstring(chunks[0], subrs, data[0] ? 4 : -1);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    std::filesystem::path folder;
    return fuzz::Start(argv, "fuzz-glyphs", &folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        glyph::draw_truetype_glyphs(std::span<const uint8_t>(data + 1, size - 1), kGlyphsDrawn);
    } else {
        Type1(data + 1, size - 1);
    }
    return 0;
}
