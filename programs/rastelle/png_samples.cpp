#include "programs/rastelle/png_samples.h"

#include "programs/rastelle/raster_eps.h"

#include <libdeflate.h>

#include <cstring>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
// libpng's own limit on the width and the height.
constexpr uint32_t kMaxDimension = 1000000;
constexpr uint32_t kMaxChunkLength = 0x7fffffff;
// A chunk's length, type and CRC.
constexpr size_t kChunkFrame = 12;

constexpr uint32_t chunk_type(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 |
           uint32_t(uint8_t(name[2])) << 8 | uint8_t(name[3]);
}
constexpr uint32_t kIHDR = chunk_type("IHDR");
constexpr uint32_t kPLTE = chunk_type("PLTE");
constexpr uint32_t kTRNS = chunk_type("tRNS");
constexpr uint32_t kIDAT = chunk_type("IDAT");
constexpr uint32_t kIEND = chunk_type("IEND");

enum ColorType : int { kGray = 0, kRgb = 2, kPalette = 3, kGrayAlpha = 4, kRgbAlpha = 6 };
enum Filter : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

uint32_t big_endian(const uint8_t *bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

bool is_letter(uint8_t c) {
    return (c | 32) >= 'a' && (c | 32) <= 'z';
}

// Samples a pixel of the colour type, 0 for a type PNG does not have.
int channels_of(int color_type) {
    switch (color_type) {
    case kGray:
    case kPalette:
        return 1;
    case kGrayAlpha:
        return 2;
    case kRgb:
        return 3;
    case kRgbAlpha:
        return 4;
    default:
        return 0;
    }
}

bool valid_depth(int color_type, int depth) {
    switch (color_type) {
    case kGray:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case kPalette:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
        return depth == 8 || depth == 16;
    }
}

// What the chunks say: the header, the palette and its opacities, the image data's extent.
struct PngChunks {
    uint32_t width = 0;
    uint32_t height = 0;
    int depth = 0;
    int color_type = 0;
    const uint8_t *palette = nullptr;
    int entries = 0;
    const uint8_t *opacity = nullptr;
    int opacities = 0;
    size_t first_data = 0; // offset of the first IDAT chunk
    size_t data_bytes = 0; // of all IDAT chunks together
};

// Reads the header, PLTE and tRNS chunks and finds the image data, checking each chunk's
// length and CRC and their order: IHDR first, PLTE and tRNS before the image data, the IDAT
// chunks one after another, IEND last. False for anything else, including an unknown critical
// chunk, interlacing and a transparent colour outside a palette.
bool read_chunks(const uint8_t *file, size_t size, PngChunks *chunks) {
    if (size < sizeof kSignature || std::memcmp(file, kSignature, sizeof kSignature) != 0)
        return false;
    bool data_seen = false, data_ended = false;
    for (size_t at = sizeof kSignature;;) {
        if (size - at < kChunkFrame) return false;
        uint32_t length = big_endian(file + at), type = big_endian(file + at + 4);
        if (length > kMaxChunkLength || length > size - at - kChunkFrame) return false;
        for (int i = 4; i < 8; ++i)
            if (!is_letter(file[at + i])) return false;
        const uint8_t *data = file + at + 8;
        if (libdeflate_crc32(0, file + at + 4, length + 4) != big_endian(data + length))
            return false;
        if ((at == sizeof kSignature) != (type == kIHDR)) return false;
        if (data_seen && type != kIDAT) data_ended = true;
        switch (type) {
        case kIHDR:
            if (length != 13) return false;
            chunks->width = big_endian(data);
            chunks->height = big_endian(data + 4);
            chunks->depth = data[8];
            chunks->color_type = data[9];
            if (chunks->width == 0 || chunks->width > kMaxDimension || chunks->height == 0 ||
                chunks->height > kMaxDimension || !channels_of(chunks->color_type) ||
                !valid_depth(chunks->color_type, chunks->depth) || data[10] != 0 || data[11] != 0 ||
                data[12] != 0)
                return false;
            break;
        case kPLTE:
            if (chunks->palette || data_seen || chunks->color_type != kPalette || length % 3 ||
                length == 0 || length / 3 > (1u << chunks->depth))
                return false;
            chunks->palette = data;
            chunks->entries = static_cast<int>(length / 3);
            break;
        case kTRNS:
            if (chunks->opacity || !chunks->palette || data_seen || length == 0 ||
                length > static_cast<uint32_t>(chunks->entries))
                return false;
            chunks->opacity = data;
            chunks->opacities = static_cast<int>(length);
            break;
        case kIDAT:
            if (data_ended || (chunks->color_type == kPalette && !chunks->palette)) return false;
            if (!data_seen) chunks->first_data = at;
            data_seen = true;
            chunks->data_bytes += length;
            break;
        case kIEND:
            return data_seen && length == 0;
        default:
            // Ancillary chunks are skipped; a critical one the decoder does not know is not.
            if (!(file[at + 4] & 32)) return false;
            break;
        }
        at += kChunkFrame + length;
    }
}

// The IDAT chunks' data, one after another.
platform::LargeBlock image_data(const uint8_t *file, const PngChunks &chunks) {
    platform::LargeBlock data(chunks.data_bytes ? chunks.data_bytes : 1);
    if (!data.data()) return data;
    size_t used = 0;
    for (size_t at = chunks.first_data; used < chunks.data_bytes;) {
        uint32_t length = big_endian(file + at);
        std::memcpy(data.data() + used, file + at + 8, length);
        used += length;
        at += kChunkFrame + length;
    }
    return data;
}

// Inflates the zlib stream, which must fill out exactly and end with the data. A stream
// whose window is below 32 KB is left to zlib when its distances could reach past it.
bool inflate_whole(const uint8_t *data, size_t size, uint8_t *out, size_t out_size) {
    if (size < 2) return false;
    int window_bits = (data[0] >> 4) + 8;
    if (window_bits < 15 && out_size > (size_t{1} << window_bits)) return false;
    libdeflate_decompressor *inflater = libdeflate_alloc_decompressor();
    if (!inflater) return false;
    size_t used = 0;
    libdeflate_result result =
        libdeflate_zlib_decompress_ex(inflater, data, size, out, out_size, &used, nullptr);
    libdeflate_free_decompressor(inflater);
    return result == LIBDEFLATE_SUCCESS && used == size;
}

inline uint8_t paeth_predictor(int a, int b, int c) {
    int pa = b - c, pb = a - c, pc = pa + pb;
    pa = pa < 0 ? -pa : pa;
    pb = pb < 0 ? -pb : pb;
    pc = pc < 0 ? -pc : pc;
    int nearest = pb <= pc ? b : c;
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : nearest);
}

