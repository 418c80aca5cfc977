// Special folders, the executable's path and folder creation.
// APPDATA and USERPROFILE win over the XDG folders when they are set, so that
// tests can point them at a temporary folder.
#pragma once

#include <string>

namespace platform {

// Special-folder numbers (the Windows CSIDL values) that have a folder here.
inline constexpr int kFolderDesktop = 0;
inline constexpr int kFolderPersonal = 5;
inline constexpr int kFolderAppData = 26;
inline constexpr int kFolderLocalAppData = 28;
inline constexpr int kFolderWindows = 36;
inline constexpr int kFolderProfile = 40;

// The folder that stands in for the Windows folder: $WINDIR, else this.
inline constexpr const char *kDefaultWindowsFolder = "/etc/tarnel";

// The path of a special folder, or "" for a number that names none.
std::string special_folder(int csidl);

std::string windows_folder();

// The user's home folder: $HOME, else the password database's.
std::string home_folder();

// The XDG base folders: the variable when it holds an absolute path, else the default below
// the home folder ("" when there is no home folder).
enum class XdgFolder { kDataHome, kConfigHome, kCacheHome, kStateHome };
std::string xdg_folder(XdgFolder folder);

// The path of the first file of that name in folder or in a folder above it, or "".
std::string find_file_upwards(const std::string &folder, const std::string &name);

// The full path of the running program, or "" when it can't be read.
std::string executable_path();

// The current folder, or "" when it can't be read; false when it can't be changed.
std::string current_folder();
bool set_current_folder(const std::string &path);

bool is_directory(const std::string &path);
bool is_regular_file(const std::string &path);

// Creates the folder and every missing parent; on failure error gets the reason.
bool make_directories(const std::string &path, std::string &error);

// The folder of this user's IPC sockets: $XDG_RUNTIME_DIR/tarnel, else /tmp/tarnel-UID when
// there is no runtime folder. Made, or set, to mode 0700; used only when it is a folder owned by
// this user (else "" and error gets the reason).
std::string private_socket_folder(std::string &error);

} // namespace platform
