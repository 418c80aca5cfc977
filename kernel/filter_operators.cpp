// The operators filter (registry part), gzfile, crc32 and pipefile, and the restricted mode.
#include "kernel/exec_internal.h"
#include "kernel/file_internal.h"
#include "kernel/filter_internal.h"

#include <zlib.h>

#include <cstring>

namespace {

bool Restricted = false;

inline constexpr int kCodeGzFile = 119;
inline constexpr int kCodeCrc32 = 120;
inline constexpr int kCodePipeFile = 121;
inline constexpr int kCodeFilter = 148;
inline constexpr int kPopenCaptureErrors = 1; // Set_Popen_Flags: error output into the pipe

PSNameId GzFile() {
    if (PSOcount < 2) return PSErr.stackunderflow;
    char letter, path[kPSMaxFileName + 1];
    PSNameId error = PS_accessoperand(PS_operand(0), "rwa", &letter);
    if (!error) error = PS_textoperand(PS_operand(1), kPSMaxFileName, path);
    if (error) return error;
    if (letter != 'r' && Restricted) return PSErr.invalidaccess;
    int32_t slot;
    error = GZ_file(path, letter == 'r' ? "rb" : "wb", &slot);
    if (error) return error;
    PSOcount -= 2;
    PSOstack[PSOcount++] = PS_makefile(slot);
    return 0;
}

PSNameId PipeFile() {
    if (PSOcount < 2) return PSErr.stackunderflow;
    char letter, command[kPSMaxCommand + 1];
    PSNameId error = PS_accessoperand(PS_operand(0), "rRw", &letter);
    if (!error) error = PS_textoperand(PS_operand(1), kPSMaxCommand, command);
    if (error) return error;
    if (Restricted) return PSErr.invalidaccess;
    int flags = Set_Popen_Flags(letter == 'R' ? kPopenCaptureErrors : 0);
    int32_t slot;
    error = PS_pipefile(command, letter == 'w' ? "wb" : "rb", &slot);
    Set_Popen_Flags(flags);
    if (error) return error;
    PSOcount -= 2;
    PSOstack[PSOcount++] = PS_makefile(slot);
    return 0;
}

PSNameId Crc32() {
    if (PSOcount < 2) return PSErr.stackunderflow;
    const PSObject &string = PS_operand(0), &start = PS_operand(1);
    if (PS_type(string) != kStringType || PS_type(start) != kIntegerType) {
        return PSErr.typecheck;
    }
    if (string.flags & kPSNoRead) return PSErr.invalidaccess;
    uint32_t crc = string.length == 0 ? 0
                                      : uint32_t(crc32(uLong(uint32_t(start.value.integer)),
                                                       string.value.string, string.length));
    PSOcount -= 2;
    return PS_pushint(int32_t(crc));
}

PSNameId RegistryFilter() {
    if (PSOcount < 1) return PSErr.stackunderflow;
    PSObject name = PS_operand(0);
    if (PS_type(name) != kNameType) return PSErr.typecheck;
    PSOcount--;
    int32_t slot;
    PSNameId error = Open_Filter(name.value.name, &slot);
    if (error) {
        PSOcount++;
        return error;
    }
    PSObject file = PS_makefile(slot);
    return PS_push(&file);
}

} // namespace

void PS_setrestricted(bool on) {
    Restricted = on;
}

bool PS_restricted() {
    return Restricted;
}

PSNameId PS_filteroperator(int code, const PSExecNode *node, const PSObject *op) {
    int32_t base = PSOcount;
    PSNameId error;
    switch (code) {
    case kCodeGzFile:
        error = GzFile();
        break;
    case kCodeCrc32:
        error = Crc32();
        break;
    case kCodePipeFile:
        error = PipeFile();
        break;
    case kCodeFilter:
        error = RegistryFilter();
        break;
    default:
        error = PSErr.unregistered;
        break;
    }
    return error ? PS_raise(error, node, op, base) : 0;
}
