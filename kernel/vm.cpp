// Virtual memory: arenas of chunks, allocation in the current VM, save and restore with
// undo records.
#include "kernel/kernel_internal.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Hands out PostScript memory from arenas and takes it back in bulk. PS_alloc sends a request to
// the local arena, the global arena or the blocks of the open dictionary, and PS_vmalloc cuts it
// from a chunk. PS_save records how full each local chunk is and starts an empty undo list, to
// which PS_saveundo adds the old value before a change. PS_restore first checks that no running
// code or operand needs the newer memory, then replays the undo lists and rolls the chunks back,
// level by level. The middle part answers whether a dictionary's own blocks are still referred to,
// by scanning memory for addresses inside them.
PSHeldMemoryHook PSHeldMemory = {};

namespace {

// Must stay a power of two, because BlockSize rounds with it as a bit mask.
constexpr uint64_t kVMAlignment = 8;
constexpr uint64_t kVMMaxBlock = INT32_MAX;

// Zero-length arrays and strings point at these two shared objects, so they have a non-null
// address without taking VM. Their length of 0 means no element belongs to them.
PSObject EmptyElement = {};
unsigned char EmptyString[1] = {0};

// Rounds n + 1 up to a multiple of 8, so a block has a spare byte at its end and a request for 0
// bytes still gets an address of its own: 0 and 7 give 8, 8 gives 16. The cap lets a request of
// exactly 262144 bytes fit one chunk, without the spare byte.
uint32_t BlockSize(uint64_t n) {
    uint64_t size = (n + 1 + kVMAlignment - 1) & ~(kVMAlignment - 1);
    return uint32_t(size < uint64_t(kVMChunkSize) ? size : uint64_t(kVMChunkSize));
}

// Size alone tells the two kinds apart: PS_vmalloc gives a block its own chunk only when it is
// larger than kVMChunkSize, and the other chunks are exactly that size.
bool IsBigChunk(const VMChunk &chunk) {
    return chunk.size > size_t(kVMChunkSize);
}

// The caller checks the chunk limit first, as the index has just kVMMaxChunks slots. A big block
// passes kVMChunkSize as used, which leaves no room in the eyes of PS_vmalloc's search. On failure
// the arena is unchanged.
void *AddChunk(VMTYPE *vm, size_t size, const char *tag, int32_t used) {
    unsigned char *base = static_cast<unsigned char *>(xmalloc(size, tag));
    if (!base) return nullptr;
    vm->index[vm->count++] = {base, used, size};
    return base;
}

void FreeChunk(const VMChunk &chunk) {
    xfree(chunk.base, IsBigChunk(chunk) ? "VMBIGCHUNK" : "VMCHUNK");
}

// Snapshot of the chunk fill levels into saves[depth]; the copy comes from the arena after
// the snapshot, so the restore to this depth releases it too.
int Snapshot(VMTYPE *vm) {
    if (vm->depth >= kMaxSaveLevels) {
        LogMessage("Too many saves");
        return -1;
    }
    // The levels are taken before PS_vmalloc runs, since that call raises a level or adds a chunk.
    // With one chunk filled to 1000, the record keeps 1000 while the copy sits at 1000 to 1007, so
    // a rollback to 1000 drops the copy as well.
    std::vector<int32_t> used(size_t(vm->count));
    for (int32_t i = 0; i < vm->count; ++i)
        used[size_t(i)] = vm->index[i].used;
    int32_t chunks = vm->count;
    int32_t *copy = static_cast<int32_t *>(PS_vmalloc(vm, sizeof(int32_t), uint32_t(chunks)));
    if (!copy) return -1;
    if (chunks) memcpy(copy, used.data(), sizeof(int32_t) * size_t(chunks));
    VMSaveRecord &record = vm->saves[vm->depth];
    record.chunks = chunks;
    record.used = copy;
    return vm->depth++;
}

// record.used lies inside the arena, possibly in a chunk added after the snapshot. The levels must
// therefore be put back before the newer chunks are freed; the other order would read freed
// memory.
void Rollback(VMTYPE *vm, int depth) {
    PS_notestore();
    const VMSaveRecord &record = vm->saves[depth];
    for (int32_t i = 0; i < record.chunks; ++i)
        vm->index[i].used = record.used[i];
    for (int32_t i = record.chunks; i < vm->count; ++i)
        FreeChunk(vm->index[i]);
    vm->count = record.chunks;
    vm->depth = depth;
}

// Whether restoring the local arena to the level releases the memory at p.
bool ReleasedBy(const void *p, int level) {
    if (!p || level >= PSLocalVM.depth) return false;
    const VMSaveRecord &record = PSLocalVM.saves[level];
    const unsigned char *at = static_cast<const unsigned char *>(p);
    for (int32_t i = 0; i < PSLocalVM.count; ++i) {
        const VMChunk &chunk = PSLocalVM.index[i];
        if (at < chunk.base || at >= chunk.base + chunk.size) continue;
        if (i >= record.chunks) return true;
        // Offsets at or past the recorded level were handed out after the save: with a level of
        // 1000, offset 992 stays and 1000 goes. A big chunk that existed at the save is one older
        // block, and its used value is only a full mark, so it is not compared.
        return !IsBigChunk(chunk) && at - chunk.base >= record.used[i];
    }
    return false;
}

// Runs in the reverse of the order in which PS_save calls the modules, so a later module is put
// back before the ones it follows.
void CallRestoreHooks(int level) {
    for (int m = PSModuleCount - 1; m >= 0; --m) {
        if (PSModules[m].restore) PSModules[m].restore(level);
    }
}

// Puts back one change. PS_saveundo links records newest first, so when a value went from 1 to 2
// to 3, replay writes 2 and then 1, ending with the value at the save. Records of any other kind,
// such as those PS_freeundorefs disables, are passed over.
void Replay(const PSUndoRecord *record) {
    switch (record->kind) {
    case kUndoArrayElement:
        static_cast<PSObject *>(record->container)[record->key] = record->old;
        break;
    case kUndoDictHeader:
        *static_cast<PSDict *>(record->container) = *record->old.value.dict;
        break;
    case kUndoDictEntry: {
        PSDict *dict = static_cast<PSDict *>(record->container);
        // An old value of kDeleteType means that the key was not there before the change, so
        // undoing it removes the entry.
        bool absent = PS_type(record->old) == kDeleteType;
        int32_t position = PS_known(dict, record->key);
        if (position >= 0) {
            if (absent) {
                PS_dictremove(dict, position);
            } else {
                dict->entries[position].value = record->old;
            }
        } else if (!absent) {
            if (dict->count < dict->capacity) {
                // A negative position from PS_known is the complement of the place to insert at:
                // -4 stands for index 3. Insertion here needs a free entry, hence the capacity
                // test above.
                PS_dictinsert(dict, ~position, record->key, &record->old);
            } else {
                LogMessage("PS_restore ERROR: ", "Too smalldictionary for undef UNDO");
            }
        }
        break;
    }
    default:
        break;
    }
}

// On success depth is the number of nodes walked; on a hit it is the distance of the offending
// node from the innermost one, which PS_restore puts in its message.
bool ChainUsesNewer(int level, int *depth) {
    *depth = 0;
    for (const PSExecNode *node = PSExecChain; node; node = node->parent, ++*depth) {
        if (PS_isnewer(&node->object, level) || ReleasedBy(node->body, level)) return true;
        for (int32_t i = 0; i < node->heldcount; ++i) {
            if (PS_isnewer(&node->held[i], level)) return true;
        }
    }
    return false;
}

// A block's data starts right after its header, at block + 1, which is the address PS_alloc
// returned.
bool InBlocks(const void *p, const PSDMBlock *block) {
    for (; block; block = block->prev) {
        const unsigned char *data = reinterpret_cast<const unsigned char *>(block + 1);
        if (p >= data && p < data + block->size) return true;
    }
    return false;
}

constexpr std::vector<const PSDict *> &DynamicDicts = PSKernel.vm.dynamicDicts;

struct Span {
    uintptr_t begin, end;
};

// The data of a chain of blocks, sorted by address.
std::vector<Span> BlockSpans(const PSDMBlock *block) {
    std::vector<Span> spans;
    for (; block; block = block->prev) {
        uintptr_t data = reinterpret_cast<uintptr_t>(block + 1);
        // Empty blocks are left out, so the result can be empty even when the chain is not.
        // HoldsAddressIn reads the first and last span, so its callers must rule that out.
        if (block->size) spans.push_back({data, data + block->size});
    }
    std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.begin < b.begin; });
    return spans;
}

