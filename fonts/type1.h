// Type 1 fonts held as PostScript font dictionaries: the state of a font being embedded,
// the walk that finds the subroutines and glyphs a glyph needs, and the dump of a font (or
// of the glyphs chosen from it) back into a Type 1 font program.
#pragma once

#include "fonts/cff.h"
#include "kernel/kernel.h"

#include <cstdint>
#include <cstdio>
#include <set>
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

struct HintEntry {
    int kind; // 0 horizontal, 1 vertical
    float position, width;
};

// The used marks, kept beside the font so that the objects' own flags stay as they are.
struct Type1UsedMarks {
    std::vector<uint8_t> subrs; // by Subrs index
    bool encoding[256] = {};    // by code
    std::set<int32_t> glyphs;   // by CharStrings key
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
    PSNameId standardEncoding[256] = {};
    Type1UsedMarks used;
    int outputMode = kType1OutputPDF;
    FILE *errors = stderr; // the error stream of the walk

    // The charstring walk
    float stack[kType1StackSize];
    int depth = 0;
    int32_t othersubrResults[kType1StackSize];
    int othersubrResultCount = 0, othersubrResultNext = 0;
    int32_t sbx = 0, wx = 0;
    int nesting = 0;
    int32_t steps = 0; // tokens walked for the current glyph
    HintEntry hints[kHintTableSize];
    int hintCount = 0;
    int32_t hintReplacements = 0;
};

// Fills the context from a font dictionary: 1, or 0 after logging what the font lacks
// ("No CharStrings", "No Encoding", "No Private", "No Subrs"). The used marks start cleared;
// the error stream is kept.
int Type1_OpenFont(Type1FontContext *context, const PSObject *font);
// Marks a glyph (by name) and walks its charstring in collect mode: 1, or 0 when the font has
// no such glyph. A glyph marked before is not walked again.
int Type1_MarkGlyph(Type1FontContext *context, PSNameId name);
// Marks the Encoding entry of a character code and its glyph, as Type1_MarkGlyph.
int Type1_MarkCode(Type1FontContext *context, int code);
// Marks every Subrs, Encoding and CharStrings entry.
void Type1_MarkAll(Type1FontContext *context);
// After marking: the Subrs count becomes one more than the highest marked subroutine and
// unmarked ones below it become copies of Subrs 3 (when the font has more than 3).
void Type1_TrimSubrs(Type1FontContext *context);

// Walks a charstring without drawing: mode 0 marks the subroutines and seac components it
// needs, mode 1 gathers its stem hints into the hint table.
void ProcessString(Type1FontContext *context, const unsigned char *bytes, int32_t length, int mode);

// Writes the font as a Type 1 font program to the file slot: the clear part, then (in PDF
// mode through an eexecEncode filter) the Private dictionary, the Subrs and the marked
// CharStrings. Returns the bytes of the stream up to the end of the clear part.
int32_t Dump_Font(Type1FontContext *context, int32_t out);
// Writes one object as PostScript text; key is the name it stands under (0 for the font
// dictionary and for array elements).
void DumpFontObject(Type1FontContext *context, int32_t key, const PSObject *object, int32_t out);
