// Virtual memory, save and restore.
#pragma once

#include "kernel/objects.h"

struct PSDict;
// ---------------------------------------------------------------------------------------------
// Virtual memory, save and restore
//
// Blocks are cut in order from 256 KB chunks and never freed one by one; local VM is rolled
// back by restore, global VM lives for the process. Blocks are 8-byte aligned.

inline constexpr int32_t kVMChunkSize = 262144;
inline constexpr int kVMMaxChunks = 1024;
// Nested saves: pgfplots axes through dvips go 20 and more deep.
inline constexpr int kMaxSaveLevels = 63;
inline constexpr uint32_t kVMStatusMaximum = 268435456;

struct PSUndoRecord;

struct VMChunk {
    unsigned char *base;
    int32_t used; // a chunk of its own for a big block is marked full (kVMChunkSize)
    size_t size;
};

// The state kept for a save of depth d, in saves[d].
struct VMSaveRecord {
    int32_t packing;    // the owner's: packing mode at the save
    int32_t global;     // the owner's: global mode at the save
    PSDict *dmdict;     // the owner's: open PSDMBlock dictionary at the save
    int32_t chunks;     // chunk count at the save
    int32_t *used;      // bytes used of each of those chunks
    PSUndoRecord *undo; // changes made while the depth is d
};

struct VMTYPE {
    int32_t count;
    VMChunk *index;
    int32_t depth; // for the kernel's local arena: the save level
    VMSaveRecord saves[kMaxSaveLevels + 1];
};

namespace kernel {
// While it lives, new objects are made in global VM (not in a dynamic dictionary's blocks);
// the VM mode in force before comes back when it ends.
class GlobalAllocation {
  public:
    GlobalAllocation();
    ~GlobalAllocation();
    GlobalAllocation(const GlobalAllocation &) = delete;
    GlobalAllocation &operator=(const GlobalAllocation &) = delete;

  private:
    int32_t mode_;
    PSDict *dmdict_;
};
} // namespace kernel

// The flags and levels that objects created now get from the current VM mode.
uint8_t PS_newflags();
uint8_t PS_newlevels();

// Clears an arena (a new tracked one when vm is null) and takes its chunk index; null with
// "PS ERROR: VM initialization failed" when that fails.
VMTYPE *PS_vminit(VMTYPE *vm);
// size x count bytes (computed in 64 bits) from the arena; null after a message when the
// arena cannot give them. Callers turn null into VMerror.
void *PS_vmalloc(VMTYPE *vm, uint32_t size, uint32_t count);
// The same from the current VM: local, global, or a block of the open PSDMBlock dictionary.
void *PS_alloc(uint32_t size, uint32_t count);
int64_t PS_vmmax();                      // the most VM an arena can hold: kVMStatusMaximum
[[nodiscard]] int PS_vmsave(VMTYPE *vm); // saved depth, or -1
[[nodiscard]] int PS_vmrestore(VMTYPE *vm, int depth); // 1, or -1 when depth is out of order
void PS_vmfree(VMTYPE *vm);                            // frees every chunk and the index
int64_t PS_vmused(const VMTYPE *vm);

// save: the level saved (the level before the call), or -1 at the limit (limitcheck).
[[nodiscard]] int PS_save();
// restore to level: 0 or invalidrestore. Forced, newer operands are discarded instead of
// refused and newer dictionaries leave the dictionary stack; memory the execution chain uses
// is never released.
[[nodiscard]] PSNameId PS_restore(int level, int forced);

// Whether restore to the level would release the object's value (see PS_restore).
int PS_isnewer(const PSObject *object, int level);

// New objects in the current VM: n null elements / n zero bytes. n <= 0 gives length 0.
// The result's type is kNullType when n is above 65535 or VM is exhausted.
PSObject PS_newarray(int32_t n);
PSObject PS_newstring(int32_t n);
