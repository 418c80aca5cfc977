// Glyph outlines of font dictionaries: FontType 1 and 2 through their Type 1 charstrings,
// FontType 42 through the TrueType data of sfnts, built into the current path at the current
// point.
#include "graphics/glyph_outline_internal.h"
#include "graphics/matrix.h"
#include "graphics/path.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "graphics/text_internal.h"
#include "kernel/kernel.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns character codes, or one glyph name, into outlines on the current path. Font_GlyphOutline
// reads the font type, matrix, Metrics and names, then hands over to Type1Glyphs or Type42Glyphs.
// For each glyph these set GC.CTM with GlyphMatrix, let the interpreter draw into a PathSink, and
// finish with EndGlyph, whose move to the advance makes the next glyph's origin. GC.CTM is
// therefore changed during the loop and put back after it, and Metrics is set only while the
// glyphs are built.
constexpr int kDefaultLenIV = 4;

// Null and non-arrays count as empty, so callers can loop or compare without a type check of their
// own.
int32_t ArrayLength(const PSObject *o) {
    return o && PS_isarray(*o) ? o->length : 0;
}

// Null for a null or non-array object and for an index outside it, which lets lookups be chained
// and tested once at the end.
const PSObject *ArrayAt(const PSObject *o, int32_t i) {
    return o && PS_isarray(*o) && i >= 0 && i < o->length ? &o->value.array[i] : nullptr;
}

// The key is one already made by PS_namekey or PS_intkey. A null or non-dictionary object gives
// null, just like an absent key.
const PSObject *DictAt(const PSObject *dict, int32_t key) {
    if (!dict || PS_type(*dict) != kDictType) return nullptr;
    int32_t at = PS_known(dict->value.dict, key);
    return at >= 0 ? &dict->value.dict->entries[at].value : nullptr;
}

// Borrows the string's storage without a copy. The type is not looked at here, so callers test for
// kStringType first.
glyph::Bytes StringBytes(const PSObject *o) {
    return {o->value.string, o->length};
}

// Logs the reason and answers invalidfont, so a check can report and leave in a single return.
PSNameId Inconsistent(const char *reason) {
    LogMessage("charpath WARNING: Inconsistent font: ", reason);
    return PSErr.invalidfont;
}

// Appends the outline to the current path under GC.CTM (character space).
class PathSink : public glyph::OutlineSink {
  public:
    void MoveTo(double x, double y) override { Check(PS_moveto(F(x), F(y), 0)); }
    void LineTo(double x, double y) override { Check(PS_lineto(F(x), F(y), 0)); }
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
        Check(PS_curveto(F(x1), F(y1), F(x2), F(y2), F(x3), F(y3), 0));
    }
    void ClosePath() override { PS_closepath(); }
    // The sink's drawing methods return nothing, so a path call that answers 0 is recorded here.
    // It stays set, and EndGlyph turns it into limitcheck once the outline is finished.
    bool full = false;

  private:
    static float F(double v) { return float(v); }
    void Check(int done) {
        if (!done) full = true;
    }
};

// An alias, not a copy: assigning to Metrics writes PSGraph.fonts.metrics itself.
constexpr const PSObject *&Metrics = PSGraph.fonts.metrics;

// The width from Metrics when it has a usable entry, else the given one. A number is the width
// itself; in an array of two or more elements the second is, so both 500 and [20 500] give 500. An
// entry of another shape is logged and ignored.
double MetricWidth(PSNameId name, double width) {
    const PSObject *entry = DictAt(Metrics, PS_namekey(name));
    if (!entry) return width;
    if (ps::is_number(*entry)) {
        return PS_type(*entry) == kIntegerType ? entry->value.integer : entry->value.real;
    }
    const PSObject *second = ArrayLength(entry) >= 2 ? ArrayAt(entry, 1) : nullptr;
    if (second && ps::is_number(*second)) {
        return PS_type(*second) == kIntegerType ? second->value.integer : second->value.real;
    }
    LogMessage("WARNING: Strange type of Metrics entry");
    return width;
}

