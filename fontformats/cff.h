// CFF fonts: the reader (header, INDEXes, Top and Private DICTs, charsets), the Type 2
// charstring walk (bounding boxes, a text trace, conversion into Type 1 charstrings) and the
// published data of the format (standard strings, predefined charsets). Problems go to the
// font's error stream and the log hook.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------------------------
// Published data

inline constexpr int kCffStandardStringCount = 391;
inline constexpr int kCffISOAdobeCharsetCount = 229; // string ids 0 to 228
inline constexpr int kCffExpertCharsetCount = 166;
inline constexpr int kCffExpertSubsetCharsetCount = 87;
extern const char *const kCffStandardStrings[kCffStandardStringCount];
extern const uint16_t kCffExpertCharset[kCffExpertCharsetCount];
extern const uint16_t kCffExpertSubsetCharset[kCffExpertSubsetCharsetCount];
// The glyph names of the Type 1 standard encoding, ".notdef" where it has none.
extern const char *const kStandardEncodingNames[256];

// ---------------------------------------------------------------------------------------------
// The parsed font

// One INDEX: entry i spans base + offsets[i] to base + offsets[i + 1] (offsets as stored,
// from 1). Every offset has been checked against the data.
struct CffIndex {
    int32_t count = 0;
    const uint8_t *base = nullptr;
    std::vector<uint32_t> offsets;

    // The bytes of entry i and their number; null for an index outside the INDEX.
    const uint8_t *entry(int32_t i, int32_t *length) const;
};

// Arrays of a DICT keep their values as absolute numbers (the deltas summed up), ended by
// kCffArrayEnd, so that at most kCffArraySlots - 1 values are kept.
inline constexpr int kCffArraySlots = 32;
inline constexpr float kCffArrayEnd = 12345.0f;
inline constexpr int kCffDictStackSize = 128;

// One font's Top and Private DICT values.
struct CffFontRecord {
    std::string name;
    int32_t version = 0, Notice = 0, Copyright = 0, FullName = 0, FamilyName = 0, Weight = 0;
    int32_t isFixedPitch = 0;
    float ItalicAngle = 0, UnderlinePosition = -100, UnderlineThickness = 50;
    int32_t PaintType = 0, CharstringType = 2;
    float FontMatrix[6] = {0.001f, 0, 0, 0.001f, 0, 0};
    int32_t UniqueID = 0;
    float FontBBox[4] = {0, 0, 0, 0};
    float StrokeWidth = 0;
    int32_t XUID[4] = {0, 0, 0, 0};
    int32_t charset = 0, Encoding = 0, CharStrings = 0;
    int32_t PrivateSize = 0, PrivateOffset = 0;
    int32_t SyntheticBase = 0, PostScript = 0, BaseFontName = 0;
    float BaseFontBlend[kCffArraySlots] = {kCffArrayEnd};
    float BlueValues[kCffArraySlots] = {kCffArrayEnd};
    float OtherBlues[kCffArraySlots] = {kCffArrayEnd};
    float FamilyBlues[kCffArraySlots] = {kCffArrayEnd};
    float FamilyOtherBlues[kCffArraySlots] = {kCffArrayEnd};
    float StemSnapH[kCffArraySlots] = {kCffArrayEnd};
    float StemSnapV[kCffArraySlots] = {kCffArrayEnd};
    float BlueScale = 0.039625f, BlueShift = 7, BlueFuzz = 1;
    float StdHW = 0, StdVW = 0;
    int32_t ForceBold = 0;
    float ForceBoldThreshold = 0;
    int32_t lenIV = -1;
    int32_t LanguageGroup = 0;
    float ExpansionFactor = 0.06f;
    int32_t initialRandomSeed = 0;
    int32_t Subrs = 0; // offset of the local Subrs from the Private DICT
    float defaultWidthX = 0, nominalWidthX = 0;

    bool hasFontMatrix = false; // the DICT gave a FontMatrix

    // CID-keyed fonts (a ROS in the Top DICT): the charset gives CIDs instead of string ids,
    // and each glyph takes its Private DICT values and local Subrs from the Font DICT of the
    // FDArray that FDSelect names for it.
    bool cidKeyed = false;
    int32_t CIDCount = 8720, FDArray = 0, FDSelect = 0;
    std::vector<CffFontRecord> fdArray;
    std::vector<uint8_t> fdSelect; // glyph index to its Font DICT

    CffIndex charStrings; // read by CFF_Scan
    CffIndex localSubrs;
    std::vector<int32_t> charsetTable; // glyph index to string id; -1 where none is known

    // The Font DICT of a glyph of a CID-keyed font, or -1 where the font gives it none.
    int32_t fontDictOf(int32_t glyph) const;
    // The record whose Private DICT values and local Subrs a glyph is drawn with.
    const CffFontRecord &privateOf(int32_t glyph) const;
};

// A Type 1 subroutine made by the conversion: the prefix "QOR:" and bytes ending in return.
struct CffGeneratedSubr {
    int32_t index;
    std::string bytes;
};
// A converted glyph: "QOR:", 0, width, hsbw, the body and endchar.
struct CffConvertedGlyph {
    int32_t glyph;
    std::string bytes;
};

inline constexpr int kCffWalkStackSize = 128;
inline constexpr int kCffTransientSize = 32;
inline constexpr int kCffMaxHints = 128;
// Type 2 allows ten levels of subroutine calls; Type 1 walks keep the same bound.
inline constexpr int kCharstringMaxNesting = 10;
// Nested calls can still repeat each other; a glyph's walk ends after this many tokens.
inline constexpr int32_t kCharstringMaxSteps = 200000;

