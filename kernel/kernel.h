// The PostScript interpreter kernel: objects and names, virtual memory with save and
// restore, dictionaries and the dictionary stack, the operand stack and errors, the log
// function and the common utilities every module uses.
//
// Everything here is process-wide state of the one thread that runs the interpreter; none of
// it is locked. Functions that can fail return 0 for success or the PSNameId of an error
// name (PSErr below), unless their comment says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// ---------------------------------------------------------------------------------------------
// Objects

typedef uint32_t PSNameId;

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
// levels: low nibble the save level at which the value was created (0 for global values),
// high nibble the save level of the last store into the slot that holds the object.
// length: bytes of strings, elements of arrays and of cvop operators (0 for built-in
// operators), 16-bit units of unicodestrings, the level of save objects.
struct PSObject {
    uint8_t flags;
    uint8_t levels;
    uint16_t length;
    uint32_t reserved; // always 0
    union Value {
        uint64_t word; // the whole value; eq and PS_findvalue compare it
        int32_t integer;
        float real;
        uint32_t boolean;
        PSNameId name;
        uint32_t op; // built-in operator: module number x 256 + code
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
inline int PS_creationlevel(const PSObject &object) {
    return object.levels & 0x0F;
}
inline int PS_storelevel(const PSObject &object) {
    return object.levels >> 4;
}

// An object of the type with every other field zero.
inline PSObject PS_makeobject(int type, uint8_t flags = 0) {
    PSObject object = {};
    object.flags = uint8_t(type | flags);
    return object;
}
inline PSObject PS_makeint(int32_t value) {
    PSObject object = PS_makeobject(kIntegerType);
    object.value.integer = value;
    return object;
}
inline PSObject PS_makereal(float value) {
    PSObject object = PS_makeobject(kRealType);
    object.value.real = value;
    return object;
}
inline PSObject PS_makebool(bool value) {
    PSObject object = PS_makeobject(kBooleanType);
    object.value.boolean = value;
    return object;
}
inline PSObject PS_makename(PSNameId id, bool executable) {
    PSObject object = PS_makeobject(kNameType, executable ? kPSExecutable : 0);
    object.value.name = id;
    return object;
}
inline PSObject PS_makeoperator(uint32_t op) {
    PSObject object = PS_makeobject(kOperatorType, kPSExecutable);
    object.value.op = op;
    return object;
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

inline constexpr PSNameId kPSLastComputedId = 68958;
inline constexpr int kPSNamePoolSize = 32000;
// No name: a lookup that finds nothing, or a name the full pool could not take.
inline constexpr PSNameId kPSNoName = 0xFFFFFFFF;

// Modes of PS_nameid.
inline constexpr int kPSNameKeep = 0;    // intern, keeping the caller's text (must live forever)
inline constexpr int kPSNameCopy = 1;    // intern with a private copy
inline constexpr int kPSNameLookup = -1; // look up only; kPSNoName when not interned

// The id of a text. A negative mode only looks the text up and returns the mode itself when
// it is not interned. A full pool logs "ERROR: Name Pool overfull on: " and gives kPSNoName;
// callers turn that into limitcheck.
PSNameId PS_nameid(const char *text, int mode);

// The id of a string (its first 127 bytes, each NUL taken as 0xFF) or of a real (its "%g"
// text, always interned with a copy) as a name; 0 for other types.
PSNameId PS_objnameid(const PSObject *object, int mode);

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
PSNameId PS_writeobject(const PSObject *object, int32_t slot, int depth);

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

// ---------------------------------------------------------------------------------------------
// Operator modules (registered by the interpreter start)

struct PSExecNode;

struct PSOperatorEntry {
    uint32_t code;    // row i holds code i
    const char *name; // a leading "/" puts the operator into filterdict; null ends the table
};

typedef PSNameId (*PSDispatchRoutine)(int code, const PSExecNode *node, const PSObject *op);

struct PSOperatorModule {
    const PSOperatorEntry *names; // null ends the module list
    int (*init)();
    PSDispatchRoutine dispatch;
    void (*save)(int level);    // called by PS_save before the level rises
    void (*restore)(int level); // called by PS_restore after the level fell, and by a failed save
    const char *startup;
};

extern PSOperatorModule *PSModules;
extern int PSModuleCount;

// Makes the list (ended by a record with null names) the module list.
void PS_setmodules(PSOperatorModule *list);

// The table name of a built-in operator object, or null when no module has that row.
const char *PS_operatorname(const PSObject *op);

// ---------------------------------------------------------------------------------------------
// The execution chain, filled in by the execution loop
//
// Each active PS_exec or file run owns one node on the native stack. The loop keeps
// PSExecChain pointing at the innermost node (restoring the previous value when a run ends,
// also on errors). PS_restore refuses to release memory that the chain still uses: a node's
// object, the storage its run reads from (body: procedure elements or string bytes), and the
// objects that the running operator holds while it runs PostScript (held: the array and
// procedure of forall, the procedure of loop, ...).
struct PSExecNode {
    const PSExecNode *parent;
    PSObject object;
    const void *body;
    const PSObject *held;
    int32_t heldcount;
};
extern const PSExecNode *PSExecChain;

// Runs objects under a parent node: 0 when all ran, else the error or control id that ended
// the run. Installed by the execution loop; PS_error and PS_handleerror run handlers with it.
typedef PSNameId (*PSExecRoutine)(const PSObject *objects, int32_t count, const PSExecNode *parent);
void PS_setexecroutine(PSExecRoutine routine);

// ---------------------------------------------------------------------------------------------
// The file slot table, filled in by the file layer

struct PSFileLayer {
    int (*openlevel)(int32_t slot); // save level at which the slot was opened; < 0 when free
    void (*closeabove)(int level);  // closes every slot opened above the level
    const char *(*label)(int32_t slot);
    int32_t (*position)(int32_t slot);
    PSNameId (*write)(int32_t slot, const void *bytes, size_t count);
};
void PS_setfilelayer(const PSFileLayer *layer);

// ---------------------------------------------------------------------------------------------
// File slots and the scanner
//
// Every file object and every filter is one record of a fixed table of 257 stream slots. A
// file object holds its slot index in value.slot and the slot's generation in length, so an
// object of a closed slot is told apart from the stream that takes the slot next.

inline constexpr int32_t kPSFileSlotCount = 257; // the table
inline constexpr int32_t kPSOpenSlotCount = 256; // indexes 0-255 are handed out
inline constexpr int32_t kPSNoFile = 256;        // the slot of "no file" (currentfile outside runs)
inline constexpr int32_t kPSFileBufferSize = 256;
inline constexpr size_t kPSMaxFileName = 259; // longer file names are limitcheck
inline constexpr size_t kPSMaxCommand = 255;  // longer pipe commands are limitcheck

// Slot flags.
inline constexpr uint16_t kSlotTokenStream = 0x01; // pre-tokenised image (with 0x02 and 0x04)
inline constexpr uint16_t kSlotNoRead = 0x20;
inline constexpr uint16_t kSlotNoWrite = 0x40;
inline constexpr uint16_t kSlotFreeFlags = 0x60;

struct PSFileSlot;

// The behaviour of a stream kind. fill, flush and close return -1 when the stream has no
// native handle. fill: window = the next bytes (cur = end at the end of the stream), count
// raised by their number, returns it. flush: empties the bytes from the buffer start to cur
// and reopens a 256-byte window, returns the bytes written. close: releases the handle and
// the label, 0 on success. seek: the next byte read is the one at the position, 0 on success.
struct PSFileCallbacks {
    int (*fill)(PSFileSlot *slot);
    int (*flush)(PSFileSlot *slot);
    int (*close)(PSFileSlot *slot);
    int (*seek)(PSFileSlot *slot, int32_t position);
};

// Kind-specific handle of a slot.
union PSSlotHandle {
    void *pointer;
    FILE *stream;
    intptr_t index; // next element of a string-array stream, current chunk of a chunk stream
};

// One stream. The position is count - (end - cur), for reading and writing alike.
struct PSFileSlot {
    int16_t saveLevel; // < 0: free; else the save level at which it was opened
    uint16_t flags;
    uint16_t generation;   // counted up each time the slot is handed out
    int16_t ended;         // set by a decoding filter whose data is exhausted
    unsigned char *cur;    // next byte to read, or next free byte to write
    unsigned char *end;    // end of the valid bytes (reading) or of the room (writing)
    unsigned char *buffer; // the slot's own kPSFileBufferSize bytes, kept for its life
    int32_t count;         // bytes passed through the window before the current one
    PSFileCallbacks callbacks;
    int32_t closeSource; // 1 + index of a slot closed together with this one; 0 for none
    PSFileSlot *source;  // source slot of a decoding filter, target of some encoding filters
    uint16_t sourceGeneration;
    const char *label; // a disk file's path (a tracked copy its close frees), or a filter's name
    PSSlotHandle handle;
    void *aux;
    PSObject object; // the string, array of strings or procedure the slot works from
    int16_t state16;
    int32_t state32;
};

extern PSFileSlot PSFileSlots[kPSFileSlotCount];

// Frees every record of the table (streams left open by a former start are closed first).
void PS_initfileslots();
// Takes a free slot (or reclaims an ended filter with an empty window) and returns its index,
// or -1 after the "No more files" warning and slot dump. The caller sets saveLevel, flags,
// callbacks and label; a slot whose saveLevel stays below 0 remains free.
int32_t PS_newfileslot(const char *label);
// The save level for a slot opened now: 0 under global allocation, else the save level.
int16_t PS_slotlevel();

// A file object for an open slot (its current generation), or for kPSNoFile.
PSObject PS_makefile(int32_t slot);
// The slot of a file object: null when the index is out of range, the slot is free or has
// been handed out again since the object was made (callers raise ioerror).
PSFileSlot *PS_fileslot(const PSObject *file);
inline int32_t PS_slotindex(const PSFileSlot *slot) {
    return int32_t(slot - PSFileSlots);
}

// Byte routines. PS_getc and PS_putc are the refill and overflow paths for a cursor that has
// reached end: -1 for a free slot, a slot of the wrong direction, the end of the stream, or a
// failed flush (the byte is dropped).
int PS_getc(int32_t slot);
int PS_putc(int32_t slot, int byte);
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
int PS_writebytes(int32_t slot, const void *bytes, size_t n); // 0
int PS_writehex(int32_t slot, const void *bytes, size_t n);   // 0; two upper-case digits a byte
size_t PS_readbytes(int32_t slot, void *buffer, size_t n);    // bytes read; fewer at the end

// Closes the slot and the chain of its closeSource slots: 0, or typecheck when the index is
// not 0 to 255.
PSNameId PS_closefile(int32_t slot);
int32_t PS_fileposition(int32_t slot);
int PS_setfileposition(int32_t slot, int32_t position); // 1 on success, else 0

// Openers: 0 with the slot index, or the error. limitcheck also for a path longer than
// kPSMaxFileName bytes. A mode beginning with "r" reads, any other writes.
PSNameId PS_file(const char *path, const char *mode, int32_t *slot);
// A read-only slot over bytes that must stay valid while it is open (not copied).
PSNameId PS_stringfile(const unsigned char *bytes, int32_t length, int32_t *slot);
// A string, or an array of strings read one after the other; pad drops the last byte of each
// odd-length element.
PSNameId PS_stringarrayfile(const PSObject *object, int pad, int32_t *slot);

// The program-wide buffer-chunk list behind the filters BufferWrite and BufferRead.
void BufferWrite_Open(PSFileSlot *slot);
void BufferRead_Open(PSFileSlot *slot);
int BufferChunk_WriteAll(int32_t slot);
int CopyBuffer(int32_t bufferSlot, int32_t position, int32_t target);

// The record to install with PS_setfilelayer (PS_init does).
const PSFileLayer *PS_filelayer();

// The current file: the slot run by the innermost PS_runslot, kPSNoFile when none. The run
// loop saves, sets and restores it; currentfile pushes it.
extern int32_t PSCurrentFile;

// The exit code of the most recently closed pipe (pipefile-exitcode).
extern int32_t PSPipeExitCode;

// The scanner. PS_token: 0 with a token in result; endoffile at the end of the data;
// syntaxerror, limitcheck or undefined. reset: a nonzero nesting level is cleared first and
// the end of data inside an open procedure is syntaxerror; without reset that end gives
// endoffile and the procedure stays open for the next piece of text.
PSNameId PS_token(int32_t slot, PSObject *result, int reset);
void PS_initscanner(); // the tables, and nesting level 0

// The procedure nesting of the scanner, and for the first kPSProcStartLevels levels the
// operand count at which each open procedure began (PSProcStart[level - 1]). The run-string
// variants save, clear and restore them.
inline constexpr int kPSProcStartLevels = 64;
extern int32_t PSProcLevel;
extern int32_t PSProcStart[kPSProcStartLevels];

// The kernel's file operators (codes 71 token, 118 file ... 140 currentfile) in the manner of
// a module dispatch routine: errors are raised through PS_error with the node and operator
// (the operand count set back first) and its result returned; the loop passes a nonzero
// result up unchanged. gzfile, crc32 and pipefile are handed to PS_filteroperator.
PSNameId PS_fileoperator(int code, const PSExecNode *node, const PSObject *op);

// ---------------------------------------------------------------------------------------------
// Filters, pipes and gzip files
//
// The built-in filter registry and its constructors, pipes to commands, gzip files and the
// restricted mode.

// Makes a registry filter over the operands on the stack: 0 with the slot index, or the error
// (undefinedfiltername for a name not in the registry, limitcheck without a free slot).
PSNameId Open_Filter(PSNameId name, int32_t *slot);
PSNameId Open_FilterByName(const char *name, int32_t *slot);
// A slot for a filter's source (a file's own slot; a new slot over a string or procedure,
// given in closeSource as its index + 1) or target (a file, or a string written in place).
PSNameId Prepare_FilterSource(const PSObject *object, int32_t *slot, int32_t *closeSource,
                              const char *label);
PSNameId Prepare_FilterTarget(const PSObject *object, int32_t *slot, int32_t *closeSource,
                              const char *label);
PSNameId Get_FilterCloseSource(const PSObject *dict, int *flag);
// An ASCII85Decode slot over a slot (the scanner's <~ strings), or -1.
int32_t ASCII85Decode_OpenOn(int32_t source);
// ioerror when a data error or a short write happened on the slot's stream; readers saw the
// end of the data, and the next read, write or closefile raises it.
PSNameId PS_slotfault(int32_t slot);
// Records a data error or short write of the slot's stream (a reader's data ends).
void PS_setslotfault(PSFileSlot *slot);
void PS_clearslotfaults(); // every slot's (the table is set up afresh)
// The compression level of FlateEncode filters made from now on (initially 1).
extern int32_t PSFlateLevel;

// A command started with an argv (no shell); the text is not changed.
PSNameId PS_pipefile(const char *command, const char *mode, int32_t *slot);
PSNameId GZ_file(const char *path, const char *mode, int32_t *slot);

// The operators gzfile, crc32, pipefile and the registry part of filter (a name not in
// filterdict), in the manner of a module dispatch routine.
PSNameId PS_filteroperator(int code, const PSExecNode *node, const PSObject *op);

// Restricted mode, for running document content: the operators that start processes, write,
// rename or delete files, make or download files, change settings or free memory by hand
// raise invalidaccess (the list is in restricted.cpp). Set by native code only.
void PS_setrestricted(bool on);
bool PS_restricted();
// Whether restricted mode is on and refuses the built-in operator (module x 256 + code).
bool PS_refusedoperator(uint32_t op);
// Finds the listed operators in the module tables (PS_setmodules calls it).
void PS_findrefusedoperators();

// ---------------------------------------------------------------------------------------------
// Virtual memory, save and restore
//
// Blocks are cut in order from 256 KB chunks and never freed one by one; local VM is rolled
// back by restore, global VM lives for the process. Blocks are 8-byte aligned.

inline constexpr int32_t kVMChunkSize = 262144;
inline constexpr int kVMMaxChunks = 1024;
inline constexpr int kMaxSaveLevels = 15;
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

extern VMTYPE PSLocalVM;
extern VMTYPE PSGlobalVM;
extern int32_t PSGlobalMode;  // setglobal: 0 local, 1 global
extern int32_t PSPackingMode; // setpacking
extern PSDict *PSDMDict;      // the open PSDMBlock dictionary, or null

inline int PSSaveLevel() {
    return PSLocalVM.depth;
}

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
int PS_vmsave(VMTYPE *vm);               // saved depth, or -1
int PS_vmrestore(VMTYPE *vm, int depth); // 1, or -1 when depth is out of order
void PS_vmfree(VMTYPE *vm);              // frees every chunk and the index
int64_t PS_vmused(const VMTYPE *vm);

// save: the level saved (the level before the call), or -1 at the limit (limitcheck).
int PS_save();
// restore to level: 0 or invalidrestore. Forced, newer operands are discarded instead of
// refused and newer dictionaries leave the dictionary stack; memory the execution chain uses
// is never released.
PSNameId PS_restore(int level, int forced);

// Whether restore to the level would release the object's value (see PS_restore).
int PS_isnewer(const PSObject *object, int level);

// New objects in the current VM: n null elements / n zero bytes. n <= 0 gives length 0.
// The result's type is kNullType when n is above 65535 or VM is exhausted.
PSObject PS_newarray(int32_t n);
PSObject PS_newstring(int32_t n);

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

extern PSDict *PSDictStack[kPSDictStackSize];
extern int32_t PSDictCount;

// The standard dictionaries (made by the interpreter start).
extern PSDict *PSSystemDict;
extern PSDict *PSFilterDict;
extern PSDict *PSUserDict;
extern PSDict *PSGlobalDict;
extern PSDict *PSCustomDict;
extern PSDict *PSStatusDict;
extern PSDict *PSInternalDict;
extern PSDict *PSErrorDict;
extern PSDict *PSErrorInfo; // $error

// Set when show is defined into any dictionary; the show family tests it.
extern int ShowRedefined;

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

// The stored key of a key object: names, integers, booleans, strings (interned with the mode;
// a lookup mode gives undefined for a string never interned) and reals ("%g" text).
// typecheck for other types, limitcheck when the name pool is full.
PSNameId PS_dictkey(const PSObject *key, int mode, int32_t *stored);

// Capacities above kPSDictMaxCapacity are cut to it; null when VM is exhausted.
PSDict *PS_newdict(int32_t capacity);
PSDict *PS_newdynadict(int32_t capacity, size_t extra);
int PS_freedict(PSDict *dict);
inline bool PS_isfreed(const PSObject &object) {
    return PS_type(object) == kDictType && (object.value.dict->flags & kDictFreed);
}
// Whether a run of the execution chain uses the dictionary or memory of its blocks (a forall
// over it, a procedure cut from its blocks), or an operand below the top refers to either.
bool PS_dictinuse(const PSDict *dict);

// Entry index, or the one's complement of the insertion point (a negative number).
int32_t PS_known(const PSDict *dict, int32_t key);
int32_t PS_findvalue(const PSDict *dict, const PSObject *value);
int PS_def(PSDict *dict, int32_t key, const PSObject *value); // 1 stored, 0 failed (dictfull)
PSNameId PS_undef(PSDict *dict, int32_t key);                 // 0 or undefined
PSNameId PS_arrayput(const PSObject *array, PSObject *elements, int32_t index,
                     const PSObject *value);
// Replaces a key object by its value from the dictionary stack: 1 found, 0 not.
int PS_load(PSObject *key);
PSDict *PS_where(int32_t key);
PSNameId PS_begin(PSDict *dict);
PSNameId PS_end();
void PS_resetdictstack();
void PS_resetcustomdictstack();
// Binds a procedure (array or packed array) in place: executable names whose value is an
// operator become that operator (an undo-recorded store), nested procedures are bound and
// made read-only. Returns the number of names replaced.
int PS_bind(const PSObject *procedure);
int32_t PS_getcustomint(const char *name);

// ---------------------------------------------------------------------------------------------
// Operand stack and errors

inline constexpr int32_t kPSOperandStackSize = 16384;
inline constexpr int32_t kPSOperandReserve = 6; // the loop keeps this many slots free

extern PSObject *PSOstack;
extern int32_t PSOcount;
extern int32_t PSPopFailures; // raised by every pop that fails

// Pushes return 0, or stackoverflow on a full stack (PS_pushstring also VMerror, and
// limitcheck for a text over 65535 bytes), after logging.
PSNameId PS_push(const PSObject *object);
PSNameId PS_pushint(int32_t value);
PSNameId PS_pushreal(float value);
PSNameId PS_pushbool(int flag);
// copy 0: the object points at the caller's text, which must outlive it.
PSNameId PS_pushstring(const char *text, int copy);

PSObject *PS_pop(const char *opname); // the popped slot, valid until the next push; or null
int PS_popbool();
float PS_popreal(const char *opname);
char *PopString(); // a tracked copy ("PopString") the caller frees, or null
void PS_clearstack();

// The error names, in the kernel's error table order.
struct PSErrorNames {
    PSNameId stopping, dictfull, dictstackoverflow, dictstackunderflow, execstackoverflow,
        handlerror, interrupt, invalidaccess, invalidexit, invalidfileaccess, invalidfont,
        invalidrestore, ioerror, limitcheck, nocurrentpoint, rangecheck, stackoverflow,
        stackunderflow, syntaxerror, timeout, typecheck, undefined, undefinedfilename,
        undefinedfiltername, endoffile, undefinedresult, unmatchedmark, undefinedresource,
        unregistered, VMerror, nowindow, nobuffer, protectedbuffer, exitserver;
};
extern PSErrorNames PSErr;
inline constexpr int kPSErrorCount = 34;

extern PSNameId PSLastError;
extern int32_t PSInHandler;

// Raises an error: runs the errordict procedure of that name (0 when it handled the error,
// else its result), or records it in $error and returns the id.
PSNameId PS_error(PSNameId id, const PSExecNode *node, const PSObject *object);
PSNameId PS_seterror(PSNameId id, const PSExecNode *node, const PSObject *object);
// The failure of a module's operator: sets the operand count back to base, records the error as
// the last one and raises it.
PSNameId PS_operatorfailed(PSNameId id, const PSExecNode *node, const PSObject *op, int32_t base);
PSNameId PS_handleerror(PSNameId id);
void PS_dumpostack();
void LogLine_WriteArray(const PSObject *elements, int32_t count, int depth, int executable);

// Builds the data core: both VM arenas, the error and type names, the operand stack and an
// empty dictionary stack. A second call starts again from nothing. 0 after "PS CRASH: Can't
// allocate memory for some arrays" when memory fails.
int PS_initcore();

// ---------------------------------------------------------------------------------------------
// The log function

typedef int (*LogHook)(const char *text, const char *second);

// Sends a message (text and an optional second text) to the shared message ring, with the
// program's name as the source and the kind from the text: 2 when it begins "Run", 4 when it
// holds "WARNING", 5 when it holds "ERROR", else 1. An installed hook replaces all that.
int LogMessage(const char *text, const char *second = nullptr);
LogHook SetLogHook(LogHook hook); // returns the hook installed before
// The source name of a program path: its file name cut to 29 characters and at its first
// ".", then ": ".
std::string LogSourceName(const char *program_path);

// The wrapped log line of PostScript output: lines of at most kLogLineWidth characters are
// sent as LogMessage(": ", line), broken at the last blank when there is one.
inline constexpr int kLogLineWidth = 75;
void LogLine_Write(const void *bytes, size_t count);
void LogLine_Flush();

// Floating-point errors, reported as the C library's math-error handler would.
enum MathErrorType {
    kMathDomain = 1,
    kMathSing = 2,
    kMathOverflow = 3,
    kMathUnderflow = 4,
    kMathTLoss = 5,
    kMathPLoss = 6,
    kMathStackFault = 7,
};
struct MathException {
    int type;
    const char *name;
    double arg1;
    double arg2;
    double retval;
};
extern int PSMathError; // the type of the last error; atan sets it back to 0

// Logs "ERROR: MathError: " with the record, remembers its type and sets its result to 0
// (but for kMathTLoss). Returns 1.
int MathErrorHandler(MathException *exception);
// Calls a math function and hands any floating-point error it raised to MathErrorHandler;
// returns the result the handler leaves.
double MathCall(const char *name, double (*function)(double), double x);
double MathCall(const char *name, double (*function)(double, double), double x, double y);

float PS_sqrt(float x);              // 0 for negative x
float PS_atan2deg(float y, float x); // degrees, -180 to 180
// A setting of section "memory" as a decimal number, else the default.
int32_t PS_memorysetting(const char *key, int32_t fallback);

// ---------------------------------------------------------------------------------------------
// Common utilities

// Pipe flags: bit 1 puts a read pipe's standard error into the pipe; bits 2 (new console)
// and 4 (shown window) have no meaning here. A negative argument only reads the flags.
int Set_Popen_Flags(int flags);
// "OK", or the message of the last failed popen or pclose.
std::string popen_status();

namespace kernel {
// Pipes to child processes with the C library's meaning: the command line is split into an
// argv with the Windows rules and started without a shell. Named as in the C library, hence
// the namespace.
FILE *popen(const char *command, const char *mode);
int pclose(FILE *stream); // the child's exit code, or -1
} // namespace kernel

// The tracked allocator: the tag names the caller in messages only.
void *xmalloc(size_t size, const char *tag);
int xfree(void *block, const char *tag);
char *xstrdup(const char *text);
size_t xmalloc_total(); // bytes of the tracked blocks in use

namespace kernel {
// The memory back end of the console and script hosts: xmalloc and xfree are the C library's
// without records ("Out of memory, can't allocate" on failure) and VM chunks of their own
// are logged as they are made. Chosen before PS_init, and before any block is allocated.
void use_thin_memory(bool on);
bool thin_memory();
} // namespace kernel

// The program-wide message box: 1 Yes or OK, 0 No, -1 Cancel. Windowed programs install a
// hook that shows a dialog; without one the text goes to standard error and the answer is
// No for questions and OK otherwise.
enum MessageBoxIcon { kIconError = 1, kIconQuestion = 2, kIconWarning = 3, kIconInformation = 4 };
typedef int (*MessageBoxHook)(const char *text, const char *caption, int yesno, int cancel,
                              int icon);
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook); // returns the hook installed before
int ShowMessageBox(const char *text, const char *caption, int yesno, int cancel, int icon);

int DeleteFileRetry(const char *path);                 // 1 deleted, 0 the user gave up
int RenameFileRetry(const char *from, const char *to); // 1 moved, 0 missing or gave up
int MakeDirs(const char *path);                        // 0 when the folder exists now
char *NormalizePath(char *path);                       // every '\' and '/' becomes '/', in place
const char *ModulePath();
const char *PrivateIniFile();
// The private INI file of a program path (PrivateIniFile for this program, found once).
std::string PrivateIniFileOf(const std::string &program_path);

// The next n (1-4) bytes as an unsigned big-endian number; all bits set at end of stream.
uint32_t ReadBigEndian(FILE *stream, int n);
float IntToReal(int32_t n);
std::string last_error_text();

// 16-bit units from UTF-8: at most size - 1 units and a 0 unit; returns the units written.
int Utf8Decode(const unsigned char *bytes, int count, char16_t *units, int size);
// UTF-8 from 16-bit units: whole characters only, NUL-terminated; returns the bytes written.
int Utf8Encode(const char16_t *units, int count, unsigned char *bytes, int size);

// ---------------------------------------------------------------------------------------------
// The execution loop, the interpreter start and the run entry points

// The kernel's operator table has codes 0 to 210; row i holds code i.
inline constexpr int kPSKernelOperatorCount = 211;
extern const PSOperatorEntry PSKernelOperators[kPSKernelOperatorCount + 1];

// Runs objects under a parent node (none at the outermost level): 0 when all ran, else the
// error or control id that ended the run. Nesting beyond the native stack's room raises
// execstackoverflow.
PSNameId PS_exec(const PSObject *objects, int32_t count, const PSExecNode *parent);
// Reads tokens from the slot and runs each; the slot is the current file meanwhile.
// endoffile and exitserver count as success.
PSNameId PS_runslot(int32_t slot, const PSExecNode *parent, int reset);

// A host's hook called before every object the loop starts and at every run; a nonzero
// answer raises interrupt there. Hosts bound the time a program may run with it.
typedef int (*PSStepHook)();
extern PSStepHook PSExecStepHook;

// The kernel module's dispatch routine (codes 55, 98, 150-154 and 165-209).
PSNameId PSKernel_Dispatch(int code, const PSExecNode *node, const PSObject *op);

// Starts the interpreter: 1 when every module started, 0 otherwise. list: the host's modules
// with entry 0 reserved for the kernel, ended by a record with null names; null for the
// kernel alone. separate: customdict is a dictionary of its own rather than globaldict.
int PS_init(const char *product, PSOperatorModule *list, int separate);

// Run entry points: 0, or the error after handleerror ran.
PSNameId PS_runfile(const char *path);
PSNameId PS_runstring(const char *text);
PSNameId PS_runstringcustom(const char *text);
// keep_open: an unfinished procedure stays open in the scanner for the next piece.
PSNameId PS_runstringpart(const char *text, int keep_open);
// Runs a text while the scanner may be collecting a procedure; the operand count the
// collection relies on is kept.
PSNameId PS_runstringbalanced(const char *text);

// Runs a start-up image (vm_image.cpp) deciphered with key; pre-tokenised or PostScript text
// as the flag says. 0, or the error after handleerror ran.
PSNameId PS_loadvm(const char *path, const uint16_t *key, int pretokenised);
// The image of a start-up file's text for its start-up name (a leading "/" makes it
// pre-tokenised; the name gives the key). Needs the data core, the file slots and the
// scanner tables. 0, or the error with its reason in problem.
PSNameId VMImage_Pack(const std::string &text, const char *startup, std::string *image,
                      std::string *problem);

// Creates the resource category directory (CategoryDirectory in systemdict) on first use.
void PS_resources();
int32_t PS_getcwd(char *buffer, int32_t size);
int PS_chdir(const char *path);

// Releases every chunk of an arena; the hosts call it for both arenas before they end.
int VM_Reset(VMTYPE *vm);

// Named parameters that native code exposes to PostScript.
inline constexpr int kMaxOptParams = 1024;
enum OptParamType { kOptParamInteger = 3, kOptParamString = 7 };
struct OptParam {
    PSNameId id; // 0 until the first lookup
    const char *name;
    int type;
    int32_t maxlength; // strings: the buffer's size
    void *variable;
};
extern OptParam OptParams[kMaxOptParams];
extern int32_t OptParamCount;
int32_t PS_registeroptint(const char *name, int32_t *variable);
int32_t PS_registeroptstring(const char *name, char *buffer, int32_t maxlength);
int32_t OptParam_Find(PSNameId id);