// Whether an aligned word of the area holds an address inside one of the spans.
bool HoldsAddressIn(const void *area, size_t bytes, const std::vector<Span> &spans) {
    const unsigned char *data = static_cast<const unsigned char *>(area);
    for (size_t at = 0; at + sizeof(uintptr_t) <= bytes; at += sizeof(uintptr_t)) {
        uintptr_t word;
        memcpy(&word, data + at, sizeof word);
        if (word < spans.front().begin || word >= spans.back().end) continue;
        // Finds the first span that begins after the word; only the one before it can hold the
        // word. With spans 100-200 and 300-400, the word 250 finds 300, steps back to the span
        // ending at 200 and does not match. The range test above ensures there is a span to step
        // back to.
        auto next = std::upper_bound(spans.begin(), spans.end(), word,
                                     [](uintptr_t w, Span span) { return w < span.begin; });
        if (word < std::prev(next)->end) return true;
    }
    return false;
}

// The most areas a layer's held memory hook reports.
constexpr int kMaxHeldAreas = 8;

// Whether a higher layer's held memory holds an address in the spans.
bool HeldByLayer(const std::vector<Span> &spans) {
    if (!PSHeldMemory.areas) return false;
    PSHeldArea areas[kMaxHeldAreas];
    // The count comes from a hook, so it is clamped to keep the loop inside the local array.
    int count = std::clamp(PSHeldMemory.areas(areas, kMaxHeldAreas), 0, kMaxHeldAreas);
    for (int i = 0; i < count; ++i)
        if (HoldsAddressIn(areas[i].data, areas[i].bytes, spans)) return true;
    return false;
}