// A Type 1 font dictionary as the charstring interpreter sees it.
// The keys that each glyph's outline reads: their ids are found once a name pool.
struct FontKeys {
    PSFixedName fontType{"FontType"}, fontMatrix{"FontMatrix"}, metrics{"Metrics"},
        encoding{"Encoding"}, charStrings{"CharStrings"}, privateDict{"Private"},
        subrs{"Subrs", kPSNameKeep}, otherSubrs{"OtherSubrs", kPSNameKeep},
        lenIV{"lenIV", kPSNameKeep};
} Keys;

// Looks glyphs and subroutines up in the font's CharStrings and Private through borrowed pointers.
// Operands for OtherSubrs travel over the interpreter's own operand stack, where the PostScript
// procedures take them and PopOperand collects their results.
class DictType1Font : public glyph::Type1Font {
  public:
    DictType1Font(const PSObject *charStrings, const PSObject *priv) : charStrings_(charStrings) {
        subrs_ = DictAt(priv, PS_namekey(PS_fixedname(Keys.subrs)));
        otherSubrs_ = DictAt(priv, PS_namekey(PS_fixedname(Keys.otherSubrs)));
        const PSObject *len = DictAt(priv, PS_namekey(PS_fixedname(Keys.lenIV)));
        // A missing or non-integer lenIV falls back to 4.
        lenIV = len && PS_type(*len) == kIntegerType ? len->value.integer : kDefaultLenIV;
        if (subrs_ && !PS_isarray(*subrs_)) subrs_ = nullptr;
        if (otherSubrs_ && !PS_isarray(*otherSubrs_)) otherSubrs_ = nullptr;
    }
    int32_t SubrCount() override { return ArrayLength(subrs_); }
    bool Subr(int32_t index, glyph::Bytes *bytes) override {
        const PSObject *s = ArrayAt(subrs_, index);
        if (!s || PS_type(*s) != kStringType) return false;
        *bytes = StringBytes(s);
        return true;
    }
    Lookup StandardGlyph(int32_t code, glyph::Bytes *bytes, std::string *name) override {
        // A reference to the shared pointer, so the search through the dictionary stack happens
        // only until StandardEncoding has been found; later calls reuse the entry.
        const PSObject *&encoding = PSGraph.fonts.standardEncoding;
        if (!encoding) {
            int32_t standard = PS_namekey(PS_nameid("StandardEncoding", kPSNameKeep));
            if (PSDict *where = PS_where(standard))
                encoding = &where->entries[PS_known(where, standard)].value;
        }
        const PSObject *entry = ArrayAt(encoding, code);
        if (!entry || PS_type(*entry) != kNameType) return Lookup::kNotEncoded;
        *name = PS_nametext(entry->value.name);
        if (*name == ".notdef") return Lookup::kNotEncoded;
        // The name is already filled in at this point, so with kMissing the caller still learns
        // which glyph the font lacks.
        const PSObject *cs = DictAt(charStrings_, PS_namekey(entry->value.name));
        if (!cs || PS_type(*cs) != kStringType) return Lookup::kMissing;
        *bytes = StringBytes(cs);
        return Lookup::kFound;
    }
    int32_t OtherSubrCount() override { return ArrayLength(otherSubrs_); }
    void PushOperand(int32_t value) override {
        if (!ps::room(1)) ps::push(PS_makeint(value));
    }
    Popped PopOperand(float *value) override {
        if (ps::operand_count() == 0) return Popped::kEmpty;
        // A value that is not a number is left on the stack; only a number is popped.
        if (!ps::is_number(ps::operand(0))) return Popped::kNotNumber;
        *value = float(ps::number(0));
        ps::pop(1);
        return Popped::kNumber;
    }
    void RunOtherSubr(int32_t number) override {
        const PSObject *procedure = ArrayAt(otherSubrs_, number);
        ps::OperatorCall *call = PSGraph_CurrentCall();
        if (!procedure || !call) return;
        // The procedure runs with systemdict on top of the dictionary stack. PS_end is called even
        // when the run failed, to match the begin, and its own error counts only if the run gave
        // none.
        PSNameId error = PS_begin(PSSystemDict);
        if (!error) {
            error = call->run(*procedure, procedure, 1);
            if (PSNameId ended = PS_end(); !error) error = ended;
        }
        if (error) (void)PS_handleerror(error); // reported; the outline goes on
    }

