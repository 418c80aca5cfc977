// CFF_Write: a Type 1 font whose kept glyphs were recompiled into Type 2 charstrings, written
// as a CFF font (header, Name, Top DICT, String and Global Subr INDEXes, charset, CharStrings,
// Private DICT and local Subrs).
#include "fonts/cff.h"
#include "fonts/type1.h"
#include "fonts/type1_internal.h"

#include "kernel/operands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Builds a whole CFF font in one string and hands it to the slot at the end. CFF_Write first
// collects the glyphs, their string IDs and the Private DICT, whose sizes decide where everything
// stands, then remakes the Top DICT until its length settles, and only then writes the parts in
// file order. The size functions must foretell exactly what the matching Put functions append, so
// the two have to change together. CFF_SID adds to the String INDEX, so its calls must come before
// that INDEX is measured.
constexpr int kMaxCustomStrings = 4096;
// A DICT integer takes one to five bytes depending on its value, so writing an offset can move the
// very thing it points to. The loops that settle offsets give up after this many rounds.
constexpr int kMaxOffsetRounds = 5;

// DICT operators (escapes as 1200 + x).
enum {
    kOpFontBBox = 5,
    kOpCharset = 15,
    kOpCharStrings = 17,
    kOpPrivate = 18,
    kOpSubrs = 19,
    kOpFontMatrix = 1207,
};
constexpr int kTopDictStrings = 5; // version, Notice, FullName, FamilyName, Weight: operators 0-4

// The Weight of the OpenType converter's Top DICT, from its weight class.
const char *WeightName(int32_t weight) {
    // Each bound is the first weight of the next name: 350 is still Light, 351 is Regular.
    return weight < 351   ? "Light"
           : weight < 451 ? "Regular"
           : weight < 551 ? "Medium"
           : weight < 651 ? "Semibold"
           : weight < 751 ? "Bold"
                          : "Black";
}

// The strings of the font being written that are not standard strings: glyph names' texts,
// which outlive the write.
struct CffStrings {
    // Entry i has the string ID kCffStandardStringCount + i, so entries may be appended but not
    // moved or removed.
    std::vector<std::string_view> custom;
    std::unordered_map<std::string_view, int32_t> ids; // of custom
};

// An escaped operator takes two bytes: 1207 gives 12 and 7, while 17 is written as the single byte
// 17.
void PutOperator(std::string *out, int op) {
    if (op >= 1200) {
        *out += char(12);
        *out += char(op - 1200);
    } else {
        *out += char(op);
    }
}

// Writes the low size bytes of value, highest first, and drops what lies above them: 300 in two
// bytes is 1, 44.
void PutBigEndian(std::string *out, uint32_t value, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        *out += char((value >> shift) & 0xFF);
}

// The offset size of an INDEX whose data is total bytes long.
int OffsetSize(size_t total) {
    // Offsets in an INDEX count from 1, so the largest one stored is total + 1. That is why 254
    // bytes still do with one-byte offsets (255) and 255 bytes need two (256).
    return total <= 254 ? 1 : total <= 65534 ? 2 : total <= 16777214 ? 3 : 4;
}

// An INDEX of count entries, entry i size(i) bytes long, written by write(i).
template <typename Size> size_t IndexSize(size_t count, Size size) {
    // An empty INDEX is its two-byte count and nothing else.
    if (count == 0) return 2;
    size_t total = 0;
    for (size_t i = 0; i < count; i++)
        total += size(i);
    // Two bytes of count, one of offset size, count + 1 offsets and the data. Entries of 3 and 4
    // bytes take 3 + 3 * 1 + 7 = 13.
    return 3 + (count + 1) * size_t(OffsetSize(total)) + total;
}

