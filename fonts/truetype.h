// The TrueType reader and its PostScript operators: glyph names, metrics and descriptive
// information of TrueType and OpenType files, for building PostScript fonts over them.
#pragma once

#include "kernel/kernel.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The TrueType operator module (PSTrueType): conversion, renaming and reading of fonts, the
// system fonts and the font resource pool; no start-up file. The host puts it in its module
// list.
extern const PSOperatorModule PSTrueType;

// The reader's state, filled by the last load.
struct TTFReaderState {
    int32_t numGlyphs = 0;
    int32_t numberOfHMetrics = 0;
    int32_t unitsPerEm = 1000;
    int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    int32_t macStyle = 0;
    int32_t weightClass = 0, widthClass = 0, fsType = 0, fsSelection = 0;
    uint8_t panose[10] = {};
    uint8_t unicodeRange[16] = {};
    uint8_t codePageRange[8] = {};
};
extern TTFReaderState TTFReader;

// A dictionary from glyph names (or, for a font without usable names, character codes) to
// glyph indexes, or to advance widths with want_widths; null after a message when the file
// can't be read. names is null or a 256-element array: an Encoding (codes 0xF000-0xF0FF of a
// symbol font take its names) or 256 pages of 256 names indexed by the code's high byte.
PSDict *ttf_loadmetrics(const char *path, const PSObject *names, bool want_widths);

// The font's names, character map ("CMap": 256 pages of glyph indexes), glyph names ("Post")
// and OS/2 values; null after a message when the file can't be read.
PSDict *ttf_loadinfo(const char *path);

// ---------------------------------------------------------------------------------------------
// The TrueType builder: a font file assembled in memory table by table and written through a
// file slot. The same records hold the tables of a font read by ttf_load.

inline constexpr int kTTFMaxTables = 32;
inline constexpr uint32_t kTTFNewTableCapacity = 1024;

struct TTFTable {
    int32_t extra = 0; // name: the string storage length; after MakeTTF_Write the unpadded length
    uint32_t capacity = 0;
    uint32_t tag = 0;
    uint32_t checksum = 0;
    uint32_t offset = 0; // of a table read from a file
    uint32_t length = 0; // bytes written, the write position
    std::unique_ptr<uint8_t[]> body;
};

// The tables the builder fills in several calls.
enum TTFSlot : int {
    kTTFHead,
    kTTFMaxp,
    kTTFCmap,
    kTTFHhea,
    kTTFHmtx,
    kTTFLoca,
    kTTFName,
    kTTFCvt,
    kTTFGlyf,
    kTTFFpgm,
    kTTFPost,
    kTTFPrep,
    kTTFOS2,
    kTTFSlotCount
};

struct TTFFile {
    uint32_t sfntVersion = 0;
    int32_t tableCount = 0;
    TTFTable *slots[kTTFSlotCount] = {};
    std::unique_ptr<TTFTable> tables[kTTFMaxTables]; // in the order of registration

    // The registered table of a tag, or null.
    TTFTable *find(uint32_t tag) const;
};

inline constexpr int kMaxpValueCount = 14; // the u16 fields of maxp 1.0 from numGlyphs on
enum MaxpField : int {
    kMaxpNumGlyphs,
    kMaxpPoints,
    kMaxpContours,
    kMaxpCompositePoints,
    kMaxpCompositeContours,
    kMaxpZones,
    kMaxpTwilightPoints,
    kMaxpStorage,
    kMaxpFunctionDefs,
    kMaxpInstructionDefs,
    kMaxpStackElements,
    kMaxpSizeOfInstructions,
    kMaxpComponentElements,
    kMaxpComponentDepth,
};

inline constexpr int kMaxCvtValues = 4096;

// MakeTTF_Trace bits.
enum : int {
    kTraceCharacters = 1,
    kTraceTables = 2,
    kTraceWrite = 4,
    kTraceSubrs = 8,
};

// The builder's state: one build at a time.
struct MakeTTFState {
    bool OTF = false;     // OpenType outlines in a "CFF " table
    bool LongLoca = true; // the long loca format
    int32_t ProcessHints = 1;
    bool DisableForceBold = true;
    int32_t Trace = 0;
    int32_t xMin = 32000, yMin = 32000, xMax = -32000, yMax = -32000; // the font box
    uint16_t MaxpValues[kMaxpValueCount] = {};
    std::vector<uint16_t> CvtValues;

    void resetBox() { xMin = yMin = 32000, xMax = yMax = -32000; }
};
extern MakeTTFState MakeTTF;

struct HeadValues {
    int32_t fontRevision;
    uint16_t flags, unitsPerEm;
    int16_t xMin, yMin, xMax, yMax;
    uint16_t macStyle, lowestRecPPEM;
    int16_t fontDirectionHint, indexToLocFormat;
};

