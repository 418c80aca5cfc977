// Error names, raising errors through errordict and $error, and the start of the data core.
#include "kernel/kernel_internal.h"

#include <algorithm>

namespace {

// Interns the error names at start-up and turns an error id into a handler's run or a record in
// $error. PS_error looks the id up in errordict and runs the procedure found there; when none can
// run, PS_seterror stores the command and copies of the operand, dictionary and execution stacks.
// PS_handleerror runs the report kept in systemdict. PS_initcore comes before all of these, since
// it makes both VMs, the names used as keys and the operand stack.
const struct {
    const char *text;
    PSNameId PSErrorNames::*id;
} kErrorTable[kPSErrorCount] = {
    {".stopping.", &PSErrorNames::stopping},
    {"dictfull", &PSErrorNames::dictfull},
    {"dictstackoverflow", &PSErrorNames::dictstackoverflow},
    {"dictstackunderflow", &PSErrorNames::dictstackunderflow},
    {"execstackoverflow", &PSErrorNames::execstackoverflow},
    {"handlerror", &PSErrorNames::handlerror},
    {"interrupt", &PSErrorNames::interrupt},
    {"invalidaccess", &PSErrorNames::invalidaccess},
    {"invalidexit", &PSErrorNames::invalidexit},
    {"invalidfileaccess", &PSErrorNames::invalidfileaccess},
    {"invalidfont", &PSErrorNames::invalidfont},
    {"invalidrestore", &PSErrorNames::invalidrestore},
    {"ioerror", &PSErrorNames::ioerror},
    {"limitcheck", &PSErrorNames::limitcheck},
    {"nocurrentpoint", &PSErrorNames::nocurrentpoint},
    {"rangecheck", &PSErrorNames::rangecheck},
    {"stackoverflow", &PSErrorNames::stackoverflow},
    {"stackunderflow", &PSErrorNames::stackunderflow},
    {"syntaxerror", &PSErrorNames::syntaxerror},
    {"timeout", &PSErrorNames::timeout},
    {"typecheck", &PSErrorNames::typecheck},
    {"undefined", &PSErrorNames::undefined},
    {"undefinedfilename", &PSErrorNames::undefinedfilename},
    {"undefinedfiltername", &PSErrorNames::undefinedfiltername},
    {"endoffile", &PSErrorNames::endoffile},
    {"undefinedresult", &PSErrorNames::undefinedresult},
    {"unmatchedmark", &PSErrorNames::unmatchedmark},
    {"undefinedresource", &PSErrorNames::undefinedresource},
    {"unregistered", &PSErrorNames::unregistered},
    {"VMerror", &PSErrorNames::VMerror},
    {"nowindow", &PSErrorNames::nowindow},
    {"nobuffer", &PSErrorNames::nobuffer},
    {"protectedbuffer", &PSErrorNames::protectedbuffer},
    {"exitserver", &PSErrorNames::exitserver},
};

// A new error name takes a field, a row and a higher kPSErrorCount: this catches a field without
// the count, the array bound a row too many.
static_assert(sizeof(PSErrorNames) == kPSErrorCount * sizeof(PSNameId));

void Define(PSNameId key, const PSObject &value) {
    (void)PS_def(PSErrorInfo, PS_namekey(key), &value); // $error is made with room for its keys
}

// A new array (current VM) holding copies of objects; null when it cannot be made.
PSObject ArrayOf(const PSObject *objects, int32_t count) {
    PSObject array = PS_newarray(count);
    // A failed allocation stops the loop before its first store; $error then gets the null, and
    // the error being recorded keeps its own id.
    for (int32_t i = 0; i < count && PS_type(array) == kArrayType; ++i) {
        array.value.array[i] = objects[i];
    }
    return array;
}

} // namespace

void PS_initerrors() {
    // The member pointer picks the field that takes the id, so rows need not follow the order of
    // the fields.
    for (const auto &row : kErrorTable)
        PSErr.*row.id = PS_nameid(row.text, kPSNameKeep);
    PSKernel.errors.newerror = PS_nameid("newerror", kPSNameKeep);
    PSKernel.errors.errorname = PS_nameid("errorname", kPSNameKeep);
    PSKernel.errors.command = PS_nameid("command", kPSNameKeep);
    PSKernel.errors.ostack = PS_nameid("ostack", kPSNameKeep);
    PSKernel.errors.estack = PS_nameid("estack", kPSNameKeep);
    PSKernel.errors.dstack = PS_nameid("dstack", kPSNameKeep);
    PSKernel.errors.handleerror = PS_nameid("handleerror", kPSNameKeep);
}

