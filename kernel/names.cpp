// Name ids: the computed ranges and the hashed name pool.
#include "kernel/kernel_internal.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns texts into name ids and ids back into texts. A lookup first tries the ids that follow from
// the text alone; other texts go through a hash table of slots that point into the pool array. The
// pool, the slots, the count and the last id live in PSKernel.names and move together: the entry
// at index i has the id kFirstPoolId + i. The pool is allocated when a text first needs it.
// PS_freenames drops it, and PS_inittypenames must then run again before PS_typenameid gives
// usable ids.
constexpr uint32_t kFirstTwoLetterId = 59;
constexpr uint32_t kFirstUniId = 3423;
constexpr uint32_t kFirstPoolId = kPSLastComputedId.index() + 1;
constexpr int kLetterBase = 64;  // 'A' - 1
constexpr int kLetterCount = 58; // 'A'..'z'
constexpr int kMaxKeyBytes = 127;
// Copied name texts are kept in blocks of this size; a longer text gets a block of its own.
constexpr size_t kTextBlockSize = 16384;
// A power of two lets a mask stand in for the modulo, and a table at least twice the pool's size
// always keeps free slots, which is what ends the probe loop in PS_nameid.
static_assert(kPSNameSlots >= 2 * uint32_t(kPSNamePoolSize) &&
              (kPSNameSlots & (kPSNameSlots - 1)) == 0);

constexpr PSPoolName *&Pool = PSKernel.names.pool;
constexpr int32_t *&Slots = PSKernel.names.slots;
constexpr int32_t &PoolCount = PSKernel.names.count;
constexpr PSNameId &LastPoolId = PSKernel.names.lastId;

// Lets PS_fixedname tell an id cached from an earlier pool from one of the present pool.
uint32_t PoolsMade = 0; // the current pool's number, from 1

// The texts of computed names, built on first use so that every text stays put.
char OneLetterTexts[kFirstTwoLetterId][2];
// Indexed by the id itself, so the rows below kFirstTwoLetterId stay unused.
char TwoLetterTexts[kFirstUniId][3];
char UniTexts[65536][8];

bool IsLetter(unsigned char c) {
    // The range also takes in the six characters between 'Z' and 'a', such as '_', which makes 26
    // + 6 + 26 = 58.
    return c >= 'A' && c <= 'z';
}

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The computed id of a text, or kPSNoName when the text belongs to the pool.
PSNameId ComputedId(const unsigned char *text, size_t length) {
    if (length == 1 && IsLetter(text[0])) return PSNameId(text[0] - kLetterBase);
    if (length == 2 && IsLetter(text[0]) && IsLetter(text[1])) {
        // Both letters count from 1, so "AA" is 58 * 1 + 1 = 59 and "zz" is 58 * 58 + 58 = 3422,
        // just below kFirstUniId.
        return PSNameId(kLetterCount * (text[0] - kLetterBase) + (text[1] - kLetterBase));
    }
    if (length == 7 && memcmp(text, "uni", 3) == 0) {
        uint32_t value = 0;
        for (int i = 3; i < 7; ++i) {
            int digit = HexDigit(text[i]);
            // Lower-case digits fail here: "uni00E9" is computed as 3423 + 233 = 3656, while
            // "uni00e9" becomes a pool name.
            if (digit < 0) return kPSNoName;
            value = value * 16 + uint32_t(digit);
        }
        return PSNameId(kFirstUniId + value);
    }
    return kPSNoName;
}

bool InitPool() {
    Pool = static_cast<PSPoolName *>(PS_vmalloc(&PSGlobalVM, sizeof(PSPoolName), kPSNamePoolSize));
    Slots = static_cast<int32_t *>(PS_vmalloc(&PSGlobalVM, sizeof(int32_t), kPSNameSlots));
    if (!Pool || !Slots) {
        // Both pointers are cleared together, because PS_nameid tests Pool alone to decide whether
        // the tables exist.
        Pool = nullptr;
        Slots = nullptr;
        return false;
    }
    memset(Slots, 0, sizeof(int32_t) * kPSNameSlots);
    ++PoolsMade;
    return true;
}

