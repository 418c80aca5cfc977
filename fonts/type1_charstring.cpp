// Type 1 fonts in VM: opening a font for embedding, marking what its glyphs need, and the
// charstring walk that finds subroutines, seac components and stem hints.
#include "fonts/cff.h"
#include "fonts/type1.h"
#include "fonts/type1_internal.h"
#include "kernel/operands.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// Declared ahead because the walk is recursive: Walk calls WalkSubr, MarkComponent and
// CallOtherSubr, and the first two call Walk again. All levels share the number stack, depth and
// step count in the context.
void Walk(Type1FontContext *c, PlainBytes plain, int mode);

// Walks one Subrs entry on the caller's stack. A bad index or an entry that is not a string is
// logged and skipped, and the calling charstring goes on after its callsubr.
void WalkSubr(Type1FontContext *c, int32_t index, int mode, const char *illegal) {
    if (index < 0 || index >= c->subrCount || PS_type(c->subrs[size_t(index)]) != kStringType) {
        LogMessage(illegal, Text(index).c_str());
        return;
    }
    // A subroutine that calls itself would recurse without end; this stops it. Being already
    // marked is no reason to skip a subroutine, since each call may leave different numbers on the
    // shared stack.
    if (c->nesting >= kCharstringMaxNesting) {
        LogMessage("ProcessString: subroutines nested deeper than 10 levels at ",
                   Text(index).c_str());
        return;
    }
    c->used.subrs[size_t(index)] = 1;
    c->nesting++;
    Walk(c, PlainSubr(c, index), mode);
    c->nesting--;
}

// seac in collect mode: the base and accent glyphs by their standard codes.
void MarkComponent(Type1FontContext *c, int32_t code) {
    // A code outside 0 to 255 is turned into .notdef, so the test below reports it in the same way
    // as a code that has no glyph in the standard encoding.
    PSNameId name = code >= 0 && code < 256 ? c->standardEncoding[code] : c->notdefId;
    if (name == c->notdefId || name == 0) {
        fprintf(c->errors, "No character %d in Standard encoding\n", code);
        return;
    }
    PSObject *glyph = Lookup(c->charStrings, name);
    if (!glyph || PS_type(*glyph) != kStringType) {
        fprintf(c->errors, "No seac refered character %s in font\n", PS_nametext(name));
        return;
    }
    // Marked before the walk, so a seac that leads back to a glyph already marked ends here
    // instead of looping.
    if (!c->used.glyphs.insert(PS_namekey(name))) return;
    if (c->nesting >= kCharstringMaxNesting) return;
    c->depth = 0;
    // The raised level makes PlainCharString decipher into another buffer than the one the calling
    // walk is reading. It also keeps the component within the step count of the glyph that named
    // it.
    c->nesting++;
    Walk(c, PlainCharString(c, glyph->value.string, glyph->length), 0);
    c->nesting--;
}

// The stack holds the arguments, their count, then the OtherSubr number on top. For "5 1 3
// callothersubr pop callsubr" number is 3 and count is 1; collect mode queues the 5, pop puts it
// back and callsubr walks subroutine 5.
void CallOtherSubr(Type1FontContext *c, int mode) {
    if (c->depth < 2) {
        c->depth = 0;
        return;
    }
    int32_t number = TruncToInt(c->stack[--c->depth]);
    int32_t count = TruncToInt(c->stack[--c->depth]);
    bool known = number >= 0 && number < c->otherSubrCount;
    if (!known) {
        LogMessage("ProcessString: othersubr# is out of range: ", Text(number).c_str());
        if (mode != 0) return;
    }
    if (count < 0) count = 0;
    // A count larger than the stack is cut to what is there: a count of 9 with 2 numbers left
    // takes 2. Without this the copy below would start under the stack's first element.
    if (count > c->depth) count = c->depth;
    if (mode == 0) {
        // the arguments, first argument first, for the pops that follow; also those of an
        // OtherSubr the font lacks, whose pops still lead to the subroutines to keep
        c->othersubrResultCount = count;
        c->othersubrResultNext = 0;
        for (int32_t k = 0; k < count; k++)
            c->othersubrResults[k] = TruncToInt(c->stack[c->depth - count + k]);
        c->depth -= count;
        if (number == kHintReplacementSubr) {
            // In the Type 1 format hint replacement may hand back this subroutine number instead
            // of its argument, so a program that interprets the font can call the entry even
            // though this walk does not.
            if (kHintReplacementSubr < c->subrCount) c->used.subrs[kHintReplacementSubr] = 1;
            c->hintReplacements++;
        }
        return;
    }
    // Mode 1 moves the arguments to the PostScript operand stack, last one first, which leaves the
    // first argument on top as an OtherSubrs procedure expects.
    for (int32_t k = 0; k < count; k++) {
        if (PSNameId error = ps::push_real(c->stack[--c->depth])) {
            LogMessage("ProcessString ERROR: othersubr arguments: ", PS_nametext(error));
            return;
        }
    }
    switch (number) {
    // The end of a flex is imitated without running the font's procedure. With "50 100 200 3 0
    // callothersubr" the 50 lies on top and is dropped, and the two pops that follow fetch 100 and
    // 200 for setcurrentpoint.
    case 0:
        PS_pop("T1-othersubr");
        break;
    case 1:
    case 2:
        break;
    // The argument stays on the operand stack, so the next pop returns the subroutine number and
    // the walk goes into that hint group to gather its stems.
    case kHintReplacementSubr:
        c->hintReplacements++;
        break;
    default:
        RunOtherSubr(c, number);
        break;
    }
}

