// Glyph programs drawn from bare bytes, without a font dictionary; the outline is dropped.
#include "graphics/glyph_outline_internal.h"
#include "graphics/glyphs.h"

#include <vector>

namespace {

// Runs glyph programs straight from byte spans and reports only whether they ran to the end. The
// Type 1 path wraps the charstring's helpers in a small font object that answers from vectors; the
// TrueType path reads the tables through a span reader and then walks the glyph indices. Both send
// their segments to a sink whose methods do nothing, so no graphics state is touched.
constexpr int kOtherSubrs = 8;

class DroppedOutline : public glyph::OutlineSink {
  public:
    void MoveTo(double, double) override {}
    void LineTo(double, double) override {}
    void CurveTo(double, double, double, double, double, double) override {}
    void ClosePath() override {}
};

// The Subrs serve seac by code too; OtherSubrs take their operands and leave nothing.
class BareFont : public glyph::Type1Font {
  public:
    int32_t SubrCount() override { return int32_t(subrs.size()); }
    bool Subr(int32_t index, glyph::Bytes *bytes) override {
        *bytes = subrs[size_t(index)];
        return true;
    }
    Lookup StandardGlyph(int32_t code, glyph::Bytes *bytes, std::string *name) override {
        *name = std::to_string(code);
        // Any code from 0 up finds a program once there is one subroutine, because the index
        // wraps: with 5 subrs, code 67 takes entry 2. The emptiness test must come first, as it
        // also guards the modulo against zero.
        if (subrs.empty() || code < 0) return Lookup::kNotEncoded;
        *bytes = subrs[size_t(code) % subrs.size()];
        return Lookup::kFound;
    }
    int32_t OtherSubrCount() override { return kOtherSubrs; }
    void PushOperand(int32_t value) override { operands.push_back(float(value)); }
    Popped PopOperand(float *value) override {
        if (operands.empty()) return Popped::kEmpty;
        *value = operands.back();
        operands.pop_back();
        return Popped::kNumber;
    }
    void RunOtherSubr(int32_t) override {}

    std::vector<glyph::Bytes> subrs;
    std::vector<float> operands;
};

} // namespace

bool glyph::draw_type1_charstring(std::span<const uint8_t> charstring,
                                  const std::vector<std::span<const uint8_t>> &subrs, int lenIV) {
    BareFont font;
    font.lenIV = lenIV;
    font.subrs = subrs;
    DroppedOutline sink;
    double width;
    return Type1_RunCharString(font, charstring, sink, &width) == Outcome::kDone;
}

bool glyph::draw_truetype_glyphs(std::span<const uint8_t> sfnt, int32_t count) {
    SpanSfntReader reader(sfnt);
    TrueTypeFont font;
    font.reader = &reader;
    if (!TrueType_ReadTables(reader, &font.tables)) return false;
    DroppedOutline sink;
    bool drawn = true;
    for (int32_t index = 0; index < count && index <= font.tables.numGlyphs; ++index) {
        int32_t advance;
        if (TrueType_GlyphOutline(font, index, Affine(), sink, &advance) != Outcome::kDone) {
            // A failed glyph is remembered but does not end the loop, so the later glyphs still
            // run.
            drawn = false;
        }
    }
    return drawn;
}
