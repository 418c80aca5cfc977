// Dictionaries and the dictionary stack: creation, definitions, lookups, the standard
// dictionaries, and bind.
#include "kernel/exec_internal.h"

namespace {

// Implements the PostScript operators that create, search and change dictionaries and move them on
// and off the dictionary stack. Operands are checked for count, type and access before they are
// popped or replaced, so a refused call leaves them on the operand stack. A return of 0 means
// success, and a nonzero PSNameId names the PostScript error. Key objects go through PS_dictkey,
// which gives the int32_t form that PS_def, PS_undef, PS_known and PS_where take. PSDictStack and
// PSDictCount are shared by the operators here, and the last entry is the current dictionary.
PSNameId PushDict(PSDict *dict) {
    // A null pointer ends as undefined here instead of reaching PS_dictobject.
    if (!dict) return PSErr.undefined;
    ps::push(PS_dictobject(dict));
    return 0;
}

PSNameId NewDict() {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &n = ps::operand(0);
    if (PS_type(n) != kIntegerType) return PSErr.typecheck;
    if (n.value.integer < 0 || n.value.integer > kPSDictMaxCapacity) return PSErr.rangecheck;
    // Asks for one more than the operand, so 0 dict still allocates a capacity of 1.
    PSDict *dict = PS_newdict(n.value.integer + 1);
    if (!dict) return PSErr.VMerror;
    ps::operand(0) = PS_dictobject(dict);
    return 0;
}

PSNameId Def() {
    if (PSNameId error = ps::need(2)) return error;
    const PSObject &key = ps::operand(1), &value = ps::operand(0);
    if (PS_type(key) == kRealType) return PSErr.typecheck;
    PSDict *dict = PSDictStack[PSDictCount - 1];
    int32_t stored;
    if (PSNameId error = PS_dictkey(&key, kPSNameCopy, &stored)) return error;
    // A global dictionary may not hold a local value, because a restore can take local memory away
    // while the global dictionary stays.
    if (PS_dictrefuses(dict, stored) || ((dict->flags & kPSGlobal) && !PS_isglobal(&value))) {
        return PSErr.invalidaccess;
    }
    if (!PS_def(dict, stored, &value)) return PSErr.dictfull;
    // key and value refer to the operand slots themselves, so the pop has to wait until PS_def has
    // read them.
    ps::pop(2);
    return 0;
}

// Removing a key that isn't in the dictionary succeeds and just pops the operands.
PSNameId Undef() {
    if (PSNameId error = ps::need(2)) return error;
    const PSObject &dict = ps::operand(1), &key = ps::operand(0);
    if (PS_type(dict) != kDictType) return PSErr.typecheck;
    if (PS_isfreed(dict)) return PSErr.invalidaccess;
    int32_t stored;
    PSNameId error = PS_dictkey(&key, kPSNameLookup, &stored);
    // With kPSNameLookup, undefined means the key has no stored form, so stored must not be used
    // below; other errors are passed on.
    if (error && error != PSErr.undefined) return error;
    // The write flag is tested even for an unknown key, so a read-only dictionary answers
    // invalidaccess either way.
    if ((dict.value.dict->flags & kPSNoWrite) ||
        (!error && PS_dictrefuses(dict.value.dict, stored)))
        return PSErr.invalidaccess;
    if (!error) {
        error = PS_undef(dict.value.dict, stored);
        if (error && error != PSErr.undefined) return error;
    }
    ps::pop(2);
    return 0;
}

PSNameId Load() {
    if (PSNameId error = ps::need(1)) return error;
    // PS_load overwrites the key with the value it finds, so it works on a copy and a failed
    // lookup leaves the operand as it was.
    PSObject key = ps::operand(0);
    switch (PS_type(key)) {
    case kNameType:
    case kIntegerType:
    case kBooleanType:
    case kStringType:
        break;
    default:
        return PSErr.typecheck;
    }
    if (!PS_load(&key)) return PSErr.undefined;
    ps::operand(0) = key;
    return 0;
}

PSNameId Known() {
    if (PSNameId error = ps::need(2)) return error;
    const PSObject &dict = ps::operand(1), &key = ps::operand(0);
    if (PS_type(dict) != kDictType || PS_type(key) == kRealType) return PSErr.typecheck;
    if (PS_isfreed(dict)) return PSErr.invalidaccess;
    int32_t stored;
    PSNameId error = PS_dictkey(&key, kPSNameLookup, &stored);
    if (error && error != PSErr.undefined) return error;
    // PS_known gives a negative number for an absent key, so 0 counts as found.
    bool known = !error && PS_known(dict.value.dict, stored) >= 0;
    ps::replace(2, PS_makebool(known));
    return 0;
}

PSNameId Where() {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &key = ps::operand(0);
    if (PS_type(key) != kNameType && PS_type(key) != kIntegerType) return PSErr.typecheck;
    int32_t stored;
    if (PSNameId error = PS_dictkey(&key, kPSNameLookup, &stored)) return error;
    PSDict *dict = PS_where(stored);
    ps::pop(1);
    // A hit leaves the dictionary with true above it and a miss leaves false alone, so the caller
    // tests the boolean first.
    if (dict) ps::push(PS_dictobject(dict));
    ps::push(PS_makebool(dict != nullptr));
    return 0;
}

PSNameId DictStack() {
    if (PSNameId error = ps::need(1)) return error;
    PSObject array = ps::operand(0);
    if (PS_type(array) != kArrayType) return PSErr.typecheck;
    if (array.length < PSDictCount) return PSErr.rangecheck;
    if (array.flags & kPSNoWrite) return PSErr.invalidaccess;
    // A global array can't take local dictionaries. The whole stack is checked before the first
    // element is written, so this refusal leaves the array unchanged.
    for (int32_t i = 0; (array.flags & kPSGlobal) && i < PSDictCount; ++i) {
        if (!(PSDictStack[i]->flags & kPSGlobal)) return PSErr.invalidaccess;
    }
    // Element 0 receives the bottom of the dictionary stack and the last one the current
    // dictionary.
    for (int32_t i = 0; i < PSDictCount; ++i) {
        PSObject dict = PS_dictobject(PSDictStack[i]);
        if (PSNameId error = PS_arrayput(&array, array.value.array, i, &dict)) return error;
    }
    // Only this copy of the array object is shortened: an array of 10 with 4 dictionaries on the
    // stack comes back as a 4-element object over the same storage.
    array.length = uint16_t(PSDictCount);
    ps::operand(0) = array;
    return 0;
}

} // namespace

