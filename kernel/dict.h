// Dictionaries and the dictionary stack.
#pragma once

#include "kernel/objects.h"

// ---------------------------------------------------------------------------------------------
// Dictionaries and the dictionary stack

inline constexpr int32_t kPSDictMaxCapacity = 32767;
inline constexpr int32_t kPSDictGrowth = 64;
inline constexpr int kPSDictStackSize = 32;
inline constexpr int kPSDictStackFixed = 3; // systemdict, globaldict (or customdict), userdict

// Flags of a PSDict header besides kPSGlobal, kPSNoWrite, kPSNoRead and kPSExecutable.
inline constexpr uint8_t kDictDynamic = 0x01;
// A dynamic dictionary that freedict released: the header stays behind, empty and read-only,
// so an object that still refers to it can't reach freed memory; operators refuse it with
// invalidaccess.
inline constexpr uint8_t kDictFreed = 0x02;
// Dictionaries the suite's code shares with every document (kernel/restricted.cpp): restricted
// mode refuses writes into a shared one (systemdict, errordict outside a document run, statusdict,
// the host's own dictionaries), and into globaldict the keys systemdict has, whose entries there
// would stand before systemdict's for every program.
inline constexpr uint8_t kDictShared = 0x04;
inline constexpr uint8_t kDictSharedNames = 0x08;

// A block of a dynamic dictionary's chain; the caller's bytes follow the header.
struct PSDMBlock {
    PSDMBlock *prev;
    size_t size;
};

struct PSDictEntry {
    int32_t key;
    PSObject value; // the high level nibble: level of the last store into the entry
};

struct PSDict {
    PSNameId type;  // the id of dicttype, or of an extended type's name
    uint16_t spare; // not touched by the kernel
    uint8_t flags;
    uint8_t level; // save level at creation; restore checks it
    int16_t count;
    int16_t capacity;
    uint8_t entrylevel; // save level of the entry array: raised when growth replaces it
    PSDMBlock *blocks;
    PSDictEntry *entries; // the first count sorted by key, ascending signed order
};

// Integer keys carry bit 31; they keep 31 bits and come back sign-extended from bit 30.
inline int32_t PS_intkey(int32_t value) {
    return int32_t(uint32_t(value) | 0x80000000u);
}
inline bool PS_isintkey(int32_t key) {
    return key < 0;
}
inline int32_t PS_keyint(int32_t key) {
    return int32_t(uint32_t(key) << 1) >> 1;
}
// Name keys are the name's id.
inline int32_t PS_namekey(PSNameId name) {
    return int32_t(name.index());
}
inline PSNameId PS_keyname(int32_t key) {
    return PSNameId(uint32_t(key));
}

// The stored key of a key object: names, integers, booleans, strings (interned with the mode;
// a lookup mode gives undefined for a string never interned) and reals ("%g" text).
// typecheck for other types, limitcheck when the name pool is full.
// Names inline, the other types out of line.
[[nodiscard]] PSNameId PS_dictkeyother(const PSObject *key, int mode, int32_t *stored);
[[nodiscard]] inline PSNameId PS_dictkey(const PSObject *key, int mode, int32_t *stored) {
    if (PS_type(*key) != kNameType) return PS_dictkeyother(key, mode, stored);
    *stored = PS_namekey(key->value.name);
    return 0;
}

// Capacities above kPSDictMaxCapacity are cut to it; null when VM is exhausted.
PSDict *PS_newdict(int32_t capacity);
PSDict *PS_newdynadict(int32_t capacity, size_t extra);
// The object of a dictionary: its VM (global or local), access, executable flag and save level
// come from the header. Null for no dictionary.
PSObject PS_dictobject(PSDict *dict);
int PS_freedict(PSDict *dict);
inline bool PS_isfreed(const PSObject &object) {
    return PS_type(object) == kDictType && (object.value.dict->flags & kDictFreed);
}
// Whether a run of the execution chain uses the dictionary or memory of its blocks (a forall
// over it, a procedure cut from its blocks), an operand below the top refers to either, or
// VM, another dynamic dictionary, the stacks, a file slot or a higher layer's held memory still
// hold an address in its blocks.
bool PS_dictinuse(const PSDict *dict);

// Native memory where a higher layer keeps objects and dictionary pointers outside VM (the
// graphics state and its gsave stack). The layer installs the hook at its start; areas fills
// up to max entries and answers how many it filled. Without a hook there are none.
struct PSHeldArea {
    const void *data;
    size_t bytes;
};
struct PSHeldMemoryHook {
    int (*areas)(PSHeldArea *areas, int max);
};
extern PSHeldMemoryHook PSHeldMemory;

// Entry index, or the one's complement of the insertion point (a negative number).
int32_t PS_known(const PSDict *dict, int32_t key);
int32_t PS_findvalue(const PSDict *dict, const PSObject *value);
// The value of a name's entry in dict, or null (and for a null dict).
const PSObject *PS_namedvalue(const PSDict *dict, PSFixedName &name);
[[nodiscard]] int PS_def(PSDict *dict, int32_t key,
                         const PSObject *value);            // 1 stored, 0 failed (dictfull)
[[nodiscard]] PSNameId PS_undef(PSDict *dict, int32_t key); // 0 or undefined
[[nodiscard]] PSNameId PS_arrayput(const PSObject *array, PSObject *elements, int32_t index,
                                   const PSObject *value);
// Replaces a key object by its value from the dictionary stack: 1 found, 0 not.
int PS_load(PSObject *key);
PSDict *PS_where(int32_t key);
[[nodiscard]] PSNameId PS_begin(PSDict *dict);
[[nodiscard]] PSNameId PS_end();
void PS_resetdictstack();
void PS_resetcustomdictstack();
// Binds a procedure (array or packed array) in place: executable names whose value is an
// operator become that operator (an undo-recorded store), nested procedures are bound and
// made read-only. Returns the number of names replaced.
int PS_bind(const PSObject *procedure);
int32_t PS_getcustomint(const char *name);
