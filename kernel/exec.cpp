// The execution loop: runs objects, resolves names, dispatches operators, runs procedures,
// strings and files, and raises errors.
#include "kernel/exec_internal.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Native stack the nested runs may take below the outermost one; deeper nesting raises
// execstackoverflow before the process stack runs out.
constexpr uintptr_t kExecStackBytes = 4 * 1024 * 1024;

// A for over integers, repeat, loop or forall over an array that the execution loop runs itself
// in the frame that met its operator, each round's body in the frame above. The frame's node
// holds the loop's objects while it runs: between the runs of their operators the loop's nodes
// hold nothing else.
struct LoopState {
    const void *round;         // the loop's step that starts a round
    const PSObject *procedure; // in held
    int64_t value, step, last; // for: the control value, its step and its last value;
                               // repeat: the rounds left; forall: the next index and the count
    PSObject held[2];          // forall: the array and the procedure; the others: the procedure
    PSObject op;               // the operator, for its errors
    int32_t base;              // the operand count when the operator started, for its errors
};

// The nodes of one run of PS_exec: its own, then those of the procedures it calls without a
// native call, each with the elements left to its caller while it runs.
struct Frame {
    PSExecNode node;
    const PSObject *next, *end; // the elements left in this frame when it called the next
};

// The frames of all runs in one arena, each run's above those of the run it runs in, so that
// procedures nest without native calls, and the loops the frames run, apart so that deep calls
// take few cache lines. The arena's pages are touched only as calls go deep.
constexpr int32_t kFrames = 65536; // deeper calls raise execstackoverflow
struct FrameArena {
    Frame *frames = nullptr; // kept to the end of the process
    Frame *free = nullptr;   // the first frame a nested run may take
    Frame *end = nullptr;
    LoopState *loops = nullptr; // one for each frame
};
FrameArena Arena;

// The loop a frame runs, whose objects its node holds.
inline LoopState &LoopOf(const Frame *frame) {
    const char *held = reinterpret_cast<const char *>(frame->node.held);
    return *reinterpret_cast<LoopState *>(const_cast<char *>(held) - offsetof(LoopState, held));
}

// Keeps the arena's first free frame where a run found it while the run lasts.
struct ArenaScope {
    Frame *const first;
    ArenaScope() : first(Arena.free) {}
    ~ArenaScope() { Arena.free = first; }
    ArenaScope(const ArenaScope &) = delete;
    ArenaScope &operator=(const ArenaScope &) = delete;
};

// Keeps PSExecChain on a node while its run lasts.
struct ChainScope {
    const PSExecNode *previous;
    bool outermost;
    explicit ChainScope(const PSExecNode *node)
        : previous(PSExecChain), outermost(PSKernel.exec.stackBase == 0) {
        if (outermost)
            PSKernel.exec.stackBase = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        PSExecChain = node;
    }
    ~ChainScope() {
        PSExecChain = previous;
        if (outermost) PSKernel.exec.stackBase = 0;
    }
    ChainScope(const ChainScope &) = delete;
    ChainScope &operator=(const ChainScope &) = delete;
};

bool StackExhausted() {
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    return PSKernel.exec.stackBase && PSKernel.exec.stackBase > here &&
           PSKernel.exec.stackBase - here > kExecStackBytes;
}

// The value of an executable name on the dictionary stack, or null.
inline const PSObject *Lookup(PSNameId name) {
    int32_t key = PS_namekey(name);
    if (const PSLookupHint *hint = PS_validhint(key)) return &hint->entry->value;
    const PSDictEntry *entry = PS_searchstack(key, nullptr);
    return entry ? &entry->value : nullptr;
}

// The most operands the loop's own steps leave: past this count, pushes take the checked way.
constexpr int32_t kLoopOperandLimit = kPSOperandStackSize - kPSOperandReserve;

// The most objects the loop's own roll moves: more take the general way.
constexpr int32_t kLoopRollLimit = 16;

// Copies an object on the operand stack word by word, as the loop's steps store results: a
// whole object read back from two word stores waits until both have left the store buffer.
inline void CopyObject(PSObject *to, const PSObject *from) {
    uint64_t words[2];
    std::memcpy(words, from, sizeof words);
    *to = PS_objectfromwords(words[0], words[1]);
}

// roll of the n objects below top by one place up or down, object by object.
inline void RollUp(PSObject *top, int32_t n) {
    PSObject *first = top - n;
    PSObject moved = top[-1];
    for (PSObject *at = top - 1; at > first; --at)
        CopyObject(at, at - 1);
    *first = moved;
}
inline void RollDown(PSObject *top, int32_t n) {
    PSObject *first = top - n;
    PSObject moved = *first;
    for (PSObject *at = first; at < top - 1; ++at)
        CopyObject(at, at + 1);
    top[-1] = moved;
}

// roll of the n objects below top by j, n from 1 to kLoopRollLimit and j other than 1 and -1.
[[gnu::noinline]] void RollOther(PSObject *top, int32_t n, int32_t j) {
    int32_t shift = j >= 0 && j < n ? j : int32_t(((int64_t(j) % n) + n) % n);
    if (shift == 1) {
        RollUp(top, n);
    } else if (shift == n - 1) {
        RollDown(top, n);
    } else if (shift) {
        PSObject moved[kLoopRollLimit];
        std::copy(top - shift, top, moved);
        std::copy_backward(top - n, top - shift, top);
        std::copy(moved, moved + shift, top - n);
    }
}

// roll of the n objects below top by j, n from 1 to kLoopRollLimit: by one place either way,
// as most rolls go, in the loop itself.
inline void Roll(PSObject *top, int32_t n, int32_t j) {
    if (j == 1) {
        RollUp(top, n);
    } else if (j == -1) {
        RollDown(top, n);
    } else {
        RollOther(top, n, j);
    }
}

