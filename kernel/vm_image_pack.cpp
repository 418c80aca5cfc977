// The writer of start-up images (the layout is described in vm_image.cpp): the token table,
// string pool and token stream of a PostScript text, LZW compression and the cipher.
#include "kernel/file_internal.h"
#include "kernel/filter_internal.h"
#include "kernel/vm_image_internal.h"

#include <cstring>
#include <map>
#include <unordered_map>
#include <vector>

namespace {

constexpr int32_t kMaxPoolSize = 0xFFFFFF;
constexpr int32_t kMaxCount = kPSMaxLength;
constexpr size_t kBlockBytes = 2 * kIDEABlockUnits;

bool IsWhite(unsigned char c) {
    return c <= 32;
}
bool IsDelimiter(unsigned char c) {
    return strchr("()<>[]{}/%", c) != nullptr && c != 0;
}

// One item of the token stream: a bracket byte, or a range and an index into the table or
// the pool.
enum ItemKind { kBracket, kExecutable, kLiteral, kLookup, kString };
struct Item {
    ItemKind kind;
    int32_t index;
};

class Packer {
  public:
    explicit Packer(const std::string &text) : text_(text) {}

    PSNameId Tokenise(std::string *problem);
    PSNameId Body(std::string *body, std::string *problem) const;

  private:
    PSNameId Fail(PSNameId error, size_t at, const char *what, std::string *problem) const;
    int32_t Entry(const std::string &text);
    void AddString(const PSObject &string);
    PSNameId ScanSpan(size_t from, size_t to, PSObject *token) const;
    size_t StringEnd(size_t at) const;
    size_t RegularEnd(size_t at) const;
    PSNameId Regular(size_t from, size_t to);

