// The window that started Fetchet, given as a window token: it is told the command id through
// the IPC service of that window.
#pragma once

#include <string>

namespace fetchet {

// The IPC topic and the command sent to a window.
inline constexpr const char *kWindowTopic = "Command";
inline constexpr const char *kWindowCommand = "command %d";

// The socket of a window's service: $XDG_RUNTIME_DIR/tarnel/window-<token> ("" without
// XDG_RUNTIME_DIR).
std::string window_service(long long token);

// Sends "command <id>" to the window; a box tells when there is no such window or the
// command is not taken.
void notify_parent(long long token, int command_id);

} // namespace fetchet
