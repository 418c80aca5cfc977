// Type, attribute and conversion operators.
#include "kernel/exec_internal.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kNumberTextLimit = 63;
// Indexed by digit value, from 0 up to 35 for Z, which is why Cvrs accepts no radix above 36.
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr char kNoStringValue[] = "--nostringval--";
// The length of "false". Cvs asks for this room for either boolean, so a string of 4 is refused
// even for "true".
constexpr int32_t kBooleanTextRoom = 5;

// The header flags of dictionaries and extended objects, which carry their access.
uint8_t *HeaderFlags(const PSObject &object) {
    // This header is shared by all objects that refer to the same dictionary, so a change of
    // access through one of them shows through the others.
    if (PS_type(object) == kDictType && object.value.dict) return &object.value.dict->flags;
    if (PS_type(object) == kExtendedType && object.value.extended) {
        return &object.value.extended->flags;
    }
    return nullptr;
}

// Where a header exists it alone decides; the object's own flags count only for the other types.
uint8_t AccessFlags(const PSObject &object) {
    const uint8_t *header = HeaderFlags(object);
    return header ? *header : object.flags;
}

void SetFlags(PSObject *object, uint8_t set, uint8_t clear) {
    // Clearing comes after setting, so a bit given in both masks ends up clear. For dictionaries
    // and extended objects the header gets the same change, because AccessFlags reads it there.
    object->flags = uint8_t((object->flags | set) & ~clear);
    if (uint8_t *header = HeaderFlags(*object)) *header = uint8_t((*header | set) & ~clear);
}

// The access operators: a dictionary whose access the host keeps from documents is refused.
PSNameId SetAccess(uint8_t set, uint8_t clear) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    if (PS_type(top) == kDictType && top.value.dict && PS_accesskept(top.value.dict))
        return PSErr.invalidaccess;
    SetFlags(&top, set, clear);
    return 0;
}

// The first 63 bytes of a string as a C text.
std::string NumberText(const PSObject &string) {
    size_t length = string.length < kNumberTextLimit ? string.length : kNumberTextLimit;
    return std::string(reinterpret_cast<const char *>(string.value.string), length);
}

// Converts in place. The operand is overwritten only after the last check, so an error leaves it
// as it was.
PSNameId ToInteger(PSObject *top) {
    double value;
    if (PS_type(*top) == kIntegerType) return 0;
    if (PS_type(*top) == kRealType) {
        // Drops the fraction towards zero: 3.9 becomes 3 and -3.9 becomes -3.
        value = std::trunc(double(top->value.real));
    } else if (PS_type(*top) == kStringType) {
        // strtoll sets errno on overflow but doesn't reset it on success, so an old ERANGE would
        // otherwise be taken for a failure of this call.
        errno = 0;
        long long parsed = strtoll(NumberText(*top).c_str(), nullptr, 10);
        if (errno == ERANGE) return PSErr.rangecheck;
        value = double(parsed);
    } else {
        return PSErr.typecheck;
    }
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused as well. A double holds both int32 limits exactly, so -2147483648 passes and
    // 3000000000 does not.
    if (!(value >= double(INT32_MIN) && value <= double(INT32_MAX))) return PSErr.rangecheck;
    *top = PS_makeint(int32_t(value));
    return 0;
}

PSNameId ToName(PSObject *top) {
    // Saved before the operand is replaced and added to the new name afterwards, so an executable
    // string gives an executable name.
    uint8_t keep = top->flags & (kPSExecutable | kPSNoRead | kPSNoWrite);
    PSNameId id;
    if (PS_type(*top) == kStringType) {
        id = PS_objnameid(top, kPSNameCopy);
    } else if (PS_type(*top) == kOperatorType) {
        const char *name = PS_operatorname(top);
        if (!name) return PSErr.typecheck;
        // An operator name may start with a slash, which is not part of the resulting name.
        id = PS_nameid(*name == '/' ? name + 1 : name, kPSNameKeep);
    } else {
        return PSErr.typecheck;
    }
    if (id == kPSNoName) return PSErr.limitcheck;
    *top = PS_makename(id, false);
    top->flags |= keep;
    return 0;
}