// The bytes of a chunk that may hold what PostScript keeps: a small chunk's used part, a big
// one whole but for the operand stack's and the name pool's, which end at their tops: past
// them lie objects popped off the stack and entries of an earlier pool.
size_t UsedBytes(const VMChunk &chunk) {
    if (!IsBigChunk(chunk)) return size_t(std::max(chunk.used, 0));
    struct Live {
        const void *start;
        size_t bytes;
    } const lives[] = {
        {PSOstack, sizeof(PSObject) * size_t(std::max(PSOcount, 0))},
        {PSKernel.names.pool, sizeof(PSPoolName) * size_t(std::max(PSKernel.names.count, 0))}};
    // When the stack or the pool lies in this chunk, scanning ends at its last live entry, counted
    // from the chunk's base. The caller still limits the result to the chunk's size.
    for (const Live &live : lives) {
        const auto *start = static_cast<const unsigned char *>(live.start);
        if (start && start >= chunk.base && start < chunk.base + chunk.size)
            return size_t(start - chunk.base) + live.bytes;
    }
    return chunk.size;
}

// Whether the memory where PostScript keeps objects holds an address in the dictionary's
// blocks: both VM arenas, the other dynamic dictionaries, the operand and dictionary stacks,
// the file slots (a string file reads from its string) and a higher layer's held memory (the
// graphics state). A word that only looks like such an address keeps the dictionary too,
// which is safe.
bool KeptElsewhere(const PSDict *dict) {
    std::vector<Span> spans = BlockSpans(dict->blocks);
    if (spans.empty()) return false;
    for (const VMTYPE *vm : {&PSLocalVM, &PSGlobalVM}) {
        for (int32_t i = 0; vm->index && i < vm->count; ++i) {
            const VMChunk &chunk = vm->index[i];
            if (HoldsAddressIn(chunk.base, std::min(UsedBytes(chunk), chunk.size), spans))
                return true;
        }
    }
    for (const PSDict *other : DynamicDicts) {
        // The dictionary's own entries and blocks are skipped, so its arrays and strings that
        // refer to each other do not count as a use from outside.
        if (other == dict) continue;
        if (HoldsAddressIn(other->entries, sizeof(PSDictEntry) * size_t(other->count), spans)) {
            return true;
        }
        for (const PSDMBlock *block = other->blocks; block; block = block->prev) {
            if (HoldsAddressIn(block + 1, block->size, spans)) return true;
        }
    }
    return HoldsAddressIn(PSOstack, sizeof(PSObject) * size_t(std::max(PSOcount, 0)), spans) ||
           HoldsAddressIn(PSDictStack, sizeof(PSDict *) * size_t(PSDictCount), spans) ||
           HoldsAddressIn(PSFileSlots, sizeof PSFileSlots, spans) || HeldByLayer(spans);
}

