// The columns of typeset characters: each glyph is the next text of its source line past TeX's
// syntax; one typeset out of order goes to its nearest place, on from where the line's matching
// stands first, never within a control word or a comment.
#include "engine/tex_output_readers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ostrex;

TEST(SourceColumns, GlyphsFindTheirPlacesInOrderAndOutOfIt) {
    const std::string text = "ab \\cd ab%x ab\nzz";
    SourceColumns columns([&](int32_t) { return &text; });
    struct Case {
        char glyph;
        int32_t column;
    };
    const Case cases[] = {
        {'a', 0}, {'b', 1}, // the line's next text
        {'d', 2},           // only within \cd: the column stays
        {'b', 8},           // out of order: the next place on
        {'a', 7},           // none on before the comment: the last place before
        {'z', 8},           // the next line's first word: its own line matches it
    };
    for (const Case &c : cases)
        EXPECT_EQ(columns.column(1, 1, "TEX TEXT", uint8_t(c.glyph)), c.column) << c.glyph;
}

} // namespace
