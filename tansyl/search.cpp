// The TeX tree search: the formats of (program, file type) with their result
// caches shared by all programs, the search of a path list in the databases
// and on disk, the definition search, TNSearch and TNSNewFile.
#include "tansyl/tansyl_internal.h"

#include "platform/folders.h"
#include "platform/profile.h"

#include <filesystem>
#include <set>
#include <strings.h>

// Finds files and definitions for a program and file type. A search takes the format of that pair,
// answers from its result cache where it can, and otherwise copies the format out of the shared
// block, gives up the lock and walks the path elements through databases and disk. The outcome is
// then cached under a fresh lock, so the format has to be looked up again by name at that point.
// Recycling or announcing a new file marks cached outcomes as forgotten, which makes the next
// search look again. Formats, caches and their texts are int32_t offsets into the block, and zero
// stands for none.
const char *const kTNSCantDetermineFormat = "[Can't determine Format]";

namespace {

constexpr const char *kTNSSection = "TNS";
constexpr const char *kDefaultProgram = "TNS";
// A quoted name keeps at most this many characters, a definition at most this many.
constexpr size_t kQuotedNameSize = 127;
constexpr size_t kDefinitionSize = 259;
// Folders below a recursive element are scanned at most this deep.
constexpr int kMaxScanDepth = 64;

// The texts of this group go to tns_log, with the name they concern as second argument or null
// where there is none to show.
constexpr const char *kNoPath = "There is no path for file type: ";
constexpr const char *kMemoryProblem = "ERROR: Memory Allocation problem";
constexpr const char *kCantDownload = "ERROR: Can't download ";
constexpr const char *kNameLeaves = "ERROR: File name leaves the search folders: ";
constexpr const char *kAbsentDirectory = "WARNING: absent directory: ";
constexpr const char *kNotDirectory = "WARNING: is not a directory: ";
constexpr const char *kCantAccess = "ERROR: Can't access directory: ";
constexpr const char *kNewFile = "TNSNewFile: ";
constexpr const char *kBadNewFile = "ERROR: TNSNewFile: control characters in file name: ";
constexpr const char *kClearing = "TNSNewFile: Clearing Requests for: ";
constexpr const char *kClearingShortcut = "TNSNewFile: Clearing shortcut: ";

// The texts from here on go to tns_trace; kNoFile and kNoPathValue take the place of a value that
// is empty or not configured.
constexpr const char *kGettingType = "INFO: Getting file Type path: ";
constexpr const char *kTypeGot = "INFO: file Type path got.";
constexpr const char *kSearchFile = "Search File: ";
constexpr const char *kSearchDefinition = "Search Definition: ";
constexpr const char *kCheckDirectory = "Check directory: ";
constexpr const char *kRecursiveSearch = "Recursive search: ";
constexpr const char *kScan = "Scan: ";
constexpr const char *kScanOk = "OK: ";
constexpr const char *kFileResult = "File: ";
constexpr const char *kNoFile = "NONE";
constexpr const char *kLookForFormat = "Look for a Format: ";
constexpr const char *kUsePath = "Use the path: ";
constexpr const char *kNoPathValue = "(none)";
constexpr const char *kRawPath = "RAW Search Path: ";
constexpr const char *kExpanded = "Expanded variables: ";
constexpr const char *kChunk = "Chunk= ";

// A text at an offset of the arena; null for 0 ("none") and for offsets outside the block.
const char *arena_text(int32_t offset) {
    // The pointer leads into the shared block, so the text has to be used or copied while the lock
    // is still held.
    return offset > 0 ? tns_text(offset) : nullptr;
}

// What a search needs of a format, copied out of the block under the lock.
struct Format {
    // Elements in search order; one may start with "!!" or end with "//", which search_path
    // interprets.
    std::vector<std::string> paths;
    // Tried in this order, each with its leading dot.
    std::vector<std::string> extensions;
    // The make command; empty when the type has none, and then a failed search makes nothing.
    std::string command;
};

// Cuts before each dot, so ".tex.ltx" gives ".tex" and ".ltx". The search for the next dot starts
// one character on, which keeps the leading dot in the piece and moves the loop forward each time.
// No piece that starts with a dot has a second one. A null list gives no extensions.
std::vector<std::string> split_extensions(const char *list) {
    std::vector<std::string> extensions;
    if (!list) return extensions;
    for (const char *at = list; *at;) {
        const char *next = std::strchr(at + 1, '.');
        size_t length = next ? static_cast<size_t>(next - at) : std::strlen(at);
        extensions.emplace_back(at, length);
        at += length;
    }
    return extensions;
}

// Expects the lock to be held by the caller. Everything is copied into strings, so the result
// stays usable after the lock is gone.
void read_format(int32_t format, Format &out) {
    out = Format();
    tns_chain_each(tns_get32(format + kTNSFormatPaths), [&](int32_t node) {
        out.paths.push_back(tns_node_text(node));
        return true;
    });
    out.extensions = split_extensions(arena_text(tns_get32(format + kTNSFormatExtensions)));
    if (const char *command = arena_text(tns_get32(format + kTNSFormatCommand)))
        out.command = command;
}

// The program's list of formats, made on first use; 0 when it can't be.
int32_t program_formats(const char *program) {
    int32_t root = tns_header()->format_root;
    if (root <= 0) return 0;
    int32_t node = tns_list_find(root, program);
    int32_t list = node ? tns_node_value(node) : 0;
    // A list is reused only if tns_list_name accepts it; otherwise a new one takes its place under
    // the same program name.
    if (list > 0 && tns_list_name(list)) return list;
    list = tns_list_new(program);
    if (list < 0 || tns_list_set(root, program, list) < 0) return 0;
    return list;
}

// Fills a new format from the [TNS] entry of the type, or from the type as a path.
void build_format(int32_t format, const char *type) {
    // An entry reads as path, then '+' and extensions, then '*' and command. "dir+.tex.ltx*mk"
    // gives the path "dir", the extensions ".tex.ltx" and the command "mk". The first '+' ends the
    // path, and only a '*' after it starts a command. Variables are expanded in the path part
    // alone.
    tns_trace(kLookForFormat, type);
    std::string value;
    bool configured = tns_get_value(kTNSSection, type, value);
    tns_trace(kUsePath, configured ? value : kNoPathValue);
    std::string path = configured ? value : type;
    size_t plus = path.find('+');
    if (plus != std::string::npos) {
        std::string rest = path.substr(plus + 1);
        path.resize(plus);
        size_t star = rest.find('*');
        std::string extensions = rest.substr(0, star);
        std::string command = star == std::string::npos ? "" : rest.substr(star + 1);
        if (!extensions.empty())
            tns_set32(format + kTNSFormatExtensions, tns_arena_strdup(extensions.c_str()));
        if (!command.empty())
            tns_set32(format + kTNSFormatCommand, tns_arena_strdup(command.c_str()));
    }
    tns_trace(kRawPath, path);
    std::string expanded = tns_expand_variables(path, kTNSExpansionRoom);
    tns_trace(kExpanded, expanded);
    // The chain grows from this local offset and is stored in the format only at the end. If an
    // append fails the format gets an empty path, never one that is cut short.
    int32_t first = 0;
    for (const std::string &element : tns_split_path(expanded)) {
        tns_trace(kChunk, element);
        if (!tns_chain_append(&first, element.c_str(), 0)) {
            tns_log(kMemoryProblem, nullptr);
            first = 0;
            break;
        }
    }
    tns_set32(format + kTNSFormatPaths, first);
}

// After a make or a download: builds the format of (program, type) again, so that
// folders made meanwhile are searched, and copies it out of the block; false when
// there is none.
bool load_format(const std::string &program, const char *type, Format &format) {
    // The lock was given up during the make or download, so the format is found by name again
    // instead of trusting an earlier offset.
    TNSLock lock;
    int32_t offset = lock ? tns_get_format(program.c_str(), type) : 0;
    if (offset) {
        build_format(offset, type);
        read_format(offset, format);
    }
    return offset != 0;
}

bool network_index_loaded() {
    return tns_header()->network_index != 0;
}

// A result that starts with ':' refers to a package and is no path on disk, so it must not be
// tested as a file or mirrored.
bool is_reference(const std::string &path) {
    return !path.empty() && path[0] == ':';
}

// Names from documents are searched below the folders of the path, never above them.
bool stays_inside(const std::string &name) {
    // Compares whole components between slashes of either kind: "a/../b" is refused, while "a..b"
    // passes. The bound includes name.size() so that the loop also handles an empty last
    // component; after the last one, start is beyond the size and the loop ends.
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

namespace fs = std::filesystem;

// tns_scan_tree: the folder, then its subfolders depth first; a folder reached
// through a link is scanned once, so link loops end.
std::string scan_tree(const std::string &folder, const std::string &name, int depth,
                      std::set<std::string> &linked) {
    std::error_code error;
    fs::file_status status = fs::status(folder, error);
    if (error || !fs::exists(status)) {
        tns_log(kAbsentDirectory, folder.c_str());
        return "";
    }
    if (!fs::is_directory(status)) {
        tns_log(kNotDirectory, folder.c_str());
        return "";
    }
    tns_trace(kScan, folder);
    std::string probe = folder + "/" + name;
    if (platform::is_regular_file(probe)) {
        tns_trace(kScanOk, folder);
        return probe;
    }
    // A folder at the maximum depth is still probed for the name, only its subfolders are left
    // out.
    if (depth >= kMaxScanDepth) return "";
    fs::directory_iterator entries(folder, error);
    // Two error codes are kept apart: a failure on one entry skips that entry, while a failure of
    // the iterator ends the loop and is logged below it. The iterator gives entries in no
    // specified order, so when two sibling folders hold the name either one may win.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        std::error_code entry_error;
        bool directory = entries->is_directory(entry_error);
        if (entry_error) {
            tns_log(kCantAccess, entries->path().c_str());
            continue;
        }
        if (!directory) continue;
        // Only link targets are recorded, in canonical form. A link in a folder that points back
        // to the same folder is followed once; on the second visit the target is already in the
        // set and the link is skipped. The set is shared by the whole recursion for this to work.
        if (entries->is_symlink(entry_error)) {
            fs::path target = fs::canonical(entries->path(), entry_error);
            if (entry_error || !linked.insert(target.string()).second) continue;
        }
        std::string found = scan_tree(entries->path().string(), name, depth + 1, linked);
        if (!found.empty()) return found;
    }
    if (error) tns_log(kCantAccess, folder.c_str());
    return "";
}

// tns_search_path: the databases answer for the folders they cover; other
// folders are probed on disk.
std::string search_path(const std::vector<std::string> &paths, const std::string &name) {
    // The first element with a hit wins, so the order of the path decides between files of the
    // same name.
    if (!stays_inside(name)) {
        tns_log(kNameLeaves, name.c_str());
        return "";
    }
    for (const std::string &element : paths) {
        if (element == ".") continue;
        // The "!!" mark is only stripped; such a folder is still probed on disk when no database
        // covers it.
        std::string folder = element.compare(0, 2, "!!") == 0 ? element.substr(2) : element;
        tns_trace(kCheckDirectory, folder);
        TNSLookup lookup;
        {
            // The lock covers the lookup alone, so that other programs are not held up by the file
            // tests and scans that follow.
            TNSLock lock;
            if (lock) lookup = tns_db_lookup(name, folder);
        }
        // For a covered folder the database has the last word: if none of its candidates exists,
        // the search moves to the next element without scanning the disk. A file that the database
        // lacks is therefore not found here.
        if (lookup.covered) {
            for (const std::string &candidate : lookup.candidates)
                if (is_reference(candidate) || platform::is_regular_file(candidate))
                    return candidate;
            continue;
        }
        // The size test keeps short elements such as "//" out of the recursive scan, so the root
        // is not walked. "/tex//" is scanned from "/tex".
        if (folder.size() > 3 && folder.compare(folder.size() - 2, 2, "//") == 0) {
            tns_trace(kRecursiveSearch, folder);
            std::set<std::string> linked;
            std::string found = scan_tree(folder.substr(0, folder.size() - 2), name, 0, linked);
            if (!found.empty()) return found;
            continue;
        }
        std::string probe = folder + (folder.back() == '/' ? "" : "/") + name;
        if (platform::is_regular_file(probe)) return probe;
    }
    return "";
}

// The name as passed, or with each extension of the type in turn.
std::string search_name(const Format &format, const std::string &name) {
    // A dot anywhere in the name, even in a folder part, means that no extension is added.
    // "article" with ".sty.tex" is tried as "article.sty" along the whole path and then as
    // "article.tex"; plain "article" is not tried.
    if (format.extensions.empty() || name.find('.') != std::string::npos)
        return search_path(format.paths, name);
    for (const std::string &extension : format.extensions) {
        std::string found = search_path(format.paths, name + extension);
        if (!found.empty()) return found;
    }
    return "";
}

// Programs named "[section]" look names up as keys of that section of the INI
// files of the path: the name, then with ever more of its end replaced by '*'.
std::string definition_search(const Format &format, const std::string &program,
                              const std::string &name) {
    tns_trace(kSearchDefinition, name);
    size_t close = program.find(']');
    // "[Fonts]" gives "Fonts"; without a closing bracket the rest of the program name is the
    // section.
    std::string section = program.substr(1, close == std::string::npos ? close : close - 1);
    std::vector<std::string> keys{name};
    // For "ab" the keys are "ab", "a*" and "*". The loop over keys is the outer one, so a more
    // exact key in the last file beats a wildcard in the first.
    for (size_t keep = name.size(); keep > 0; --keep)
        keys.push_back(name.substr(0, keep - 1) + "*");
    for (const std::string &key : keys) {
        size_t star = key.find('*');
        // The part of the name that the '*' stands for, put in for every '*' of the value: name
        // "ab" with key "a*" and value "x*y" gives "xby". An exact key without '*' has an empty
        // tail, so stars in its value vanish.
        std::string tail = star == std::string::npos ? "" : name.substr(star);
        for (const std::string &element : format.paths) {
            std::string file = element.compare(0, 2, "!!") == 0 ? element.substr(2) : element;
            std::string value =
                platform::profile_get_string(file, section.c_str(), key.c_str(), "");
            // An empty value counts as a missing key, so it can't be used to hide a later match.
            if (value.empty()) continue;
            std::string result;
            for (char c : value)
                if (c == '*')
                    result += tail;
                else
                    result += c;
            if (result.size() > kDefinitionSize) result.resize(kDefinitionSize);
            return result;
        }
    }
    return "";
}

// Returns 0 when the format has no usable cache; searches then still work, only without
// remembering results.
int32_t result_cache(int32_t format) {
    int32_t cache = tns_get32(format + kTNSFormatCache);
    return cache > 0 && tns_list_name(cache) ? cache : 0;
}

// Step 8 of a search: a path that another program cached meanwhile wins;
// otherwise the result (or that it is absent) is cached for every program.
std::string cache_result(const std::string &program, const char *type, const std::string &name,
                         std::string found) {
    TNSLock lock;
    // A failure to get the lock or the format costs only the caching; the result found is returned
    // as it is.
    int32_t format = lock ? tns_get_format(program.c_str(), type) : 0;
    int32_t cache = format ? result_cache(format) : 0;
    if (!cache) return found;
    int32_t node = tns_list_find(cache, name.c_str());
    // A missing node is treated like a forgotten one. Otherwise the value is either a marker or,
    // above kTNSKnownAbsent, the offset of a text.
    int32_t value = node ? tns_node_value(node) : kTNSForgotten;
    // Returning this pointer builds the std::string before the lock is released, so the text can't
    // change while it is copied.
    const char *cached = value > kTNSKnownAbsent ? tns_text(value) : nullptr;
    // A package reference gives way to the file that its download installed.
    if (cached && !(is_reference(cached) && !found.empty() && !is_reference(found))) return cached;
    if (value == kTNSKnownAbsent && found.empty()) return found;
    // Nothing is stored if the copy into the block fails, and the old value stays in place.
    int32_t stored = found.empty() ? kTNSKnownAbsent : tns_arena_strdup(found.c_str());
    if (stored > 0) tns_list_set(cache, name.c_str(), stored);
    return found;
}

// Unlike cache_result, this replaces whatever other value is cached. It runs before a download is
// tried, so the reference is remembered even when the search then returns null.
void cache_reference(const std::string &program, const char *type, const std::string &name,
                     const std::string &reference) {
    TNSLock lock;
    int32_t format = lock ? tns_get_format(program.c_str(), type) : 0;
    int32_t cache = format ? result_cache(format) : 0;
    if (!cache) return;
    int32_t node = tns_list_find(cache, name.c_str());
    const char *cached = node ? arena_text(tns_node_value(node)) : nullptr;
    // The same reference again needs no second copy in the block.
    if (cached && reference == cached) return;
    int32_t stored = tns_arena_strdup(reference.c_str());
    if (stored > 0) tns_list_set(cache, name.c_str(), stored);
}

// Per process, one result buffer for each mode index.
const char *keep_result(int mode, const std::string &text) {
    // The returned pointer is good until the next result of the same mode overwrites the buffer; a
    // search in the other mode leaves it alone. The mode must be 0 or 1, which tns_search checks.
    static std::string results[2];
    results[mode] = text;
    return results[mode].c_str();
}

// The node stays in the list and only its value changes. True means that a result was really
// dropped, so the callers' counts leave out names that were absent or already forgotten.
bool forget(int32_t cache, const char *name) {
    int32_t node = cache ? tns_list_find(cache, name) : 0;
    if (!node || tns_node_value(node) == kTNSForgotten) return false;
    tns_node_set_value(node, kTNSForgotten);
    return true;
}

// Calls visit for every format of every program, with the program's name and the type.
void each_format(const std::function<void(const char *, const char *, int32_t)> &visit) {
    // Expects the lock to be held by the caller. Entries without a usable list or record are
    // skipped and the walk goes on, so one bad program doesn't hide the others. The names passed
    // to visit are texts of the block.
    int32_t root = tns_header()->format_root;
    if (root <= 0 || !tns_list_name(root)) return;
    tns_chain_each(tns_list_first(root), [&](int32_t program) {
        int32_t list = tns_node_value(program);
        if (list <= 0 || !tns_list_name(list)) return true;
        tns_chain_each(tns_list_first(list), [&](int32_t type) {
            int32_t format = tns_node_value(type);
            if (format > 0 && tns_at(format, kTNSFormatSize))
                visit(tns_node_text(program), tns_node_text(type), format);
            return true;
        });
        return true;
    });
}

} // namespace

