// The icon spec parser.
#include "shell/icon_spec.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The second character picks the operation, and | 0x20 folds its case, so "-b8" and "-B8" agree. A
// lone "-" has no second character and stays kUnsupported.
IconElement Operation(const std::string &element) {
    IconElement e{IconElement::kUnsupported, element};
    char op = char(element.size() > 1 ? element[1] | 0x20 : 0);
    // The min keeps the pointer inside a one-character element, where it lands on the terminating
    // zero.
    const char *rest = element.c_str() + std::min<size_t>(2, element.size());
    if (op == 'b') {
        e.kind = IconElement::kBlur;
        // strtol gives 0 without digits, so "-B" has radius 0; "-B200" is clamped to 64 and "-B-5"
        // to 0.
        long radius = strtol(rest, nullptr, 10);
        e.radius = int(std::clamp<long>(radius, 0, kIconBlurMax));
    } else if (op == 'c') {
        e.kind = IconElement::kTint;
        // Factors that aren't read keep their defaults: "-C#ff80" gives 255, 128, 109 and
        // "-C100,120" gives 100, 120, 109.
        int r = e.tint[0], g = e.tint[1], b = e.tint[2];
        unsigned hr = 0, hg = 0, hb = 0;
        if (*rest == '#') {
            int n = sscanf(rest + 1, "%02x%02x%02x", &hr, &hg, &hb);
            if (n >= 1) r = int(hr);
            if (n >= 2) g = int(hg);
            if (n >= 3) b = int(hb);
        } else {
            int n = sscanf(rest, "%d,%d,%d", &r, &g, &b);
            if (n < 1) r = e.tint[0];
            if (n < 2) g = e.tint[1];
            if (n < 3) b = e.tint[2];
        }
        e.tint[0] = r, e.tint[1] = g, e.tint[2] = b;
    }
    return e;
}

} // namespace

std::vector<IconElement> ParseIconSpec(const char *spec, size_t length) {
    length = std::min(length, kIconSpecMax);
    if (const void *nul = memchr(spec, 0, length))
        length = size_t(static_cast<const char *>(nul) - spec);
    std::vector<IconElement> elements;
    size_t start = 0;
    while (start <= length) {
        size_t end = start;
        while (end < length && spec[end] != ';')
            ++end;
        std::string element(spec + start, end - start);
        // Steps over the ";" too; after the last element start is length + 1, which ends the loop.
        start = end + 1;
        if (element.empty() || ((element[0] | 0x20) == 's' && element.size() == 1)) continue;
        if (element[0] == '-')
            elements.push_back(Operation(element));
        else
            elements.push_back({IconElement::kFile, element});
    }
    return elements;
}

bool IconFileIsPath(const std::string &name) {
    return (name.size() > 1 && name[1] == ':') ||
           (!name.empty() && (name[0] == '/' || name[0] == '\\'));
}