// A copy of a text of length bytes among the pool's texts, or null when there is no memory.
const char *KeepText(const char *text, size_t length) {
    auto &names = PSKernel.names;
    size_t size = length + 1;
    // Texts are packed one after another, terminator included. When the next one does not fit, a
    // new block replaces the current one and the old block's remaining room is given up.
    if (size > names.textRoom) {
        size_t block = std::max(size, kTextBlockSize);
        char *memory = static_cast<char *>(xmalloc(block, text));
        if (!memory) return nullptr;
        names.textBlocks.push_back(memory);
        names.textNext = memory;
        names.textRoom = block;
    }
    char *kept = names.textNext;
    memcpy(kept, text, size);
    names.textNext += size;
    names.textRoom -= size;
    return kept;
}

// FNV-1a of a text, and its length.
uint32_t TextHash(const unsigned char *text, size_t *length) {
    uint32_t hash = 2166136261u;
    // Bytes are read as unsigned, so those above 127 hash the same whether or not char is signed.
    const unsigned char *p = text;
    for (; *p; ++p)
        hash = (hash ^ *p) * 16777619u;
    *length = size_t(p - text);
    return hash;
}

const char *ComputedText(PSNameId name) {
    uint32_t id = name.index();
    if (id < kFirstTwoLetterId) {
        char *text = OneLetterTexts[id];
        // The terminator is already there, since static storage starts as zeros.
        text[0] = char(id + kLetterBase);
        return text;
    }
    if (id < kFirstUniId) {
        char *text = TwoLetterTexts[id];
        if (!text[0]) {
            // The second letter runs from 1 to 58, not from 0 to 57, so 'z' leaves remainder 0 and
            // pushes the quotient one too high: "Az" is 116, and 116 / 58 = 2 must still give 'A'.
            if (id % kLetterCount == 0) {
                text[0] = char(id / kLetterCount + kLetterBase - 1);
                text[1] = 'z';
            } else {
                text[0] = char(id / kLetterCount + kLetterBase);
                text[1] = char(id % kLetterCount + kLetterBase);
            }
        }
        return text;
    }
    uint16_t code = uint16_t(id - kFirstUniId); // the caller keeps ids below the table's end
    char *text = UniTexts[code];
    if (!text[0]) snprintf(text, sizeof UniTexts[0], "uni%04X", unsigned(code));
    return text;
}

} // namespace

const char *const PSTypeNames[kInvalidType + 1] = {
    "nulltype",        "booleantype",       "marktype",     "integertype", "realtype",   "nametype",
    "operatortype",    "stringtype",        "savetype",     "arraytype",   "dicttype",   "filetype",
    "packedarraytype", "unicodestringtype", "extendedtype", "delete",      "invalidtype"};

PSNameId PS_nameid(const char *text, int mode) {
    if (!text || !*text) return 0;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t length;
    uint32_t hash = TextHash(bytes, &length);
    PSNameId computed = ComputedId(bytes, length);
    if (computed != kPSNoName) return computed;

    if (!Pool && !InitPool()) return mode < 0 ? PSNameId(mode) : kPSNoName;
    uint32_t slot = hash & (kPSNameSlots - 1);
    // Linear probing. A slot holds the pool index plus one, so 0 can mean free; the hash is
    // compared first to spare most string comparisons.
    for (; Slots[slot]; slot = (slot + 1) & (kPSNameSlots - 1)) {
        int32_t index = Slots[slot] - 1;
        if (Pool[index].hash == hash && strcmp(text, Pool[index].text) == 0)
            return PSNameId(kFirstPoolId + uint32_t(index));
    }
    // The loop has stopped at the free slot where the name would go. A lookup ends here without
    // adding anything.
    if (mode < 0) return PSNameId(mode);
    if (PoolCount >= kPSNamePoolSize) {
        LogMessage("ERROR: Name Pool overfull on: ", text);
        return kPSNoName;
    }
    const char *kept = text;
    if (mode > 0) {
        // Copying comes before any change to the count, the last id or the slots, so a failed
        // allocation leaves the pool as it was.
        kept = KeepText(text, length);
        if (!kept) return kPSNoName;
    }
    // The last id and the count must advance together, or the id returned here would differ from
    // the one a later lookup derives from the index.
    PSNameId id = LastPoolId = PSNameId(LastPoolId.index() + 1);
    Pool[PoolCount] = {hash, kept};
    Slots[slot] = ++PoolCount;
    return id;
}