// Call with the lock held. An existing format is returned as it was built, without reading its
// entry again; only load_format refreshes it. Returns 0 when the block can't hold a new one.
int32_t tns_get_format(const char *program, const char *type) {
    int32_t list = program_formats(program);
    if (!list) return 0;
    int32_t node = tns_list_find(list, type);
    int32_t format = node ? tns_node_value(node) : 0;
    if (format > 0 && tns_at(format, kTNSFormatSize)) return format;
    format = tns_arena_alloc(kTNSFormatSize);
    int32_t cache = format < 0 ? -1 : tns_list_new(type);
    if (cache < 0) return 0;
    // Clearing comes before build_format, which writes extensions and command only if the entry
    // has them; the zeros left behind read as none.
    std::memset(tns_data() + format, 0, kTNSFormatSize);
    tns_set32(format + kTNSFormatCache, cache);
    if (tns_list_set(list, type, format) < 0) return 0;
    build_format(format, type);
    return format;
}

const char *tns_search(const char *type, const char *name, int mode) {
    if (!type || !name || !*name || mode < 0 || mode > 1) return nullptr;
    // A leading '*' repeats the search for a name known to be absent. A cached path is still
    // returned without searching.
    bool forced = *type == '*';
    if (forced) type++;
    std::string key = name;
    // Only the text between the quotes counts: "\"my file.tex\" x" becomes "my file.tex". A
    // missing closing quote is tolerated, and an empty quoted name gives null.
    if (key[0] == '"') {
        key.erase(0, 1);
        size_t quote = key.find('"');
        if (quote != std::string::npos) key.resize(quote);
        if (key.size() > kQuotedNameSize) key.resize(kQuotedNameSize);
        if (key.empty()) return nullptr;
    }
    std::string program = *tns_state().program_name ? tns_state().program_name : kDefaultProgram;
    Format format;
    {
        TNSLock lock;
        // This text is returned in place of a path, not null, when the lock or the format can't be
        // had, so callers have to tell it apart from a file name.
        if (!lock) return kTNSCantDetermineFormat;
        tns_trace(kGettingType, type);
        int32_t offset = tns_get_format(program.c_str(), type);
        if (!offset) return kTNSCantDetermineFormat;
        tns_trace(kTypeGot, "");
        int32_t cache = result_cache(offset);
        int32_t node = cache ? tns_list_find(cache, key.c_str()) : 0;
        int32_t value = node ? tns_node_value(node) : kTNSForgotten;
        if (value == kTNSKnownAbsent && !forced) return nullptr;
        if (const char *cached = value > kTNSKnownAbsent ? tns_text(value) : nullptr) {
            // A cached file is the answer at once. A cached reference depends on the download
            // setting of the mode: 0 returns the reference itself, a negative value returns null,
            // and a positive one falls through to a full search that can download it. Without a
            // network index the reference is returned as well.
            if (!is_reference(cached) || !network_index_loaded()) return keep_result(mode, cached);
            int download = tns_state().auto_download[mode];
            if (download == 0) return keep_result(mode, cached);
            if (download < 0) return nullptr;
        }
        // Copied while the lock is held, because the search below runs without it.
        read_format(offset, format);
    }
    std::string found;
    if (format.paths.empty()) tns_log(kNoPath, type);
    // A "[section]" program still searches for files when the type has extensions and the name has
    // no dot.
    if (program[0] == '[' && (format.extensions.empty() || key.find('.') != std::string::npos)) {
        found = definition_search(format, program, key);
    } else {
        tns_trace(kSearchFile, key);
        int download = tns_state().auto_download[mode];
        bool made = false;
        // Goes round at most three times: once at first, once after a download and once after a
        // make. Each of the two can trigger only one repeat, and both reload the format first.
        for (;;) {
            found = search_name(format, key);
            if (is_reference(found) && network_index_loaded()) {
                if (download >= -1) cache_reference(program, type, key, found);
                if (download > 0 && tns_download_package(found.c_str(), mode)) {
                    // With -2 a reference that turns up again is neither cached nor downloaded a
                    // second time; it is logged and the search returns null.
                    download = -2;
                    if (!load_format(program, type, format)) return kTNSCantDetermineFormat;
                    continue;
                }
                if (download != 0) {
                    // The setting -1 refuses downloads silently; the other nonzero values that get
                    // here log the reference.
                    if (download != -1) tns_log(kCantDownload, found.c_str());
                    return nullptr;
                }
            }
            if (!found.empty() && !is_reference(found)) found = tns_mirror_file(found);
            // Only an empty result leads to a make, so a reference that is kept as the result
            // doesn't start one.
            if (found.empty() && !made && !format.command.empty() &&
                tns_make_file(format.command.c_str(), key.c_str(), mode)) {
                made = true;
                if (!load_format(program, type, format)) return kTNSCantDetermineFormat;
                continue;
            }
            break;
        }
    }
    // In search-only mode a failure is not cached, though a found name is. The call may also
    // change the result: a path that another program cached meanwhile replaces this one, even an
    // empty one.
    if (!found.empty() || !tns_state().search_only) found = cache_result(program, type, key, found);
    tns_trace(kFileResult, found.empty() ? kNoFile : found);
    return found.empty() ? nullptr : keep_result(mode, found);
}

