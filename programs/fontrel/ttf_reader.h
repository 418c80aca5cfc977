// Fontrel's reader of TrueType and OpenType files: the table directory, head, hhea, hmtx, maxp,
// loca, name, cmap (formats 0, 2, 4 and 6), post, kern (format 0) and the pair kerning of GPOS.
// Every read is checked against its table. A damaged font raises a fatal error, which stops
// the reading and reaches the caller as the font's fatal message.
#pragma once

#include "fontformats/sfnt.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct CffFont;

namespace fontrel {

// The fatal messages by index.
enum TTFFatalIndex {
    kInvalidFileName = 0,
    kReadError = 1,
    kAllocationError = 2,
    kInvalidTable = 3,
    kInvalidFormat = 4,
    kInvalidVersion = 6,
    kInvalidPrepTable = 9,
};

// Where the kerning arrays of GPOS end: coverage indices and the glyphs that classes are kept
// for. The kern table keeps at most kMaxKernSubtables subtables.
inline constexpr int kGposGlyphLimit = 1024;
inline constexpr size_t kMaxKernSubtables = 32;
// The GPOS pairs kept, and the glyph pairs of class kerning looked at: each far above what
// real fonts have.
inline constexpr size_t kMaxGposPairs = size_t(1) << 22;
inline constexpr size_t kMaxGposClassChecks = size_t(1) << 26;

struct HeadTable {
    uint32_t fontRevision = 0;
    uint16_t flags = 0, unitsPerEm = 0;
    int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    uint16_t macStyle = 0, lowestRecPPEM = 0;
    int16_t fontDirectionHint = 0, indexToLocFormat = 0, glyphDataFormat = 0;
};

struct HheaTable {
    int16_t ascender = 0, descender = 0, lineGap = 0;
    uint16_t advanceWidthMax = 0;
    int16_t minLeftSideBearing = 0, minRightSideBearing = 0, xMaxExtent = 0;
    int16_t caretSlopeRise = 0, caretSlopeRun = 0, metricDataFormat = 0;
    uint16_t numberOfHMetrics = 0;
};

struct LongMetric {
    uint16_t advanceWidth;
    int16_t leftSideBearing;
};

struct NameRecord {
    uint16_t platformID, encodingID, languageID, nameID, length, offset;
    std::string text;
};

struct CmapSubHeader {
    uint16_t firstCode, entryCount;
    int16_t idDelta;
    int32_t idRangeOffset; // bytes from the start of the glyph index array
};

struct CmapSubtable {
    uint16_t format = 0, platformID = 0, encodingID = 0;
    std::array<uint8_t, 256> glyphs{};                       // format 0
    std::array<uint16_t, 256> subHeaderKeys{};               // format 2, already divided by 8
    std::vector<CmapSubHeader> subHeaders;                   // format 2
    std::vector<uint16_t> endCode, startCode, idRangeOffset; // format 4
    std::vector<int16_t> idDelta;
    bool endCodesSorted = false; // as they should be: the segments can be searched by halves
    std::vector<uint16_t> glyphIndexArray; // formats 2 and 4
};

struct KernPair {
    uint16_t left, right;
    int16_t value;
};

struct KernSubtable {
    uint16_t version = 0, coverage = 0;
    std::vector<KernPair> pairs; // in file order
};

struct GposPair {
    uint16_t second;
    int16_t xAdvance;
};

struct GposPairRecord {
    uint16_t first;
    std::vector<GposPair> pairs;
};

struct TTFFont {
    std::string path;
    std::vector<uint8_t> bytes;
    SfntDirectory directory;
    FILE *diagnostics = stderr;
    // The first fatal error, without the "ttf2pk: " prefix; empty while there is none.
    std::string fatal;

    std::optional<HeadTable> head;
    std::optional<HheaTable> hhea;
    std::vector<LongMetric> longMetrics;
    std::vector<int16_t> leftSideBearings;
    std::array<uint16_t, 14> maxp{};
    bool hasMaxp = false;
    std::vector<uint32_t> loca; // numGlyphs + 1 offsets into glyf, empty without loca
    const SfntTableRecord *glyf = nullptr;
    std::vector<NameRecord> names;
    std::vector<CmapSubtable> cmaps;
    const CmapSubtable *selectedCmap = nullptr;
    uint32_t postVersion = 0;
    std::vector<std::optional<std::string>> postNames; // by glyph; empty without a name array
    std::vector<KernSubtable> kern;
    std::vector<int16_t> cvt;
    std::vector<uint8_t> fpgm, prep;
    // Each record put at the front of the list is appended here: read it from the back.
    std::vector<GposPairRecord> gpos;

    std::vector<std::string> synthesizedNames;
    // The CFF font whose charset names the glyphs, when the report loaded one.
    CffFont *cff = nullptr;

    uint16_t numGlyphs() const { return maxp[0]; }
    bool failed() const { return !fatal.empty(); }
};

// Raises the fatal message of the index (formatted with the text) unless one was raised.
void ttf_fatal(TTFFont &font, TTFFatalIndex index, const std::string &text = "");

// Opens and reads the font; after a fatal error the font's message says why.
std::unique_ptr<TTFFont> ttf_init(const std::string &path, FILE *diagnostics = stderr);
// Reads a font from bytes already in memory.
std::unique_ptr<TTFFont> ttf_init_bytes(std::vector<uint8_t> bytes, const std::string &path,
                                        FILE *diagnostics);

void ttf_select_cmap(TTFFont &font, int platform, int encoding);
// The glyph of the code (b0, b1) in the selected subtable; 0 or less: none.
int32_t ttf_char_to_glyph(const TTFFont &font, uint8_t b0, uint8_t b1);
std::string ttf_name_string(const TTFFont &font, int id);
// The PostScript name of a glyph; code holds the two code bytes, or is null.
std::string ttf_glyph_name(TTFFont &font, int glyph, const uint8_t *code);
int32_t ttf_advance_width(const TTFFont &font, int glyph);
// The glyph's box from its glyf header: false when the font has no glyf outline for it.
bool ttf_glyph_box(TTFFont &font, int glyph, int16_t box[4]);
// The first table with the tag, or null; report_version writes the font's version to the
// diagnostics.
const SfntTableRecord *ttf_find_table(const TTFFont &font, const char (&tag)[5],
                                      bool report_version);
// usWeightClass of OS/2, or 0 without the table.
int ttf_weight_class(TTFFont &font);
void gpos_load(TTFFont &font, const SfntTableRecord &table);

} // namespace fontrel