  private:
    const PSObject *charStrings_, *subrs_, *otherSubrs_;
};

// The sfnts strings of a Type 42 font read as one stream; a string of odd length ends in a
// pad byte that is not part of the data.
class SfntsReader : public SfntReader {
  public:
    explicit SfntsReader(const PSObject *sfnts) {
        auto add = [this](const PSObject *s) {
            if (!s || PS_type(*s) != kStringType) return;
            // Clears the lowest bit to drop the pad byte: strings of 5 and 6 bytes become parts at
            // 0 with length 4 and at 4 with length 6, 10 bytes in total.
            uint32_t length = s->length & ~1u;
            if (s->length == 1) length = 0;
            parts_.push_back({s->value.string, total_, length});
            total_ += length;
        };
        if (PS_type(*sfnts) == kStringType) {
            // A single string is taken at its full length, odd or not, since the pad rule is
            // applied only to array elements.
            parts_.push_back({sfnts->value.string, 0, sfnts->length});
            total_ = sfnts->length;
        } else {
            for (int32_t i = 0; i < ArrayLength(sfnts); ++i)
                add(ArrayAt(sfnts, i));
        }
    }
    bool Read(uint32_t offset, uint32_t length, uint8_t *out) override {
        // Testing offset first keeps the subtraction from wrapping, and comparing by subtraction
        // avoids an overflow of offset + length.
        if (offset > total_ || total_ - offset < length) return false;
        for (const Part &p : parts_) {
            if (length == 0) break;
            // Parts lie end to end in order, so the first one not skipped contains offset, and
            // after each copy offset is the start of the next. With parts of 4 and 6 bytes,
            // reading 4 bytes at offset 2 takes 2 from each.
            if (offset >= p.start + p.length) continue;
            uint32_t from = offset - p.start, n = std::min(length, p.length - from);
            memcpy(out, p.bytes + from, n);
            out += n, offset += n, length -= n;
        }
        return length == 0;
    }
    bool valid() const { return !parts_.empty(); }

  private:
    struct Part {
        const uint8_t *bytes;
        uint32_t start, length;
    };
    std::vector<Part> parts_;
    uint32_t total_ = 0;
};

class DirectoryGlyphs : public glyph::GlyphDirectory {
  public:
    // Only stores the pointer, which may be null; Glyph dereferences it, so the object may be used
    // only after the directory has been checked.
    explicit DirectoryGlyphs(const PSObject *directory) : directory_(directory) {}
    Found Glyph(int32_t index, std::vector<uint8_t> *data) override {
        const PSObject *entry = PS_type(*directory_) == kDictType
                                    ? DictAt(directory_, PS_intkey(index))
                                    : ArrayAt(directory_, index);
        if (!entry) return Found::kMissing;
        if (PS_type(*entry) != kStringType) return Found::kNotString;
        // Copies the bytes, so the caller's data does not depend on the string object.
        data->assign(entry->value.string, entry->value.string + entry->length);
        return Found::kData;
    }

  private:
    const PSObject *directory_;
};

// The glyph names of the call: codes through Encoding, or the one name given.
std::vector<PSNameId> GlyphNames(const PSObject *encoding, const uint8_t *bytes, int32_t count,
                                 PSNameId name) {
    std::vector<PSNameId> names;
    // Null bytes select the call by name; encoding and count then play no part.
    if (!bytes) return {name};
    for (int32_t i = 0; i < count; ++i) {
        const PSObject *entry = ArrayAt(encoding, bytes[i]);
        // Name 0 stands for a code without an encoded name, and the glyph loops pass over it.
        names.push_back(entry && PS_type(*entry) == kNameType ? entry->value.name : 0);
    }
    return names;
}