// Clears the name in the formats of this type for all programs and returns how many held a result.
// The type is compared without regard to case.
int tns_recycle(const char *type, const char *name) {
    TNSLock lock;
    if (!lock || !type || !name) return 0;
    int count = 0;
    each_format([&](const char *, const char *format_type, int32_t format) {
        if (strcasecmp(format_type, type) == 0 && forget(result_cache(format), name)) count++;
    });
    return count;
}

// Works from the outside in: the root list is checked before it is walked, and the program lists
// before each_format goes through them. The first damage found stops the checks after it.
bool tns_search_intact() {
    int32_t root = tns_header()->format_root;
    bool intact = root <= 0 || tns_list_intact(root);
    if (intact && root > 0) {
        tns_chain_each(tns_list_first(root), [&](int32_t program) {
            int32_t list = tns_node_value(program);
            intact = list > 0 && tns_list_intact(list);
            return intact;
        });
    }
    if (intact) {
        each_format([&](const char *, const char *, int32_t format) {
            int32_t cache = tns_get32(format + kTNSFormatCache);
            // The visitor accepts every node, so the result of tns_chain_each depends on the path
            // chain alone.
            intact =
                intact && cache > 0 && tns_list_intact(cache) &&
                tns_chain_each(tns_get32(format + kTNSFormatPaths), [](int32_t) { return true; });
        });
    }
    return intact && tns_databases_intact();
}

