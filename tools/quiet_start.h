// The interpreter's start for the rendering tools: the messages of the start are shown only
// when it fails, and afterwards the device's progress notes are left out.
#pragma once

#include "kernel/kernel.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace tools {

inline bool Starting = true;
inline std::string StartMessages;

inline int QuietPrint(const char *text, const char *second) {
    if (Starting) {
        StartMessages += std::string(text ? text : "") + (second ? second : "") + "\n";
        return 1;
    }
    if (text && strncmp(text, "INFO", 4) == 0) return 1;
    if (text && strncmp(text, "Loading <VM>", 12) == 0) return 1;
    if (second && strncmp(second, "Info ", 5) == 0) return 1;
    fprintf(stderr, "%s%s\n", text ? text : "", second ? second : "");
    return 1;
}

// PS_init with the quiet log hook; false, with the start's messages shown, when it fails.
inline bool start_quietly(const char *program, PSOperatorModule *modules) {
    SetLogHook(QuietPrint);
    if (!PS_init(program, modules, 0)) {
        fprintf(stderr, "%s%s: the interpreter did not start\n", StartMessages.c_str(), program);
        return false;
    }
    Starting = false;
    return true;
}

} // namespace tools
