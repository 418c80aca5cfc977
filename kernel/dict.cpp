// Dictionaries: sorted entries with undo records, growth, the dictionary stack, bind.
#include "kernel/kernel_internal.h"

#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Keeps each dictionary as an array of entries sorted by key, searched by halving, and runs the
// dictionary stack on top of that. PS_def and PS_undef find the place with PS_known, save the old
// value with PS_saveundo where a later restore will need it, and only then change the array.
// PSLookupHints remembers where a key was last found on the stack, as a bare entry address.
// Whatever moves entries or alters the stack must therefore correct or forget the hints it
// touches. Binding a procedure and reading custom integers go through the same lookup by way of
// PS_load.
constexpr int kMaxBindDepth = 100;
constexpr int kCustomKeyKind = kTNSKindWarning;
// A change that touches more entries than this forgets every lookup hint at once.
constexpr int32_t kHintsForgottenOneByOne = 16;

// Forgets the lookup hint of key when it points into dict, or anywhere when dict is null.
void ForgetHint(int32_t key, const PSDict *dict) {
    PSLookupHint &hint = PSLookupHints[PS_lookupslot(key)];
    // Different keys can share a slot, so the key is compared first; otherwise another key's hint
    // would be dropped.
    if (hint.key == key && (!dict || hint.dict == dict)) hint.changes = 0;
}

// Forgets the hints of the keys of dict's entries from first on: those pointing into dict, or
// with anywhere every one.
void ForgetHints(const PSDict *dict, int32_t first, bool anywhere) {
    // With first at 0, a dictionary of 16 entries is handled key by key, while one of 17 drops all
    // hints in a single step.
    if (dict->count - first > kHintsForgottenOneByOne) {
        PS_dictschanged();
        return;
    }
    for (int32_t i = first; i < dict->count; ++i)
        ForgetHint(dict->entries[i].key, anywhere ? nullptr : dict);
}

// Points the hints of the keys of dict's entries from first on that pointed into dict at the
// entries' places, after they moved one place up.
void MoveHints(const PSDict *dict, int32_t first) {
    if (dict->count - first > kHintsForgottenOneByOne) {
        PS_dictschanged();
        return;
    }
    for (int32_t i = first; i < dict->count; ++i) {
        PSDictEntry *entry = dict->entries + i;
        PSLookupHint &hint = PSLookupHints[PS_lookupslot(entry->key)];
        // The old address now holds the neighbouring entry, so a hint left alone would answer with
        // another key's value.
        if (hint.key == entry->key && hint.dict == dict) hint.entry = entry;
    }
}

std::string KeyText(int32_t key) {
    if (PS_isintkey(key)) return std::to_string(PS_keyint(key));
    return PS_nametext(PS_keyname(key));
}

// A global dictionary or array takes values without undo records only when they pass
// PS_isglobal and are no save objects.
bool NeedsNoRecordInGlobal(const PSObject *value) {
    return PS_isglobal(value) && PS_type(*value) != kSaveType;
}

// Replaces a full entry array by one kPSDictGrowth entries larger from the dictionary's own
// VM, recording the old header first when the array is older than the current level.
bool Grow(PSDict *dict, int32_t key) {
    int32_t capacity = std::min(dict->capacity + kPSDictGrowth, kPSDictMaxCapacity);
    // Local VM is right here because PS_def, the only caller, turns a full global dictionary away
    // before it gets this far.
    PSDictEntry *entries =
        static_cast<PSDictEntry *>(PS_vmalloc(&PSLocalVM, sizeof(PSDictEntry), uint32_t(capacity)));
    if (!entries) {
        LogMessage("VM-ERROR: Can't extend dictionary for: ", KeyText(key).c_str());
        return false;
    }
    // The recorded header still leads to the old array, which stays untouched from here on, so a
    // restore gets all old entries back at once. Raising entrylevel then spares the single
    // records: with entrylevel 1 at save level 2, it becomes 2 and later definitions at that level
    // record nothing.
    if (dict->entrylevel < PSSaveLevel()) {
        if (!PS_saveundo(kUndoDictHeader, dict, 0, nullptr)) return false;
        dict->entrylevel = uint8_t(PSSaveLevel());
    }
    memcpy(entries, dict->entries, sizeof(PSDictEntry) * size_t(dict->count));
    dict->entries = entries;
    ForgetHints(dict, 0, false);
    dict->capacity = int16_t(capacity);
    LogMessage("INFO: dictionary is extended for: ", KeyText(key).c_str());
    return true;
}

