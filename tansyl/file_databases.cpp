// The file-name databases (ls-R), the alias files beside them and the network
// index: how they are read into the block, and the lookup of a name for one
// search folder.
#include "tansyl/tansyl_internal.h"

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/profile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int32_t kFileBuckets = 15991;
constexpr int32_t kAliasBuckets = 1009;
// Lines of ls-R and alias files hold at most this many characters.
constexpr size_t kLineSize = 127;
// Names tried for one lookup: the name and its aliases.
constexpr size_t kMaxNames = 64;
// aliases.ini: key lists and values are read into this many characters.
constexpr size_t kKeyListSize = 64000;
constexpr size_t kAliasValueSize = 127;

constexpr const char *kDatabaseName = "ls-R";
constexpr const char *kDatabaseType = "ls-R";
constexpr const char *kDatabaseProgram = "TNS";
constexpr const char *kAliasFile = "/aliases";
constexpr const char *kAliasIniFile = "/aliases.ini";
constexpr const char *kNetworkFolder = ":*:";
constexpr const char *kSetupFile = "/SETUP.INI";
constexpr const char *kSetupSection = "Info";
constexpr const char *kNetworkKey = "TEXMFNETMAP";
constexpr const char *kNetworkDefault = "%s\\Update\\ls-R.net";
// "%s" in the network index path is replaced this many times.
constexpr int kFolderPlaceholders = 3;
constexpr const char *kCommonSection = "common";
constexpr const char *kTexmf = "TEXMF";

constexpr const char *kNoPathType = "ERROR: There is no path type: ";
constexpr const char *kNoFile = "WARNING: There is no file: ";
constexpr const char *kNoAliasFiles = "WARNING: There is no alias file(s): ";
constexpr const char *kAliasFilesNames = "/Aliases[.ini]";
constexpr const char *kCheckPath = "Check path: ";
constexpr const char *kLoadDatabase = "Load DB: ";
constexpr const char *kNoUsableEntries = "WARNING: No usable entries in ";
constexpr const char *kGenerateLsR =
    "WARNING: Use 'Options|Directories ...' editor dialog to generate ls-R";
constexpr const char *kLoadAliases = "Load File Alias Data Base: ";
constexpr const char *kCheckingNetwork = "Checking Network TEXMF Index=";
constexpr const char *kLoadingNetwork = "Loading Network TEXMF Index=";
constexpr const char *kGotTexmf = "Got TEXMF = ";
constexpr const char *kSetTexmf = "Set TEXMF = ";
constexpr const char *kUpdating = "TNSNewFile: Updating ";
constexpr const char *kCantUpdate = "ERROR: Can't update ls-R file: ";

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool has_separator(const char *text) {
    return std::strpbrk(text, "/\\") != nullptr;
}

// One line of a text file, without its LF and one trailing control character.
struct Line {
    std::string_view text;
    // Longer than kLineSize characters: skipped whole; last tells a folder line.
    bool too_long = false;
    // Holds other control characters or NUL bytes.
    bool binary = false;
    char last = 0;
};

// The place of the first control character (below 32) of the n bytes, or n; eight bytes at a
// time.
size_t first_control(const char *bytes, size_t n) {
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    size_t at = 0;
    for (; at + 8 <= n; at += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        // a byte below 32 borrows into its high bit, which a byte of 128 or more had set; a
        // borrow only reaches the bytes after the first such byte
        if (uint64_t found = (word - 32 * kOnes) & ~word & kHighs)
            return at + size_t(__builtin_ctzll(found)) / 8;
    }
    for (; at < n; ++at)
        if (static_cast<unsigned char>(bytes[at]) < 32) return at;
    return n;
}

// The lines of a text file, read whole.
class LineReader {
  public:
    explicit LineReader(FILE *file) {
        long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
        std::rewind(file);
        // not cleared first: the read fills it
        size_t room = size_t(std::max(size, 0L));
        data_.reset(new char[room]);
        size_ = std::fread(data_.get(), 1, room, file);
        char block[65536];
        for (size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) {
            // the file grew since its size was taken
            std::unique_ptr<char[]> more(new char[size_ + n]);
            std::memcpy(more.get(), data_.get(), size_);
            std::memcpy(more.get() + size_, block, n);
            data_ = std::move(more);
            size_ += n;
        }
    }