// The operators after which the walk keeps none of the numbers and reads none of them.
constexpr bool DropsNumbers(int op) {
    // Walk skips the numbers in front of these operators without storing them. An operator whose
    // operands Walk reads, such as hsbw, a stem or seac, must therefore stay out of this list.
    switch (op) {
    case kVmoveto:
    case kRlineto:
    case kHlineto:
    case kVlineto:
    case kRrcurveto:
    case kClosepath:
    case kRmoveto:
    case kHmoveto:
    case kVhcurveto:
    case kHvcurveto:
    case kCode15:
        return true;
    default:
        return false;
    }
}

// Runs one charstring to its end, a return, endchar or seac, or until the step limit is reached.
// Numbers gather on the shared stack until an operator uses or clears them.
void Walk(Type1FontContext *c, PlainBytes plain, int mode) {
    Reader reader(plain);
    float *stack = c->stack;
    int &depth = c->depth;
    int32_t numbers = 0; // since the last operator, counted with it
    for (int op;;) {
        // drawing: the numbers are only counted
        if (reader.skipOperands(depth,
                                [](int code, int32_t, bool) { return DropsNumbers(code); }) >= 0) {
            // Skipped numbers count as steps too, plus one for the operator, so long runs of
            // drawing use up the limit just as stored operands do.
            if (!CountSteps(c, reader.run.count + 1,
                            "ProcessString: the glyph's walk takes too many steps"))
                return;
            depth = 0;
            continue;
        }
        op = reader.operands(stack, depth, numbers,
                             "WARNING: ProcessString: charstring stack overflow");
        if (op == Reader::kEndOfCharString) break;
        if (!CountSteps(c, numbers + 1, "ProcessString: the glyph's walk takes too many steps"))
            return;
        numbers = 0;
        switch (op) {
        case Reader::kCutShort:
            return;
        case kHstem:
        case kVstem:
        case kHstem3:
        case kVstem3:
            // Collect mode needs no stems and only clears the stack; mode 1 enters each stem of
            // the operator in the hint table.
            if (mode == 1)
                ForEachStem(c, op, stack, depth, [c](int kind, float position, float width) {
                    AddHint(c, kind, position, width);
                });
            depth = 0;
            break;
        case kEndchar:
            depth = 0;
            return;
        // Only the index is taken off. Numbers below it stay for the subroutine, and whatever the
        // subroutine leaves is there for the operators after the call.
        case kCallsubr:
            if (depth < 1) break;
            WalkSubr(c, TruncToInt(stack[--depth]), mode,
                     "ProcessCharing: Illegal call of unexistant subroutine: ");
            break;
        case kReturn:
            return;
        case kHsbw:
            // Operands are taken from the top of the stack, so surplus numbers below them do no
            // harm; with fewer than two the earlier values stay.
            if (depth >= 2)
                c->sbx = TruncToInt(stack[depth - 2]), c->wx = TruncToInt(stack[depth - 1]);
            depth = 0;
            break;
        case kSbw:
            if (depth >= 4) c->sbx = TruncToInt(stack[depth - 4]);
            depth = 0;
            break;
        case kDotsection:
            break;
        case kSeac:
            if (mode == 0 && depth >= 5) {
                // The codes are the top two of five operands: "0 120 200 65 193 seac" marks A and
                // grave. They are copied out first because walking the base glyph reuses the same
                // stack.
                int32_t base = TruncToInt(stack[depth - 2]), accent = TruncToInt(stack[depth - 1]);
                depth = 0;
                MarkComponent(c, base);
                MarkComponent(c, accent);
            }
            depth = 0;
            return;
        case kDiv:
            DivideTop(stack, depth);
            break;
        case kCallothersubr:
            CallOtherSubr(c, mode);
            break;
        case kPop:
            // With the stack full the pop is ignored, so no result is consumed. Otherwise collect
            // mode reads the queue filled by CallOtherSubr and mode 1 reads the operand stack;
            // both give 0 when nothing is left.
            if (depth >= kType1StackSize) break;
            if (mode == 0) {
                stack[depth++] = c->othersubrResultNext < c->othersubrResultCount
                                     ? float(c->othersubrResults[c->othersubrResultNext++])
                                     : 0;
            } else {
                stack[depth++] = ps::operand_count() > c->operandFloor ? PS_popreal("T1-pop") : 0;
            }
            break;
        case kSetcurrentpoint:
            depth = depth >= 2 ? depth - 2 : 0;
            break;
        default:
            if (DropsNumbers(op)) {
                depth = 0;
                break;
            }
            ReportUnknownOp(op, "WARNING: ProcessString: UNKNOWN_12_",
                            "WARNING: ProcessString: UNKNOWN_");
            break;
        }
    }
    // Numbers at the end with no operator after them have not been counted yet, so they are added
    // here.
    CountSteps(c, numbers, "ProcessString: the glyph's walk takes too many steps");
}

} // namespace