template <typename Size, typename Write>
void PutIndex(std::string *out, size_t count, Size size, Write write) {
    // The count has 16 bits, so an INDEX can hold at most 65535 entries.
    PutBigEndian(out, uint32_t(count), 2);
    if (count == 0) return;
    size_t total = 0;
    for (size_t i = 0; i < count; i++)
        total += size(i);
    int offsetSize = OffsetSize(total);
    *out += char(offsetSize);
    // There is one offset more than there are entries, the last giving the end of the data:
    // entries of 3 and 4 bytes get 1, 4, 8.
    uint32_t offset = 1;
    PutBigEndian(out, offset, offsetSize);
    for (size_t i = 0; i < count; i++) {
        offset += uint32_t(size(i));
        PutBigEndian(out, offset, offsetSize);
    }
    // write(i) has to append exactly size(i) bytes, or the offsets already written point to the
    // wrong places.
    for (size_t i = 0; i < count; i++)
        write(i);
}

size_t IndexSize(const std::vector<std::string_view> &entries) {
    return IndexSize(entries.size(), [&](size_t i) { return entries[i].size(); });
}

void PutIndex(std::string *out, const std::vector<std::string_view> &entries) {
    PutIndex(
        out, entries.size(), [&](size_t i) { return entries[i].size(); },
        [&](size_t i) { *out += entries[i]; });
}

// Charstrings as CFF holds them, deciphered and without the lenIV prefix straight from their
// strings, or bytes that stand in for one (an endchar for a missing .notdef, nothing for an
// unused subroutine).
struct PlainCharStrings {
    struct Entry {
        const PSObject *string; // null: the stand-in
        std::string_view standIn;
    };
    std::vector<Entry> entries;
    int32_t lenIV;

    // Must agree with what AppendPlainCharString appends in putIndex. With lenIV 4 a string of 20
    // bytes counts 16 and one of 3 bytes counts 0; a negative lenIV takes nothing off.
    size_t size(size_t i) const {
        const PSObject *string = entries[i].string;
        if (!string) return entries[i].standIn.size();
        return size_t(std::max(0, string->length - std::max(lenIV, 0)));
    }
    size_t indexSize() const {
        return IndexSize(entries.size(), [&](size_t i) { return size(i); });
    }
    void putIndex(std::string *out) const {
        PutIndex(
            out, entries.size(), [&](size_t i) { return size(i); },
            [&](size_t i) {
                if (const PSObject *string = entries[i].string)
                    AppendPlainCharString(string->value.string, string->length, lenIV, out);
                else
                    *out += entries[i].standIn;
            });
    }
};

// Leaves *value alone when the object is not a number, so callers choose the fallback by what they
// put there beforehand.
bool NumberValue(const PSObject &object, double *value) {
    if (!ps::is_number(object)) return false;
    *value = PS_type(object) == kIntegerType ? double(object.value.integer) : object.value.real;
    return true;
}

// A DICT number: an integer when it is whole (and fits), else a real.
int PutNumber(std::string *out, double value, FILE *errors) {
    // The bound makes the cast to int32_t fit: 3.0 goes out as an integer, 3.5 as a real.
    if (value == std::floor(value) && std::fabs(value) <= 2147483647.0)
        return CFF_PutInt(out, int32_t(value));
    return CFF_AddF(out, value, errors);
}

// Looks among the standard strings, then among those already added, and only then gives out a new
// ID, so a text has one ID however often it is asked for. The text is kept as a view and must
// outlive strings. Once the custom strings are full, a new text gets ID 0.
int32_t CFF_SID(CffStrings *strings, const char *text) {
    static const std::unordered_map<std::string_view, int32_t> standard = [] {
        std::unordered_map<std::string_view, int32_t> ids;
        for (int i = 0; i < kCffStandardStringCount; i++)
            ids.emplace(kCffStandardStrings[i], i);
        return ids;
    }();
    if (auto found = standard.find(text); found != standard.end()) return found->second;
    if (auto found = strings->ids.find(text); found != strings->ids.end()) return found->second;
    if (int(strings->custom.size()) >= kMaxCustomStrings) {
        LogMessage("CFF_SID ERROR: Overflow when come string ", text);
        return 0;
    }
    int32_t id = int32_t(kCffStandardStringCount + strings->custom.size());
    strings->custom.push_back(text);
    strings->ids.emplace(text, id);
    return id;
}

} // namespace

