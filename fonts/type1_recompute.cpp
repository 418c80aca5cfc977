// Rebuilding Type 1 glyphs as self-contained charstrings: subroutine calls inlined, OtherSubrs
// run, and hint groups that follow drawing moved into new subroutines.
#include "fonts/type1.h"
#include "fonts/type1_internal.h"

#include "kernel/operands.h"

#include <algorithm>
#include <cstring>
#include <utility>

// Turns a Type 1 glyph into a charstring that needs no subroutines beyond a small new set, then
// builds a font that uses the results. RecomputeGlyph clears the per-glyph state, Rebuild walks
// the plain bytes, and the Emit and Put functions append to the output buffer while operands wait
// on the build stack. Values passed between OtherSubrs and pop travel over the PostScript operand
// stack. Hints that come after drawing are cut out of the output again and replaced by a call.
// Stored glyphs stay plain until EncipherRebuiltGlyphs runs, and Type1_UseRebuilt finally swaps
// the new dictionaries into the context.
void ReportCharStringTooLong(Type1FontContext *c) {
    if (!c->outputTruncated) LogMessage("ERROR: CharString is too long - will be truncated");
    c->outputTruncated = true;
}

namespace {

// pop: a number the OtherSubr left on the operand stack.
void PopOtherSubrResult(Type1FontContext *c) {
    // The floor is the operand count taken when the glyph started, so a charstring with too many
    // pops can't consume objects that were on the stack before it.
    if (ps::operand_count() <= c->operandFloor) {
        LogMessage("Font-ERROR: ", "Empty stack after OtherSubr");
        return;
    }
    const PSObject top = ps::operand(0);
    ps::pop(1);
    // The object is already off the stack here, so a result that is not a number is lost and the
    // build stack gets nothing in its place.
    if (!ps::is_number(top)) {
        LogMessage("Font-ERROR: ", "invalid type returned by OtherSubr");
        return;
    }
    PushBuildNumber(c, PS_type(top) == kIntegerType ? float(top.value.integer) : top.value.real);
}

} // namespace

void RebuildSharedOp(Type1FontContext *c, int op) {
    switch (op) {
    case kDiv:
        DivideTop(c->buildStack, c->buildDepth);
        break;
    case kPop:
        PopOtherSubrResult(c);
        break;
    case kSetcurrentpoint:
        // The position is not written out; its two operands are dropped. With fewer than two
        // present the stack is emptied, so the depth can't go negative.
        c->buildDepth = c->buildDepth >= 2 ? c->buildDepth - 2 : 0;
        break;
    default:
        ReportUnknownOp(
            op, "WARNING: charpath unknown CS ESC code: ", "WARNING: charpath unknown CS code: ");
        break;
    }
}

// Takes the OtherSubr number from the top of the build stack and the argument count from below it,
// then moves that many arguments to the operand stack. On success the arguments also remain
// readable in the build stack just above the lowered depth, until something is pushed there;
// CallOtherSubrRebuilt relies on this.
bool PopOtherSubrCall(Type1FontContext *c, int32_t *number, int32_t *count) {
    float *stack = c->buildStack;
    int &depth = c->buildDepth;
    if (depth < 2) {
        depth = 0;
        return false;
    }
    *number = TruncToInt(stack[--depth]);
    *count = TruncToInt(stack[--depth]);
    // On this failure the number and count are gone but the arguments stay on the build stack,
    // since the depth has not been lowered for them yet.
    if (*number < 0 || *number >= c->otherSubrCount) {
        LogMessage("RecomputeCharString: othersubr# is out of range: ", Text(*number).c_str());
        return false;
    }
    *count = std::clamp(*count, 0, depth);
    // Arguments are pushed last to first, so the first one ends on top. For the stack 50 100 200 3
    // 0 the number is 0 and the count 3; 200, 100 and 50 are pushed in that order, leaving 50 on
    // top.
    depth -= *count;
    for (int32_t k = *count - 1; k >= 0; k--) {
        if (PSNameId error = ps::push_real(stack[depth + k])) {
            LogMessage("RecomputeCharString ERROR: othersubr arguments: ", PS_nametext(error));
            return false;
        }
    }
    return true;
}

