// Glyph programs on arbitrary data. The first byte chooses the format: even for Type 1
// charstrings, odd for TrueType. Type 1: the second byte 0 means unencrypted charstrings
// (lenIV -1), else lenIV 4; then chunks of a two-byte length (most significant first) and
// their bytes: the glyph's charstring, then its Subrs, which also serve seac by code.
// TrueType: the rest is an sfnt whose first glyphs are drawn.
#include "fuzz_interpreter.h"

#include "graphics/glyph_outline_internal.h"

#include <cstdint>
#include <vector>

namespace {

constexpr int kGlyphsDrawn = 64;
constexpr int kOtherSubrs = 8;

class NullSink : public glyph::OutlineSink {
  public:
    void MoveTo(double, double) override {}
    void LineTo(double, double) override {}
    void CurveTo(double, double, double, double, double, double) override {}
    void ClosePath() override {}
};

class ChunkFont : public glyph::Type1Font {
  public:
    int32_t SubrCount() override { return int32_t(subrs.size()); }
    bool Subr(int32_t index, glyph::Bytes *bytes) override {
        *bytes = subrs[index];
        return true;
    }
    Lookup StandardGlyph(int32_t code, glyph::Bytes *bytes, std::string *name) override {
        *name = std::to_string(code);
        if (subrs.empty() || code < 0) return Lookup::kNotEncoded;
        *bytes = subrs[code % subrs.size()];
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

void Type1(const uint8_t *data, size_t size) {
    if (size < 1) return;
    ChunkFont font;
    font.lenIV = data[0] ? 4 : -1;
    std::vector<glyph::Bytes> chunks;
    for (size_t at = 1; at + 2 <= size;) {
        size_t length = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        length = std::min(length, size - at);
        chunks.emplace_back(data + at, length);
        at += length;
    }
    if (chunks.empty()) return;
    font.subrs.assign(chunks.begin() + 1, chunks.end());
    NullSink sink;
    double width;
    glyph::Type1_RunCharString(font, chunks[0], sink, &width);
}

void TrueType(const uint8_t *data, size_t size) {
    glyph::SpanSfntReader reader(glyph::Bytes(data, size));
    glyph::TrueTypeFont font;
    font.reader = &reader;
    if (!glyph::TrueType_ReadTables(reader, &font.tables)) return;
    NullSink sink;
    for (int32_t index = 0; index < kGlyphsDrawn && index <= font.tables.numGlyphs; ++index) {
        int32_t advance;
        glyph::TrueType_GlyphOutline(font, index, glyph::Affine(), sink, &advance);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    std::filesystem::path folder;
    return fuzz::Start(argv, "fuzz-glyphs", &folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        TrueType(data + 1, size - 1);
    } else {
        Type1(data + 1, size - 1);
    }
    return 0;
}
