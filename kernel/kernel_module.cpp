// The kernel module's dispatch routine, its shared operand helpers, the file operators and
// the named parameters. The other operators live in kernel_module_*.cpp by concern.
#include "kernel/kernel_module_internal.h"

#include "platform/directory.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The file operand below n others: its slot index, or -1 (ioerror) for a closed file.
PSNameId FileOperand(int32_t depth, int32_t *slot) {
    const PSObject &file = ps::operand(depth);
    if (PS_type(file) != kFileType) return PSErr.typecheck;
    // A file object can outlast its open slot, so the slot is looked up at each use; *slot is
    // written only when the file is open.
    PSFileSlot *open = PS_fileslot(&file);
    if (!open) return PSErr.ioerror;
    *slot = PS_slotindex(open);
    return 0;
}

// The string operand is replaced in place by the file made over it, so a failure leaves the
// operand as it was.
PSNameId StringDecode() {
    int32_t slot = 0;
    if (PSNameId error = ps::check({kStringType})) return error;
    if (PSNameId error = PS_stringarrayfile(&ps::operand(0), 0, &slot)) return error;
    ps::operand(0) = PS_makefile(slot);
    return 0;
}

// Serves three operators, told apart by code: one reads the position, one sets the slot's byte
// count, and the rest sets the position. Operands are replaced or popped only on success, so an
// error leaves them on the stack.
PSNameId FilePosition(int code) {
    int32_t slot = 0;
    if (code == kModFilePosition) {
        if (PSNameId error = ps::need(1)) return error;
        if (PSNameId error = FileOperand(0, &slot)) return error;
        int64_t position = PS_fileposition(slot);
        // PostScript integers have 32 bits here, so a larger position is an error rather than a
        // wrapped number.
        if (position > INT32_MAX) return PSErr.limitcheck;
        ps::operand(0) = PS_makeint(int32_t(position));
        return 0;
    }
    if (PSNameId error = ps::check({kFileType, kIntegerType})) return error;
    if (PSNameId error = FileOperand(1, &slot)) return error;
    if (code == kModSetFileBytesAvailable) {
        // Writes the count straight into the slot's record; the position is not touched.
        PSFileSlots[slot].count = ps::integer(0);
    } else if (!PS_setfileposition(slot, ps::integer(0))) {
        return PSErr.invalidaccess;
    }
    ps::pop(2);
    return 0;
}

// template procedure scratch filenameforall
PSNameId FileNameForall(ps::OperatorCall &c) {
    if (PSNameId error = ps::check({kStringType, ps::kProc, kStringType})) return error;
    // Copies, because the operands are popped before the loop while the procedure and the scratch
    // string are still needed. The same array goes to each call as its held objects.
    PSObject held[3] = {ps::operand(2), ps::operand(1), ps::operand(0)};
    PSObject &pattern = held[0], &procedure = held[1], &scratch = held[2];
    if (scratch.flags & kPSNoWrite) return PSErr.invalidaccess;
    std::string path = PS_objectstring(pattern);
    NormalizePath(path.data());
    size_t slash = path.rfind('/');
    // The folder is what stands before the last slash: "a/b*" gives "a", "/b*" gives "/" and "b*"
    // gives ".".
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash ? slash : 1);
    // Read permission is checked for the folder before anything in it is listed, and a refusal
    // leaves the operands in place.
    if (PSNameId refused = PS_checkread(folder.c_str())) return refused;
    std::vector<std::string> names = platform::list_directory(path);
    ps::pop(3);
    PSNameId result = 0;
    for (const std::string &name : names) {
        PSObject found = scratch;
        // A name longer than the scratch string is cut to its length.
        found.length = uint16_t(std::min<size_t>(name.size(), scratch.length));
        // Every round writes into the same scratch bytes, so a procedure that wants to keep a name
        // must copy it before the next round.
        memcpy(found.value.string, name.data(), found.length);
        if (PSNameId error = PS_push(&found)) return error;
        // Stops at the first error; an exit in the procedure also ends the loop but leaves result
        // at 0.
        if (c.ends(procedure, held, 3, &result)) break;
    }
    return result;
}

