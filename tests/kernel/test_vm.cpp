/*
 * Exercises the memory arenas and the save and restore levels built on them. PS_save returns the
 * level it saved and raises the current one. PS_restore goes back to a level: it first looks for
 * newer objects among operands, dictionaries and running code, then undoes recorded changes and
 * releases local memory, while global memory stays. A second argument of 1 forces it past newer
 * operands and dictionaries, but not past running code. Levels, stacks and modes are global, so
 * tests unwind what they set up.
 */
#include "kernel_test.h"

#include <cstring>
#include <vector>

using VM = KernelTest;

namespace {

// Restores to level 0 whatever a test left.
void RestoreAll() {
    // At level 0 there is nothing to go back to. The forced form is used because a test may leave
    // newer operands behind.
    if (PSSaveLevel() > 0) {
        EXPECT_FALSE(PS_restore(0, 1));
    }
}

// Hook names and levels in the order of the calls, as the tests compare order as well as content.
std::vector<std::string> HookCalls;
void SaveHook0(int level) {
    HookCalls.push_back("save0:" + std::to_string(level));
}
void SaveHook1(int level) {
    HookCalls.push_back("save1:" + std::to_string(level));
}
void RestoreHook0(int level) {
    HookCalls.push_back("restore0:" + std::to_string(level));
}
void RestoreHook1(int level) {
    HookCalls.push_back("restore1:" + std::to_string(level));
}
const PSOperatorEntry kNoOperators[] = {{0, "Unknown"}, {0, nullptr}};

// A file layer with two open slots: slot 1 opened at level 0, slot 2 at level 2.
int OpenLevel(int32_t slot) {
    return slot == 2 ? 2 : slot == 1 ? 0 : -1;
}
// The level handed over by each restore that got as far as closing files.
std::vector<int> ClosedAbove;
void CloseAbove(int level) {
    ClosedAbove.push_back(level);
}
const PSFileLayer kFiles = {OpenLevel, CloseAbove, nullptr, nullptr, nullptr};

} // namespace

TEST_F(VM, ChunksAndBlockSizes) {
    VMTYPE *arena = PS_vminit(nullptr);
    ASSERT_NE(arena, nullptr);
    // A block of exactly one chunk still fits a regular chunk; one byte more does not.
    unsigned char *whole = static_cast<unsigned char *>(PS_vmalloc(arena, kVMChunkSize, 1));
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(arena->count, 1);
    EXPECT_EQ(PS_vmused(arena), kVMChunkSize);
    EXPECT_NE(PS_vmalloc(arena, kVMChunkSize + 1, 1), nullptr);
    EXPECT_EQ(arena->count, 2) << "a chunk of its own";
    // The mark is capped at the regular chunk size, not the block's real size, so a search for
    // room sees the chunk as full.
    EXPECT_EQ(arena->index[1].used, kVMChunkSize) << "marked full";
    EXPECT_NE(PS_vmalloc(arena, 1, 1), nullptr);
    EXPECT_EQ(arena->count, 3) << "nothing is cut from a full or big chunk";

    // Blocks come back to back, each with its spare byte, 8-byte aligned.
    auto *a = static_cast<unsigned char *>(PS_vmalloc(arena, 3, 1));
    auto *b = static_cast<unsigned char *>(PS_vmalloc(arena, 8, 1));
    auto *c = static_cast<unsigned char *>(PS_vmalloc(arena, 5, 3));
    EXPECT_EQ(b - a, 8);
    EXPECT_EQ(c - b, 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 8, 0u);
    // Releases the chunks only; the arena structure is a block of its own and goes with xfree.
    PS_vmfree(arena);
    EXPECT_EQ(arena->count, 0);
    xfree(arena, "VMTYPE");
}

