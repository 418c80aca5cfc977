// Type 1 font programs read as data: the values a font is drawn with, taken from the clear part
// and the deciphered eexec part by their keys, never by running the program. A font written
// again from them carries nothing of the program but its glyphs and hints.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// The OtherSubrs a rewritten font gets in place of its own: othersubr 0 leaves the flex end
// point for setcurrentpoint, 1 and 2 do nothing, 3 gives subroutine 3 (which does nothing) for
// hint replacement. Renderers draw flex and replace hints themselves.
inline constexpr char kType1StandardOtherSubrs[] = "[ {exch 3 -1 roll pop} {} {} {pop 3} ]";

struct Type1Program {
    std::string fontName;
    double fontMatrix[6] = {0.001, 0, 0, 0.001, 0, 0};
    double fontBBox[4] = {0, 0, 0, 0};
    int paintType = 0;
    double strokeWidth = 0;
    // Code and glyph name of each entry of the font's own encoding; none: StandardEncoding.
    std::vector<std::pair<int, std::string>> encoding;
    // The Private dictionary's numbers: BlueValues, OtherBlues, FamilyBlues, FamilyOtherBlues,
    // StdHW, StdVW, StemSnapH and StemSnapV as arrays; BlueScale, BlueShift, BlueFuzz,
    // ExpansionFactor and LanguageGroup as one number each.
    std::vector<std::pair<std::string, std::vector<double>>> hints;
    bool forceBold = false;
    bool otherSubrs = false; // the font has OtherSubrs (it gets the standard ones)
    // Deciphered charstrings without their lenIV bytes: Subrs by index (missing ones empty),
    // CharStrings by glyph name.
    std::vector<std::string> subrs;
    std::vector<std::pair<std::string, std::string>> charStrings;
};

// Reads the font program of clear bytes then eexec bytes (binary or hexadecimal, as PDF's
// FontFile and .pfa files hold them): true, or false with what is wrong in *error.
bool Type1_ReadProgram(const unsigned char *clear, size_t clearLength, const unsigned char *eexec,
                       size_t eexecLength, Type1Program *font, std::string *error);
