// Unwend's two phases: without "-path" it finds the installation, asks, and starts itself
// with "-path <root>"; with it, it moves the tree to the Trash and removes the registrations.
#pragma once

#include <string>
#include <vector>

namespace unwend {

inline constexpr int kExitDone = 0;   // removed, or the user said No
inline constexpr int kExitFailed = 1; // nothing removed

// Runs the phase the arguments (without the program name) ask for; returns the exit code.
int run(const std::vector<std::string> &arguments);

} // namespace unwend
