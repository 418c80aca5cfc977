// The scanner: PostScript text of a file slot to objects.
#include "kernel/file_internal.h"
#include "kernel/vm_image_internal.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the bytes of a file slot into PostScript objects, one object for each successful PS_token
// call. The lead byte picks a scan function, which pulls its bytes through Reader, gathers string
// bytes in a Pool and hands back 0 with the token, or an error. Outside braces the token goes
// straight to the caller; inside them tokens pile up on the operand stack until the closing brace
// turns them into an array. PSProcLevel and PSProcStart keep the nesting between calls, so a
// procedure may stay open from one piece of text to the next. An error in a token drops the whole
// open procedure.
enum CharClass : uint8_t { kWhite, kDelimiter, kRegular };

// Both markers lie above 36, the largest radix Number takes, so its single test digit >= radix
// refuses them along with digits too big for the radix.
constexpr uint8_t kNoDigit = 255;
constexpr uint8_t kPointDigit = 254;
// The offset lifts codes above the byte values: code 40 becomes 296 and can't be taken for "(",
// which is 40, in PS_token's switch.
constexpr int kStreamCode = 256; // a code of a token stream, offset by this

// The lookup tables of the scanner, by byte.
struct ByteTables {
    uint8_t classes[256] = {};
    // Only a first filter: "-" and ".notdef" pass it too, and Number then turns them down as
    // names.
    bool numberStart[256] = {};
    uint8_t digitValues[256] = {};
    uint8_t hexValues[256] = {};
};

constexpr ByteTables MakeByteTables() {
    ByteTables t;
    for (int c = 0; c < 256; ++c) {
        // Control bytes and the space are white, bytes from 128 up are regular. The delimiters are
        // set after this loop, which would otherwise overwrite them.
        t.classes[c] = c <= 32 ? kWhite : kRegular;
        t.numberStart[c] = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        t.digitValues[c] = kNoDigit;
        t.hexValues[c] = kNoDigit;
    }
    for (const char *d = "()<>[]{}/%"; *d; ++d)
        t.classes[(unsigned char)*d] = kDelimiter;
    for (int c = 0; c < 10; ++c) {
        t.digitValues['0' + c] = uint8_t(c);
        t.hexValues['0' + c] = uint8_t(c);
    }
    for (int c = 0; c < 26; ++c) {
        // Case doesn't matter in digits. "Z" is 35, the highest digit of radix 36; only A to F
        // count in hex strings.
        t.digitValues['A' + c] = t.digitValues['a' + c] = uint8_t(10 + c);
        if (c < 6) t.hexValues['A' + c] = t.hexValues['a' + c] = uint8_t(10 + c);
    }
    t.digitValues[size_t('.')] = kPointDigit;
    return t;
}

constexpr ByteTables kByteTables = MakeByteTables();
constexpr const uint8_t (&Classes)[256] = kByteTables.classes;
constexpr const bool (&NumberStart)[256] = kByteTables.numberStart;
constexpr const uint8_t (&DigitValues)[256] = kByteTables.digitValues;
constexpr const uint8_t (&HexValues)[256] = kByteTables.hexValues;

// A byte source over one slot. unget is only valid right after get returned a byte: that
// byte is then the one before cur, even when get had to refill the window.
struct Reader {
    int32_t slot;
    PSFileSlot *s;
    int get() { return s->cur < s->end ? *s->cur++ : PS_getc(slot); }
    // When get gave a negative value no byte was taken, so callers test for that before they step
    // back.
    void unget() { --s->cur; }
};

// Collects string bytes in the free part of the operand stack's storage.
struct Pool {
    // Begins just above the topmost operand without moving PSOcount. Nothing may be pushed between
    // the first add and the copy in PoolString, or it would overwrite the collected bytes.
    unsigned char *bytes = reinterpret_cast<unsigned char *>(PSOstack + PSOcount);
    // A full stack leaves room 0, and the first add then sets overflow.
    size_t room = sizeof(PSObject) * size_t(kPSOperandStackSize - PSOcount);
    size_t length = 0;
    bool overflow = false; // out of room
    bool toolong = false;  // beyond the longest string
    // Bytes past a limit are dropped but the scan goes on, so the reader still ends up behind the
    // closing delimiter.
    void add(int byte) {
        if (length >= room) {
            overflow = true;
        } else if (length >= kPSMaxLength) {
            toolong = true;
        } else {
            bytes[length++] = (unsigned char)byte;
        }
    }
};

PSObject Simple(PSObject object) {
    object.level = PS_newlevels();
    return object;
}