    const std::string &text_;
    std::vector<std::string> entries_;
    std::map<std::string, int32_t> entryIndex_;
    std::vector<std::string> strings_;
    std::map<std::string, int32_t> stringIndex_;
    std::vector<Item> items_;
};

PSNameId Packer::Fail(PSNameId error, size_t at, const char *what, std::string *problem) const {
    size_t line = 1;
    for (size_t i = 0; i < at && i < text_.size(); ++i)
        line += text_[i] == '\n';
    *problem = "line " + std::to_string(line) + ": " + what + " (" + PS_nametext(error) + ")";
    return error;
}

int32_t Packer::Entry(const std::string &text) {
    auto found = entryIndex_.find(text);
    if (found != entryIndex_.end()) return found->second;
    int32_t index = int32_t(entries_.size());
    entries_.push_back(text);
    entryIndex_[text] = index;
    return index;
}

void Packer::AddString(const PSObject &string) {
    std::string bytes(reinterpret_cast<const char *>(string.value.string), string.length);
    auto found = stringIndex_.find(bytes);
    int32_t index = int32_t(strings_.size());
    if (found != stringIndex_.end()) {
        index = found->second;
    } else {
        strings_.push_back(bytes);
        stringIndex_[bytes] = index;
    }
    items_.push_back({kString, index});
}

// The one token the kernel's scanner makes of the text from to to.
PSNameId Packer::ScanSpan(size_t from, size_t to, PSObject *token) const {
    int32_t slot;
    PSNameId error = PS_stringfile(reinterpret_cast<const unsigned char *>(text_.data() + from),
                                   int32_t(to - from), &slot);
    if (error) return error;
    error = PS_token(slot, token, 1);
    // a token that ends before the span would lose the rest
    if (!error && PS_fileposition(slot) != int32_t(to - from)) error = PSErr.syntaxerror;
    (void)PS_closefile(slot); // our open slot: can't fail
    return error == PSErr.endoffile ? PSErr.syntaxerror : error;
}

// The end of the string token at at ("(", "<" or "<~"), or npos when it does not end.
size_t Packer::StringEnd(size_t at) const {
    const std::string &t = text_;
    if (t[at] == '<') {
        if (at + 1 < t.size() && t[at + 1] == '~') {
            size_t end = t.find("~>", at + 2);
            return end == std::string::npos ? end : end + 2;
        }
        size_t end = t.find('>', at + 1);
        return end == std::string::npos ? end : end + 1;
    }
    int depth = 0;
    for (size_t i = at + 1; i < t.size(); ++i) {
        if (t[i] == '\\') {
            ++i;
        } else if (t[i] == '(') {
            ++depth;
        } else if (t[i] == ')' && depth-- == 0) {
            return i + 1;
        }
    }
    return std::string::npos;
}

// The end of the regular token at at: its first byte (with a second "/" after a "/"), then
// regular bytes up to the token buffer's length.
size_t Packer::RegularEnd(size_t at) const {
    const std::string &t = text_;
    size_t end = at + 1;
    if (t[at] == '/' && end < t.size() && t[end] == '/') ++end;
    while (end < t.size() && end - at < size_t(kPSMaxRegularToken) &&
           !IsWhite((unsigned char)t[end]) && !IsDelimiter((unsigned char)t[end])) {
        ++end;
    }
    return end;
}

// Names become table entries that scan back to the same name; numbers keep their text.
PSNameId Packer::Regular(size_t from, size_t to) {
    std::string token = text_.substr(from, to - from);
    if (token.compare(0, 2, "//") == 0) {
        items_.push_back({kLookup, Entry(token.substr(1))});
        return 0;
    }
    if (token[0] == '/') {
        items_.push_back({kLiteral, Entry(token)});
        return 0;
    }
    PSObject object;
    PSNameId error = ScanSpan(from, to, &object);
    if (error) return error;
    int type = PS_type(object);
    if (type != kNameType && type != kIntegerType && type != kRealType) return PSErr.syntaxerror;
    items_.push_back({type == kNameType ? kExecutable : kLiteral, Entry(token)});
    return 0;
}

PSNameId Packer::Tokenise(std::string *problem) {
    const std::string &t = text_;
    for (size_t at = 0; at < t.size();) {
        unsigned char c = (unsigned char)t[at];
        unsigned char next = at + 1 < t.size() ? (unsigned char)t[at + 1] : 0;
        if (IsWhite(c)) {
            ++at;
        } else if (c == '%') {
            at = t.find_first_of("\r\n", at);
        } else if (const char *bracket = strchr(kVMBrackets, c); bracket && c) {
            items_.push_back({kBracket, int32_t(kVMFirstBracketByte + (bracket - kVMBrackets))});
            ++at;
        } else if ((c == '<' || c == '>') && next == c) {
            items_.push_back({kExecutable, Entry(t.substr(at, 2))});
            at += 2;
        } else if (c == '(' || c == '<') {
            size_t end = StringEnd(at);
            if (end == std::string::npos) {
                return Fail(PSErr.syntaxerror, at, "a string does not end", problem);
            }
            PSObject string;
            PSNameId error = ScanSpan(at, end, &string);
            if (error) return Fail(error, at, "a string can't be scanned", problem);
            AddString(string);
            at = end;
        } else {
            size_t end = RegularEnd(at);
            PSNameId error = Regular(at, end);
            if (error) return Fail(error, at, "a token can't be scanned", problem);
            at = end;
        }
    }
    return 0;
}

void PutCount(std::string &out, int32_t n, unsigned char mask) {
    out += char((n & 0xFF) ^ mask);
    out += char(n >> 8);
}

// Three bytes: the low one masked, then the high, then the middle one.
void PutOffset(std::string &out, int32_t n, unsigned char mask) {
    out += char((n & 0xFF) ^ mask);
    out += char(n >> 16);
    out += char((n >> 8) & 0xFF);
}

PSNameId Packer::Body(std::string *body, std::string *problem) const {
    std::vector<std::string> entries = entries_;
    if (entries.empty()) entries.push_back("0"); // an image holds at least one entry
    int32_t n = int32_t(entries.size());
    int64_t s = int64_t(strings_.size());
    if (n > kMaxCount || s > kMaxCount || 3 * int64_t(n) + s - 1 > kVMMaxCode) {
        *problem = "too many names, numbers and strings for an image";
        return PSErr.limitcheck;
    }
    std::string pool;
    PutCount(pool, int32_t(s), kVMMaskCount);
    int64_t offset = 2 + 3 * s;
    for (const std::string &string : strings_) {
        PutOffset(pool, int32_t(offset), kVMMaskOffset);
        offset += int64_t(string.size());
    }
    if (offset > kMaxPoolSize) {
        *problem = "the strings are too long for an image";
        return PSErr.limitcheck;
    }
    for (const std::string &string : strings_) {
        for (char byte : string)
            pool += char(byte ^ kVMMaskStringByte);
    }
    PutOffset(*body, int32_t(pool.size()), kVMMaskPoolSize);
    *body += pool;
    PutCount(*body, n, kVMMaskCount);
    for (const std::string &entry : entries) {
        *body += char(entry.size() ^ kVMMaskTextLength);
        for (char byte : entry)
            *body += char(byte ^ kVMMaskTextByte);
    }
    const int32_t base[] = {0, 0, n, 2 * n, 3 * n};
    for (const Item &item : items_) {
        int32_t code = base[item.kind] + item.index;
        if (item.kind == kBracket || code < kVMFirstWideByte) {
            *body += char(code);
        } else {
            *body += char(kVMFirstWideByte + (code >> 8));
            *body += char(code & 0xFF);
        }
    }
    return 0;
}

// Codes of the widths the decoder reads, most significant bit first.
class CodeWriter {
  public:
    explicit CodeWriter(std::string &out) : out_(out) {}
    void Put(int code) {
        bits_ = bits_ << width_ | uint32_t(code);
        count_ += width_;
        while (count_ >= 8) {
            count_ -= 8;
            out_ += char((bits_ >> count_) & 0xFF);
        }
        bits_ &= (1u << count_) - 1;
    }
    // A data code; the decoder adds an entry for each but the first after a clear.
    void Data(int code) {
        Put(code);
        if (!first_ && ++next_ >= (1 << width_) - 1 && width_ < kLZWMaxWidth) ++width_;
        first_ = false;
    }
    void Clear() {
        Put(kLZWClear);
        width_ = kLZWFirstWidth;
        next_ = kLZWFirstFree;
        first_ = true;
    }
    void Finish() {
        Put(kLZWEnd);
        if (count_ > 0) out_ += char((bits_ << (8 - count_)) & 0xFF);
    }

