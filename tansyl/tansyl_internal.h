// Inside Tansyl: the layout of the shared block, this process's state, the
// lock, the arena, the hash tables and lists of the arena, and the library's
// own log. Every reference stored in the block is an offset from the start of
// its data area; offset 0 never names a live object.
#pragma once

#include "tansyl/tansyl.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The block.
inline constexpr int32_t kTNSLayoutVersion = 9;
inline constexpr int32_t kTNSBlockSize = 8000000;
inline constexpr int32_t kTNSHeaderSize = 128;
inline constexpr int32_t kTNSDataSize = kTNSBlockSize - kTNSHeaderSize;
inline constexpr int32_t kTNSLastByte = kTNSBlockSize - 129;
inline constexpr const char *kTNSCacheMemoryName = "Tarnel TeX 9 Cache Memory";

// The message ring (its capacity and text size are in tansyl.h).
// Red, green, blue, kind, then the text and its NUL.
inline constexpr int32_t kTNSSlotSize = 4 + kTNSSlotTextSize + 1;
inline constexpr int32_t kTNSRingEntries = kTNSRingCapacity + 1;

// The frame registry: the slots, then the atom table of the frame names.
inline constexpr int32_t kTNSFrameSlots = 128;
// u16 name atom, u32 window, u32 process id, u64 process start time.
inline constexpr int32_t kTNSFrameSlotSize = 18;
inline constexpr int32_t kTNSAtomNameSize = 256;
inline constexpr int32_t kTNSFrameRegistrySize =
    kTNSFrameSlots * kTNSFrameSlotSize + kTNSFrameSlots * kTNSAtomNameSize;

inline constexpr int32_t kTNSConsoleTrackingSize = 2704;
inline constexpr int32_t kTNSImageCacheSize = 32768;

// Buckets of the settings tables.
inline constexpr int32_t kTNSCommonBuckets = 711;
inline constexpr int32_t kTNSSectionBuckets = 31;
inline constexpr int32_t kTNSKeyBuckets = 97;

// A setting holds at most this many characters.
inline constexpr size_t kTNSValueSize = 255;
inline constexpr size_t kTNSProgramNameSize = 63;
// Lines of a configuration file or database that could not be used: count, first line, file.
inline constexpr const char *kTNSLinesIgnored =
    "WARNING: Lines ignored (%d, the first is line %d) in ";
// tns_log keeps text and detail within this many characters.
inline constexpr size_t kTNSLogTextSize = 255;

// Values of a settings key table.
inline constexpr int32_t kTNSNotCached = 0;
inline constexpr int32_t kTNSAbsent = 1;

extern const char *const kTNSOutOfSharedMemory;

// The 32 header words.
struct TNSSharedHeader {
    int32_t version;
    int32_t arena_top;
    int32_t arena_mark;
    int32_t last_byte;
    int32_t trace;
    int32_t common_file;
    int32_t common_table;
    int32_t section_table;
    int32_t format_root;
    int32_t file_database;
    int32_t alias_table;
    int32_t database_folders;
    int32_t mirrors;
    int32_t import_moderated;
    int32_t ring_capacity;
    int32_t ring_held;
    int32_t ring_table;
    int32_t slot_text_size;
    TNSMessageCounters counters;
    int32_t user_profile;
    int32_t reserved;
    int32_t frame_registry_size;
    int32_t frame_registry;
    int32_t pool_bottom;
    int32_t console_tracking;
    int32_t image_cache_size;
    int32_t image_cache;
    int32_t appdata;
    int32_t network_index;
};
static_assert(sizeof(TNSSharedHeader) == kTNSHeaderSize);

