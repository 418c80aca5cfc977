// Declarations shared between the kernel's own files.
#pragma once

#include "kernel/kernel.h"

// The kinds of undo records.
enum PSUndoKind : uint8_t {
    kUndoNone = 0, // neutralised: its container was freed
    kUndoArrayElement = 9,
    kUndoDictEntry = 10,
    kUndoDictHeader = 14,
};

// One change to undo when the level it was made at is restored; always in local VM.
struct PSUndoRecord {
    PSUndoRecord *next;
    uint8_t kind;
    uint8_t level;
    int32_t key;     // dictionary key or array index
    void *container; // the element array or the PSDict
    PSObject old;    // type kDeleteType when the key was absent; a header copy for kind 14
};

// Appends an undo record to the current level: 1, or 0 when local VM is exhausted (the
// caller must then leave the container unchanged).
[[nodiscard]] int PS_saveundo(int kind, void *container, int32_t key, const PSObject *old);

// ---------------------------------------------------------------------------------------------
// Wiring between the kernel's parts, done by PS_init

// Makes the list (ended by a record with null names) the module list.
void PS_setmodules(PSOperatorModule *list);
// Runs objects under a parent node: 0 when all ran, else the error or control id that ended
// the run. Installed by the execution loop; PS_error and PS_handleerror run handlers with it.
typedef PSNameId (*PSExecRoutine)(const PSObject *objects, int32_t count, const PSExecNode *parent);
void PS_setexecroutine(PSExecRoutine routine);

// The end of a run entry point: an error is reported through handleerror (an exit outside any
// loop is recorded as the error it is first); returns the result.
[[nodiscard]] PSNameId PS_reportrun(PSNameId result);

// The next three are inline as far as they go in the host's own runs, which keep no names and
// are not restricted; the rest is out of line.
// Whether a store or undef of the stored key in the dictionary is refused: it is read-only, or
// restricted mode is on and it is shared with the suite's code (kDictShared, kDictSharedNames).
bool PS_restrictedrefuses(const PSDict *dict, int32_t key);
inline bool PS_dictrefuses(const PSDict *dict, int32_t key) {
    return (dict->flags & kPSNoWrite) ||
           (PSKernel.exec.restricted && PS_restrictedrefuses(dict, key));
}
// Notes who defined the key in the dictionary (PS_def calls it): in userdict, globaldict,
// customdict and internaldict, a definition document code made is passed over by the
// unrestricted lookups of the host's code, which means systemdict's or its own names, never the
// document's.
void PS_notekeptdefinition(const PSDict *dict, int32_t key);
inline void PS_notedefinition(const PSDict *dict, int32_t key) {
    if (PSKernel.exec.hostNamesKept) PS_notekeptdefinition(dict, key);
}
// Whether a lookup now passes over the key's entry in the dictionary.
bool PS_documentnamedefines(const PSDict *dict, int32_t key);
inline bool PS_documentdefines(const PSDict *dict, int32_t key) {
    return !PSKernel.exec.restricted && !PSKernel.exec.documentNames.empty() &&
           PS_documentnamedefines(dict, key);
}
// Whether restricted mode refuses to change the dictionary's access: the host's code meets it
// after the document's run (the shared dictionaries, userdict, globaldict, customdict and
// internaldict), so a document that made one read-only would break the host and later pages.
bool PS_accesskept(const PSDict *dict);
// Whether an errordict procedure found under the key is one a document stored there in the
// document run that is going: it runs in the run's time budget, as the host's procedures don't.
bool PS_documenthandler(int32_t key, const PSObject &handler);

struct PSFileLayer {
    int (*openlevel)(int32_t slot); // save level at which the slot was opened; < 0 when free
    void (*closeabove)(int level);  // closes every slot opened above the level
    const char *(*label)(int32_t slot);
    int32_t (*position)(int32_t slot);
    PSNameId (*write)(int32_t slot, const void *bytes, size_t count);
};
void PS_setfilelayer(const PSFileLayer *layer);

// The record to install with PS_setfilelayer (PS_init does).
const PSFileLayer *PS_filelayer();

// Frees every record of the table (streams left open by a former start are closed first).
void PS_initfileslots();
// Closes every open slot, before the state record is reset.
void PS_closefileslots();
void PS_clearslotfaults(); // every slot's (the table is set up afresh)

// Builds the data core: both VM arenas, the error and type names, the operand stack and an
// empty dictionary stack. A second call starts again from nothing. 0 after "PS CRASH: Can't
// allocate memory for some arrays" when memory fails.
int PS_initcore();

// The interpreter's state belongs to the thread that started it. Debug and sanitizer builds
// check every run against that thread and stop the process with a message when another
// thread runs PostScript; other builds do not check.
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kPSCheckThread = true;
#else
inline constexpr bool kPSCheckThread = false;
#endif
void PS_notestartthread(); // by PS_init and kernel::start_for_packing
void PS_checkthreadslow();
inline void PS_checkthread() {
    if constexpr (kPSCheckThread) PS_checkthreadslow();
}

// The routines of the execution loop and of the file layer, when installed.
extern PSExecRoutine PSExecRun;
extern const PSFileLayer *PSFiles;

// The save level at which a file slot was opened (0 without a file layer).
int PS_fileopenlevel(int32_t slot);

// Entry insertion and removal at a position found by PS_known.
void PS_dictinsert(PSDict *dict, int32_t position, int32_t key, const PSObject *value);
void PS_dictremove(PSDict *dict, int32_t position);

// Counts the changes that can move a key's topmost entry on the dictionary stack: entry arrays
// freed, dictionaries replaced on the stack, large dictionaries pushed, popped, grown or given
// keys; the routines of dict.cpp forget the few hints that a small dictionary's change can
// make wrong one by one. Whoever makes such a change without those routines calls
// PS_dictschanged().
inline constexpr uint64_t &PSDictChanges = PSKernel.dicts.changes;
inline void PS_dictschanged() {
    ++PSDictChanges;
}

// Where each key was last found on the dictionary stack (PSLookupHint in kernel/state.h).
inline constexpr auto &PSLookupHints = PSKernel.dicts.hints;
inline size_t PS_lookupslot(int32_t key) {
    return uint32_t(key) & (kPSLookupHints - 1);
}

// The hint of a stored key when it holds the key's topmost entry on the dictionary stack now,
// else null.
inline const PSLookupHint *PS_validhint(int32_t key) {
    const PSLookupHint &hint = PSLookupHints[PS_lookupslot(key)];
    return hint.key == key && hint.changes == PSDictChanges ? &hint : nullptr;
}

// The topmost entry on the dictionary stack holding a stored key, or null; its dictionary goes
// to *dict when dict is given. PS_searchstack searches and remembers the hint.
PSDictEntry *PS_searchstack(int32_t key, PSDict **dict);
inline PSDictEntry *PS_lookup(int32_t key, PSDict **dict) {
    const PSLookupHint *hint = PS_validhint(key);
    if (!hint) return PS_searchstack(key, dict);
    if (dict) *dict = hint->dict;
    return hint->entry;
}

// Start and reset of the data core's parts for PS_initcore.
void PS_freenames(); // the pool and its own texts, before the global VM that holds it is freed
void PS_inittypenames();
void PS_initerrors();

// Neutralises undo records and save records that refer to a dictionary or to its blocks
// before they are freed.
void PS_freeundorefs(const PSDict *dict, bool dict_freed);
// Registers a dynamic dictionary when it is made (live) and when freedict releases it, so
// that freedict can look for addresses of a dictionary's blocks in the others.
void PS_trackdynamicdict(const PSDict *dict, bool live);
