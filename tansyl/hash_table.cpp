// Chained hash tables in the arena.
#include "tansyl/tansyl_internal.h"

#include <algorithm>
#include <array>
#include <strings.h>

namespace {

// Entry: next, value, key text.
constexpr int32_t kEntryKey = 8;
// A table larger than this is not one of ours.
constexpr int32_t kMaxBuckets = 1 << 20;

// The bucket word of the key, or -1 when the table is not sound.
int32_t bucket_of(int32_t table, std::string_view key) {
    int32_t buckets = tns_get32(table);
    if (table <= 0 || buckets <= 0 || buckets > kMaxBuckets || !tns_at(table, 4 + 4LL * buckets))
        return -1;
    return table + 4 + 4 * tns_hash(key, buckets);
}

// A chain of a corrupted block must still end: no chain is longer than the arena holds entries.
int32_t max_chain() {
    return tns_header()->arena_top / (kEntryKey + 1) + 1;
}

bool entry_sound(int32_t entry) {
    return tns_at(entry, kEntryKey) && tns_text(entry + kEntryKey);
}

} // namespace

// Each byte with ASCII letters folded to capitals.
constexpr std::array<uint8_t, 256> kFolded = [] {
    std::array<uint8_t, 256> folded{};
    for (int c = 0; c < 256; ++c)
        folded[c] = uint8_t(c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c);
    return folded;
}();

int32_t tns_hash(std::string_view key, int32_t buckets) {
    // Every process must give a key the same bucket, whatever its locale: ASCII letters fold
    // to capitals, other bytes stay; h = 2h + c for each, modulo buckets. h is kept in 64 bits
    // and reduced after each run of kRun characters: below 2^20 after a reduction, it stays
    // below 2^(21 + kRun) through the run.
    constexpr size_t kRun = 40;
    const uint64_t b = static_cast<uint32_t>(buckets);
    uint64_t h = 0;
    const unsigned char *c = reinterpret_cast<const unsigned char *>(key.data());
    for (size_t at = 0; at < key.size();) {
        size_t end = std::min(key.size(), at + kRun);
        for (; at + 4 <= end; at += 4)
            h = 16 * h + 8 * kFolded[c[at]] + 4 * kFolded[c[at + 1]] + 2 * kFolded[c[at + 2]] +
                kFolded[c[at + 3]];
        for (; at < end; ++at)
            h = 2 * h + kFolded[c[at]];
        h %= b;
    }
    return static_cast<int32_t>(h);
}

int32_t tns_hash_new(int32_t buckets) {
    if (buckets <= 0 || buckets > kMaxBuckets) return -1;
    int32_t table = tns_arena_alloc(4 + 4 * buckets);
    if (table < 0) return -1;
    // The arena above the mark is reused after a reload: clear the buckets.
    std::memset(tns_data() + table + 4, 0, 4 * static_cast<size_t>(buckets));
    tns_set32(table, buckets);
    return table;
}

namespace {

// Writes a new entry and links it at the end of the chain that link leads into; -1 when the
// arena is full.
int32_t append_entry(int32_t link, std::string_view key, int32_t value) {
    size_t length = key.size();
    int32_t entry = tns_arena_alloc(static_cast<int32_t>(kEntryKey + length + 1));
    if (entry < 0) return -1;
    // the arena gave the whole entry: it is written in place
    char *at = tns_data() + entry;
    std::memset(at, 0, 4);
    std::memcpy(at + 4, &value, 4);
    std::memcpy(at + kEntryKey, key.data(), length);
    at[kEntryKey + length] = 0;
    // Linked last, so a reader never meets a half-written entry.
    for (int32_t steps = max_chain(); tns_get32(link) != 0 && steps > 0; --steps) {
        int32_t next = tns_get32(link);
        if (!entry_sound(next)) break;
        link = next;
    }
    tns_set32(link, entry);
    return entry;
}

} // namespace

int32_t tns_hash_add(int32_t table, std::string_view key, int32_t value) {
    int32_t link = bucket_of(table, key);
    return link < 0 ? -1 : append_entry(link, key, value);
}

TNSHashAppender::TNSHashAppender(int32_t table) {
    if (bucket_of(table, "") < 0) return;
    table_ = table;
    tails_.assign(size_t(tns_get32(table)), 0);
}

int32_t TNSHashAppender::add(std::string_view key, int32_t value) {
    if (table_ <= 0) return -1;
    int32_t bucket = tns_hash(key, int32_t(tails_.size()));
    int32_t &tail = tails_[size_t(bucket)];
    // an entry's next word is its first
    int32_t entry = append_entry(tail ? tail : table_ + 4 + 4 * bucket, key, value);
    if (entry > 0) tail = entry;
    return entry;
}

int32_t tns_hash_entry(int32_t table, const char *key) {
    int32_t link = bucket_of(table, key);
    if (link < 0) return 0;
    int32_t entry = tns_get32(link);
    for (int32_t steps = max_chain(); entry != 0 && steps > 0; --steps) {
        if (!entry_sound(entry)) return 0;
        if (strcasecmp(tns_data() + entry + kEntryKey, key) == 0) return entry;
        entry = tns_get32(entry);
    }
    return 0;
}

int32_t tns_hash_find(int32_t table, const char *key) {
    int32_t entry = tns_hash_entry(table, key);
    return entry ? tns_hash_entry_value(entry) : 0;
}

bool tns_hash_intact(int32_t table) {
    int32_t buckets = tns_get32(table);
    if (bucket_of(table, "") < 0) return false;
    for (int32_t bucket = 0; bucket < buckets; ++bucket) {
        int32_t entry = tns_get32(table + 4 + 4 * bucket);
        int32_t steps = max_chain();
        for (; entry != 0 && steps > 0; --steps) {
            if (entry >= tns_header()->arena_top || !entry_sound(entry)) return false;
            entry = tns_get32(entry);
        }
        if (entry != 0) return false;
    }
    return true;
}

void tns_hash_each(int32_t table, const char *key,
                   const std::function<bool(int32_t entry)> &visit) {
    int32_t link = bucket_of(table, key);
    if (link < 0) return;
    int32_t entry = tns_get32(link);
    for (int32_t steps = max_chain(); entry != 0 && steps > 0; --steps) {
        if (!entry_sound(entry)) return;
        if (strcasecmp(tns_data() + entry + kEntryKey, key) == 0 && !visit(entry)) return;
        entry = tns_get32(entry);
    }
}