// What each process keeps for itself.
struct TNSProcessState {
    bool loaded = false;
    char program_name[kTNSProgramNameSize + 1] = {};
    // Index 0 for TNSearch, 1 for TNSFind.
    int auto_make[2] = {};
    int auto_download[2] = {};
    // A restricted request runs: nothing is made or downloaded, and a miss is not
    // remembered, so that a later search may still make the file.
    bool search_only = false;
    int wait_pass_msg = 0;
    TNSStateNotifier notifier = nullptr;
    bool trace = false;
    bool standard_error = false;
    // The host program; programs it starts are looked for beside it.
    std::string host_path;
    std::string common_file;
    std::string user_profile;
};
// Made on first use: the library starts from a load-time constructor, which
// runs before the dynamic initialisation of the library's globals.
inline TNSProcessState &tns_state() {
    static TNSProcessState state;
    return state;
}

// The mapped block; null while the library is not loaded.
extern char *tns_block;

inline TNSSharedHeader *tns_header() {
    return reinterpret_cast<TNSSharedHeader *>(tns_block);
}
inline char *tns_data() {
    return tns_block + kTNSHeaderSize;
}

// size bytes at offset, or null when they don't lie inside the data area.
inline char *tns_at(int64_t offset, int64_t size) {
    if (!tns_block || offset < 0 || size < 0 || offset + size > kTNSDataSize) return nullptr;
    return tns_data() + offset;
}

// The NUL-terminated text at offset, or null when it does not end inside the data area.
inline const char *tns_text(int32_t offset) {
    const char *text = tns_at(offset, 1);
    return text && std::memchr(text, 0, kTNSDataSize - offset) ? text : nullptr;
}

// Arena words are not aligned; out-of-range reads give 0 ("none").
inline int32_t tns_get32(int32_t offset) {
    int32_t value = 0;
    if (const char *at = tns_at(offset, 4)) std::memcpy(&value, at, 4);
    return value;
}
inline void tns_set32(int32_t offset, int32_t value) {
    if (char *at = tns_at(offset, 4)) std::memcpy(at, &value, 4);
}

// The recursive cache mutex. A lock whose last holder ended without unlocking
// repairs the block and logs a warning. False when the lock can't be taken.
bool tns_lock();
void tns_unlock();

class TNSLock {
  public:
    TNSLock() : held_(tns_lock()) {}
    ~TNSLock() {
        if (held_) tns_unlock();
    }
    TNSLock(const TNSLock &) = delete;
    TNSLock &operator=(const TNSLock &) = delete;
    // Locked and the block is there.
    explicit operator bool() const { return held_ && tns_block; }

  private:
    bool held_;
};

// Library start and end for a host program at host_path (the library's
// constructor passes the running executable).
int tns_process_attach(const char *host_path);
void tns_process_detach();

// The arena, with the lock held: -1 when it would reach the string pool.
int32_t tns_arena_alloc(int32_t size);
int32_t tns_arena_strdup(const char *text);

// TNSHashTable: bucket count n, then n offsets of chains of TNSHashEntry
// {next, value, key text}. Keys compare without regard to ASCII case.
int32_t tns_hash(std::string_view key, int32_t buckets);
int32_t tns_hash_new(int32_t buckets);
// Adds at the tail of the key's chain, so the first definition wins; the entry or -1.
int32_t tns_hash_add(int32_t table, std::string_view key, int32_t value);
// Many adds in a row to one table, as tns_hash_add makes them: the table is checked once and
// the last entry of each chain it has seen is kept, so that an add walks a chain once.
class TNSHashAppender {
  public:
    explicit TNSHashAppender(int32_t table);
    // The new entry, or -1 when the table is not sound or the arena is full.
    int32_t add(std::string_view key, int32_t value);

  private:
    int32_t table_ = 0;
    std::vector<int32_t> tails_; // 0: no entry of this run in the chain yet
};
// The first entry of the key, 0 when there is none.
int32_t tns_hash_entry(int32_t table, const char *key);
// The value of the first entry of the key, 0 when there is none.
int32_t tns_hash_find(int32_t table, const char *key);
inline int32_t tns_hash_entry_value(int32_t entry) {
    return tns_get32(entry + 4);
}
inline void tns_hash_set_entry_value(int32_t entry, int32_t value) {
    tns_set32(entry + 4, value);
}
// Whether every chain of the table stays inside the arena and ends.
bool tns_hash_intact(int32_t table);

