// PNG files through the common decoder, whose every image must be libpng's to the byte. Half the
// inputs get their chunks' CRCs mended first, so that changes reach past the CRC check. libdeflate
// reads a few streams that zlib refuses (code lengths repeated past their count): libpng may
// refuse a file whose image the decoder reads only when zlib refuses its image data.
#include "programs/rastelle/png_input.h"
#include "programs/rastelle/png_samples.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Images of more pixels take longer than a fuzz run should.
constexpr uint64_t kMaxPixels = uint64_t{1} << 22;

uint32_t big_endian(const uint8_t *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

void mend_crcs(std::vector<uint8_t> &file) {
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t length = big_endian(file.data() + at);
        if (length > file.size() - at - 12) return;
        uint32_t crc = static_cast<uint32_t>(crc32(0, file.data() + at + 4, length + 4));
        for (int i = 0; i < 4; ++i)
            file[at + 8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

// Whether zlib, with the window the stream asks for as libpng takes it, reads the image data to
// its end.
bool zlib_reads_image_data(const std::vector<uint8_t> &file) {
    std::vector<uint8_t> data;
    for (size_t at = 8; at + 12 <= file.size();) {
        uint32_t length = big_endian(file.data() + at);
        if (length > file.size() - at - 12) break;
        if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0)
            data.insert(data.end(), file.begin() + at + 8, file.begin() + at + 8 + length);
        at += 12 + length;
    }
    z_stream stream = {};
    if (inflateInit2(&stream, 0) != Z_OK) return false;
    stream.next_in = data.data();
    stream.avail_in = static_cast<uInt>(data.size());
    uint8_t out[1 << 14];
    int result;
    do {
        stream.next_out = out;
        stream.avail_out = sizeof out;
        result = inflate(&stream, Z_NO_FLUSH);
    } while (result == Z_OK);
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

bool same_samples(const PngSamples &a, const PngSamples &b) {
    if (a.width != b.width || a.height != b.height || a.bits != b.bits ||
        a.components != b.components || a.alpha != b.alpha || a.entries != b.entries ||
        a.row_bytes != b.row_bytes || std::memcmp(a.palette, b.palette, sizeof a.palette) != 0)
        return false;
    for (uint32_t y = 0; y < a.height; ++y)
        if (std::memcmp(a.first_row + y * a.stride, b.first_row + y * b.stride, a.row_bytes) != 0)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size >= 24 && uint64_t{big_endian(data + 16)} * big_endian(data + 20) > kMaxPixels)
        return 0;
    std::vector<uint8_t> file(data, data + size);
    if (size % 2) mend_crcs(file);
    PngSamples common, library;
    platform::LargeBlock common_store, library_store;
    if (!Png_DecodeCommon(file.data(), file.size(), &common, &common_store)) return 0;
    if (Png_DecodeWithLibpng(file.data(), file.size(), &library, &library_store)) {
        if (zlib_reads_image_data(file)) std::abort();
    } else if (!same_samples(common, library)) {
        std::abort();
    }
    return 0;
}
