// The character widths and coding schemes of TeX fonts, from their TFM files, which TeX Live's
// path search finds.
#include "engine/tex_output_readers.h"

#include <kpathsea/kpathsea.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

namespace ostrex {

namespace {

constexpr int kTfmHeaderWords = 6;
constexpr int kFixShift = 20;                     // a fix_word has 20 bits below the point
constexpr int kSchemeWord = 2, kSchemeBytes = 40; // the coding scheme's place in the header

// Coding schemes by font name.
std::map<std::string, std::string> &Schemes() {
    static std::map<std::string, std::string> schemes;
    return schemes;
}

// Fix-word widths by font name; an empty entry for a font whose TFM file can't be read.
std::map<std::string, std::vector<int32_t>> &FixWidths() {
    static std::map<std::string, std::vector<int32_t>> widths;
    return widths;
}
// Scaled widths by font name and scale.
std::map<std::pair<std::string, int32_t>, CharWidths> &Scaled() {
    static std::map<std::pair<std::string, int32_t>, CharWidths> scaled;
    return scaled;
}

// The engine's own path search, set up as pdftex's.
kpathsea FontPaths() {
    static kpathsea paths = [] {
        kpathsea made = kpathsea_new();
        kpathsea_set_program_name(made, "pdftex", "pdftex");
        return made;
    }();
    return paths;
}

} // namespace

bool ReadTfm(const std::string &bytes, std::vector<int32_t> *fixWidths, std::string *scheme) {
    auto half = [&](size_t index) {
        return int32_t(uint8_t(bytes[2 * index]) << 8 | uint8_t(bytes[2 * index + 1]));
    };
    if (bytes.size() < 2 * kTfmHeaderWords * 2) return false;
    int32_t lf = half(0), lh = half(1), bc = half(2), ec = half(3), nw = half(4);
    if (size_t(lf) * 4 > bytes.size() || lh < 2 || bc > ec + 1 || ec > 255 || nw < 1) return false;
    scheme->clear();
    if (lh >= kSchemeWord + kSchemeBytes / 4) {
        size_t at = size_t(kTfmHeaderWords + kSchemeWord) * 4;
        size_t length = std::min<size_t>(uint8_t(bytes[at]), kSchemeBytes - 1);
        scheme->assign(bytes, at + 1, length);
        for (char &c : *scheme)
            c = char(toupper(uint8_t(c)));
    }
    size_t charInfo = size_t(kTfmHeaderWords + lh) * 4;
    size_t widths = charInfo + size_t(ec - bc + 1) * 4;
    if (widths + size_t(nw) * 4 > size_t(lf) * 4) return false;
    fixWidths->assign(256, 0);
    for (int32_t c = bc; c <= ec; ++c) {
        uint8_t index = uint8_t(bytes[charInfo + size_t(c - bc) * 4]);
        if (index == 0) continue;
        if (index >= nw) return false;
        size_t at = widths + size_t(index) * 4;
        (*fixWidths)[size_t(c)] =
            int32_t(uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
                    uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]));
    }
    return true;
}

void PrepareFontLookup() {
    // A first search reads the file name databases.
    free(kpathsea_find_file(FontPaths(), "cmr10", kpse_tfm_format, false));
}

void LoadFontWidths(const std::vector<std::string> &names) {
    for (const std::string &name : names) {
        if (FixWidths().count(name)) continue;
        std::vector<int32_t> &widths = FixWidths()[name]; // empty unless it is read
        char *path = kpathsea_find_file(FontPaths(), name.c_str(), kpse_tfm_format, false);
        if (!path) continue;
        std::ifstream file(path, std::ios::binary);
        free(path);
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (!ReadTfm(bytes, &widths, &Schemes()[name])) widths.clear();
    }
}

const std::string &FontScheme(const std::string &name) {
    static const std::string kNone;
    auto found = Schemes().find(name);
    return found == Schemes().end() ? kNone : found->second;
}

const CharWidths *FontWidths(const std::string &name, int32_t scale) {
    auto key = std::make_pair(name, scale);
    auto scaled = Scaled().find(key);
    if (scaled != Scaled().end()) return scaled->second.empty() ? nullptr : &scaled->second;
    CharWidths &widths = Scaled()[key];
    auto fix = FixWidths().find(name);
    if (fix != FixWidths().end())
        for (int32_t w : fix->second)
            widths.push_back(int32_t((int64_t(w) * scale) >> kFixShift));
    return widths.empty() ? nullptr : &widths;
}

} // namespace ostrex