int BindElements(const PSObject *procedure, std::vector<const PSObject *> *active) {
    PSObject *elements = procedure->value.array;
    // active lists the arrays being bound from the outermost inwards. A procedure that contains
    // itself would recurse without end, so an array already listed is skipped, as is nesting
    // deeper than kMaxBindDepth.
    if (int(active->size()) >= kMaxBindDepth ||
        std::find(active->begin(), active->end(), elements) != active->end()) {
        return 0;
    }
    active->push_back(elements);
    int replaced = 0;
    for (int32_t i = 0; i < procedure->length; ++i) {
        PSObject &element = elements[i];
        // The flags must match exactly, so literal names are left alone. PS_load replaces the copy
        // with the name's value, and only an operator is written back; a name that stands for a
        // procedure is still looked up when it runs.
        if (element.flags == (kNameType | kPSExecutable)) {
            PSObject value = element;
            if (PS_load(&value) && PS_type(value) == kOperatorType &&
                PS_arrayput(procedure, elements, i, &value) == 0) {
                ++replaced;
            }
        } else if (PS_isprocedure(element)) {
            replaced += BindElements(&element, active);
            // Nested procedures become read-only once bound; the outermost one keeps its access.
            element.flags |= kPSNoWrite;
        }
    }
    active->pop_back();
    return replaced;
}

} // namespace

PSNameId PS_dictkeyother(const PSObject *key, int mode, int32_t *stored) {
    PSNameId id;
    switch (PS_type(*key)) {
    case kIntegerType:
        *stored = PS_intkey(key->value.integer);
        return 0;
    case kBooleanType:
        id = PS_booleankey(key->value.boolean);
        break;
    case kStringType:
        id = PS_objnameid(key, mode);
        // With a negative mode, that same number coming back as the id means the string yields no
        // name. It is told apart here from kPSNoName, which becomes limitcheck.
        if (mode < 0 && id == PSNameId(mode)) return PSErr.undefined;
        break;
    case kRealType:
        id = PS_objnameid(key, kPSNameCopy);
        break;
    default:
        return PSErr.typecheck;
    }
    if (id == kPSNoName) return PSErr.limitcheck;
    *stored = PS_namekey(id);
    return 0;
}

PSDict *PS_newdict(int32_t capacity) {
    if (capacity < 0) return nullptr;
    capacity = std::min(capacity, kPSDictMaxCapacity);
    PSDict *dict = static_cast<PSDict *>(PS_alloc(sizeof(PSDict), 1));
    PSDictEntry *entries =
        dict ? static_cast<PSDictEntry *>(PS_alloc(sizeof(PSDictEntry), uint32_t(capacity)))
             : nullptr;
    // entries is also null when the header could not be had, so one test covers both allocations.
    if (!entries) return nullptr;
    *dict = {};
    dict->type = PS_typenameid(kDictType);
    dict->flags = PS_newflags();
    dict->level = PS_newlevels();
    // The array is as old as the dictionary, so changes made before the next save need no undo
    // records.
    dict->entrylevel = dict->level;
    dict->capacity = int16_t(capacity);
    dict->entries = entries;
    return dict;
}

// Takes header and entries from the heap instead of VM, with extra zeroed bytes behind the header.
// PS_freedict gives the entries back.
PSDict *PS_newdynadict(int32_t capacity, size_t extra) {
    if (capacity < 0) return nullptr;
    capacity = std::min(capacity, kPSDictMaxCapacity);
    PSDict *dict = static_cast<PSDict *>(xmalloc(sizeof(PSDict) + extra, "dynaDict"));
    if (!dict) return nullptr;
    PSDictEntry *entries = static_cast<PSDictEntry *>(
        xmalloc(sizeof(PSDictEntry) * size_t(capacity), "dynaDictEntry"));
    if (!entries) {
        xfree(dict, "dynaDict");
        return nullptr;
    }
    memset(static_cast<void *>(dict), 0, sizeof(PSDict) + extra);
    dict->type = PS_typenameid(kDictType);
    // Being marked global also keeps PS_def from growing it, so the capacity given here is final
    // and the heap array is not exchanged for one in VM.
    dict->flags = kPSGlobal | kDictDynamic;
    dict->capacity = int16_t(capacity);
    dict->entries = entries;
    PS_trackdynamicdict(dict, true);
    return dict;
}