// Writes text into the string operand and leaves the substring; rangecheck when it does not
// fit into room bytes (room: at least the string's length needed).
PSNameId IntoString(PSObject *string, const std::string &text, size_t room) {
    // Both checks come before the copy, so a refused call changes no byte of the string.
    if (string->length < room || text.size() > string->length) return PSErr.rangecheck;
    if (string->flags & kPSNoWrite) return PSErr.invalidaccess;
    memcpy(string->value.string, text.data(), text.size());
    // Only the caller's copy of the string object is shortened, and it still points at the same
    // bytes. Writing "42" into a string of 10 gives a string of length 2; the cast fits because
    // the text is no longer than the old length.
    string->length = uint16_t(text.size());
    return 0;
}

PSNameId Cvs() {
    if (PSNameId error = ps::need(2)) return error;
    const PSObject &object = ps::operand(1);
    PSObject string = ps::operand(0);
    if (PS_type(string) != kStringType) return PSErr.typecheck;
    std::string text;
    size_t room = 0;
    switch (PS_type(object)) {
    case kIntegerType:
        text = std::to_string(object.value.integer);
        break;
    case kRealType: {
        char buffer[32];
        // %g gives six significant digits at most, so 1000000.0 becomes 1e+06. Such a text is far
        // shorter than the buffer.
        snprintf(buffer, sizeof buffer, "%g", double(object.value.real));
        text = buffer;
        break;
    }
    case kNameType:
        text = PS_nametext(object.value.name);
        break;
    case kStringType:
        // The source is copied into text first, because it may share its bytes with the
        // destination string.
        text.assign(reinterpret_cast<const char *>(object.value.string), object.length);
        break;
    case kBooleanType:
        text = object.value.boolean ? "true" : "false";
        room = kBooleanTextRoom;
        break;
    default:
        text = kNoStringValue;
        room = text.size();
        break;
    }
    if (PSNameId error = IntoString(&string, text, room)) return error;
    ps::replace(2, string);
    return 0;
}

PSNameId Cvrs() {
    if (PSNameId error = ps::need(3)) return error;
    // Copies, so that converting the number to an integer leaves the operand stack untouched if a
    // later check fails.
    PSObject number = ps::operand(2), radix = ps::operand(1), string = ps::operand(0);
    bool numeric = PS_type(number) == kIntegerType || PS_type(number) == kRealType;
    if (!numeric || PS_type(radix) != kIntegerType || PS_type(string) != kStringType) {
        return PSErr.typecheck;
    }
    if (PSNameId error = ToInteger(&number)) return error;
    int32_t base = radix.value.integer;
    if (base < 2 || base > 36 || string.length <= 1) return PSErr.rangecheck;
    // With 64 bits the sign can be dropped even for -2147483648, whose magnitude doesn't fit into
    // an int32.
    int64_t value = number.value.integer;
    uint64_t magnitude = uint64_t(value < 0 ? -value : value);
    std::string digits;
    // The lowest digit comes out first, so each one is put in front. 255 in radix 16 gives F, then
    // 15 / 16 leaves 0 and the text is FF. The test at the end makes zero yield one digit instead
    // of an empty text.
    do {
        digits.insert(digits.begin(), kDigits[magnitude % uint64_t(base)]);
        magnitude /= uint64_t(base);
    } while (magnitude);
    if (value < 0) digits.insert(digits.begin(), '-');
    if (PSNameId error = IntoString(&string, digits, 0)) return error;
    ps::replace(3, string);
    return 0;
}

PSNameId Cvu() {
    if (PSNameId error = ps::need(1)) return error;
    PSObject string = ps::operand(0);
    if (PS_type(string) != kStringType) return PSErr.typecheck;
    // An odd last byte is dropped: 5 bytes give 2 units.
    int32_t units = string.length / 2;
    unsigned char *bytes = string.value.string;
    // An aligned string is converted where it lies, so the result shares its storage and the old
    // bytes are replaced by units in the machine's byte order.
    if (reinterpret_cast<uintptr_t>(bytes) % alignof(char16_t)) {
        // A substring at an odd address: the units need storage of their own.
        bytes = static_cast<unsigned char *>(PS_alloc(sizeof(char16_t), uint32_t(units) + 1));
        if (!bytes) return PSErr.VMerror;
        memcpy(bytes, string.value.string, size_t(units) * 2);
    }
    char16_t *unicode = reinterpret_cast<char16_t *>(bytes);
    // The high byte comes first in each pair: 00 41 gives 0x0041. Both bytes are read before the
    // unit is stored over them, so converting in place loses nothing.
    for (int32_t i = 0; i < units; ++i)
        unicode[i] = char16_t((bytes[2 * i] << 8) | bytes[2 * i + 1]);
    PSObject result = string;
    // Only the type bits change; the access and executable flags of the string carry over.
    result.flags = uint8_t((string.flags & ~kPSTypeMask) | kUnicodeStringType);
    // The length now counts 16-bit units, not bytes.
    result.length = uint16_t(units);
    result.value.unicode = unicode;
    ps::operand(0) = result;
    return 0;
}

