// Objects, names and their texts.
#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Objects

// The id of an interned name. Functions that can fail return one: the id of the error name, or
// the empty id, written 0, for success. Ids are no integers: index() gives the number.
class PSNameId {
  public:
    PSNameId() = default;
    constexpr PSNameId(std::nullptr_t) : id_(0) {} // the literal 0: no name, success
    constexpr explicit PSNameId(uint32_t id) : id_(id) {}
    constexpr uint32_t index() const { return id_; }
    constexpr explicit operator bool() const { return id_ != 0; }
    friend constexpr bool operator==(PSNameId, PSNameId) = default;
    friend constexpr auto operator<=>(PSNameId, PSNameId) = default;

  private:
    uint32_t id_;
};

enum PSObjectType : uint8_t {
    kNullType = 0,
    kBooleanType = 1,
    kMarkType = 2,
    kIntegerType = 3,
    kRealType = 4,
    kNameType = 5,
    kOperatorType = 6,
    kStringType = 7,
    kSaveType = 8,
    kArrayType = 9,
    kDictType = 10,
    kFileType = 11,
    kPackedArrayType = 12,
    kUnicodeStringType = 13,
    kExtendedType = 14,
    kDeleteType = 15,  // marks an absent key in undo records; never seen by programs
    kInvalidType = 16, // a type name only; never stored
};

// The flags byte of an object.
inline constexpr uint8_t kPSTypeMask = 0x0F;
inline constexpr uint8_t kPSExecutable = 0x10;
inline constexpr uint8_t kPSNoRead = 0x20;
inline constexpr uint8_t kPSNoWrite = 0x40;
inline constexpr uint8_t kPSGlobal = 0x80;

struct PSDict;
struct PSExtendedObject;

// The unit of the operand stack, of arrays, of dictionary values and of the execution chain.
// level: the save level at which the value was created (0 for global values); storelevel:
// the save level of the last store into the slot that holds the object.
// length: bytes of strings, elements of arrays and of cvop operators (0 for built-in
// operators), 16-bit units of unicodestrings, the level of save objects.
struct PSObject {
    uint8_t flags;
    uint8_t level;
    uint16_t length;
    uint8_t storelevel;
    uint8_t reserved[3]; // always 0
    union Value {
        uint64_t word; // the whole value; eq and PS_findvalue compare it
        int32_t integer;
        float real;
        uint32_t boolean;
        PSNameId name;
        uint32_t op; // built-in operator: PS_operatorid (module number, code)
        int32_t slot;
        unsigned char *string;
        PSObject *array; // arrays, packed arrays and cvop operators
        char16_t *unicode;
        PSDict *dict;
        PSExtendedObject *extended;
    } value;
};
static_assert(sizeof(PSObject) == 16);

// The longest string, array or procedure: what the 16-bit length field holds.
inline constexpr int32_t kPSMaxLength = 65535;

inline int PS_type(const PSObject &object) {
    return object.flags & kPSTypeMask;
}
inline bool PS_isexecutable(const PSObject &object) {
    return object.flags & kPSExecutable;
}
// Arrays and packed arrays; a procedure is one of them that is executable.
inline bool PS_isarray(const PSObject &object) {
    return PS_type(object) == kArrayType || PS_type(object) == kPackedArrayType;
}
inline bool PS_isprocedure(const PSObject &object) {
    return PS_isarray(object) && PS_isexecutable(object);
}
inline int PS_creationlevel(const PSObject &object) {
    return object.level;
}
inline int PS_storelevel(const PSObject &object) {
    return object.storelevel;
}

// An object from its two words: the header (flags in the low byte, then level, length and
// storelevel) and the value. Made whole, so that it is built in registers and stored in two
// words, never assembled byte by byte in memory and read back.
inline PSObject PS_objectfromwords(uint64_t header, uint64_t value) {
    static_assert(std::endian::native == std::endian::little);
    PSObject object;
    std::memcpy(&object, &header, sizeof header);
    object.value.word = value;
    return object;
}
// An object of the type with every other field zero.
inline PSObject PS_makeobject(int type, uint8_t flags = 0) {
    return PS_objectfromwords(uint8_t(type | flags), 0);
}
inline PSObject PS_makeint(int32_t value) {
    return PS_objectfromwords(kIntegerType, uint32_t(value));
}
inline PSObject PS_makereal(float value) {
    return PS_objectfromwords(kRealType, std::bit_cast<uint32_t>(value));
}
inline PSObject PS_makebool(bool value) {
    return PS_objectfromwords(kBooleanType, value);
}
inline PSObject PS_makename(PSNameId id, bool executable) {
    return PS_objectfromwords(kNameType | (executable ? kPSExecutable : 0), id.index());
}
// A built-in operator's value: the module number above the code's kPSOperatorCodeBits bits.
inline constexpr int kPSOperatorCodeBits = 16;
inline constexpr uint32_t kPSOperatorCodeLimit = uint32_t(1) << kPSOperatorCodeBits;
constexpr uint32_t PS_operatorid(uint32_t module, uint32_t code) {
    return module << kPSOperatorCodeBits | code;
}
constexpr uint32_t PS_operatormodule(uint32_t op) {
    return op >> kPSOperatorCodeBits;
}
constexpr uint32_t PS_operatorcode(uint32_t op) {
    return op & (kPSOperatorCodeLimit - 1);
}
inline PSObject PS_makeoperator(uint32_t op) {
    return PS_objectfromwords(kOperatorType | kPSExecutable, op);
}

