// Formats that load fast. TeX Live keeps its format files as gzip streams, and inflating
// latex.fmt is most of what a short run of pdftex spends; pdftex reads an uncompressed format
// as it is, so the engine keeps inflated copies in the user's cache folder and points TeX at
// them.
#pragma once

#include <string>

namespace ostrex {

// The inflated copy of the format file source in folder (made or remade when source changed
// since, and reused while it hasn't); "" when source isn't a gzip stream or the copy can't be
// made.
std::string InflatedFormat(const std::string &source, const std::string &folder);

// What identifies a version of a file: its path, size and modification time ("" when it
// can't be read).
std::string FileStamp(const std::string &path);

// Writes a file whole under a temporary name and renames it, so that readers see either the
// old file or the new one.
bool ReplaceFile(const std::string &path, const std::string &text);

// Inflates the gzip stream source into copy, replaced whole.
bool InflateFile(const std::string &source, const std::string &copy);

// The folder to search first for pdftex's format name (TEXFORMATS), holding its inflated copy;
// "" when there is none, and TeX then loads the format it finds itself.
std::string FastFormatFolder(const std::string &format);

} // namespace ostrex
