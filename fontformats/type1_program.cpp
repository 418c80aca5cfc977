// The Type 1 program reader: PostScript tokens read as data, the charstrings' binary strings
// taken after "length RD" (or "-|") wherever they stand.
#include "fontformats/type1_program.h"

#include "fontformats/type1_cipher.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Scans a Type 1 font's bytes as tokens and picks out values by what stands next to them, without
// interpreting the PostScript. Type1_ReadProgram runs ReadClear over the clear part, then has
// Decipher turn the eexec part into text for ReadPrivate. Both readers keep the last three tokens,
// so that an entry is recognized when its last token comes. They share their Tokens cursor with
// ReadNumbers, which moves it past what it takes, so the scan goes on behind that.
constexpr size_t kEexecSkip = 4;      // the random bytes at the start of the eexec part
constexpr int kMostArrayNumbers = 24; // of a hint array (the format allows 14)
constexpr int kMostSubrs = 65536;     // Subrs entries
constexpr size_t kMostGlyphs = 65536; // CharStrings entries
constexpr int kDefaultLenIV = 4;
constexpr int kMostLenIV = 255; // bytes a charstring may begin with
constexpr int kEncodingSize = 256;
// 0 0 hsbw endchar: the .notdef of a font that has none.
constexpr char kEmptyGlyph[] = "\x8b\x8b\x0d\x0e";

enum TokenKind { kEnd, kNumber, kLiteral, kWord, kOpen, kClose, kOther };

struct Token {
    TokenKind kind = kEnd;
    std::string text; // a name without its slash, a number as written, a bracket
    double number = 0;
    bool integer = false;
};

bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
}
bool IsDelimiter(unsigned char c) {
    return IsSpace(c) || strchr("()<>[]{}/%", c);
}

// PostScript tokens of a byte range; strings and dictionaries' brackets come as kOther.
class Tokens {
  public:
    Tokens(const unsigned char *bytes, size_t length) : at_(bytes), end_(bytes + length) {}

    // Leaves the cursor right behind the token, where binary() needs it. At the end of the bytes
    // it gives kEnd, also on further calls; otherwise the cursor moves on by at least one byte, so
    // a scan until kEnd terminates.
    Token next() {
        Token t;
        while (at_ < end_ && (IsSpace(*at_) || *at_ == '%')) {
            if (*at_ == '%')
                while (at_ < end_ && *at_ != '\n' && *at_ != '\r')
                    ++at_;
            else
                ++at_;
        }
        if (at_ == end_) return t;
        unsigned char c = *at_;
        if (c == '[' || c == '{' || c == ']' || c == '}') {
            ++at_;
            t.kind = c == '[' || c == '{' ? kOpen : kClose;
            t.text = std::string(1, char(c));
            return t;
        }
        t.kind = kOther;
        if (c == '(') {
            SkipString();
            return t;
        }
        // Doubled signs are dictionary brackets of two bytes. A single < starts a hexadecimal
        // string, skipped through its >, and a stray > is skipped by itself.
        if (c == '<' || c == '>') {
            if (at_ + 1 < end_ && at_[1] == c) {
                at_ += 2;
            } else {
                while (at_ < end_ && *at_ != '>')
                    ++at_;
                if (at_ < end_) ++at_;
            }
            return t;
        }
        if (c == ')') {
            ++at_;
            return t;
        }
        bool literal = c == '/';
        if (literal) {
            ++at_;
            if (at_ < end_ && *at_ == '/') ++at_;
        }
        const unsigned char *start = at_;
        while (at_ < end_ && !IsDelimiter(*at_))
            ++at_;
        t.text.assign(reinterpret_cast<const char *>(start), size_t(at_ - start));
        if (literal) {
            t.kind = kLiteral;
            return t;
        }
        // A word is a number only if strtod uses all of it: -12 and 0.5 are numbers, -| stays a
        // word. The finite test keeps out inf and nan, which strtod accepts.
        char *stop = nullptr;
        double value = strtod(t.text.c_str(), &stop);
        if (!t.text.empty() && stop && *stop == '\0' && std::isfinite(value)) {
            t.kind = kNumber;
            t.number = value;
            // A point or an exponent rules a number out as an index or a length even when its
            // value is whole, as in 12.0.
            t.integer = t.text.find_first_of(".eE") == std::string::npos;
        } else {
            t.kind = kWord;
        }
        return t;
    }

    // The n bytes after the one blank that follows "RD": false when they pass the end.
    bool binary(size_t n, std::string *bytes) {
        // The empty case is tested first because taking the blank off a count of zero would wrap
        // round. With 5 bytes left, n = 4 fits and n = 5 does not.
        if (at_ == end_ || size_t(end_ - at_) - 1 < n) return false;
        ++at_;
        bytes->assign(reinterpret_cast<const char *>(at_), n);
        at_ += n;
        return true;
    }