    bool next(Line &line) {
        if (at_ >= size_) return false;
        const char *start = data_.get() + at_;
        size_t rest = size_ - at_;
        size_t n = first_control(start, rest);
        // most lines have no control character before their LF
        bool plain = n < rest && start[n] == '\n';
        if (!plain) {
            const void *lf = std::memchr(start + n, '\n', rest - n);
            n = lf ? size_t(static_cast<const char *>(lf) - start) : rest;
        }
        at_ += n + (n < rest ? 1 : 0);
        if (!plain && n > 0 && static_cast<unsigned char>(start[n - 1]) < 32) n--;
        line.text = std::string_view(start, n);
        line.last = n > 0 ? start[n - 1] : 0;
        line.too_long = n > kLineSize;
        line.binary = !plain && first_control(start, n) < n;
        return true;
    }

  private:
    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t at_ = 0;
};

// A folder with a component that begins with '.' (".git", "..") hides its files.
bool hidden_folder(std::string_view folder) {
    for (size_t at = 0; at < folder.size(); ++at) {
        if (folder[at] != '.' || (at > 0 && !tns_separator(folder[at - 1]))) continue;
        if (at + 1 < folder.size() && !tns_separator(folder[at + 1])) return true;
    }
    return false;
}

// The folder of a folder line (without its ':'), or 0 when its files are ignored; -1 when full.
// folder: room for the text, kept from line to line.
int32_t folder_of(std::string_view line, const std::string &top, std::string &folder) {
    std::string_view name = line.substr(0, line.size() - 1);
    if (hidden_folder(name)) return 0;
    folder.assign(name);
    folder += '/';
    if (folder[0] == '.') {
        size_t from = 1;
        for (int slashes = 0; slashes < 2 && from < folder.size() && tns_separator(folder[from]);
             ++slashes)
            ++from;
        folder.replace(0, from, top);
    }
    return tns_arena_strdup(folder.c_str());
}

// Reads one ls-R (or the network index) into the table: false when it was
// not read; unreadable tells that it could not be opened.
bool load_lsr(const std::string &path, int32_t table, bool &unreadable) {
    FILE *file = platform::open_regular_file(path);
    unreadable = !file;
    if (!file) return false;
    tns_log(kLoadDatabase, path.c_str());
    std::string top = path.substr(0, path.size() >= 4 ? path.size() - 4 : 0);
    int32_t current = 0;
    long added = 0;
    LineReader reader(file);
    Line line;
    TNSHashAppender entries(table);
    std::string folder;
    // Files of an unusable line are missing from the database: the log says so.
    int line_number = 0, ignored = 0, first_ignored = 0;
    while (reader.next(line)) {
        ++line_number;
        if (line.too_long || line.binary) {
            if (ignored++ == 0) first_ignored = line_number;
            // An unusable folder line must not give its files to the folder before it.
            if (line.last == ':') current = 0;
            continue;
        }
        std::string_view text = line.text;
        if (text.empty()) continue;
        if (text[0] == ':') {
            size_t second = text.find(':', 1);
            if (second != std::string_view::npos) top = text.substr(0, second + 1);
            current = 0;
            continue;
        }
        if (text.back() == ':') {
            current = folder_of(text, top, folder);
            if (current < 0) break;
            continue;
        }
        if (current == 0 || text == "." || text == "..") continue;
        if (entries.add(text, current) < 0) break;
        added++;
    }
    std::fclose(file);
    if (ignored > 0) {
        char text[128];
        std::snprintf(text, sizeof text, kTNSLinesIgnored, ignored, first_ignored);
        tns_log(text, path.c_str());
    }
    if (added > 0) {
        std::string folder = !top.empty() && top[0] == ':' ? kNetworkFolder : top;
        return tns_chain_append(&tns_header()->database_folders, folder.c_str(), 0);
    }
    tns_log(kNoUsableEntries, path.c_str());
    tns_log(kGenerateLsR, nullptr);
    return false;
}

