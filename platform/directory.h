// Folder listings with wildcard patterns, in the manner of FindFirstFile and FindNextFile.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The names of the entries of a folder that match the pattern after the path's last '/'
// (the current folder when there is none), sorted by byte value. The pattern takes the
// fnmatch wildcards; "*.*" matches every name as "*" does. "." and ".." are never listed. A
// folder that can't be read, or a path that ends in '/', gives no names.
std::vector<std::string> list_directory(const std::string &path);

// Makes a new folder that only the user may enter, named prefix followed by six random
// characters; its path, or "" when it can't be made.
std::string make_private_folder(const std::string &prefix);

} // namespace platform
