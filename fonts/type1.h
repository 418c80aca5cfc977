// Type 1 fonts held as PostScript font dictionaries: the state of a font being embedded,
// the walk that finds the subroutines and glyphs a glyph needs, and the dump of a font (or
// of the glyphs chosen from it) back into a Type 1 font program.
#pragma once

#include "fontformats/type1_cipher.h"
#include "fonts/cff.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The texts with which a font reads a charstring, ends a CharStrings entry and ends a Subrs
// entry: "-|", "|-", "|" or "RD", "ND", "NP".
struct CharStringProcs {
    const char *read = "RD";
    const char *endGlyph = "ND";
    const char *endSubr = "NP";
};

// The writer's output modes.
enum Type1OutputMode { kType1OutputPDF = 1, kType1OutputSVG = 2, kType1OutputPostScript = 3 };

inline constexpr int kType1DefaultLenIV = 4;
inline constexpr int kType1StackSize = 64; // the format allows 24
inline constexpr int kHintTableSize = 96;
inline constexpr int32_t kType1OutputBufferSize = 10240;         // a rebuilt charstring's bytes
inline constexpr int32_t kType1OpenTypeOutputBufferSize = 40960; // in the OpenType converter
inline constexpr int kType1FlexPoints = 8;

struct HintEntry {
    int kind; // 0 horizontal, 1 vertical
    float position, width;
};

// Marked CharStrings keys, kept sorted. Marking in key order (as Type1_MarkAll does) appends.
class Type1GlyphMarks {
  public:
    // true when the key was not marked before
    bool insert(int32_t key) {
        if (keys_.empty() || key > keys_.back()) {
            keys_.push_back(key);
            return true;
        }
        auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (*at == key) return false;
        keys_.insert(at, key);
        return true;
    }
    bool count(int32_t key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }
    size_t size() const { return keys_.size(); }
    std::vector<int32_t>::const_iterator begin() const { return keys_.begin(); }
    std::vector<int32_t>::const_iterator end() const { return keys_.end(); }

  private:
    std::vector<int32_t> keys_;
};

// What the OpenType converter's instance of the recompiler and CFF_Write adds: the names of
// the Top DICT, the font box that the glyphs widen, and the glyph order CFF_Write reports.
struct Type1OpenType {
    std::string fullName, familyName;
    int32_t weight = 400;
    int32_t bbox[4] = {}; // xMin yMin xMax yMax, rounded
    std::string version;
    bool disableForceBold = true;
    std::vector<PSNameId> glyphOrder; // .notdef, then the other glyphs written
    int32_t topDictStrings[5] = {};   // string ids of version, Notice, FullName, FamilyName, Weight
};

// The used marks, kept beside the font so that the objects' own flags stay as they are.
struct Type1UsedMarks {
    std::vector<uint8_t> subrs; // by Subrs index
    bool encoding[256] = {};    // by code
    Type1GlyphMarks glyphs;     // by CharStrings key
};

// The state of the Type 1 font being embedded. Filled by Type1_OpenFont; the pointers lead
// into the font in VM, which must stay there while the context is used.
struct Type1FontContext {
    PSNameId notdefId = 0, charStringsId = 0, privateId = 0, subrsId = 0, encodingId = 0;
    PSObject font = {};
    PSDict *fontDict = nullptr;
    PSDict *charStrings = nullptr;
    PSDict *privateDict = nullptr;
    PSObject encoding = {};      // the font's Encoding array (null type when it has none)
    std::vector<PSObject> subrs; // a copy of the Subrs elements, which the writer may change
    int32_t subrCount = 0;
    std::vector<PSObject> otherSubrs;
    int32_t otherSubrCount = 0;
    int32_t lenIV = kType1DefaultLenIV; // -1: charstrings are not enciphered
    CharStringProcs csProcs;
    bool csProcsInPrivate = true; // false: the dump defines them in its Private dictionary
    PSNameId standardEncoding[256] = {};
    Type1UsedMarks used;
    int outputMode = kType1OutputPDF;
    FILE *errors = stderr; // the error stream of the walk

    // The charstring walk
    float stack[kType1StackSize];
    int depth = 0;
    int32_t othersubrResults[kType1StackSize];
    int othersubrResultCount = 0, othersubrResultNext = 0;
    // The operand count when the glyph's walk began: OtherSubr results lie above it, and a
    // pop takes nothing below it (a charstring can't reach the operands of the walk's caller).
    int32_t operandFloor = 0;
    int32_t sbx = 0, wx = 0;
    int nesting = 0;
    int32_t steps = 0; // tokens walked for the current glyph
    HintEntry hints[kHintTableSize];
    int hintCount = 0;
    // deciphered charstrings: by nesting level, and the Subrs (each with the string it was
    // deciphered from)
    std::string plainBytes[kCharstringMaxNesting + 1];
    struct PlainSubr {
        const unsigned char *source = nullptr;
        int32_t length = -1;
        std::string bytes;
    };
    std::vector<PlainSubr> plainSubrs;
    int32_t hintReplacements = 0;