PSNameId PoolString(const Pool &pool, PSObject *token) {
    // Only toolong is judged here; overflow is left to the scan functions.
    if (pool.toolong) return PSErr.limitcheck;
    PSObject string = PS_newstring(int32_t(pool.length));
    // A failed allocation shows in the type of the returned object, so it is tested before the
    // bytes are copied.
    if (PS_type(string) != kStringType) return PSErr.VMerror;
    memcpy(string.value.string, pool.bytes, pool.length);
    *token = string;
    return 0;
}

PSNameId ExecutableName(const char *text, PSObject *token) {
    PSNameId id = PS_nameid(text, kPSNameCopy);
    if (id == kPSNoName) return PSErr.limitcheck;
    *token = Simple(PS_makename(id, true));
    return 0;
}

// After "(": nested parentheses, escapes, line ends as LF.
PSNameId ScanString(Reader &r, PSObject *token) {
    Pool pool;
    // Counts the inner parentheses, which belong to the string: "(a(b)c)" gives a(b)c, and only a
    // ")" at depth 0 ends it.
    int depth = 0;
    for (;;) {
        int c = r.get();
        if (c < 0) return PSErr.syntaxerror;
        if (c == ')') {
            if (depth == 0) break;
            --depth;
        } else if (c == '(') {
            ++depth;
        } else if (c == '\r') {
            // Looks one byte ahead so that CR LF gives one LF, not two; another byte is put back.
            int next = r.get();
            if (next >= 0 && next != '\n') r.unget();
            c = '\n';
        } else if (c == '\\') {
            // The escaped byte replaces c and goes to the pool without passing the parenthesis
            // tests, so "\)" neither closes the string nor changes depth.
            c = r.get();
            if (c < 0) return PSErr.syntaxerror;
            switch (c) {
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            // A backslash before a line end joins the lines: continue skips pool.add, and CR LF
            // counts as one line end.
            case '\r': {
                int next = r.get();
                if (next >= 0 && next != '\n') r.unget();
                continue;
            }
            case '\n':
                continue;
            default:
                // Takes one to three octal digits: "\53x" gives 5 * 8 + 3 = 43, and x is put back.
                // Three digits can pass a byte, so the mask cuts "\777" (511) to 255. Other
                // escaped bytes stand for themselves.
                if (c >= '0' && c <= '7') {
                    int value = c - '0';
                    for (int i = 0; i < 2; ++i) {
                        int next = r.get();
                        if (next < '0' || next > '7') {
                            if (next >= 0) r.unget();
                            break;
                        }
                        value = value * 8 + next - '0';
                    }
                    c = value & 0xFF;
                }
            }
        }
        pool.add(c);
    }
    if (pool.overflow) {
        LogMessage("ERROR: ", "Too long ascii string, pool overflow...");
        return PSErr.limitcheck;
    }
    return PoolString(pool, token);
}

// After "<" that is no "<<" or "<~".
PSNameId ScanHexString(Reader &r, PSObject *token) {
    Pool pool;
    // The first digit of a pair waits here; -1 means none is waiting.
    int high = -1;
    for (;;) {
        int c = r.get();
        if (c < 0) return PSErr.syntaxerror;
        if (c == '>') break;
        if (c <= 32) continue;
        int value = HexValues[c];
        if (value == kNoDigit) {
            char text[2] = {char(c), 0};
            LogMessage("Invalid code scanned in hex string: ", text);
            // A bad character counts as the digit 0 and keeps its place in the pair, so the digits
            // after it pair up as before.
            value = 0;
        }
        if (high < 0) {
            high = value;
        } else {
            pool.add(high * 16 + value);
            high = -1;
        }
    }
    // An odd last digit is completed with 0: "<4A5>" gives the bytes 74 and 80.
    if (high >= 0) pool.add(high * 16);
    if (pool.overflow) LogMessage("Too long hex string, pool overflow...");
    return PoolString(pool, token);
}

// After "<~": the string an ASCII85Decode filter over the slot delivers up to "~>". Data
// errors and data that end without "~>" are syntaxerror.
PSNameId ScanASCII85String(Reader &r, PSObject *token) {
    int32_t filter = ASCII85Decode_OpenOn(r.slot);
    if (filter < 0) return PSErr.limitcheck;
    Pool pool;
    for (int c; (c = PS_readbyte(filter)) >= 0;)
        pool.add(c);
    // Asked before the filter is closed, since both answers are about its slot while it is open.
    bool complete = PSFileSlots[filter].ended && !PS_slotfault(filter);
    (void)PS_closefile(filter); // our open slot: can't fail
    if (!complete) return PSErr.syntaxerror;
    if (pool.overflow) LogMessage("ERROR: Stack overflow in reading ASCII85 string.");
    return PoolString(pool, token);
}

