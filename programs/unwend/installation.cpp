/*
 * Finds an installation's folder, judges whether it may be removed and whether it is complete. A
 * root goes from find_root through refused_root, and the resolved path it yields then goes to
 * installation_valid. The refusals compare plain path text, so they hold only once links and dots
 * are resolved. Nothing on disk is changed here.
 */
#include "programs/unwend/installation.h"

#include "platform/folders.h"
#include "platform/profile.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace fs = std::filesystem;

namespace unwend {

namespace {

constexpr const char *kWindowsIni = "Tarnel.INI";

constexpr const char *kSymlinkRoot = "it is a symbolic link.";
constexpr const char *kSystemRoot = "it is a system folder.";
constexpr const char *kHomeRoot = "it is your home folder or a folder above it.";
constexpr const char *kUserDataRoot = "it holds your settings or data folders.";

// Folders of the system: these below "/", and every folder directly below /usr.
constexpr const char *kSystemFolders[] = {"/bin", "/boot", "/dev",  "/etc",  "/home", "/media",
                                          "/mnt", "/opt",  "/proc", "/root", "/run",  "/sbin",
                                          "/srv", "/sys",  "/tmp",  "/usr",  "/var"};

std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// canonical fails for a path that does not exist, so "" stands for that and for any other error.
std::string resolved_path(const std::string &path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? "" : canonical.string();
}

// True when folder is path or a folder above it.
bool holds(const std::string &folder, const std::string &path) {
    // "/" needs its own case: the slash test below would look at path[1], which is the h in
    // "/home".
    if (folder == "/") return true;
    // The slash after the prefix keeps /home/an from holding /home/ann.
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

bool system_folder(const std::string &path) {
    if (path == "/") return true;
    if (path.starts_with("/lib") && path.find('/', 1) == std::string::npos) return true;
    // /usr/local has no slash from index 5 on and is refused; /usr/local/tex has one at index 10
    // and passes.
    if (path.starts_with("/usr/") && path.find('/', 5) == std::string::npos) return true;
    return std::find(std::begin(kSystemFolders), std::end(kSystemFolders), path) !=
           std::end(kSystemFolders);
}

} // namespace

std::string find_root(const std::string &folder) {
    std::string ini = platform::find_file_upwards(folder, kSetupIni);
    if (!ini.empty()) return ini.substr(0, ini.rfind('/'));
    std::string root = platform::profile_get_string(platform::windows_folder() + "/" + kWindowsIni,
                                                    "TeX", "TeXRoot", "");
    std::replace(root.begin(), root.end(), '\\', '/');
    return root;
}

std::string refused_root(const std::string &root, std::string *resolved) {
    // With a trailing slash the link test would follow the link and miss it.
    std::string given = without_trailing_slashes(root);
    resolved->clear();
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(given, error))) return kSymlinkRoot;
    *resolved = resolved_path(given);
    // An empty reason with an empty resolved means the root was not found, so the caller must test
    // both.
    if (resolved->empty()) return "";
    if (system_folder(*resolved)) return kSystemRoot;
    // Home is compared as given and resolved, because the root is resolved while home may itself
    // lead through a link.
    for (const std::string &home :
         {platform::home_folder(), resolved_path(platform::home_folder())})
        if (!home.empty() && holds(*resolved, home)) return kHomeRoot;
    using platform::XdgFolder;
    for (XdgFolder base : {XdgFolder::kDataHome, XdgFolder::kConfigHome, XdgFolder::kCacheHome,
                           XdgFolder::kStateHome}) {
        std::string folder = platform::xdg_folder(base);
        for (const std::string &path : {folder, resolved_path(folder)})
            if (!path.empty() && holds(*resolved, path)) return kUserDataRoot;
    }
    return "";
}

std::string installed_version(const std::string &root) {
    return platform::profile_get_string(root + "/" + kSetupIni, "Info", "Version", "");
}

bool installation_valid(const std::string &root) {
    return platform::is_regular_file(root + "/" + kSetupIni) && !installed_version(root).empty() &&
           platform::is_regular_file(root + "/" + kSetupProgram);
}

} // namespace unwend
