// Dorvin's instances: one running instance per instance id, the id taken from the command line,
// and the names built from it.
#pragma once

#include "shell/instance_handover.h"

#include <string>

// An id longer than this, or with other characters than letters, digits, "-", "_", "." and "!",
// would make names the lock folder, a socket path or the frame registry can't hold.
inline constexpr size_t kInstanceIdMax = 32;
inline constexpr const char *kConsoleId = "!";
// How long a second start tries to hand its command line over while the lock is held.
inline constexpr int kHandOverMs = 5000;

struct InstanceNames {
    std::string id;
    std::string frameName;  // "DORVIN-" and the id: also the application and log source name
    std::string title;      // "[id] - Tarnel DVI Viewer"
    std::string ddeService; // "Tarnel.DORVIN.DDE." and the id
    std::string lockName;   // "Tarnel.DORVIN.ID." and the id
    bool console() const { return id == kConsoleId; }
};

// The rest of the first argument after the program name that begins with "-!"; "0" without
// one.
std::string Scan_Instance_Id(int argc, const char *const *argv);
bool Instance_Id_Valid(const std::string &id);
InstanceNames Instance_Names(const std::string &id);