// Walks a subroutine as if its bytes stood at the call, with the same build stack and output. The
// walker is a parameter so that a caller can pass itself and recurse; its result is handed back
// unchanged. A bad index or too deep nesting gives -1, the same value as an ordinary end, so the
// calling walk goes on.
int RebuildSubr(Type1FontContext *c, int32_t index, int (*walk)(Type1FontContext *, PlainBytes)) {
    if (index < 0 || index >= c->subrCount || PS_type(c->subrs[size_t(index)]) != kStringType) {
        LogMessage("RecomputeCharString: Illegal call of unexistant subroutine: ",
                   Text(index).c_str());
        return -1;
    }
    if (c->nesting >= kCharstringMaxNesting) {
        LogMessage("RecomputeCharString: subroutines nested deeper than 10 levels at ",
                   Text(index).c_str());
        return -1;
    }
    // Raised and lowered around the walk, so the limit measures depth and not the number of calls;
    // it also stops a subroutine that calls itself.
    c->nesting++;
    int result = walk(c, PlainSubr(c, index));
    c->nesting--;
    return result;
}

// Escaped operators are numbered from 32 up, so the message shows the byte after the escape: 40 is
// reported as 8 with the escaped text, while 20 is reported as 20 with the plain one.
void ReportUnknownOp(int op, const char *escaped, const char *plain) {
    if (op >= 32)
        LogMessage(escaped, Text(op - 32).c_str());
    else
        LogMessage(plain, Text(op).c_str());
}

