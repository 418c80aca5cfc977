// The keyword list of the documents' keyword files (".ddf") and the pool of chunks that holds
// its nodes and texts for the program's life.
#include "model.h"
#include "platform/profile.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

constexpr int32_t kChunkSize = 64000;
constexpr int kMaxChunks = 256;
constexpr size_t kMaxKeyword = 63;
constexpr size_t kMaxKeywordValue = 127;
constexpr const char *kKeywordSection = "Keywords";

struct Chunk {
    std::unique_ptr<char[]> bytes;
    int32_t used = 0;
};

struct KeywordState {
    std::vector<Chunk> chunks;
    KeywordEntry end{nullptr, nullptr, nullptr};
    KeywordEntry head{&end, "", nullptr};
};

KeywordState &Keywords() {
    static KeywordState state;
    return state;
}

const char *PoolCopy(const char *text) {
    const size_t size = strlen(text) + 1;
    char *copy = static_cast<char *>(ChunkPool_Alloc(int32_t(size), 1));
    if (copy) memcpy(copy, text, size);
    return copy;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// A key with "#" and two hexadecimal digits for a byte that an INI key can't hold.
std::string DecodeKey(const std::string &key) {
    std::string decoded;
    for (size_t i = 0; i < key.size(); ++i) {
        if (key[i] != '#') {
            decoded += key[i];
        } else if (i + 2 < key.size()) {
            decoded += char(HexValue(key[i + 1]) * 16 + HexValue(key[i + 2]));
            i += 2;
        } else if (i + 1 < key.size()) {
            decoded += char(HexValue(key[i + 1]));
            i += 1;
        }
    }
    return decoded;
}

} // namespace

void *ChunkPool_Alloc(int32_t count, int32_t size) {
    const int64_t n = int64_t(count) * size;
    if (n > kChunkSize || n <= 0) {
        char text[80];
        snprintf(text, sizeof text, "%d x %d = %lld", count, size, static_cast<long long>(n));
        LogMessage("PS ERROR: VM Range check in allocation ", text);
        return nullptr;
    }
    std::vector<Chunk> &chunks = Keywords().chunks;
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) {
        if (kChunkSize - chunk->used < n) continue;
        void *block = chunk->bytes.get() + chunk->used;
        chunk->used += int32_t(n);
        return block;
    }
    if (int(chunks.size()) >= kMaxChunks) {
        LogMessage("PS ERROR: VM Memory allocation out VM chunk limit");
        return nullptr;
    }
    Chunk chunk;
    chunk.bytes.reset(new (std::nothrow) char[kChunkSize]);
    if (!chunk.bytes) {
        LogMessage("PS ERROR: VM Allocation request to system failed");
        return nullptr;
    }
    chunk.used = int32_t(n);
    chunks.push_back(std::move(chunk));
    return chunks.back().bytes.get();
}

void Keyword_Add(const char *keyword, const char *destination, int record) {
    KeywordEntry *before = &Keywords().head;
    KeywordEntry *node = before->next;
    while (node->keyword && strcasecmp(node->keyword, keyword) < 0) {
        before = node;
        node = node->next;
    }
    if (!node->keyword || strcasecmp(node->keyword, keyword) != 0) {
        auto *entry = static_cast<KeywordEntry *>(ChunkPool_Alloc(1, sizeof(KeywordEntry)));
        const char *text = entry ? PoolCopy(keyword) : nullptr;
        if (!text) return;
        *entry = KeywordEntry{node, text, nullptr};
        before->next = entry;
        node = entry;
    }
    auto *target = static_cast<KeywordTarget *>(ChunkPool_Alloc(1, sizeof(KeywordTarget)));
    const char *text = target ? PoolCopy(destination) : nullptr;
    if (!text) return;
    *target = KeywordTarget{node->targets, text, record};
    node->targets = target;
}

void Load_Keys(const char *path, int record) {
    if (Halvik_Settings().trace) LogMessage("Loads Keys from file: ", path);
    for (const platform::ProfileEntry &entry : platform::profile_entries(path, kKeywordSection)) {
        const std::string &key = entry.key;
        const std::string keyword = DecodeKey(key);
        const std::string &value = entry.value;
        if (keyword.empty() || keyword.size() > kMaxKeyword ||
            keyword.find('\0') != std::string::npos || value.size() > kMaxKeywordValue) {
            LogMessage("ERROR: Unusable keyword in file: ",
                       (std::string(path) + ": " + key).c_str());
            continue;
        }
        if (value.empty()) {
            Keyword_Add(keyword.c_str(), key.c_str(), record);
            continue;
        }
        size_t start = 0;
        for (;;) {
            const size_t hash = value.find('#', start);
            Keyword_Add(keyword.c_str(), value.substr(start, hash - start).c_str(), record);
            if (hash == std::string::npos) break;
            start = hash + 1;
        }
    }
}

KeywordEntry *Keyword_First() {
    return Keywords().head.next;
}

KeywordEntry *Keyword_Find(const std::string &word) {
    for (KeywordEntry *node = Keyword_First(); node->keyword; node = node->next)
        if (strcasecmp(node->keyword, word.c_str()) == 0) return node;
    return nullptr;
}

void Keyword_Reset() {
    KeywordState &state = Keywords();
    state.chunks.clear();
    state.head.next = &state.end;
}