// Picks the form by range and returns the number of bytes appended. 100 becomes the byte 239; for
// 500, 392 is left after taking off 108, which gives 248 and 136; -500 gives 252 and 136.
int CFF_PutInt(std::string *out, int32_t value) {
    size_t before = out->size();
    if (value >= -107 && value <= 107) {
        *out += char(value + 139);
    } else if (value >= 108 && value <= 1131) {
        *out += char((value - 108) / 256 + 247);
        *out += char((value - 108) % 256);
    } else if (value >= -1131 && value <= -108) {
        *out += char((-value - 108) / 256 + 251);
        *out += char((-value - 108) % 256);
    } else if (value >= -32767 && value <= 32767) {
        *out += char(28);
        // The low 16 bits of the converted value are its two's complement form, so -2000 is
        // written as F8 30.
        PutBigEndian(out, uint32_t(value), 2);
    } else {
        return CFF_PutLongInt(out, value);
    }
    return int(out->size() - before);
}

int CFF_PutLongInt(std::string *out, int32_t value) {
    *out += char(29);
    PutBigEndian(out, uint32_t(value), 4);
    return 5;
}

// Writes a real as decimal digits, two nibbles to a byte, after the byte 30. The text comes from
// %g and so has at most six significant digits. For 0.5 the nibbles are 0, 10 and 5, and with the
// end mark the bytes are 30, 0A, 5F.
int CFF_AddF(std::string *out, double value, FILE *errors) {
    char text[64];
    snprintf(text, sizeof text, "%g", value);
    std::vector<int> nibbles;
    for (const char *p = text; *p; p++) {
        if (*p >= '0' && *p <= '9') {
            nibbles.push_back(*p - '0');
        } else if (*p == '.') {
            nibbles.push_back(10);
        } else if ((*p == 'e' || *p == 'E') && p[1] == '-') {
            // Nibble 12 stands for the E and its minus together, so the minus is skipped here;
            // otherwise it would be added again as the sign nibble 14.
            nibbles.push_back(12);
            p++;
        } else if (*p == 'e' || *p == 'E') {
            nibbles.push_back(11);
        } else if (*p == '-') {
            nibbles.push_back(14);
        } else {
            fprintf(errors, "CFF_AddF: Invalid float '%s'\n", text);
            nibbles.push_back(0);
        }
    }
    size_t before = out->size();
    *out += char(30);
    for (size_t i = 0; i < nibbles.size(); i += 2) {
        // With an odd number of nibbles the end mark 15 fills the last byte; with an even number
        // the mark needs the extra FF byte below.
        int low = i + 1 < nibbles.size() ? nibbles[i + 1] : 15;
        *out += char(nibbles[i] << 4 | low);
    }
    if (nibbles.size() % 2 == 0) *out += char(0xFF);
    return int(out->size() - before);
}

