// The text operators (findword, translatechars, translatechars+) and the cipher operators
// (the Type 1 cipher over strings and charstrings, IDEA over strings).
#include "kernel/kernel_module_internal.h"

#include "kernel/filter_internal.h"
#include "kernel/idea_internal.h"

#include "fontformats/charstring.h"
#include "fontformats/type1_cipher.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kClassTableSize = 256;
// The largest length a string object can have, as its length field is 16 bits wide. Such a table
// covers 0 to 65534, and Translate leaves 65535 as it is.
constexpr int32_t kWideTableSize = 65535;
// The integer modes are bits and can be combined: 1 concerns how the destination is written, 2 how
// the source is read, and 3 sets both.
constexpr int32_t kModeWide = 1;
constexpr int32_t kModeUtf8 = 2;
constexpr const char *kDefault = "Default";

bool Writable(const PSObject &object) {
    return !(object.flags & kPSNoWrite);
}

// findword: string index classes -> start end inword
PSNameId FindWord() {
    if (PSNameId error = ps::check({kStringType, kIntegerType, kStringType})) return error;
    const PSObject &string = ps::operand(2), &index = ps::operand(1), &classes = ps::operand(0);
    // Any byte of the string may index the table, so it must have an entry for each of the 256
    // values.
    if (classes.length != kClassTableSize) return PSErr.rangecheck;
    const unsigned char *bytes = string.value.string, *table = classes.value.string;
    // A negative index counts as 0. An index at or past the end is allowed and handled apart
    // below.
    int32_t length = string.length, at = std::max(index.value.integer, 0);
    auto word = [&](int32_t i) { return table[bytes[i]] != 0; };
    int32_t start, end;
    bool inword = false;
    if (at < length) {
        // The run of the same class around the index is the answer, whether it is a word or a gap.
        // In "ab  cd", with letters classed as word, index 2 gives 2 4 false and index 1 gives 0 2
        // true.
        inword = word(at);
        for (start = at; start > 0 && word(start - 1) == inword;)
            --start;
        for (end = at + 1; end < length && word(end) == inword;)
            ++end;
    } else {
        // Past the end the answer is the gap that closes the string: "ab  " gives 2 4 false, and
        // "ab" gives the empty range 2 2 false.
        end = length;
        for (start = length; start > 0 && !word(start - 1);)
            --start;
    }
    // The results replace the operands only now, since string, index and classes are references to
    // these same slots.
    ps::operand(2) = PS_makeint(start);
    ps::operand(1) = PS_makeint(end);
    ps::operand(0) = PS_makebool(inword);
    return 0;
}

// The entry of a translation table (a string or a unistring); characters beyond its end
// stay as they are.
uint16_t Translate(const PSObject &table, uint32_t c) {
    // With a table of 256 entries the character 300 comes back as 300.
    if (c >= table.length) return uint16_t(c);
    return PS_type(table) == kStringType ? table.value.string[c] : table.value.unicode[c];
}

// translatechars: string table -> string
PSNameId TranslateChars() {
    if (PSNameId error = ps::need(2)) return error;
    const PSObject &string = ps::operand(1), &table = ps::operand(0);
    if (PS_type(string) != kStringType || !PS_istext(table)) return PSErr.typecheck;
    bool unicode = PS_type(table) == kUnicodeStringType;
    // A string table must have exactly 256 entries, while a unistring may have more. Either way
    // each byte of the string finds an entry.
    if (unicode ? table.length < kClassTableSize : table.length != kClassTableSize) {
        return PSErr.rangecheck;
    }
    // The translation overwrites the string's own bytes, so write access is needed although the
    // operator returns the same object.
    if (!Writable(string)) return PSErr.invalidaccess;
    for (int32_t i = 0; i < string.length; ++i)
        string.value.string[i] = (unsigned char)Translate(table, string.value.string[i]);
    ps::pop(1);
    return 0;
}

// The next character of a translatechars+ source at *at.
uint16_t ReadChar(const PSObject &source, int32_t *at, bool utf8) {
    // A unistring is read one unit at a time. Without the UTF-8 mode only the low byte of the unit
    // counts, so 0x0141 is read as 0x41.
    if (PS_type(source) == kUnicodeStringType) {
        uint16_t unit = source.value.unicode[(*at)++];
        return utf8 ? unit : uint16_t(unit & 0xFF);
    }
    const unsigned char *bytes = source.value.string;
    // The caller guarantees that *at lies before the end. The lead byte tells the length: E2 82 AC
    // starts with three one bits, so two bytes follow, the result is 0x20AC and *at moves by 3.
    unsigned char lead = bytes[*at];
    // 110xxxxx takes one continuation byte, 1110xxxx two, ... up to five
    int trailing = lead < 0xC0 ? 0 : std::min(std::countl_one(lead) - 1, 5);
    // A sequence that would run past the end of the source is not decoded. Its lead byte is taken
    // as a character by itself, which keeps the read inside the string.
    if (!utf8 || *at + 1 + trailing > source.length) trailing = 0;
    // The unit starts as the lead byte, so a byte that is not decoded is returned with its own
    // value.
    char16_t unit[2] = {lead, 0};
    if (trailing) Utf8Decode(bytes + *at, trailing + 1, unit, 2);
    *at += 1 + trailing;
    return unit[0];
}