// The result lives in the buffer of this mode and lasts until the next search in it.
const char *TNSearch(const char *file_type, const char *file_name) {
    return tns_search(file_type, file_name, kTNSInternalSearch);
}

// Returns the number of cached results cleared; 0 also stands for a path that was refused. The
// path needs a folder part and a file name, so "a.tex" and "dir/" are refused.
int TNSNewFile(const char *path) {
    if (!path) return 0;
    std::string text = path;
    for (char &c : text)
        if (c == '\\') c = '/';
    size_t slash = text.rfind('/');
    if (slash == std::string::npos || slash + 1 == text.size()) return 0;
    TNSLock lock;
    if (!lock) return 0;
    // The bytes are read as unsigned, since with a signed char the bytes of UTF-8 names would be
    // negative and fail the test below.
    for (unsigned char c : text) {
        // A line end in the name would add lines of its own to ls-R.
        if (c < 32) {
            tns_log(kBadNewFile, nullptr);
            return 0;
        }
    }
    text = tns_normalise_path(text);
    // Normalising may move the last slash, so it is looked up again. The folder keeps its trailing
    // slash.
    slash = text.rfind('/');
    if (slash == std::string::npos) return 0;
    std::string folder = text.substr(0, slash + 1);
    std::string file = text.substr(slash + 1);
    tns_log(kNewFile, text.c_str());
    // The database entry and the clearing happen under one lock, so another program can't look
    // between them and cache the old answer again.
    tns_db_add_file(folder, file);
    tns_log(kClearing, file.c_str());
    int count = 0;
    // Everything from the first dot must equal an extension. "cmr10.tfm" clears "cmr10.tfm" and,
    // in formats with ".tfm", also "cmr10", which search_name would have completed to the same
    // file. "a.b.tfm" has no shortcut, because a name with a dot gets no extension added.
    size_t dot = file.find('.');
    each_format([&](const char *, const char *, int32_t format) {
        int32_t cache = result_cache(format);
        if (forget(cache, file.c_str())) count++;
        if (dot == std::string::npos) return;
        for (const std::string &extension :
             split_extensions(arena_text(tns_get32(format + kTNSFormatExtensions)))) {
            if (strcasecmp(extension.c_str(), file.c_str() + dot) != 0) continue;
            std::string shortcut = file.substr(0, dot);
            tns_log(kClearingShortcut, shortcut.c_str());
            if (forget(cache, shortcut.c_str())) count++;
        }
    });
    return count;
}