// TNSList {first node, node count, name text}; nodes are {next, value, text}.
int32_t tns_list_new(const char *name);
bool tns_list_intact(int32_t list);

// The library's own diagnostics: "TNS-<program>: " and text, then as much of
// detail as fits. May be called with the lock held.
void tns_log(const char *text, const char *detail);

// Settings, with the lock held.
bool tns_get_value(const char *section, const char *key, std::string &value);
void tns_set_value(const char *section, const char *key, const char *value, bool write);
bool tns_get_var(const char *name, std::string &value);
void tns_load_configuration();
bool tns_configuration_intact();
std::string tns_special_folder(int csidl);
// The first TEXMF.INI met walking up from the host program's folder, or "".
std::string tns_locate_common_file(const std::string &host_path);
// Finds or makes the user folder and profile; words 30 and 22. A problem text
// to log once the ring exists goes to problem, a box to show after the lock
// is released to box_text.
void tns_locate_user_profile(std::string &problem, std::string &box_text);
extern const char *const kTNSCantCreateDirectoryCaption;

// Texts handed to callers that must not change under them: kept for the life of the process.
const char *tns_keep(const std::string &text);

// The message ring, with the lock held.
bool tns_ring_layout();
int tns_message_add(const char *prefix, const char *text, int kind);
void tns_ring_repair();

// The frame registry, string pool and raw areas, with the lock held.
bool tns_frames_layout();
void tns_frames_forget_process();
void tns_pool_clear();
void tns_pool_repair();
bool tns_areas_layout();
void notify_state(const char *text);

// ---- The TeX tree search, the file-name databases, mirrors and the request language ----

extern const char *const kTNSCantDetermineFormat;

// The trace of searches, expansions and loads ("!Trace").
inline void tns_trace(const char *text, const std::string &detail) {
    if (tns_state().trace) tns_log(text, detail.c_str());
}
inline bool tns_separator(char c) {
    return c == '/' || c == '\\';
}

// Room of an expansion for formats and requests, and for mirrors.
inline constexpr size_t kTNSExpansionRoom = 4096;
inline constexpr size_t kTNSMirrorRoom = 128;
// Accepted elements of one path list.
inline constexpr size_t kTNSMaxPathElements = 64;
// Mode index of a search: 0 for TNSearch, 1 for TNSFind.
inline constexpr int kTNSInternalSearch = 0;
inline constexpr int kTNSExternalSearch = 1;

// List nodes {next, value, text}. With the lock held.
// The node of key, moved to the front of the list; 0 when there is none.
int32_t tns_list_find(int32_t list, const char *key);
// The first node of key gets the value, else a new node goes in front; the node or -1.
int32_t tns_list_set(int32_t list, const char *key, int32_t value);
// A node of no list yet; -1 when the arena is full.
int32_t tns_node_new(const char *text, int32_t value);
inline constexpr int32_t kTNSNodeText = 8;
// Whether a node's header and the first byte of its text lie in the arena; with whole_text,
// whether its text ends there too.
inline bool tns_node_sound(int32_t node, bool whole_text = true) {
    return node > 0 && node < tns_header()->arena_top && tns_at(node, kTNSNodeText + 1) &&
           (!whole_text || tns_text(node + kTNSNodeText));
}
// Calls visit(node) for each node of the chain from first until it returns false; false when
// the chain is damaged (the walk stops there). Without whole_texts, the visitor checks the
// texts that it reads beyond their first byte.
template <class Visit> bool tns_chain_each(int32_t first, Visit &&visit, bool whole_texts = true) {
    // slow follows at half speed: meeting it means the chain runs in a circle. A chain of a
    // damaged block must still end: no chain holds more nodes than the arena.
    int32_t node = first, slow = first;
    for (int32_t steps = 1; node != 0; ++steps) {
        if (steps > tns_header()->arena_top / (kTNSNodeText + 1) + 1 ||
            !tns_node_sound(node, whole_texts))
            return false;
        if (!visit(node)) return true;
        node = tns_get32(node);
        if (steps % 2 == 0) slow = tns_get32(slow);
        if (node != 0 && node == slow) return false;
    }
    return true;
}
// Appends a new node to the chain whose first node is *first; false when it can't.
bool tns_chain_append(int32_t *first, const char *text, int32_t value);
inline int32_t tns_list_first(int32_t list) {
    return tns_get32(list);
}
inline const char *tns_list_name(int32_t list) {
    return tns_text(list + 8);
}
inline int32_t tns_node_value(int32_t node) {
    return tns_get32(node + 4);
}
inline void tns_node_set_value(int32_t node, int32_t value) {
    tns_set32(node + 4, value);
}
inline const char *tns_node_text(int32_t node) {
    return tns_text(node + kTNSNodeText);
}