// Positions and widths are compared exactly, so stems that differ by a fraction are separate
// entries.
int FindHint(const Type1FontContext *c, int kind, float position, float width) {
    for (int i = 0; i < c->hintCount; i++) {
        const HintEntry &h = c->hints[i];
        if (h.kind == kind && h.position == position && h.width == width) return i;
    }
    return -1;
}

int AddHint(Type1FontContext *c, int kind, float position, float width) {
    if (int i = FindHint(c, kind, position, width); i >= 0) return i;
    // A full table drops the new stem and returns -1, while stems already in it are still found by
    // the line above. Entries are only appended here, so indexes returned earlier keep their
    // meaning.
    if (c->hintCount == kHintTableSize) return -1;
    c->hints[c->hintCount] = {kind, position, width};
    return c->hintCount++;
}

// Runs the font's own procedure with systemdict and then the font dictionary on the dictionary
// stack. The number must already be checked against otherSubrCount, as CallOtherSubr does; an
// entry that is not an array is ignored.
void RunOtherSubr(Type1FontContext *c, int32_t number) {
    const PSObject &proc = c->otherSubrs[size_t(number)];
    if (!PS_isarray(proc)) return;
    PSNameId error = PS_begin(PSSystemDict);
    if (!error) {
        error = PS_begin(c->fontDict);
        if (!error) {
            error = PS_exec(proc.value.array, proc.length, nullptr);
            // Each successful begin gets its end even when the procedure failed, so the dictionary
            // stack is not left deeper. The first error is the one reported.
            if (PSNameId ended = PS_end(); !error) error = ended;
        }
        if (PSNameId ended = PS_end(); !error) error = ended;
    }
    if (error) (void)PS_handleerror(error); // reported; the glyph goes on
}

void ProcessPlainString(Type1FontContext *c, PlainBytes plain, int mode) {
    // Level 0 means a new glyph: its step count starts again, and operands already on the
    // PostScript stack are fenced off from its pops. Calls at deeper levels keep both values.
    if (c->nesting == 0) {
        c->steps = 0;
        c->operandFloor = ps::operand_count();
    }
    Walk(c, plain, mode);
}

void ProcessString(Type1FontContext *c, const unsigned char *bytes, int32_t length, int mode) {
    ProcessPlainString(c, PlainCharString(c, bytes, length), mode);
}

PlainBytes PlainCharString(Type1FontContext *c, const unsigned char *bytes, int32_t length) {
    // A negative lenIV means plain bytes, and the result points straight at the given string.
    // Otherwise it points into the buffer of the current nesting level and holds until the next
    // charstring is deciphered at that level.
    if (c->lenIV < 0) return {bytes, length};
    std::string *scratch = &c->plainBytes[std::clamp(c->nesting, 0, kCharstringMaxNesting)];
    scratch->clear();
    AppendPlainCharString(bytes, length, c->lenIV, scratch);
    return {(const unsigned char *)scratch->data(), int32_t(scratch->size())};
}