    // Rebuilding glyphs (RecomputeGlyph, RecomputeGlyphToT2): set by the writer after
    // Type1_OpenFont. While rebuild is on, marking a glyph rebuilds it instead of walking it;
    // compressFonts rebuilds into Type 2.
    bool rebuild = false, compressFonts = false;
    Type1OpenType *openType = nullptr; // set for the OpenType converter's instance
    int32_t outputCapacity = kType1OutputBufferSize;
    unsigned char output[kType1OpenTypeOutputBufferSize]; // the charstring being rebuilt
    int32_t outputLength = 0;
    bool outputTruncated = false;
    float buildStack[kType1StackSize];
    int buildDepth = 0;
    int32_t hintGroupStart = -1; // output position of the hint group being written, or -1
    bool drawing = false;
    bool haveNewSubrs = false;
    std::vector<PSObject> newSubrs;            // the standard five, then the moved hint groups
    PSDict *newCharStrings = nullptr;          // the rebuilt glyphs
    std::vector<PSObject> unenciphered;        // rebuilt glyphs stored but not yet enciphered
    bool type2 = false;                        // PackCharStringNumber writes Type 2 numbers
    uint8_t hintMask[kHintTableSize / 8] = {}; // by hint table entry, in the order met
    int hintMaskCount = 0;
    // Type 2 output is written in one walk: the stem declarations and the hint masks go in at
    // their places when the glyph's stems are all known (FillHintPlaces).
    struct HintPlace {
        int32_t at; // output position
        bool declarations;
        uint8_t mask[kHintTableSize / 8];
    };
    std::vector<HintPlace> hintPlaces;
    std::vector<HintEntry> unlocatedHints; // stems met with the hint table full
    std::string placedOutput;              // the output after the first place
    float deltaX = 0, deltaY = 0;          // moved since the last written moveto
    float pointX = 0, pointY = 0;          // the current point, for the OpenType font box
    bool flex = false;
    float flexX = 0, flexY = 0;
    float flexPoints[kType1FlexPoints][2];
    int flexCount = 0;
};

// PostScript that loads Type 1 font programs without the graphics module: FontDirectory, a
// definefont that enters fonts there, internaldict as a procedure, StandardEncoding in
// systemdict, and
// "path loadpfb" for .pfb and .pfa files.
std::string Type1_LoaderProlog();

// Fills the context from a font dictionary: 1, or 0 after logging what the font lacks
// ("No CharStrings", "No Encoding", "No Private", "No Subrs"). The used marks start cleared;
// the error stream is kept.
int Type1_OpenFont(Type1FontContext *context, const PSObject *font);
// Marks a glyph (by name) and walks its charstring in collect mode, or rebuilds it while
// rebuild is on: 1, or 0 when the font has no such glyph. A glyph marked before is not walked
// again.
int Type1_MarkGlyph(Type1FontContext *context, PSNameId name);
// Marks the Encoding entry of a character code and its glyph, as Type1_MarkGlyph.
int Type1_MarkCode(Type1FontContext *context, int code);
// Marks every Subrs, Encoding and CharStrings entry (rebuilding every glyph while rebuild is
// on).
void Type1_MarkAll(Type1FontContext *context);
// After marking: the Subrs count becomes one more than the highest marked subroutine and
// unmarked ones below it become copies of Subrs 3 (when the font has more than 3).
void Type1_TrimSubrs(Type1FontContext *context);

// Clears what rebuilding made for the previous font: the new Subrs and CharStrings and the
// othersubr state.
void Type1_ResetRebuild(Type1FontContext *context);
// After rebuilding: the font the context dumps becomes a copy of the font with the new
// CharStrings and Subrs, without Blend, WeightVector, $Blend, XUID, NormalizeDesignVector,
// ConvertDesignVector and FontInfo, and with at most 4 OtherSubrs; Type 2 charstrings rebuilt
// for CFF are plain (lenIV -1). The font in VM stays as it was. 1, or 0 when VM runs out.
int Type1_UseRebuilt(Type1FontContext *context);

// Walks a charstring without drawing: mode 0 marks the subroutines and seac components it
// needs, mode 1 gathers its stem hints into the hint table.
void ProcessString(Type1FontContext *context, const unsigned char *bytes, int32_t length, int mode);

// The hint table: the entry's index or -1; adding keeps one entry per stem, at most
// kHintTableSize.
int FindHint(const Type1FontContext *context, int kind, float position, float width);
int AddHint(Type1FontContext *context, int kind, float position, float width);

