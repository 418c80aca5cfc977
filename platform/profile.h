// INI profile files with the Windows profile semantics: sections and keys
// compare without regard to ASCII case, the first occurrence wins, a ';'
// starts a comment only at the start of a line, values lose their blanks and
// one pair of enclosing quotes. Readers see the file as it is at each call (one
// unchanged since a thread last read it is not parsed again); writers replace it
// through a temporary file and a rename under flock, so a reader sees either the
// old or the new file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// Larger files are not read.
inline constexpr size_t kProfileMaxSize = 16u << 20;

// A null section gives the section names, a null or empty key the key names of
// the section, each followed by a zero byte. Otherwise the value of the key,
// or default_value (null for "") when the file, the section or the key is missing.
std::string profile_get_string(const std::string &path, const char *section, const char *key,
                               const char *default_value);

std::vector<std::string> profile_sections(const std::string &path);
std::vector<std::string> profile_keys(const std::string &path, const char *section);

// The keys of a section with their values, in file order, read at once: what profile_keys and a
// profile_get_string for each key give, without reading the file again for every key.
struct ProfileEntry {
    std::string key;
    std::string value;
};
std::vector<ProfileEntry> profile_entries(const std::string &path, const char *section);

// Sets a key; a null value removes the key, a null key the whole section.
// Fails for names or values that can't be stored in a profile line (line ends,
// a key with '=' or one that begins with '[' or ';', a section with ']').
bool profile_write_string(const std::string &path, const char *section, const char *key,
                          const char *value);

// What is wrong with a profile file: lines that are neither blank, a comment,
// a section header nor key=value are ignored by the readers above.
struct ProfileCheck {
    // The file is there, readable or not.
    bool present = false;
    bool readable = false;
    bool too_large = false;
    // Holds zero bytes: not a text file.
    bool binary = false;
    int broken_lines = 0;
    int first_broken_line = 0;
};
ProfileCheck profile_check(const std::string &path);

} // namespace platform