namespace {

constexpr int kMaxNumberBytes = 5;
constexpr const char kPrefixText[] = "Tarnel TeX"; // the lenIV bytes in front of rebuilt ones
// Must match the position of the hint replacement entry in the array of EnsureStandardSubrs.
constexpr int kHintSubrCaller = 4;                 // the standard hint replacement subroutine
constexpr int kStandardSubrCount = 5;

// Whether rebuilt charstrings are enciphered as the font's own are: Type 2 ones, which only CFF
// holds, stay plain.
bool EnciphersRebuilt(const Type1FontContext *c) {
    return c->lenIV >= 0 && !c->compressFonts;
}

// The lenIV prefix of a rebuilt charstring or subroutine.
std::string Prefix(const Type1FontContext *c) {
    std::string prefix;
    // The text repeats when lenIV exceeds its ten characters, and the terminating null is left out
    // of the cycle. A lenIV of 4 gives "Tarn"; a zero or negative one gives an empty prefix.
    for (int32_t i = 0; i < c->lenIV; i++)
        prefix += kPrefixText[i % (sizeof kPrefixText - 1)];
    return prefix;
}

std::string Num(int value) {
    unsigned char bytes[kMaxNumberBytes];
    return std::string((const char *)bytes, WriteCharstringInteger(value, bytes) - bytes);
}
std::string Op(int op) {
    unsigned char bytes[2];
    return std::string((const char *)bytes, WriteCharstringOp(op, bytes) - bytes);
}

// A subroutine object from plain bytes, prefixed and enciphered as the font's own are; null
// type when VM runs out.
PSObject NewSubr(Type1FontContext *c, const std::string &plain) {
    std::string bytes = c->lenIV >= 0 ? Prefix(c) + plain : plain;
    // The prefix is enciphered together with the body, because a reader deciphers the whole string
    // before it skips the first lenIV bytes.
    if (c->lenIV >= 0) EncryptCharString((unsigned char *)bytes.data(), int32_t(bytes.size()));
    PSObject subr = PS_newstring(int32_t(bytes.size()));
    if (PS_type(subr) != kStringType) {
        LogMessage("VMERROR", " Can't allocate new subroutine");
        return PS_makeobject(kNullType);
    }
    std::memcpy(subr.value.string, bytes.data(), bytes.size());
    return subr;
}

// The five standard subroutines, made the first time a rebuilt charstring needs them: flex
// end, flex start, flex point, return, and hint replacement.
void EnsureStandardSubrs(Type1FontContext *c) {
    if (c->haveNewSubrs) return;
    c->haveNewSubrs = true;
    // The order is the numbering: charstrings call these by index 0 to 4. Entry 4 receives a
    // subroutine number, passes it through OtherSubr 3 and calls whatever number pop brings back.
    const std::string subrs[kStandardSubrCount] = {
        Num(3) + Num(0) + Op(kCallothersubr) + Op(kPop) + Op(kPop) + Op(kSetcurrentpoint) +
            Op(kReturn),
        Num(0) + Num(1) + Op(kCallothersubr) + Op(kReturn),
        Num(0) + Num(2) + Op(kCallothersubr) + Op(kReturn),
        Op(kReturn),
        Num(1) + Num(3) + Op(kCallothersubr) + Op(kPop) + Op(kCallsubr) + Op(kReturn),
    };
    // An entry that can't be allocated is still added, as a null object, so the ones after it keep
    // their indices.
    for (const std::string &plain : subrs)
        c->newSubrs.push_back(NewSubr(c, plain));
}

// A moved hint group as a new subroutine, shared with an equal one made before: its index,
// or -1 when VM runs out.
int32_t AddHintSubr(Type1FontContext *c, const std::string &plain) {
    PSObject subr = NewSubr(c, plain);
    if (PS_type(subr) != kStringType) return -1;
    // The search starts behind the standard entries, which must already exist, and may read the
    // others as strings because failed ones are never added here. Comparing the finished bytes is
    // enough: equal plain bytes get the same prefix and the same encipherment.
    for (size_t i = kStandardSubrCount; i < c->newSubrs.size(); i++) {
        const PSObject &other = c->newSubrs[i];
        if (other.length == subr.length &&
            std::memcmp(other.value.string, subr.value.string, subr.length) == 0)
            return int32_t(i);
    }
    c->newSubrs.push_back(subr);
    return int32_t(c->newSubrs.size() - 1);
}

// Before a drawing operator: a hint group written since the last drawing moves into a new
// subroutine.
void CloseHintGroup(Type1FontContext *c) {
    // Hints at the start of a glyph leave hintGroupStart at -1 and so stay inline; only a group
    // opened after drawing is moved. The return goes into the output first, so that it is copied
    // as the end of the new subroutine.
    if (!c->drawing && c->hintGroupStart >= 0) {
        PutCharStringOp(c, kReturn);
        MakeHintSubr(c, c->hintGroupStart, c->outputLength);
    }
    c->drawing = true;
}

// Flex calls are written as calls of the new standard subroutines, whose indices 0 to 2 equal the
// OtherSubr numbers. Others are executed now, and their results reach the build stack through
// later pops.
void CallOtherSubrRebuilt(Type1FontContext *c) {
    int32_t number, count;
    if (!PopOtherSubrCall(c, &number, &count)) return;
    const float *arguments = c->buildStack + c->buildDepth; // first argument first
    switch (number) {
    case 0:
        CloseHintGroup(c);
        EnsureStandardSubrs(c);
        for (int32_t k = 0; k < count; k++)
            PackCharStringNumber(c, RoundHalfAway(arguments[k]));
        PackCharStringNumber(c, 0);
        PutCharStringOp(c, kCallsubr);
        // The flex height is the first argument and therefore on top. Removing it leaves x and y
        // for the two pops that follow in the charstring, which setcurrentpoint then discards.
        if (ps::operand_count() > 0) ps::pop(1);
        break;
    case 1:
    case 2:
        CloseHintGroup(c);
        EnsureStandardSubrs(c);
        PackCharStringNumber(c, number);
        PutCharStringOp(c, kCallsubr);
        break;
    case kHintReplacementSubr:
        // Nothing is written: the argument, a subroutine number, stays on the operand stack. With
        // argument 7, the following pop puts 7 back on the build stack and callsubr inlines
        // subroutine 7, whose hints are then grouped like any others.
        break;
    default:
        RunOtherSubr(c, number);
        break;
    }
}

// Walks one charstring or subroutine, calling itself through RebuildSubr. Returns 2 when a seac
// with its full operands was met, with the base and accent codes left on top of the build stack,
// and -1 for every other ending.
int Rebuild(Type1FontContext *c, PlainBytes plain) {
    Reader reader(plain);
    float *stack = c->buildStack;
    int &depth = c->buildDepth;
    int32_t numbers = 0; // since the last operator, counted with it
    for (int op; (op = reader.operands(stack, depth, numbers, kBuildStackOverflow)) !=
                 Reader::kEndOfCharString;) {
        if (!CountSteps(c, numbers + 1,
                        "RecomputeCharString: the glyph's walk takes too many steps"))
            return -1;
        numbers = 0;
        switch (op) {
        case Reader::kCutShort:
            return -1;
        case kHstem:
        case kVstem:
        case kHstem3:
        case kVstem3:
            // Only the first hint after drawing opens a group. Further hints find drawing false
            // and join it, until CloseHintGroup runs before the next drawing operator.
            if (c->drawing) {
                c->hintGroupStart = c->outputLength;
                c->drawing = false;
            }
            EmitCharStringOpAsRead(c, reader.run, op == kHstem || op == kVstem ? 2 : 6, op);
            break;
        case kVmoveto:
        case kHlineto:
        case kVlineto:
        case kHmoveto:
            CloseHintGroup(c);
            EmitCharStringOpAsRead(c, reader.run, 1, op);
            break;
        case kRlineto:
        case kRmoveto:
            CloseHintGroup(c);
            EmitCharStringOpAsRead(c, reader.run, 2, op);
            break;
        case kRrcurveto:
            CloseHintGroup(c);
            EmitCharStringOpAsRead(c, reader.run, 6, op);
            break;
        case kVhcurveto:
        case kHvcurveto:
            CloseHintGroup(c);
            EmitCharStringOpAsRead(c, reader.run, 4, op);
            break;
        case kClosepath:
            CloseHintGroup(c);
            EmitCharStringOpAsRead(c, reader.run, 0, op);
            break;
        case kEndchar:
            EmitCharStringOpAsRead(c, reader.run, 0, op);
            depth = 0;
            return -1;
        case kCode15:
        case kDotsection:
            EmitCharStringOpAsRead(c, reader.run, 0, op);
            break;
        case kHsbw:
            EmitCharStringOpAsRead(c, reader.run, 2, op);
            break;
        case kSbw:
            EmitCharStringOpAsRead(c, reader.run, 4, op);
            break;
        case kCallsubr:
            if (depth < 1) break;
            // The subroutine's operands remain on the stack below the index just taken. A seac
            // inside it ends this walk too, so that its two codes are still on top when
            // RecomputeGlyph gets the result.
            if (RebuildSubr(c, TruncToInt(stack[--depth]), Rebuild) == 2) return 2;
            break;
        case kReturn:
            // The return is not copied, because the subroutine's content is now inline and the
            // output has to continue after it.
            return -1;
        case kSeac: {
            if (depth < 5) {
                EmitCharStringOpAsRead(c, reader.run, 5, op);
                depth = 0;
                return -1;
            }
            // Both codes are read before writing, which takes the five operands off the stack, and
            // are pushed again afterwards for RebuildComponents.
            float base = stack[depth - 2], accent = stack[depth - 1];
            EmitCharStringOpAsRead(c, reader.run, 5, op);
            PushBuildNumber(c, base);
            PushBuildNumber(c, accent);
            return 2;
        }
        case kCallothersubr:
            CallOtherSubrRebuilt(c);
            break;
        default:
            RebuildSharedOp(c, op);
            break;
        }
    }
    // Counts numbers that trail the last operator. The result doesn't matter, since the walk is
    // over either way.
    CountSteps(c, numbers, "RecomputeCharString: the glyph's walk takes too many steps");
    return -1;
}

} // namespace