// The real of the token text; reals beyond the single-precision range are limitcheck.
PSNameId Real(const char *text, PSObject *token) {
    float value = float(strtod(text, nullptr));
    // 1e39 becomes infinite as a float and is refused; a value too small for a float becomes 0 and
    // is accepted.
    if (!std::isfinite(value)) return PSErr.limitcheck;
    *token = Simple(PS_makereal(value));
    return 0;
}

// Classifies a regular token as a number: 0 with the number, an error, or kPSNoName for a name.
PSNameId Number(const char *t, int n, PSObject *token) {
    int i = 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        i = 1;
    }
    int first = i;
    uint64_t magnitude = 0;
    bool big = false; // left the 32-bit range: continues as a real
    for (; i < n && t[i] >= '0' && t[i] <= '9'; ++i) {
        // Adding stops once the magnitude passes 2147483648, so the 64-bit value can't overflow
        // however many digits follow. From then on it is no longer the number's value, and Real
        // reads the text again.
        if (!big) magnitude = magnitude * 10 + uint64_t(t[i] - '0');
        if (magnitude > 2147483648u) big = true;
    }
    bool digits = i > first;
    if (i == n) {
        if (!digits) return kPSNoName;
        // The negative range reaches one further: -2147483648 stays an integer, 2147483648 becomes
        // a real.
        if (big || (!negative && magnitude > 2147483647u)) return Real(t, token);
        int64_t value = negative ? -int64_t(magnitude) : int64_t(magnitude);
        *token = Simple(PS_makeint(int32_t(value)));
        return 0;
    }
    // Takes the position of the E. Digits must stand before it and something after it, so "1e" is
    // a name while "12e3" is the real 12000.
    auto exponent = [&](int at) -> PSNameId {
        if (!digits || ++at >= n) return kPSNoName;
        if (t[at] == '+' || t[at] == '-') {
            ++at;
        } else if (t[at] < '0' || t[at] > '9') {
            return kPSNoName;
        }
        for (; at < n; ++at) {
            if (t[at] < '0' || t[at] > '9') return kPSNoName;
        }
        return Real(t, token);
    };
    char c = t[i];
    if (c == '#') {
        // The digits so far are the radix, and at least one byte must follow the "#". Whatever
        // fails here is a name, not an error.
        if (!digits || big || magnitude < 2 || magnitude > 36 || i + 1 >= n) return kPSNoName;
        uint32_t radix = uint32_t(magnitude), value = 0;
        for (++i; i < n; ++i) {
            uint32_t digit = DigitValues[(unsigned char)t[i]];
            if (digit >= radix) return kPSNoName;
            // Wraps modulo 2^32, so 16#FFFFFFFF gives -1. Unsigned arithmetic keeps the wrap and
            // the later negation defined.
            value = value * radix + digit;
        }
        *token = Simple(PS_makeint(int32_t(negative ? 0u - value : value)));
        return 0;
    }
    if (c == '.') {
        // A point at the end makes a real: "5." is 5.0. Only a number that left the integer range
        // has to be read from its text again.
        if (i + 1 == n) {
            if (big) return Real(t, token);
            double value = double(magnitude);
            *token = Simple(PS_makereal(float(negative ? -value : value)));
            return 0;
        }
        char next = t[i + 1];
        if (next >= '0' && next <= '9') return Real(t, token);
        if (next == 'E' || next == 'e') return exponent(i + 1);
        return kPSNoName;
    }
    if (c == 'E' || c == 'e') return exponent(i);
    return kPSNoName;
}

// Makes the token of the n bytes of a regular token in t (which has room for a NUL after them).
PSNameId Classify(char *t, int n, PSObject *token) {
    t[n] = 0;
    if (NumberStart[(unsigned char)t[0]]) {
        PSNameId result = Number(t, n, token);
        // Errors such as limitcheck end here too; only kPSNoName goes on, so "1abc" becomes a
        // name.
        if (result != kPSNoName) return result;
    }
    // An immediately evaluated name: the token is the value the name has now. The lookup makes no
    // new name, and one that is unknown or has no value is undefined. For a lone "/" t[1] is the
    // NUL.
    if (t[0] == '/' && t[1] == '/') {
        PSNameId id = PS_nameid(t + 2, kPSNameLookup);
        if (id == PSNameId(kPSNameLookup)) return PSErr.undefined;
        PSObject value = PS_makename(id, true);
        if (!PS_load(&value)) return PSErr.undefined;
        *token = value;
        return 0;
    }
    // The slash isn't part of the name: "/abc" and "abc" share one name id and differ only in
    // being literal or executable.
    bool literal = t[0] == '/';
    PSNameId id = PS_nameid(t + (literal ? 1 : 0), kPSNameCopy);
    if (id == kPSNoName) return PSErr.limitcheck;
    *token = Simple(PS_makename(id, !literal));
    return 0;
}