// Writes a character into the destination at *at; false when it does not fit.
bool WriteChar(const PSObject &destination, int32_t *at, char16_t c, bool wide) {
    // A unistring takes the whole unit, and wide has no effect on it.
    if (PS_type(destination) == kUnicodeStringType) {
        if (*at >= destination.length) return false;
        destination.value.unicode[(*at)++] = c;
        return true;
    }
    unsigned char bytes[4];
    int n = 1;
    bytes[0] = (unsigned char)c;
    // Without wide only the low byte is written. With it, 0xE9 becomes the two bytes C3 A9, while
    // characters below 0x80 stay single bytes.
    if (wide && c >= 0x80) n = Utf8Encode(&c, 1, bytes, sizeof bytes);
    // The room is checked for the whole sequence before a byte is copied, so the destination never
    // ends in the middle of a character.
    if (*at + n > destination.length) return false;
    memcpy(destination.value.string + *at, bytes, size_t(n));
    *at += n;
    return true;
}

// translatechars+: destination source mode -> destination
PSNameId TranslateCharsPlus() {
    if (PSNameId error = ps::need(3)) return error;
    PSObject &destination = ps::operand(2);
    const PSObject &source = ps::operand(1), &mode = ps::operand(0);
    bool integer = PS_type(mode) == kIntegerType;
    if (!PS_istext(destination) || !PS_istext(source) || !(integer || PS_istext(mode))) {
        return PSErr.typecheck;
    }
    if (!integer && mode.length != kClassTableSize && mode.length != kWideTableSize) {
        return PSErr.rangecheck;
    }
    if (!Writable(destination)) return PSErr.invalidaccess;
    // A table as mode carries both choices in its form: the long length asks for UTF-8 reading,
    // and the unistring type asks for wide writing.
    bool utf8 = integer ? (mode.value.integer & kModeUtf8) : mode.length == kWideTableSize;
    bool wide = integer ? (mode.value.integer & kModeWide) : PS_type(mode) == kUnicodeStringType;
    int32_t read = 0, written = 0;
    // A full destination ends the loop without an error, and the rest of the source is dropped.
    while (read < source.length) {
        uint16_t c = ReadChar(source, &read, utf8);
        // An integer mode only converts between forms, and no character is replaced.
        if (!integer) c = Translate(mode, c);
        if (!WriteChar(destination, &written, c, wide)) break;
    }
    // The destination operand is shortened to what was written. The count cannot exceed its former
    // length, so the cast loses nothing.
    destination.length = uint16_t(written);
    ps::pop(2);
    return 0;
}

// type1decrypt, type1encrypt: string R -> string R'
PSNameId Type1Cipher(bool decrypt) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    const PSObject &string = ps::operand(1);
    if (!Writable(string)) return PSErr.invalidaccess;
    // The cipher key has 16 bits, so higher bits of R are dropped. The R' returned is the state
    // after the last byte, with which a program can go on with the next piece of a longer text.
    uint16_t key = uint16_t(ps::integer(0));
    for (int32_t i = 0; i < string.length; ++i) {
        unsigned char &byte = string.value.string[i];
        byte = decrypt ? Type1Decipher(byte, key) : Type1Encipher(byte, key);
    }
    ps::operand(0) = PS_makeint(key);
    return 0;
}

// Runs the handler of one operator code (a procedure, or a dictionary of them).
PSNameId RunOperatorCode(ps::OperatorCall &c, const PSObject *held, int32_t code, bool *ended) {
    // The dictionary is searched anew for each operator, so a change that a procedure makes to it
    // applies to the operators after it.
    const PSObject &handler = held[1];
    PSObject run = handler;
    if (PS_type(handler) == kDictType) {
        int32_t position = PS_known(handler.value.dict, PS_intkey(code));
        if (position >= 0) {
            // A procedure stored under the operator's own code gets no code on the stack, because
            // it can serve only that one.
            run = handler.value.dict->entries[position].value;
            if (!PS_isprocedure(run)) {
                // The offending entry is pushed before the typecheck, so it lies on top when the
                // error is raised.
                if (PSNameId error = PS_push(&run)) return error;
                return PSErr.typecheck;
            }
        } else {
            // The Default entry may serve many operators, so unlike an entry of its own it
            // receives the code as an integer on top.
            position = PS_known(handler.value.dict, PS_namekey(PS_nameid(kDefault, kPSNameKeep)));
            if (position < 0) return PSErr.undefined;
            run = handler.value.dict->entries[position].value;
            if (PSNameId error = PS_pushint(code)) return error;
        }
    } else if (PSNameId error = PS_pushint(code)) {
        return error;
    }
    PSNameId result = 0;
    *ended = c.ends(run, held, 2, &result);
    return result;
}