// Whether the stack from bottom to one past top holds an object n places below the one on top,
// and where: offset bytes below that one. Counted in bytes, in one test for a negative n too,
// which takes fewer steps than a count of objects.
inline bool BelowTop(const PSObject *bottom, const PSObject *top, int32_t n, uint64_t &offset) {
    offset = uint64_t(uint32_t(n)) * sizeof(PSObject);
    return offset <
           uint64_t(reinterpret_cast<uintptr_t>(top) - reinterpret_cast<uintptr_t>(bottom));
}
// The object offset bytes below the one on top.
inline const PSObject *Below(const PSObject *top, uint64_t offset) {
    return reinterpret_cast<const PSObject *>(reinterpret_cast<const char *>(top - 1) - offset);
}

// n copy onto top, which the caller has checked: n objects below it, room for n more.
inline void CopyTop(PSObject *top, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        CopyObject(top + i, top + i - n);
}

// The guards below the stack are null: a pair of integers is there only where two operands are.
inline bool IntegerPair(const PSObject *top) {
    return PS_type(top[-1]) == kIntegerType && PS_type(top[-2]) == kIntegerType;
}

inline bool IsNumber(const PSObject &object) {
    return PS_type(object) == kIntegerType || PS_type(object) == kRealType;
}

inline float RealValue(const PSObject &object) {
    return PS_type(object) == kIntegerType ? float(object.value.integer) : object.value.real;
}

// add, sub and mul with a real operand, in single precision like the general way.
inline bool RealOperator(int code, PSObject *&top) {
    if (!IsNumber(top[-1]) || !IsNumber(top[-2])) return false;
    float a = RealValue(top[-2]), b = RealValue(top[-1]);
    float result = code == kOpAdd ? a + b : code == kOpSub ? a - b : a * b;
    if (!std::isfinite(result)) return false;
    top[-2] = PS_makereal(result);
    --top;
    return true;
}

// lt, le, gt and ge with a real operand, compared in double precision like the general way.
inline bool RealOrder(uint32_t code, PSObject *&top) {
    if (!IsNumber(top[-1]) || !IsNumber(top[-2])) return false;
    auto value = [](const PSObject &object) {
        return PS_type(object) == kIntegerType ? double(object.value.integer)
                                               : double(object.value.real);
    };
    double a = value(top[-2]), b = value(top[-1]);
    int order = (a > b) - (a < b);
    bool result = code == kOpLt   ? order < 0
                  : code == kOpLe ? order <= 0
                  : code == kOpGt ? order > 0
                                  : order >= 0;
    top[-2] = PS_makebool(result);
    --top;
    return true;
}

// The most frequent operators on their most frequent operands, done in the loop itself on the
// operand stack from bottom to one past top, which pushes keep below limit: true when done;
// anything else (other operands, errors, a full stack) takes the general way. Operands are counted
// only where their types can't tell: the guards below the stack are null.
[[gnu::always_inline]] inline bool FastOperator(uint32_t code, const PSObject *bottom,
                                                const PSObject *limit, PSObject *&top) {
    switch (code) {
    case kOpPop:
        if (top == bottom) return false;
        --top;
        return true;
    case kOpExch: {
        if (top < bottom + 2) return false;
        uint64_t upper[2], lower[2];
        std::memcpy(upper, &top[-1], sizeof upper);
        std::memcpy(lower, &top[-2], sizeof lower);
        top[-1] = PS_objectfromwords(lower[0], lower[1]);
        top[-2] = PS_objectfromwords(upper[0], upper[1]);
        return true;
    }
    case kOpDup:
        if (top == bottom || top >= limit) return false;
        CopyObject(top, top - 1);
        ++top;
        return true;
    case kOpIndex: {
        if (PS_type(top[-1]) != kIntegerType) return false;
        uint64_t offset;
        if (!BelowTop(bottom, top - 1, top[-1].value.integer, offset)) return false;
        CopyObject(top - 1, Below(top - 1, offset));
        return true;
    }
    case kOpCopy: {
        if (PS_type(top[-1]) != kIntegerType) return false;
        int32_t n = top[-1].value.integer;
        if (n < 0 || n > top - bottom - 1 || n > limit - top + 1) return false;
        --top;
        CopyTop(top, n);
        top += n;
        return true;
    }
    case kOpRoll: {
        if (!IntegerPair(top)) return false;
        int32_t n = top[-2].value.integer;
        if (n <= 0 || n > kLoopRollLimit || bottom + n + 2 > top) return false;
        top -= 2;
        Roll(top, n, top[1].value.integer);
        return true;
    }
    case kOpAdd:
    case kOpSub:
    case kOpMul: {
        if (!IntegerPair(top)) return RealOperator(code, top);
        top[-2] = PS_makeint(PS_integerresult(code, top[-2].value.integer, top[-1].value.integer));
        --top;
        return true;
    }
    case kOpIdiv:
    case kOpMod: {
        if (!IntegerPair(top) || top[-1].value.integer == 0) return false;
        top[-2] = PS_makeint(PS_integerresult(code, top[-2].value.integer, top[-1].value.integer));
        --top;
        return true;
    }
    case kOpLt:
    case kOpLe:
    case kOpGt:
    case kOpGe:
        if (!IntegerPair(top)) return RealOrder(code, top);
        [[fallthrough]];
    case kOpEq:
    case kOpNe: {
        if (!IntegerPair(top)) return false;
        int32_t a = top[-2].value.integer, b = top[-1].value.integer;
        bool result = code == kOpEq   ? a == b
                      : code == kOpNe ? a != b
                      : code == kOpLt ? a < b
                      : code == kOpLe ? a <= b
                      : code == kOpGt ? a > b
                                      : a >= b;
        top[-2] = PS_makebool(result);
        --top;
        return true;
    }
    case kOpPut: { // into a writable array, where the store needs no undo record
        const PSObject &array = top[-3];
        if (PS_type(array) != kArrayType || (array.flags & kPSNoWrite) ||
            PS_type(top[-2]) != kIntegerType) {
            return false;
        }
        int32_t i = top[-2].value.integer;
        if (i < 0 || i >= array.length) return false;
        const PSObject &value = top[-1];
        if ((array.flags & kPSGlobal) && !PS_isglobal(&value)) return false;
        int level = PSSaveLevel();
        PSObject &element = array.value.array[i];
        if (PS_creationlevel(array) < level && PS_storelevel(element) < level) return false;
        PS_notestore();
        element = value;
        element.storelevel = uint8_t(level);
        top -= 3;
        return true;
    }
    case kOpTrue:
    case kOpFalse:
        if (top >= limit) return false;
        *top++ = PS_makebool(code == kOpTrue);
        return true;
    // def of a name into the current dictionary, writable and in local VM, outside restricted
    // mode: into the entry where the key was last found when no undo record is due, else
    // through PS_def, which runs no PostScript.
    case kOpDef: {
        if (PS_type(top[-2]) != kNameType) return false;
        int32_t key = PS_namekey(top[-2].value.name);
        PSDict *dict = PSDictStack[PSDictCount - 1];
        if ((dict->flags & (kPSNoWrite | kPSGlobal)) || PSKernel.exec.restricted ||
            PSKernel.exec.hostNamesKept || key == PS_namekey(PSKernel.dicts.show)) {
            return false;
        }
        const PSLookupHint *hint = PS_validhint(key);
        int level = PSSaveLevel();
        if (hint && hint->dict == dict &&
            !(dict->entrylevel < level && PS_storelevel(hint->entry->value) < level)) {
            PS_notestore();
            hint->entry->value = top[-1];
            hint->entry->value.storelevel = uint8_t(level);
        } else if (!PS_def(dict, key, &top[-1])) {
            return false;
        }
        top -= 2;
        return true;
    }
    case kOpLoad: { // of a name on the dictionary stack
        if (PS_type(top[-1]) != kNameType) return false;
        const PSObject *value = Lookup(top[-1].value.name);
        if (!value) return false;
        top[-1] = *value;
        return true;
    }
    case kOpGet: {
        if (PS_type(top[-1]) != kIntegerType) return false;
        const PSObject &container = top[-2];
        int32_t i = top[-1].value.integer;
        int type = PS_type(container);
        if (i < 0 || i >= container.length) return false;
        if (type == kArrayType || type == kPackedArrayType) {
            top[-2] = container.value.array[i];
        } else if (type == kStringType) {
            top[-2] = PS_makeint(container.value.string[i]);
        } else {
            return false;
        }
        --top;
        return true;
    }
    default:
        return false;
    }
}

