// Files that must not outlive the process when a signal ends it: SIGTERM, SIGINT and SIGHUP
// remove them, then end the process as the signal would have.
#pragma once

#include <string>

namespace platform {

// Room for this many files at once.
inline constexpr int kTerminationSlots = 16;

// Registers a file; returns its slot, or -1 when all slots are taken. The signal handlers
// are installed for the signals whose disposition is still the default.
int remove_on_termination(const std::string &path);

// Takes the file of a slot off the list.
void keep_on_termination(int slot);

} // namespace platform
