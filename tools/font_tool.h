// Pieces of the font tools that run the TrueType operators: the run's problems, kept to be
// shown when the tool fails, PostScript strings of outside text, and the conversion of a
// loaded Type 1 font (ttfconvert and the conversion bench).
#pragma once

#include "kernel/kernel.h"

#include <string>

namespace tools {

inline std::string Problems; // the errors of the run

inline int KeepProblems(const char *text, const char *second) {
    std::string line = std::string(text ? text : "") + (second ? second : "");
    if (line.find("ERROR") != std::string::npos || line.find("Illegal") != std::string::npos)
        Problems += line + "\n";
    return 1;
}

// A PostScript string of any bytes.
inline std::string HexString(const std::string &text) {
    static const char digits[] = "0123456789ABCDEF";
    std::string hex = "<";
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex + ">";
}

// The conversion of the font the last loadpfb defined to the file out (.ttf or .otf) with its
// own Encoding. An empty family, weight or italic angle comes from the font: FontInfo
// /FamilyName (else FontName), 700 when FontInfo /Weight holds "Bold" (else 400), FontInfo
// /ItalicAngle rounded; symbol makes a symbol font.
inline std::string ConvertProgram(const std::string &out, const std::string &family,
                                  const std::string &weight, const std::string &italic,
                                  bool symbol) {
    std::string f = family.empty() ? "info /FamilyName known { info /FamilyName get } "
                                     "{ font /FontName get 100 string cvs } ifelse"
                                   : HexString(family);
    std::string w = weight.empty() ? "info /Weight known { info /Weight get (Bold) search "
                                     "{ pop pop pop 700 } { pop 400 } ifelse } { 400 } ifelse"
                                   : weight;
    std::string i = italic.empty() ? "info /ItalicAngle known { info /ItalicAngle get round "
                                     "cvi } { 0 } ifelse"
                                   : italic;
    return "/font null def FontDirectory { exch pop /font exch def } forall\n"
           "/info font /FontInfo known { font /FontInfo get } { 0 dict } ifelse def\n" +
           f + " " + w + " " + i + (symbol ? " 2 " : " 0 ") + "font /Encoding get " +
           HexString(out) + " (w) file dup /out exch def font converttoTTF out closefile\n";
}

} // namespace tools
