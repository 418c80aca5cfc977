// The system's text for an error number, as shown in brackets in error messages, and the
// Win32 error codes that stand for error numbers where a program reports those.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

std::string system_error_text(int code);

// The Win32 error code of an error number: ERROR_FILE_NOT_FOUND (2) for ENOENT, ... A program
// that could not be started by the plain launcher (WinExec) has ERROR_BAD_FORMAT (11) where
// process creation has ERROR_BAD_EXE_FORMAT (193).
int32_t win32_error_code(int error, bool plain_launcher = false);
// The text of a Win32 error code in file-error boxes; "Error code = %X" for a code without one.
std::string dos_error_text(int32_t code);

} // namespace platform