bool RefersInto(const PSObject &object, const PSDict *dict) {
    switch (PS_type(object)) {
    case kDictType:
        return object.value.dict == dict;
    case kStringType:
    case kUnicodeStringType:
    case kArrayType:
    case kPackedArrayType:
        return InBlocks(object.value.string, dict->blocks);
    default:
        return false;
    }
}

} // namespace

// Tests typed references first: running code, what operators hold, and the operands. These can
// match the dictionary itself, while the scan in KeptElsewhere looks only for addresses inside its
// blocks.
bool PS_dictinuse(const PSDict *dict) {
    for (const PSExecNode *node = PSExecChain; node; node = node->parent) {
        if (RefersInto(node->object, dict) || InBlocks(node->body, dict->blocks)) return true;
        for (int32_t i = 0; i < node->heldcount; ++i) {
            if (RefersInto(node->held[i], dict)) return true;
        }
    }
    // The top operand is left out, so a dictionary lying there does not count as in use merely for
    // being the operand. KeptElsewhere still scans that operand for addresses in the blocks.
    for (int32_t i = 0; i < PSOcount - 1; ++i) {
        if (RefersInto(PSOstack[i], dict)) return true;
    }
    return KeptElsewhere(dict);
}

// KeptElsewhere reads through every pointer in this list, so a dictionary must be taken off it
// before its memory goes away.
void PS_trackdynamicdict(const PSDict *dict, bool live) {
    if (live) {
        DynamicDicts.push_back(dict);
    } else {
        std::erase(DynamicDicts, dict);
    }
}

// Both settings have to change: with global mode on, PS_alloc would still prefer an open PSDMDict
// over the global arena. Saving both in the object lets these scopes nest.
kernel::GlobalAllocation::GlobalAllocation() : mode_(PSGlobalMode), dmdict_(PSDMDict) {
    PSGlobalMode = 1;
    PSDMDict = nullptr;
}

kernel::GlobalAllocation::~GlobalAllocation() {
    PSGlobalMode = mode_;
    PSDMDict = dmdict_;
}

uint8_t PS_newflags() {
    return PSGlobalMode ? kPSGlobal : 0;
}

// Global objects get level 0, so no restore level counts them as newer. Local ones get the current
// save level, at most kMaxSaveLevels, which fits the byte.
uint8_t PS_newlevels() {
    return PSGlobalMode ? 0 : uint8_t(PSSaveLevel());
}

// The arena is overwritten without freeing anything, so one that holds chunks must go through
// PS_vmfree first. No chunk is made here; the first allocation does that. On failure only a
// structure made here is freed, not the caller's.
VMTYPE *PS_vminit(VMTYPE *vm) {
    bool created = !vm;
    if (created) vm = static_cast<VMTYPE *>(xmalloc(sizeof(VMTYPE), "VMTYPE"));
    if (vm) {
        *vm = {};
        vm->index = static_cast<VMChunk *>(xmalloc(sizeof(VMChunk) * kVMMaxChunks, "VMCHUNKINDEX"));
        if (vm->index) return vm;
        if (created) xfree(vm, "VMTYPE");
    }
    LogMessage("PS ERROR: VM initialization failed");
    return nullptr;
}