namespace {

// The bytes of a charstring number (Type 1 or, with type2, Type 2) at out: the end of them.
inline unsigned char *EncodeCharStringNumber(bool type2, int32_t value, unsigned char *out) {
    // Type 2 shares the short number forms with Type 1 but has a separate 16-bit one. For 2000
    // that is kShortIntNumber followed by 7 and 208, as 7 * 256 + 208 = 2000.
    if (!type2 || (value >= -kTwoByteLimit && value <= kTwoByteLimit)) {
        return WriteCharstringInteger(value, out);
    } else if (value >= -32768 && value <= 32767) {
        *out++ = kShortIntNumber;
        *out++ = (unsigned char)((value >> 8) & 0xFF);
        *out++ = (unsigned char)(value & 0xFF);
    } else {
        // A zero, encoded as 139, takes the place of the number so that the operator still finds
        // the right count of operands.
        LogMessage("CFF-ERROR: Can't pack too large integer ", Text(value).c_str());
        *out++ = 139;
    }
    return out;
}

// Numbers and an operator: written in place when the output has room for the longest form,
// else gathered and appended byte by byte (those beyond the end dropped with the message).
template <typename Encode>
[[gnu::always_inline]] inline void PutCharStringPiece(Type1FontContext *c, int most,
                                                      Encode encode) {
    constexpr int kPieceSize = kType1StackSize * kMaxNumberBytes + 2;
    // The encoder writes without checking bounds, so most must be no less than the bytes it can
    // produce. Near the end of the buffer the slower path still fits short forms: with 3 bytes
    // left a number may need 5, but a two-byte one goes in whole.
    if (c->outputCapacity - c->outputLength >= most) {
        unsigned char *start = c->output + c->outputLength;
        c->outputLength += int32_t(encode(start) - start);
        return;
    }
    unsigned char piece[kPieceSize];
    const unsigned char *end = encode(piece);
    for (const unsigned char *p = piece; p < end; p++)
        PutCharStringByte(c, *p);
}

} // namespace