struct HheaValues {
    int16_t ascender, descender, lineGap;
    uint16_t advanceWidthMax;
    int16_t minLeftSideBearing, minRightSideBearing, xMaxExtent, caretSlopeRise, caretSlopeRun;
    uint16_t numberOfHMetrics;
};

// A table tag from its four characters (spaces included).
uint32_t TTF_Tag(const char *tag);
std::string TTF_TagText(uint32_t tag);

// Null after the message when memory runs out.
std::unique_ptr<TTFFile> TTF_NewFile();
std::unique_ptr<TTFTable> TTF_NewTable(const char *tag);
// A new table registered in the file; null after a message (no memory, 32 tables already).
TTFTable *TTF_AddTable(const char *tag, TTFFile *file);
// The table in a slot, made and registered when the slot is empty (null when that fails).
TTFTable *TTF_SlotTable(TTFFile *file, TTFSlot slot, const char *tag);

// Appending, big-endian; a byte that finds no room is dropped after the message.
void TTF_PutByte(TTFTable *table, int byte);
void TTF_PutU16(TTFTable *table, uint32_t value);
void TTF_PutS16(TTFTable *table, int32_t value);
void TTF_PutU32(TTFTable *table, uint32_t value);
void TTF_PutBytes(TTFTable *table, const void *bytes, size_t count);
// Rewrites two bytes already written.
void TTF_SetU16(TTFTable *table, uint32_t at, uint32_t value);

void MakeTTF_Head(TTFFile *file, const HeadValues &values, uint32_t created);
void MakeTTF_Hhea(TTFFile *file, const HheaValues &values);
void MakeTTF_Maxp(TTFFile *file, const uint16_t *values);
// One name record; platform 3 encoding 1 stores the text as UTF-16. 1, or 0 when the table
// already holds its 16 records.
int MakeTTF_Name(TTFFile *file, int platform, int encoding, int language, int nameID,
                 const char *text, int32_t length);
// The gasp table of the "gasp" setting of "PS2TTF": 1, or 0 without the setting.
int MakeTTF_Gasp(TTFFile *file);
// The index of a control value, collected when new.
int TTF_CvtIndex(int32_t value);
// Sorts, pads and checksums the tables and writes the font to the file slot: 0, or 1 when
// the head table has no body.
int MakeTTF_Write(TTFFile *file, int32_t slot);

// The sfnt version and every table of a font file, each with its directory checksum, offset
// and length, in directory order (the slots stay empty). Null after a message when the file
// can't be opened, is a collection, lists more than kTTFMaxTables tables or ends before one of
// its tables ("Unexpected EOF").
std::unique_ptr<TTFFile> ttf_load(const char *path);

// Gives the name records of IDs 1 and 4 the family name, two bytes a character where the old
// string holds a zero byte; the new strings are appended. False after a message when the table
// is too short for its header or would outgrow its 16-bit offsets.
bool TTF_RenameFamily(TTFTable *name, const std::string &family);
// Copies at most size bytes of the first record of the name ID; the bytes copied.
size_t TTF_GetNameString(const TTFTable *name, int nameID, uint8_t *buffer, size_t size);

// CheckSysFont's flags: what differs from the font asked for.
enum : int {
    kSysFontFamily = 1, // the font chosen for the request is of another family
    kSysFontWeight = 2,
    kSysFontSlant = 4,
    kSysFontCharset = 8, // asked for symbol (2) or text (0); 1 takes any
    kSysFontNotFound = 16,
};
// The font types that the enumeration logs.
inline constexpr int kRasterFontType = 1, kTrueTypeFontType = 4;
// 0 when a font of the face (without regard to case), weight and slant is installed and is
// the one chosen for that request, else the flags; logs each font of the face.
int CheckSysFont(const std::string &face, int weight, bool italic, int charset);

// The converter's inputs besides the font: the family name, the weight (500 and above is
// bold) and the italic angle (non-zero is italic).
struct ConverterNames {
    std::string family;
    int32_t weight = 400;
    int32_t italicAngle = 0;
};
extern ConverterNames Converter;

// Writes a Type 1 font as a TrueType font, or as an OpenType font when the output file's name
// ends in "otf". encoding: 256 glyph names, or 256 elements some of which are Unicode pages of
// names. 0, or invalidfont after "Convert to TTF ERROR: Inconsistent font: " and the reason.
PSNameId Convert_to_TTF(const PSObject &font, const PSObject &encoding, PSFileSlot *out,
                        bool symbol);

// The TTFTableEncode file slot: write-only, labelled with the tag; its bytes go into a new
// table registered in the file. 0 with the slot's index, or limitcheck when no slot is free.
PSNameId TTFTableEncode_Open(const char *tag, TTFFile *file, int32_t *slot);
