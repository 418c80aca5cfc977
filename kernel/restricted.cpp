// Restricted mode, for running document content: the one list of the operators it refuses.
//
// An operator named in kRefusedOperators raises invalidaccess before it runs, in whichever
// module it is; a new module adds the names of its operators that start processes, write,
// rename or delete files, make or download files, change settings, free memory by hand or
// end the program.
// Operators refused only for some operands check PS_restricted() themselves: file, gzfile
// and filter targets opened for writing, setglobal with a dynamic dictionary, and TNSFind,
// which only searches.
#include "kernel/exec_internal.h"

#include <cstring>
#include <vector>

namespace {

constexpr const char *kRefusedOperators[] = {
    // The kernel.
    "pipefile",
    "freedict",
    "quit",
    // The kernel module.
    "chdir",
    "mkdir",
    "setenv",
    "deletefile",
    "renamefile",
    "setprofilestring",
    "RegSetValue",
    "RegSetValueEx",
    "FindExecutable",
    "shellexecute",
    "consolecodepage",
    "TNSetValue",
    "TNSNewFile",
    // Morvane.
    "system",
};

constexpr bool &Restricted = PSKernel.exec.restricted;
// By operator value (module x 256 + code).
constexpr std::vector<bool> &Refused = PSKernel.exec.refused;

bool RefusedName(const char *name) {
    if (*name == '/') ++name;
    for (const char *refused : kRefusedOperators) {
        if (std::strcmp(name, refused) == 0) return true;
    }
    return false;
}

} // namespace

void PS_setrestricted(bool on) {
    Restricted = on;
}

bool PS_restricted() {
    return Restricted;
}

void PS_findrefusedoperators() {
    constexpr uint32_t kCodesPerModule = 256;
    Refused.assign(size_t(PSModuleCount) * kCodesPerModule, false);
    for (int m = 0; m < PSModuleCount; ++m) {
        const PSOperatorEntry *names = PSModules[m].names;
        for (uint32_t code = 0; code < kCodesPerModule && names[code].name; ++code) {
            if (RefusedName(names[code].name)) Refused[m * kCodesPerModule + code] = true;
        }
    }
}

bool PS_refusedoperator(uint32_t op) {
    return Restricted && op < Refused.size() && Refused[op];
}