PSObject PS_dictobject(PSDict *dict) {
    if (!dict) return PS_makeobject(kNullType);
    // Access flags are taken from the dictionary itself, so each object made for it starts with
    // the access the dictionary has now.
    PSObject object = PS_makeobject(
        kDictType, dict->flags & (kPSGlobal | kPSExecutable | kPSNoWrite | kPSNoRead));
    object.level = dict->level;
    object.value.dict = dict;
    return object;
}

int PS_freedict(PSDict *dict) {
    if (!dict || (dict->flags & kDictFreed)) return 0;
    PS_notestore();
    // The entry array of every freed dictionary: always empty.
    static PSDictEntry no_entries[1];
    bool dynamic = dict->flags & kDictDynamic;
    PS_freeundorefs(dict, dynamic);
    PS_dictschanged();
    while (PSDMBlock *block = dict->blocks) {
        dict->blocks = block->prev;
        xfree(block, "PSDMBlock");
    }
    if (dynamic) {
        PS_trackdynamicdict(dict, false);
        xfree(dict->entries, "dynaDictEntry");
        // The header of a dynamic dictionary outlives its entries. Pointing it at an empty static
        // array with count 0 lets PS_known still answer "not found" for objects that refer to it,
        // and kDictFreed makes PS_def refuse it.
        dict->entries = no_entries;
        dict->count = dict->capacity = 0;
        dict->flags |= kDictFreed | kPSNoWrite;
    }
    return 0;
}

const PSObject *PS_namedvalue(const PSDict *dict, PSFixedName &name) {
    if (!dict) return nullptr;
    PSNameId id = PS_fixedname(name);
    if (id == kPSNoName) return nullptr;
    int32_t at = PS_known(dict, PS_namekey(id));
    return at >= 0 ? &dict->entries[at].value : nullptr;
}

