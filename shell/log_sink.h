// The log sink of the programs with one instance per lock (Dorvin, Carvex): every LogMessage of
// the program goes to the shared message ring under its name, its kind taken from its first
// text or from an ESC colour.
#pragma once

#include <string>

namespace log_sink {

// The source field of the ring holds 32 bytes with its terminating zero.
inline constexpr size_t kSourceFieldMax = 31;

void Set_Message_Source(const std::string &name);
// The kind of a message by its first text (a file name in the second, such as Runge.dvi, says
// nothing of it): 2 with "Run" or "INFO", else 4 with "WARNING", else 5 with "ERROR", else 1.
int Message_Kind(const char *text);
int App_Message(const char *text, const char *second);

} // namespace log_sink