// type1forall: charstring lenIV proc-or-dict ->
PSNameId Type1Forall(ps::OperatorCall &c) {
    if (PSNameId error = ps::need(3)) return error;
    // The charstring and the handler are copied because their slots are popped before the walk,
    // and each procedure call receives them as held objects.
    PSObject held[2] = {ps::operand(2), ps::operand(0)};
    const PSObject &lenIV = ps::operand(1);
    if (PS_type(held[0]) != kStringType || PS_type(lenIV) != kIntegerType ||
        !(PS_isprocedure(held[1]) || PS_type(held[1]) == kDictType)) {
        return PSErr.typecheck;
    }
    // The plain bytes (a negative lenIV marks a charstring that is not enciphered): what the
    // procedures do to the string does not change the walk.
    std::string plain;
    AppendPlainCharString(held[0].value.string, held[0].length, lenIV.value.integer, &plain);
    // The operands leave first so that the numbers of the charstring build up directly on the
    // caller's stack.
    ps::pop(3);
    const auto *bytes = reinterpret_cast<const unsigned char *>(plain.data());
    CharstringTokens<CharstringFormat::kType1> tokens = {bytes, bytes + plain.size()};
    while (tokens.more()) {
        int32_t number = 0;
        int code = 0;
        // Numbers are pushed and left for the procedure of the operator that follows. For the
        // charstring 10 20 rmoveto the stack holds 10 20, and a plain procedure also gets the code
        // 21 on top.
        if (tokens.token(&number, &code)) {
            if (PSNameId error = PS_pushint(number)) return error;
            continue;
        }
        // Data that stops inside a token is an error, but the numbers pushed and the procedures
        // run before it are not undone.
        if (code == tokens.kCutShort) return PSErr.invalidfont;
        bool ended = false;
        PSNameId result = RunOperatorCode(c, held, code, &ended);
        if (ended || result) return result;
    }
    return 0;
}

// idecrypt, iencrypt: output input key -> output
PSNameId IdeaCipher(bool decrypt) {
    if (PSNameId error = ps::check({kStringType, kStringType, kUnicodeStringType})) return error;
    PSObject &output = ps::operand(2);
    const PSObject &input = ps::operand(1), &key = ps::operand(0);
    // The key length is exact, while the output may be longer than the input and is shortened at
    // the end.
    if (key.length != kIDEAKeyUnits || output.length < input.length) return PSErr.rangecheck;
    // Only whole blocks can be deciphered again.
    if (input.length % (2 * kIDEABlockUnits)) return PSErr.rangecheck;
    if (!Writable(output)) return PSErr.invalidaccess;
    // The cipher works with a copy of the key, so the program's unistring stays as it was.
    uint16_t units[kIDEAKeyUnits];
    for (int i = 0; i < kIDEAKeyUnits; ++i)
        units[i] = key.value.unicode[i];
    auto cipher = decrypt ? IDEA_Decrypt : IDEA_Encrypt;
    // The last argument counts 16-bit units and not bytes: an input of 16 bytes is 8 units.
    if (PSNameId error = cipher(input.value.string, output.value.string, units, input.length / 2))
        return error;
    output.length = input.length;
    ps::pop(2);
    return 0;
}

} // namespace

PSNameId OpFindWord(int, ps::OperatorCall &) {
    return FindWord();
}

PSNameId OpTranslateChars(int, ps::OperatorCall &) {
    return TranslateChars();
}

PSNameId OpTranslateCharsPlus(int, ps::OperatorCall &) {
    return TranslateCharsPlus();
}

// Any code other than the decrypting one enciphers.
PSNameId OpType1Cipher(int code, ps::OperatorCall &) {
    return Type1Cipher(code == kModType1Decrypt);
}

PSNameId OpType1Forall(int, ps::OperatorCall &c) {
    return Type1Forall(c);
}

PSNameId OpIdeaCipher(int code, ps::OperatorCall &) {
    return IdeaCipher(code == kModIdeaDecrypt);
}