// The execution loop's handler of a kernel operator: 0, or the result that ends the run.
using KernelHandler = PSNameId (*)(int code, PSExecNode *node, const PSObject *op, int32_t base);

// Operators that only pop and push: the loop raises their error with the operands put back.
template <PSNameId (*Operate)(int code)>
PSNameId Inline(int code, PSExecNode *node, const PSObject *op, int32_t base) {
    PSNameId error = Operate(code);
    return error ? PS_operatorfailed(error, node, op, base) : 0;
}

// Operators that run PostScript raise their own errors.
template <auto Operate> PSNameId Control(int code, PSExecNode *node, const PSObject *op, int32_t) {
    return Operate(code, node, op);
}
template <auto Operate> constexpr KernelHandler Filter = Control<Operate>;

// The kernel module's operators run through the operand interface's dispatch.
template <PSNameId (*Operate)(int code, ps::OperatorCall &call)>
PSNameId Module(int code, PSExecNode *node, const PSObject *op, int32_t) {
    return ps::dispatch(node, op, [code](ps::OperatorCall &call) { return Operate(code, call); });
}

#define PS_KERNEL_HANDLER(code, name, kind, handler, access) kind<handler>,
constexpr KernelHandler KernelHandlers[] = {PSKERNEL_OPERATORS(PS_KERNEL_HANDLER)};

PSNameId KernelOperator(int code, PSExecNode *node, const PSObject *op, int32_t base) {
    if (__builtin_expect(PS_refusedoperator(op->value.op), 0)) {
        return PS_operatorfailed(PSErr.invalidaccess, node, op, base);
    }
    return KernelHandlers[code](code, node, op, base);
}

// A built-in operator (not a cvop operator): of the kernel's own table when its value is below
// kPSKernelOperatorCount, which the loop's own operators need not ask, as they know their codes.
inline bool IsBuiltinOperator(const PSObject &object) {
    return object.flags == (kOperatorType | kPSExecutable) && !object.length;
}
inline bool IsKernelOperator(const PSObject &object) {
    return IsBuiltinOperator(object) && object.value.op < uint32_t(kPSKernelOperatorCount);
}

PSNameId RunOperator(PSExecNode *node, const PSObject *op, int32_t base) {
    if (op->length) return PS_exec(op->value.array, op->length, node);
    uint32_t module = PS_operatormodule(op->value.op), code = PS_operatorcode(op->value.op);
    PSPopFailures = 0;
    if (module == 0 && code < uint32_t(kPSKernelOperatorCount)) {
        PSObject *top = PSOstack + PSOcount;
        if (FastOperator(code, PSOstack, PSOstack + kLoopOperandLimit, top)) {
            PSOcount = int32_t(top - PSOstack);
            return 0;
        }
        return KernelOperator(int(code), node, op, base);
    }
    if (PS_refusedoperator(op->value.op))
        return PS_operatorfailed(PSErr.invalidaccess, node, op, base);
    if (module < uint32_t(PSModuleCount) && PSModules[module].dispatch) {
        return PSModules[module].dispatch(int(code), node, op);
    }
    return PS_operatorfailed(PSErr.unregistered, node, op, base);
}

PSNameId RunString(PSExecNode *node, const PSObject *string, int32_t base) {
    int32_t slot;
    PSNameId error = PS_stringfile(string->value.string, string->length, &slot);
    if (error) return PS_operatorfailed(error, node, string, base);
    const PSObject *held = node->held;
    int32_t heldcount = node->heldcount;
    node->held = string;
    node->heldcount = 1;
    PSNameId result = PS_runslot(slot, node, 1);
    node->held = held;
    node->heldcount = heldcount;
    (void)PS_closefile(slot); // our open slot: can't fail
    return result;
}

