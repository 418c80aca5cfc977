/*
 * Answers two lookups from constant tables: an index of the Macintosh order is tried against a
 * short list of respellings before the shared table, and a Unicode value goes through a hash map.
 * The names returned belong to those tables, so a caller frees nothing.
 */
#include "programs/fontrel/glyph_names.h"

#include "fontformats/sfnt.h"

#include <unordered_map>

namespace fontrel {

namespace {

struct Respelling {
    int index;
    const char *name;
};
constexpr Respelling kMacRespellings[] = {{2, "CR"},          {168, "increment"}, {172, "nbspace"},
                                          {210, "applelogo"}, {250, "Idot"},      {257, "dmacron"}};

struct UnicodeName {
    uint32_t value;
    const char *name;
};
// Sorted by name in byte order; a value appears once, a name may appear twice.
constexpr UnicodeName kUnicodeGlyphNames[] = {
#include "programs/fontrel/unicode_glyph_names.inc"
};

} // namespace

const char *mac_glyph_name(int index) {
    for (const Respelling &respelling : kMacRespellings)
        if (respelling.index == index) return respelling.name;
    return kSfntMacGlyphNames[index];
}

const char *unicode_glyph_name(uint32_t value) {
    // Built on the first call and kept from then on; emplace leaves an existing entry alone, which
    // is what makes the first pair of a value win.
    static const std::unordered_map<uint32_t, const char *> by_value = [] {
        std::unordered_map<uint32_t, const char *> map;
        for (const UnicodeName &pair : kUnicodeGlyphNames)
            map.emplace(pair.value, pair.name);
        return map;
    }();
    auto found = by_value.find(value);
    return found == by_value.end() ? nullptr : found->second;
}

} // namespace fontrel
