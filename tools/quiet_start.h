// The interpreter's start and messages for the rendering tools: every message goes to the
// message ring; standard error shows the document's output, ERROR: and WARNING: messages (but
// for the notes ordinary files give), the rest only with -v. The messages of the start are
// shown only when it fails.
#pragma once

#include "kernel/kernel.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace tools {

inline bool Starting = true;
inline bool Verbose = false; // -v: standard error shows every message
inline std::string StartMessages;

// Warnings that every dvips or TeX page gives: an outline font's units, the gsave level that
// a save keeps, the device that saved levels still name when the run ends.
constexpr const char *kRoutineWarnings[] = {
    "WARNING: Can't resolve Units",
    "WARNING: keep on stack top level gsave made with 'save'",
    "WARNING: resets(Dev=NULL)",
};

inline bool Shown(const char *text) {
    if (Verbose || strcmp(text, ": ") == 0) return true;
    if (strncmp(text, "ERROR", 5) == 0) return true;
    if (strncmp(text, "WARNING", 7) != 0) return false;
    for (const char *routine : kRoutineWarnings)
        if (strncmp(text, routine, strlen(routine)) == 0) return false;
    return true;
}

inline int QuietPrint(const char *text, const char *second) {
    LogToRing(text, second);
    std::string line = std::string(text ? text : "") + (second ? second : "") + "\n";
    if (Starting) {
        StartMessages += line;
    } else if (Shown(text ? text : "")) {
        fputs(line.c_str(), stderr);
    }
    return 1;
}

// After the start: only the error messages are shown.
inline int ErrorsOnly(const char *text, const char *second) {
    if (text && strstr(text, "ERROR") && !strstr(text, "no parameter name"))
        fprintf(stderr, "%s%s\n", text, second ? second : "");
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
