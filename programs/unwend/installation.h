// The installation that Unwend removes: where its root is, whether it is whole, and which
// folders are never taken for one.
#pragma once

#include <string>

namespace unwend {

// A longer root from the command line is refused, never cut.
inline constexpr size_t kMaxRootLength = 511;

inline constexpr const char *kSetupIni = "SETUP.INI";
// The setup program below the root that marks a complete installation.
inline constexpr const char *kSetupProgram = "bin/x86_64-linux/setup";

// The folder of the first SETUP.INI from folder upwards; else [TeX] TeXRoot of Tarnel.INI in
// the Windows folder; else "".
std::string find_root(const std::string &folder);

// Why a root must not be removed, or "" when it may be: a symbolic link, a system folder,
// the home folder or a folder above it, an XDG base folder or a folder above one. resolved
// gets the root with links and dots resolved ("" when it does not exist).
std::string refused_root(const std::string &root, std::string *resolved);

// [Info] Version of the root's SETUP.INI ("" when missing).
std::string installed_version(const std::string &root);

// SETUP.INI with a Version and the setup program are there.
bool installation_valid(const std::string &root);

} // namespace unwend
