// The reader of the word index "command.Index". Every offset and count of the header is
// checked against the file when it is opened; a reference block is checked against the file
// before it is read, and a location of a document the index doesn't name is left out.
#include "kernel/utilities.h"
#include "model.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace {

constexpr size_t kSignatureSize = 2;
constexpr size_t kRecordExtra = 5; // reference offset and spare byte after the word
constexpr size_t kNameOffsetSize = 3;
constexpr size_t kBlockHeaderSize = 4;
constexpr uint32_t kDocumentStart = 0x8000;
// A name that leaves no room for "#page=" in a location text.
constexpr size_t kMaxDocumentName = kMaxLocationText - 6;

struct WordIndexState {
    FILE *file = nullptr;
    uint64_t size = 0;
    int shortest = 0;
    int longest = 0;
    uint32_t table[258] = {}; // the table of length L starts at table[L]
    int documents = 0;
    uint32_t names[kMaxIndexDocuments + 2] = {};
    bool located = false;
    std::string path;
};

WordIndexState &Index() {
    static WordIndexState state;
    return state;
}

bool ReadAt(uint64_t offset, void *buffer, size_t count) {
    WordIndexState &index = Index();
    if (offset > index.size || count > index.size - offset) return false;
    return fseeko(index.file, off_t(offset), SEEK_SET) == 0 &&
           fread(buffer, 1, count, index.file) == count;
}

