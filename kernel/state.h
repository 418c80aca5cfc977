// The interpreter's state: one record, PSKernel, that PS_initcore sets back to its start values
// with PS_resetstate. The names below the record are its fields under the names callers use;
// they are references into the record, so reading or setting them costs what a plain global
// does.
//
// Settings that hosts and modules install before the start (log and message box hooks, the
// memory back end, optional parameters and the values they point at) are not run state and
// keep their values across a start.
#pragma once

#include "kernel/dict.h"
#include "kernel/file_slots.h"
#include "kernel/interp.h"
#include "kernel/log.h"
#include "kernel/objects.h"
#include "kernel/stack.h"
#include "kernel/vm.h"

#include <string>
#include <unordered_set>
#include <vector>

// Where a key was last found on the dictionary stack; good while the change count is unchanged.
// The entry, not its value, is kept, so stores into it are seen.
struct PSLookupHint {
    int32_t key;
    PSDict *dict;
    PSDictEntry *entry;
    uint64_t changes;
};
inline constexpr size_t kPSLookupHints = 4096;

// A name of the pool, at its id less the first pool id; copied when the pool owns the text.
struct PSPoolName {
    uint32_t hash;
    const char *text;
};
// The pool's hash slots: a power of two above twice the pool's size, so that probes stay short.
inline constexpr uint32_t kPSNameSlots = 65536;

// The tables of the start-up image being run (vm_image.cpp).
struct PSImageTables {
    unsigned char *pool = nullptr;
    int32_t poolSize = 0;
    int32_t stringCount = 0;
    PSObject *table = nullptr;
    int32_t tableSize = 0;
};

// The groups the run loop reads on every step come first: moving them back slows it down.
struct PSKernelState {
    struct Operands {
        PSObject *stack = nullptr;
        int32_t count = 0;
        int32_t popFailures = 0; // raised by every pop that fails
    } operands;

    struct Errors {
        PSErrorNames names = {};
        PSNameId last = 0;
        int32_t inHandler = 0;
        int mathError = 0; // the type of the last math error; atan sets it back to 0
        // The names of $error's entries and of the error report procedure.
        PSNameId newerror = 0, errorname = 0, command = 0, ostack = 0, estack = 0, dstack = 0,
                 handleerror = 0;
    } errors;

    struct Dicts {
        PSDict *stack[kPSDictStackSize] = {};
        int32_t count = 0;
        // The standard dictionaries (made by the interpreter start); categories is the
        // resource CategoryDirectory.
        PSDict *system = nullptr, *filter = nullptr, *user = nullptr, *global = nullptr,
               *custom = nullptr, *status = nullptr, *internal = nullptr, *error = nullptr,
               *errorInfo = nullptr, *categories = nullptr;
        int showRedefined = 0; // set when show is defined into any dictionary
        PSNameId show = 0;
        // Counts the changes that can move a key's topmost entry on the dictionary stack.
        uint64_t changes = 1;
        PSLookupHint hints[kPSLookupHints] = {};
    } dicts;

    struct VM {
        VMTYPE local = {};
        VMTYPE global = {};
        int32_t globalMode = 0;   // setglobal: 0 local, 1 global
        int32_t packingMode = 0;  // setpacking
        PSDict *dmDict = nullptr; // the open PSDMBlock dictionary, or null
        // The serial number of the save object of each level, so that a save object whose
        // level was restored and saved again no longer restores.
        int32_t saveSerials[kMaxSaveLevels + 1] = {};
        int32_t lastSerial = 0;
        std::vector<const PSDict *> dynamicDicts; // that freedict has not released
        uint64_t stores = 0;                      // PS_storecount; goes on counting across a start
    } vm;