  private:
    void SkipString() {
        // The loop starts on the opening parenthesis and counts it itself, so for (a(b)c) depth
        // goes 1, 2, 1, 0. An unclosed string runs to the end of the bytes.
        int depth = 0;
        for (; at_ < end_; ++at_) {
            if (*at_ == '\\') {
                ++at_;
                if (at_ == end_) break;
            } else if (*at_ == '(') {
                ++depth;
            } else if (*at_ == ')' && --depth == 0) {
                ++at_;
                return;
            }
        }
    }

    const unsigned char *at_, *end_;
};

bool IsHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Needs a byte that IsHexDigit has accepted. Setting bit 0x20 turns A-F into a-f, so B and b both
// give 11.
int HexValue(unsigned char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// The eexec part deciphered, without its random bytes; hexadecimal when its first four bytes
// are hexadecimal digits.
std::string Decipher(const unsigned char *bytes, size_t length) {
    size_t start = 0;
    while (start < length && IsSpace(bytes[start]))
        ++start;
    bool hex = length - start >= kEexecSkip;
    for (size_t i = start; hex && i < start + kEexecSkip; ++i)
        hex = IsHexDigit(bytes[i]);
    std::string cipher;
    if (hex) {
        // The first digit of a pair, or -1 between pairs. Blanks may split a pair, any other byte
        // ends the data, and a last digit without a partner is dropped.
        int high = -1;
        for (size_t i = start; i < length; ++i) {
            if (IsSpace(bytes[i])) continue;
            if (!IsHexDigit(bytes[i])) break;
            if (high < 0) {
                high = HexValue(bytes[i]);
            } else {
                cipher.push_back(char(high * 16 + HexValue(bytes[i])));
                high = -1;
            }
        }
    } else {
        cipher.assign(reinterpret_cast<const char *>(bytes), length);
    }
    std::string plain;
    plain.reserve(cipher.size());
    // The random bytes are deciphered too and cut off afterwards, because the key for each byte
    // depends on the cipher bytes before it.
    uint16_t key = kEexecKey;
    for (char c : cipher)
        plain.push_back(char(Type1Decipher((unsigned char)c, key)));
    return plain.size() > kEexecSkip ? plain.substr(kEexecSkip) : "";
}

// The numbers of an array or procedure after its opening bracket, up to the closing one.
bool ReadNumbers(Tokens &tokens, std::vector<double> *numbers) {
    // Either kind of closing bracket ends the list. Any other token that is not a number fails,
    // the end of the bytes included, so an unclosed array can't keep the loop going.
    for (Token t = tokens.next(); t.kind != kClose; t = tokens.next()) {
        if (t.kind != kNumber || numbers->size() >= size_t(kMostArrayNumbers)) return false;
        numbers->push_back(t.number);
    }
    return true;
}

bool ReadClear(const unsigned char *bytes, size_t length, Type1Program *font, std::string *error) {
    Tokens tokens(bytes, length);
    bool ownEncoding = false;
    Token last[3]; // the tokens before this one, the nearest last
    for (Token t = tokens.next(); t.kind != kEnd; t = tokens.next()) {
        if (last[0].kind == kLiteral) {
            const std::string &key = last[0].text;
            if (key == "FontName" && t.kind == kLiteral) {
                font->fontName = t.text;
            } else if ((key == "FontMatrix" || key == "FontBBox") && t.kind == kOpen) {
                std::vector<double> numbers;
                size_t want = key == "FontMatrix" ? 6 : 4;
                if (!ReadNumbers(tokens, &numbers) || numbers.size() != want) {
                    *error = "its /" + key + " is not " + std::to_string(want) + " numbers";
                    return false;
                }
                std::copy(numbers.begin(), numbers.end(),
                          key == "FontMatrix" ? font->fontMatrix : font->fontBBox);
                // ReadNumbers has used up the array, so an empty token takes its place in last.
                // Its kind is kEnd, but the loop tests only freshly read tokens and goes on.
                t = Token();
            } else if (key == "PaintType" && t.kind == kNumber) {
                font->paintType = int(t.number);
            } else if (key == "StrokeWidth" && t.kind == kNumber) {
                font->strokeWidth = t.number;
            } else if (key == "Encoding") {
                // A number after the key means an array about to be filled, as in /Encoding 256
                // array; after /Encoding StandardEncoding no entries are collected.
                ownEncoding = t.kind == kNumber;
            }
        }
        // dup code /name put
        if (ownEncoding && t.kind == kWord && t.text == "put" && last[0].kind == kLiteral &&
            last[1].kind == kNumber && last[1].integer && last[2].kind == kWord &&
            last[2].text == "dup" && last[1].number >= 0 && last[1].number < kEncodingSize) {
            // For dup 65 /A put, t is put and last holds A, 65 and dup, which gives the pair (65,
            // A). A code set twice gives two entries, in the program's order.
            font->encoding.emplace_back(int(last[1].number), last[0].text);
        }
        if (t.kind == kWord && t.text == "eexec") break;
        // Oldest first, or a token would be overwritten before it has moved on.
        last[2] = last[1];
        last[1] = last[0];
        last[0] = t;
    }
    return true;
}

bool IsHintArray(const std::string &key) {
    for (const char *name : {"BlueValues", "OtherBlues", "FamilyBlues", "FamilyOtherBlues", "StdHW",
                             "StdVW", "StemSnapH", "StemSnapV"})
        if (key == name) return true;
    return false;
}
bool IsHintNumber(const std::string &key) {
    for (const char *name :
         {"BlueScale", "BlueShift", "BlueFuzz", "ExpansionFactor", "LanguageGroup"})
        if (key == name) return true;
    return false;
}

// Collects subroutines and glyphs in local lists and hands them to font at the end, so a failure
// stores none of them, while hints and flags already read stay set. lenIV has to come before the
// charstrings, since each is deciphered with the value known when it is met.
bool ReadPrivate(const std::string &plain, Type1Program *font, std::string *error) {
    Tokens tokens(reinterpret_cast<const unsigned char *>(plain.data()), plain.size());
    int lenIV = kDefaultLenIV;
    bool subrsSeen = false, charStringsSeen = false;
    std::vector<std::pair<int32_t, std::string>> subrs;
    std::vector<std::pair<std::string, std::string>> glyphs;
    Token last[3];
    for (Token t = tokens.next(); t.kind != kEnd; t = tokens.next()) {
        if (last[0].kind == kLiteral) {
            const std::string &key = last[0].text;
            if (key == "lenIV" && t.kind == kNumber) {
                lenIV = int(t.number);
                // -1 stands for charstrings that are not enciphered; AppendPlainCharString copies
                // those as they are.
                if (lenIV > kMostLenIV || lenIV < -1) {
                    *error = "its lenIV is out of range";
                    return false;
                }
            } else if (IsHintArray(key) && t.kind == kOpen) {
                std::vector<double> numbers;
                if (!ReadNumbers(tokens, &numbers)) {
                    *error = "its /" + key + " is not an array of numbers";
                    return false;
                }
                font->hints.emplace_back(key, numbers);
                t = Token();
            } else if (IsHintNumber(key) && t.kind == kNumber) {
                font->hints.emplace_back(key, std::vector<double>{t.number});
            } else if (key == "ForceBold" && t.kind == kWord) {
                font->forceBold = t.text == "true";
            } else if (key == "OtherSubrs") {
                font->otherSubrs = true;
            } else if (key == "Subrs") {
                subrsSeen = true;
            } else if (key == "CharStrings") {
                charStringsSeen = true;
            }
        }
        // length RD bytes: a subroutine after "dup index", a glyph after its name
        if (t.kind == kWord && (t.text == "RD" || t.text == "-|") && last[0].kind == kNumber) {
            double n = last[0].number;
            std::string bytes;
            // The bytes must be taken here, before the next token is read: binary data may hold
            // brackets, percent signs or anything else the tokenizer reacts to.
            if (!last[0].integer || n < 0 || !tokens.binary(size_t(n), &bytes)) {
                *error = "a charstring's length passes the program";
                return false;
            }
            std::string code;
            AppendPlainCharString(reinterpret_cast<const unsigned char *>(bytes.data()),
                                  int32_t(bytes.size()), lenIV, &code);
            if (charStringsSeen && last[1].kind == kLiteral) {
                if (glyphs.size() >= kMostGlyphs) {
                    *error = "it has too many glyphs";
                    return false;
                }
                glyphs.emplace_back(last[1].text, code);
            } else if (subrsSeen && last[1].kind == kNumber && last[1].integer &&
                       last[2].kind == kWord && last[2].text == "dup" && last[1].number >= 0 &&
                       last[1].number < kMostSubrs) {
                // For dup 5 23 RD, last holds 23, 5 and dup, so the code goes to index 5. The
                // bound on the index also limits the resize below.
                subrs.emplace_back(int32_t(last[1].number), code);
            } else {
                *error = "it has a charstring outside Subrs and CharStrings";
                return false;
            }
            t = Token();
        }
        last[2] = last[1];
        last[1] = last[0];
        last[0] = t;
    }
    if (glyphs.empty()) {
        *error = "it has no CharStrings";
        return false;
    }
    bool notdef = false;
    for (const auto &glyph : glyphs)
        notdef = notdef || glyph.first == ".notdef";
    if (!notdef) glyphs.emplace_back(".notdef", kEmptyGlyph);
    for (const auto &[index, code] : subrs) {
        // Grows to the highest index met, with empty strings in the gaps: indexes 0 and 3 give
        // four entries. Of two entries with the same index the later one stays.
        if (size_t(index) >= font->subrs.size()) font->subrs.resize(size_t(index) + 1);
        font->subrs[size_t(index)] = code;
    }
    font->charStrings = std::move(glyphs);
    return true;
}

} // namespace

// Clears *font first, so nothing of an earlier program remains. The && leaves the eexec part
// undeciphered when the clear part has failed. After a false result *font may be partly filled.
bool Type1_ReadProgram(const unsigned char *clear, size_t clearLength, const unsigned char *eexec,
                       size_t eexecLength, Type1Program *font, std::string *error) {
    *font = Type1Program();
    return ReadClear(clear, clearLength, font, error) &&
           ReadPrivate(Decipher(eexec, eexecLength), font, error);
}
