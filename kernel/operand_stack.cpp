// The operand stack: pushes, pops and the stack dump.
#include "kernel/kernel_internal.h"
#include "kernel/operands.h"

#include <cstring>

namespace {

// Keeps PSOstack and PSOcount, the index of the next free slot, in step for callers that push, pop
// or print operands. The checked pushes return an error when the stack is full. PS_pop, PS_popbool
// and PS_popreal cannot return one, so they count each failure in PSPopFailures, which callers
// must look at before they trust the value. ps::check takes another path: it tests the top
// operands and pops nothing.
constexpr float kUnderflowReal = 0.1234567f;
constexpr float kNotANumberReal = 0.12345f;

PSNameId Overflow() {
    LogMessage("PS Emulation value stack overflow");
    return PSErr.stackoverflow;
}

// A stack with no memory yet counts as full, so an early push returns stackoverflow and does not
// write through a null pointer.
bool Full() {
    return !PSOstack || PSOcount >= kPSOperandStackSize;
}

void Underflow(const char *opname) {
    std::string second = std::string(" ") + (opname ? opname : "");
    LogMessage("PS Emulation arithmetic stack underflow", second.c_str());
    ++PSPopFailures;
}

} // namespace

PSNameId PS_push(const PSObject *object) {
    if (Full()) return Overflow();
    PSOstack[PSOcount++] = *object;
    return 0;
}

PSNameId PS_pushint(int32_t value) {
    PSObject object = PS_makeint(value);
    return PS_push(&object);
}

PSNameId PS_pushreal(float value) {
    PSObject object = PS_makereal(value);
    return PS_push(&object);
}

PSNameId PS_pushbool(int flag) {
    PSObject object = PS_makebool(flag != 0);
    return PS_push(&object);
}

PSNameId PS_pushstring(const char *text, int copy) {
    // Tested before any string is made, so a full stack costs no string memory and the store at
    // the end needs no second test.
    if (Full()) {
        LogMessage("PS-ERROR: ", "operand stack overflow");
        return PSErr.stackoverflow;
    }
    size_t length = text ? strlen(text) : 0;
    // The object's length field has 16 bits: without this limit a text of 65536 bytes would be
    // stored with length 0.
    if (length > size_t(kPSMaxLength)) {
        LogMessage("PS-ERROR: ", "string longer than 65535 bytes"); // kPSMaxLength
        return PSErr.limitcheck;
    }
    PSObject string;
    if (copy) {
        string = PS_newstring(int32_t(length));
        if (PS_type(string) != kStringType) return PSErr.VMerror;
        if (length) memcpy(string.value.string, text, length);
    } else {
        string = PS_makeobject(kStringType);
        string.length = uint16_t(length);
        string.value.string =
            reinterpret_cast<unsigned char *>(const_cast<char *>(text ? text : ""));
    }
    PSOstack[PSOcount++] = string;
    return 0;
}

PSObject *PS_pop(const char *opname) {
    if (PSOcount <= 0) {
        Underflow(opname);
        return nullptr;
    }
    // The pointer refers to the slot just given up, so the caller must finish with the object
    // before the next push overwrites it.
    return &PSOstack[--PSOcount];
}

int PS_popbool() {
    if (PSOcount <= 0) {
        ++PSPopFailures;
        return 0;
    }
    // Popped before its type is tested, so an operand of the wrong type is consumed here, while
    // PS_popreal leaves it on the stack.
    const PSObject &top = PSOstack[--PSOcount];
    if (PS_type(top) != kBooleanType) {
        LogMessage("Internal error: ", "Not a boolean when axpected");
        ++PSPopFailures;
        return 0;
    }
    return top.value.boolean ? 1 : 0;
}

// On failure this returns a placeholder that looks like an ordinary number; PSPopFailures is what
// tells the two apart.
float PS_popreal(const char *opname) {
    if (PSOcount <= 0) {
        Underflow(opname);
        return kUnderflowReal;
    }
    const PSObject &top = PSOstack[PSOcount - 1];
    switch (PS_type(top)) {
    case kRealType:
        --PSOcount;
        return top.value.real;
    case kIntegerType:
        --PSOcount;
        return float(top.value.integer);
    default:
        LogMessage("Non float value: ", PSTypeNames[PS_type(top)]);
        LogMessage(" for operator: ", opname);
        PS_dumpostack();
        ++PSPopFailures;
        return kNotANumberReal;
    }
}

// The caller owns the zero-terminated copy. The count drops only once the copy exists, so a null
// result leaves the stack as it was.
char *PopString() {
    if (PSOcount <= 0 || PS_type(PSOstack[PSOcount - 1]) != kStringType) return nullptr;
    const PSObject &top = PSOstack[PSOcount - 1];
    char *copy = static_cast<char *>(xmalloc(size_t(top.length) + 1, "PopString"));
    if (!copy) return nullptr;
    memcpy(copy, top.value.string, top.length);
    copy[top.length] = 0;
    --PSOcount;
    return copy;
}

void PS_clearstack() {
    PSOcount = 0;
}

void LogLine_WriteArray(const PSObject *elements, int32_t count, int depth, int executable) {
    LogLine_Write(executable ? "{" : "[", 1);
    for (int32_t i = 0; i < count; ++i) {
        if (i) LogLine_Write(" ", 1);
        const PSObject &element = elements[i];
        // The depth bounds the recursion, even for an array that contains itself. PS_dumpostack
        // passes 1: arrays on the stack are written out, arrays inside those go through
        // PS_objtext.
        if (PS_type(element) == kArrayType && depth > 0) {
            LogLine_WriteArray(element.value.array, element.length, depth - 1,
                               PS_isexecutable(element));
        } else {
            const char *text = PS_objtext(&element);
            LogLine_Write(text, strlen(text));
        }
    }
    LogLine_Write(executable ? "}" : "]", 1);
}

void PS_dumpostack() {
    static const char kTitle[] = "Operand stack: ";
    LogLine_Write(kTitle, sizeof kTitle - 1);
    LogLine_WriteArray(PSOstack, PSOcount, 1, 0);
    LogLine_Flush();
}

bool ps::is_class(const PSObject &object, int type_or_class) {
    int type = PS_type(object);
    switch (type_or_class) {
    case kAny:
        return true;
    case kNumber:
        return type == kIntegerType || type == kRealType;
    case kArrayLike:
        return PS_isarray(object);
    case kProc:
        return PS_isprocedure(object);
    default:
        return type == type_or_class;
    }
}

PSNameId ps::check(std::initializer_list<int> types) {
    int32_t n = int32_t(types.size());
    if (PSNameId error = need(n)) return error;
    // For three types the first is compared with operand(2) and the last with operand(0).
    int32_t depth = n - 1;
    for (int type : types) {
        if (!is_class(operand(depth--), type)) return PSErr.typecheck;
    }
    // A separate pass, so a wrong type anywhere is reported ahead of a freed operand.
    for (depth = 0; depth < n; ++depth) {
        if (PS_isfreed(operand(depth))) return PSErr.invalidaccess;
    }
    return 0;
}