// Native data that a module wraps as an object (fonts, graphics states, editor buffers).
// The module's record begins with this header, laid out as the first 8 bytes of a PSDict;
// the kernel reads nothing else. A module registers its type by interning the type name.
struct PSExtendedObject {
    PSNameId type;
    uint16_t spare; // the module's own
    uint8_t flags;  // kPSGlobal, kPSNoWrite, kPSNoRead
    uint8_t level;  // save level at creation
};

// ---------------------------------------------------------------------------------------------
// Names
//
// Ids 1-58 are the one-letter names 'A'..'z', 59-3422 the two-letter names of those letters,
// 3423-68958 "uni" with four upper-case hexadecimal digits; all are computed from the text.
// Other names live in the name pool, numbered upward from 68959 as they are first interned.

inline constexpr PSNameId kPSLastComputedId{68958};
inline constexpr int kPSNamePoolSize = 32000;
// No name: a lookup that finds nothing, or a name the full pool could not take.
inline constexpr PSNameId kPSNoName{0xFFFFFFFF};

// Modes of PS_nameid.
inline constexpr int kPSNameKeep = 0;    // intern, keeping the caller's text (must live forever)
inline constexpr int kPSNameCopy = 1;    // intern with a private copy
inline constexpr int kPSNameLookup = -1; // look up only; kPSNoName when not interned

// The id of a text. A negative mode only looks the text up and returns the mode itself when
// it is not interned. A full pool logs "ERROR: Name Pool overfull on: " and gives kPSNoName;
// callers turn that into limitcheck.
[[nodiscard]] PSNameId PS_nameid(const char *text, int mode);

// A name the program knows by its text, such as a key it reads from dictionaries: looked up
// (or, with kPSNameKeep, interned) once for as long as the name pool lasts, instead of hashed
// at every use. A lookup that finds nothing is made again at the next use.
struct PSFixedName {
    const char *text;
    int mode = kPSNameLookup;
    PSNameId id = kPSNoName;
    uint32_t pool = 0; // the pool id belongs to; 0 for none yet
};
[[nodiscard]] PSNameId PS_fixedname(PSFixedName &name);

// The id of a string (its first 127 bytes, each NUL taken as 0xFF) or of a real (its "%g"
// text, always interned with a copy) as a name; 0 for other types.
[[nodiscard]] PSNameId PS_objnameid(const PSObject *object, int mode);

// The text of a name; it stays valid for the life of the process. An unknown id logs on
// standard error and gives "*Unknown*".
const char *PS_nametext(PSNameId id);

// The id of the name of a type code (nulltype ... delete); invalidtype is never interned.
PSNameId PS_typenameid(int type);
extern const char *const PSTypeNames[kInvalidType + 1];

// The key name of booleans in dictionaries: "booleantype\ttrue" or "booleantype\tfalse".
PSNameId PS_booleankey(int flag);

// The text form used by =, == and the stack dumps, in one static 160-byte buffer that the
// next call overwrites.
const char *PS_objtext(const PSObject *object);

// Writes the re-readable form of an object to a file slot: 0, typecheck for objects without
// one, limitcheck for arrays at depth 0 or less, or the file layer's write error.
[[nodiscard]] PSNameId PS_writeobject(const PSObject *object, int32_t slot, int depth);

// The writer device's hook on the strings PS_writeobject writes to one slot: begin(arg) runs
// once before each string, and every byte goes through map before it is escaped.
struct StringWriteHook {
    int32_t slot; // -1: none
    void (*begin)(int32_t arg);
    int32_t arg;
    unsigned char (*map)(unsigned char byte);
};
extern StringWriteHook PSStringWriteHook;

// 1 when the object may be stored into global VM without an undo record, else 0.
int PS_isglobal(const PSObject *object);

// Whether two objects of the same type hold the same value word (pointer types and cvop
// operators also compare the length).
bool PS_samevalue(const PSObject &a, const PSObject &b);
