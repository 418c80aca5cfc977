// BMP files: the 14-byte file header, an info header of 40 to 124 bytes of which the first 40
// are read, the palette, and the bits (bottom row first unless the height is negative;
// RLE8 and RLE4 decoded here, every run and delta kept inside the bitmap).
#include "programs/palisk/bmp_reader.h"

#include <algorithm>
#include <new>

namespace {

constexpr size_t kFileHeader = 14;
constexpr uint32_t kInfoHeaderMin = 40, kInfoHeaderMax = 124, kOs2Header = 12;
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2;

uint32_t U16(const uint8_t *p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t U32(const uint8_t *p) {
    return U16(p) | U16(p + 2) << 16;
}

// Pixels of the bitmap as the bits run: rows from the bottom unless top_down.
struct PixelSink {
    BmpImage *image;
    bool top_down;
    void Set(int64_t x, int64_t row, uint8_t value) {
        if (x < 0 || x >= image->width || row < 0 || row >= image->height) return;
        int64_t y = top_down ? row : image->height - 1 - row;
        image->indexes[size_t(y) * size_t(image->width) + size_t(x)] = value;
    }
};

void ReadRows(const uint8_t *bits, size_t available, BmpImage *image, bool top_down) {
    size_t row_length = (size_t(image->width) * size_t(image->bit_count) + 31) / 32 * 4;
    PixelSink sink = {image, top_down};
    for (int32_t row = 0; row < image->height; ++row) {
        size_t start = size_t(row) * row_length;
        if (start >= available) break;
        const uint8_t *line = bits + start;
        size_t have = std::min(row_length, available - start);
        int64_t y = top_down ? row : image->height - 1 - row;
        for (int32_t x = 0; x < image->width; ++x) {
            if (image->bit_count == 24) {
                size_t at = size_t(x) * 3;
                if (at + 3 > have) break;
                image->rgb[size_t(y) * size_t(image->width) + size_t(x)] =
                    uint32_t(line[at + 2]) << 16 | uint32_t(line[at + 1]) << 8 | line[at];
                continue;
            }
            size_t bit = size_t(x) * size_t(image->bit_count);
            if (bit / 8 >= have) break;
            int shift = 8 - image->bit_count - int(bit % 8);
            sink.Set(x, row, uint8_t(line[bit / 8] >> shift & ((1 << image->bit_count) - 1)));
        }
    }
}

// Run-length encoded bits: false when they end before their end-of-bitmap mark.
bool ReadRunLengths(const uint8_t *bits, size_t size, BmpImage *image, bool four) {
    PixelSink sink = {image, false};
    int64_t x = 0, row = 0;
    size_t at = 0;
    auto value_at = [four](uint8_t byte, int64_t i) -> uint8_t {
        return four ? (i % 2 ? byte & 15 : byte >> 4) : byte;
    };
    while (at + 2 <= size) {
        uint8_t count = bits[at], value = bits[at + 1];
        at += 2;
        if (count > 0) {
            for (int64_t i = 0; i < count; ++i, ++x)
                sink.Set(x, row, value_at(value, i));
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++row;
        } else if (value == 1) { // end of bitmap
            return true;
        } else if (value == 2) { // delta
            if (at + 2 > size) return false;
            x += bits[at];
            row += bits[at + 1];
            at += 2;
        } else { // an absolute run of value pixels, padded to 16 bits
            size_t bytes = four ? (size_t(value) + 1) / 2 : value;
            if (at + bytes > size) return false;
            for (int64_t i = 0; i < value; ++i, ++x)
                sink.Set(x, row, value_at(bits[at + size_t(four ? i / 2 : i)], i));
            at += (bytes + 1) / 2 * 2;
        }
        if (row >= image->height) return true;
    }
    return false;
}

} // namespace

const char *BmpStatusText(BmpStatus status) {
    switch (status) {
    case BmpStatus::kOk:
        return "";
    case BmpStatus::kCorruptFile:
        return "Read BMP ERROR: corrupt file: ";
    case BmpStatus::kBadSignature:
        return "Read BMP ERROR: Invalid BMP Signature ";
    case BmpStatus::kOs2:
        return "Read BMP ERROR: unsupported OS2 BMP file: ";
    case BmpStatus::kBadAttributes:
        return "Read BMP ERROR: Invalid BMP Attributes ";
    case BmpStatus::kUnsupportedDepth:
        return "Read BMP ERROR: Unsupported Color Space ";
    case BmpStatus::kWrongSize:
        return "Read BMP ERROR: Wrong BMP Size ";
    case BmpStatus::kTooLarge:
        return "Read BMP ERROR: Image too large ";
    case BmpStatus::kOutOfMemory:
        return "Read BMP ERROR: Out of Memory ";
    }
    return "";
}

int BmpImage::TransparentIndex(uint32_t key) const {
    for (int i = colours - 1; i >= 0; --i)
        if (palette[i] == key) return i;
    return 0;
}

BmpStatus ReadBmp(const uint8_t *data, size_t size, BmpImage *image) {
    *image = BmpImage();
    if (size < kFileHeader) return BmpStatus::kCorruptFile;
    if (U16(data) != 19778) return BmpStatus::kBadSignature;
    uint32_t bits_offset = U32(data + 10);
    if (size < kFileHeader + 4) return BmpStatus::kCorruptFile;
    const uint8_t *info = data + kFileHeader;
    uint32_t header_size = U32(info);
    if (header_size == kOs2Header) return BmpStatus::kOs2;
    if (header_size < kInfoHeaderMin || header_size > kInfoHeaderMax) {
        return BmpStatus::kBadAttributes;
    }
    if (size < kFileHeader + kInfoHeaderMin) return BmpStatus::kCorruptFile;
    int32_t width = int32_t(U32(info + 4)), height = int32_t(U32(info + 8));
    uint32_t planes = U16(info + 12), bit_count = U16(info + 14);
    uint32_t compression = U32(info + 16), image_size = U32(info + 20);
    uint32_t used_colours = U32(info + 32);
    bool top_down = height < 0;
    if (planes != 1 || width <= 0 || height == 0 || height == INT32_MIN || used_colours > 256 ||
        (top_down && compression != kRgb)) {
        return BmpStatus::kBadAttributes;
    }
    if (top_down) height = -height;
    if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24) {
        return BmpStatus::kUnsupportedDepth;
    }
    if (compression != kRgb && !(compression == kRle8 && bit_count == 8) &&
        !(compression == kRle4 && bit_count == 4)) {
        return BmpStatus::kUnsupportedDepth;
    }
    if (compression != kRgb && image_size == 0) return BmpStatus::kWrongSize;
    if (width > kBmpMaxSide || height > kBmpMaxSide || int64_t(width) * height > kBmpMaxPixels) {
        return BmpStatus::kTooLarge;
    }
    image->width = width;
    image->height = height;
    image->bit_count = int(bit_count);

