/*
 * Resolves the user's and the system's folders from environment variables with fallbacks, and
 * finds, tests and creates folders. special_folder maps a number onto the other lookups, which end
 * in home_folder when no variable decides. Nothing is cached, so a changed variable counts from
 * the next call. Lookups answer "" when they fail, while the two creating functions also give a
 * reason.
 */
#include "platform/folders.h"

#include "platform/system_error.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Makes an unset variable and an empty one the same "", so callers test only for empty.
std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

std::string profile_folder() {
    std::string profile = environment("USERPROFILE");
    return profile.empty() ? home_folder() : profile;
}

// An XDG base folder: the variable when it holds an absolute path, else the default under home.
std::string xdg_base(const char *variable, const char *below_home) {
    std::string value = environment(variable);
    if (!value.empty() && value[0] == '/') return value;
    std::string home = home_folder();
    return home.empty() ? "" : home + below_home;
}

} // namespace

std::string special_folder(int csidl) {
    switch (csidl) {
    case kFolderDesktop:
        return profile_folder() + "/Desktop";
    case kFolderPersonal:
        return profile_folder() + "/Documents";
    case kFolderAppData: {
        std::string appdata = environment("APPDATA");
        return appdata.empty() ? xdg_folder(XdgFolder::kConfigHome) : appdata;
    }
    case kFolderLocalAppData:
        return xdg_folder(XdgFolder::kDataHome);
    case kFolderWindows:
        return windows_folder();
    case kFolderProfile:
        return profile_folder();
    default:
        return "";
    }
}

std::string home_folder() {
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    // The entry lies in storage owned by the C library that a later lookup may overwrite; the
    // return copies the folder out of it.
    const passwd *entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

std::string xdg_folder(XdgFolder folder) {
    switch (folder) {
    case XdgFolder::kDataHome:
        return xdg_base("XDG_DATA_HOME", "/.local/share");
    case XdgFolder::kConfigHome:
        return xdg_base("XDG_CONFIG_HOME", "/.config");
    case XdgFolder::kCacheHome:
        return xdg_base("XDG_CACHE_HOME", "/.cache");
    case XdgFolder::kStateHome:
        return xdg_base("XDG_STATE_HOME", "/.local/state");
    }
    return "";
}

// Cuts one component off the path per round. From "/a/b" it tries "/a/b/name", "/a/name" and
// "/name", then stops as the empty path has no slash left. A relative "a/b" ends after "a/name",
// without trying the current folder itself.
std::string find_file_upwards(const std::string &folder, const std::string &name) {
    std::string path = folder;
    // Trailing slashes would cost a round on the same folder; "/" becomes empty, so its candidate
    // is "/name".
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    for (;;) {
        std::string candidate = path + "/" + name;
        if (is_regular_file(candidate)) return candidate;
        size_t slash = path.rfind('/');
        if (slash == std::string::npos) return "";
        path.resize(slash);
    }
}

std::string windows_folder() {
    std::string folder = environment("WINDIR");
    return folder.empty() ? kDefaultWindowsFolder : folder;
}

std::string executable_path() {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return "";
        // readlink cuts a long target without an error and adds no terminating zero. A length
        // equal to the buffer size may therefore be a cut path, and the call is repeated with
        // twice the room.
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

std::string current_folder() {
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) return buffer.data();
        // ERANGE alone means that the buffer is too small; any other error would not go away with
        // a larger one.
        if (errno != ERANGE) return "";
        buffer.resize(buffer.size() * 2);
    }
}

bool set_current_folder(const std::string &path) {
    return chdir(path.c_str()) == 0;
}

bool is_directory(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_regular_file(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool make_directories(const std::string &path, std::string &error) {
    if (path.empty()) {
        error = system_error_text(ENOENT);
        return false;
    }
    // The search starts at 1 to pass over a leading slash. For "/a/b" it finds the slash at 2 and
    // makes "/a", then finds none and makes the whole "/a/b".
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string part = path.substr(0, end);
        // An existing name is accepted here whatever it is, which also lets doubled slashes pass.
        if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = system_error_text(errno);
            return false;
        }
        if (end == std::string::npos) break;
    }
    // mkdir reports EEXIST for a plain file too, so only this check shows that the last name is a
    // folder.
    if (is_directory(path)) return true;
    error = system_error_text(ENOTDIR);
    return false;
}

std::string private_socket_folder(std::string &error) {
    std::string runtime = environment("XDG_RUNTIME_DIR");
    // /tmp is shared by all users, so the fallback name carries the user's number; a relative
    // XDG_RUNTIME_DIR counts as unset.
    std::string folder = !runtime.empty() && runtime[0] == '/'
                             ? runtime + "/tarnel"
                             : "/tmp/tarnel-" + std::to_string(getuid());
    // A folder left from an earlier run is fine, so EEXIST goes on to the checks below, which a
    // new folder passes through as well.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = folder + ": " + system_error_text(errno);
        return "";
    }
    struct stat status {};
    // lstat doesn't follow a symbolic link, so a link of that name fails the folder test even when
    // it points to a folder.
    if (lstat(folder.c_str(), &status) != 0) {
        error = folder + ": " + system_error_text(errno);
        return "";
    }
    // Ownership is tested before the mode is changed, because mkdir accepted a name that someone
    // else may have made.
    if (!S_ISDIR(status.st_mode) || status.st_uid != getuid()) {
        error = folder + ": not a folder of this user";
        return "";
    }
    // Any group or other bit leads to a chmod: 0755 & 077 is 055, so that folder is set to 0700,
    // while 0700 gives 0 and is left alone.
    if ((status.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0) {
        error = folder + ": " + system_error_text(errno);
        return "";
    }
    return folder;
}

} // namespace platform