bool add_alias(int32_t table, std::string_view alias, std::string_view name) {
    int32_t target = tns_arena_strdup(std::string(name).c_str());
    return target >= 0 && tns_hash_add(table, alias, target) >= 0;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// "aliases": lines of the name to use and, after blanks, the alias.
bool load_aliases(const std::string &path, int32_t table) {
    FILE *file = platform::open_regular_file(path);
    if (!file) return false;
    tns_log(kLoadAliases, path.c_str());
    LineReader reader(file);
    Line line;
    while (reader.next(line)) {
        std::string_view text = line.text;
        if (line.too_long || line.binary || text.empty() || text[0] == '%' || text[0] == '#')
            continue;
        size_t name = 0;
        while (name < text.size() && blank(text[name]))
            name++;
        size_t name_end = name;
        while (name_end < text.size() && !blank(text[name_end]))
            name_end++;
        size_t alias = name_end;
        while (alias < text.size() && blank(text[alias]))
            alias++;
        size_t alias_end = text.size();
        while (alias_end > alias && blank(text[alias_end - 1]))
            alias_end--;
        if (name == name_end || alias == alias_end) continue;
        if (!add_alias(table, text.substr(alias, alias_end - alias),
                       text.substr(name, name_end - name)))
            break;
    }
    std::fclose(file);
    return true;
}

// "aliases.ini": [TeXFonts] font aliases, [Truncated] long names of truncated ones, [Aliases].
bool load_aliases_ini(const std::string &path, int32_t table) {
    if (!platform::is_regular_file(path)) return false;
    tns_log(kLoadAliases, path.c_str());
    for (const char *section : {"TeXFonts", "Truncated", "Aliases"}) {
        size_t listed = 0;
        for (platform::ProfileEntry &entry : platform::profile_entries(path, section)) {
            const std::string &key = entry.key;
            listed += key.size() + 1;
            if (listed > kKeyListSize) break;
            std::string &value = entry.value;
            if (value.size() > kAliasValueSize) value.resize(kAliasValueSize);
            if (value.empty()) continue;
            bool added;
            if (std::strcmp(section, "TeXFonts") == 0)
                added = add_alias(table, key + ".tfm", value + ".tfm") &&
                        add_alias(table, key + ".vf", value + ".vf");
            else if (std::strcmp(section, "Truncated") == 0)
                added = add_alias(table, value, key);
            else
                added = add_alias(table, key, value);
            if (!added) return true;
        }
    }
    return true;
}

std::string network_index_path() {
    const std::string &common = tns_state().common_file;
    std::string folder = common.substr(0, common.rfind('/'));
    std::string path = platform::profile_get_string(folder + kSetupFile, kSetupSection, kNetworkKey,
                                                    kNetworkDefault);
    for (char &c : path)
        if (c == '\\') c = '/';
    size_t at = 0;
    for (int count = 0; count < kFolderPlaceholders; ++count) {
        at = path.find("%s", at);
        if (at == std::string::npos) break;
        path.replace(at, 2, folder);
        at += folder.size();
    }
    return path;
}

// The network index lists packages not yet installed; TEXMF gains its element ":*:".
void load_network_index(int32_t &table) {
    std::string path = network_index_path();
    tns_log(kCheckingNetwork, path.c_str());
    if (path.empty() || !platform::is_regular_file(path)) return;
    tns_log(kLoadingNetwork, path.c_str());
    if (table <= 0) table = tns_hash_new(kFileBuckets);
    bool unreadable = false;
    if (table <= 0 || !load_lsr(path, table, unreadable)) return;
    TNSSharedHeader *header = tns_header();
    header->file_database = table;
    int32_t stored = tns_arena_strdup(path.c_str());
    header->network_index = stored > 0 ? stored : 0;
    std::string texmf;
    tns_get_value(kCommonSection, kTexmf, texmf);
    tns_log(kGotTexmf, texmf.c_str());
    if (texmf.empty())
        texmf = kNetworkFolder;
    else if (texmf.back() == '}')
        texmf.replace(texmf.size() - 1, 1, std::string(",") + kNetworkFolder + "}");
    else
        texmf = "{" + texmf + "," + kNetworkFolder + "}";
    tns_set_value(kCommonSection, kTexmf, texmf.c_str(), false);
    tns_log(kSetTexmf, texmf.c_str());
    std::string read_back;
    tns_get_value(kCommonSection, kTexmf, read_back);
    tns_log(kGotTexmf, read_back.c_str());
}

// A package reference ":name:" is compared from after its prefix and one '/'.
const char *after_package(const char *text) {
    const char *second = std::strchr(text + 1, ':');
    if (!second) return text + std::strlen(text);
    return tns_separator(second[1]) ? second + 2 : second + 1;
}

// The elements of the "ls-R" path list; false when the type has no format. The databases
// are the same for every program: their path is expanded in the name of TNS.
bool database_elements(std::vector<std::string> &elements) {
    std::string program = tns_state().program_name;
    TNSReady(kDatabaseProgram);
    int32_t format = tns_get_format(kDatabaseProgram, kDatabaseType);
    TNSReady(program.c_str());
    if (!format) return false;
    tns_chain_each(tns_get32(format + 4), [&](int32_t node) {
        elements.push_back(tns_node_text(node));
        return true;
    });
    return true;
}

// The folder of an element of the "ls-R" path list, without "!!" and trailing separators.
std::string element_folder(const std::string &element) {
    std::string folder = element.compare(0, 2, "!!") == 0 ? element.substr(2) : element;
    while (folder.size() > 1 && tns_separator(folder.back()))
        folder.pop_back();
    return folder;
}

// Reads the databases of the "ls-R" path list, the alias files beside them and the network index.
void read_databases() {
    TNSSharedHeader *header = tns_header();
    header->database_folders = 0;
    header->network_index = 0;
    header->file_database = 0;
    header->alias_table = 0;
    int32_t table = 0;
    std::vector<std::string> elements;
    if (!database_elements(elements)) {
        tns_log(kNoPathType, kDatabaseType);
    } else {
        table = tns_hash_new(kFileBuckets);
        int32_t aliases = tns_hash_new(kAliasBuckets);
        bool read = false, aliases_read = false;
        for (const std::string &element : elements) {
            tns_trace(kCheckPath, element);
            std::string folder = element_folder(element);
            std::string path = folder + "/" + kDatabaseName;
            bool unreadable = false;
            if (table > 0 && load_lsr(path, table, unreadable)) read = true;
            if (unreadable) tns_log(kNoFile, path.c_str());
            if (aliases <= 0) continue;
            bool found = load_aliases(folder + kAliasFile, aliases);
            found = load_aliases_ini(folder + kAliasIniFile, aliases) || found;
            if (!found) tns_log(kNoAliasFiles, (element + kAliasFilesNames).c_str());
            aliases_read = aliases_read || found;
        }
        if (read) header->file_database = table;
        if (aliases_read) header->alias_table = aliases;
    }
    load_network_index(table);
}

} // namespace

