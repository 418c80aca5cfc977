// Operator modules, the execution chain and loop, the interpreter start and the run entry points.
#pragma once

#include "kernel/objects.h"
#include "kernel/vm.h"

#include <string>

// ---------------------------------------------------------------------------------------------
// Operator modules (registered by the interpreter start)

struct PSExecNode;

// Who may run an operator. kPSDoc: document code too, in restricted mode; it can't start a
// program, write, rename or delete a file, change a setting or shared state, edit a buffer or
// view, open or change a window or menu, end the program, or read a path PS_checkread refuses.
// kPSHost: only the suite's own code; restricted mode refuses it with invalidaccess. A row that
// says nothing is kPSHost, so a new module is closed to documents until its rows are marked.
enum PSOperatorAccess : bool { kPSHost = false, kPSDoc = true };

struct PSOperatorEntry {
    uint32_t code;    // row i holds code i, below kPSOperatorCodeLimit
    const char *name; // a leading "/" puts the operator into filterdict; null ends the table
    PSOperatorAccess access = kPSHost;
};

// A module lists its operators once, in code order, as a macro LIST(X) with one line
// X(code, "name", handler, access) each, access Doc or Host (kPSDoc, kPSHost). Its code enum
// is LIST(PS_OPERATOR_CODE), its table rows and handler table come from PS_OPERATOR_TABLES
// (kernel/operands.h), and its dispatch routine indexes the handler table by code:
//     enum Code : int { LIST(PS_OPERATOR_CODE) kCodeCount };
//     PS_OPERATOR_TABLES(LIST, kRows, kHandlers);
#define PS_OPERATOR_CODE(code, name, handler, access) code,
#define PS_OPERATOR_ROW(code, name, handler, access) {code, name, kPS##access},
#define PS_OPERATOR_HANDLER(code, name, handler, access) handler,

// The first row of a table (ended by a null name) that does not hold its own code or whose
// code does not fit an operator object, or -1 when there is none. PS_init refuses a module
// with such a row; a module's table checks itself with static_assert.
constexpr int32_t PS_misfitrow(const PSOperatorEntry *rows) {
    for (int32_t i = 0; rows[i].name; ++i) {
        if (rows[i].code != uint32_t(i) || rows[i].code >= kPSOperatorCodeLimit) return i;
    }
    return -1;
}

typedef PSNameId (*PSDispatchRoutine)(int code, const PSExecNode *node, const PSObject *op);

struct PSOperatorModule {
    const PSOperatorEntry *names; // null ends the module list
    int (*init)();
    PSDispatchRoutine dispatch;
    void (*save)(int level);    // called by PS_save before the level rises
    void (*restore)(int level); // called by PS_restore after the level fell, and by a failed save
    const char *startup;
};

// The table name of a built-in operator object, or null when no module has that row.
const char *PS_operatorname(const PSObject *op);

// ---------------------------------------------------------------------------------------------
// The execution chain, filled in by the execution loop
//
// Each active procedure call, PS_exec and file run owns one node: the loop's lie in its frame
// arena (kernel/exec.cpp), the others on the native stack. The loop keeps
// PSExecChain (kernel/state.h) pointing at the innermost node (restoring the previous value when a
// run ends, also on errors). PS_restore refuses to release memory that the chain still uses: a
// node's object, the storage its run reads from (body: procedure elements or string bytes), and the
// objects that the running operator holds while it runs PostScript (held: the array and
// procedure of forall, the procedure of loop, ...).
struct PSExecNode {
    const PSExecNode *parent;
    PSObject object;
    const void *body;
    const PSObject *held;
    int32_t heldcount;
};

// ---------------------------------------------------------------------------------------------
// The execution loop, the interpreter start and the run entry points

// The kernel's operator table has codes 0 to 210; row i holds code i.
inline constexpr int kPSKernelOperatorCount = 211;
extern const PSOperatorEntry PSKernelOperators[kPSKernelOperatorCount + 1];

