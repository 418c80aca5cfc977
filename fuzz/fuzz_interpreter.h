// The frame of the fuzz targets that run the interpreter: a private shared block, a quiet
// log, and a fresh interpreter per input whose operators that leave the process or touch
// files are removed, with a step hook that ends runs taking too many steps or too much memory.
#pragma once

#include "kernel/kernel.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace fuzz {

inline constexpr char kPrefixVariable[] = "TARNEL_SHM_PREFIX";
inline constexpr int kStepLimit = 200000;
inline constexpr int64_t kMemoryLimit = 64 * 1024 * 1024;
// Removed always: operators that leave the process or read any file (which may block).
inline constexpr const char *kRemoved =
    "systemdict begin [ /quit /file /run /gzfile /filenameforall ] "
    "{ currentdict exch undef } forall end";
// Removed unless restricted mode refuses them: operators that write, delete or rename files,
// start processes or change settings.
inline constexpr const char *kRemovedUnrestricted =
    "systemdict begin [ /deletefile /renamefile /pipefile /mkdir /chdir /setenv /system "
    "/shellexecute /FindExecutable /setprofilestring /RegSetValue /RegSetValueEx /TNSetValue "
    "/TNSNewFile ] { currentdict exch undef } forall end";

inline int Steps = 0;

inline int Budget() {
    if (++Steps > kStepLimit) return 1;
    if ((Steps & 1023) == 0) {
        int64_t used =
            PS_vmused(&PSLocalVM) + PS_vmused(&PSGlobalVM) + int64_t(kernel::tracked_bytes());
        if (used > kMemoryLimit) Steps = kStepLimit;
    }
    return 0;
}

inline int Quiet(const char *, const char *) {
    return 1;
}

// The process's own folder for files the target writes. Tansyl attaches to its shared block
// when the process loads it, so a private block needs the variable before the process starts:
// without it the process starts again with it. Returns false when that failed.
inline bool Start(char ***argv, const char *tag, std::filesystem::path *folder) {
    if (!getenv(kPrefixVariable)) {
        std::string name = std::string(tag) + "-" + std::to_string(getpid());
        std::filesystem::path appdata = std::filesystem::temp_directory_path() / name;
        std::filesystem::create_directories(appdata);
        setenv(kPrefixVariable, name.c_str(), 1);
        setenv("APPDATA", appdata.c_str(), 1);
        execv("/proc/self/exe", *argv);
        return false;
    }
    *folder = std::filesystem::path(getenv("APPDATA")) / "files";
    std::filesystem::create_directories(*folder);
    SetLogHook(Quiet);
    return true;
}

// A started interpreter with the bounded step hook installed, or false. It is started afresh
// for every input, or for every reuse inputs of targets that leave nothing behind; modules
// is the host's module list (null: the kernel alone). A restricted interpreter keeps the
// operators that restricted mode refuses, so that the refusal is what stops them.
inline bool Interpreter(int reuse = 1, PSOperatorModule *modules = nullptr,
                        bool restricted = false) {
    static int runs = 0;
    static bool started = false;
    if (runs++ % reuse == 0 || !started) {
        started = PS_init("Fuzz", modules, 0);
        if (!started) return false;
        started = !PS_runstring(kRemoved) && (restricted || !PS_runstring(kRemovedUnrestricted));
        if (!started) return false;
    }
    Steps = 0;
    PSExecStepHook = Budget;
    return true;
}

inline void EndRun() {
    PSExecStepHook = nullptr;
    LogLine_Flush();
}

} // namespace fuzz