    // The palette: entries past the file's end stay 0.
    image->colours = int32_t(used_colours ? used_colours : bit_count <= 8 ? 1u << bit_count : 0);
    size_t palette_at = kFileHeader + header_size;
    for (int32_t i = 0; i < image->colours; ++i) {
        size_t at = palette_at + size_t(i) * 4;
        if (at + 4 > size) {
            image->truncated = true;
            break;
        }
        image->palette[i] = U32(data + at) & 0xFFFFFF;
    }

    try {
        if (bit_count == 24) {
            image->rgb.assign(size_t(width) * size_t(height), 0);
        } else {
            image->indexes.assign(size_t(width) * size_t(height), 0);
        }
    } catch (const std::bad_alloc &) {
        return BmpStatus::kOutOfMemory;
    }
    size_t available = bits_offset < size ? size - bits_offset : 0;
    const uint8_t *bits = data + std::min<size_t>(bits_offset, size);
    if (compression == kRgb) {
        size_t row_length = (size_t(width) * bit_count + 31) / 32 * 4;
        if (available < row_length * size_t(height)) image->truncated = true;
        ReadRows(bits, available, image, top_down);
    } else {
        if (available < image_size) image->truncated = true;
        if (!ReadRunLengths(bits, std::min<size_t>(available, image_size), image,
                            compression == kRle4)) {
            image->truncated = true;
        }
    }
    return BmpStatus::kOk;
}
