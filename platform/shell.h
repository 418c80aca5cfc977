// Opening files and finding the program that opens them, in the manner of ShellExecute and
// FindExecutable: xdg-open and xdg-mime started with an argv, results as the Win32 codes.
#pragma once

#include <string>

namespace platform {

// Results: any value above kShellLastError means success.
inline constexpr int kShellSuccess = 42;
inline constexpr int kShellLastError = 32;
inline constexpr int kShellFileNotFound = 2;   // ERROR_FILE_NOT_FOUND
inline constexpr int kShellPathNotFound = 3;   // ERROR_PATH_NOT_FOUND
inline constexpr int kShellBadFormat = 11;     // ERROR_BAD_FORMAT
inline constexpr int kShellNoAssociation = 31; // SE_ERR_NOASSOC

// How long shell_execute waits for xdg-open's answer; a program it starts may run on.
inline constexpr int kShellOpenWaitMs = 2000;

// Opens a file or a URL (operation "", "open" or "explore") with xdg-open. A file relative
// to directory (the current folder when empty) that is an executable program is started
// with the parameters split into words with the Windows rules. Missing files give
// kShellFileNotFound, a missing directory kShellPathNotFound, other operations and failures
// to start kShellNoAssociation.
int shell_execute(const std::string &operation, const std::string &file,
                  const std::string &parameters, const std::string &directory);

// The program that opens a file: the file itself when it is an executable program, else
// the Exec program of the desktop entry xdg-mime names as the default for the file's type,
// found through PATH. Results as for shell_execute.
int find_executable(const std::string &file, const std::string &directory, std::string *program);

} // namespace platform
