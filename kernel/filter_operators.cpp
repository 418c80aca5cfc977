// The operators filter (registry part), gzfile, crc32 and pipefile.
#include "kernel/exec_internal.h"
#include "kernel/file_internal.h"
#include "kernel/filter_internal.h"

#include <zlib.h>

#include <cstring>

namespace {

// PS_filteroperator picks an operator by its code and runs it inside ps::dispatch. The operators
// gzfile, crc32 and pipefile check their two operands first and replace them with one result only
// on success, while filter has to pop its name before the work starts. The result is a file
// object, except for crc32, which gives an integer.
inline constexpr int kCodeGzFile = 119;
inline constexpr int kCodeCrc32 = 120;
inline constexpr int kCodePipeFile = 121;
inline constexpr int kCodeFilter = 148;
inline constexpr int kPopenCaptureErrors = 1; // Set_Popen_Flags: error output into the pipe

PSNameId GzFile() {
    if (PSNameId error = ps::need(2)) return error;
    char letter, path[kPSMaxFileName + 1];
    PSNameId error = PS_accessoperand(ps::operand(0), "rwa", &letter);
    if (!error) error = PS_textoperand(ps::operand(1), kPSMaxFileName, path);
    if (error) return error;
    if (letter != 'r' && PS_restricted()) return PSErr.invalidaccess;
    int32_t slot;
    error = GZ_file(path, letter == 'r' ? "rb" : "wb", &slot);
    if (error) return error;
    ps::replace(2, PS_makefile(slot));
    return 0;
}

PSNameId PipeFile() {
    if (PSNameId error = ps::need(2)) return error;
    char letter, command[kPSMaxCommand + 1];
    PSNameId error = PS_accessoperand(ps::operand(0), "rRw", &letter);
    if (!error) error = PS_textoperand(ps::operand(1), kPSMaxCommand, command);
    if (error) return error;
    // R reads as r does but also takes in the error output. The flags outlast the call, so the old
    // ones are put back before the error test, on failure as well as success.
    int flags = Set_Popen_Flags(letter == 'R' ? kPopenCaptureErrors : 0);
    int32_t slot;
    error = PS_pipefile(command, letter == 'w' ? "wb" : "rb", &slot);
    Set_Popen_Flags(flags);
    if (error) return error;
    ps::replace(2, PS_makefile(slot));
    return 0;
}

PSNameId Crc32() {
    if (PSNameId error = ps::check({kIntegerType, kStringType})) return error;
    const PSObject &string = ps::operand(0);
    if (string.flags & kPSNoRead) return PSErr.invalidaccess;
    uint32_t start = uint32_t(ps::integer(1));
    uint32_t crc =
        string.length == 0 ? 0 : uint32_t(crc32(uLong(start), string.value.string, string.length));
    // The CRC goes out as a signed integer and is cast back when given as a start value, so the
    // pieces of a text can be chained. Start 0 with "123456789" gives 0xCBF43926, which appears as
    // -873187034.
    ps::replace(2, PS_makeint(int32_t(crc)));
    return 0;
}

PSNameId RegistryFilter() {
    if (PSNameId error = ps::check({kNameType})) return error;
    PSNameId name = ps::operand(0).value.name;
    // The constructor takes its own operands from the top of the stack, so the name above them has
    // to go first.
    ps::pop(1);
    int32_t slot;
    if (PSNameId error = Open_Filter(name, &slot)) return error; // the dispatch puts the name back
    ps::push(PS_makefile(slot));
    return 0;
}

} // namespace

PSNameId PS_filteroperator(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(node, op, [code](ps::OperatorCall &) {
        switch (code) {
        case kCodeGzFile:
            return GzFile();
        case kCodeCrc32:
            return Crc32();
        case kCodePipeFile:
            return PipeFile();
        case kCodeFilter:
            return RegistryFilter();
        default:
            return PSErr.unregistered;
        }
    });
}