// Builds the DICT in a string of its own, because the Subrs offset at its end depends on its
// length alone and not on what out already holds. Keys missing from the font are left out.
int CFF_Private(Type1FontContext *c, std::string *out) {
    static const struct {
        const char *key;
        int op;
    } arrays[] = {{"BlueValues", 6},       {"OtherBlues", 7},   {"FamilyBlues", 8},
                  {"FamilyOtherBlues", 9}, {"StemSnapH", 1212}, {"StemSnapV", 1213}},
      numbers[] = {
          {"ForceBold", 1214},     {"ForceBoldThreshold", 1215}, {"BlueScale", 1209},
          {"BlueShift", 1210},     {"BlueFuzz", 1211},           {"StdHW", 10},
          {"StdVW", 11},           {"ForceBold", 1214},          {"ForceBoldThreshold", 1215},
          {"LanguageGroup", 1217}, {"ExpansionFactor", 1218},    {"initialRandomSeed", 1219}};
    std::string dict;
    for (const auto &entry : arrays) {
        const PSObject *value = Lookup(c->privateDict, PS_nameid(entry.key, kPSNameCopy));
        if (!value) continue;
        if (!PS_isarray(*value)) {
            LogMessage("CFF_Private ERROR: Bad Type of: ", entry.key);
            continue;
        }
        // An empty array writes neither numbers nor operator.
        if (value->length == 0) continue;
        double previous = 0;
        for (uint16_t i = 0; i < value->length; i++) {
            // Arrays are stored as differences from the element before: -15 0 700 715 becomes -15
            // 15 700 15. An element that is not a number keeps the previous value and so adds a
            // difference of 0.
            double element = previous;
            if (!NumberValue(value->value.array[i], &element))
                LogMessage("CFF_Private ERROR: Bad component type of: ", entry.key);
            PutNumber(&dict, element - previous, c->errors);
            previous = element;
        }
        PutOperator(&dict, entry.op);
    }
    // ForceBold and ForceBoldThreshold stand twice: first in the OpenType converter's order
    // (which may leave them out), after StdVW in the PDF order
    constexpr size_t kOpenTypeForceBold = 0, kPdfForceBold = 7;
    for (size_t i = 0; i < std::size(numbers); i++) {
        // The subtraction is unsigned and wraps for a smaller i, so one comparison tests both ends
        // of the range: only 7 and 8 are PDF entries, and i = 0 gives a huge number there. Of the
        // two pairs one at most is written.
        bool openTypeEntry = i - kOpenTypeForceBold < 2, pdfEntry = i - kPdfForceBold < 2;
        if (c->openType ? pdfEntry || (openTypeEntry && c->openType->disableForceBold)
                        : openTypeEntry)
            continue;
        const auto *entry = &numbers[i];
        const PSObject *value = Lookup(c->privateDict, PS_nameid(entry->key, kPSNameCopy));
        if (!value) continue;
        // Keys such as StdHW may hold their number in an array; the first element is the value.
        if (PS_isarray(*value)) {
            if (value->length == 0) continue;
            value = &value->value.array[0];
        }
        double number = 0;
        if (PS_type(*value) == kBooleanType) {
            CFF_PutInt(&dict, value->value.boolean ? 1 : 0);
        } else if (PS_type(*value) == kIntegerType) {
            CFF_PutInt(&dict, value->value.integer);
        } else if (NumberValue(*value, &number)) {
            // Unlike in PutNumber, a real stays a real here even when it is whole.
            CFF_AddF(&dict, number, c->errors);
        } else {
            LogMessage("CFF_Private ERROR: Bad component type of: ", entry->key);
            continue;
        }
        PutOperator(&dict, entry->op);
    }
    if (c->subrCount > 0) {
        LogMessage("CFF has subrs");
        // the local Subrs follow the DICT, so their offset is the DICT's own length
        int32_t length = int32_t(dict.size()) + 2;
        for (int round = 0; round < kMaxOffsetRounds; round++) {
            std::string offset;
            CFF_PutInt(&offset, length);
            PutOperator(&offset, kOpSubrs);
            // The offset's own bytes belong to the length it states. The first guess allows one
            // byte for the number and one for the operator: 50 bytes of DICT give 52, which holds.
            // 106 bytes give 108, which takes two bytes, so the length becomes 109 and the next
            // round confirms it.
            int32_t settled = int32_t(dict.size() + offset.size());
            if (settled == length || round == kMaxOffsetRounds - 1) {
                dict += offset;
                break;
            }
            length = settled;
        }
    }
    *out += dict;
    return int(dict.size());
}

