// The IDEA block cipher and the enciphered stream of the start-up VM files.
#pragma once

#include "kernel/kernel.h"

inline constexpr int kIDEAKeyUnits = 8;
inline constexpr int kIDEABlockUnits = 4;

// Enciphers or deciphers n 16-bit units (two bytes each, least significant first) in ECB
// mode; input and output may be the same place. 0, or rangecheck when n is not a whole
// number of blocks (a part block could not be deciphered again).
[[nodiscard]] PSNameId IDEA_Encrypt(const unsigned char *input, unsigned char *output,
                                    const uint16_t *key, int32_t n);
[[nodiscard]] PSNameId IDEA_Decrypt(const unsigned char *input, unsigned char *output,
                                    const uint16_t *key, int32_t n);

// A read-only slot deciphering source with key (which must outlive it): its index, or -1
// without a source or a free slot. A source that ends inside a block gives ioerror.
int32_t XXXDecode_Open(PSFileSlot *source, const uint16_t *key);
