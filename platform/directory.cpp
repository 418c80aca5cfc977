/*
 * Splits a path at its last '/' into a folder and a name pattern, scans the folder and sorts what
 * matched; a second routine makes a uniquely named folder. Both report failure as an empty result,
 * so an unreadable folder looks the same to a caller as one without matches.
 */
#include "platform/directory.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fnmatch.h>
#include <memory>

namespace platform {

namespace {

constexpr const char *kEveryName = "*";
constexpr const char *kEveryNameWithDot = "*.*";

} // namespace

std::vector<std::string> list_directory(const std::string &path) {
    std::vector<std::string> names;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    if (pattern.empty()) return names;
    if (pattern == kEveryNameWithDot) pattern = kEveryName;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return names;
    while (const dirent *entry = readdir(dir.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (fnmatch(pattern.c_str(), name.c_str(), 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string make_private_folder(const std::string &prefix) {
    // mkdtemp replaces the six X's in place, so pattern then holds the real path.
    std::string pattern = prefix + "XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

} // namespace platform