void PackCharStringNumber(Type1FontContext *c, int32_t value) {
    bool type2 = c->type2;
    PutCharStringPiece(c, kMaxNumberBytes, [&](unsigned char *out) {
        return EncodeCharStringNumber(type2, value, out);
    });
}

// Copies the operand bytes straight from the source when they are in short form and their count is
// exactly what the operator takes. Otherwise the build stack is the source, for example when the
// operands came from div or pop. The depth drops by the same amount on both paths.
void EmitCharStringOpAsRead(Type1FontContext *c, const Reader::Run &run, int count, int op) {
    if (!run.shortForms || run.count != count) return EmitCharStringOp(c, count, op);
    c->buildDepth -= count;
    PutCharStringOpAsRead(c, run, op);
}

void PutCharStringOpAsRead(Type1FontContext *c, const Reader::Run &run, int op) {
    int length = int(run.end - run.start);
    PutCharStringPiece(c, length + 2, [&](unsigned char *out) {
        for (const unsigned char *p = run.start; p < run.end; p++) // a few bytes
            *out++ = *p;
        return WriteCharstringOp(op, out);
    });
}

void EmitCharStringOp(Type1FontContext *c, int count, int op) {
    if (c->buildDepth < count) {
        char text[64];
        snprintf(text, sizeof text, "%d < %d [%d]", c->buildDepth, count, op);
        LogMessage("PDF-FontLoader Error stack underflow ", text);
        // The operator is still written, with the operands there are, and the depth ends at 0
        // instead of below it.
        count = c->buildDepth;
    }
    int depth = c->buildDepth;
    c->buildDepth -= count;
    // Takes the topmost operands in their original order and leaves deeper ones alone: at depth 4
    // with a count of 2, the values at 2 and 3 are written. Fractions, such as quotients from div,
    // become integers here.
    const float *numbers = c->buildStack + depth - count;
    bool type2 = c->type2;
    PutCharStringPiece(c, count * kMaxNumberBytes + 2, [&](unsigned char *out) {
        for (int k = 0; k < count; k++)
            out = EncodeCharStringNumber(type2, RoundHalfAway(numbers[k]), out);
        return WriteCharstringOp(op, out);
    });
}

void EncryptCharStrings(const PSObject *strings, size_t count) {
    EncryptCharStrings(count, [strings](size_t i) {
        return std::pair(strings[i].value.string, strings[i].length);
    });
}

void EncipherRebuiltGlyphs(Type1FontContext *c) {
    // The collected objects refer to the same string bytes as the entries in newCharStrings, so
    // the stored glyphs change in place. Clearing the list afterwards keeps a second call from
    // enciphering them twice.
    EncryptCharStrings(c->unenciphered.data(), c->unenciphered.size());
    c->unenciphered.clear();
}

// Replaces the output from start to end with a call of subroutine 4 that is given the new index.
// The bytes must be copied before the output is rewound, because the call is written over them. If
// no subroutine can be made, the hint group is dropped and drawing continues without it.
void MakeHintSubr(Type1FontContext *c, int32_t start, int32_t end) {
    EnsureStandardSubrs(c);
    int32_t index =
        AddHintSubr(c, std::string((const char *)c->output + start, size_t(end - start)));
    c->outputLength = start;
    c->outputTruncated = false;
    c->hintGroupStart = -1;
    if (index < 0) return;
    PackCharStringNumber(c, index);
    PackCharStringNumber(c, kHintSubrCaller);
    PutCharStringOp(c, kCallsubr);
}