// Undoes a row's filter in place: bytes of the row, prior the row above (zeros for the first),
// BPP bytes a pixel (1 below 8 bits a pixel).
template <int BPP>
void unfilter_row(uint8_t filter, uint8_t *__restrict row, const uint8_t *__restrict prior,
                  size_t bytes) {
    switch (filter) {
    case kSub:
        for (size_t i = BPP; i < bytes; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - BPP]);
        break;
    case kUp:
        for (size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<uint8_t>(row[i] + prior[i]);
        break;
    case kAverage:
        for (size_t i = 0; i < BPP; ++i)
            row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
        for (size_t i = BPP; i < bytes; ++i)
            row[i] = static_cast<uint8_t>(row[i] + ((row[i - BPP] + prior[i]) >> 1));
        break;
    case kPaeth:
        for (size_t i = 0; i < BPP; ++i)
            row[i] = static_cast<uint8_t>(row[i] + prior[i]);
        for (size_t i = BPP; i < bytes; i += BPP)
            for (size_t k = i; k < i + BPP; ++k)
                row[k] = static_cast<uint8_t>(
                    row[k] + paeth_predictor(row[k - BPP], prior[k], prior[k - BPP]));
        break;
    default:
        break;
    }
}

// Bytes that a row's last pixel may be read past it, as the vector unfilter reads it.
constexpr size_t kReadPast = 8;

#if defined(__SSE2__)
// The rows of pixels of 2 to 8 bytes a pixel step a pixel at a time in vector registers: a pixel
// is read with the bytes after it, up to 4 or 8, which are written back unchanged.
template <int BPP> __m128i load_pixel(const uint8_t *at) {
    if constexpr (BPP <= 4) {
        int32_t bytes;
        std::memcpy(&bytes, at, 4);
        return _mm_cvtsi32_si128(bytes);
    } else {
        int64_t bytes;
        std::memcpy(&bytes, at, 8);
        return _mm_cvtsi64_si128(bytes);
    }
}

template <int BPP> void store_pixel(uint8_t *at, __m128i pixel) {
    if constexpr (BPP <= 4) {
        int32_t bytes = _mm_cvtsi128_si32(pixel);
        std::memcpy(at, &bytes, 4);
    } else {
        int64_t bytes = _mm_cvtsi128_si64(pixel);
        std::memcpy(at, &bytes, 8);
    }
}

// The pixel's own bytes; the predictor is 0 in the bytes read past it.
template <int BPP> __m128i own_bytes() {
    return _mm_set_epi64x(0, BPP == 8 ? -1 : (int64_t{1} << 8 * BPP) - 1);
}

