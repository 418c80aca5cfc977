// Reading TFM and VF files: the whole file in memory, read through FontBytes.
#pragma once

#include "fontformats/big_endian.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Files are read whole; a font file is far smaller than this, a longer one is cut here and
// fails its structural checks.
inline constexpr size_t kMaxFontFileSize = size_t(64) << 20;

// The bytes of a file: false when it can't be opened or read.
bool ReadFontFile(const char *path, std::vector<unsigned char> *bytes);

// The stored width of a TFM width fix_word: 16.16, and never 0 for a character that exists.
inline int32_t StoredWidth(int32_t fix_word) {
    int32_t width = fix_word >> 4;
    return width ? width : 1;
}