int RecomputeCharString(Type1FontContext *c, const unsigned char *bytes, int32_t length) {
    return Rebuild(c, PlainCharString(c, bytes, length));
}

// The flag and the list must be cleared together: with the flag left set, EnsureStandardSubrs
// would not refill the list and the indices 0 to 4 would be missing.
void Type1_ResetRebuild(Type1FontContext *c) {
    c->haveNewSubrs = false;
    c->newSubrs.clear();
    c->newCharStrings = nullptr;
    c->unenciphered.clear();
    c->othersubrResultCount = c->othersubrResultNext = 0;
}

// Starts a rebuilt charstring: the lenIV prefix (none for plain charstrings) and a clear state.
void StartRebuiltGlyph(Type1FontContext *c) {
    c->outputLength = 0;
    c->outputTruncated = false;
    for (int32_t i = 0; EnciphersRebuilt(c) && i < c->lenIV; i++)
        PutCharStringByte(c, kPrefixText[i % (sizeof kPrefixText - 1)]);
    // No open group and no drawing yet: this is what keeps the glyph's first hints inline.
    c->hintGroupStart = -1;
    c->drawing = false;
    c->buildDepth = 0;
    c->nesting = 0;
    c->steps = 0;
    c->operandFloor = ps::operand_count();
}

// Stores the output as the glyph's rebuilt charstring, to be enciphered as the font's own are
// (by EncipherRebuiltGlyphs) unless it stays plain.
void StoreRebuiltGlyph(Type1FontContext *c, int32_t key) {
    // The dictionary is made with the first stored glyph and sized for the whole original set, so
    // it stays null when no glyph has been rebuilt.
    if (!c->newCharStrings) {
        c->newCharStrings = PS_newdict(c->charStrings->count);
        if (!c->newCharStrings) {
            LogMessage("VMERROR", " Can't allocate new CharStrings");
            return;
        }
    }
    PSObject glyph = PS_newstring(c->outputLength);
    if (PS_type(glyph) != kStringType) {
        LogMessage("VMERROR", " Can't allocate new CharString");
        return;
    }
    std::memcpy(glyph.value.string, c->output, size_t(c->outputLength));
    if (EnciphersRebuilt(c)) c->unenciphered.push_back(glyph);
    c->used.glyphs.insert(key);
    if (!PS_def(c->newCharStrings, key, &glyph))
        LogMessage("VMERROR", " Can't store new CharString");
}

// seac: the components by their standard codes, each rebuilt once.
void RebuildComponents(Type1FontContext *c, void (*rebuild)(Type1FontContext *, int32_t),
                       const char *incomplete, const char *noGlyph) {
    // The codes are copied first because rebuilding a component resets the build stack they lie
    // on.
    int32_t codes[2] = {TruncToInt(c->buildStack[c->buildDepth - 2]),
                        TruncToInt(c->buildStack[c->buildDepth - 1])};
    for (int32_t code : codes) {
        PSNameId name = code >= 0 && code < 256 ? c->standardEncoding[code] : c->notdefId;
        if (name == c->notdefId || name == 0) {
            LogMessage(incomplete, Text(code).c_str());
            continue;
        }
        int32_t at = PS_known(c->charStrings, PS_namekey(name));
        if (at < 0 || PS_type(c->charStrings->entries[at].value) != kStringType) {
            LogMessage(noGlyph, PS_nametext(name));
            continue;
        }
        // Marking the component before rebuilding it prevents repeated work and also ends the
        // recursion when accented glyphs refer to each other.
        if (!c->used.glyphs.insert(PS_namekey(name))) continue;
        rebuild(c, at);
    }
}