// Rebuilds the glyph of CharStrings entry index (and its seac components) as a Type 1
// charstring with subroutines inlined and moved hint groups in new subroutines. The new
// charstrings wait in unenciphered for EncipherRebuiltGlyphs, which the marking calls run
// before they return.
void RecomputeGlyph(Type1FontContext *context, int32_t index);
// RecomputeGlyphToT2 when compressFonts is set, else RecomputeGlyph.
void RecomputeGlyphForMode(Type1FontContext *context, int32_t index);
// Appends the rebuilt form of a charstring to the output: 2 after seac (the component codes
// on top of the build stack), else -1.
int RecomputeCharString(Type1FontContext *context, const unsigned char *bytes, int32_t length);
// The building blocks of rebuilt charstrings.
void PackCharStringNumber(Type1FontContext *context, int32_t value);
void EmitCharStringOp(Type1FontContext *context, int count, int op);
// EncryptCharString on each of count strings (faster than one by one).
void EncryptCharStrings(const PSObject *strings, size_t count);
// The rebuilt glyphs stored since the last call enciphered together.
void EncipherRebuiltGlyphs(Type1FontContext *context);
void MakeHintSubr(Type1FontContext *context, int32_t start, int32_t end);

// Rebuilds the glyph of CharStrings entry index (and its seac components) as a Type 2
// charstring, stems declared once, hint replacement as hintmask and flex as the flex operator;
// enciphered as RecomputeGlyph's.
void RecomputeGlyphToT2(Type1FontContext *context, int32_t index);
// Appends the Type 2 form of a charstring, with the stems it meets declared after its width
// and its hint replacements as hint masks: 0 after endchar, 2 after seac, else -1.
int RecomputeCharStringToT2(Type1FontContext *context, const unsigned char *bytes, int32_t length);
// The hint machinery of the walk: a stem met (added to the hint table the first time) sets its
// mask bit; the declarations and a mask with bits are given their places in the output.
void MarkHint(Type1FontContext *context, int kind, float position, float width);
void ClearHintMask(Type1FontContext *context);
void EmitHintDeclarations(Type1FontContext *context);
void EmitHintMask(Type1FontContext *context);
// After the walk: the hint table sorted by CompareHints, and the declarations and the masks
// (when the glyph has hint replacements) written at their places.
void FillHintPlaces(Type1FontContext *context);
bool CompareHints(const HintEntry &a, const HintEntry &b);

// Writes the marked glyphs of the font (rebuilt as Type 2 charstrings) as a CFF font to the
// file slot: 1, or 0 when the font has no FontName.
int CFF_Write(Type1FontContext *context, int32_t out);
// DICT and data writers of CFF_Write; each appends to out and returns the bytes it wrote.
// Integers in their shortest form, or always in five bytes; reals as "%g" nibbles (a
// character that has no nibble is reported on errors and written as 0).
int CFF_PutInt(std::string *out, int32_t value);
int CFF_PutLongInt(std::string *out, int32_t value);
int CFF_AddF(std::string *out, double value, FILE *errors);
// The Private DICT from the font's Private dictionary, with the Subrs offset when the font
// has Subrs (they follow the DICT).
int CFF_Private(Type1FontContext *context, std::string *out);
int CFF_TopDict(Type1FontContext *context, std::string *out, int32_t charset, int32_t charStrings,
                int32_t privateOffset, int32_t privateSize);
// A Type 1-enciphered charstring deciphered and without its lenIV prefix.
int CFF_PutCharString(std::string *out, const PSObject &string, int32_t lenIV);

// The text output of the PDF, SVG and PostScript writer, which Dump_Font writes through. The
// writer, above fonts, registers its record at start (Type1WriterHook = &record), every slot
// set; without one Dump_Font writes nothing.
struct Type1WriterHooks {
    void (*puts)(int32_t slot, const char *text);
    void (*writeLong)(int32_t slot, long value);
    void (*writeInt)(int32_t slot, int value);
    void (*writeReal)(int32_t slot, float value);
    bool *crlf; // the writer's setting that writes a line feed as CR LF; off while Dump_Font runs
};
extern const Type1WriterHooks *Type1WriterHook;

// Writes the font as a Type 1 font program to the file slot: the clear part, then (in PDF
// mode through an eexecEncode filter) the Private dictionary, the Subrs and the marked
// CharStrings. Returns the bytes of the stream up to the end of the clear part (0 without a
// writer).
int32_t Dump_Font(Type1FontContext *context, int32_t out);
// Writes one object as PostScript text; key is the name it stands under (0 for the font
// dictionary and for array elements). Nothing without a writer.
void DumpFontObject(Type1FontContext *context, int32_t key, const PSObject *object, int32_t out);