PSNameId GetOptParam() {
    if (PSNameId error = ps::check({kNameType})) return error;
    PSObject &name = ps::operand(0);
    int32_t index = OptParam_Find(name.value.name);
    // An index at or past OptParamCount means that the name is not a parameter.
    if (index >= OptParamCount) return PSErr.undefined;
    const OptParam &param = OptParams[index];
    if (param.type == kOptParamInteger) {
        name = PS_makeint(*static_cast<int32_t *>(param.variable));
    } else if (param.type == kOptParamString) {
        char *text = static_cast<char *>(param.variable);
        // A read-only view: the host's buffer changes only through setoptparam, which
        // documents can't call.
        name = PS_makeobject(kStringType, kPSGlobal | kPSNoWrite);
        // The last byte of the buffer is left for the ending zero: with maxlength 64 at most 63
        // bytes are looked at. A maxlength of 0 or less gives an empty string.
        name.length = uint16_t(strnlen(text, size_t(std::max(param.maxlength, 1)) - 1));
        name.value.string = reinterpret_cast<unsigned char *>(text);
    } else {
        // A parameter of any other type reads as null instead of raising an error.
        name = PS_makeobject(kNullType);
    }
    return 0;
}

PSNameId SetOptParam() {
    if (PSNameId error = ps::need(2)) return error;
    const PSObject &name = ps::operand(1), &value = ps::operand(0);
    int type = PS_type(value);
    if (PS_type(name) != kNameType || (type != kIntegerType && type != kStringType)) {
        return PSErr.typecheck;
    }
    int32_t index = OptParam_Find(name.value.name);
    if (index >= OptParamCount) return PSErr.undefined;
    const OptParam &param = OptParams[index];
    // The value must have the parameter's own type; nothing is converted.
    if (param.type != type) return PSErr.undefinedresult;
    if (type == kIntegerType) {
        *static_cast<int32_t *>(param.variable) = value.value.integer;
    } else if (param.maxlength > 0) {
        char *buffer = static_cast<char *>(param.variable);
        // Longer texts are cut without an error to leave room for the zero: with maxlength 8, ten
        // characters become seven. When maxlength is not positive, nothing is stored.
        size_t n = std::min<size_t>(value.length, size_t(param.maxlength) - 1);
        memcpy(buffer, value.value.string, n);
        buffer[n] = 0;
    }
    ps::pop(2);
    return 0;
}

} // namespace

PSNameId OpStringDecode(int, ps::OperatorCall &) {
    return StringDecode();
}

PSNameId OpFilePosition(int code, ps::OperatorCall &) {
    return FilePosition(code);
}

PSNameId OpFileNameForall(int, ps::OperatorCall &c) {
    return FileNameForall(c);
}

PSNameId OpGetOptParam(int, ps::OperatorCall &) {
    return GetOptParam();
}

PSNameId OpSetOptParam(int, ps::OperatorCall &) {
    return SetOptParam();
}

// Runs an object as a child of this operator's node, so the execution chain leads back through the
// operator. On failure ran is set, marking that the error came out of the run and not from the
// operator's own checks.
PSNameId ps::OperatorCall::run(const PSObject &object, const PSObject *held, int32_t count) {
    PSExecNode child = {node, *op, nullptr, held, count};
    PSNameId result = PS_execcalled(&child, &object);
    if (result) ran = true;
    return result;
}

PSNameId ps::OperatorCall::run_file(int32_t slot, const char *path) {
    bool started;
    PSNameId result = PS_runpostscript(slot, path, node, &started);
    (void)PS_closefile(slot); // our open slot: can't fail
    // A file that failed before any of it ran does not set ran; the slot is closed in either case.
    if (result && started) ran = true;
    return result;
}

// For operators that loop over a procedure: true means stop, with *result set. An invalidexit from
// the run is the procedure's exit, so it becomes 0; *result is untouched when the run succeeds.
bool ps::OperatorCall::ends(const PSObject &object, const PSObject *held, int32_t count,
                            PSNameId *result) {
    PSNameId error = run(object, held, count);
    if (!error) return false;
    *result = error == PSErr.invalidexit ? 0 : error;
    return true;
}

bool PS_istext(const PSObject &object) {
    int type = PS_type(object);
    return type == kStringType || type == kUnicodeStringType;
}

std::string PS_objectstring(const PSObject &string) {
    const char *bytes = reinterpret_cast<const char *>(string.value.string);
    // The length bounds the search for a zero byte, as PostScript strings need not have one. An
    // empty string returns early without looking at its pointer.
    return string.length ? std::string(bytes, strnlen(bytes, string.length)) : std::string();
}

PSNameId PS_filltext(PSObject *buffer, const std::string &text, bool cut) {
    if (buffer->flags & kPSNoWrite) return PSErr.invalidaccess;
    // Checked before anything is copied, so a rangecheck leaves both the bytes and the length
    // unchanged.
    if (!cut && text.size() > buffer->length) return PSErr.rangecheck;
    size_t n = std::min<size_t>(text.size(), buffer->length);
    if (n) memcpy(buffer->value.string, text.data(), n);
    // Shrinks only this object's length, never beyond what it was; other objects that share the
    // bytes keep their own.
    buffer->length = uint16_t(n);
    return 0;
}
