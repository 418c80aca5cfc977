// The IDEA block cipher in ECB mode over 16-bit units.
#include "kernel/idea_internal.h"

namespace {

inline constexpr int kIDEARounds = 8;
// Six subkeys for each round and four for the output step: 6 * 8 + 4 = 52.
inline constexpr int kIDEASubkeys = 6 * kIDEARounds + 4;
inline constexpr uint32_t kIDEAModulus = 65537;

typedef uint16_t PSIdeaSubkeys[kIDEASubkeys];

// Multiplication modulo 65537, 0 standing for 65536.
uint16_t Multiply(uint16_t a, uint16_t b) {
    uint32_t x = a ? a : 65536, y = b ? b : 65536;
    // The product can reach 65536 * 65536 = 2^32, one past 32 bits, hence the 64-bit step. A
    // remainder of 65536 narrows to 0, which is how that value is written here.
    return uint16_t(uint64_t(x) * y % kIDEAModulus);
}

// Raises a to the power 65535 by repeated squaring; as 65537 is prime, that is the inverse, so
// Multiply(a, Inverse(a)) gives 1. An input of 0 gives 0, since 65536 is its own inverse.
uint16_t Inverse(uint16_t a) {
    uint64_t base = a ? a : 65536, result = 1;
    for (uint32_t e = kIDEAModulus - 2; e; e >>= 1) {
        if (e & 1) result = result * base % kIDEAModulus;
        base = base * base % kIDEAModulus;
    }
    return uint16_t(result);
}

void EncryptionSubkeys(const uint16_t *key, PSIdeaSubkeys subkeys) {
    uint64_t high = 0, low = 0;
    for (int i = 0; i < 4; i++) {
        high = high << 16 | key[i];
        low = low << 16 | key[i + 4];
    }
    for (int i = 0; i < kIDEASubkeys; i++) {
        int unit = i % kIDEAKeyUnits;
        // Unit 0 is the top 16 bits of high; unit 4 shifts low by 112 - 64 = 48, unit 7 by 0.
        subkeys[i] = uint16_t(unit < 4 ? high >> (48 - 16 * unit) : low >> (112 - 16 * unit));
        if (unit == kIDEAKeyUnits - 1) { // the key rotated left by 25 bits
            // Both halves must be computed from the old values before either is stored.
            uint64_t h = high << 25 | low >> 39, l = low << 25 | high >> 39;
            high = h;
            low = l;
        }
    }
}

void DecryptionSubkeys(const uint16_t *key, PSIdeaSubkeys subkeys) {
    PSIdeaSubkeys e;
    EncryptionSubkeys(key, e);
    for (int r = 0; r <= kIDEARounds; r++) {
        // Groups are taken in reverse: r = 0 reads e[48] to e[51], then e[46] and e[47] through
        // the negative indexes. At r = 8 from is e itself, so the check below keeps those indexes
        // inside the array.
        const uint16_t *from = e + 6 * (kIDEARounds - r);
        uint16_t *to = subkeys + 6 * r;
        bool outer = r == 0 || r == kIDEARounds; // no swap of the middle words there
        to[0] = Inverse(from[0]);
        to[1] = uint16_t(-from[outer ? 1 : 2]);
        to[2] = uint16_t(-from[outer ? 2 : 1]);
        to[3] = Inverse(from[3]);
        if (r < kIDEARounds) {
            to[4] = from[-2];
            to[5] = from[-1];
        }
    }
}

void Block(const unsigned char *in, unsigned char *out, const PSIdeaSubkeys k) {
    uint16_t x[kIDEABlockUnits];
    for (int i = 0; i < kIDEABlockUnits; i++)
        x[i] = uint16_t(in[2 * i] | in[2 * i + 1] << 8);
    const uint16_t *s = k;
    for (int r = 0; r < kIDEARounds; r++, s += 6) {
        uint16_t a = Multiply(x[0], s[0]), b = uint16_t(x[1] + s[1]);
        uint16_t c = uint16_t(x[2] + s[2]), d = Multiply(x[3], s[3]);
        uint16_t t0 = Multiply(uint16_t(a ^ c), s[4]);
        uint16_t t1 = Multiply(uint16_t(t0 + (b ^ d)), s[5]);
        t0 = uint16_t(t0 + t1);
        x[0] = uint16_t(a ^ t1);
        // The middle words change places in every round.
        x[1] = uint16_t(c ^ t1);
        x[2] = uint16_t(b ^ t0);
        x[3] = uint16_t(d ^ t0);
    }
    // Taking x[2] before x[1] undoes the last round's exchange; s now points at k[48].
    uint16_t y[kIDEABlockUnits] = {Multiply(x[0], s[0]), uint16_t(x[2] + s[1]),
                                   uint16_t(x[1] + s[2]), Multiply(x[3], s[3])};
    for (int i = 0; i < kIDEABlockUnits; i++) {
        out[2 * i] = uint8_t(y[i]);
        out[2 * i + 1] = uint8_t(y[i] >> 8);
    }
}

PSNameId RunECB(const unsigned char *input, unsigned char *output, const PSIdeaSubkeys k,
                int32_t n) {
    // n counts units, not bytes: 6 is refused before anything is written, 0 succeeds and writes
    // nothing.
    if (n < 0 || n % kIDEABlockUnits) return PSErr.rangecheck;
    for (int32_t i = 0; i < n; i += kIDEABlockUnits)
        Block(input + 2 * i, output + 2 * i, k);
    return 0;
}

} // namespace

PSNameId IDEA_Encrypt(const unsigned char *input, unsigned char *output, const uint16_t *key,
                      int32_t n) {
    PSIdeaSubkeys k;
    EncryptionSubkeys(key, k);
    return RunECB(input, output, k, n);
}

PSNameId IDEA_Decrypt(const unsigned char *input, unsigned char *output, const uint16_t *key,
                      int32_t n) {
    PSIdeaSubkeys k;
    // Deciphering runs the same rounds; only the subkeys differ.
    DecryptionSubkeys(key, k);
    return RunECB(input, output, k, n);
}