    struct Files {
        PSFileSlot slots[kPSFileSlotCount] = {};
        bool ready = false; // the slots hold free records, not zeros (PS_initfileslots ran)
        // The slot run by the innermost PS_runslot, kPSNoFile when none. The run loop saves,
        // sets and restores it; currentfile pushes it.
        int32_t current = kPSNoFile;
        int32_t pipeExitCode = 0; // of the most recently closed pipe (pipefile-exitcode)
        // Generation of each slot at the time its filter met a data error, plus one; 0 for none.
        uint32_t faultGenerations[kPSFileSlotCount] = {};
        // The procedure nesting of the scanner, and for the first kPSProcStartLevels levels
        // the operand count at which each open procedure began (procStart[level - 1]). The
        // run-string variants save, clear and restore them.
        int32_t procLevel = 0;
        int32_t procStart[kPSProcStartLevels] = {};
        // The slot an output device takes the undecoded data of an image in, set by the image
        // code for one image; DCTDecode and CCITTFaxDecode filters that start reading while it
        // is set copy every byte they take from their source to it.
        PSFileSlot *passThrough = nullptr;
        PSImageTables image; // of the start-up image being run
    } files;

    struct Exec {
        PSOperatorModule *modules = nullptr; // the module list, ended by a record with null names
        int moduleCount = 0;
        std::vector<int> moduleRows;       // rows in each module's table
        const PSExecNode *chain = nullptr; // the innermost running node
        uintptr_t stackBase = 0;           // frame address of the outermost run, 0 outside runs
        bool restricted = false;           // PS_setrestricted
        // The folders restricted code may read: the running document's, and the TeX trees'
        // (found once, on the first restricted read).
        std::string documentFolder;
        std::vector<std::string> treeFolders;
        bool treeFoldersFound = false;
        // The time budget of the outermost document run (kernel/restricted.cpp).
        int32_t documentRuns = 0; // document runs open, nested ones included
        int64_t deadline = 0;     // steady-clock nanoseconds; 0: no budget running
        uint32_t budgetTicks = 0; // PS_exec calls counted, as the clock is read on a few
        int32_t spentDepth = 0;   // the run depth at which the budget ran out; 0: not out
        bool allSpent = false;    // the grace after it ran out has run out as well
        int32_t reporting = 0;    // an error report runs (outside the budget)
        std::vector<std::vector<bool>> refused; // restricted mode's operators, by module and code
        // The names userdict, customdict and internaldict held before any document code ran,
        // the host's (sorted keys of each), and whether they were taken (kernel::keep_host_names).
        std::vector<int32_t> hostNames, hostCustomNames, hostInternalNames;
        // The internal names of systemdict's procedures and data (sorted keys), which the host's
        // code calls and reads by name: no document shadows them in userdict or customdict.
        std::vector<int32_t> hostSystemNames;
        bool hostNamesKept = false;
        // The keys document code defined in userdict, globaldict, customdict or internaldict after
        // the host's names were kept, and the host has not defined again since: unrestricted
        // lookups pass over them (PS_documentdefines).
        std::unordered_set<int32_t> documentNames;
        // errordict's entries when the outermost document run began: what the run stores there
        // is its own and goes when it ends (kernel::DocumentRun).
        std::vector<PSDictEntry> hostErrorEntries;
        bool documentHandler = false; // an errordict procedure a document stored runs
        uint32_t randState = 1;       // of rand, srand and rrand
    } exec;

    struct Names {
        PSPoolName *pool = nullptr; // by id - the first pool id, in global VM
        int32_t *slots = nullptr;   // kPSNameSlots: a pool index + 1 by hash, 0 when free
        int32_t count = 0;
        PSNameId lastId = kPSLastComputedId;
        PSNameId typeNames[kDeleteType + 1] = {};
        PSNameId booleanKeys[2] = {};
        // The texts the pool copied, packed into blocks that live as long as the pool.
        std::vector<char *> textBlocks;
        char *textNext = nullptr;
        size_t textRoom = 0; // bytes left after textNext in the last block
    } names;
};

extern PSKernelState PSKernel;