// Absolute values of 16-bit lanes and a choice between two registers, in SSE2 and in AVX.
struct Sse2Lanes {
    static __m128i abs_16(__m128i value) {
        return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value));
    }
    static __m128i select(__m128i mask, __m128i when_set, __m128i otherwise) {
        return _mm_or_si128(_mm_and_si128(mask, when_set), _mm_andnot_si128(mask, otherwise));
    }
};

struct AvxLanes {
    [[gnu::target("avx2")]] static __m128i abs_16(__m128i value) { return _mm_abs_epi16(value); }
    [[gnu::target("avx2")]] static __m128i select(__m128i mask, __m128i when_set,
                                                  __m128i otherwise) {
        return _mm_blendv_epi8(otherwise, when_set, mask);
    }
};

// The Paeth filter undone a pixel at a time.
template <int BPP, typename Lanes>
[[gnu::always_inline]] inline void paeth_pixels(uint8_t *row, const uint8_t *prior, size_t bytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i own = own_bytes<BPP>();
    __m128i a = zero, c = zero;
    for (size_t i = 0; i < bytes; i += BPP) {
        __m128i b = _mm_unpacklo_epi8(load_pixel<BPP>(prior + i), zero);
        __m128i pa = _mm_sub_epi16(b, c), pb = _mm_sub_epi16(a, c);
        __m128i pc = Lanes::abs_16(_mm_add_epi16(pa, pb));
        pa = Lanes::abs_16(pa);
        pb = Lanes::abs_16(pb);
        __m128i nearest = Lanes::select(_mm_cmpgt_epi16(pb, pc), c, b);
        nearest = Lanes::select(_mm_cmpgt_epi16(pa, _mm_min_epi16(pb, pc)), nearest, a);
        __m128i predictor = _mm_and_si128(_mm_packus_epi16(nearest, nearest), own);
        __m128i pixel = _mm_add_epi8(load_pixel<BPP>(row + i), predictor);
        store_pixel<BPP>(row + i, pixel);
        a = _mm_unpacklo_epi8(pixel, zero);
        c = b;
    }
}

template <int BPP> void paeth_row(uint8_t *row, const uint8_t *prior, size_t bytes) {
    paeth_pixels<BPP, Sse2Lanes>(row, prior, bytes);
}

// The same in AVX, whose instructions take three registers and need no copies.
template <int BPP>
[[gnu::target("avx2")]] void paeth_row_avx(uint8_t *row, const uint8_t *prior, size_t bytes) {
    paeth_pixels<BPP, AvxLanes>(row, prior, bytes);
}

bool has_avx() {
    static const bool has = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return has;
}

// The row filters whose pixels depend on the pixel before, a pixel at a time.
template <int BPP>
void unfilter_row_vector(uint8_t filter, uint8_t *row, const uint8_t *prior, size_t bytes) {
    const __m128i own = own_bytes<BPP>();
    __m128i left = _mm_setzero_si128();
    switch (filter) {
    case kSub:
        for (size_t i = 0; i < bytes; i += BPP) {
            left = _mm_add_epi8(load_pixel<BPP>(row + i), _mm_and_si128(left, own));
            store_pixel<BPP>(row + i, left);
        }
        break;
    case kAverage: {
        const __m128i ones = _mm_set1_epi8(1);
        for (size_t i = 0; i < bytes; i += BPP) {
            __m128i above = load_pixel<BPP>(prior + i);
            // The rounded-up mean less its rounding.
            __m128i mean = _mm_sub_epi8(_mm_avg_epu8(left, above),
                                        _mm_and_si128(_mm_xor_si128(left, above), ones));
            left = _mm_add_epi8(load_pixel<BPP>(row + i), _mm_and_si128(mean, own));
            store_pixel<BPP>(row + i, left);
        }
        break;
    }
    case kPaeth:
        if (has_avx())
            paeth_row_avx<BPP>(row, prior, bytes);
        else
            paeth_row<BPP>(row, prior, bytes);
        break;
    default:
        unfilter_row<BPP>(filter, row, prior, bytes);
        break;
    }
}

#endif

using RowUnfilter = void (*)(uint8_t, uint8_t *, const uint8_t *, size_t);

// The row unfilter of BPP bytes a pixel.
template <int BPP> RowUnfilter unfilter_of() {
#if defined(__SSE2__)
    if constexpr (BPP > 1) return unfilter_row_vector<BPP>;
#endif
    return unfilter_row<BPP>;
}