// Answers the index of key, or the complement of the place where it belongs, which is negative.
// With keys 10, 20 and 30, 20 gives 1 and 25 gives ~2, that is -3; PS_def complements it again to
// insert at 2.
int32_t PS_known(const PSDict *dict, int32_t key) {
    if (!dict || !dict->entries) {
        LogMessage("PS_known: NULL dictionary address");
        return -1;
    }
    int32_t low = 0, high = dict->count;
    // The empty case has to come first, as there is no entry 0 to compare with.
    if (high == 0 || key < dict->entries[0].key) return ~0;
    if (key > dict->entries[high - 1].key) return ~high;
    while (low < high) {
        int32_t middle = low + (high - low) / 2;
        int32_t found = dict->entries[middle].key;
        if (found == key) return middle;
        if (found < key) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return ~low;
}

// Entries are sorted by key, not by value, so this walks them all and answers the first match in
// key order.
int32_t PS_findvalue(const PSDict *dict, const PSObject *value) {
    if (!dict || !dict->entries) return -1;
    for (int32_t i = 0; i < dict->count; ++i) {
        const PSObject &entry = dict->entries[i].value;
        if (PS_type(entry) != kDeleteType && PS_samevalue(entry, *value)) return i;
    }
    return -1;
}

// The caller must have made room, and position must be where key sorts in, or PS_known stops
// finding entries. No undo record is written here; PS_def has done that already.
void PS_dictinsert(PSDict *dict, int32_t position, int32_t key, const PSObject *value) {
    PSDictEntry *at = dict->entries + position;
    memmove(static_cast<void *>(at + 1), at, sizeof(PSDictEntry) * size_t(dict->count - position));
    at->key = key;
    at->value = *value;
    ++dict->count;
    // The entries after it moved up, and the key may now be found here before where it was: in
    // the dictionary on top, it is.
    MoveHints(dict, position + 1);
    // On the top dictionary the new entry is what a lookup finds, so the hint can be set at once.
    // Elsewhere a dictionary above may still hide it, so the hint is dropped and the next search
    // decides.
    if (PSDictCount > 0 && PSDictStack[PSDictCount - 1] == dict && !PS_documentdefines(dict, key))
        PSLookupHints[PS_lookupslot(key)] = {key, dict, at, PSDictChanges};
    else
        ForgetHint(key, nullptr);
}

void PS_dictremove(PSDict *dict, int32_t position) {
    PSDictEntry *at = dict->entries + position;
    // Read before the move, which overwrites this entry.
    int32_t key = at->key;
    memmove(static_cast<void *>(at), at + 1,
            sizeof(PSDictEntry) * size_t(dict->count - position - 1));
    --dict->count;
    ForgetHints(dict, position, false);
    // The removed key is no longer in the array, so the loop in ForgetHints does not reach it.
    ForgetHint(key, dict);
}

int PS_def(PSDict *dict, int32_t key, const PSObject *value) {
    if (!dict || !dict->entries || (dict->flags & kDictFreed)) return 0;
    PS_notestore();
    PS_notedefinition(dict, key);
    int32_t position = PS_known(dict, key);
    if (PSKernel.dicts.show && key == PS_namekey(PSKernel.dicts.show)) ShowRedefined = 1;
    int level = PSSaveLevel();
    bool global = dict->flags & kPSGlobal;
    if (position >= 0) {
        PSObject &entry = dict->entries[position].value;
        // In a local dictionary a record is needed only if both the array and the value are older
        // than the current save level. At level 2 with both at 1, the first definition records the
        // old value and stamps the entry 2; a second one finds 2 < 2 false and records nothing.
        bool record = global ? !NeedsNoRecordInGlobal(value)
                             : dict->entrylevel < level && PS_storelevel(entry) < level;
        if (record && !PS_saveundo(kUndoDictEntry, dict, key, &entry)) return 0;
        entry = *value;
        entry.storelevel = uint8_t(level);
        return 1;
    }
    if (dict->count >= dict->capacity) {
        if (global || dict->capacity >= kPSDictMaxCapacity) {
            LogMessage("ERROR: Dictionary overflow when define: ", KeyText(key).c_str());
            return 0;
        }
        if (!Grow(dict, key)) return 0;
    }
    // Worked out after Grow, which may have raised entrylevel and made the record needless.
    bool record = global ? !NeedsNoRecordInGlobal(value) : dict->entrylevel < level;
    if (record) {
        // The delete type stands for "was not there", so undoing this definition means removing
        // the key.
        PSObject absent = PS_makeobject(kDeleteType);
        if (!PS_saveundo(kUndoDictEntry, dict, key, &absent)) return 0;
    }
    PSObject stored = *value;
    stored.storelevel = uint8_t(level);
    // Grow copies the entries in the same order, so the place found before it still holds.
    PS_dictinsert(dict, ~position, key, &stored);
    return 1;
}

PSNameId PS_undef(PSDict *dict, int32_t key) {
    int32_t position = PS_known(dict, key);
    if (position < 0) return PSErr.undefined;
    PS_notestore();
    int level = PSSaveLevel();
    const PSObject &entry = dict->entries[position].value;
    // The old value is recorded before the entry goes, and if that fails the entry stays.
    if (!(dict->flags & kPSGlobal) && dict->entrylevel < level && PS_storelevel(entry) < level &&
        !PS_saveundo(kUndoDictEntry, dict, key, &entry)) {
        return PSErr.VMerror;
    }
    PS_dictremove(dict, position);
    return 0;
}

// Checks type and index but not write access; a caller that must respect kPSNoWrite, such as
// storematrix, tests it beforehand.
PSNameId PS_arrayput(const PSObject *array, PSObject *elements, int32_t index,
                     const PSObject *value) {
    if (PS_type(*array) != kArrayType && PS_type(*array) != kPackedArrayType) {
        return PSErr.typecheck;
    }
    if (index < 0 || index >= array->length) return PSErr.rangecheck;
    PS_notestore();
    int level = PSSaveLevel();
    PSObject &element = elements[index];
    bool global = array->flags & kPSGlobal;
    if (!(global && NeedsNoRecordInGlobal(value)) && PS_creationlevel(*array) < level &&
        PS_storelevel(element) < level &&
        !PS_saveundo(kUndoArrayElement, elements, index, &element)) {
        return PSErr.VMerror;
    }
    element = *value;
    // Stamped after the assignment, which brought along the store level of value.
    element.storelevel = uint8_t(level);
    return 0;
}

int PS_load(PSObject *key) {
    switch (PS_type(*key)) {
    case kNameType:
    case kIntegerType:
    case kBooleanType:
    case kStringType:
        break;
    default:
        LogMessage("INTERNAL ERROR ", "PS_load has Inavlid operand type");
        return 0;
    }
    int32_t stored;
    // Any error from the key conversion counts as not found, and key keeps its old contents.
    if (PS_dictkey(key, kPSNameLookup, &stored)) return 0;
    const PSDictEntry *entry = PS_lookup(stored, nullptr);
    if (!entry) return 0;
    *key = entry->value;
    return 1;
}

PSDict *PS_where(int32_t key) {
    PSDict *dict = nullptr;
    return PS_lookup(key, &dict) ? dict : nullptr;
}

PSDictEntry *PS_searchstack(int32_t key, PSDict **found) {
    for (int32_t i = PSDictCount - 1; i >= 0; --i) {
        PSDict *dict = PSDictStack[i];
        int32_t position = PS_known(dict, key);
        // An entry that PS_documentdefines claims is passed over, and the search goes on further
        // down.
        if (position < 0 || PS_documentdefines(dict, key)) continue;
        PSDictEntry *entry = dict->entries + position;
        PSLookupHints[PS_lookupslot(key)] = {key, dict, entry, PSDictChanges};
        if (found) *found = dict;
        return entry;
    }
    return nullptr;
}

PSNameId PS_begin(PSDict *dict) {
    if (PSDictCount >= kPSDictStackSize) return PSErr.dictstackoverflow;
    PSDictStack[PSDictCount++] = dict;
    // Its keys are found here now; the hints of other keys stay true.
    ForgetHints(dict, 0, true);
    return 0;
}

PSNameId PS_end() {
    if (PSDictCount <= 0) return PSErr.dictstackunderflow;
    // Only the hints into the dictionary leaving were found there.
    ForgetHints(PSDictStack[--PSDictCount], 0, false);
    return 0;
}

void PS_resetdictstack() {
    PS_clearstack();
    PSDictStack[0] = PSSystemDict;
    PSDictStack[1] = PSGlobalDict;
    // The user dictionary ends up on top, so it is searched first.
    PSDictStack[2] = PSUserDict;
    PSDictCount = kPSDictStackFixed;
    PS_dictschanged();
}

void PS_resetcustomdictstack() {
    PS_resetdictstack();
    PSDictStack[1] = PSCustomDict;
    // Slot 1 has changed since the reset, so the hints are dropped again.
    PS_dictschanged();
}

int PS_bind(const PSObject *procedure) {
    if (PS_type(*procedure) != kArrayType && PS_type(*procedure) != kPackedArrayType) return 0;
    std::vector<const PSObject *> active;
    return BindElements(procedure, &active);
}

int32_t PS_getcustomint(const char *name) {
    PSNameId id = PS_nameid(name, kPSNameCopy);
    PSObject value = PS_makename(id, false);
    bool found = id != kPSNoName && PS_load(&value);
    // The stack comes first, then the custom dictionary even when it is not on the stack. A
    // missing or non-integer value is reported and answered as 0, which a caller can't tell from a
    // stored 0.
    if (!found && id != kPSNoName && PSCustomDict) {
        int32_t position = PS_known(PSCustomDict, PS_namekey(id));
        if (position >= 0) {
            value = PSCustomDict->entries[position].value;
            found = true;
        }
    }
    if (!found) {
        TNSMessage("ERROR: No customdict key: ", name, kCustomKeyKind);
        return 0;
    }
    if (PS_type(value) != kIntegerType) {
        TNSMessage("ERROR: Non Integer type of customdict.", name, kCustomKeyKind);
        return 0;
    }
    return value.value.integer;
}
