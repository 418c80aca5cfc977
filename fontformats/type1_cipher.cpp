// The Type 1 cipher over whole charstrings: deciphering eight bytes at a time and enciphering
// eight charstrings at a time in SSE2 lanes.
#include "fontformats/type1_cipher.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void EncryptCharString(unsigned char *bytes, int32_t length) {
    uint16_t key = kCharstringKey;
    for (int32_t i = 0; i < length; i++)
        bytes[i] = Type1Encipher(bytes[i], key);
}

#if defined(__SSE2__)
namespace {

// The 8 x 8 byte matrix of rows[i] (in the low halves) transposed: columns[k] holds column 2k
// in its low half and column 2k + 1 in its high half.
inline void TransposeBytes(const __m128i rows[8], __m128i columns[4]) {
    __m128i pairs[4], quads[4];
    for (int i = 0; i < 4; i++)
        pairs[i] = _mm_unpacklo_epi8(rows[2 * i], rows[2 * i + 1]);
    quads[0] = _mm_unpacklo_epi16(pairs[0], pairs[1]);
    quads[1] = _mm_unpackhi_epi16(pairs[0], pairs[1]);
    quads[2] = _mm_unpacklo_epi16(pairs[2], pairs[3]);
    quads[3] = _mm_unpackhi_epi16(pairs[2], pairs[3]);
    columns[0] = _mm_unpacklo_epi32(quads[0], quads[2]);
    columns[1] = _mm_unpackhi_epi32(quads[0], quads[2]);
    columns[2] = _mm_unpacklo_epi32(quads[1], quads[3]);
    columns[3] = _mm_unpackhi_epi32(quads[1], quads[3]);
}

} // namespace

// One 16-bit lane of keys per charstring: the bytes are transposed so that each step takes
// the next byte of every charstring.
void EncipherCharStringBlocks(unsigned char *at[8], uint16_t keys[8], ptrdiff_t blocks) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i multiplier = _mm_set1_epi16(short(kType1CipherMultiplier));
    const __m128i addend = _mm_set1_epi16(short(kType1CipherIncrement));
    __m128i key = _mm_loadu_si128((const __m128i *)keys);
    for (ptrdiff_t offset = 0; offset < blocks * 8; offset += 8) {
        __m128i rows[8], steps[4];
        for (int lane = 0; lane < 8; lane++)
            rows[lane] = _mm_loadl_epi64((const __m128i *)(at[lane] + offset));
        TransposeBytes(rows, steps);
        for (int k = 0; k < 4; k++) {
            __m128i cipher[2];
            for (int half = 0; half < 2; half++) {
                __m128i plain =
                    half ? _mm_unpackhi_epi8(steps[k], zero) : _mm_unpacklo_epi8(steps[k], zero);
                cipher[half] = _mm_xor_si128(plain, _mm_srli_epi16(key, 8));
                key =
                    _mm_add_epi16(_mm_mullo_epi16(key, multiplier),
                                  _mm_add_epi16(_mm_mullo_epi16(cipher[half], multiplier), addend));
            }
            __m128i both = _mm_packus_epi16(cipher[0], cipher[1]);
            rows[2 * k] = both;
            rows[2 * k + 1] = _mm_unpackhi_epi64(both, both);
        }
        TransposeBytes(rows, steps);
        for (int k = 0; k < 4; k++) {
            _mm_storel_epi64((__m128i *)(at[2 * k] + offset), steps[k]);
            _mm_storel_epi64((__m128i *)(at[2 * k + 1] + offset),
                             _mm_unpackhi_epi64(steps[k], steps[k]));
        }
    }
    _mm_storeu_si128((__m128i *)keys, key);
    for (int lane = 0; lane < 8; lane++)
        at[lane] += blocks * 8;
}
#endif

// Deciphering knows every cipher byte in advance, so the keys are a linear recurrence,
// key' = m key + t with t = m c + a (modulo 2^16): eight bytes at a time, the keys come from
// the block's first key and a prefix scan of the t terms, and the next block's first key is
// m^8 key + (a term of the block's cipher bytes alone).
uint16_t Type1DecipherBytes(const unsigned char *in, unsigned char *plain, ptrdiff_t count,
                            uint16_t key) {
    ptrdiff_t k = 0;
#if defined(__SSE2__)
    constexpr uint32_t m = kType1CipherMultiplier, m2 = m * m, m3 = m2 * m, m4 = m3 * m,
                       m5 = m4 * m, m6 = m5 * m, m7 = m6 * m, m8 = m7 * m;
    auto lanes = [](uint32_t value) { return _mm_set1_epi16(short(value & 0xFFFF)); };
    const __m128i zero = _mm_setzero_si128(), multiplier = lanes(m),
                  addend = lanes(kType1CipherIncrement);
    const __m128i powers = _mm_setr_epi16(
        1, short(m & 0xFFFF), short(m2 & 0xFFFF), short(m3 & 0xFFFF), short(m4 & 0xFFFF),
        short(m5 & 0xFFFF), short(m6 & 0xFFFF), short(m7 & 0xFFFF));
    for (; k + 8 <= count; k += 8) {
        __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i *)(in + k)), zero);
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(c, multiplier), addend);
        // scan[j] = the sum of m^(j-1-i) t[i] for i < j: the key of byte j less m^j key
        __m128i scan = _mm_slli_si128(t, 2);
        scan = _mm_add_epi16(scan, _mm_mullo_epi16(_mm_slli_si128(scan, 2), multiplier));
        scan = _mm_add_epi16(scan, _mm_mullo_epi16(_mm_slli_si128(scan, 4), lanes(m2)));
        scan = _mm_add_epi16(scan, _mm_mullo_epi16(_mm_slli_si128(scan, 8), lanes(m4)));
        __m128i keys = _mm_add_epi16(_mm_mullo_epi16(_mm_set1_epi16(short(key)), powers), scan);
        __m128i text = _mm_xor_si128(c, _mm_srli_epi16(keys, 8));
        _mm_storel_epi64((__m128i *)(plain + k), _mm_packus_epi16(text, zero));
        // the last byte's key update without the key: m scan[7] + t[7]
        uint32_t rest =
            uint32_t(_mm_extract_epi16(_mm_add_epi16(_mm_mullo_epi16(scan, multiplier), t), 7));
        key = uint16_t(key * m8 + rest);
    }
#endif
    for (; k < count; k++)
        plain[k] = Type1Decipher(in[k], key);
    return key;
}

void AppendPlainCharString(const unsigned char *bytes, int32_t length, int32_t lenIV,
                           std::string *out) {
    if (lenIV < 0) {
        out->append((const char *)bytes, size_t(std::max(length, 0)));
        return;
    }
    uint16_t key = kCharstringKey;
    int32_t i = 0;
    for (; i < length && i < lenIV; i++)
        key = Type1NextKey(bytes[i], key);
    int32_t count = length - i;
    if (count <= 0) return;
    size_t start = out->size();
    out->resize(start + size_t(count));
    Type1DecipherBytes(bytes + i, (unsigned char *)out->data() + start, count, key);
}
