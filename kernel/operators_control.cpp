// Control operators: exec, conditionals, loops, exit, stop and stopped, the execution stack,
// filter and .errorhandler, which run PostScript and pass the run's result up.
#include "kernel/exec_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

namespace {

// Marks the objects a running loop works from as in use for the time of the loop.
struct HeldScope {
    // The node whose held list this scope swaps. It must outlive the scope, because the destructor
    // writes to it.
    PSExecNode *node;
    // The list that was in place before, put back on destruction, so scopes opened on one node
    // nest like a stack.
    const PSObject *held;
    int32_t heldcount;
    HeldScope(PSExecNode *n, const PSObject *objects, int32_t count)
        : node(n), held(n->held), heldcount(n->heldcount) {
        // The node gets only a pointer, so the objects must outlive the scope. Callers declare
        // their local copies before the HeldScope, and C++ then destroys the scope first.
        node->held = objects;
        node->heldcount = count;
    }
    ~HeldScope() {
        node->held = held;
        node->heldcount = heldcount;
    }
    // A copy would restore the old list a second time, possibly after a later scope had set its
    // own.
    HeldScope(const HeldScope &) = delete;
    HeldScope &operator=(const HeldScope &) = delete;
};

// The state of one operator call. Each Op function fills it before anything is popped, so raise
// can hand PS_operatorfailed the operand count at entry however many operands are gone by then.
struct Context {
    PSExecNode *node;
    const PSObject *op;
    int32_t base;
    PSNameId raise(PSNameId id) const { return PS_operatorfailed(id, node, op, base); }
    // A loop body's result: exit ends the loop normally; done tells whether the loop ends.
    bool ends(PSNameId result, PSNameId *out) const {
        // Zero means the body ran to its end and the loop goes on. An exit arrives as invalidexit
        // and leaves *out at 0, so the operator succeeds; any other name, such as stopping, is
        // passed on and ends the enclosing loops too.
        if (!result) return false;
        *out = result == PSErr.invalidexit ? 0 : result;
        return true;
    }
    // Room for a value a loop pushes before its body runs.
    bool full() const { return PSOcount >= kPSOperandStackSize - kPSOperandReserve; }
};

PSNameId Run(const Context &c, const PSObject &procedure) {
    return PS_exec(procedure.value.array, procedure.length, c.node);
}

PSNameId Exec(const Context &c) {
    if (PSOcount < 1) return c.raise(PSErr.stackunderflow);
    // Copied before the pop, since the slot is free for reuse once PSOcount drops.
    PSObject object = ps::operand(0);
    --PSOcount;
    if (!PS_isexecutable(object)) {
        // A literal object is its own result. Nothing has written to the slot since the pop, so
        // raising the count brings the operand back.
        ++PSOcount;
        return 0;
    }
    if (PS_type(object) == kFileType) {
        PSFileSlot *slot = PS_fileslot(&object);
        if (!slot) return c.raise(PSErr.ioerror);
        // The file object has left the operand stack, so the node lists it as in use while its
        // program runs.
        HeldScope held(c.node, &object, 1);
        int32_t index = PS_slotindex(slot);
        // The slot index is taken before the run, and the object is looked up again afterwards,
        // because the program may have closed the file itself.
        PSNameId result = PS_runslot(index, c.node, 1);
        // run to its end: the file is closed, as the interpreter closes it
        if (!result && PS_fileslot(&object)) (void)PS_closefile(index);
        return result;
    }
    return PS_execcalled(c.node, &object);
}

PSNameId If(const Context &c, bool with_else) {
    int32_t n = with_else ? 3 : 2;
    if (PSOcount < n) return c.raise(PSErr.stackunderflow);
    // Operand 0 is the top. For ifelse the boolean is operand 2, the true branch operand 1 and the
    // false branch operand 0; for if, the boolean is operand 1. This is a reference into the
    // stack, so it must be read before the pop below.
    const PSObject &condition = ps::operand(n - 1);
    if (PS_type(condition) != kBooleanType || !PS_isprocedure(ps::operand(0)) ||
        (with_else && !PS_isprocedure(ps::operand(1)))) {
        return c.raise(PSErr.typecheck);
    }
    // For a plain if with a false condition this still picks the one procedure, but run is then
    // false and it is not executed.
    PSObject procedure = condition.value.boolean ? ps::operand(with_else ? 1 : 0) : ps::operand(0);
    bool run = condition.value.boolean || with_else;
    PSOcount -= n;
    return run ? Run(c, procedure) : 0;
}

// The counter has 64 bits so that stepping past the limit cannot wrap. With limit 2147483647 and
// increment 1, the value after the last pass is 2147483648, which is above the limit and ends the
// loop.
PSNameId IntegerFor(const Context &c, int64_t value, int64_t increment, int64_t limit,
                    const PSObject &procedure) {
    PSNameId result = 0;
    while (increment > 0 ? value <= limit : value >= limit) {
        // Checked on every pass, because a body that doesn't consume the counter leaves one more
        // operand behind each time.
        if (c.full()) return c.raise(PSErr.stackoverflow);
        PSOstack[PSOcount++] = PS_makeint(int32_t(value));
        if (c.ends(Run(c, procedure), &result)) return result;
        value += increment;
    }
    return 0;
}

// The counter is a running float sum, so rounding can decide the last pass. From 0 by 0.1 to 1,
// ten additions give slightly more than 1 in IEEE single precision, and the loop runs ten times
// without pushing 1.
PSNameId RealFor(const Context &c, float value, float increment, float limit,
                 const PSObject &procedure) {
    PSNameId result = 0;
    while (increment > 0 ? value <= limit : value >= limit) {
        if (c.full()) return c.raise(PSErr.stackoverflow);
        PSOstack[PSOcount++] = PS_makereal(value);
        if (c.ends(Run(c, procedure), &result)) return result;
        value += increment;
    }
    return 0;
}

PSNameId For(const Context &c) {
    if (PSOcount < 4) return c.raise(PSErr.stackunderflow);
    PSObject procedure = ps::operand(0);
    // The original objects are kept beside the popped floats, since a float cannot hold every
    // integer: 16777217 would become 16777216.
    const PSObject init = ps::operand(3), increment = ps::operand(2), limit = ps::operand(1);
    if (!PS_isprocedure(procedure)) return c.raise(PSErr.typecheck);
    // PS_popreal reports a wrong type through this shared counter, so clearing it first lets one
    // check cover all three pops. The pops run from the top down: limit, increment, init.
    PSPopFailures = 0;
    --PSOcount;
    float limit_value = PS_popreal("for.Limit");
    float increment_value = PS_popreal("for.Increment");
    float init_value = PS_popreal("for.Init");
    if (PSPopFailures) return c.raise(PSErr.typecheck);
    // Only init and increment decide whether the loop counts in integers. A real limit is
    // truncated, so init 1, increment 1 and limit 3.7 push 1, 2 and 3.
    bool integers = PS_type(init) == kIntegerType && PS_type(increment) == kIntegerType;
    // A zero increment would never move the counter towards the limit, so a loop that started
    // could not end by itself.
    if (integers ? increment.value.integer == 0 : increment_value == 0) {
        return c.raise(PSErr.rangecheck);
    }
    HeldScope held(c.node, &procedure, 1);
    if (integers) {
        double last = PS_type(limit) == kIntegerType ? limit.value.integer
                                                     : std::trunc(double(limit.value.real));
        last = std::clamp(last, double(INT32_MIN) - 1, double(INT32_MAX) + 1);
        return IntegerFor(c, init.value.integer, increment.value.integer, int64_t(last), procedure);
    }
    return RealFor(c, init_value, increment_value, limit_value, procedure);
}

PSNameId Repeat(const Context &c) {
    if (PSOcount < 2) return c.raise(PSErr.stackunderflow);
    PSObject count = ps::operand(1), procedure = ps::operand(0);
    if (PS_type(count) != kIntegerType || !PS_isprocedure(procedure)) {
        return c.raise(PSErr.typecheck);
    }
    // A negative count is an error, while zero is valid and runs the body not once.
    if (count.value.integer < 0) return c.raise(PSErr.rangecheck);
    // Both operands go before the first pass, so the body works directly on what lay below them.
    PSOcount -= 2;
    HeldScope held(c.node, &procedure, 1);
    PSNameId result = 0;
    for (int32_t i = 0; i < count.value.integer; ++i) {
        if (c.ends(Run(c, procedure), &result)) return result;
    }
    return 0;
}

PSNameId Loop(const Context &c) {
    if (PSOcount < 1) return c.raise(PSErr.stackunderflow);
    PSObject procedure = ps::operand(0);
    if (!PS_isprocedure(procedure)) return c.raise(PSErr.typecheck);
    --PSOcount;
    HeldScope held(c.node, &procedure, 1);
    PSNameId result = 0;
    // There is no end condition: only a nonzero result from the body, such as exit, stop or an
    // error, leaves the loop.
    for (;;) {
        if (c.ends(Run(c, procedure), &result)) return result;
    }
}

// Pushes key and value of a dictionary entry for forall.
void PushEntry(const PSDictEntry &entry) {
    // The key goes in first, so the value ends up on top. Keys that are not integers are pushed as
    // literal names.
    PSOstack[PSOcount++] = PS_isintkey(entry.key) ? PS_makeint(PS_keyint(entry.key))
                                                  : PS_makename(PS_keyname(entry.key), false);
    PSOstack[PSOcount++] = entry.value;
}

PSNameId Forall(const Context &c) {
    if (PSOcount < 2) return c.raise(PSErr.stackunderflow);
    // Both copies sit in one array because HeldScope takes a pointer and a count.
    PSObject objects[2] = {ps::operand(1), ps::operand(0)};
    const PSObject &object = objects[0], &procedure = objects[1];
    int type = PS_type(object);
    bool iterable = type == kArrayType || type == kPackedArrayType || type == kStringType ||
                    type == kUnicodeStringType || type == kDictType;
    if (!iterable || !PS_isprocedure(procedure)) return c.raise(PSErr.typecheck);
    if (PS_isfreed(object)) return c.raise(PSErr.invalidaccess);
    PSOcount -= 2;
    HeldScope held(c.node, objects, 2);
    // Read once, so the loop makes at most this many passes even if the body adds dictionary
    // entries.
    int32_t count = type == kDictType ? object.value.dict->count : object.length;
    PSNameId result = 0;
    for (int32_t i = 0; i < count; ++i) {
        // This one check must also cover the two pushes of PushEntry. It lets a pass start with at
        // most size - reserve - 1 operands, so a reserve of at least 1 is enough for both.
        if (c.full()) return c.raise(PSErr.stackoverflow);
        switch (type) {
        case kStringType:
            PSOstack[PSOcount++] = PS_makeint(object.value.string[i]);
            break;
        case kUnicodeStringType:
            PSOstack[PSOcount++] = PS_makeint(object.value.unicode[i]);
            break;
        case kDictType:
            // The body may have removed entries, so the current count is compared again. If it
            // falls from 5 to 3, the loop ends normally at index 3.
            if (i >= object.value.dict->count) return 0;
            PushEntry(object.value.dict->entries[i]);
            break;
        default:
            // Elements are read when their turn comes, so a change the body makes to a later
            // element is seen.
            PSOstack[PSOcount++] = object.value.array[i];
            break;
        }
        if (c.ends(Run(c, procedure), &result)) return result;
    }
    return 0;
}

PSNameId Stopped(const Context &c) {
    if (PSOcount < 1) return c.raise(PSErr.stackunderflow);
    PSObject procedure = ps::operand(0);
    bool runnable = PS_isprocedure(procedure) ||
                    (PS_type(procedure) == kOperatorType && PS_isexecutable(procedure));
    if (!runnable) return c.raise(PSErr.typecheck);
    --PSOcount;
    PSNameId result = PS_execcalled(c.node, &procedure);
    // Any nonzero result, whether from stop, an error or an exit that no inner loop took, becomes
    // true here and travels no further. A normal end gives false.
    return PS_pushbool(result != 0);
}

// Counts the given node itself and all its parents; a null node gives 0.
int32_t ChainDepth(const PSExecNode *node) {
    int32_t depth = 0;
    for (; node; node = node->parent)
        ++depth;
    return depth;
}

PSNameId ExecStack(const Context &c) {
    if (PSOcount < 1) return c.raise(PSErr.stackunderflow);
    PSObject array = ps::operand(0);
    if (PS_type(array) != kArrayType) return c.raise(PSErr.typecheck);
    int32_t depth = ChainDepth(c.node);
    if (array.length < depth) return c.raise(PSErr.rangecheck);
    if (array.flags & kPSNoWrite) return c.raise(PSErr.invalidaccess);
    const PSExecNode *node = c.node;
    // A global array may only take global objects. The whole chain is tested before the first
    // store, so this refusal leaves the array as it was.
    for (int32_t i = 0; (array.flags & kPSGlobal) && i < depth; ++i, node = node->parent) {
        if (!PS_isglobal(&node->object)) return c.raise(PSErr.invalidaccess);
    }
    node = c.node;
    for (int32_t i = 0; i < depth; ++i, node = node->parent) {
        PSNameId error = PS_arrayput(&array, array.value.array, i, &node->object);
        if (error) return c.raise(error);
    }
    // The result is cut to the part that was filled: an array of 10 with a depth of 4 comes back
    // with length 4. The cast fits because depth was checked against the old length.
    array.length = uint16_t(depth);
    ps::operand(0) = array;
    return 0;
}

PSNameId Filter(const Context &c) {
    if (PSOcount < 1) return c.raise(PSErr.stackunderflow);
    PSObject name = ps::operand(0);
    if (PS_type(name) != kNameType) return c.raise(PSErr.typecheck);
    // Filters defined in PSFilterDict take precedence. Without that dictionary or an entry in it,
    // the name stays on the stack for the built-in filter operator.
    int32_t position = PSFilterDict ? PS_known(PSFilterDict, PS_namekey(name.value.name)) : -1;
    if (position < 0) return PS_filteroperator(kOpFilter, c.node, c.op);
    --PSOcount;
    // Copied out of the entry, since the code about to run may change the dictionary.
    PSObject value = PSFilterDict->entries[position].value;
    return PS_execcalled(c.node, &value);
}

PSNameId ErrorHandler(const Context &c) {
    if (PSOcount < 2) return c.raise(PSErr.stackunderflow);
    PSObject command = ps::operand(1), name = ps::operand(0);
    // The error name must be literal; an executable name is refused like a wrong type.
    if (PS_type(name) != kNameType || PS_isexecutable(name)) return c.raise(PSErr.typecheck);
    PSOcount -= 2;
    // The error is set on the parent node, the one that called this operator, not on the
    // operator's own.
    return PS_seterror(name.value.name, c.node->parent, &command);
}

} // namespace

