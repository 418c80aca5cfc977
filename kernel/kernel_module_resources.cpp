// The resource operators: each runs a procedure of its category's implementation dictionary
// (from the category directory, made by PS_resources) with that dictionary on the dictionary
// stack. defineresource in the category Category defines a new category.
#include "kernel/kernel_module_internal.h"

namespace {

constexpr const char *kDirectoryName = "CategoryDirectory";
constexpr const char *kCategory = "Category";
constexpr const char *kFindResource = "FindResource";
constexpr const char *kUnknownCategory = "WARNING: Unknown Category ";
constexpr const char *kInvalidFindResource = "Invalid FindResource procedure type: ";
constexpr const char *kUnknownType = "???";

// The procedure of each operator, in code order from defineresource.
constexpr const char *kProcedures[] = {"DefineResource", "UndefineResource", "FindResource",
                                       "ResourceStatus", "ResourceForAll"};
// The operands each operator needs, the category name included.
constexpr int32_t kOperands[] = {3, 2, 2, 2, 4};

// Made with kPSNameKeep on each call, so no name id is stored here that a restart of the
// interpreter could make stale.
PSNameId Name(const char *text) {
    return PS_nameid(text, kPSNameKeep);
}

// The pointer goes into the dictionary's entry array, which can move when the dictionary changes.
// Callers therefore copy the object before they run PostScript.
const PSObject *Entry(const PSDict *dict, PSNameId key) {
    int32_t position = PS_known(dict, PS_namekey(key));
    return position >= 0 ? &dict->entries[position].value : nullptr;
}

// Accepts null, so the result of Entry can be passed on directly: an absent key and a value of
// another type both give null.
PSDict *Dictionary(const PSObject *object) {
    return object && PS_type(*object) == kDictType ? object->value.dict : nullptr;
}

PSDict *Directory() {
    // Called before each lookup, since the directory is found in systemdict only once the
    // resources have been made.
    PS_resources();
    return PSSystemDict ? Dictionary(Entry(PSSystemDict, Name(kDirectoryName))) : nullptr;
}

// Runs a procedure with a dictionary on the dictionary stack, which is popped afterwards.
PSNameId RunIn(PSDict *dict, const PSObject &procedure, ps::OperatorCall *c) {
    if (PSNameId error = PS_begin(dict)) return error;
    // Taken after the push, so it counts the dictionary itself. If that makes 5 and the
    // procedure's own end brings the stack to 4, the dictionary is already gone and nothing is
    // popped below.
    int32_t depth = PSDictCount;
    PSObject held[2] = {PS_dictobject(dict), procedure};
    // With an operator call the run goes through it, which records a failure in the call; without
    // one, as in PS_findcategory, the body runs directly under the current execution chain.
    PSNameId result = c ? c->run(procedure, held, 2)
                        : PS_exec(procedure.value.array, procedure.length, PSExecChain);
    if (PSDictCount >= depth) {
        PSNameId ended = PS_end();
        // An error from the procedure takes precedence over one from the pop.
        if (!result) result = ended;
    }
    return result;
}

// key instance /Category defineresource -> instance
PSNameId DefineCategory() {
    // The category name is still on top as operand 0, so the instance is operand 1 and the key
    // operand 2.
    const PSObject &key = ps::operand(2), &instance = ps::operand(1);
    PSDict *dict = Dictionary(&instance);
    if (PS_type(key) != kNameType || !dict) return PSErr.typecheck;
    // An implementation dictionary must hold all five procedures, because the operators look them
    // up in it later. Only their presence is tested here, not their type.
    for (const char *procedure : kProcedures) {
        if (!Entry(dict, Name(procedure))) return PSErr.typecheck;
    }
    // The directory is global and lives on: a local category would be gone after restore.
    if ((dict->flags & (kPSNoWrite | kPSGlobal)) != kPSGlobal) return PSErr.invalidaccess;
    PSDict *directory = Directory();
    if (!directory) return PSErr.VMerror;
    // The dictionary records its own name under Category before the directory makes it available
    // under that name.
    if (!PS_def(dict, PS_namekey(Name(kCategory)), &key)) return PSErr.dictfull;
    // A copy, because instance refers to an operand slot and the call to replace takes all three
    // operands away.
    PSObject value = instance;
    if (!PS_def(directory, PS_namekey(key.value.name), &value)) return PSErr.dictfull;
    ps::replace(3, value);
    return 0;
}

} // namespace

// Looks in the directory first and otherwise asks the FindResource procedure of the category
// Category to supply the dictionary. A null result has been logged, except when there is no
// directory at all.
PSDict *PS_findcategory(PSNameId category) {
    PSDict *directory = Directory();
    if (!directory) return nullptr;
    if (PSDict *found = Dictionary(Entry(directory, category))) return found;
    PSNameId category_name = Name(kCategory);
    int32_t depth = ps::operand_count();
    PSDict *categories = Dictionary(Entry(directory, category_name));
    // Without the first test, a missing Category would be looked up through itself. The last one
    // makes sure there is room for the name pushed below.
    if (category != category_name && categories && !ps::room(1)) {
        const PSObject *find = Entry(categories, Name(kFindResource));
        if (find && !PS_isprocedure(*find)) {
            LogMessage(kInvalidFindResource, kUnknownType);
            return nullptr;
        }
        if (find) {
            // Copied before the push and the run, since find points into a dictionary that the
            // procedure may change.
            PSObject procedure = *find;
            ps::push(PS_makename(category, false));
            PSNameId result = RunIn(categories, procedure, nullptr);
            // Only a run that leaves exactly one more operand, a dictionary, counts as a success;
            // it is popped, and the stack is back at its former depth.
            if (!result && ps::operand_count() == depth + 1 &&
                PS_type(ps::operand(0)) == kDictType) {
                PSDict *found = ps::operand(0).value.dict;
                ps::pop(1);
                return found;
            }
        }
    }
    // The stack is printed before it is cut back, so the log also shows what a failed FindResource
    // left on it.
    PSObject pstack = PS_makename(Name("pstack"), true);
    if (PSNameId error = PS_exec(&pstack, 1, PSExecChain))
        LogMessage("ERROR: pstack: ", PS_nametext(error));
    // Removes only what was added since the start, so the operands of the calling operator stay
    // for its error.
    ps::pop_to(depth);
    LogMessage(kUnknownCategory, PS_nametext(category));
    return nullptr;
}

PSNameId PS_resourceoperator(int code, ps::OperatorCall &c) {
    // The codes of the five operators follow each other in the order of kProcedures: findresource
    // has index 2, which selects "FindResource" and two operands.
    int index = code - kModDefineResource;
    // resourceforall has the types of all its operands checked; the others only need the right
    // number, and their category name is tested below.
    PSNameId error = code == kModResourceForAll
                         ? ps::check({kStringType, ps::kProc, kStringType, kNameType})
                         : ps::need(kOperands[index]);
    if (error) return error;
    if (PS_type(ps::operand(0)) != kNameType) return PSErr.typecheck;
    PSNameId category = ps::operand(0).value.name;
    if (code == kModDefineResource && category == Name(kCategory)) return DefineCategory();
    PSDict *dict = PS_findcategory(category);
    // The category name is still on the stack here and at the next error, so both leave the
    // operands complete.
    if (!dict) return PSErr.undefined;
    const PSObject *procedure = Entry(dict, Name(kProcedures[index]));
    if (!procedure) return PSErr.unregistered;
    PSObject run = *procedure;
    // The category name goes, so the procedure finds the operator's remaining operands on top: for
    // defineresource, the key and the instance.
    ps::pop(1);
    return RunIn(dict, run, &c);
}