// Appends the Top DICT for the given positions and returns its length. Between calls for one font
// only the encoded sizes of those four numbers can change the length, which CFF_Write relies on.
// For an OpenType font topDictStrings must have been filled in before.
int CFF_TopDict(Type1FontContext *c, std::string *out, int32_t charset, int32_t charStrings,
                int32_t privateOffset, int32_t privateSize) {
    std::string dict;
    if (c->openType) {
        for (int op = 0; op < kTopDictStrings; op++) {
            CFF_PutInt(&dict, c->openType->topDictStrings[op]);
            PutOperator(&dict, op);
        }
    }
    const PSObject *matrix = Lookup(c->fontDict, PS_nameid("FontMatrix", kPSNameCopy));
    if (matrix && PS_isarray(*matrix) && matrix->length == 6) {
        double m[6];
        for (int i = 0; i < 6; i++) {
            if (!NumberValue(matrix->value.array[i], &m[i])) m[i] = 0;
        }
        // A matrix that is standard within the tolerance is left out, since CFF readers then take
        // 0.001 as the scale. The other four elements may be slightly off zero in an OpenType font
        // but must be exactly 0 otherwise.
        bool standard = std::fabs(m[0] - 0.001) < 0.000001 && std::fabs(m[3] - 0.001) < 0.000001;
        for (int i : {1, 2, 4, 5})
            standard = standard && (c->openType ? std::fabs(m[i]) < 0.000001 : m[i] == 0);
        if (!standard) {
            for (double v : m) {
                if (v == 0)
                    CFF_PutInt(&dict, 0);
                else
                    CFF_AddF(&dict, v, c->errors);
            }
            PutOperator(&dict, kOpFontMatrix);
        }
    }
    const PSObject *bbox = Lookup(c->fontDict, PS_nameid("FontBBox", kPSNameCopy));
    for (int i = 0; i < 4; i++) {
        double v = 0;
        if (c->openType) {
            CFF_PutInt(&dict, c->openType->bbox[i]);
            continue;
        }
        // Four numbers go out in any case; a missing box or element counts as 0.
        if (bbox && PS_isarray(*bbox) && i < bbox->length) NumberValue(bbox->value.array[i], &v);
        CFF_AddF(&dict, v, c->errors);
    }
    PutOperator(&dict, kOpFontBBox);
    CFF_PutInt(&dict, charset);
    PutOperator(&dict, kOpCharset);
    CFF_PutInt(&dict, charStrings);
    PutOperator(&dict, kOpCharStrings);
    // The Private operator takes the size first and the offset second.
    CFF_PutInt(&dict, privateSize);
    CFF_PutInt(&dict, privateOffset);
    PutOperator(&dict, kOpPrivate);
    *out += dict;
    return int(dict.size());
}

int CFF_PutCharString(std::string *out, const PSObject &string, int32_t lenIV) {
    size_t before = out->size();
    AppendPlainCharString(string.value.string, string.length, lenIV, out);
    return int(out->size() - before);
}