// A regular token that begins with the byte c.
PSNameId ScanRegular(Reader &r, int c, PSObject *token) {
    char text[kPSMaxRegularToken + 1]; // and a NUL
    int n = 0;
    text[n++] = char(c);
    if (c == '/') {
        // The slash is itself a delimiter, so the second one of "//" has to be taken here; the
        // loop below would end the token at it.
        int next = r.get();
        if (next == '/') {
            text[n++] = '/';
        } else if (next >= 0) {
            r.unget();
        }
    }
    // A run longer than the limit is cut here, and its remaining bytes begin the next token.
    while (n < kPSMaxRegularToken) {
        int next = r.get();
        if (next < 0) break;
        // One white byte after the token, or a CR LF pair, is consumed with it, so that data read
        // from the file next begins right behind it. A delimiter is put back, as it begins the
        // next token.
        if (Classes[next] == kWhite) {
            if (next == '\r') {
                int after = r.get();
                if (after >= 0 && after != '\n') r.unget();
            }
            break;
        }
        if (Classes[next] == kDelimiter) {
            r.unget();
            break;
        }
        text[n++] = char(next);
    }
    return Classify(text, n, token);
}

// The innermost open procedure whose start is remembered.
int32_t InnermostStart() {
    // Levels past kPSProcStartLevels have no start of their own, so the deepest remembered one
    // serves. Callers need PSProcLevel to be at least 1.
    int32_t level = PSProcLevel < kPSProcStartLevels ? PSProcLevel : kPSProcStartLevels;
    int32_t start = PSProcStart[level - 1];
    return start < 0 ? 0 : (start > PSOcount ? PSOcount : start);
}

// The room the loop keeps free stays free while procedures are collected.
constexpr int32_t kCollectLimit = kPSOperandStackSize - kPSOperandReserve;

void Collect(const PSObject &token) {
    if (PSOcount >= kCollectLimit) {
        LogMessage("ERROR: ", "Operand stack overflow in process of procedure collection");
        // Drops what the innermost procedure has collected and goes on without an error; if outer
        // levels alone fill the stack, the token is dropped as well.
        PSOcount = InnermostStart();
        if (PSOcount >= kCollectLimit) return;
    }
    PSOstack[PSOcount++] = token;
}

void OpenProcedure() {
    // Deeper levels are only counted, to match their closing braces. Their contents land in the
    // deepest procedure that has a start.
    if (PSProcLevel < kPSProcStartLevels) {
        PSProcStart[PSProcLevel] = PSOcount;
    } else {
        LogFormat("PS_token: Too many {{{{'s, stack overflow nesting level will be ignored: ", "%d",
                  PSProcLevel + 1);
    }
    ++PSProcLevel;
}

// "}" of an open procedure: the collected objects become the procedure, left on the stack.
PSNameId CloseProcedure() {
    // Lowered first, so that it indexes the entry OpenProcedure wrote for this level.
    --PSProcLevel;
    if (PSProcLevel >= kPSProcStartLevels) return 0;
    int32_t start = PSProcStart[PSProcLevel];
    if (start < 0) start = 0;
    if (start > PSOcount) start = PSOcount;
    int32_t n = PSOcount - start;
    PSObject procedure = PS_newarray(n);
    if (PS_type(procedure) != kArrayType) {
        PSOcount = start;
        return PSErr.VMerror;
    }
    uint8_t store = uint8_t(PSSaveLevel());
    for (int32_t i = 0; i < n; ++i) {
        PSObject element = PSOstack[start + i];
        // The elements go straight into the array, so each is given the current save level as its
        // store level here.
        element.storelevel = store;
        procedure.value.array[i] = element;
    }
    procedure.flags |= kPSExecutable;
    // In packing mode the type bits are exchanged and writing is barred; the executable flag
    // stays.
    if (PSPackingMode)
        procedure.flags = uint8_t((procedure.flags & ~kPSTypeMask) | kPackedArrayType | kPSNoWrite);
    // The procedure takes the place of its elements: in "{a {b c} d}" the inner one replaces b and
    // c, and the outer then has three elements.
    PSOcount = start;
    if (PSOcount >= kPSOperandStackSize) return PSErr.stackoverflow;
    PSOstack[PSOcount++] = procedure;
    return 0;
}