PSNameId OpForall(int, PSExecNode *node, const PSObject *op) {
    Context c = {node, op, PSOcount};
    return Forall(c);
}

PSNameId OpExec(int, PSExecNode *node, const PSObject *op) {
    Context c = {node, op, PSOcount};
    return Exec(c);
}

PSNameId OpIf(int, PSExecNode *node, const PSObject *op) {
    Context c = {node, op, PSOcount};
    return If(c, false);
}

PSNameId OpIfElse(int, PSExecNode *node, const PSObject *op) {
    Context c = {node, op, PSOcount};
    return If(c, true);
}

PSNameId OpFor(int, PSExecNode *node, const PSObject *op) {
    Context c = {node, op, PSOcount};
    return For(c);
}

PSNameId OpRepeat(int, PSExecNode *node, const PSObject *op) {
    Context c = {node, op, PSOcount};
    return Repeat(c);
}

PSNameId OpLoop(int, PSExecNode *node, const PSObject *op) {
    Context c = {node, op, PSOcount};
    return Loop(c);
}

// Leaving a loop uses the same path as an error: the name travels up until Context::ends in the
// nearest loop turns it into success. Without a loop on the way it stays an error.
PSNameId OpExit(int, PSExecNode *, const PSObject *) {
    return PSErr.invalidexit;
}