// Returns 0 before anything is written if the font has no FontName that is a name. For an OpenType
// font it also leaves the string IDs and the glyph order in c->openType.
int CFF_Write(Type1FontContext *c, int32_t slot) {
    const PSObject *fontName = Lookup(c->fontDict, PS_nameid("FontName", kPSNameCopy));
    if (!fontName || PS_type(*fontName) != kNameType) {
        LogMessage("WARNING: Inconsistent font: ", "No FontName");
        return 0;
    }
    std::string name = PS_nametext(fontName->value.name);
    CffStrings strings;
    if (c->openType) {
        Type1OpenType &o = *c->openType;
        const char *texts[kTopDictStrings] = {o.version.c_str(), "Removed", o.fullName.c_str(),
                                              o.familyName.c_str(), WeightName(o.weight)};
        for (int i = 0; i < kTopDictStrings; i++)
            o.topDictStrings[i] = CFF_SID(&strings, texts[i]);
        // The order has to run parallel to glyphs.entries, whose entry 0 is .notdef; both grow
        // together in the loop below.
        o.glyphOrder = {c->notdefId};
    }
    std::string privateDict;
    CFF_Private(c, &privateDict);

    // .notdef first, then the other kept glyphs in the dictionary's order
    static const char endchar[] = {char(kEndchar)};
    PlainCharStrings glyphs = {{{nullptr, {endchar, 1}}}, c->lenIV}; // .notdef, or an endchar
    std::vector<int32_t> charset;
    glyphs.entries.reserve(size_t(c->charStrings->count) + 1);
    strings.ids.reserve(size_t(c->charStrings->count));
    for (int16_t i = 0; i < c->charStrings->count; i++) {
        const PSDictEntry &entry = c->charStrings->entries[i];
        if (!c->used.glyphs.count(entry.key) || PS_type(entry.value) != kStringType) continue;
        // .notdef fills the place reserved for it, wherever it stands in the dictionary. It gets
        // no charset entry, because a charset begins with glyph 1.
        if (entry.key == PS_namekey(c->notdefId)) {
            glyphs.entries[0].string = &entry.value;
            continue;
        }
        glyphs.entries.push_back({&entry.value, {}});
        charset.push_back(CFF_SID(&strings, PS_nametext(PS_keyname(entry.key))));
        if (c->openType) c->openType->glyphOrder.push_back(PS_keyname(entry.key));
    }
    int32_t count = int32_t(glyphs.entries.size());
    int32_t charStringsSize = int32_t(glyphs.indexSize());
    int32_t stringsSize = int32_t(IndexSize(strings.custom));
    int32_t privateSize = int32_t(privateDict.size());

    std::string topDict;
    // The offsets of this first DICT are guesses; only its length is used, as the starting point
    // of the loop.
    CFF_TopDict(c, &topDict, 100, 99 + 2 * count, 99 + 2 * count + charStringsSize, privateSize);
    int32_t charsetOffset = 0, charStringsOffset = 0, privateOffset = 0;
    for (int round = 0;; round++) {
        // header, Name, Top DICT, String and (empty) Global Subr INDEXes
        charsetOffset = int32_t(4 + IndexSize({name}) + IndexSize({topDict})) + stringsSize + 2;
        // The charset takes one format byte and two bytes for each glyph but .notdef, 1 + 2 *
        // (count - 1): 5 bytes for 3 glyphs.
        charStringsOffset = charsetOffset + 2 * count - 1;
        privateOffset = charStringsOffset + charStringsSize;
        std::string again;
        CFF_TopDict(c, &again, charsetOffset, charStringsOffset, privateOffset, privateSize);
        // The offsets were computed from the length of topDict, so they are right for the new DICT
        // only if it is as long.
        bool settled = again.size() == topDict.size();
        topDict = again;
        if (settled) break;
        if (round == kMaxOffsetRounds - 1) {
            LogMessage("CFF_Write ERROR: Can't choose well offsets");
            break;
        }
    }

    // the header's offset size: 3 in PDF, 2 in the OpenType converter's fonts
    std::string out = {1, 0, 4, char(c->openType ? 2 : 3)};
    out.reserve(size_t(privateOffset + privateSize) + 3);
    PutIndex(&out, {name});
    PutIndex(&out, {topDict});
    PutIndex(&out, strings.custom);
    // This empty Global Subr INDEX is the 2 at the end of charsetOffset.
    PutIndex(&out, {});
    out += char(0); // charset format 0
    for (int32_t sid : charset)
        PutBigEndian(&out, uint32_t(sid), 2);
    glyphs.putIndex(&out);
    out += privateDict;
    // The Subrs must follow the Private DICT directly, and under the same condition as in
    // CFF_Private, whose offset is the DICT's own length.
    if (c->subrCount > 0) {
        LogMessage("CFF_Write: ", "Dump Subrs");
        PlainCharStrings subrs = {{}, c->lenIV};
        for (int32_t i = 0; i < c->subrCount; i++) {
            const PSObject &subr = c->subrs[size_t(i)];
            // An unused subroutine keeps its place as an empty entry, so the numbers by which
            // charstrings call the others stay valid.
            bool used = size_t(i) < c->used.subrs.size() && c->used.subrs[size_t(i)];
            subrs.entries.push_back({used && PS_type(subr) == kStringType ? &subr : nullptr, {}});
        }
        subrs.putIndex(&out);
    }
    // No offset in the font points to these bytes; the 3 in the reserve above is for them.
    if (!c->openType) out += "END";
    PS_writebytes(slot, out.data(), out.size());
    return 1;
}
