// Start-up images: the layout shared by the reader (vm_image.cpp) and the writer
// (vm_image_pack.cpp). The layout itself is described at the top of vm_image.cpp.
#pragma once

#include "kernel/idea_internal.h"

// The file's first bytes, then its kind.
inline constexpr unsigned char kVMImageMagic[4] = {0x89, 'T', 'V', 'M'};
inline constexpr unsigned char kVMImageTokens = 'T';
inline constexpr unsigned char kVMImageText = 'P';
inline constexpr int kVMImageHeaderSize = 5;
// The first bytes of the deciphered and decompressed data; a wrong key garbles them.
inline constexpr unsigned char kVMImageCheck[4] = {'T', 'V', 'M', '1'};
inline constexpr int kVMImagePrefixSize = 8; // the check and the body length

// The one-byte masks of the token header and the pool.
inline constexpr unsigned char kVMMaskPoolSize = 0x5A;   // A
inline constexpr unsigned char kVMMaskCount = 0xC3;      // B: token and string counts
inline constexpr unsigned char kVMMaskTextLength = 0x96; // C
inline constexpr unsigned char kVMMaskTextByte = 0x3C;   // D
inline constexpr unsigned char kVMMaskOffset = 0xA5;     // E
inline constexpr unsigned char kVMMaskStringByte = 0x69; // F

// Token stream codes: one byte below kVMFirstWideByte, two bytes up to kVMFirstBracketByte,
// then the bytes of "[", "]", "{" and "}".
inline constexpr int kVMFirstWideByte = 224;
inline constexpr int kVMFirstBracketByte = 252;
inline constexpr int kVMMaxCode = ((kVMFirstBracketByte - 1) & 31) * 256 + 255;
inline constexpr char kVMBrackets[] = "[]{}";

// Reads the token header of an image from the slot (its token stream follows): 0 or an error.
[[nodiscard]] PSNameId VMImage_Read(int32_t slot);
void VMImage_Free();
// The token of a code of the token stream that begins with byte (below kVMFirstBracketByte).
[[nodiscard]] PSNameId VMImage_Token(int32_t slot, int byte, PSObject *token);

// The deciphering key of a start-up name (without a leading "/").
void VMImage_Key(const char *name, uint16_t key[kIDEAKeyUnits]);
// Whether the disk slot just opened holds an image; nothing is read from it.
bool VMImage_Is(int32_t slot);
// Runs the image of an open disk slot at its start; kind is kVMImageTokens or kVMImageText,
// or 0 for the kind the file gives. 0, or the error recorded in $error (handleerror is the
// caller's).
[[nodiscard]] PSNameId VMImage_Run(int32_t slot, const uint16_t *key, int kind);