void RecomputeGlyph(Type1FontContext *c, int32_t index) {
    if (index < 0 || index >= c->charStrings->count) return;
    const PSDictEntry &entry = c->charStrings->entries[index];
    if (PS_type(entry.value) != kStringType) return;
    int32_t key = entry.key;
    PSObject charString = entry.value;
    StartRebuiltGlyph(c);
    int result = RecomputeCharString(c, charString.value.string, charString.length);
    // The glyph has to be stored before its components are rebuilt, since they reuse the same
    // output buffer. Storing leaves the build stack alone, so the seac codes survive it.
    StoreRebuiltGlyph(c, key);
    if (result == 2)
        RebuildComponents(c, RecomputeGlyph,
                          "Warning: incomplete seac: ", "Warning: incomplete seac, no glyph: ");
}

void RecomputeGlyphForMode(Type1FontContext *c, int32_t index) {
    if (c->compressFonts)
        RecomputeGlyphToT2(c, index);
    else
        RecomputeGlyph(c, index);
}

// Copies the font and private dictionaries with the rebuilt parts substituted, leaving the
// original dictionaries as they were. The context is changed only after the allocations checked
// above have succeeded, so a return of 0 leaves it on the old font; 1 means it now describes the
// new one.
int Type1_UseRebuilt(Type1FontContext *c) {
    static const char *const dropped[] = {"Blend",   "WeightVector",          "$Blend",
                                          "XUID",    "NormalizeDesignVector", "ConvertDesignVector",
                                          "FontInfo"};
    PSDict *font = PS_newdict(c->fontDict->count);
    PSDict *priv = PS_newdict(c->privateDict->count);
    // With no rebuilt glyphs an empty dictionary stands in, so CharStrings still gets a valid
    // value.
    PSDict *charStrings = c->newCharStrings ? c->newCharStrings : PS_newdict(1);
    if (!font || !priv || !charStrings) {
        LogMessage("VMERROR", " Can't copy the font");
        return 0;
    }
    PSNameId otherSubrsId = PS_nameid("OtherSubrs", kPSNameCopy);
    PSObject subrs = PS_newarray(int32_t(c->newSubrs.size()));
    if (PS_type(subrs) != kArrayType && !c->newSubrs.empty()) {
        LogMessage("VMERROR", " Can't copy the font");
        return 0;
    }
    for (size_t i = 0; i < c->newSubrs.size(); i++)
        subrs.value.array[i] = c->newSubrs[i];
    for (int16_t i = 0; i < c->privateDict->count; i++) {
        const PSDictEntry &entry = c->privateDict->entries[i];
        PSObject value = entry.value;
        if (entry.key == PS_namekey(c->subrsId)) value = subrs;
        // The new subroutines call OtherSubrs 0 to 3, so later ones are cut off. The shorter
        // length is set on a local copy of the object, and the original entry keeps its own.
        if (entry.key == PS_namekey(otherSubrsId) && PS_isarray(value) && value.length > 4)
            value.length = 4;
        (void)PS_def(priv, entry.key, &value); // a new dictionary grows; an overflow logs
    }
    for (int16_t i = 0; i < c->fontDict->count; i++) {
        const PSDictEntry &entry = c->fontDict->entries[i];
        bool drop = false;
        for (const char *name : dropped)
            drop = drop || entry.key == PS_namekey(PS_nameid(name, kPSNameCopy));
        if (drop) continue;
        PSObject value = entry.value;
        if (entry.key == PS_namekey(c->charStringsId)) {
            value = PS_dictobject(charStrings);
        } else if (entry.key == PS_namekey(c->privateId)) {
            value = PS_dictobject(priv);
        }
        (void)PS_def(font, entry.key, &value); // a new dictionary grows; an overflow logs
    }
    c->font = PS_dictobject(font);
    c->fontDict = font;
    c->privateDict = priv;
    c->charStrings = charStrings;
    c->subrs = c->newSubrs;
    c->subrCount = int32_t(c->newSubrs.size());
    // The new list holds just what rebuilding asked for, so its entries are marked as used without
    // a further search.
    c->used.subrs.assign(c->subrs.size(), 1);
    // Has to follow the test, which itself reads lenIV; from here on the negative value tells
    // readers of the context that there is neither prefix nor cipher.
    if (!EnciphersRebuilt(c)) c->lenIV = -1; // the charstrings are plain
    if (c->otherSubrCount > 4) {
        c->otherSubrCount = 4;
        c->otherSubrs.resize(4);
    }
    return 1;
}
