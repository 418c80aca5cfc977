// The operand interface of operator modules: check the types of the top operands, read
// them, pop them, replace them with a result, and run PostScript from an operator. Every
// module's operators work through it; none edits the operand stack by hand.
//
// An operator of a module is written as a routine that returns 0 or the error to raise:
//
//     PSNameId Scale(ps::OperatorCall &call) {
//         if (PSNameId error = ps::check({ps::kNumber, ps::kNumber})) return error;
//         double sx = ps::number(1), sy = ps::number(0);
//         ...
//         ps::pop(2);
//         return 0;
//     }
//
// and the module's dispatch routine hands it to ps::dispatch, which sets the operand count
// back to where it was and raises the error through PS_error.
#pragma once

#include "kernel/kernel.h"

#include <initializer_list>
#include <string>

namespace ps {

// Operand classes for check(), besides the type codes.
enum OperandClass : int {
    kAny = -1,       // any object
    kNumber = -2,    // integer or real
    kArrayLike = -3, // array or packed array
    kProc = -4,      // executable array or packed array
};

inline int32_t operand_count() {
    return PSOcount;
}

// The top operand for n = 0, and the ones below it.
inline PSObject &operand(int32_t n) {
    return PSOstack[PSOcount - 1 - n];
}

// stackunderflow unless there are n operands.
inline PSNameId need(int32_t n) {
    return PSOcount < n ? PSErr.stackunderflow : 0;
}

// stackoverflow unless n more operands fit (the execution loop's reserve stays free).
inline PSNameId room(int32_t n) {
    return PSOcount + n <= kPSOperandStackSize - kPSOperandReserve ? 0 : PSErr.stackoverflow;
}

bool is_class(const PSObject &object, int type_or_class);

// stackunderflow unless there are as many operands as types, else typecheck unless each has
// its type or class. The list is written in stack order, the top operand last.
[[nodiscard]] PSNameId check(std::initializer_list<int> types);

inline bool is_number(const PSObject &object) {
    return PS_type(object) == kIntegerType || PS_type(object) == kRealType;
}

// The value of a number operand (checked by the caller).
inline double number(int32_t n) {
    const PSObject &object = operand(n);
    return PS_type(object) == kIntegerType ? double(object.value.integer) : object.value.real;
}

inline void pop(int32_t n) {
    PSOcount -= n;
}

// Pops operands down to a count taken earlier (an operator that ran PostScript and keeps
// only what it had).
inline void pop_to(int32_t count) {
    PSOcount = count;
}

// Pushes a result without a check: the execution loop keeps kPSOperandReserve slots free for
// the results of the operator it runs, counted from its operands; more need room().
inline void push(const PSObject &result) {
    PSOstack[PSOcount++] = result;
}

// Checked pushes, for results beyond the reserve and for code outside operators: 0, or
// stackoverflow on a full stack after logging (push_string also VMerror, and limitcheck for
// a text over 65535 bytes; copy false: the object points at the caller's text, which must
// outlive it).
[[nodiscard]] inline PSNameId push_object(const PSObject &object) {
    return PS_push(&object);
}
[[nodiscard]] inline PSNameId push_integer(int32_t value) {
    return PS_pushint(value);
}
[[nodiscard]] inline PSNameId push_real(float value) {
    return PS_pushreal(value);
}
[[nodiscard]] inline PSNameId push_bool(bool value) {
    return PS_pushbool(value);
}
[[nodiscard]] inline PSNameId push_name(PSNameId id, bool executable) {
    return push_object(PS_makename(id, executable));
}
[[nodiscard]] inline PSNameId push_string(const char *text, bool copy) {
    return PS_pushstring(text, copy);
}

// A work area an operator builds above a count it took with operand_count(): the operand at
// that position from the bottom, and the operands from a position up replaced by one result.
inline PSObject &operand_at(int32_t position) {
    return PSOstack[position];
}
inline void replace_from(int32_t position, const PSObject &result) {
    PSOcount = position;
    PSOstack[PSOcount++] = result;
}

// Pops n operands (n >= 1) and pushes the result in their place.
inline void replace(int32_t n, const PSObject &result) {
    PSOcount -= n;
    PSOstack[PSOcount++] = result;
}

// The bytes of a string object as text.
inline std::string text(const PSObject &string) {
    return std::string(reinterpret_cast<const char *>(string.value.string), string.length);
}

// The value of an integer operand (checked by the caller).
inline int32_t integer(int32_t n) {
    return operand(n).value.integer;
}

// One call of a module operator, for operators that run PostScript.
struct OperatorCall {
    const PSExecNode *node;
    const PSObject *op;
    bool ran = false; // PostScript ran: its result passes on unchanged, already raised

    // Runs an object as a called object with the objects the operator keeps using held
    // against restore: 0, or the run's result (exit, invalidexit, is left to the caller).
    [[nodiscard]] PSNameId run(const PSObject &object, const PSObject *held, int32_t count);
    // Runs the PostScript of a file slot opened from the path under the operator's node
    // (PS_runpostscript), then closes the slot.
    [[nodiscard]] PSNameId run_file(int32_t slot, const char *path);
    // A loop body's run: exit ends the loop quietly. True when the loop ends; *result is then
    // what the operator returns.
    [[nodiscard]] bool ends(const PSObject &object, const PSObject *held, int32_t count,
                            PSNameId *result);
};

// Runs one operator: an error it returns (not one of PostScript it ran) sets the operand
// count back to where it was and is raised through PS_error with the operator.
template <class Operator>
[[nodiscard]] PSNameId dispatch(const PSExecNode *node, const PSObject *op, Operator &&body) {
    int32_t base = PSOcount;
    OperatorCall call = {node, op};
    PSNameId error = body(call);
    if (!error || call.ran) return error;
    return PS_operatorfailed(error, node, op, base);
}

// A module's operator handler: runs the operator of that code. A module's handler table holds
// one per code, from its operator list (PS_OPERATOR_HANDLER).
using Handler = PSNameId (*)(int code, OperatorCall &call);

// A module's table rows (checked: row i holds code i, and the codes fit) and its handler table,
// from its operator list (kernel/interp.h).
#define PS_OPERATOR_TABLES(LIST, rows, handlers)                                                   \
    constexpr PSOperatorEntry rows[] = {LIST(PS_OPERATOR_ROW){0, nullptr}};                        \
    static_assert(PS_misfitrow(rows) < 0);                                                         \
    constexpr ps::Handler handlers[] = {LIST(PS_OPERATOR_HANDLER)}

// Runs the handler of a code from a module's handler table: unregistered past its end.
template <size_t N>
[[nodiscard]] PSNameId handle(const Handler (&handlers)[N], int code, OperatorCall &call) {
    if (code < 0 || size_t(code) >= N) return PSErr.unregistered;
    return handlers[code](code, call);
}

// A module's dispatch routine over its handler table.
template <size_t N>
[[nodiscard]] PSNameId dispatch(const Handler (&handlers)[N], int code, const PSExecNode *node,
                                const PSObject *op) {
    return dispatch(node, op,
                    [&handlers, code](OperatorCall &call) { return handle(handlers, code, call); });
}

} // namespace ps