PSNameId Strange(PSExecNode *node, const PSObject *object, int32_t base) {
    LogMessage("Strange object type");
    return PS_operatorfailed(PSErr.unregistered, node, object, base);
}

// Runs an executable object that is not an array met directly; called tells whether an
// executable array runs (called) or is pushed (direct).
PSNameId Execute(PSExecNode *node, const PSObject *object, bool called, int32_t base) {
    switch (object->flags & (kPSTypeMask | kPSExecutable)) {
    case kNameType | kPSExecutable: {
        const PSObject *value = Lookup(object->value.name);
        if (!value) return PS_operatorfailed(PSErr.undefined, node, object, base);
        PSObject resolved = *value;
        return Execute(node, &resolved, true, base);
    }
    case kOperatorType | kPSExecutable:
        return RunOperator(node, object, base);
    case kArrayType | kPSExecutable:
    case kPackedArrayType | kPSExecutable:
        if (called) return PS_exec(object->value.array, object->length, node);
        PSOstack[PSOcount++] = *object;
        return 0;
    case kStringType | kPSExecutable:
        return RunString(node, object, base);
    case kDeleteType:
    case kDeleteType | kPSExecutable:
        return Strange(node, object, base);
    default:
        PSOstack[PSOcount++] = *object;
        return 0;
    }
}

} // namespace

// The rows without an operator, and the operators that the start-up file defines.
PSNameId OpUnregistered(int) {
    return PSErr.unregistered;
}

// Module dispatch routines take their node as const; the handlers only hang child nodes on it.
PSNameId PSKernel_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    if (code < 0 || code >= kPSKernelOperatorCount)
        return PS_operatorfailed(PSErr.unregistered, node, op, PSOcount);
    return KernelHandlers[code](code, const_cast<PSExecNode *>(node), op, PSOcount);
}

PSStepHook PSExecStepHook = nullptr;

PSNameId PS_operatorfailed(PSNameId id, const PSExecNode *node, const PSObject *op, int32_t base) {
    PSOcount = base;
    PSLastError = id;
    PSNameId result = PS_error(id, node, op);
    if (result == PSErr.stackoverflow) PSOcount = PSOcount > 5 ? PSOcount - 5 : 0;
    return result;
}

PSNameId PS_execcalled(PSExecNode *node, const PSObject *object) {
    if (!PS_isexecutable(*object)) return PS_push(object);
    return Execute(node, object, true, PSOcount);
}