// Calls visit for every entry of key, in chain order, until it returns false.
void tns_hash_each(int32_t table, const char *key, const std::function<bool(int32_t entry)> &visit);
inline const char *tns_hash_entry_key(int32_t entry) {
    return tns_text(entry + 8);
}

// Path expressions, with the lock held.
std::string tns_expand_variables(const std::string &source, size_t room);
std::vector<std::string> tns_brace_expand(const std::string &text);
// The accepted elements of an expanded path list.
std::vector<std::string> tns_split_path(const std::string &expanded);
// '\' as '/', doubled separators, "." and ".." folded away (a ".." above the start stays).
std::string tns_normalise_path(const std::string &path);
// Whether a normalised path lies inside the normalised folder root.
bool tns_path_inside(const std::string &path, const std::string &root);

// TNSFormat: the offsets of its four words.
inline constexpr int32_t kTNSFormatCache = 0;
inline constexpr int32_t kTNSFormatPaths = 4;
inline constexpr int32_t kTNSFormatExtensions = 8;
inline constexpr int32_t kTNSFormatCommand = 12;
inline constexpr int32_t kTNSFormatSize = 16;
// Result cache values below the offset of a path.
inline constexpr int32_t kTNSForgotten = 0;
inline constexpr int32_t kTNSKnownAbsent = 1;

// The search. tns_get_format runs with the lock held and gives 0 when no format can be built.
int32_t tns_get_format(const char *program, const char *type);
const char *tns_search(const char *type, const char *name, int mode);
// Forgets the cached result of (type, name) in every program; the number forgotten.
int tns_recycle(const char *type, const char *name);
// Whether the formats, databases and mirrors of the block are sound.
bool tns_search_intact();

// The file-name databases, aliases and network index, with the lock held. A configuration
// load leaves them pending (header word 9 kTNSDatabasesPending) unless there is a network
// index; the first lookup, new file or report that needs them reads them.
inline constexpr int32_t kTNSDatabasesPending = -1;
void tns_load_databases();
void tns_read_pending_databases();
struct TNSLookup {
    bool covered = false;
    // Paths of the database entries that match, to be probed on disk.
    std::vector<std::string> candidates;
};
TNSLookup tns_db_lookup(const std::string &name, const std::string &folder);
bool tns_in_db_dir(const char *folder, const char *path);
bool tns_match_path(const char *candidate, const char *pattern);
// Enters a created file into the database that covers its folder and its ls-R.
void tns_db_add_file(const std::string &folder, const std::string &file);
bool tns_databases_intact();

// Mirrors: the list is loaded with the lock held; a copy takes it itself.
void tns_load_mirrors();
std::string tns_mirror_file(const std::string &path);

// Automatic making and downloading: whether a make ran, whether a package was installed.
bool tns_make_file(const char *command, const char *name, int mode);
bool tns_download_package(const char *reference, int mode);
