// Shared pieces of the TeX font tests: font files of the tests' own where the searches find
// them, and the bytes of real font files to damage.
#pragma once

#include "tests/fonts/font_test.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

// A file in the folder that the tests' user profile puts first in the tfm and vf searches
// (its folder made). Names must be unique across tests: the search caches misses.
inline std::string FixturePath(const std::string &file) {
    const char *appdata = std::getenv("APPDATA");
    std::filesystem::path path = std::string(appdata ? appdata : "/tmp") + "/fixtures/" + file;
    std::filesystem::create_directories(path.parent_path());
    return path.string();
}

// Big-endian bytes.
inline std::string BigEndian(int64_t value, int n) {
    std::string bytes;
    for (int i = n - 1; i >= 0; --i)
        bytes += char(i < 8 ? (value >> (8 * i)) & 0xFF : value < 0 ? 0xFF : 0);
    return bytes;
}
inline void PutBigEndian(std::string *bytes, size_t at, int64_t value, int n) {
    bytes->replace(at, size_t(n), BigEndian(value, n));
}

// A TFM fix_word from the real number that tftopl and vftovp print.
inline int32_t FixWord(const std::string &real) {
    return int32_t(std::llround(std::stod(real) * 1048576.0));
}
