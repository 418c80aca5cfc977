// Mirrors: files found under a folder prefix are copied into a local mirror
// folder, and the search returns the copy.
#include "tansyl/tansyl_internal.h"

#include "platform/folders.h"
#include "platform/process_info.h"
#include "platform/profile.h"

#include <cstdio>

namespace {

constexpr const char *kMirrorsSection = "Mirrors";
// Key lists of [Mirrors] are read into this many characters, values into this many.
constexpr size_t kKeyListSize = 1024;
constexpr size_t kMirrorValueSize = 63;

constexpr const char *kCantOpen = "WARNING: Can't open file: ";
constexpr const char *kCantCreateDirectory = "ERROR: Can't create directory for file: ";
constexpr const char *kCantOpenForWrite = "ERROR: Can't open for write file: ";
constexpr const char *kNotCached = "WARNING: the file will not be cached: ";
constexpr const char *kLeavesMirror = "ERROR: Mirror copy would leave its folder: ";
constexpr const char *kCopyFile = "Copy file: ";
constexpr const char *kCopyTo = "To:        ";

// Each entry becomes a node whose text is the expanded prefix and whose value is the arena offset
// of the expanded folder.
void load_from(const std::string &file) {
    size_t listed = 0;
    for (platform::ProfileEntry &entry : platform::profile_entries(file, kMirrorsSection)) {
        const std::string &key = entry.key;
        // The extra 1 counts a separator per key. Keys of 500, 500 and 30 characters add up to
        // 501, 1002 and 1033, so the third and everything after it is dropped.
        listed += key.size() + 1;
        if (listed > kKeyListSize) return;
        std::string &value = entry.value;
        // The cut applies to the value as written; its expansion may be longer, up to
        // kTNSMirrorRoom.
        if (value.size() > kMirrorValueSize) value.resize(kMirrorValueSize);
        std::string prefix = tns_expand_variables(key, kTNSMirrorRoom);
        int32_t folder = tns_arena_strdup(tns_expand_variables(value, kTNSMirrorRoom).c_str());
        if (folder < 0 || !tns_chain_append(&tns_header()->mirrors, prefix.c_str(), folder)) return;
    }
}

// tns_copy_file: the copy is written beside the target and renamed, so a
// reader never sees half a file.
bool copy_file(const std::string &source, const std::string &target) {
    // The source is opened first, so an unreadable one leaves no new folder or temporary file
    // behind.
    FILE *from = std::fopen(source.c_str(), "rb");
    if (!from) {
        tns_log(kCantOpen, source.c_str());
        return false;
    }
    std::string error;
    std::string folder = target.substr(0, target.rfind('/'));
    if (!folder.empty() && !platform::is_directory(folder) &&
        !platform::make_directories(folder, error)) {
        std::fclose(from);
        tns_log(kCantCreateDirectory, target.c_str());
        return false;
    }
    // The process id keeps two processes that copy the same file from writing into one temporary
    // file.
    std::string temporary = target + ".tns-" + std::to_string(platform::current_process_id());
    FILE *to = std::fopen(temporary.c_str(), "wb");
    if (!to) {
        std::fclose(from);
        tns_log(kCantOpenForWrite, target.c_str());
        return false;
    }
    char buffer[65536];
    size_t count;
    bool copied = true;
    while (copied && (count = std::fread(buffer, 1, sizeof buffer, from)) > 0)
        copied = std::fwrite(buffer, 1, count, to) == count;
    copied = !std::ferror(from) && std::fclose(to) == 0 && copied;
    std::fclose(from);
    if (copied && std::rename(temporary.c_str(), target.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    tns_log(kCantOpenForWrite, target.c_str());
    return false;
}

} // namespace

// The user's entries are loaded first, and tns_mirror_file() stops at the first match, so they win
// over the common ones.
void tns_load_mirrors() {
    tns_header()->mirrors = 0;
    load_from(tns_state().user_profile);
    load_from(tns_state().common_file);
}

// Returns the path of the copy, or path itself whenever no copy is made. The lock covers the
// lookup alone: folder and rest are copied out as strings, so the file copy doesn't hold up other
// processes.
std::string tns_mirror_file(const std::string &path) {
    std::string folder, rest;
    {
        TNSLock lock;
        if (!lock) return path;
        tns_chain_each(tns_header()->mirrors, [&](int32_t node) {
            std::string prefix = tns_node_text(node);
            // Trailing separators go, so that the test below finds the path's own separator right
            // behind the prefix.
            while (!prefix.empty() && tns_separator(prefix.back()))
                prefix.pop_back();
            // The prefix must end at a path component: /net/db matches /net/db/a but not
            // /net/dbx/a.
            if (path.size() <= prefix.size() || !tns_separator(path[prefix.size()]) ||
                !tns_in_db_dir(prefix.c_str(), path.c_str()))
                return true;
            const char *mirror = tns_text(tns_node_value(node));
            folder = mirror ? mirror : "";
            // rest keeps its leading separator; the doubled one in the joined target is removed by
            // tns_normalise_path().
            rest = path.substr(prefix.size());
            return false;
        });
    }
    // A folder starting with '-' turns mirroring off for its prefix. Listed ahead of a wider
    // prefix, it exempts one subfolder.
    if (folder.empty() || folder[0] == '-') return path;
    // The rest of the path comes from document names: the copy must stay in the mirror.
    std::string target = tns_normalise_path(folder + "/" + rest);
    // With the folder /m, a rest of /../x normalises to /x, which lies outside, and the original
    // path is returned.
    if (!tns_path_inside(target, tns_normalise_path(folder))) {
        tns_log(kLeavesMirror, (folder + rest).c_str());
        tns_log(kNotCached, path.c_str());
        return path;
    }
    if (tns_state().trace) {
        tns_log(kCopyFile, path.c_str());
        tns_log(kCopyTo, target.c_str());
    }
    // There is no test for an existing copy: each call that gets here copies the file again.
    if (copy_file(path, target)) return target;
    tns_log(kNotCached, path.c_str());
    return path;
}
