// The reader of BMP files (Windows bitmaps of 1, 4, 8 and 24 bits, plain or run-length encoded)
// for button faces and menu bitmaps. Every field is checked against the bytes of the file: a
// file shorter than its header claims gives its rows padded with zeros and is reported as
// corrupt, never read past.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// What became of a read; the texts of the log lines are BmpStatusText.
enum class BmpStatus {
    kOk,
    kCorruptFile,      // shorter than its file or info header
    kBadSignature,     // not "BM"
    kOs2,              // a 12-byte OS/2 info header
    kBadAttributes,    // planes, size, colour count
    kUnsupportedDepth, // bit count or compression
    kWrongSize,        // a compressed image without its size
    kTooLarge,         // more pixels than a face may have
    kOutOfMemory,
};

// Files that fail before their info header is read (too short, no signature) are read again at
// the next use; the others are remembered as failed.
inline bool BmpStatusIsFinal(BmpStatus status) {
    return status != BmpStatus::kCorruptFile && status != BmpStatus::kBadSignature;
}

// The log line's text, followed by the file's name.
const char *BmpStatusText(BmpStatus status);

inline constexpr int32_t kBmpMaxSide = 8192;
inline constexpr int64_t kBmpMaxPixels = int64_t{1} << 22;

struct BmpImage {
    int32_t width = 0, height = 0;
    int bit_count = 0;
    int32_t colours = 0;          // palette entries read
    uint32_t palette[256] = {};   // 0xRRGGBB; entries past the count are 0
    std::vector<uint8_t> indexes; // palette images: one index a pixel, top row first
    std::vector<uint32_t> rgb;    // 24-bit images: 0xRRGGBB a pixel, top row first
    bool truncated = false;       // fewer bytes than the image needs: the rest is 0

    uint32_t Pixel(int32_t x, int32_t y) const {
        size_t at = size_t(y) * size_t(width) + size_t(x);
        return bit_count == 24 ? rgb[at] : palette[indexes[at]];
    }
    // The last palette entry of that colour, 0 when none is.
    int TransparentIndex(uint32_t key) const;
};

// Reads the bytes of a BMP file.
BmpStatus ReadBmp(const uint8_t *data, size_t size, BmpImage *image);