// Loops pass this result on unchanged, and Stopped turns it into true.
PSNameId OpStop(int, PSExecNode *, const PSObject *) {
    return PSErr.stopping;
}

PSNameId OpStopped(int, PSExecNode *node, const PSObject *op) {
    Context c = {node, op, PSOcount};
    return Stopped(c);
}

PSNameId OpCountExecStack(int, PSExecNode *node, const PSObject *) {
    return PS_pushint(ChainDepth(node));
}

PSNameId OpExecStack(int, PSExecNode *node, const PSObject *op) {
    Context c = {node, op, PSOcount};
    return ExecStack(c);
}

// Ends the whole process, so the log is flushed first and control never returns to the
// interpreter.
PSNameId OpQuit(int, PSExecNode *, const PSObject *) {
    LogLine_Flush();
    exit(0);
}

PSNameId OpFilter(int, PSExecNode *node, const PSObject *op) {
    Context c = {node, op, PSOcount};
    return Filter(c);
}

PSNameId OpUserTime(int, PSExecNode *, const PSObject *) {
    // The divisor is the number of clock ticks per millisecond. With 1000000 ticks per second it
    // is 1000, so 2500000 ticks give 2500.
    return PS_pushint(int32_t(clock() / (CLOCKS_PER_SEC / 1000)));
}

PSNameId OpErrorHandler(int, PSExecNode *node, const PSObject *op) {
    Context c = {node, op, PSOcount};
    return ErrorHandler(c);
}