PSNameId PS_error(PSNameId id, const PSExecNode *node, const PSObject *object) {
    // PS_known answers a negative number for a missing key, so -1 serves for a missing errordict
    // too.
    int32_t position = PSErrorDict ? PS_known(PSErrorDict, PS_namekey(id)) : -1;
    if (position >= 0) {
        // A copy, because the handler runs PostScript that may redefine this entry or make the
        // dictionary grow into a new entry array.
        const PSObject handler = PSErrorDict->entries[position].value;
        if (!PS_isprocedure(handler)) {
            LogMessage("ERROR: ignore invalid type error handler for ", PS_nametext(id));
        } else if (PSInHandler) {
            LogMessage("ERROR: ignore recursive calling error handler for ", PS_nametext(id));
        } else if (PSExecRun) {
            PSObject offending = object ? *object : PS_makeobject(kNullType);
            // The handler finds the offending object on top of the operand stack, null when there
            // is none. If the push fails, the handler is skipped and the error goes to $error.
            if (PS_push(&offending) == 0) {
                // Counts for every error, not just this id: if a typecheck handler itself raises
                // undefined, that one skips its handler and is recorded by PS_seterror.
                ++PSInHandler;
                bool &document = PSKernel.exec.documentHandler;
                document = PS_documenthandler(PS_namekey(id), handler);
                PSNameId result = PSExecRun(handler.value.array, handler.length, node);
                document = false;
                --PSInHandler;
                // The handler's result replaces id. A handler that runs to its end gives 0, and
                // the execution loop goes on with the next element.
                return result;
            }
        }
    }
    return PS_seterror(id, node, object);
}

PSNameId PS_seterror(PSNameId id, const PSExecNode *node, const PSObject *object) {
    if (!PSErrorInfo) return id;
    Define(PSKernel.errors.newerror, PS_makebool(true));
    Define(PSKernel.errors.errorname, PS_makename(id, false));
    Define(PSKernel.errors.command, object ? *object : PS_makeobject(kNullType));
    Define(PSKernel.errors.ostack, ArrayOf(PSOstack, PSOcount));

    PSObject dicts[kPSDictStackSize];
    // The stack holds bare pointers, so each is wrapped in an object first. The bottom dictionary
    // comes first and the current one last.
    for (int32_t i = 0; i < PSDictCount; ++i)
        dicts[i] = PS_dictobject(PSDictStack[i]);
    Define(PSKernel.errors.dstack, ArrayOf(dicts, PSDictCount));

    int32_t depth = 0;
    // Counted first because the array needs its length; a chain longer than kPSMaxLength loses its
    // outermost nodes.
    for (const PSExecNode *n = node; n && depth < kPSMaxLength; n = n->parent)
        ++depth;
    PSObject estack = PS_newarray(depth);
    const PSExecNode *n = node;
    for (int32_t i = 0; i < depth && PS_type(estack) == kArrayType; ++i, n = n->parent) {
        // Innermost first, the reverse of dstack: for a node whose parent is the outermost run,
        // depth is 2, element 0 is the node's object and element 1 the parent's.
        estack.value.array[i] = n->object;
    }
    Define(PSKernel.errors.estack, estack);
    return id;
}

// The report is systemdict's handleerror, never one a document defined elsewhere.
PSNameId PS_handleerror(PSNameId id) {
    int32_t position =
        PSSystemDict ? PS_known(PSSystemDict, PS_namekey(PSKernel.errors.handleerror)) : -1;
    if (PSExecRun && position >= 0) {
        PSObject report = PSSystemDict->entries[position].value;
        ++PSKernel.exec.reporting; // a report runs even when the time budget has run out
        // PS_exec pushes a procedure it meets directly as data, so a procedure's elements are
        // passed to run it; an operator or a name runs as a single object.
        if (PS_isexecutable(report) &&
            (PS_type(report) == kArrayType || PS_type(report) == kPackedArrayType))
            PSExecRun(report.value.array, report.length, PSExecChain);
        else
            PSExecRun(&report, 1, PSExecChain);
        --PSKernel.exec.reporting;
    }
    return id;
}

int PS_initcore() {
    PS_resetstate();
    if (!PS_vminit(&PSLocalVM) || !PS_vminit(&PSGlobalVM)) {
        LogMessage("PS CRASH: Can't allocate memory for some arrays");
        return 0;
    }
    PS_inittypenames();
    PS_initerrors();
    PSKernel.dicts.show = PS_nameid("show", kPSNameKeep);
    auto *slots = static_cast<PSObject *>(
        PS_vmalloc(&PSGlobalVM, sizeof(PSObject), uint32_t(kPSOperandGuard + kPSOperandStackSize)));
    if (!slots) {
        LogMessage("PS CRASH: Can't allocate memory for some arrays");
        return 0;
    }
    // The execution loop reads up to four objects below the top without counting operands. On an
    // empty stack add meets a null here instead of an integer and takes the general way, which
    // raises the error.
    std::fill(slots, slots + kPSOperandGuard, PS_makeobject(kNullType));
    PSOstack = slots + kPSOperandGuard;
    return 1;
}