void *PS_vmalloc(VMTYPE *vm, uint32_t size, uint32_t count) {
    uint64_t n = uint64_t(size) * count;
    if (!vm || !vm->index) return nullptr;
    if (n <= uint64_t(kVMChunkSize)) {
        uint32_t block = BlockSize(n);
        // Looks from the newest chunk back and takes the first with room, so a block made after a
        // save may land in an older chunk. Restore still releases it, because Snapshot records a
        // level for each chunk. The memory is not cleared.
        for (int32_t i = vm->count - 1; i >= 0; --i) {
            VMChunk &chunk = vm->index[i];
            if (uint32_t(kVMChunkSize - chunk.used) >= block) {
                void *p = chunk.base + chunk.used;
                chunk.used += int32_t(block);
                return p;
            }
        }
        if (vm->count >= kVMMaxChunks) {
            LogMessage("PS ERROR: VM Memory allocation out VM chunk limit");
            return nullptr;
        }
        if (!AddChunk(vm, size_t(kVMChunkSize), "VMCHUNK", 0)) {
            LogMessage("PS ERROR: VM Allocation failed: ", "Memory low.");
            return nullptr;
        }
        VMChunk &chunk = vm->index[vm->count - 1];
        chunk.used = int32_t(block);
        return chunk.base;
    }
    // From 262145 bytes on, a block gets a chunk of its own, which counts toward the same chunk
    // limit. Too large a size, a full index and a failed xmalloc all end in the message below.
    if (n <= kVMMaxBlock && vm->count < kVMMaxChunks) {
        if (void *p = AddChunk(vm, size_t(n), "VMBIGCHUNK", kVMChunkSize)) {
            if (kernel::thin_memory()) {
                LogFormat("PS-VM INFO: Allocate HUGE Chunk ", "%d[%u x %u = %llu] at %p/%p",
                          vm->count - 1, size, count, (unsigned long long)n, p, p);
            }
            return p;
        }
    }
    LogFormat("PS-VM ERROR: Range check in allocation ", "%u x %u = %llu", size, count,
              (unsigned long long)n);
    return nullptr;
}

void *PS_alloc(uint32_t size, uint32_t count) {
    if (!PSGlobalMode) return PS_vmalloc(&PSLocalVM, size, count);
    if (!PSDMDict) return PS_vmalloc(&PSGlobalVM, size, count);
    uint64_t n = uint64_t(size) * count;
    PSDMBlock *block =
        n <= kVMMaxBlock
            ? static_cast<PSDMBlock *>(xmalloc(sizeof(PSDMBlock) + size_t(n), "PSDMBlock"))
            : nullptr;
    if (!block) {
        LogMessage("ERROR: Memory allocation error");
        return nullptr;
    }
    // The block is linked at the head of the dictionary's chain, outside both arenas, so a
    // rollback does not touch it.
    block->prev = PSDMDict->blocks;
    block->size = size_t(n);
    PSDMDict->blocks = block;
    return block + 1;
}

int PS_vmsave(VMTYPE *vm) {
    return Snapshot(vm);
}

// Valid depths are those of saves still open: with a depth of 3, they are 0 to 2, and restoring to
// 1 drops saves 1 and 2 together. Only memory is rolled back; replaying undo records is up to
// PS_restore.
int PS_vmrestore(VMTYPE *vm, int depth) {
    if (depth < 0 || depth >= vm->depth) {
        LogMessage("Invalid restore: out of order...");
        return -1;
    }
    Rollback(vm, depth);
    return 1;
}

// The structure itself stays with the caller. Clearing it makes later PS_vmalloc calls return null
// until PS_vminit gives it an index again.
void PS_vmfree(VMTYPE *vm) {
    PS_notestore();
    if (vm->index) {
        for (int32_t i = 0; i < vm->count; ++i)
            FreeChunk(vm->index[i]);
        xfree(vm->index, "VMCHUNKINDEX");
    }
    *vm = {};
}

int64_t PS_vmmax() {
    return kVMStatusMaximum;
}

// A big chunk counts as its full mark, not its real size: a block of 1000000 bytes adds 262144.
int64_t PS_vmused(const VMTYPE *vm) {
    int64_t total = 0;
    for (int32_t i = 0; i < vm->count; ++i)
        total += vm->index[i].used;
    return total;
}