void tns_load_databases() {
    TNSSharedHeader *header = tns_header();
    header->database_folders = 0;
    header->network_index = 0;
    header->alias_table = 0;
    header->file_database = kTNSDatabasesPending;
    // The network index adds its folder to TEXMF, which every format expands: read it now.
    std::string network_index = network_index_path();
    if (!network_index.empty() && platform::is_regular_file(network_index)) read_databases();
}

void tns_read_pending_databases() {
    if (tns_header()->file_database == kTNSDatabasesPending) read_databases();
}

TNSLookup tns_db_lookup(const std::string &name, const std::string &folder) {
    TNSLookup lookup;
    std::string base = name;
    std::string pattern = folder;
    if (pattern.empty() || !tns_separator(pattern.back())) pattern += '/';
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos && slash > 0) {
        pattern += name.substr(0, slash) + "/";
        base = name.substr(slash + 1);
    }
    // Pending databases are read once a lookup reaches a folder they may cover.
    std::vector<std::string> elements;
    if (tns_header()->file_database == kTNSDatabasesPending && database_elements(elements) &&
        std::any_of(elements.begin(), elements.end(), [&](const std::string &element) {
            return tns_in_db_dir((element_folder(element) + "/").c_str(), pattern.c_str());
        }))
        read_databases();
    const TNSSharedHeader *header = tns_header();
    int32_t table = header->file_database;
    if (table <= 0) return lookup;
    tns_chain_each(header->database_folders, [&](int32_t node) {
        lookup.covered = tns_in_db_dir(tns_node_text(node), pattern.c_str());
        return !lookup.covered;
    });
    if (!lookup.covered) return lookup;
    std::vector<std::string> names{base};
    if (header->alias_table > 0) {
        tns_hash_each(header->alias_table, base.c_str(), [&](int32_t entry) {
            if (const char *target = tns_text(tns_hash_entry_value(entry))) names.push_back(target);
            return names.size() < kMaxNames;
        });
    }
    for (const std::string &each : names) {
        tns_hash_each(table, each.c_str(), [&](int32_t entry) {
            const char *entry_folder = tns_text(tns_hash_entry_value(entry));
            const char *stored = tns_hash_entry_key(entry);
            if (!entry_folder || !stored) return true;
            std::string candidate = std::string(entry_folder) + stored;
            if (tns_match_path(candidate.c_str(), pattern.c_str()))
                lookup.candidates.push_back(candidate);
            return true;
        });
    }
    return lookup;
}

