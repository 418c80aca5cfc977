// The Type 1 cipher of eexec sections and charstrings: one step, a charstring deciphered
// without its lenIV bytes, and charstrings enciphered eight at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr uint16_t kEexecKey = 55665;
inline constexpr uint16_t kCharstringKey = 4330;
inline constexpr uint32_t kType1CipherMultiplier = 52845;
inline constexpr uint32_t kType1CipherIncrement = 22719;

// The key after a cipher byte: (cipher + key) m + a modulo 2^16, computed as
// key m + (cipher m + a) so that the multiplication of the key does not wait for the cipher
// byte (each byte waits for the key of the byte before).
[[gnu::always_inline]] inline uint16_t Type1NextKey(unsigned char cipher, uint16_t key) {
    return uint16_t(key * kType1CipherMultiplier +
                    (cipher * kType1CipherMultiplier + kType1CipherIncrement));
}
[[gnu::always_inline]] inline unsigned char Type1Decipher(unsigned char cipher, uint16_t &key) {
    unsigned char plain = (unsigned char)(cipher ^ (key >> 8));
    key = Type1NextKey(cipher, key);
    return plain;
}
[[gnu::always_inline]] inline unsigned char Type1Encipher(unsigned char plain, uint16_t &key) {
    unsigned char cipher = (unsigned char)(plain ^ (key >> 8));
    key = Type1NextKey(cipher, key);
    return cipher;
}

// count cipher bytes deciphered into plain (which may be where they are) from key, eight at a
// time where SSE2 is there; the key after them.
uint16_t Type1DecipherBytes(const unsigned char *in, unsigned char *plain, ptrdiff_t count,
                            uint16_t key);

// A charstring enciphered in place with the charstring key.
void EncryptCharString(unsigned char *bytes, int32_t length);

// Appends a charstring as plain bytes to out: deciphered with the charstring key without its
// first lenIV bytes, or copied as it is when lenIV is negative.
void AppendPlainCharString(const unsigned char *bytes, int32_t length, int32_t lenIV,
                           std::string *out);

#if defined(__SSE2__)
// blocks times eight bytes of each of eight charstrings enciphered, each lane going on from
// its key; at[lane] moves past them.
void EncipherCharStringBlocks(unsigned char *at[8], uint16_t keys[8], ptrdiff_t blocks);
#endif

// EncryptCharString on each of count charstrings, string(i) giving the bytes and the length
// of the i-th (as a pair): eight at a time, a block of eight bytes of each, when SSE2 is
// there; when a charstring has less than a block left, its rest is enciphered byte by byte
// and the next one takes its lane.
template <typename String> void EncryptCharStrings(size_t count, String string) {
    constexpr int kLanes = 8;
    size_t next = 0;
    unsigned char *at[kLanes] = {}, *end[kLanes] = {};
    uint16_t key[kLanes] = {};
    // until the lane's charstring has block bytes to go, shorter rests enciphered byte by byte
    // and the next charstrings taken: false when they run out first
    auto fill = [&](int lane, ptrdiff_t block) {
        while (end[lane] - at[lane] < block) {
            for (; at[lane] != end[lane]; at[lane]++)
                *at[lane] = Type1Encipher(*at[lane], key[lane]);
            if (next == count) return false;
            auto [bytes, length] = string(next);
            at[lane] = bytes;
            end[lane] = bytes + length;
            key[lane] = kCharstringKey;
            next++;
        }
        return true;
    };
#if defined(__SSE2__)
    for (;;) {
        bool full = true;
        for (int lane = 0; lane < kLanes; lane++)
            full = fill(lane, 8) && full;
        if (!full) break;
        ptrdiff_t blocks = PTRDIFF_MAX;
        for (int lane = 0; lane < kLanes; lane++)
            blocks = std::min(blocks, (end[lane] - at[lane]) / 8);
        EncipherCharStringBlocks(at, key, blocks);
    }
#endif
    for (int lane = 0; lane < kLanes; lane++)
        fill(lane, PTRDIFF_MAX);
}