// An error inside an open procedure drops what was collected and closes it.
PSNameId AbandonProcedures(PSNameId error) {
    if (PSProcLevel > 0) {
        // Entry 0 is the start of the outermost procedure, so every level's objects go at once.
        int32_t start = PSProcStart[0];
        if (start >= 0 && start < PSOcount) PSOcount = start;
        PSProcLevel = 0;
    }
    return error;
}

PSNameId EndOfData(int reset) {
    // Without reset an open procedure keeps its level and collected objects, and the next call
    // goes on with it. With reset, data ending inside "{" is a syntaxerror.
    if (PSProcLevel == 0 || !reset) return PSErr.endoffile;
    return AbandonProcedures(PSErr.syntaxerror);
}

// Skips a comment up to and with its line end: 0, or -1 at the end of the data.
int SkipComment(Reader &r) {
    for (;;) {
        int c = r.get();
        if (c < 0) return -1;
        if (c == '\n') return 0;
        if (c == '\r') {
            int next = r.get();
            if (next >= 0 && next != '\n') r.unget();
            return 0;
        }
    }
}

} // namespace

// Gives 0 with the object in result, or an error with result untouched. White space, comments and
// tokens inside a procedure keep the loop going.
PSNameId PS_token(int32_t slot, PSObject *result, int reset) {
    if (slot < 0 || slot >= kPSFileSlotCount) return PSErr.ioerror;
    if (reset && PSProcLevel != 0) {
        LogMessage("WARNING: ", "PS_token resets non-zero xlevel");
        PSProcLevel = 0;
    }
    Reader r{slot, &PSFileSlots[slot]};
    bool stream = r.s->flags & kSlotTokenStream;
    for (;;) {
        int c = r.get();
        if (c < 0) return EndOfData(reset);
        if (stream) {
            // Bytes from kVMFirstBracketByte up become bracket characters and take the same cases
            // as text; the rest become offset codes for VMImage_Token.
            c = c >= kVMFirstBracketByte ? kVMBrackets[c - kVMFirstBracketByte] : kStreamCode + c;
        }
        PSObject token;
        PSNameId error = 0;
        switch (c) {
        case '%':
            if (SkipComment(r) < 0) return EndOfData(reset);
            continue;
        case '(':
            error = ScanString(r, &token);
            break;
        case '<': {
            // The second byte tells "<<", "<~" and a hex string apart. For a hex string it may
            // already be a digit or the closing ">", so it is put back.
            int next = r.get();
            if (next == '<') {
                error = ExecutableName("<<", &token);
            } else if (next == '~') {
                error = ScanASCII85String(r, &token);
            } else {
                if (next >= 0) r.unget();
                error = ScanHexString(r, &token);
            }
            break;
        }
        case '>': {
            int next = r.get();
            if (next == '>') {
                error = ExecutableName(">>", &token);
                break;
            }
            if (next >= 0) r.unget();
            error = ScanRegular(r, c, &token);
            break;
        }
        case '[':
            // Inside a procedure "[" stays a name, so that the procedure read as data (aload,
            // get, forall) holds what its text says; executed, it pushes the same mark.
            if (PSProcLevel == 0) {
                token = Simple(PS_makeobject(kMarkType));
            } else {
                error = ExecutableName("[", &token);
            }
            break;
        case ']':
            error = ExecutableName("]", &token);
            break;
        case '{':
            OpenProcedure();
            continue;
        case '}':
            // A closing brace too many is logged and skipped, not raised as an error.
            if (PSProcLevel == 0) {
                LogMessage("PS_token: Too many }}}}}'s, more then {{{{'s, check your files");
                continue;
            }
            error = CloseProcedure();
            if (error) return AbandonProcedures(error);
            // An inner procedure already lies on the stack as an element of the outer one, so it
            // isn't collected again; the outermost is popped into result.
            if (PSProcLevel > 0) continue;
            *result = PSOstack[--PSOcount];
            return 0;
        default:
            // Has to come before the Classes lookup, whose table ends at 255.
            if (c >= kStreamCode) {
                error = VMImage_Token(slot, c - kStreamCode, &token);
                break;
            }
            if (Classes[c] == kWhite) continue;
            error = ScanRegular(r, c, &token);
        }
        if (error) return AbandonProcedures(error);
        if (PSProcLevel == 0) {
            *result = token;
            return 0;
        }
        Collect(token);
    }
}