TEST_F(VM, SizeTimesCountIsComputedIn64Bits) {
    // In 32 bits these products would wrap to 0, 1 and 16, small sizes that would be granted for
    // huge requests.
    struct Case {
        uint32_t size, count;
        const char *product;
    } cases[] = {
        {65536, 65536, "65536 x 65536 = 4294967296"},
        {0xFFFFFFFF, 0xFFFFFFFF, "4294967295 x 4294967295 = 18446744065119617025"},
        {16, 0x10000001, "16 x 268435457 = 4294967312"},
    };
    for (const Case &c : cases) {
        log.clear();
        EXPECT_EQ(PS_vmalloc(&PSLocalVM, c.size, c.count), nullptr);
        EXPECT_EQ(log.lines().back(),
                  std::string("PS-VM ERROR: Range check in allocation ") + c.product);
    }
    // An object's length has 16 bits, so 65535 is the largest; beyond that the result is a null
    // object.
    EXPECT_EQ(PS_type(PS_newarray(70000)), kNullType);
    EXPECT_EQ(PS_type(PS_newstring(65536)), kNullType);
}

TEST_F(VM, ArenaSaveAndRestore) {
    VMTYPE *arena = PS_vminit(nullptr);
    PS_vmalloc(arena, 100, 1);
    int64_t before = PS_vmused(arena);
    EXPECT_EQ(PS_vmsave(arena), 0);
    PS_vmalloc(arena, 1000, 1);
    // Two chunk sizes in one block need a chunk of their own, so the restore has a whole chunk to
    // give back as well as a part of one.
    PS_vmalloc(arena, kVMChunkSize, 2);
    EXPECT_EQ(PS_vmsave(arena), 1);
    EXPECT_EQ(PS_vmrestore(arena, 1), 1);
    // Restoring to 1 used up that save, so a second try is out of order and returns -1.
    EXPECT_EQ(PS_vmrestore(arena, 1), -1);
    EXPECT_TRUE(log.contains("Invalid restore: out of order..."));
    EXPECT_EQ(PS_vmrestore(arena, 0), 1);
    EXPECT_EQ(PS_vmused(arena), before);
    EXPECT_EQ(arena->count, 1);
    for (int depth = 0; depth < kMaxSaveLevels; ++depth)
        ASSERT_EQ(PS_vmsave(arena), depth);
    EXPECT_EQ(PS_vmsave(arena), -1);
    EXPECT_TRUE(log.contains("Too many saves"));
    PS_vmfree(arena);
    xfree(arena, "VMTYPE");
}