PSNameId Cvop() {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject array = ps::operand(0);
    if (PS_type(array) != kArrayType && PS_type(array) != kPackedArrayType) {
        return PSErr.typecheck;
    }
    // An operator without elements would have nothing to run, so an empty array is refused.
    if (array.length == 0) return PSErr.rangecheck;
    // Of the array's flags only the global one is taken over, and the result is always executable.
    PSObject op = PS_makeobject(kOperatorType, kPSExecutable | (array.flags & kPSGlobal));
    op.level = array.level;
    op.storelevel = array.storelevel;
    op.length = array.length;
    // The elements are shared, not copied, so the operator runs what the array holds at that time.
    op.value.array = array.value.array;
    ps::operand(0) = op;
    return 0;
}

} // namespace

PSNameId OpType(int) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    // An extended object carries its own type name in its header; without a header the general
    // name for the type is used. The id is fetched before the operand holding it is overwritten.
    PSNameId id = PS_type(top) == kExtendedType && top.value.extended ? top.value.extended->type
                                                                      : PS_typenameid(PS_type(top));
    top = PS_makename(id, true);
    return 0;
}

PSNameId OpSubtype(int) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    if (PS_type(top) != kDictType) return PSErr.typecheck;
    top = PS_makename(top.value.dict->type, true);
    return 0;
}

PSNameId OpCvlit(int) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    SetFlags(&top, 0, kPSExecutable);
    return 0;
}

PSNameId OpCvx(int) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    SetFlags(&top, kPSExecutable, 0);
    return 0;
}

PSNameId OpXcheck(int) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    // For a dictionary this reads the shared header, so cvx through one reference is seen here
    // through another.
    top = PS_makebool(AccessFlags(top) & kPSExecutable);
    return 0;
}

PSNameId OpCvop(int) {
    if (PSNameId error = ps::need(1)) return error;
    return Cvop();
}

PSNameId OpReadWriteAccess(int) {
    return SetAccess(0, kPSNoRead | kPSNoWrite);
}

PSNameId OpExecuteOnly(int) {
    // Also makes the object executable, so a literal procedure becomes runnable by this call.
    return SetAccess(kPSExecutable | kPSNoRead | kPSNoWrite, 0);
}

PSNameId OpNoAccess(int) {
    // The executable flag is left alone, so a procedure stays executable.
    return SetAccess(kPSNoRead | kPSNoWrite, 0);
}

PSNameId OpReadOnly(int) {
    // A read ban that is already set stays, so a noaccess object doesn't become readable again.
    return SetAccess(kPSNoWrite, 0);
}

PSNameId OpRcheck(int) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    // Execute-only objects answer false as well, since executeonly sets the same read ban as
    // noaccess.
    top = PS_makebool(!(AccessFlags(top) & kPSNoRead));
    return 0;
}

PSNameId OpWcheck(int) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    top = PS_makebool(!(AccessFlags(top) & kPSNoWrite));
    return 0;
}

PSNameId OpGcheck(int) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    top = PS_makebool(PS_isglobal(&top));
    return 0;
}

PSNameId OpCvi(int) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    return ToInteger(&top);
}

PSNameId OpCvn(int) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    return ToName(&top);
}

PSNameId OpCvr(int) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    if (PS_type(top) == kIntegerType) {
        // A float has 24 significant bits, so large integers are rounded: 16777217 becomes
        // 16777216.
        top = PS_makereal(float(top.value.integer));
    } else if (PS_type(top) == kStringType) {
        top = PS_makereal(strtof(NumberText(top).c_str(), nullptr));
    } else if (PS_type(top) != kRealType) {
        return PSErr.typecheck;
    }
    return 0;
}

PSNameId OpCvrs(int) {
    if (PSNameId error = ps::need(1)) return error;
    return Cvrs();
}

PSNameId OpCvs(int) {
    if (PSNameId error = ps::need(1)) return error;
    return Cvs();
}

PSNameId OpCvu(int) {
    if (PSNameId error = ps::need(1)) return error;
    return Cvu();
}
