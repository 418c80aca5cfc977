// What Fetchet's main prepares before it loads the toolkit, and the entry of the window
// library that takes it over.
#pragma once

#include "programs/fetchet/download.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace fetchet {

struct Launch {
    std::unique_ptr<Download> download;
    const std::atomic<int> *result = nullptr; // the exit code
    std::vector<std::string> unknown;
    std::string problem; // why transfers can't start, empty when they can
};

// The window library, loaded once the transfer runs, and its entry: it starts the toolkit,
// shows the window for launch and returns when the window is gone.
inline constexpr const char *kWindowLibrary = "libfetchet_window.so";
inline constexpr const char *kWindowEntry = "fetchet_show_window";
using WindowEntry = void (*)(int argc, char **argv, const Launch *launch);

} // namespace fetchet
