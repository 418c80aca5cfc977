// The glyph names of an OpenType font's CFF table, for the TrueType reader.
#include "fonts/cff.h"

#include <algorithm>

// Turns a CFF table's glyph names into name ids, and those into the Post array. CFF_LoadPostNames
// makes a zeroed list of count ids, has CFF_LoadGlyphNames fill it from the table's first font,
// and puts .notdef where an id is 0.
int CFF_LoadGlyphNames(size_t size, const uint8_t *data, size_t data_size,
                       std::vector<PSNameId> *names, size_t offset) {
    LogMessage("WARNING: Loading post info from CFF table ... ");
    // Comparing size with what is left after offset, instead of adding the two, keeps a huge
    // offset from wrapping round.
    if (offset > data_size || size > data_size - offset) {
        LogMessage("ERROR: ", "The CFF table lies outside the file");
        return 0;
    }
    CffFont font;
    if (!CFF_Scan(&font, data + offset, size) || font.fontCount < 1) return 0;
    int32_t glyphs = font.fonts[0].charStrings.count;
    for (size_t i = 0; i < names->size(); i++)
        (*names)[i] =
            int32_t(i) < glyphs ? PS_nameid(CFF_GlyphName(&font, 0, int32_t(i)), kPSNameCopy) : 0;
    return 1;
}

int CFF_LoadPostNames(size_t size, const uint8_t *data, size_t data_size, size_t offset,
                      int32_t count, PSDict *dict) {
    // A negative count is taken as no glyphs.
    std::vector<PSNameId> names(size_t(std::max(count, 0)), 0);
    if (!CFF_LoadGlyphNames(size, data, data_size, &names, offset)) return 0;
    PSObject post = PS_newarray(int32_t(names.size()));
    if (PS_type(post) != kArrayType) return 0;
    PSNameId notdef = PS_nameid(".notdef", kPSNameCopy);
    for (size_t i = 0; i < names.size(); i++)
        post.value.array[i] = PS_makename(names[i] ? names[i] : notdef, false);
    return PS_def(dict, PS_namekey(PS_nameid("Post", kPSNameCopy)), &post) ? 1 : 0;
}