  private:
    std::string &out_;
    uint32_t bits_ = 0;
    int count_ = 0;
    int width_ = kLZWFirstWidth;
    int next_ = kLZWFirstFree; // the decoder's next free code
    bool first_ = true;
};

std::string Compress(const std::string &data) {
    std::string out;
    CodeWriter writer(out);
    std::unordered_map<uint32_t, uint16_t> table;
    int next = kLZWFirstFree;
    writer.Clear();
    int current = -1;
    for (char byte : data) {
        unsigned char c = (unsigned char)byte;
        if (current < 0) {
            current = c;
            continue;
        }
        uint32_t key = uint32_t(current) << 8 | c;
        auto found = table.find(key);
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        writer.Data(current);
        if (next < kLZWTableSize) {
            table[key] = uint16_t(next++);
        } else {
            writer.Clear();
            table.clear();
            next = kLZWFirstFree;
        }
        current = c;
    }
    if (current >= 0) writer.Data(current);
    writer.Finish();
    return out;
}

} // namespace

PSNameId kernel::pack_vm_image(const std::string &text, const char *startup, std::string *image,
                               std::string *problem) {
    bool tokens = startup[0] == '/';
    std::string body;
    if (tokens) {
        Packer packer(text);
        PSNameId error = packer.Tokenise(problem);
        if (!error) error = packer.Body(&body, problem);
        if (error) return error;
    } else {
        body = text;
    }
    if (body.size() > UINT32_MAX) {
        *problem = "the file is too long for an image";
        return PSErr.limitcheck;
    }
    std::string data(reinterpret_cast<const char *>(kVMImageCheck), sizeof kVMImageCheck);
    for (int shift = 0; shift < 32; shift += 8)
        data += char((body.size() >> shift) & 0xFF);
    data += body;
    *image = seal_vm_image(Compress(data), startup);
    return 0;
}

std::string kernel::seal_vm_image(const std::string &lzw, const char *startup) {
    bool tokens = startup[0] == '/';
    std::string cipher = lzw;
    cipher.resize((cipher.size() + kBlockBytes - 1) / kBlockBytes * kBlockBytes, '\0');
    uint16_t key[kIDEAKeyUnits];
    VMImage_Key(startup + tokens, key);
    unsigned char *bytes = reinterpret_cast<unsigned char *>(cipher.data());
    // padded to whole blocks: can't fail
    (void)IDEA_Encrypt(bytes, bytes, key, int32_t(cipher.size() / 2));
    std::string image(reinterpret_cast<const char *>(kVMImageMagic), sizeof kVMImageMagic);
    image += char(tokens ? kVMImageTokens : kVMImageText);
    return image + cipher;
}