uint32_t BigEndian(const unsigned char *bytes, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

bool SameNoCase(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// What is wrong with the header, or null: the tables and names must lie in order between
// the header's end and the file's end.
const char *ReadHeader(WordIndexState &index) {
    unsigned char lengths[2];
    if (!ReadAt(kSignatureSize, lengths, 2)) return "the header is cut";
    index.shortest = lengths[0];
    index.longest = lengths[1];
    if (index.shortest < 1 || index.shortest > index.longest) return "bad word lengths";
    const size_t tables = size_t(index.longest - index.shortest + 2);
    std::vector<unsigned char> bytes(tables * 4 + 2);
    uint64_t at = kSignatureSize + 2;
    if (!ReadAt(at, bytes.data(), bytes.size())) return "the header is cut";
    at += bytes.size();
    index.documents = int(BigEndian(bytes.data() + tables * 4, 2));
    if (index.documents > kMaxIndexDocuments) return "too many documents";
    std::vector<unsigned char> names(size_t(index.documents + 1) * kNameOffsetSize);
    if (!ReadAt(at, names.data(), names.size())) return "the header is cut";
    const uint64_t header_end = at + names.size();
    uint64_t previous = header_end;
    for (size_t i = 0; i < tables; ++i) {
        uint32_t offset = BigEndian(bytes.data() + i * 4, 4);
        if (offset < previous || offset > index.size) return "table offsets out of order";
        index.table[index.shortest + i] = offset;
        previous = offset;
    }
    previous = header_end;
    for (int d = 1; d <= index.documents + 1; ++d) {
        uint32_t offset = BigEndian(names.data() + (d - 1) * kNameOffsetSize, 3);
        if (offset < previous || offset > index.size) return "name offsets out of order";
        index.names[d] = offset;
        previous = offset;
    }
    return nullptr;
}

// The location text under way and the list it goes to.
struct LocationBuilder {
    std::vector<std::string> *locations;
    std::string text;
    int count = 0;

    void Flush() {
        if (!text.empty()) locations->push_back(text);
        text.clear();
    }
    void Start(int document) {
        Flush();
        std::string name;
        if (!WordIndex_DocumentName(document, &name)) return;
        text = name + kPageMark;
        count++;
    }
    void Page(uint32_t page) {
        if (!text.empty() && text.size() < kMaxPageListLength) text += std::to_string(page) + " ";
    }
};

} // namespace

std::string WordIndex_Locate() {
    WordIndexState &index = Index();
    if (index.located) return index.path;
    index.located = true;
    const char *found = TNSearch("${TEXDIR}/Update", kWordIndexName);
    if (!found) found = TNSearch(kDocumentFileType, kWordIndexName);
    if (found) {
        std::string path = found;
        NormalizePath(path.data());
        index.path = path;
    }
    LogMessage("Document Word Index File: ", found ? index.path.c_str() : "NOT FOUND");
    return index.path;
}

int WordIndex_Open(const char *path) {
    WordIndexState &index = Index();
    if (index.file) fclose(index.file);
    index.file = fopen(path, "rb");
    struct stat status;
    if (!index.file || fstat(fileno(index.file), &status) != 0 || !S_ISREG(status.st_mode)) {
        WordIndex_Close();
        LogMessage("ERROR: Can't open Word Index file: ", path);
        return 0;
    }
    index.size = uint64_t(status.st_size);
    char signature[kSignatureSize];
    if (!ReadAt(0, signature, kSignatureSize) || signature[0] != 'W' || signature[1] != 'X') {
        WordIndex_Close();
        LogMessage("ERROR: Invalid signature of Word Index file ", path);
        return 0;
    }
    if (const char *problem = ReadHeader(index)) {
        WordIndex_Close();
        LogMessage("ERROR: Invalid Word Index file: ",
                   (std::string(path) + " (" + problem + ")").c_str());
        return 0;
    }
    return 1;
}

void WordIndex_Close() {
    WordIndexState &index = Index();
    if (index.file) fclose(index.file);
    index.file = nullptr;
    index.size = 0;
    index.documents = 0;
    index.located = false;
    index.path.clear();
}

bool WordIndex_IsOpen() {
    return Index().file != nullptr;
}

int WordIndex_DocumentCount() {
    return Index().file ? Index().documents : 0;
}

uint32_t WordIndex_Find(const std::string &word) {
    WordIndexState &index = Index();
    const int length = int(word.size());
    if (!index.file || length < index.shortest || length > index.longest) return 0;
    const uint32_t base = index.table[length];
    const size_t record = size_t(length) + kRecordExtra;
    const int64_t count = (index.table[length + 1] - base) / record;
    int64_t lo = -1, hi = count;
    std::vector<unsigned char> bytes(record);
    while (hi - lo > 1) {
        const int64_t mid = (lo + hi) / 2;
        if (!ReadAt(base + uint64_t(mid) * record, bytes.data(), length + 4)) return 0;
        const int order = memcmp(word.data(), bytes.data(), size_t(length));
        if (order == 0) return BigEndian(bytes.data() + length, 4);
        (order < 0 ? hi : lo) = mid;
    }
    return 0;
}

bool WordIndex_DocumentName(int d, std::string *name) {
    WordIndexState &index = Index();
    if (!index.file || d < 1 || d > index.documents) {
        LogMessage("WARNING: Word index names no document ", std::to_string(d).c_str());
        return false;
    }
    const uint32_t length = index.names[d + 1] - index.names[d];
    if (length > kMaxDocumentName) {
        LogMessage("WARNING: Word index document name too long: ", std::to_string(d).c_str());
        return false;
    }
    const off_t position = ftello(index.file);
    name->assign(length, '\0');
    const bool read = ReadAt(index.names[d], name->data(), length);
    if (position >= 0) fseeko(index.file, position, SEEK_SET);
    return read;
}

int WordIndex_References(uint32_t offset, const std::string &word,
                         std::vector<std::string> *locations) {
    WordIndexState &index = Index();
    unsigned char header[kBlockHeaderSize];
    if (!index.file || !ReadAt(offset, header, kBlockHeaderSize)) {
        LogMessage("WARNING: Word index block past the end for ", word.c_str());
        return 0;
    }
    const uint32_t payload_size = BigEndian(header + 1, 3);
    const uint64_t label_at = uint64_t(offset) + kBlockHeaderSize;
    std::string label;
    std::vector<unsigned char> payload;
    if (label_at + header[0] + payload_size <= index.size) {
        label.assign(header[0], '\0');
        payload.assign(payload_size, 0);
    }
    if (label.size() != header[0] || !ReadAt(label_at, label.data(), label.size()) ||
        !ReadAt(label_at + label.size(), payload.data(), payload.size())) {
        LogMessage("WARNING: Word index block past the end for ", word.c_str());
        return 0;
    }
    if (!SameNoCase(label, word)) {
        LogMessage("ERROR: Mismatched References label: ", label.c_str());
        return 0;
    }
    LocationBuilder builder{locations, {}, 0};
    if (payload.empty()) return 0;
    if (payload[0] & 0x80) {
        bool current = false;
        for (size_t i = 0; i + 1 < payload.size(); i += 2) {
            const uint32_t item = BigEndian(&payload[i], 2);
            if (item & kDocumentStart) {
                builder.Start(int(item & ~kDocumentStart));
                current = true;
            } else if (current) {
                builder.Page(item);
            }
        }
    } else {
        int current = 0;
        for (size_t i = 0; i + 3 < payload.size(); i += 4) {
            const int document = int(BigEndian(&payload[i], 2));
            if (document != current) {
                builder.Start(document);
                current = document;
            }
            builder.Page(BigEndian(&payload[i + 2], 2));
        }
    }
    builder.Flush();
    return builder.count;
}

bool WordIndex_ReadWords(WordList *list) {
    WordIndexState &index = Index();
    if (!index.file) return false;
    const uint32_t start = index.table[index.shortest];
    const uint32_t end = index.table[index.longest + 1];
    list->block.assign(end - start, '\0');
    if (!ReadAt(start, list->block.data(), list->block.size())) return false;
    list->words.clear();
    for (int length = index.shortest; length <= index.longest; ++length) {
        const size_t record = size_t(length) + kRecordExtra;
        const uint32_t table = index.table[length] - start;
        const size_t count = (index.table[length + 1] - index.table[length]) / record;
        for (size_t r = 0; r < count; ++r) {
            char *word = list->block.data() + table + r * record;
            word[length] = '\0';
            if (strlen(word) != size_t(length) || strchr(word, '@')) {
                LogMessage("WARNING: Skipped index word: ", word);
                continue;
            }
            list->words.push_back(word);
            if (word[0] == '\\') list->tex_commands++;
            if (word[0] == '{') list->latex_environments++;
        }
    }
    auto key = [](const char *word) { return word + (*word == '\\' || *word == '{'); };
    std::stable_sort(list->words.begin(), list->words.end(),
                     [&](const char *a, const char *b) { return strcasecmp(key(a), key(b)) < 0; });
    return true;
}

int WordList_FindPrefix(const WordList &list, const std::string &text, bool exact) {
    const bool whole = !text.empty() && (text[0] == '\\' || text[0] == '{');
    int first = -1;
    for (size_t n = 0; n < list.words.size(); ++n) {
        const char *word = list.words[n];
        if (!whole && (*word == '\\' || *word == '{')) word++;
        if (strlen(word) < text.size() || strncasecmp(word, text.c_str(), text.size()) != 0)
            continue;
        if (!exact) return int(n);
        if (first < 0) first = int(n);
        if (text == word) return int(n);
    }
    return first;
}