// The CTM for a glyph: the font matrix (scaled) concatenated, the origin at the current point.
void GlyphMatrix(const Matrix &saved, const Matrix &fontMatrix, float scale) {
    Matrix font = fontMatrix;
    Matrix_Scale(&font, scale, scale);
    // The font matrix's offset is taken out before the concatenation and carried to device space
    // as a distance, then added to the current point. The saved CTM's own translation thus has no
    // effect on where the glyph lands.
    float ox = font.tx, oy = font.ty;
    font.tx = font.ty = 0;
    Matrix m = saved;
    Matrix_Concat(&m, &font); // the font matrix first, then the CTM
    Matrix_DTransform(&saved, &ox, &oy);
    m.tx = GC.CurrentX + ox;
    m.ty = GC.CurrentY + oy;
    GC.CTM = m;
}

// The error of a glyph just built, else the move to its advance (character space).
PSNameId EndGlyph(const PathSink &sink, glyph::Outcome outcome, double width) {
    if (outcome != glyph::Outcome::kDone) return PSErr.invalidfont;
    // The move runs under the glyph's own CTM, so it must come before that is replaced or
    // restored. With a font matrix scaled to 0.012 and an identity CTM, a width of 500 moves the
    // current point by 6.
    if (sink.full || !PS_moveto(float(width), 0, 0)) return PSErr.limitcheck;
    return 0;
}

PSNameId Type1Glyphs(PSDict *font, const Matrix &fontMatrix, const std::vector<PSNameId> &names,
                     bool byName) {
    const PSObject *charStrings = PS_namedvalue(font, Keys.charStrings);
    const PSObject *priv = PS_namedvalue(font, Keys.privateDict);
    if (!charStrings || PS_type(*charStrings) != kDictType) return Inconsistent("No CharStrings");
    // Encoding must be present even for a call by name, which does not use it.
    if (!PS_namedvalue(font, Keys.encoding)) return Inconsistent("No Encoding");
    if (!priv || PS_type(*priv) != kDictType) return Inconsistent("No Private");
    DictType1Font type1(charStrings, priv);
    Matrix saved = GC.CTM;
    PSNameId result = 0;
    for (PSNameId name : names) {
        const PSObject *cs = name ? DictAt(charStrings, PS_namekey(name)) : nullptr;
        if (!cs || PS_type(*cs) != kStringType) {
            // A single named glyph that is absent ends the call with no error and nothing added.
            // Among codes, an absent glyph is skipped without an advance and the rest go on.
            if (byName) break;
            continue;
        }
        // Starts from the saved CTM each time; using GC.CTM would pile one glyph's font matrix on
        // the last.
        GlyphMatrix(saved, fontMatrix, 1);
        PathSink sink;
        double width;
        glyph::Outcome outcome = glyph::Type1_RunCharString(type1, StringBytes(cs), sink, &width,
                                                            PSGraph.fonts.widthsOnly);
        // The first error leaves the loop but not the function, so the CTM is still restored
        // below. Segments already appended stay in the path.
        if ((result = EndGlyph(sink, outcome, MetricWidth(name, width)))) break;
    }
    GC.CTM = saved;
    return result;
}