bool tns_in_db_dir(const char *folder, const char *path) {
    if (folder[0] == ':' && path[0] == ':') return true;
    for (; *folder; ++folder, ++path) {
        if (!*path) return false;
        if (tns_separator(*folder) ? !tns_separator(*path) : lower(*folder) != lower(*path))
            return false;
    }
    return true;
}

bool tns_match_path(const char *candidate, const char *pattern) {
    if (candidate[0] == ':' && pattern[0] == ':') {
        candidate = after_package(candidate);
        pattern = after_package(pattern);
    }
    const char *c = candidate, *p = pattern;
    // The last doubled separator of the pattern and the candidate's separator it stands at.
    const char *star_pattern = nullptr, *star_candidate = nullptr;
    for (;;) {
        if (tns_separator(p[0]) && tns_separator(p[1])) {
            if (tns_separator(*c)) {
                while (tns_separator(*p))
                    p++;
                star_pattern = p;
                star_candidate = c++;
                continue;
            }
        } else if (!*p) {
            if (!has_separator(tns_separator(*c) ? c + 1 : c)) return true;
        } else if (*c && (tns_separator(*p) ? tns_separator(*c) : lower(*c) == lower(*p))) {
            c++;
            p++;
            continue;
        }
        // The doubled separator takes one more folder level of the candidate.
        if (!star_pattern) return false;
        const char *next = std::strpbrk(star_candidate + 1, "/\\");
        if (!next) return false;
        star_candidate = next;
        c = next + 1;
        p = star_pattern;
    }
}

void tns_db_add_file(const std::string &folder, const std::string &file) {
    tns_read_pending_databases();
    TNSSharedHeader *header = tns_header();
    std::string database;
    tns_chain_each(header->database_folders, [&](int32_t node) {
        const char *text = tns_node_text(node);
        if (!tns_in_db_dir(text, folder.c_str())) return true;
        database = text;
        return false;
    });
    if (database.empty() || database[0] == ':') return;
    int32_t stored = tns_arena_strdup(folder.c_str());
    if (stored > 0 && header->file_database > 0)
        tns_hash_add(header->file_database, file.c_str(), stored);
    std::string relative = folder.substr(database.size());
    while (!relative.empty() && tns_separator(relative.back()))
        relative.pop_back();
    std::string path = database + kDatabaseName;
    FILE *lsr = std::fopen(path.c_str(), "ab");
    bool written = lsr && std::fprintf(lsr, "\n./%s:\n%s\n", relative.c_str(), file.c_str()) > 0;
    written = lsr && std::fclose(lsr) == 0 && written;
    tns_log(written ? kUpdating : kCantUpdate, path.c_str());
}

bool tns_databases_intact() {
    const TNSSharedHeader *header = tns_header();
    auto walk = [](int32_t first) { return tns_chain_each(first, [](int32_t) { return true; }); };
    return (header->file_database == 0 || header->file_database == kTNSDatabasesPending ||
            tns_hash_intact(header->file_database)) &&
           (!header->alias_table || tns_hash_intact(header->alias_table)) &&
           walk(header->database_folders) && walk(header->mirrors);
}