enum CffWalkMode { kCffWalkBBox = 0, kCffWalkTrace = 1, kCffWalkType1 = 3 };

struct CffHint {
    int kind; // 0 horizontal, 1 vertical
    float base, end;
};

// The generated subroutines by their bytes after the prefix, so that an equal one is reused
// (the first made wins): an open-addressed table of positions in the subroutines' list.
class CffSubrTable {
  public:
    // the position in subrs of the subroutine whose bytes after the prefix are body, or -1
    int32_t find(const std::vector<CffGeneratedSubr> &subrs, std::string_view body,
                 size_t hash) const;
    // adds subrs' last subroutine, whose body has that hash
    void add(const std::vector<CffGeneratedSubr> &subrs, size_t hash);
    void clear();

  private:
    struct Slot {
        size_t hash;
        int32_t position; // -1: empty
    };
    void put(Slot slot);
    std::vector<Slot> slots_; // a power of two of them, at most half in use
};

struct CffGlyphWalk {
    int mode = kCffWalkBBox;
    const CffFontRecord *privates = nullptr; // the glyph's Private DICT values and local Subrs
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    float stack[kCffWalkStackSize];
    int depth = 0;
    float transient[kCffTransientSize] = {};
    int32_t localBias = 107, globalBias = 107;
    CffHint hints[kCffMaxHints];
    int hintCount = 0; // every stem met; the first kCffMaxHints are kept
    bool widthSeen = false;
    float width = 0;
    float x = 0, y = 0;
    int nesting = 0;
    int32_t steps = 0;
    bool drawn = false;
    bool full = false;                   // T1_CS_Buf ran out: the glyph cannot be converted
    std::vector<CffGeneratedSubr> subrs; // in index order
    CffSubrTable subrTable;
    std::vector<CffConvertedGlyph> glyphs; // in glyph order
    int32_t flexCount = 0, hintReplacements = 0, movetoCount = 0;
};

struct CffFont {
    uint8_t major = 0, minor = 0, headerSize = 0, offsetSize = 0;
    CffIndex names, topDicts, strings, globalSubrs;
    int32_t fontCount = 0;
    std::vector<CffFontRecord> fonts;
    const uint8_t *data = nullptr; // not owned: the caller keeps it while the font is used
    size_t size = 0;
    size_t position = 0;
    CffGlyphWalk walk;
    FILE *errors = stderr; // the error stream of the reader and the walk
    FILE *trace = stdout;  // where CFF_Convert writes its trace
};

// The Type 1 charstring under construction.
inline constexpr int32_t kT1CSBufSize = 65536;
struct T1CharStringBuffer {
    unsigned char bytes[kT1CSBufSize];
    int32_t position;
};
extern T1CharStringBuffer T1_CS_Buf;

// ---------------------------------------------------------------------------------------------
// The reader

// Parses a whole CFF font: 1, or 0 when any part of it is damaged (reported on the error
// stream; what could be read stays usable, damaged parts stay empty).
int CFF_Scan(CffFont *font, const uint8_t *data, size_t size);
// Reads the INDEX at the read position into index; false when it does not fit the data.
bool CFF_ReadIndex(CffFont *font, CffIndex *index);
// Fills a record from a Top DICT (private 0) or a Private DICT (private 1).
void CFF_ParseDict(CffFont *font, const uint8_t *bytes, int32_t length, CffFontRecord *record,
                   int private_flag);
// The text of a string id, valid until the next call.
const char *CFF_String(CffFont *font, int32_t sid);
// The name of a glyph; "Unknown" outside the CharStrings.
const char *CFF_GlyphName(CffFont *font, int font_index, int32_t glyph);
// The glyph index of a name, or -1.
int32_t CFF_GlyphIndex(CffFont *font, int font_index, const char *name);
// A font's own encoding (an Encoding offset past the predefined 0 and 1): the glyph of each code
// it gives, with the supplements; false for a predefined one, a CID-keyed font or an encoding
// that does not fit the data (what fits is kept).
bool CFF_CustomEncoding(CffFont *font, int font_index, std::vector<std::pair<int, int32_t>> *codes);

// The FontMatrix a font's glyphs are drawn with; in a CID-keyed font those of Font DICT
// font_dict (-1: none), that DICT's after the Top DICT's when that has one of its own.
void CFF_FontMatrix(const CffFontRecord &font, int32_t font_dict, double matrix[6]);

// The "CFF " table of an OpenType font: true with its place when the data is one.
bool CFF_OpenTypeTable(const uint8_t *data, size_t size, size_t *offset, size_t *length);

// ---------------------------------------------------------------------------------------------
// The charstring walk

// 0 after endchar, 1 after return or at the end of the bytes.
int CFF_Scan_CharString(CffFont *font, int font_index, const uint8_t *bytes, int32_t length);
int CFF_Scan_BBox(CffFont *font, int font_index, int32_t glyph);
int CFF_Convert(CffFont *font, int font_index, int32_t glyph);
int CFF_to_T1_Glyph(CffFont *font, int font_index, int32_t glyph);
// Converts every glyph into font->walk.glyphs and font->walk.subrs, or with font_dict >= 0 only
// glyph 0 and the glyphs of that Font DICT: 1, or 0 when a glyph did not fit T1_CS_Buf (it is
// left out).
int CFF_ConvertFont(CffFont *font, int font_index, int32_t font_dict = -1);
void CFF_FreeLists(CffFont *font);

// The Type 1 disassembly of a plain charstring (no prefix): numbers and operator names
// separated by blanks.
std::string T1_Disassemble(const uint8_t *bytes, int32_t length);