PlainBytes PlainSubr(Type1FontContext *c, int32_t index) {
    const PSObject &subr = c->subrs[size_t(index)];
    if (c->lenIV < 0) return {subr.value.string, subr.length};
    // The cache gets its full size at the first call, so later calls do not move its entries while
    // an outer walk is still reading one.
    if (c->plainSubrs.size() < c->subrs.size()) c->plainSubrs.resize(c->subrs.size());
    Type1FontContext::PlainSubr &plain = c->plainSubrs[size_t(index)];
    // An entry is deciphered again when its Subrs element has come to point at another string or
    // length, as after Type1_TrimSubrs. Bytes changed in place would go unnoticed.
    if (plain.source != subr.value.string || plain.length != subr.length) {
        plain.bytes.clear();
        AppendPlainCharString(subr.value.string, subr.length, c->lenIV, &plain.bytes);
        plain.source = subr.value.string;
        plain.length = subr.length;
    }
    return {(const unsigned char *)plain.bytes.data(), int32_t(plain.bytes.size())};
}

std::string Type1_LoaderProlog() {
    // The definefont here leaves the font on the stack, as the standard operator does. The type
    // test on internaldict keeps a second run of this text from wrapping the procedure again.
    std::string text = "/FontDirectory 20 dict def\n"
                       "/definefont { dup 3 1 roll FontDirectory 3 1 roll put } bind def\n"
                       "/loadpfb { (r) file /PFBDecode filter cvx exec } bind def\n"
                       // font programs call internaldict with a number
                       "systemdict /internaldict get type /dicttype eq {\n"
                       "  systemdict /internaldict [ /pop cvx systemdict /internaldict get ] "
                       "cvx bind put\n"
                       "} if\n"
                       "systemdict /StandardEncoding [";
    for (const char *name : kStandardEncodingNames)
        text += std::string(" /") + name;
    return text + " ] put\n";
}

int Type1_OpenFont(Type1FontContext *c, const PSObject *font) {
    // The reset below clears the whole context, so the caller's error stream is saved first and
    // put back.
    FILE *errors = c->errors;
    *c = Type1FontContext();
    c->errors = errors;
    if (PS_type(*font) != kDictType) {
        LogMessage("ERROR: ", "The font is not a dictionary");
        return 0;
    }
    c->font = *font;
    c->fontDict = font->value.dict;
    c->notdefId = PS_nameid(".notdef", kPSNameCopy);
    c->charStringsId = PS_nameid("CharStrings", kPSNameCopy);
    c->privateId = PS_nameid("Private", kPSNameCopy);
    c->subrsId = PS_nameid("Subrs", kPSNameCopy);
    c->encodingId = PS_nameid("Encoding", kPSNameCopy);
    const PSObject *charStrings = Lookup(c->fontDict, c->charStringsId);
    const PSObject *priv = Lookup(c->fontDict, c->privateId);
    const PSObject *encoding = Lookup(c->fontDict, c->encodingId);
    if (!charStrings || PS_type(*charStrings) != kDictType) {
        LogMessage("ERROR: ", "No CharStrings");
        return 0;
    }
    if (!encoding || !PS_isarray(*encoding)) {
        LogMessage("ERROR: ", "No Encoding");
        return 0;
    }
    if (!priv || PS_type(*priv) != kDictType) {
        LogMessage("ERROR: ", "No Private");
        return 0;
    }
    c->charStrings = charStrings->value.dict;
    c->privateDict = priv->value.dict;
    c->encoding = *encoding;
    const PSObject *subrs = Lookup(c->privateDict, c->subrsId);
    if (!subrs || !PS_isarray(*subrs)) {
        LogMessage("ERROR: ", "No Subrs");
        return 0;
    }
    // The elements are copied so that Type1_TrimSubrs can replace entries without touching the
    // font's own array. The strings they refer to still lie in VM.
    c->subrs.assign(subrs->value.array, subrs->value.array + subrs->length);
    c->subrCount = subrs->length;
    c->used.subrs.assign(c->subrs.size(), 0);
    const PSObject *otherSubrs = Lookup(c->privateDict, PS_nameid("OtherSubrs", kPSNameCopy));
    if (otherSubrs && PS_isarray(*otherSubrs)) {
        c->otherSubrs.assign(otherSubrs->value.array, otherSubrs->value.array + otherSubrs->length);
        c->otherSubrCount = otherSubrs->length;
    }
    const PSObject *lenIV = Lookup(c->privateDict, PS_nameid("lenIV", kPSNameCopy));
    if (lenIV && PS_type(*lenIV) == kIntegerType) c->lenIV = lenIV->value.integer;
    c->csProcsInPrivate = true;
    // The "-|" set is preferred when both exist. With neither, csProcs keeps its RD, ND and NP
    // defaults and the flag tells the dump to define them.
    if (Lookup(c->privateDict, PS_nameid("-|", kPSNameCopy))) {
        c->csProcs = {"-|", "|-", "|"};
    } else if (!Lookup(c->privateDict, PS_nameid("RD", kPSNameCopy))) {
        c->csProcsInPrivate = false;
        const PSObject *name = Lookup(c->fontDict, PS_nameid("FontName", kPSNameCopy));
        std::string text = "It is not ATM compatible font: ";
        if (name && PS_type(*name) == kNameType) text += PS_nametext(name->value.name);
        LogMessage(text.c_str(),
                   " Missing one of set of CharString making procedures ('-|,|-,|' or "
                   "'RD,ND,NP')");
    }
    const PSObject *standard = Lookup(PSSystemDict, PS_nameid("StandardEncoding", kPSNameCopy));
    for (int code = 0; code < 256; code++) {
        // Each code falls back separately to the built-in table when systemdict has no name for
        // it, so seac components can be resolved even without a StandardEncoding array there.
        const PSObject *e = standard && PS_isarray(*standard) && code < standard->length
                                ? &standard->value.array[code]
                                : nullptr;
        c->standardEncoding[code] = e && PS_type(*e) == kNameType
                                        ? e->value.name
                                        : PS_nameid(kStandardEncodingNames[code], kPSNameKeep);
    }
    return 1;
}