PSNameId Type42Glyphs(PSDict *font, const Matrix &fontMatrix, const std::vector<PSNameId> &names,
                      bool byName) {
    const PSObject *charStrings = Dict_Get(font, "CharStrings");
    const PSObject *sfnts = Dict_Get(font, "sfnts");
    if (!charStrings || PS_type(*charStrings) != kDictType) return Inconsistent("No CharStrings");
    if (!Dict_Get(font, "Encoding")) return Inconsistent("No Encoding");
    if (!sfnts) return Inconsistent("No sfnts");
    if (PS_type(*sfnts) != kStringType && !PS_isarray(*sfnts)) {
        return Inconsistent("Invalid type of sfnts");
    }
    SfntsReader reader(sfnts);
    glyph::TrueTypeFont tt;
    tt.reader = &reader;
    if (!reader.valid() || !glyph::TrueType_ReadTables(reader, &tt.tables)) {
        return PSErr.invalidfont;
    }
    const PSObject *directory = Dict_Get(font, "GlyphDirectory");
    // Built even when directory is null, which is harmless because tt.directory is set only after
    // the type check. An entry of a wrong type just logs a warning, and glyphs are read without
    // it.
    DirectoryGlyphs glyphs(directory);
    if (directory && (PS_type(*directory) == kDictType || PS_isarray(*directory))) {
        tt.directory = &glyphs;
    } else if (directory) {
        LogMessage("WARNING: ", "Invalid type of GlyphDirectory");
    }
    Matrix saved = GC.CTM;
    double upem = tt.tables.unitsPerEm;
    PSNameId result = 0;
    for (PSNameId name : names) {
        const PSObject *index = name ? DictAt(charStrings, PS_namekey(name)) : nullptr;
        if (!index || PS_type(*index) != kIntegerType) {
            if (byName) break;
            continue;
        }
        // TrueType outlines are in font units, so the extra 1/upem brings them to the scale of the
        // font matrix.
        GlyphMatrix(saved, fontMatrix, float(1 / upem));
        PathSink sink;
        int32_t advance;
        glyph::Outcome outcome =
            glyph::TrueType_GlyphOutline(tt, index->value.integer, glyph::Affine(), sink, &advance);
        // Metrics widths are on the em scale while EndGlyph wants font units, hence the division
        // and multiplication. With 2048 units per em, an advance of 1024 is offered as 0.5, and a
        // Metrics entry of 0.6 would move by 1228.8.
        if ((result = EndGlyph(sink, outcome, MetricWidth(name, advance / upem) * upem))) break;
    }
    GC.CTM = saved;
    return result;
}

} // namespace

const PSObject *Dict_Get(const PSDict *dict, const char *key) {
    PSFixedName name{key};
    return PS_namedvalue(dict, name);
}

PSNameId Font_GlyphOutline(PSDict *font, const Matrix *fontMatrix, const uint8_t *bytes,
                           int32_t count, PSNameId name) {
    const PSObject *type = PS_namedvalue(font, Keys.fontType);
    if (!type) return Inconsistent("Missed FontType key");
    if (PS_type(*type) != kIntegerType) return Inconsistent("Invalid type of FontType key");
    Matrix m;
    // A matrix from the caller takes the place of the font's FontMatrix, which is then neither
    // required nor checked.
    if (fontMatrix) {
        m = *fontMatrix;
    } else {
        const PSObject *matrix = PS_namedvalue(font, Keys.fontMatrix);
        if (!matrix) return Inconsistent("No FontMatrix");
        if (!IsMatrixOperand(*matrix, true)) return Inconsistent("Invalid FontMatrix");
        PS_arraytomatrix(*matrix, &m);
    }
    const PSObject *metrics = PS_namedvalue(font, Keys.metrics);
    // Must be set before the glyph functions run, as MetricWidth reads it. With null each glyph
    // keeps its program's width.
    Metrics = metrics && PS_type(*metrics) == kDictType ? metrics : nullptr;
    std::vector<PSNameId> names =
        GlyphNames(PS_namedvalue(font, Keys.encoding), bytes, count, name);
    PSNameId result;
    switch (type->value.integer) {
    case 1:
    case 2:
        // No bytes means the call is by name, which decides how a missing glyph is handled.
        result = Type1Glyphs(font, m, names, !bytes);
        break;
    case 42:
        result = Type42Glyphs(font, m, names, !bytes);
        break;
    default: {
        // Enough for the longest result: 17 characters of text, up to 11 for the integer and the
        // terminator make 29.
        char reason[48];
        snprintf(reason, sizeof reason, "Invalid Font Type%d", type->value.integer);
        result = Inconsistent(reason);
    }
    }
    // Points into this font's dictionary, so it is cleared whether or not the glyphs succeeded;
    // the earlier returns leave before it is set.
    Metrics = nullptr;
    return result;
}