int PS_save() {
    int level = PSSaveLevel();
    // The hooks run before the snapshot, so local VM they take lies below the recorded levels and
    // survives a restore to this level. If the snapshot fails, the restore hooks take their work
    // back.
    for (int m = 0; m < PSModuleCount; ++m) {
        if (PSModules[m].save) PSModules[m].save(level);
    }
    // At the limit, level is 63 and this still writes inside the array, which has one slot more
    // than kMaxSaveLevels. Snapshot then refuses, so level + 1 below stays in range too.
    VMSaveRecord &record = PSLocalVM.saves[level];
    record.packing = PSPackingMode;
    record.global = PSGlobalMode;
    record.dmdict = PSDMDict;
    if (Snapshot(&PSLocalVM) < 0) {
        CallRestoreHooks(level);
        return -1;
    }
    PSLocalVM.saves[level + 1].undo = nullptr;
    return level;
}

// Objects made after a save have a level above the one PS_save returned: after a save returning 2
// they get 3, and 3 > 2 marks them. Strings and arrays carry the level themselves, while
// dictionaries, extended objects and files keep it where their value points.
int PS_isnewer(const PSObject *object, int level) {
    switch (PS_type(*object)) {
    case kStringType:
    case kArrayType:
    case kPackedArrayType:
    case kUnicodeStringType:
        return PS_creationlevel(*object) > level;
    case kOperatorType:
        return object->length && PS_creationlevel(*object) > level;
    case kDictType:
        return object->value.dict && object->value.dict->level > level;
    case kExtendedType:
        return object->value.extended && object->value.extended->level > level;
    case kFileType:
        return PS_fileopenlevel(object->value.slot) > level;
    default:
        return 0;
    }
}

PSNameId PS_restore(int level, int forced) {
    if (level < 0 || level > kMaxSaveLevels) {
        LogFormat("ERROR: PS_restore: invalid level ", "[%d]", level);
        return PSErr.invalidrestore;
    }
    // Running code and what running operators hold are never released, forced or not.
    int depth = 0;
    if (ChainUsesNewer(level, &depth)) {
        LogFormat("ERROR: PS_restore: invalid execution object ", "[%d]", depth);
        return PSErr.invalidrestore;
    }
    for (int32_t i = 0; i < PSOcount; ++i) {
        if (!PS_isnewer(&PSOstack[i], level)) continue;
        if (!forced) {
            LogFormat("ERROR: PS_restore: invalid operand ", "[%d]", i);
            return PSErr.invalidrestore;
        }
        LogFormat("ERROR: PS_restore: invalid operand ", "[%d], discard %d items", i, PSOcount - i);
        // Cutting at the first newer operand also drops the older ones above it, since the stack
        // can only be shortened from the top.
        PSOcount = i;
        break;
    }
    int32_t kept = 0;
    for (int32_t i = 0; i < PSDictCount; ++i) {
        PSDict *dict = PSDictStack[i];
        if (dict && dict->level > level) {
            if (!forced) {
                LogFormat("ERROR: PS_restore: invalid dictionary ", "[%d]", i);
                return PSErr.invalidrestore;
            }
            continue; // a forced restore takes it off the stack
        }
        // Closes the gaps left by skipped dictionaries. Unforced, nothing is skipped, so each
        // pointer is written back to its own place and a refusal leaves the stack as it was.
        PSDictStack[kept++] = dict;
    }
    PSDictCount = kept;

    // Must come before the rollback, since a string file reads from string memory that the
    // rollback may release.
    if (PSFiles && PSFiles->closeabove) PSFiles->closeabove(level);
    // Works inward to outward, replaying each list before its rollback because the records lie in
    // the memory being released. From level 3 to 1 it replays list 3, rolls back to 2, replays
    // list 2 and rolls back to 1. List 1 stays, as its changes belong to the save outside.
    for (int current = PSSaveLevel(); current > level; --current) {
        for (const PSUndoRecord *record = PSLocalVM.saves[current].undo; record;
             record = record->next) {
            Replay(record);
        }
        PSLocalVM.saves[current].undo = nullptr;
        Rollback(&PSLocalVM, current - 1);
    }
    const VMSaveRecord &record = PSLocalVM.saves[level];
    PSPackingMode = record.packing;
    PSGlobalMode = record.global;
    PSDMDict = record.dmdict;
    PS_dictschanged(); // entries, headers and dictionaries were put back or released
    CallRestoreHooks(level);
    return 0;
}

