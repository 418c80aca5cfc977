// The AllFlags an export tool gives the PDFWrite device when none are given.
#pragma once

#include <string>
#include <strings.h>

namespace tools {

inline constexpr long kDefaultExportFlags = 0x44309;
inline constexpr long kSvgFlags = 0x4100;

// Compressed streams, ToUnicode maps, Type 1 fonts as CFF and object streams in PDF (the
// smaller files); SVG page files are written plain, except for an output named .svgz.
inline long DefaultExportFlags(const std::string &output) {
    size_t slash = output.find_last_of("/\\");
    size_t dot = output.rfind('.');
    std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                ? ""
                                : output.substr(dot);
    for (const char *plain : {".svg", ".html", ".htm"})
        if (!strcasecmp(extension.c_str(), plain)) return kSvgFlags;
    return kDefaultExportFlags;
}

} // namespace tools
