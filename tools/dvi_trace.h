// The trace of a DVI page that dvi-probe and tex-link print: a line per character, rule and
// special, with its position in DVI units; characters inside virtual-font packets indented.
#pragma once

#include "dvi/document/dvi.h"
#include "fonts/fonts.h"

#include <cstdio>

namespace tools {

inline void PrintChar(void *, TeXFontRecord *font, int32_t, int32_t code, int32_t codePage,
                      int32_t h, int32_t v, int depth) {
    printf("%*schar h=%d v=%d font=%s code=%d\n", 2 * depth, "", h, v, font->name,
           codePage * 256 + code);
}

inline void PrintRule(void *, int32_t h, int32_t v, int32_t height, int32_t width, int depth) {
    printf("%*srule h=%d v=%d height=%d width=%d\n", 2 * depth, "", h, v, height, width);
}

inline void PrintSpecial(void *, int32_t offset, const char *text, int32_t, int32_t h, int32_t v) {
    printf("special offset=%d h=%d v=%d %s\n", offset, h, v, text);
}

inline DviActions TraceActions() {
    DviActions actions = {};
    actions.setChar = PrintChar;
    actions.setRule = PrintRule;
    actions.special = PrintSpecial;
    return actions;
}

} // namespace tools