PSNameId PS_fixedname(PSFixedName &name) {
    // Pool is tested too, because PS_freenames clears it without changing PoolsMade.
    if (Pool && name.pool == PoolsMade) return name.id;
    PSNameId id = PS_nameid(name.text, name.mode);
    // Failures are not cached, so a name that is interned later will still be found.
    if (Pool && id != kPSNoName) {
        name.id = id;
        name.pool = PoolsMade;
    }
    return id;
}

PSNameId PS_objnameid(const PSObject *object, int mode) {
    char text[kMaxKeyBytes + 1];
    switch (PS_type(*object)) {
    case kStringType: {
        // Longer strings are cut, so two strings that agree in their first 127 bytes give the same
        // name.
        size_t length = object->length < kMaxKeyBytes ? object->length : kMaxKeyBytes;
        for (size_t i = 0; i < length; ++i) {
            unsigned char c = object->value.string[i];
            text[i] = char(c ? c : 0xFF);
        }
        text[length] = 0;
        // The text is a local buffer: interning always keeps a copy.
        return PS_nameid(text, mode < 0 ? mode : kPSNameCopy);
    }
    case kRealType:
        snprintf(text, sizeof text, "%g", double(object->value.real));
        return PS_nameid(text, kPSNameCopy);
    default:
        return 0;
    }
}

const char *PS_nametext(PSNameId id) {
    if (id == 0) return "";
    if (id <= kPSLastComputedId) return ComputedText(id);
    // Checking against LastPoolId keeps the index within the entries filled so far.
    if (id.index() >= kFirstPoolId && id <= LastPoolId) return Pool[id.index() - kFirstPoolId].text;
    fprintf(stderr, "\nERROR: Unknown ID=%u, at PSNamePoolSize=%d\n", id.index(), int(PoolCount));
    return "*Unknown*";
}

PSNameId PS_typenameid(int type) {
    return type >= 0 && type <= kDeleteType ? PSKernel.names.typeNames[type] : kPSNoName;
}

PSNameId PS_booleankey(int flag) {
    PSNameId &key = PSKernel.names.booleanKeys[flag ? 1 : 0];
    // An entry left at kPSNoName by a failed intern is tried again on the next call.
    if (!key || key == kPSNoName) {
        key = PS_nameid(flag ? "booleantype\ttrue" : "booleantype\tfalse", kPSNameKeep);
    }
    return key;
}

void PS_freenames() {
    auto &names = PSKernel.names;
    for (char *block : names.textBlocks)
        xfree(block, "PS_nameid");
    names.textBlocks.clear();
    names.textNext = nullptr;
    names.textRoom = 0;
    // The arrays came from PS_vmalloc and are just forgotten here; the text blocks came from
    // xmalloc and are freed above. The next PS_nameid that needs the pool allocates new arrays.
    Pool = nullptr;
    Slots = nullptr;
    PoolCount = 0;
    LastPoolId = kPSLastComputedId;
}

void PS_inittypenames() {
    // The texts are literals, so the pool can point at them without a copy.
    for (int type = 0; type <= kDeleteType; ++type) {
        PSKernel.names.typeNames[type] = PS_nameid(PSTypeNames[type], kPSNameKeep);
    }
}