// Must be called before the change it covers, and a result of 0 means that nothing was recorded.
// The record comes from local VM at the current level, so the restore that replays it also
// releases it.
int PS_saveundo(int kind, void *container, int32_t key, const PSObject *old) {
    int level = PSSaveLevel();
    if (level == 0) return 1; // nothing restores below level 0
    PSUndoRecord *record =
        static_cast<PSUndoRecord *>(PS_vmalloc(&PSLocalVM, sizeof(PSUndoRecord), 1));
    if (!record) return 0;
    *record = {};
    record->kind = uint8_t(kind);
    record->level = uint8_t(level);
    record->key = key;
    record->container = container;
    if (kind == kUndoDictHeader) {
        LogMessage("Save UNDO for header of extended dictionary");
        PSDict *copy = static_cast<PSDict *>(PS_vmalloc(&PSLocalVM, sizeof(PSDict), 1));
        if (!copy) return 0;
        *copy = *static_cast<PSDict *>(container);
        record->old = PS_makeobject(kDictType);
        record->old.value.dict = copy;
    } else {
        record->old = old ? *old : PS_makeobject(kDeleteType);
    }
    // Linked only once complete, so a failed header copy leaves the list as it was.
    record->next = PSLocalVM.saves[level].undo;
    PSLocalVM.saves[level].undo = record;
    return 1;
}

// Call while the dictionary's block chain can still be read. Records that would write into those
// blocks, or into the dictionary itself when it is freed, are disabled so that a later restore
// does not touch released memory.
void PS_freeundorefs(const PSDict *dict, bool dict_freed) {
    for (int level = 0; level <= kMaxSaveLevels; ++level) {
        VMSaveRecord &save = PSLocalVM.saves[level];
        if (dict_freed && save.dmdict == dict) save.dmdict = nullptr;
        // Saved dictionary pointers are cleared at all levels, but only lists up to the current
        // level are walked; PS_save empties the next one before it is used.
        if (level > PSSaveLevel()) continue;
        for (PSUndoRecord *record = save.undo; record; record = record->next) {
            if ((dict_freed && record->container == dict) ||
                InBlocks(record->container, dict->blocks)) {
                record->kind = kUndoNone;
            }
        }
    }
    if (dict_freed && PSDMDict == dict) PSDMDict = nullptr;
}

// Tests the limit before anything else because the length is stored in 16 bits. Failure shows in
// the result's type, so callers must check for kNullType before using the elements.
PSObject PS_newarray(int32_t n) {
    if (n > kPSMaxLength) return PS_makeobject(kNullType);
    PSObject array = PS_makeobject(kArrayType, PS_newflags());
    array.level = PS_newlevels();
    if (n <= 0) {
        array.value.array = &EmptyElement;
        return array;
    }
    PSObject *elements = static_cast<PSObject *>(PS_alloc(sizeof(PSObject), uint32_t(n)));
    if (!elements) return PS_makeobject(kNullType);
    PSObject null = PS_makeobject(kNullType);
    null.level = null.storelevel = PS_newlevels();
    for (int32_t i = 0; i < n; ++i)
        elements[i] = null;
    array.length = uint16_t(n);
    array.value.array = elements;
    return array;
}

PSObject PS_newstring(int32_t n) {
    if (n > kPSMaxLength) return PS_makeobject(kNullType);
    PSObject string = PS_makeobject(kStringType, PS_newflags());
    string.level = PS_newlevels();
    if (n <= 0) {
        string.value.string = EmptyString;
        return string;
    }
    // One byte more than the length is taken and zeroed, so the text is followed by a NUL that the
    // length does not count: n = 5 takes 6 bytes and stores length 5.
    unsigned char *bytes = static_cast<unsigned char *>(PS_alloc(1, uint32_t(n) + 1));
    if (!bytes) return PS_makeobject(kNullType);
    memset(bytes, 0, size_t(n) + 1);
    string.length = uint16_t(n);
    string.value.string = bytes;
    return string;
}
