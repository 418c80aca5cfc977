// The registry of named parameters that native code exposes to PostScript.
#include "kernel/kernel_internal.h"

// Keeps a table of native variables that can be found by PostScript name. The two register
// functions append entries through Register, and OptParam_Find searches the first OptParamCount of
// them. An entry holds the caller's pointer to the variable, so the variable must live as long as
// the table is used.
OptParam OptParams[kMaxOptParams];
int32_t OptParamCount = 0;

namespace {

int32_t Register(const char *name, int type, void *variable, int32_t maxlength) {
    bool integer = type == kOptParamInteger;
    if (OptParamCount >= kMaxOptParams) {
        LogMessage(integer ? "ERROR: Too many optparams, can't register integer "
                           : "ERROR: Too many optparams, can't register string ",
                   name);
        return 0;
    }
    LogMessage(integer ? "INFO: Registering integer " : "INFO: Registering string ", name);
    OptParams[OptParamCount] = {0, name, type, maxlength, variable};
    // The result is the index plus one, so the first entry gives 1 and 0 is left to mean a full
    // table.
    return ++OptParamCount;
}

} // namespace

int32_t PS_registeroptint(const char *name, int32_t *variable) {
    return Register(name, kOptParamInteger, variable, 0);
}

int32_t PS_registeroptstring(const char *name, char *buffer, int32_t maxlength) {
    return Register(name, kOptParamString, buffer, maxlength);
}

int32_t OptParam_Find(PSNameId id) {
    for (int32_t i = 0; i < OptParamCount; ++i) {
        OptParam &param = OptParams[i];
        // The name id is looked up on the first search that reaches the entry; an id of 0 marks
        // one not looked up so far.
        if (!param.id) param.id = PS_nameid(param.name, kPSNameKeep);
        if (param.id == id) return i;
    }
    // No match gives OptParamCount, which is one past the last valid index.
    return OptParamCount;
}
