// Load_TFM: the checksum, design size and character widths, heights and depths of a TFM file.
#include "fonts/font_file_internal.h"
#include "fonts/tex_font_pool.h"
#include "kernel/kernel.h"

#include <cstring>

namespace {

constexpr char kWidthsTag[] = "TFM widths";
constexpr int kHeaderLengths = 12;  // lf lh bc ec nw nh nd ni nl nk ne np
constexpr int kHeaderWordsRead = 2; // checksum and design size

enum { kLf, kLh, kBc, kEc, kNw, kNh, kNd, kNi, kNl, kNk, kNe, kNp };

// Whether the twelve lengths describe a file that the bytes hold: they add up to lf, the
// character range lies in 0-255 (bc = ec + 1 for no characters) and lf words are there.
bool LengthsFit(const int32_t (&n)[kHeaderLengths], size_t size) {
    int32_t sum = 6;
    for (int i = kLh; i < kHeaderLengths; ++i)
        sum += i == kBc ? 0 : i == kEc ? n[kEc] - n[kBc] + 1 : n[i];
    if (n[kLf] != sum) return false;
    if (n[kBc] > n[kEc] + 1 || n[kEc] >= kFontCodes || n[kLh] < kHeaderWordsRead) return false;
    return n[kNw] >= 1 && size_t(n[kLf]) * 4 <= size;
}

} // namespace

int Load_TFM(TeXFontRecord *record, const char *path) {
    std::vector<unsigned char> bytes;
    if (!ReadFontFile(path, &bytes)) {
        LogMessage("ERROR: Can't open TFM file: ", path);
        return 0;
    }
    LogMessage("Loading TFM file: ", path);
    auto *widths = static_cast<int32_t *>(xmalloc(kFontCodes * sizeof(int32_t), kWidthsTag));
    if (!widths) {
        LogMessage("ERROR: Not enought memory to load TFM file: ", path);
        return 0;
    }
    memset(widths, 0, kFontCodes * sizeof(int32_t));
    record->widths = widths;

    FontBytes in(bytes.data(), bytes.size());
    int32_t n[kHeaderLengths];
    for (int32_t &length : n)
        length = int32_t(in.read(2));
    const char *failure = nullptr;
    if (in.ended() || !LengthsFit(n, bytes.size())) {
        failure = "ERROR: Mismatch sum of lengths in TFM-file: ";
    } else {
        record->checksum = in.read(4);
        record->designSize = int32_t(in.read(4)) / 16;
        in.skip(size_t(n[kLh] - kHeaderWordsRead) * 4);
        unsigned char index[kFontCodes] = {}, heightDepth[kFontCodes] = {};
        for (int32_t code = n[kBc]; code <= n[kEc]; ++code) {
            uint32_t info = in.read(4);
            index[code] = uint8_t(info >> 24);
            heightDepth[code] = uint8_t(info >> 16);
        }
        if (in.read(4) != 0) {
            failure = "ERROR: Bad .tfm file, not null length in first width entry";
        } else {
            int32_t table[kFontCodes] = {};
            int32_t count = n[kNw] < kFontCodes ? n[kNw] : kFontCodes; // indexes are one byte
            for (int32_t i = 1; i < count; ++i)
                table[i] = int32_t(in.read(4));
            for (int32_t code = n[kBc]; code <= n[kEc]; ++code) {
                if (index[code] && index[code] < count) {
                    widths[code] = StoredWidth(table[index[code]]);
                    record->fixWords[code] = table[index[code]];
                }
            }
            // the height and depth tables follow the widths; index 0 of each is zero
            size_t heights = size_t(6 + n[kLh] + (n[kEc] - n[kBc] + 1) + n[kNw]) * 4;
            size_t depths = heights + size_t(n[kNh]) * 4;
            auto entry = [&](size_t table, int32_t i, int32_t count) {
                if (i == 0 || i >= count) return int32_t(0);
                const unsigned char *p = bytes.data() + table + size_t(i) * 4;
                return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 |
                               p[3]);
            };
            for (int32_t code = n[kBc]; code <= n[kEc]; ++code) {
                record->heightFixWords[code] = entry(heights, heightDepth[code] >> 4, n[kNh]);
                record->depthFixWords[code] = entry(depths, heightDepth[code] & 15, n[kNd]);
            }
        }
    }
    if (!failure) return 1;
    LogMessage(failure, path);
    xfree(widths, kWidthsTag);
    record->widths = nullptr;
    return 0;
}
