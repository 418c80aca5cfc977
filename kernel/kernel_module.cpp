// The kernel module's dispatch routine. Of its operators only the string file and the file
// positions are built so far; every other code answers unregistered.
#include "kernel/exec_internal.h"

namespace {

enum KernelModuleCode {
    kStringDecode = kOpStringDecode,
    kFilePosition = 151,
    kSetFilePosition = 152,
    kSetFileBytesAvailable = 153,
};

// The file operand below n others: its slot index, or -1 (ioerror) for a closed file.
PSNameId FileOperand(int32_t depth, int32_t *slot) {
    const PSObject &file = PS_operand(depth);
    if (PS_type(file) != kFileType) return PSErr.typecheck;
    PSFileSlot *open = PS_fileslot(&file);
    if (!open) return PSErr.ioerror;
    *slot = PS_slotindex(open);
    return 0;
}

PSNameId Operate(int code) {
    int32_t slot = 0;
    switch (code) {
    case kStringDecode: {
        if (PSOcount < 1) return PSErr.stackunderflow;
        if (PS_type(PS_operand(0)) != kStringType) return PSErr.typecheck;
        if (PSNameId error = PS_stringarrayfile(&PS_operand(0), 0, &slot)) return error;
        PS_operand(0) = PS_makefile(slot);
        return 0;
    }
    case kFilePosition:
        if (PSOcount < 1) return PSErr.stackunderflow;
        if (PSNameId error = FileOperand(0, &slot)) return error;
        PS_operand(0) = PS_makeint(PS_fileposition(slot));
        return 0;
    case kSetFilePosition:
    case kSetFileBytesAvailable:
        if (PSOcount < 2) return PSErr.stackunderflow;
        if (PS_type(PS_operand(0)) != kIntegerType) return PSErr.typecheck;
        if (PSNameId error = FileOperand(1, &slot)) return error;
        if (code == kSetFileBytesAvailable) {
            PSFileSlots[slot].count = PS_operand(0).value.integer;
        } else if (!PS_setfileposition(slot, PS_operand(0).value.integer)) {
            return PSErr.invalidaccess;
        }
        PSOcount -= 2;
        return 0;
    default:
        return PSErr.unregistered;
    }
}

} // namespace

PSNameId PS_operatorfailed(PSNameId id, const PSExecNode *node, const PSObject *op, int32_t base) {
    PSOcount = base;
    PSLastError = id;
    return PS_error(id, node, op);
}

PSNameId PSKernel_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    int32_t base = PSOcount;
    PSNameId error = Operate(code);
    return error ? PS_operatorfailed(error, node, op, base) : 0;
}