// Runs objects under a parent node (none at the outermost level): 0 when all ran, else the
// error or control id that ended the run. Calls nested beyond the frame arena, or runs nested
// beyond the native stack's room, raise execstackoverflow.
[[nodiscard]] PSNameId PS_exec(const PSObject *objects, int32_t count, const PSExecNode *parent);
// Reads tokens from the slot and runs each; the slot is the current file meanwhile.
// endoffile and exitserver count as success.
[[nodiscard]] PSNameId PS_runslot(int32_t slot, const PSExecNode *parent, int reset);
// Runs the PostScript of a file open in the slot as PS_runslot does: of a DOS EPS file (a
// binary header before the PostScript, a preview picture after it) its PostScript section, of
// any other file its tokens from the start. The slot stays open. A DOS EPS header that places
// the section past the file's end gives ioerror after an error message, with nothing run:
// *ran is false then (the error is the caller's to raise), true for any other result.
[[nodiscard]] PSNameId PS_runpostscript(int32_t slot, const char *path, const PSExecNode *parent,
                                        bool *ran);

// A host's hook called before every object the loop starts and at every run; a nonzero
// answer raises interrupt there. Hosts bound the time a program may run with it.
typedef int (*PSStepHook)();
extern PSStepHook PSExecStepHook;

// The kernel module's dispatch routine (codes 55, 98, 150-154 and 165-209).
[[nodiscard]] PSNameId PSKernel_Dispatch(int code, const PSExecNode *node, const PSObject *op);

// Starts the interpreter: 1 when every module started, 0 otherwise. list: the host's modules
// with entry 0 reserved for the kernel, ended by a record with null names; null for the
// kernel alone. separate: customdict is a dictionary of its own rather than globaldict.
[[nodiscard]] int PS_init(const char *product, PSOperatorModule *list, int separate);

// Run entry points: 0, or the error after handleerror ran.
[[nodiscard]] PSNameId PS_runfile(const char *path);
[[nodiscard]] PSNameId PS_runstring(const char *text);
[[nodiscard]] PSNameId PS_runstringcustom(const char *text);
// keep_open: an unfinished procedure stays open in the scanner for the next piece.
[[nodiscard]] PSNameId PS_runstringpart(const char *text, int keep_open);
// Runs a text while the scanner may be collecting a procedure; the operand count the
// collection relies on is kept.
[[nodiscard]] PSNameId PS_runstringbalanced(const char *text);

// Runs a start-up image (vm_image.cpp) deciphered with key; pre-tokenised or PostScript text
// as the flag says. 0, or the error after handleerror ran.
[[nodiscard]] PSNameId PS_loadvm(const char *path, const uint16_t *key, int pretokenised);
// The image of a start-up file's text for its start-up name (a leading "/" makes it
// pre-tokenised; the name gives the key). Needs the kernel started, by PS_init or by
// kernel::start_for_packing. 0, or the error with its reason in problem.
namespace kernel {
[[nodiscard]] PSNameId pack_vm_image(const std::string &text, const char *startup,
                                     std::string *image, std::string *problem);
// The image file of LZW data for a start-up name (a leading "/" marks it pre-tokenised):
// enciphered with the name's key behind the file's magic and kind.
std::string seal_vm_image(const std::string &lzw, const char *startup);
// Runs the decompressed body of a pre-tokenised image held in memory: 0, or the error.
[[nodiscard]] PSNameId run_vm_image_body(const std::string &body);

// Starts as much of the kernel as packing start-up images needs: the data core, the file
// slots and the scanner, without modules or dictionaries. False when memory fails.
[[nodiscard]] bool start_for_packing();
} // namespace kernel

// Creates the resource category directory (CategoryDirectory in systemdict) on first use.
void PS_resources();
int32_t PS_getcwd(char *buffer, int32_t size);
[[nodiscard]] int PS_chdir(const char *path);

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
