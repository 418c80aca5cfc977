// Restricted mode and the document run: how PostScript that comes with a document (DVI
// specials and headers, included EPS, PDF content) runs. kernel/restricted.cpp says what
// restricted mode refuses and why that keeps a document inside its own world.
#pragma once

#include "kernel/interp.h"
#include "kernel/objects.h"
#include "kernel/stacks_aside.h"
#include "kernel/state.h"

#include <optional>
#include <string>

// Restricted mode: the operators whose table rows don't mark them for documents (kPSDoc) raise
// invalidaccess. Set by native code only; document code runs in a kernel::DocumentRun.
void PS_setrestricted(bool on);
bool PS_restricted();
// Whether restricted mode is on and refuses the built-in operator (a PS_operatorid): the
// table's word out of line.
bool PS_tablerefuses(uint32_t op);
inline bool PS_refusedoperator(uint32_t op) {
    return PSKernel.exec.restricted && PS_tablerefuses(op);
}
// 0 when the file or folder may be read now: always unrestricted; in restricted mode only
// inside the running document's folder or the TeX trees, else invalidfileaccess.
[[nodiscard]] PSNameId PS_checkread(const char *path);
// The file a name of document code stands for: in restricted mode a relative name is taken in
// the running document's folder (the process's current folder is never the document's); else
// the name as given.
std::string PS_documentpath(const char *path);
// Notes the operators the module tables keep from documents (PS_setmodules calls it).
void PS_findrefusedoperators();

// The processor time a document's code may take (the optparam "DocumentTimeLimit", in
// milliseconds; 0 or less: no limit), counted from the start of the outermost document run: a
// page, or the opening of a document.
inline constexpr int32_t kPSDocumentTimeLimit = 10000;
extern int32_t PSDocumentTimeLimit;

namespace kernel {

// The one way document PostScript runs: restricted for as long as the run lives, nested runs
// included. With kSetStacksAside the caller's operands and the dictionaries above the fixed
// ones are taken off the stacks meanwhile (a document may clear them) and held against a
// restore the document does; when the run ends what the document left is dropped and they
// are put back. A run started for a document (its path) may read the document's folder; a
// nested run reads what the run around it reads.
class DocumentRun {
  public:
    enum Stacks { kShareStacks, kSetStacksAside };
    explicit DocumentRun(Stacks stacks = kShareStacks, const char *document = nullptr);
    ~DocumentRun();
    DocumentRun(const DocumentRun &) = delete;
    DocumentRun &operator=(const DocumentRun &) = delete;

    // Runs an object as a called object, or a text (keep_open: a procedure left open stays
    // open in the scanner for the next piece): 0, or the error after handleerror ran.
    [[nodiscard]] PSNameId exec(const PSObject &object);
    [[nodiscard]] PSNameId run_text(const char *text, bool keep_open = false);
    // Whether this page's or document's time budget has run out: its code is refused (exec and
    // run_text give timeout without running it), what the host draws goes on for one more
    // budget.
    static bool out_of_time();

  private:
    bool wasRestricted_;
    std::optional<StacksAside> aside_;
    PSExecNode node_;
    const PSExecNode *previousChain_;
    std::string previousFolder_;
};

// The host's procedures that native code runs by name: a read-only dictionary in systemdict
// (its name: dictionary) that a start-up file makes before any document code runs, so that
// what a document defines under those names later never runs in their place. The procedure
// of the name there, or null when there is none.
[[nodiscard]] const PSObject *host_procedure(const char *dictionary, const char *name);
// Runs a host procedure (its operands pushed) under the running node: 0, or the error after
// handleerror ran; undefined, logged, when the dictionary has none of that name.
PSNameId run_host_procedure(const char *dictionary, const char *name);

// Takes the names userdict and customdict hold now as the host's: restricted mode refuses to
// redefine or undefine them, and to write into the dictionaries they hold (nested ones too), whose
// procedures, arrays and strings become read-only, as do systemdict's procedures and the strings
// in them; so a document can't replace or change a procedure the host's own ones call by name or
// run from a table, nor a text the host reads or writes. Hosts call it after their start-up
// files; the first document run takes them otherwise. Only the first call takes them.
void keep_host_names();
// Whether the name's meaning on the dictionary stack is the host's: found in a dictionary
// documents can't write, or among the kept names. A host runs any other as document
// code: only a document can have given it.
[[nodiscard]] bool host_defines(const char *name);

} // namespace kernel
