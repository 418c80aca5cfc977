// Settings: the user profile and TEXMF.INI, the value cache in the block,
// variables, and the configuration load.
#include "tansyl/tansyl_internal.h"

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/profile.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

const char *const kTNSCantCreateDirectoryCaption =
    "Tansyl: initialization error - can't create directory";

namespace {

constexpr const char *kCommonFileName = "TEXMF.INI";
constexpr const char *kUserFolder = "/Tarnel TeX";
constexpr const char *kUserProfileName = "/texmf.ini";
constexpr const char *kBareProfile = "Tarnel.INI";
constexpr const char *kSharedProfileName = "/Tarnel.INI";
constexpr const char *kNoSharedProfile =
    "There is no shared profile `%s' to initialize user profile";
constexpr const char *kCantReadShared = "Can't read shared profile: %s";
constexpr const char *kCantWriteUser = "Can't write user profile: %s";
constexpr const char *kCantWriteProfile = "ERROR: Can't write user profile: ";
constexpr const char *kInheritedVariable = "WARNING: There is inherited environment variable: ";
constexpr const char *kModeration = "Moderation of environment variable import is switched ";
constexpr const char *kNotText = "ERROR: Configuration file is not a text file: ";
constexpr const char *kTooLarge = "ERROR: Configuration file is too large: ";
constexpr const char *kCantRead = "ERROR: Can't read configuration file: ";
constexpr const char *kSettingCut = "WARNING: Setting cut to 255 characters: ";
constexpr const char *kImportSection = "ImportEnvironment";
constexpr const char *kMemorySection = "memory";
constexpr const char *kCommonSection = "common";
constexpr const char *kCommonTableName = "Common";
constexpr const char *kFormatRoot = "[root]";
// The key list of [ImportEnvironment] is read into this many characters.
constexpr size_t kImportListSize = 256;

std::string cut(std::string text, size_t size) {
    if (text.size() > size) text.resize(size);
    return text;
}

// A setting longer than a value may be is cut, and the cut is logged: a path
// list cut short would otherwise search the wrong folders without a word.
std::string cut_setting(const std::string &file, const char *section, const char *key) {
    std::string value = platform::profile_get_string(file, section, key, "");
    if (value.size() > kTNSValueSize) {
        std::string detail = "[" + std::string(section) + "] " + key + " in " + file;
        tns_log(kSettingCut, detail.c_str());
    }
    return cut(value, kTNSValueSize);
}

// The key table of a section, made on first use; 0 when the block has none.
int32_t key_table(const char *section) {
    int32_t sections = tns_header()->section_table;
    if (sections <= 0) return 0;
    int32_t table = tns_hash_find(sections, section);
    if (table > 1) return table;
    table = tns_hash_new(kTNSKeyBuckets);
    if (table < 0 || tns_hash_add(sections, section, table) < 0) return 0;
    return table;
}

// A common value "#<number>" names a special folder.
std::string special_folder_value(const std::string &value) {
    if (value.size() < 2 || value[0] != '#') return value;
    char *end = nullptr;
    long csidl = std::strtol(value.c_str() + 1, &end, 10);
    if (*end != 0 || csidl < 0 || csidl > 0xFFFF) return value;
    std::string folder = tns_special_folder(static_cast<int>(csidl));
    return folder.empty() ? value : folder;
}

std::string read_setting(const char *section, const char *key) {
    std::string value = cut_setting(tns_state().user_profile, section, key);
    if (!value.empty()) return value;
    return special_folder_value(cut_setting(tns_state().common_file, section, key));
}

void check_file(const std::string &path) {
    platform::ProfileCheck check = platform::profile_check(path);
    if (check.too_large)
        tns_log(kTooLarge, path.c_str());
    else if (check.present && !check.readable)
        tns_log(kCantRead, path.c_str());
    if (!check.readable) return;
    if (check.binary) {
        tns_log(kNotText, path.c_str());
    } else if (check.broken_lines > 0) {
        char text[128];
        std::snprintf(text, sizeof text, kTNSLinesIgnored, check.broken_lines,
                      check.first_broken_line);
        tns_log(text, path.c_str());
    }
}

// Copies the shared profile into a missing user profile; a problem text when that fails.
std::string copy_shared_profile(const std::string &user_profile) {
    std::string shared = platform::windows_folder() + kSharedProfileName;
    char problem[1024];
    if (!platform::is_regular_file(shared)) {
        std::snprintf(problem, sizeof problem, kNoSharedProfile, shared.c_str());
        return problem;
    }
    FILE *from = platform::open_regular_file(shared);
    if (!from) {
        std::snprintf(problem, sizeof problem, kCantReadShared, shared.c_str());
        return problem;
    }
    FILE *to = std::fopen(user_profile.c_str(), "wb");
    if (!to) {
        std::fclose(from);
        std::snprintf(problem, sizeof problem, kCantWriteUser, user_profile.c_str());
        return problem;
    }
    char buffer[65536];
    size_t count;
    bool copied = true;
    while ((count = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        copied = copied && std::fwrite(buffer, 1, count, to) == count;
    copied = std::fclose(to) == 0 && copied && !std::ferror(from);
    std::fclose(from);
    if (copied) return "";
    std::snprintf(problem, sizeof problem, kCantWriteUser, user_profile.c_str());
    return problem;
}

} // namespace

const char *tns_keep(const std::string &text) {
    // Never destroyed: other libraries may ask for settings while the process ends.
    static std::mutex *guard = new std::mutex;
    static auto *kept = new std::unordered_set<std::string>;
    std::lock_guard<std::mutex> lock(*guard);
    return kept->insert(text).first->c_str();
}

std::string tns_special_folder(int csidl) {
    return platform::special_folder(csidl);
}

std::string tns_locate_common_file(const std::string &host_path) {
    size_t slash = host_path.rfind('/');
    if (slash == std::string::npos) return "";
    return platform::find_file_upwards(host_path.substr(0, slash), kCommonFileName);
}

void tns_locate_user_profile(std::string &problem, std::string &box_text) {
    TNSSharedHeader *header = tns_header();
    const char *variable = platform::get_environment("APPDATA");
    if (!variable || !*variable) variable = platform::get_environment("USERPROFILE");
    // Without either, the user's application-data folder is the XDG configuration folder.
    std::string appdata =
        variable && *variable ? variable : platform::xdg_folder(platform::XdgFolder::kConfigHome);
    std::string folder;
    if (!appdata.empty()) {
        header->appdata = tns_arena_strdup(appdata.c_str());
        if (header->appdata < 0) header->appdata = 0;
        folder = appdata + kUserFolder;
        std::string error;
        if (!platform::is_directory(folder) && !platform::make_directories(folder, error)) {
            // Shown once the lock is released, so no starting program waits for it.
            box_text = folder;
            folder.clear();
        }
    }
    std::string profile = folder.empty() ? kBareProfile : folder + kUserProfileName;
    if (!platform::is_regular_file(profile)) problem = copy_shared_profile(profile);
    header->user_profile = tns_arena_strdup(profile.c_str());
    if (header->user_profile < 0) header->user_profile = 0;
}

bool tns_get_value(const char *section, const char *key, std::string &value) {
    if (!tns_block || !section || !*section || !key || !*key) return false;
    int32_t table = key_table(section);
    int32_t entry = table ? tns_hash_entry(table, key) : 0;
    int32_t cached = entry ? tns_hash_entry_value(entry) : kTNSNotCached;
    if (cached == kTNSAbsent) return false;
    if (cached > kTNSAbsent) {
        if (const char *text = tns_text(cached)) {
            value = text;
            return true;
        }
    }
    value = read_setting(section, key);
    int32_t stored = value.empty() ? kTNSAbsent : tns_arena_strdup(value.c_str());
    // A forgotten entry takes the value in place, so lookups don't grow the arena.
    if (stored >= 0 && entry)
        tns_hash_set_entry_value(entry, stored);
    else if (stored >= 0 && table)
        tns_hash_add(table, key, stored);
    return !value.empty();
}

void tns_set_value(const char *section, const char *key, const char *value, bool write) {
    if (!tns_block || !section || !*section || !key || !*key) return;
    int32_t table = key_table(section);
    if (table) {
        int32_t stored = !value ? kTNSNotCached : !*value ? kTNSAbsent : tns_arena_strdup(value);
        int32_t entry = tns_hash_entry(table, key);
        if (stored >= 0 && entry)
            tns_hash_set_entry_value(entry, stored);
        else if (stored >= 0)
            tns_hash_add(table, key, stored);
    }
    if (write && value &&
        !platform::profile_write_string(tns_state().user_profile, section, key, value))
        tns_log(kCantWriteProfile, tns_state().user_profile.c_str());
}

bool tns_get_var(const char *name, std::string &value) {
    if (!tns_block || !name || !*name) return false;
    if (tns_header()->import_moderated == 1) {
        std::string imported;
        if (tns_get_value(kImportSection, name, imported)) {
            if (const char *environment = platform::get_environment(imported)) {
                value = environment;
                return true;
            }
        }
    } else if (const char *environment = platform::get_environment(name)) {
        tns_log(kInheritedVariable, name);
        value = environment;
        return true;
    }
    std::string sections = tns_state().program_name;
    for (size_t start = 0; start <= sections.size();) {
        size_t comma = sections.find(',', start);
        if (comma == std::string::npos) comma = sections.size();
        std::string section = sections.substr(start, comma - start);
        if (!section.empty() && tns_get_value(section.c_str(), name, value)) return true;
        start = comma + 1;
    }
    return tns_get_value(kMemorySection, name, value) || tns_get_value(kCommonSection, name, value);
}

void tns_load_configuration() {
    TNSSharedHeader *header = tns_header();
    const char *common = tns_text(header->common_file);
    std::string common_file = common ? common : "";
    check_file(common_file);
    if (const char *user = tns_text(header->user_profile)) check_file(user);
    std::string imports = cut(
        platform::profile_get_string(common_file, kImportSection, nullptr, ""), kImportListSize);
    header->import_moderated = imports.empty() ? 0 : 1;
    tns_log(kModeration, imports.empty() ? "OFF" : "ON");

    header->arena_top = header->arena_mark;
    header->format_root = 0;
    header->common_table = 0;
    header->section_table = 0;
    int32_t root = tns_list_new(kFormatRoot);
    header->format_root = root > 0 ? root : 0;
    tns_state().common_file = common_file;
    const char *user = tns_text(header->user_profile);
    tns_state().user_profile = user ? user : "";

    int32_t common_table = tns_hash_new(kTNSCommonBuckets);
    if (common_table < 0) return;
    header->common_table = common_table;
    std::string root_folder = common_file.substr(0, common_file.rfind('/'));
    int32_t folder = tns_arena_strdup(root_folder.c_str());
    if (folder > 0) tns_hash_add(common_table, "SELFAUTOPARENT", folder);
    int32_t sections = tns_hash_new(kTNSSectionBuckets);
    if (sections < 0) return;
    tns_hash_add(sections, kCommonTableName, common_table);
    header->section_table = sections;
    if (header->appdata) tns_hash_add(common_table, "APPDATA", header->appdata);
    tns_load_databases();
    tns_load_mirrors();
}

bool tns_configuration_intact() {
    const TNSSharedHeader *header = tns_header();
    if (!tns_search_intact()) return false;
    if (header->format_root && !tns_list_intact(header->format_root)) return false;
    if (!header->section_table) return true;
    if (!tns_hash_intact(header->section_table)) return false;
    int32_t buckets = tns_get32(header->section_table);
    for (int32_t bucket = 0; bucket < buckets; ++bucket) {
        for (int32_t entry = tns_get32(header->section_table + 4 + 4 * bucket); entry;
             entry = tns_get32(entry))
            if (!tns_hash_intact(tns_hash_entry_value(entry))) return false;
    }
    return true;
}

int TNSetValue(const char *section, const char *key, const char *value) {
    if (TNSLock lock{}) tns_set_value(section, key, value, true);
    return 0;
}

const char *TNSValue(const char *section, const char *key) {
    std::string value;
    bool found = false;
    if (TNSLock lock{}) found = tns_get_value(section, key, value);
    return found ? tns_keep(value) : nullptr;
}

const char *TNSVar(const char *name) {
    std::string value;
    bool found = false;
    if (TNSLock lock{}) found = tns_get_var(name, value);
    return found ? tns_keep(value) : nullptr;
}

const char *TNSINIFile(int which) {
    if (!tns_state().loaded) return nullptr;
    if (which == 0) return tns_keep(tns_state().common_file);
    if (which == 1) return tns_keep(tns_state().user_profile);
    return nullptr;
}