PSNameId OpDict(int) {
    return NewDict();
}

PSNameId OpMaxLength(int) {
    if (PSNameId error = ps::need(1)) return error;
    if (PS_type(ps::operand(0)) != kDictType) return PSErr.typecheck;
    if (PS_isfreed(ps::operand(0))) return PSErr.invalidaccess;
    ps::operand(0) = PS_makeint(ps::operand(0).value.dict->capacity);
    return 0;
}

PSNameId OpBegin(int) {
    if (PSNameId error = ps::need(1)) return error;
    if (PS_type(ps::operand(0)) != kDictType) return PSErr.typecheck;
    if (PS_isfreed(ps::operand(0))) return PSErr.invalidaccess;
    // PS_begin comes before the pop, so its error leaves the dictionary on the operand stack.
    if (PSNameId error = PS_begin(ps::operand(0).value.dict)) return error;
    ps::pop(1);
    return 0;
}

PSNameId OpEnd(int) {
    // The lowest kPSDictStackFixed dictionaries can't be ended, so a count equal to that is
    // already an underflow.
    if (PSDictCount <= kPSDictStackFixed) return PSErr.dictstackunderflow;
    return PS_end();
}

PSNameId OpDef(int) {
    return Def();
}

PSNameId OpUndef(int) {
    return Undef();
}

PSNameId OpLoad(int) {
    return Load();
}

PSNameId OpKnown(int) {
    return Known();
}

PSNameId OpWhere(int) {
    return Where();
}

PSNameId OpErrorDict(int) {
    return PushDict(PSErrorDict);
}

PSNameId OpSystemDict(int) {
    return PushDict(PSSystemDict);
}

PSNameId OpGlobalDict(int) {
    return PushDict(PSGlobalDict);
}

PSNameId OpUserDict(int) {
    return PushDict(PSUserDict);
}

PSNameId OpCustomDict(int) {
    return PushDict(PSCustomDict);
}

PSNameId OpCurrentDict(int) {
    return PushDict(PSDictStack[PSDictCount - 1]);
}

PSNameId OpCountDictStack(int) {
    ps::push(PS_makeint(PSDictCount));
    return 0;
}

PSNameId OpClearDictStack(int) {
    if (PSDictCount > kPSDictStackFixed) PSDictCount = kPSDictStackFixed;
    // The count was lowered directly and not through PS_end, so the change is announced here.
    PS_dictschanged();
    return 0;
}

PSNameId OpDictStack(int) {
    return DictStack();
}

PSNameId OpFilterDict(int) {
    return PushDict(PSFilterDict);
}

PSNameId OpBind(int) {
    if (PSNameId error = ps::need(1)) return error;
    if (PS_type(ps::operand(0)) != kArrayType && PS_type(ps::operand(0)) != kPackedArrayType) {
        return PSErr.typecheck;
    }
    // PS_bind works on the operand in place, and the procedure stays on the stack.
    PS_bind(&ps::operand(0));
    return 0;
}
