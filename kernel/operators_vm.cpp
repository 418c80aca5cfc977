// save and restore, the allocation mode, VM status and dynamic dictionaries.
#include "kernel/exec_internal.h"

namespace {

// Gives PostScript programs save levels, the choice of allocation mode and dynamic dictionaries.
// Save stamps its level with a new serial number, both in PSKernel.vm and in the save object, and
// Restore accepts an object only while the two agree. SetGlobal records its choice in PSGlobalMode
// and PSDMDict, and FreeDict refuses a dictionary that PSDMDict or the dictionary stack still
// names.
PSNameId Save() {
    int level = PS_save();
    if (level < 0) return PSErr.limitcheck;
    PSKernel.vm.saveSerials[level] = ++PSKernel.vm.lastSerial;
    PSObject save = PS_makeobject(kSaveType);
    save.length = uint16_t(level);
    save.value.integer = PSKernel.vm.lastSerial;
    ps::push(save);
    return 0;
}

PSNameId Restore() {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject save = ps::operand(0);
    if (PS_type(save) != kSaveType) return PSErr.typecheck;
    int level = save.length;
    // The serial tells apart two saves of one level: if level 1 was saved as serial 7 and later
    // again as 8, the object with 7 is refused.
    if (level >= PSSaveLevel() || PSKernel.vm.saveSerials[level] != save.value.integer) {
        return PSErr.invalidrestore;
    }
    // The level has been read already, so the save object can leave the stack before PS_restore
    // runs.
    ps::pop(1);
    return PS_restore(level, 0);
}

PSNameId SetGlobal() {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &top = ps::operand(0);
    if (PS_type(top) == kBooleanType) {
        PSGlobalMode = top.value.boolean ? 1 : 0;
        // A boolean also ends the use of a dynamic dictionary chosen earlier.
        PSDMDict = nullptr;
    } else if (PS_type(top) == kDictType && (top.value.dict->flags & kDictDynamic)) {
        // Document content may neither cut memory from a dictionary's blocks nor free it.
        if (PS_restricted() || PS_isfreed(top)) return PSErr.invalidaccess;
        // Choosing a dynamic dictionary turns global mode on too, so OpCurrentGlobal then answers
        // true.
        PSGlobalMode = 1;
        PSDMDict = top.value.dict;
    } else {
        return PSErr.typecheck;
    }
    ps::pop(1);
    return 0;
}

PSNameId DynamicalDict() {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &n = ps::operand(0);
    if (PS_type(n) != kIntegerType) return PSErr.typecheck;
    if (n.value.integer < 0 || n.value.integer > kPSDictMaxCapacity) return PSErr.rangecheck;
    PSDict *dict = PS_newdynadict(n.value.integer + 1, 0);
    if (!dict) return PSErr.VMerror;
    ps::operand(0) = PS_dictobject(dict);
    return 0;
}

bool InUse(const PSDict *dict) {
    if (PSDMDict == dict) return true;
    for (int32_t i = 0; i < PSDictCount; ++i) {
        if (PSDictStack[i] == dict) return true;
    }
    // Asked last, for uses other than the allocation target and the dictionary stack.
    return PS_dictinuse(dict);
}

PSNameId FreeDict() {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &top = ps::operand(0);
    if (PS_type(top) != kDictType || !(top.value.dict->flags & kDictDynamic)) {
        return PSErr.typecheck;
    }
    if (PS_isfreed(top) || InUse(top.value.dict)) return PSErr.invalidaccess;
    PS_freedict(top.value.dict);
    ps::pop(1);
    return 0;
}

} // namespace

PSNameId OpSave(int) {
    return Save();
}

PSNameId OpRestore(int) {
    return Restore();
}

PSNameId OpVMStatus(int) {
    ps::push(PS_makeint(PSSaveLevel()));
    // Used memory is the sum of the local and the global VM.
    ps::push(PS_makeint(int32_t(PS_vmused(&PSLocalVM) + PS_vmused(&PSGlobalVM))));
    ps::push(PS_makeint(int32_t(PS_vmmax())));
    return 0;
}

PSNameId OpSetGlobal(int) {
    return SetGlobal();
}

PSNameId OpCurrentGlobal(int) {
    ps::push(PS_makebool(PSGlobalMode != 0));
    return 0;
}

PSNameId OpDynamicalDict(int) {
    return DynamicalDict();
}

PSNameId OpFreeDict(int) {
    return FreeDict();
}