int Type1_MarkCode(Type1FontContext *c, int code) {
    if (code < 0 || code >= c->encoding.length || code >= 256) return 0;
    const PSObject &name = c->encoding.value.array[code];
    if (PS_type(name) != kNameType) return 0;
    c->used.encoding[code] = true;
    return Type1_MarkGlyph(c, name.value.name);
}

int Type1_MarkGlyph(Type1FontContext *c, PSNameId name) {
    PSObject *glyph = Lookup(c->charStrings, name);
    if (!glyph || PS_type(*glyph) != kStringType) return 0;
    // A glyph marked before still returns 1, since it exists in the font; 0 is kept for a missing
    // one.
    if (!c->used.glyphs.insert(PS_namekey(name))) return 1;
    if (c->rebuild) {
        RecomputeGlyphForMode(c, PS_known(c->charStrings, PS_namekey(name)));
        EncipherRebuiltGlyphs(c);
        return 1;
    }
    c->depth = 0;
    // Level 0 makes ProcessString start a fresh step count and operand floor for this glyph.
    c->nesting = 0;
    ProcessString(c, glyph->value.string, glyph->length, 0);
    return 1;
}

void Type1_MarkAll(Type1FontContext *c) {
    // With every subroutine marked outright, no charstring has to be walked; the loop only marks
    // glyphs and rebuilds those not marked yet. Enciphering waits until the end so that all new
    // strings go in one batch.
    std::fill(c->used.subrs.begin(), c->used.subrs.end(), 1);
    std::fill(std::begin(c->used.encoding), std::end(c->used.encoding), true);
    for (int16_t i = 0; i < c->charStrings->count; i++) {
        if (c->used.glyphs.insert(c->charStrings->entries[i].key) && c->rebuild)
            RecomputeGlyphForMode(c, i);
    }
    EncipherRebuiltGlyphs(c);
}

// Subroutines are called by index, so entries below the highest marked one cannot be removed. With
// 6 entries and 1 and 4 marked, the count becomes 5 and entries 0 and 2 become copies of entry 3.
void Type1_TrimSubrs(Type1FontContext *c) {
    int32_t highest = -1;
    for (int32_t i = 0; i < c->subrCount; i++) {
        if (c->used.subrs[size_t(i)]) highest = i;
    }
    // Decided from the count before it shrinks. The vector itself is not shortened, so entry 3 can
    // still be copied when the new count is 3 or less.
    bool replace = c->subrCount > 3;
    c->subrCount = highest + 1;
    for (int32_t i = 0; i < c->subrCount; i++) {
        if (c->used.subrs[size_t(i)] || !replace) continue;
        c->subrs[size_t(i)] = c->subrs[3];
    }
}
