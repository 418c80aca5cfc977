// The TeX font pool: one record per TeX font name with the character widths from its TFM
// file, or for a virtual font the widths, local fonts and character packets of its VF file.
// The DVI reader takes its fonts from here. Records are never removed.
#pragma once

#include <cstdint>

struct FontID; // the graphics engine's font record
struct TeXFontRecord;

inline constexpr int kFontPoolSize = 512;
inline constexpr int kFontCodes = 256;            // codes of a width table, a packet table, a page
inline constexpr int kVfLocalFontCount = 128;     // font numbers 0 to 127 of a VF file
inline constexpr int32_t kFallbackWidth = 0x8000; // half the font's size

// A local font of a virtual font: its scale relative to the virtual font's design size in
// 16.16 fixed point (0x10000 is 1.0), and its record in the pool (null: not defined).
struct VfLocalFont {
    int32_t scale;
    TeXFontRecord *font;
};

// A packet: the length n as 16 bits big-endian, then the n bytes of DVI commands.
typedef unsigned char *VfPacket;

struct TeXFontRecord {
    char *name; // the pool's own copy; the key of the pool and the name searched for
    int32_t reserved1;
    char *reserved_name; // equal to name
    int32_t reserved2;
    float fontMatrix[6]; // of the PostScript font the DVI reader selected; set by it
    FontID *psFont;      // that font's record, null until the DVI reader first selects it
    uint32_t checksum;
    int32_t designSize; // points, 16.16 fixed point
    // Widths of codes 0-255: the TFM fix_word >> 4 (16.16 fractions of the font's size); 0 for
    // no character, 1 for a character of zero width. Null until loaded; FallbackWidths after
    // a failed load.
    int32_t *widths;
    int32_t **unicodeWidths; // 256 pages of 256 widths, page 0 is widths; null below code 256
    int32_t reserved3;
    VfLocalFont *localFonts;   // 128 entries for a virtual font; null for a TFM font
    VfPacket *packets;         // 256 packets (each null or a packet) of a virtual font
    VfPacket **unicodePackets; // 256 pages of 256 packets, page 0 is packets
    // The TFM fix_word widths of codes 0-255 as the file gives them, from which DVI readers
    // compute a character's width in DVI units exactly as TeX does; 0 where widths is 0.
    int32_t fixWords[kFontCodes];
    // The TFM fix_word heights and depths of codes 0-255, which a link's box around its text
    // spans; 0 where the file gives none, and for a virtual font.
    int32_t heightFixWords[kFontCodes];
    int32_t depthFixWords[kFontCodes];
    // The DVI readers' widths of codes 0-255 at one scale, each kept once computed: the scale,
    // a bit a code whose width is there, the widths. Forgotten when the metrics load.
    mutable int32_t scaledFor;
    mutable uint64_t scaledKnown[kFontCodes / 64];
    mutable int32_t scaledWidths[kFontCodes];
};

// Shared by every record whose metrics failed to load: kFallbackWidth at every code.
extern int32_t FallbackWidths[kFontCodes];

// Makes the pool's table of record pointers, empty; the pool makes it on first use otherwise.
void FontPool_Create();
// Every record forgets the PostScript font the DVI reader selected for it: for an interpreter
// started anew, which doesn't hold the former one's fonts.
void FontPool_Forget_PostScript_Fonts();
// The record of a TeX font name with its metrics loaded (from the VF or TFM file found
// through Tansyl, or the fallback widths). Never null.
TeXFontRecord *FontPool_Get(const char *name);
// The record of a name, inserted without metrics when new. Never null: a full pool logs an
// error and gives its first record.
TeXFontRecord *FontPool_Find(const char *name);
// Loads a record's metrics; always 1, and widths is never null afterwards.
int FontPool_LoadMetrics(TeXFontRecord *record);

// 1 when the file was read into the record; 0 after an error message, the record's tables
// released and null.
int Load_TFM(TeXFontRecord *record, const char *path);
int Load_VF(TeXFontRecord *record, const char *path);
