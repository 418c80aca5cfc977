// Icon specs: short texts that name image files and operations on them, separated by ";":
// a file name, "-B<n>" blur, "-C<r>,<g>,<b>" or "-C#rrggbb" tint, "S" nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

inline constexpr size_t kIconSpecMax = 255; // longer specs are cut
inline constexpr int kIconBlurMax = 64;     // a larger radius is taken as this one

struct IconElement {
    enum Kind { kFile, kBlur, kTint, kUnsupported } kind;
    std::string text; // the file name, or the element as written
    int radius = 0;
    int tint[3] = {86, 93, 109}; // the factors numbers that can't be read keep
};

// The elements of a spec of length bytes (cut at kIconSpecMax; a 0 byte ends it), in order;
// empty elements and "S" are left out.
std::vector<IconElement> ParseIconSpec(const char *spec, size_t length);
// A file element names a path (not a name to look up) when its second character is ":" or it
// begins with "/" or "\".
bool IconFileIsPath(const std::string &name);