namespace {

// What the loop does with an element, by the element's flags byte.
enum ElementKind : uint8_t {
    kPushElement,      // literals met directly
    kIntegerElement,   // literal integers, which may run with the operator after them
    kProcedureElement, // procedures met directly, which may run with the if or ifelse after them
    kOperatorElement,  // executable operators
    kNameElement,      // executable names
    kOtherElement,     // the rest, run by Execute
};
constexpr std::array<uint8_t, 256> ElementKinds = [] {
    std::array<uint8_t, 256> kinds{};
    for (int flags = 0; flags < 256; ++flags) {
        int type = flags & kPSTypeMask;
        bool executable = flags & kPSExecutable;
        kinds[size_t(flags)] = flags == kIntegerType ? kIntegerElement
                               : executable && (type == kArrayType || type == kPackedArrayType)
                                   ? kProcedureElement
                               : !executable                              ? kPushElement
                               : flags == (kOperatorType | kPSExecutable) ? kOperatorElement
                               : flags == (kNameType | kPSExecutable)     ? kNameElement
                                                                          : kOtherElement;
    }
    return kinds;
}();

// The kernel operators the loop runs itself, in the order of the loop's steps for them; the
// others take the general way.
constexpr uint32_t LoopOperators[] = {
    kOpPop,    kOpExch, kOpDup,  kOpIndex, kOpCopy,   kOpRoll,  kOpAdd,   kOpSub,
    kOpMul,    kOpIdiv, kOpMod,  kOpEq,    kOpNe,     kOpLt,    kOpLe,    kOpGt,
    kOpGe,     kOpGet,  kOpPut,  kOpDef,   kOpTrue,   kOpFalse, kOpLoad,  kOpIf,
    kOpIfElse, kOpExec, kOpExit, kOpFor,   kOpRepeat, kOpLoop,  kOpForall};
// The operators that a literal integer before them runs with at once, in the order of the loop's
// steps for them.
constexpr uint32_t IntegerOperators[] = {kOpAdd, kOpSub, kOpMul, kOpEq,    kOpNe,   kOpLt,
                                         kOpLe,  kOpGt,  kOpGe,  kOpIndex, kOpCopy, kOpRoll};
// The loop's step of each kernel operator in one of the lists above: 0 when it has none, else
// 1 + its place in the list.
template <const auto &kList>
constexpr std::array<uint8_t, kPSKernelOperatorCount> Steps = [] {
    std::array<uint8_t, kPSKernelOperatorCount> steps{};
    for (size_t i = 0; i < std::size(kList); ++i)
        steps[kList[i]] = uint8_t(i + 1);
    return steps;
}();

// The table of the loop's steps by a byte's or code's kind, from the steps of the kinds.
template <size_t kCount, size_t kKinds>
std::array<const void *, kCount> StepTable(const std::array<uint8_t, kCount> &kinds,
                                           const void *const (&steps)[kKinds]) {
    std::array<const void *, kCount> table;
    for (size_t i = 0; i < kCount; ++i)
        table[i] = steps[kinds[i]];
    return table;
}

// The result of an integer operator of IntegerOperators on two integers.
inline PSObject IntegerResult(uint32_t code, int32_t a, int32_t b) {
    switch (code) {
    case kOpAdd:
    case kOpSub:
    case kOpMul:
        return PS_makeint(PS_integerresult(int(code), a, b));
    case kOpEq:
        return PS_makebool(a == b);
    case kOpNe:
        return PS_makebool(a != b);
    case kOpLt:
        return PS_makebool(a < b);
    case kOpLe:
        return PS_makebool(a <= b);
    case kOpGt:
        return PS_makebool(a > b);
    default: // ge
        return PS_makebool(a >= b);
    }
}

// Whether a loop's operator runs in the execution loop from a frame: not with a time budget
// running, whose clock each round's run looks at, nor in the arena's last frame, nor where the
// operator is refused.
inline bool LoopRuns(const Frame *frame, const Frame *last, const PSObject &op) {
    return frame != last && !PSKernel.exec.deadline && !PS_refusedoperator(op.value.op);
}

// Starts a loop in a frame (left for its operator) from the operator's operands below top, the
// last held ones of them what the loop holds: takes the operands off, leaving top at the first.
LoopState &StartLoop(Frame *frame, const PSObject &op, PSObject *&top, int operands, int held,
                     const void *round) {
    LoopState &loop = Arena.loops[frame - Arena.frames];
    loop.round = round;
    loop.op = op;
    loop.base = int32_t(top - PSOstack);
    top -= operands;
    for (int i = 0; i < held; ++i)
        loop.held[i] = top[operands - held + i];
    loop.procedure = &loop.held[held - 1];
    frame->node.held = loop.held;
    frame->node.heldcount = held;
    return loop;
}

// The innermost frame from frame down to frames that runs a loop, or frames when none does.
inline Frame *InnermostLoop(Frame *frames, Frame *frame) {
    while (frame != frames && !frame->node.held)
        --frame;
    return frame;
}

inline void EndLoop(Frame *frame) {
    frame->node.held = nullptr;
    frame->node.heldcount = 0;
}

// The last control value of a for over integers up to a limit.
inline int64_t ForLast(const PSObject &limit) {
    double last =
        PS_type(limit) == kIntegerType ? limit.value.integer : std::trunc(double(limit.value.real));
    return int64_t(std::clamp(last, double(INT32_MIN) - 1, double(INT32_MAX) + 1));
}

// What an element that names an operator or is one runs: the name's value (null when undefined)
// or the element. The loop's steps find it again where they need it, so that it is not kept in a
// register between them.
inline const PSObject *ElementTarget(const PSObject *element) {
    return PS_type(*element) == kNameType ? Lookup(element->value.name) : element;
}

// Whether an element is the built-in kernel operator of a code.
inline bool IsKernelOperatorOf(const PSObject &object, uint32_t code) {
    return IsBuiltinOperator(object) && object.value.op == code;
}

// The loop of PS_exec over the elements of its first frame and of the procedures they call,
// threaded: each step ends by jumping to the step of the next element, found from the element's
// flags and, for operators, from the operator's code. Stepped runs call the hook before each
// element, so that the loop without one has nothing of it to keep in registers. A function of
// its own, so that nothing of PS_exec takes its registers.
template <bool kStepped>
[[gnu::noinline]] PSNameId RunFrames(Frame *frames, const PSObject *objects, int32_t count,
                                     PSStepHook hook) {
    // The steps by element kind, by the operators' places in LoopOperators and in
    // IntegerOperators (after the step for an operator not in the list), and the tables that
    // reach them from an element's flags and from an operator's code in one look-up.
    static const void *const kindSteps[] = {&&push,    &&integer, &&procedureLiteral,
                                            &&builtin, &&name,    &&other};
    static const void *const operatorList[] = {
        &&general, &&pop,    &&exch, &&dup,  &&index, &&copy,   &&roll,   &&add,
        &&sub,     &&mul,    &&idiv, &&mod,  &&eq,    &&ne,     &&lt,     &&le,
        &&gt,      &&ge,     &&get,  &&put,  &&def,   &&true_,  &&false_, &&load,
        &&if_,     &&ifelse, &&exec, &&exit, &&for_,  &&repeat, &&loop,   &&forall};
    static const void *const integerList[] = {
        &&push,         &&integerAdd,  &&integerSub, &&integerMul, &&integerEq,
        &&integerNe,    &&integerLt,   &&integerLe,  &&integerGt,  &&integerGe,
        &&integerIndex, &&integerCopy, &&integerRoll};
    static_assert(std::size(operatorList) == std::size(LoopOperators) + 1);
    static_assert(std::size(integerList) == std::size(IntegerOperators) + 1);
    static const struct {
        std::array<const void *, 256> elements;
        std::array<const void *, kPSKernelOperatorCount> operators, integers;
    } steps = {StepTable(ElementKinds, kindSteps), StepTable(Steps<LoopOperators>, operatorList),
               StepTable(Steps<IntegerOperators>, integerList)};

    Frame *frame = frames;
    Frame *const last = Arena.end - 1; // the arena's last frame calls no procedure
    // The elements left to run: next stays on the element while it runs.
    const PSObject *next = objects, *end = objects + count;
    // The operand stack as the loop works on it, from its bottom to one past its top: the top
    // lives here while the loop's own steps run and goes back to PSOcount before anything else
    // runs.
    PSObject *const bottom = PSOstack;
    PSObject *const limit = bottom + kLoopOperandLimit;
    PSObject *top = bottom + PSOcount;
    const PSObject *target = nullptr;    // what the element runs: itself or a name's value
    const PSObject *procedure = nullptr; // the procedure the element calls
    PSNameId result = 0;

    // What runs outside the loop finds the element on the node, the elements left in the frame
    // and the innermost node in PSExecChain, and the loop takes them back after it: so the
    // loop's own steps keep them in registers. The last element runs with its procedure done,
    // as a tail call: a restore there may release the procedure (Type 1 OtherSubrs end
    // "{pop true exch restore} ifelse"). Macros: lambdas that take the loop's state by
    // reference can make g++ keep it in memory through every step.
#define PS_LEAVE_FRAME()                                                                           \
    do {                                                                                           \
        frame->node.object = *next;                                                                \
        if (next + 1 == end) frame->node.body = nullptr;                                           \
        frame->next = next + 1;                                                                    \
        frame->end = end;                                                                          \
    } while (0)
#define PS_LEAVE()                                                                                 \
    do {                                                                                           \
        PS_LEAVE_FRAME();                                                                          \
        PSOcount = int32_t(top - bottom);                                                          \
        PSExecChain = &frame->node;                                                                \
    } while (0)
    // Runs nested in what runs now take the frames above this one.
#define PS_NEST_ABOVE() (Arena.free = frame + 1)
#define PS_RESUME()                                                                                \
    do {                                                                                           \
        top = bottom + PSOcount; /* the hook or an error handler may have run PostScript */        \
        next = frame->next;                                                                        \
        end = frame->end;                                                                          \
    } while (0)

#define PS_NEXT_STEP()                                                                             \
    do {                                                                                           \
        if (next == end) goto frameEnd;                                                            \
        if (kStepped) goto step;                                                                   \
        goto *steps.elements[next->flags];                                                         \
    } while (0)
#define PS_OPERATOR_STEP(label, code)                                                              \
    label:                                                                                         \
    if (!FastOperator(code, bottom, limit, top)) goto general;                                     \
    ++next;                                                                                        \
    PS_NEXT_STEP();
#define PS_INTEGER_STEP(label, code)                                                               \
    label:                                                                                         \
    if (PS_type(top[-1]) != kIntegerType) goto push;                                               \
    top[-1] = IntegerResult(code, top[-1].value.integer, next->value.integer);                     \
    next += 2;                                                                                     \
    PS_NEXT_STEP();

    PS_NEXT_STEP();

step:
    if constexpr (kStepped) {
        PS_LEAVE();
        PS_NEST_ABOVE();
        if (hook()) {
            result = PS_operatorfailed(PSErr.interrupt, &frame->node, next, PSOcount);
            goto ran;
        }
        top = bottom + PSOcount; // the hook may have run PostScript
        goto *steps.elements[next->flags];
    }

frameEnd:
    if (frame == frames) {
        PSOcount = int32_t(top - bottom);
        PSExecChain = &frame->node;
        return 0;
    }
    --frame;
    if (frame->node.held) goto *LoopOf(frame).round; // a round of its loop has ended
    next = frame->next;
    end = frame->end;
    PS_NEXT_STEP();

integer: // with the operator after it when that is one of IntegerOperators, as if pushed first
    if (kStepped || next + 1 == end) goto push;
    if (!IsBuiltinOperator(next[1]) || next[1].value.op >= uint32_t(kPSKernelOperatorCount)) {
        goto integerPair;
    }
    goto *steps.integers[next[1].value.op];
integerPair : { // N J roll with N and J literals, as if both were pushed first
    if (next[1].flags != kIntegerType || end - next < 3 || !IsKernelOperatorOf(next[2], kOpRoll)) {
        goto push;
    }
    int32_t n = next->value.integer;
    if (n <= 0 || n > kLoopRollLimit || bottom + n > top) goto push;
    Roll(top, n, next[1].value.integer);
    next += 3;
    PS_NEXT_STEP();
}

    PS_INTEGER_STEP(integerAdd, kOpAdd)
    PS_INTEGER_STEP(integerSub, kOpSub)
    PS_INTEGER_STEP(integerMul, kOpMul)
    PS_INTEGER_STEP(integerEq, kOpEq)
    PS_INTEGER_STEP(integerNe, kOpNe)
    PS_INTEGER_STEP(integerLt, kOpLt)
    PS_INTEGER_STEP(integerLe, kOpLe)
    PS_INTEGER_STEP(integerGt, kOpGt)
    PS_INTEGER_STEP(integerGe, kOpGe)

integerIndex : { // N index: a copy of the Nth object below the top pushed
    uint64_t offset;
    if (!BelowTop(bottom, top, next->value.integer, offset) || top >= limit) goto push;
    CopyObject(top, Below(top, offset));
    ++top;
    next += 2;
    PS_NEXT_STEP();
}
integerCopy : { // N copy: the top N objects pushed again
    int32_t n = next->value.integer;
    if (uint32_t(n) > uint32_t(top - bottom) || n > limit - top) goto push;
    CopyTop(top, n);
    top += n;
    next += 2;
    PS_NEXT_STEP();
}
integerRoll : { // N J roll with J the literal
    if (PS_type(top[-1]) != kIntegerType) goto push;
    int32_t n = top[-1].value.integer;
    if (n <= 0 || n > kLoopRollLimit || bottom + n + 1 > top) goto push;
    --top;
    Roll(top, n, next->value.integer);
    next += 2;
    PS_NEXT_STEP();
}

procedureLiteral: // with the if or ifelse after it on a boolean, as if pushed first
    if (kStepped || PS_type(top[-1]) != kBooleanType || limit - top < 2) goto push;
    if (end - next >= 3 && ElementKinds[next[1].flags] == kProcedureElement &&
        IsKernelOperatorOf(next[2], kOpIfElse)) {
        --top;
        procedure = top->value.boolean ? next : next + 1;
        next += 2;
        goto call;
    }
    if (end - next >= 2 && IsKernelOperatorOf(next[1], kOpIf)) {
        --top;
        if (!top->value.boolean) {
            next += 2;
            PS_NEXT_STEP();
        }
        procedure = next++;
        goto call;
    }
    // falls through to the push

push:
    if (top >= limit) goto other;
    *top++ = *next++;
    PS_NEXT_STEP();

name:
    target = Lookup(next->value.name);
    if (!target) goto run;
    if (ElementKinds[target->flags] == kProcedureElement) {
        procedure = target;
        goto call;
    }
    if (IsBuiltinOperator(*target)) goto kernel;
    if (!PS_isexecutable(*target) && PS_type(*target) != kDeleteType && top < limit) { // data
        *top++ = *target;
        ++next;
        PS_NEXT_STEP();
    }
    goto run;

builtin:
    if (next->length || next->value.op >= uint32_t(kPSKernelOperatorCount)) goto other;
    goto *steps.operators[next->value.op];
kernel: // a name's value
    if (target->value.op >= uint32_t(kPSKernelOperatorCount)) goto run;
    goto *steps.operators[target->value.op];

    PS_OPERATOR_STEP(pop, kOpPop)
    PS_OPERATOR_STEP(exch, kOpExch)
    PS_OPERATOR_STEP(dup, kOpDup)
    PS_OPERATOR_STEP(index, kOpIndex)
    PS_OPERATOR_STEP(copy, kOpCopy)
    PS_OPERATOR_STEP(roll, kOpRoll)
    PS_OPERATOR_STEP(add, kOpAdd)
    PS_OPERATOR_STEP(sub, kOpSub)
    PS_OPERATOR_STEP(mul, kOpMul)
    PS_OPERATOR_STEP(idiv, kOpIdiv)
    PS_OPERATOR_STEP(mod, kOpMod)
    PS_OPERATOR_STEP(eq, kOpEq)
    PS_OPERATOR_STEP(ne, kOpNe)
    PS_OPERATOR_STEP(lt, kOpLt)
    PS_OPERATOR_STEP(le, kOpLe)
    PS_OPERATOR_STEP(gt, kOpGt)
    PS_OPERATOR_STEP(ge, kOpGe)
    PS_OPERATOR_STEP(get, kOpGet)
    PS_OPERATOR_STEP(put, kOpPut)
    PS_OPERATOR_STEP(def, kOpDef)
    PS_OPERATOR_STEP(true_, kOpTrue)
    PS_OPERATOR_STEP(false_, kOpFalse)
    PS_OPERATOR_STEP(load, kOpLoad)

if_:
    if (PS_type(top[-2]) != kBooleanType || !PS_isprocedure(top[-1])) goto general;
    top -= 2;
    if (!top[0].value.boolean) {
        ++next;
        PS_NEXT_STEP();
    }
    procedure = &top[1];
    goto call;

ifelse:
    if (PS_type(top[-3]) != kBooleanType || !PS_isprocedure(top[-1]) || !PS_isprocedure(top[-2])) {
        goto general;
    }
    top -= 3;
    procedure = &top[top[0].value.boolean ? 1 : 2];
    goto call;

exec:
    if (!PS_isprocedure(top[-1])) goto general;
    procedure = --top;
    goto call;

exit : { // ends the innermost loop of the run's frames as the general way's result does
    Frame *looping = InnermostLoop(frames, frame);
    if (!looping->node.held) goto general;
    frame = looping;
    goto loopEnd;
}

    // The loops: with operands of other types, with a time budget running, or where the body's
    // frame would be the arena's end, they take the general way.
for_:
    target = ElementTarget(next);
    if (kStepped || !LoopRuns(frame, last, *target) || !PS_isprocedure(top[-1]) ||
        PS_type(top[-4]) != kIntegerType || PS_type(top[-3]) != kIntegerType ||
        !top[-3].value.integer || !IsNumber(top[-2])) {
        goto run;
    }
    PS_LEAVE_FRAME();
    {
        LoopState &loop = StartLoop(frame, *target, top, 4, 1, &&forRound);
        loop.value = top[0].value.integer;
        loop.step = top[1].value.integer;
        loop.last = ForLast(top[2]);
    }
    goto forRound;
repeat:
    target = ElementTarget(next);
    if (kStepped || !LoopRuns(frame, last, *target) || !PS_isprocedure(top[-1]) ||
        PS_type(top[-2]) != kIntegerType || top[-2].value.integer < 0) {
        goto run;
    }
    PS_LEAVE_FRAME();
    {
        LoopState &loop = StartLoop(frame, *target, top, 2, 1, &&repeatRound);
        loop.value = top[0].value.integer;
    }
    goto repeatRound;
loop:
    target = ElementTarget(next);
    if (kStepped || !LoopRuns(frame, last, *target) || !PS_isprocedure(top[-1])) goto run;
    PS_LEAVE_FRAME();
    StartLoop(frame, *target, top, 1, 1, &&body);
    goto body;
forall:
    target = ElementTarget(next);
    if (kStepped || !LoopRuns(frame, last, *target) || !PS_isprocedure(top[-1]) ||
        (PS_type(top[-2]) != kArrayType && PS_type(top[-2]) != kPackedArrayType) ||
        PS_isfreed(top[-2])) {
        goto run;
    }
    PS_LEAVE_FRAME();
    {
        LoopState &loop = StartLoop(frame, *target, top, 2, 2, &&forallRound);
        loop.value = 0;
        loop.last = loop.held[0].length;
    }
    goto forallRound;

    // A round of a loop, in the loop's frame: it pushes what the body takes and runs the body,
    // or ends the loop.
forRound : {
    LoopState &loop = LoopOf(frame);
    if (loop.step > 0 ? loop.value > loop.last : loop.value < loop.last) goto loopEnd;
    if (top >= limit) goto loopOverflow;
    *top++ = PS_makeint(int32_t(loop.value));
    loop.value += loop.step;
    goto body;
}
repeatRound : {
    LoopState &loop = LoopOf(frame);
    if (loop.value == 0) goto loopEnd;
    --loop.value;
    goto body;
}
forallRound : {
    LoopState &loop = LoopOf(frame);
    if (loop.value >= loop.last) goto loopEnd;
    if (top >= limit) goto loopOverflow;
    *top++ = loop.held[0].value.array[loop.value++];
    goto body;
}
body : { // the round's body in the frame above the loop's
    const PSObject *elements = LoopOf(frame).procedure->value.array;
    int32_t length = LoopOf(frame).procedure->length;
    ++frame;
    frame->node.parent = &frame[-1].node;
    frame->node.body = elements;
    next = elements;
    end = elements + length;
    PS_NEXT_STEP();
}
loopOverflow : { // raised as the operator raises it
    LoopState &loop = LoopOf(frame);
    PSObject op = loop.op;
    int32_t base = loop.base;
    EndLoop(frame);
    PSOcount = int32_t(top - bottom);
    PSExecChain = &frame->node;
    PS_NEST_ABOVE();
    result = PS_operatorfailed(PSErr.stackoverflow, &frame->node, &op, base);
    goto ran;
}
loopEnd:
    EndLoop(frame);
    next = frame->next;
    end = frame->end;
    PS_NEXT_STEP();

call : { // the element calls procedure in a frame of its own
    const PSObject *elements = procedure->value.array;
    int32_t length = procedure->length;
    if (frame == last) {
        PS_LEAVE();
        PS_NEST_ABOVE();
        result =
            PS_operatorfailed(PSErr.execstackoverflow, &frame->node, &frame->node.object, PSOcount);
        goto ran;
    }
    if constexpr (kStepped) {
        PS_LEAVE();
        PS_NEST_ABOVE();
        if (hook()) {
            result =
                PS_operatorfailed(PSErr.interrupt, &frame->node, &frame->node.object, PSOcount);
            goto ran;
        }
        top = bottom + PSOcount; // the hook may have run PostScript
    } else {
        PS_LEAVE_FRAME(); // what runs outside the loop finds the operand stack's top when it leaves
    }
    // The node's object is written when the frame is left, and the arena's nodes hold nothing
    // between the runs of their operators: the call writes only where the node lies and what it
    // runs.
    ++frame;
    frame->node.parent = &frame[-1].node;
    frame->node.body = elements;
    next = elements;
    end = elements + length;
    PS_NEXT_STEP();
}

general: // the loop's own step of the operator did not run it
    target = ElementTarget(next);
    goto run;
other:
    target = next;
run : { // target: what the element runs, null for an unknown name
    PS_LEAVE();
    PS_NEST_ABOVE();
    PSExecNode *node = &frame->node;
    int32_t operands = PSOcount;
    if (operands >= kLoopOperandLimit) {
        result = PS_operatorfailed(PSErr.stackoverflow, node, next, operands);
    } else if (!target) {
        result = PS_operatorfailed(PSErr.undefined, node, next, operands);
    } else if (IsKernelOperator(*target)) {
        PSObject op = *target; // the operator may change the entry that holds it
        PSPopFailures = 0;
        result = KernelOperator(int(op.value.op), node, &op, operands);
    } else {
        PSObject resolved = *target;
        result = Execute(node, &resolved, target != next, operands);
    }
}
ran:
    if (result) {
        // exit ends the innermost loop normally; anything else ends every loop of the run.
        Frame *looping = InnermostLoop(frames, frame);
        if (result == PSErr.invalidexit && looping->node.held) {
            result = 0;
            frame = looping;
            top = bottom + PSOcount;
            goto loopEnd;
        }
        for (; looping >= frames; --looping) {
            if (looping->node.held) EndLoop(looping);
        }
        return result;
    }
    PS_RESUME();
    PS_NEXT_STEP();
#undef PS_INTEGER_STEP
#undef PS_OPERATOR_STEP
#undef PS_NEXT_STEP
#undef PS_RESUME
#undef PS_NEST_ABOVE
#undef PS_LEAVE
#undef PS_LEAVE_FRAME
}

} // namespace