// Closes the open file slots, frees the tables of a start-up image, the names' texts and both
// VM arenas with what lives in them, and sets every field back to its start value (the slots'
// buffers stay allocated).
void PS_resetstate();

inline constexpr PSObject *&PSOstack = PSKernel.operands.stack;
inline constexpr int32_t &PSOcount = PSKernel.operands.count;
inline constexpr int32_t &PSPopFailures = PSKernel.operands.popFailures;

inline constexpr PSErrorNames &PSErr = PSKernel.errors.names;
inline constexpr PSNameId &PSLastError = PSKernel.errors.last;
inline constexpr int32_t &PSInHandler = PSKernel.errors.inHandler;
inline constexpr int &PSMathError = PSKernel.errors.mathError;

inline constexpr auto &PSDictStack = PSKernel.dicts.stack;
inline constexpr int32_t &PSDictCount = PSKernel.dicts.count;
inline constexpr PSDict *&PSSystemDict = PSKernel.dicts.system;
inline constexpr PSDict *&PSFilterDict = PSKernel.dicts.filter;
inline constexpr PSDict *&PSUserDict = PSKernel.dicts.user;
inline constexpr PSDict *&PSGlobalDict = PSKernel.dicts.global;
inline constexpr PSDict *&PSCustomDict = PSKernel.dicts.custom;
inline constexpr PSDict *&PSStatusDict = PSKernel.dicts.status;
inline constexpr PSDict *&PSInternalDict = PSKernel.dicts.internal;
inline constexpr PSDict *&PSErrorDict = PSKernel.dicts.error;
inline constexpr PSDict *&PSErrorInfo = PSKernel.dicts.errorInfo; // $error
inline constexpr int &ShowRedefined = PSKernel.dicts.showRedefined;

inline constexpr VMTYPE &PSLocalVM = PSKernel.vm.local;
inline constexpr VMTYPE &PSGlobalVM = PSKernel.vm.global;
inline constexpr int32_t &PSGlobalMode = PSKernel.vm.globalMode;
inline constexpr int32_t &PSPackingMode = PSKernel.vm.packingMode;
inline constexpr PSDict *&PSDMDict = PSKernel.vm.dmDict;

inline int PSSaveLevel() {
    return PSLocalVM.depth;
}

// Counts the stores into existing arrays and dictionaries (put, def, undef, astore, copy,
// bind, ...) and every release of VM (restore, freedict, a start): what a reader found in an
// array or a dictionary is unchanged while the count stays the same.
inline uint64_t PS_storecount() {
    return PSKernel.vm.stores;
}
// Counts a store that code makes into the elements of an existing array itself.
inline void PS_notestore() {
    ++PSKernel.vm.stores;
}

inline constexpr auto &PSFileSlots = PSKernel.files.slots;
inline constexpr int32_t &PSCurrentFile = PSKernel.files.current;
inline constexpr int32_t &PSPipeExitCode = PSKernel.files.pipeExitCode;
inline constexpr PSFileSlot *&Image_PassThrough = PSKernel.files.passThrough;
inline constexpr int32_t &PSProcLevel = PSKernel.files.procLevel;
inline constexpr auto &PSProcStart = PSKernel.files.procStart;

inline int32_t PS_slotindex(const PSFileSlot *slot) {
    return int32_t(slot - PSFileSlots);
}
inline int PS_readbyte(int32_t slot) {
    PSFileSlot &s = PSFileSlots[slot];
    return s.cur < s.end ? *s.cur++ : PS_getc(slot);
}
inline int PS_writebyte(int32_t slot, int byte) {
    PSFileSlot &s = PSFileSlots[slot];
    if (s.cur < s.end) {
        *s.cur++ = (unsigned char)byte;
        return 0;
    }
    return PS_putc(slot, byte);
}

inline constexpr PSOperatorModule *&PSModules = PSKernel.exec.modules;
inline constexpr int &PSModuleCount = PSKernel.exec.moduleCount;
inline constexpr const PSExecNode *&PSExecChain = PSKernel.exec.chain;
