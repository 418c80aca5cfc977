// Pieces of the font tools that run the TrueType operators: the run's problems, kept to be
// shown when the tool fails, and PostScript strings of outside text.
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

} // namespace tools