TEST_F(VM, SavesUpToTheLimitWithModuleHooks) {
    // The row of nulls ends the list.
    PSOperatorModule modules[] = {
        {kNoOperators, nullptr, nullptr, SaveHook0, RestoreHook0, nullptr},
        {kNoOperators, nullptr, nullptr, SaveHook1, RestoreHook1, nullptr},
        {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    PS_setmodules(modules);
    HookCalls.clear();
    for (int level = 0; level < kMaxSaveLevels; ++level)
        ASSERT_EQ(PS_save(), level);
    EXPECT_EQ(PSSaveLevel(), kMaxSaveLevels);
    HookCalls.clear();
    EXPECT_EQ(PS_save(), -1);
    EXPECT_EQ(PSSaveLevel(), kMaxSaveLevels);
    EXPECT_TRUE(log.contains("Too many saves"));
    // The hooks run before the limit is noticed. A refused save therefore calls the restore hooks
    // to back out, in reverse order of the modules.
    EXPECT_EQ(HookCalls,
              (std::vector<std::string>{"save0:63", "save1:63", "restore1:63", "restore0:63"}));
    HookCalls.clear();
    EXPECT_FALSE(PS_restore(3, 0));
    EXPECT_EQ(PSSaveLevel(), 3);
    // One call for each module with the target level, however many levels are skipped.
    EXPECT_EQ(HookCalls, (std::vector<std::string>{"restore1:3", "restore0:3"}));
    RestoreAll();
    // The module list is a local array, so the kernel must let go of it before the test returns.
    PS_setmodules(nullptr);
}

TEST_F(VM, RestoreUndoesArrayStoresInLocalAndGlobalVM) {
    PSObject local = PS_newarray(3);
    PSGlobalMode = 1;
    PSObject global = PS_newarray(3);
    PSGlobalMode = 0;
    ASSERT_TRUE(global.flags & kPSGlobal);
    PSObject one = PS_makeint(1);
    ASSERT_FALSE(PS_arrayput(&local, local.value.array, 0, &one));

    PSObject save_level = PS_makeobject(kSaveType);
    // A save object carries its level in the length field.
    save_level.length = uint16_t(PS_save());
    PSObject two = PS_makeint(2);
    PSObject text = String("local text");
    EXPECT_FALSE(PS_arrayput(&local, local.value.array, 0, &two));
    EXPECT_FALSE(PS_arrayput(&local, local.value.array, 1, &two));
    EXPECT_FALSE(PS_arrayput(&global, global.value.array, 0, &two));
    EXPECT_FALSE(PS_arrayput(&global, global.value.array, 1, &text));
    // The array has 3 elements, so index 3 is the first one outside.
    EXPECT_EQ(PS_arrayput(&local, local.value.array, 3, &two), PSErr.rangecheck);
    EXPECT_EQ(PS_arrayput(&two, local.value.array, 0, &two), PSErr.typecheck);
    // An element remembers the level of its last store, here 1, after the save.
    EXPECT_EQ(PS_storelevel(local.value.array[0]), 1);
    ASSERT_FALSE(PS_restore(save_level.length, 0));

    EXPECT_EQ(local.value.array[0].value.integer, 1);
    EXPECT_EQ(PS_type(local.value.array[1]), kNullType);
    EXPECT_EQ(global.value.array[0].value.integer, 2) << "global VM is not rolled back";
    EXPECT_EQ(PS_type(global.value.array[1]), kNullType)
        << "a local value in a global array goes with its VM";
}

TEST_F(VM, RestoreUndoesDictionaryChanges) {
    PSObject old = PS_makeint(10);
    EXPECT_EQ(PS_def(PSUserDict, Key("kept"), &old), 1);
    EXPECT_EQ(PS_def(PSUserDict, Key("dropped"), &old), 1);
    ASSERT_EQ(PS_save(), 0);
    PSObject value = PS_makeint(20);
    EXPECT_EQ(PS_def(PSUserDict, Key("kept"), &value), 1);
    EXPECT_EQ(PS_def(PSUserDict, Key("added"), &value), 1);
    // Changing a key that is itself new must not make the restore bring back its first value, 20;
    // the key has to vanish.
    EXPECT_EQ(PS_def(PSUserDict, Key("added"), &old), 1);
    EXPECT_FALSE(PS_undef(PSUserDict, Key("dropped")));
    EXPECT_EQ(PS_def(PSGlobalDict, Key("globalkey"), &value), 1);
    PSDict *newer = PS_newdict(5);
    // This dictionary was made after the save, so it disappears whole with its memory.
    EXPECT_EQ(PS_def(newer, Key("x"), &value), 1);
    ASSERT_FALSE(PS_restore(0, 0));

    EXPECT_EQ(Get(PSUserDict, Key("kept")).value.integer, 10);
    // A result of kDeleteType means that the key is not there.
    EXPECT_EQ(PS_type(Get(PSUserDict, Key("added"))), kDeleteType);
    EXPECT_EQ(Get(PSUserDict, Key("dropped")).value.integer, 10);
    // kept and dropped are back and added is gone, so the count is that before the save.
    EXPECT_EQ(PSUserDict->count, 2);
    EXPECT_EQ(Get(PSGlobalDict, Key("globalkey")).value.integer, 20) << "survives the restore";
}

TEST_F(VM, RestoreReleasesWhatTheLevelAllocated) {
    // Makes sure the first chunk exists and is partly used before the counts are taken.
    PS_newarray(10);
    int64_t before = PS_vmused(&PSLocalVM);
    int32_t chunks = PSLocalVM.count;
    EXPECT_GE(PS_save(), 0);
    for (int i = 0; i < 20; ++i)
        PS_newstring(60000);
    PSDict *dict = PS_newdict(100);
    // Twice as many keys as the dictionary was made for, so what it needs to grow must be released
    // too.
    for (int i = 0; i < 200; ++i) {
        PSObject value = PS_makeint(i);
        EXPECT_EQ(PS_def(dict, PS_intkey(i), &value), 1);
    }
    EXPECT_GT(PSLocalVM.count, chunks);
    ASSERT_FALSE(PS_restore(0, 0));
    EXPECT_EQ(PS_vmused(&PSLocalVM), before);
    EXPECT_EQ(PSLocalVM.count, chunks);
}

TEST_F(VM, NewerOperandsRefuseRestore) {
    PSObject save_level = PS_makeobject(kSaveType);
    save_level.length = uint16_t(PS_save());
    ASSERT_FALSE(PS_pushint(1));
    ASSERT_FALSE(PS_push(&save_level));
    ASSERT_FALSE(PS_pushstring("made after the save", 1));
    EXPECT_EQ(PS_restore(0, 0), PSErr.invalidrestore);
    // Positions count from the bottom of the stack, starting at 0, so 2 is the string on top.
    EXPECT_TRUE(log.contains("ERROR: PS_restore: invalid operand [2]"));
    EXPECT_EQ(PSSaveLevel(), 1) << "nothing changed";
    EXPECT_EQ(PSOcount, 3);
    PS_pop("test");
    EXPECT_FALSE(PS_restore(0, 0));
    EXPECT_EQ(PSSaveLevel(), 0);
    EXPECT_EQ(PSOcount, 2) << "simple and save objects are never newer";
}

TEST_F(VM, ForcedRestoreDiscardsNewerOperandsAndDictionaries) {
    ASSERT_FALSE(PS_pushint(1));
    EXPECT_GE(PS_save(), 0);
    ASSERT_FALSE(PS_pushstring("newer", 1));
    ASSERT_FALSE(PS_pushint(2));
    ASSERT_FALSE(PS_pushstring("newer too", 1));
    PSDict *newer = PS_newdict(3);
    ASSERT_FALSE(PS_begin(newer));
    ASSERT_FALSE(PS_begin(PSUserDict));
    EXPECT_EQ(PS_restore(0, 0), PSErr.invalidrestore);
    EXPECT_FALSE(PS_restore(0, 1));
    // The stack is cut at the lowest newer operand. Position 1 is the first string, so the integer
    // 2 above it goes as well: three items, leaving one.
    EXPECT_TRUE(log.contains("ERROR: PS_restore: invalid operand [1], discard 3 items"));
    EXPECT_EQ(PSOcount, 1);
    // Three dictionaries are there from the start. Of the two begun here only the newer one is
    // taken out, from below PSUserDict, which moves down to position 3.
    ASSERT_EQ(PSDictCount, 4);
    EXPECT_EQ(PSDictStack[3], PSUserDict) << "the newer dictionary left the stack";
}

TEST_F(VM, NewerDictionaryOnTheStackRefusesRestore) {
    EXPECT_GE(PS_save(), 0);
    PSDict *newer = PS_newdict(3);
    ASSERT_FALSE(PS_begin(newer));
    EXPECT_EQ(PS_restore(0, 0), PSErr.invalidrestore);
    EXPECT_TRUE(log.contains("ERROR: PS_restore: invalid dictionary [3]"));
    ASSERT_FALSE(PS_end());
    EXPECT_FALSE(PS_restore(0, 0));
}

TEST_F(VM, RunningCodeIsNeverReleased) {
    PSObject older = PS_newarray(2);
    EXPECT_GE(PS_save(), 0);
    PSObject procedure = PS_newarray(3);
    procedure.flags |= kPSExecutable;
    PSObject text = String("newer");

    // { save-object restore ... } running from a procedure made after the save.
    PSExecNode outer = {nullptr, PS_makename(Name("p"), true), older.value.array, nullptr, 0};
    // The body points at the second element, so an address inside the newer array has to be
    // recognised, not just its start.
    PSExecNode inner = {&outer, PS_makename(Name("restore"), true), procedure.value.array + 1,
                        nullptr, 0};
    // The chain starts with the innermost node, so inner is position 0 in the messages and outer
    // is position 1.
    PSExecChain = &inner;
    EXPECT_EQ(PS_restore(0, 0), PSErr.invalidrestore);
    EXPECT_TRUE(log.contains("ERROR: PS_restore: invalid execution object [0]"));
    // Newer operands can be thrown away, but the interpreter would go on reading this procedure
    // after its memory is gone.
    EXPECT_EQ(PS_restore(0, 1), PSErr.invalidrestore) << "not even forced";

    // A newer string held by a running operator, or the node's own object.
    inner.body = older.value.array;
    inner.held = &text;
    inner.heldcount = 1;
    EXPECT_EQ(PS_restore(0, 0), PSErr.invalidrestore);
    inner.heldcount = 0;
    outer.object = procedure;
    // Clears the earlier messages so that the match below belongs to this restore.
    log.clear();
    EXPECT_EQ(PS_restore(0, 0), PSErr.invalidrestore);
    EXPECT_TRUE(log.contains("invalid execution object [1]"));

    outer.object = older;
    EXPECT_FALSE(PS_restore(0, 0)) << "only older code runs";
    // The nodes live in this function, so the chain must not point at them after it returns.
    PSExecChain = nullptr;
}

TEST_F(VM, FilesOpenedAfterTheSave) {
    PS_setfilelayer(&kFiles);
    ClosedAbove.clear();
    PSObject early = PS_makeobject(kFileType);
    early.value.slot = 1;
    PSObject late = early;
    late.value.slot = 2;
    // A file counts as global when it was opened at level 0, which holds for slot 1 and not for
    // slot 2.
    EXPECT_EQ(PS_isglobal(&early), 1);
    EXPECT_EQ(PS_isglobal(&late), 0);
    EXPECT_GE(PS_save(), 0);
    EXPECT_GE(PS_save(), 0);
    EXPECT_GE(PS_save(), 0);
    ASSERT_FALSE(PS_push(&early));
    ASSERT_FALSE(PS_push(&late));
    EXPECT_FALSE(PS_restore(2, 0)) << "opened at level 2 is not newer than 2";
    // Level 2 is newer than 1, so the late file must leave the stack first.
    EXPECT_EQ(PS_restore(1, 0), PSErr.invalidrestore);
    PS_pop("test");
    EXPECT_FALSE(PS_restore(1, 0));
    // Only the two restores that succeeded closed files; the refused one left them open.
    EXPECT_EQ(ClosedAbove, (std::vector<int>{2, 1}));
    RestoreAll();
}

TEST_F(VM, RestoreBringsBackTheModesOfItsLevel) {
    PSPackingMode = 1;
    EXPECT_GE(PS_save(), 0);
    PSPackingMode = 0;
    PSGlobalMode = 1;
    // Both modes were recorded by the save, so packing returns to 1 and global allocation to 0
    // without being set here.
    EXPECT_FALSE(PS_restore(0, 0));
    EXPECT_EQ(PSPackingMode, 1);
    EXPECT_EQ(PSGlobalMode, 0);
    // A save object of the current level rolls nothing back but still resets the modes.
    PSPackingMode = 0;
    EXPECT_FALSE(PS_restore(0, 0));
    EXPECT_EQ(PSPackingMode, 1);
    EXPECT_EQ(PS_restore(kMaxSaveLevels + 1, 0), PSErr.invalidrestore);
    EXPECT_EQ(PS_restore(-1, 0), PSErr.invalidrestore);
}

TEST_F(VM, NewObjectsCarryTheModeAndLevel) {
    EXPECT_GE(PS_save(), 0);
    EXPECT_GE(PS_save(), 0);
    PSObject local = PS_newarray(2);
    // Equality, not a bit test: a new local array has no flag besides its type.
    EXPECT_EQ(local.flags, kArrayType);
    EXPECT_EQ(PS_creationlevel(local), 2);
    EXPECT_EQ(local.value.array[1].level, 2);
    EXPECT_EQ(local.value.array[1].storelevel, 2);
    PSGlobalMode = 1;
    PSObject global = PS_newstring(4);
    PSGlobalMode = 0;
    EXPECT_EQ(global.flags, kStringType | kPSGlobal);
    EXPECT_EQ(global.level, 0);
    // Four zero bytes and the spare NUL after them.
    EXPECT_EQ(memcmp(global.value.string, "\0\0\0\0", 5), 0);
    PSObject empty = PS_newarray(0);
    EXPECT_EQ(PS_type(empty), kArrayType);
    EXPECT_EQ(empty.length, 0);
    RestoreAll();
}

TEST_F(VM, GlobalAllocationGoesToGlobalVMAndPutsTheModeBack) {
    PSDict *dynamic = PS_newdynadict(4, 0);
    ASSERT_NE(dynamic, nullptr);
    for (PSDict *dmdict : {static_cast<PSDict *>(nullptr), dynamic}) {
        for (int32_t mode : {0, 1}) {
            PSGlobalMode = mode;
            // Mode 0 is tested without a dynamic dictionary, so the pointer is set only together
            // with global mode.
            PSDMDict = mode ? dmdict : nullptr;
            PSDict *before = PSDMDict;
            {
                // The closing brace of this block ends the guard's life, and the mode and
                // dictionary must be back right after it.
                kernel::GlobalAllocation global;
                PSObject array = PS_newarray(2);
                EXPECT_EQ(array.flags, kArrayType | kPSGlobal);
            }
            EXPECT_EQ(PSGlobalMode, mode);
            EXPECT_EQ(PSDMDict, before);
        }
    }
    // With PSDMDict set, global allocations are normally cut from that dictionary's blocks, so the
    // guard has to clear it for its lifetime and not just set the mode.
    EXPECT_EQ(dynamic->blocks, nullptr) << "nothing was cut from the dictionary's blocks";
    PSDMDict = nullptr;
    PSGlobalMode = 0;
    PS_freedict(dynamic);
}

TEST_F(VM, FreedDynamicDictionaryLeavesNoUndoBehind) {
    PSDict *dynamic = PS_newdynadict(4, 0);
    ASSERT_NE(dynamic, nullptr);
    EXPECT_GE(PS_save(), 0);
    PSObject local = String("local");
    ASSERT_EQ(PS_def(dynamic, Key("k"), &local), 1) << "recorded: a local value in global VM";
    PSGlobalMode = 1;
    PSDMDict = dynamic;
    // Cut from the dictionary's own blocks. The store below is a second record for undo, and it
    // points into memory that goes with the dictionary.
    PSObject block_array = PS_newarray(2);
    ASSERT_FALSE(PS_arrayput(&block_array, block_array.value.array, 0, &local));
    // Cleared before the dictionary is freed, or later global allocations would go to it.
    PSDMDict = nullptr;
    PSGlobalMode = 0;
    EXPECT_NE(dynamic->blocks, nullptr);
    // Has to drop the records for both the entry and the array element, or the restore would write
    // to memory already given back.
    PS_freedict(dynamic);
    EXPECT_FALSE(PS_restore(0, 0)) << "and touches no freed memory";
}
