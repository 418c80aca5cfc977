// The input of the charstring targets: a first byte of choices, then the glyph's charstring
// and the Subrs, each ended by the bytes FF FE.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// The charstrings after the first byte: the glyph's first, then the Subrs.
inline std::vector<std::string> CharStringParts(const uint8_t *data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 1; i < size; i++) {
        if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFE) {
            parts.emplace_back();
            i++;
        } else {
            parts.back() += char(data[i]);
        }
    }
    return parts;
}

} // namespace fuzz
