// The DVI byte reader: a window onto a file or onto a stretch of the engine's buffer, read
// byte by byte and as big-endian numbers, with the checks every DVI reader of the folder
// shares (the postamble pointer at the file's end, the walk of the bops' back pointers).
// It needs nothing of the page view, so the script hosts' DVI modules read with it too.
#pragma once

#include "dvi/document/dvi.h"

#include <cstdint>
#include <cstdio>

// Opcodes: each the first of its group (set1 to set4 follow set1, and so on).
inline constexpr int kDviOpSet1 = 128, kDviOpSet2 = 129, kDviOpSetRule = 132;
inline constexpr int kDviOpPut1 = 133, kDviOpPut2 = 134, kDviOpPutRule = 137, kDviOpNop = 138;
inline constexpr int kDviOpBop = 139, kDviOpEop = 140, kDviOpPush = 141, kDviOpPop = 142;
inline constexpr int kDviOpRight1 = 143, kDviOpW0 = 147, kDviOpW1 = 148, kDviOpX0 = 152;
inline constexpr int kDviOpX1 = 153, kDviOpDown1 = 157, kDviOpY0 = 161, kDviOpY1 = 162;
inline constexpr int kDviOpZ0 = 166, kDviOpZ1 = 167, kDviOpFntNum0 = 171, kDviOpFnt1 = 235;
inline constexpr int kDviOpXxx1 = 239, kDviOpXxx4 = 242;
inline constexpr int kDviOpFntDef1 = 243, kDviOpFntDef4 = 246;
inline constexpr int kDviOpPre = 247, kDviOpPost = 248, kDviOpPostPost = 249;
inline constexpr int kDviOpShortBop = 254; // the engine's page: \count0 and the back pointer
inline constexpr int kDviId = 2;
inline constexpr int kDviPostPostFill = 223;
inline constexpr int kDviCounters = 10;
// A special's length that runs past the end of the file.
inline constexpr char kDviSpecialTooLong[] = "Special longer than the DVI file";

struct DviReader {
    FILE *file;
    DVIBUF *buffer;
    DviBufferGet bufferGet; // how the engine's buffer is read
    int32_t sourceOffset;   // DVI offset just past the window's last byte
    const unsigned char *read, *end;
    unsigned char window[kDviWindowSize];
};

// Puts the reader at a DVI offset of a file or of the engine's buffer; 0 when a file can't
// be sought there.
int DVI_Seek(DviReader &reader, FILE *file, DVIBUF *buffer, int32_t offset);
// The next window's first byte, or -1 past the end.
int DVI_Refill(DviReader &reader);
inline int DVI_Next_Byte(DviReader &reader) {
    return reader.read < reader.end ? *reader.read++ : DVI_Refill(reader);
}
// Steps over the bytes below limit that follow in the window.
inline void DVI_Skip_Below(DviReader &reader, int limit) {
    while (reader.read < reader.end && *reader.read < limit)
        ++reader.read;
}
// Steps over n bytes.
inline void DVI_Skip_Bytes(DviReader &reader, int n) {
    if (reader.end - reader.read >= n) {
        reader.read += n;
        return;
    }
    for (int i = 0; i < n; ++i)
        DVI_Next_Byte(reader);
}
// The next byte without taking it, or -1.
int DVI_Peek_Byte(DviReader &reader);
// n big-endian bytes, byte by byte: a byte past the end counts as 255.
uint32_t DVI_Get_Unsigned_Bytes(DviReader &reader, int n);
// n (at most 4) big-endian bytes; a byte past the end counts as 255.
inline uint32_t DVI_Get_Unsigned(DviReader &reader, int n) {
    if (reader.end - reader.read < n) return DVI_Get_Unsigned_Bytes(reader, n);
    uint32_t value = 0;
    for (int i = 0; i < n; ++i)
        value = value << 8 | reader.read[i];
    reader.read += n;
    return value;
}
inline int32_t DVI_Get_Signed(DviReader &reader, int n) {
    uint32_t value = DVI_Get_Unsigned(reader, n);
    if (n < 4 && (value >> (8 * n - 1)) & 1) value |= ~uint32_t(0) << (8 * n);
    return int32_t(value);
}
// A special's length after xxx1-4 (n bytes): unsigned, but for xxx4 signed.
int32_t DVI_Get_Special_Length(DviReader &reader, int n);
// The DVI offset of the next byte.
int32_t DVI_Offset(const DviReader &reader);

// The postamble's offset from the run of at least four bytes 223 at the end of a file of
// size bytes (searched in its last kDviPostambleSearch bytes), after logging a wrong
// identification byte; -1 when there is no such run or no room for the pointer before it.
int32_t DVI_Find_Postamble(FILE *file, int32_t size);

// Walks the back pointers from the last bop: page pages-1 down to 0 each get their bop's offset
// and \count0. Every bop must stand strictly before the one after it (the postamble for the
// last), so the walk ends; false at the first that does not or is no bop (139 or 254), with the
// byte found there (-1 when none was read) and its offset.
struct DviWalkFault {
    int byte;
    int32_t offset;
};
bool DVI_Walk_Back_Pointers(DviReader &reader, FILE *file, int32_t lastBop, int32_t postamble,
                            int32_t pages, int32_t *offsets, int32_t *counters,
                            DviWalkFault *fault);
