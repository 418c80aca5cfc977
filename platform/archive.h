// Unpacking zip archives below a folder. Entry names come from outside: an entry whose path
// would leave the folder (absolute, a drive letter, "..", or a folder on the way that is a
// link) is refused, and no link is ever made.
#pragma once

#include <functional>
#include <string>

namespace platform {

// The path below target (which ends without "/") for an entry name ("\" read as "/"), or ""
// when the name is absolute, has a drive letter or a ".." part. flat keeps only the name's
// last part. A folder entry's path ends in "/".
std::string archive_entry_path(const std::string &target, const std::string &name, bool flat);

// A line for the log: "INFO: ", "WARNING: " or "ERROR: " and its text.
using ArchiveLog = std::function<void(const char *prefix, const std::string &text)>;

// Writes every entry of the archive below target, creating the folders on the way, replacing
// files; skips refused names, links, and entries that cannot be written, each with a log
// line. Returns the number of entries read (0 when the archive can't be opened).
int unzip_archive(const std::string &archive, const std::string &target, bool flat,
                  const ArchiveLog &log);

} // namespace platform