PSNameId PS_exec(const PSObject *objects, int32_t count, const PSExecNode *parent) {
    PS_checkthread();
    if (!Arena.frames) {
        Arena.frames = static_cast<Frame *>(std::calloc(size_t(kFrames), sizeof(Frame)));
        Arena.loops = static_cast<LoopState *>(std::calloc(size_t(kFrames), sizeof(LoopState)));
        if (!Arena.frames || !Arena.loops) {
            std::free(Arena.frames);
            std::free(Arena.loops);
            Arena.frames = nullptr;
            Arena.loops = nullptr;
            return PS_operatorfailed(PSErr.VMerror, parent, nullptr, PSOcount);
        }
        Arena.free = Arena.frames;
        Arena.end = Arena.free + kFrames;
    }
    ArenaScope arena;
    Frame *frames = arena.first;
    auto overflow = [parent] {
        return PS_operatorfailed(PSErr.execstackoverflow, parent,
                                 parent ? &parent->object : nullptr, PSOcount);
    };
    if (frames == Arena.end) return overflow();
    Arena.free = frames + 1; // for the error handlers below
    frames->node = {parent, PS_makeobject(kNullType), objects, nullptr, 0};
    ChainScope scope(&frames->node);
    if (StackExhausted()) return overflow();
    if (__builtin_expect(PSKernel.exec.deadline != 0, 0) && PS_budgetexpired()) {
        return PS_operatorfailed(PSErr.timeout, parent, parent ? &parent->object : nullptr,
                                 PSOcount);
    }
    if (PSExecStepHook && PSExecStepHook()) {
        return PS_operatorfailed(PSErr.interrupt, parent, parent ? &parent->object : nullptr,
                                 PSOcount);
    }
    const PSStepHook hook = PSExecStepHook;
    return hook ? RunFrames<true>(frames, objects, count, hook)
                : RunFrames<false>(frames, objects, count, nullptr);
}

PSNameId PS_runslot(int32_t slot, const PSExecNode *parent, int reset) {
    PSExecNode node = {parent, PS_makefile(slot), nullptr, nullptr, 0};
    ChainScope scope(&node);
    int32_t previous = PSCurrentFile;
    PSCurrentFile = slot;
    PSNameId result = 0;
    while (!result) {
        PSObject token;
        PSNameId error = PS_token(slot, &token, reset);
        if (error == PSErr.endoffile) break;
        result = error ? PS_operatorfailed(error, &node, &node.object, PSOcount)
                       : PS_exec(&token, 1, &node);
    }
    PSCurrentFile = previous;
    if (result == PSErr.endoffile || result == PSErr.exitserver) return 0;
    if (result == PSErr.stackoverflow) PSOcount = PSOcount > 5 ? PSOcount - 5 : 0;
    return result;
}