RowUnfilter unfilter_for(int bytes_per_pixel) {
    switch (bytes_per_pixel) {
    case 1:
        return unfilter_of<1>();
    case 2:
        return unfilter_of<2>();
    case 3:
        return unfilter_of<3>();
    case 4:
        return unfilter_of<4>();
    case 6:
        return unfilter_of<6>();
    default:
        return unfilter_of<8>();
    }
}

// Whether every row's filter byte names a filter PNG has; each row follows its filter byte.
bool filters_known(const uint8_t *rows, size_t row_bytes, uint32_t height) {
    for (uint32_t y = 0; y < height; ++y)
        if (rows[y * (row_bytes + 1)] > kPaeth) return false;
    return true;
}

// 16-bit samples rounded to 8 bits in place, as libpng scales them.
void scale_16(uint8_t *row, size_t row_bytes) {
    for (size_t i = 0; i < row_bytes / 2; ++i) {
        int high = row[2 * i], low = row[2 * i + 1];
        row[i] = static_cast<uint8_t>(high + (((low - high + 128) * 65535) >> 24));
    }
}

} // namespace

void Png_SetPalette(PngSamples *samples, const uint8_t *triplets, int count, const uint8_t *opacity,
                    int opacities) {
    for (int i = 0; i < count; ++i) {
        unsigned alpha = i < opacities ? opacity[i] : 255;
        for (int c = 0; c < 3; ++c)
            samples->palette[3 * i + c] = Raster_OverWhite(triplets[3 * i + c], alpha);
    }
    samples->entries = count;
}

bool Png_DecodeCommon(const uint8_t *file, size_t size, PngSamples *samples,
                      platform::LargeBlock *store, const PngRowReader &reader) {
    PngChunks chunks;
    if (!read_chunks(file, size, &chunks)) return false;
    int channels = channels_of(chunks.color_type);
    size_t row_bits = size_t{chunks.width} * static_cast<size_t>(channels * chunks.depth);
    size_t row_bytes = (row_bits + 7) / 8;
    if (row_bytes + 1 > kMaxImageBytes / chunks.height) return false;
    size_t filtered_bytes = (row_bytes + 1) * chunks.height;
    platform::LargeBlock data = image_data(file, chunks);
    platform::LargeBlock rows(filtered_bytes + kReadPast);
    if (!data.data() || !rows.data() ||
        !inflate_whole(data.data(), chunks.data_bytes, rows.data(), filtered_bytes))
        return false;
    data = platform::LargeBlock();
    platform::LargeBlock zeros(row_bytes + kReadPast);
    if (!zeros.data() || !filters_known(rows.data(), row_bytes, chunks.height)) return false;

    samples->width = chunks.width;
    samples->height = chunks.height;
    samples->bits = chunks.depth;
    samples->components = chunks.color_type & 2 ? 3 : 1;
    samples->alpha = chunks.color_type & 4;
    if (chunks.palette)
        Png_SetPalette(samples, chunks.palette, chunks.entries, chunks.opacity, chunks.opacities);
    samples->row_bytes = row_bytes;
    samples->stride = row_bytes + 1;
    samples->first_row = rows.data() + 1;
    const bool scaled = chunks.depth == 16 && !samples->alpha;
    if (scaled) samples->bits = 8, samples->row_bytes = row_bytes / 2;
    const int used = static_cast<int>(row_bits % 8);
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - used));
    // A row is scaled or masked once the row below has been unfiltered with it.
    auto finish = [&](uint32_t y) {
        uint8_t *row = samples->first_row + y * samples->stride;
        if (scaled)
            scale_16(row, row_bytes);
        else if (used)
            row[row_bytes - 1] &= mask;
    };
    // Nothing fails from here on: the rows go to the reader as they are done.
    std::atomic<uint32_t> done{0};
    std::thread reading;
    if (reader) {
        try {
            reading = std::thread([&] { reader(*samples, done); });
        } catch (const std::system_error &) {
        }
    }
    RowUnfilter unfilter_one =
        unfilter_for(channels * chunks.depth >= 8 ? channels * chunks.depth / 8 : 1);
    const uint8_t *prior = zeros.data();
    for (uint32_t y = 0; y < chunks.height; ++y) {
        uint8_t *row = rows.data() + y * (row_bytes + 1);
        unfilter_one(row[0], row + 1, prior, row_bytes);
        prior = row + 1;
        if (y == 0) continue;
        finish(y - 1);
        done.store(y, std::memory_order_release);
        done.notify_one();
    }
    finish(chunks.height - 1);
    done.store(chunks.height, std::memory_order_release);
    done.notify_one();
    if (reading.joinable())
        reading.join();
    else if (reader)
        reader(*samples, done);
    *store = std::move(rows);
    return true;
}
