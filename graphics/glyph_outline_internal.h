// Glyph outlines from font programs: Type 1 charstrings and TrueType glyf data, drawn into
// an outline sink in character space with the glyph origin at (0, 0). The graphics engine
// maps the sink onto the current path; tests and the fuzz target record it.
#pragma once

#include "fontformats/sfnt.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace glyph {

using Bytes = std::span<const uint8_t>;

class OutlineSink {
  public:
    virtual ~OutlineSink() = default;
    virtual void MoveTo(double x, double y) = 0;
    virtual void LineTo(double x, double y) = 0;
    virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
    virtual void ClosePath() = 0;
};

// kInvalidFont: the glyph program is broken past what can be drawn (a reason was logged).
enum class Outcome { kDone, kInvalidFont };

// ---------------------------------------------------------------------------------------------
// Type 1 charstrings

inline constexpr int kCharStringStackSize = 128;
inline constexpr int kFlexPoints = 7;
// Subroutine nesting of the published format is 10; a little room for odd fonts.
inline constexpr int kMaxSubrDepth = 16;
// Subroutines called over and over multiply: a glyph stops after this many bytes run.
inline constexpr int32_t kMaxCharStringSteps = 1000000;

// What a charstring needs of its font besides its own bytes.
class Type1Font {
  public:
    virtual ~Type1Font() = default;
    enum class Lookup { kFound, kNotEncoded, kMissing };
    enum class Popped { kNumber, kEmpty, kNotNumber };

    int lenIV = 4; // negative: the charstrings are not encrypted

    virtual int32_t SubrCount() = 0;
    // Subrs[index] for 0 <= index < SubrCount(); false when that entry is no string.
    virtual bool Subr(int32_t index, Bytes *bytes) = 0;
    // The charstring of StandardEncoding[code] for seac; *name gets the glyph name.
    virtual Lookup StandardGlyph(int32_t code, Bytes *bytes, std::string *name) = 0;
    // OtherSubrs from 4 up run as PostScript: their arguments go onto the PostScript operand
    // stack and pop takes their results back from it.
    virtual int32_t OtherSubrCount() = 0;
    virtual void PushOperand(int32_t value) = 0;
    virtual Popped PopOperand(float *value) = 0;
    virtual void RunOtherSubr(int32_t number) = 0;
};

// Runs one glyph's charstring; *width gets the width of hsbw or sbw (0 when neither ran).
// Problems inside the glyph are logged and the glyph drawn as far as it goes; data that
// would read or write past a limit answer kInvalidFont. widthOnly ends the run at the width.
Outcome Type1_RunCharString(Type1Font &font, Bytes charstring, OutlineSink &sink, double *width,
                            bool widthOnly = false);

// ---------------------------------------------------------------------------------------------
// TrueType glyphs

// Composite glyphs refer to other glyphs, possibly to themselves in a crafted font.
inline constexpr int kMaxComponentDepth = 8;
// Components referring to many components multiply: one glyph draws at most this many.
inline constexpr int32_t kMaxComponents = 4096;
inline constexpr uint32_t kHeadMagic = 0x5F0F3CF5;

struct SfntTable {
    uint32_t offset = 0, length = 0;
    bool present = false;
};

struct SfntTables {
    SfntTable loca, glyf, hmtx, hhea, head, maxp;
    int32_t numGlyphs = 0, unitsPerEm = 0, indexToLocFormat = 0, numberOfHMetrics = 0;
};

// Reads the table directory and the header values; false (reason logged) when the data
// cannot serve as a font at all.
bool TrueType_ReadTables(SfntReader &reader, SfntTables *tables);

// Glyph data kept outside glyf (a Type 42 GlyphDirectory).
class GlyphDirectory {
  public:
    virtual ~GlyphDirectory() = default;
    enum class Found { kData, kMissing, kNotString };
    virtual Found Glyph(int32_t index, std::vector<uint8_t> *data) = 0;
};

struct TrueTypeFont {
    SfntReader *reader = nullptr;
    SfntTables tables;
    GlyphDirectory *directory = nullptr; // null: loca and glyf
};

// x' = a x + c y + dx, y' = b x + d y + dy
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, dx = 0, dy = 0;
};

// Draws glyph index at the offset and matrix given (font units); *advance gets its advance
// width in font units. A glyph that is not there is drawn as an em square.
Outcome TrueType_GlyphOutline(const TrueTypeFont &font, int32_t index, const Affine &place,
                              OutlineSink &sink, int32_t *advance);
int32_t TrueType_AdvanceWidth(const TrueTypeFont &font, int32_t index);

} // namespace glyph
