// Arithmetic, mathematical, relational, boolean and bitwise operators.
#include "kernel/exec_internal.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>

namespace {

// Computes the numeric, comparison and logical operators in place on the operand stack. The Op
// routines are the entries; those that serve a family pass the operator code to a helper, which
// checks the operands and switches on the code. Pairs of integers are worked as integers where the
// operator allows it, and other numbers are popped as floats through PopReals. An error after such
// a pop leaves fewer operands than before, so the count has to be put back by the caller, as
// ps::dispatch does. OpRand and OpSrand share one generator state kept in PSKernel.
constexpr float kSmallestDivisor = 1e-20f;
constexpr double kEqualNumbers = 0.00001;
constexpr uint32_t kRandMultiplier = 214013;
constexpr uint32_t kRandIncrement = 2531011;

// A reference, so rand and srand change the kernel's own state and no second copy can drift from
// it.
constexpr uint32_t &RandState = PSKernel.exec.randState;

int Rand15() {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From state 1 the new
    // state is 2745024, and its bits 16 to 30 give 41. The low bits are dropped because they
    // repeat with short periods in a generator of this kind.
    RandState = RandState * kRandMultiplier + kRandIncrement;
    return int((RandState >> 16) & 0x7FFF);
}

bool IsNumber(const PSObject &object) {
    return PS_type(object) == kIntegerType || PS_type(object) == kRealType;
}

double NumberValue(const PSObject &object) {
    return PS_type(object) == kIntegerType ? double(object.value.integer)
                                           : double(object.value.real);
}

// Reads two slots without testing the count, so callers run ps::need(2) first.
bool BothIntegers() {
    return PS_type(ps::operand(0)) == kIntegerType && PS_type(ps::operand(1)) == kIntegerType;
}

// Pops two numbers with PS_popreal: false (typecheck) when either is no number.
bool PopReals(const char *name1, const char *name2, float *a, float *b) {
    *b = PS_popreal(name2);
    // The second operand is on top and so is popped first. The counter is tested but not reset
    // here, so it must be zero on entry for two good numbers to pass.
    if (PSPopFailures) return false;
    *a = PS_popreal(name1);
    return PSPopFailures == 0;
}

PSNameId Binary(int code) {
    if (PSNameId error = ps::need(2)) return error;
    if (BothIntegers()) {
        int32_t a = ps::operand(1).value.integer, b = ps::operand(0).value.integer;
        // Two integers divide to a real: 7 and 2 give 3.5. They go through double because it holds
        // each 32-bit integer exactly, while float loses units above 16777216.
        if (code == kOpDiv) {
            if (b == 0) return PSErr.undefinedresult;
            ps::replace(2, PS_makereal(float(double(a) / double(b))));
            return 0;
        }
        if ((code == kOpIdiv || code == kOpMod) && b == 0) return PSErr.undefinedresult;
        ps::replace(2, PS_makeint(PS_integerresult(code, a, b)));
        return 0;
    }
    // These two take integers only, so 7.0 and 2 end in typecheck. They must leave before the name
    // table below, where their rows are blank.
    if (code == kOpIdiv || code == kOpMod) return PSErr.typecheck;
    float a, b;
    static const char *const kNames[][2] = {{"add.1", "add.2"}, {"div.1", "div divisor"},
                                            {"", ""},           {"", ""},
                                            {"mul.1", "mul.2"}, {"sub.1", "sub.2"}};
    // Rows are found by distance from kOpAdd, so their order has to follow the operator codes. The
    // names serve only the log lines of PS_popreal.
    const char *const *names = kNames[code - kOpAdd];
    if (!PopReals(names[0], names[1], &a, &b)) return PSErr.typecheck;
    float result;
    switch (code) {
    case kOpAdd:
        result = a + b;
        break;
    case kOpSub:
        result = a - b;
        break;
    case kOpMul:
        result = a * b;
        break;
    default: // div
        // With a real operand, a divisor this close to zero counts as zero: 1.0 divided by 1e-21
        // gives undefinedresult although the quotient would fit a float.
        if (std::fabs(b) <= kSmallestDivisor) return PSErr.undefinedresult;
        result = a / b;
        break;
    }
    // Catches results beyond the float range, such as 1e38 times 10, which becomes infinity. The
    // push that follows needs no room test, since two slots were just freed.
    if (!std::isfinite(result)) return PSErr.undefinedresult;
    ps::push(PS_makereal(result));
    return 0;
}

PSNameId Unary(int code) {
    if (PSNameId error = ps::need(1)) return error;
    PSObject &top = ps::operand(0);
    if (PS_type(top) == kIntegerType) {
        // Negation is done unsigned because negating the smallest integer as signed is undefined
        // in C++; here -2147483648 wraps to itself. Codes that the switch does not handle fall out
        // of it and continue as floats.
        uint32_t value = uint32_t(top.value.integer);
        switch (code) {
        case kOpAbs:
            if (top.value.integer < 0) top = PS_makeint(int32_t(0u - value));
            return 0;
        case kOpNeg:
            top = PS_makeint(int32_t(0u - value));
            return 0;
        case kOpCeiling:
        case kOpFloor:
        case kOpRound:
        case kOpTruncate:
            top = PS_makeint(top.value.integer);
            return 0;
        default:
            break;
        }
    } else if (PS_type(top) != kRealType) {
        // PS_popreal keeps an operand that is no number on the stack, so the count is unchanged
        // when the error is returned. The code can index the table because row i holds code i.
        PS_popreal(PSKernelOperators[code].name); // logs the operand that is no number
        return PSErr.typecheck;
    }
    float x = PS_type(top) == kRealType ? top.value.real : float(top.value.integer);
    float result;
    switch (code) {
    case kOpAbs:
        result = std::fabs(x);
        break;
    case kOpNeg:
        result = -x;
        break;
    case kOpCeiling:
        result = std::ceil(x);
        break;
    case kOpFloor:
        result = std::floor(x);
        break;
    case kOpRound:
        // Halves go up, toward positive infinity: 2.5 gives 3 and -2.5 gives -2.
        result = std::floor(x + 0.5f);
        break;
    case kOpTruncate:
        result = std::trunc(x);
        break;
    case kOpSqrt:
        if (x < 0) return PSErr.rangecheck;
        result = PS_sqrt(x);
        break;
    case kOpCos:
        // The operand is in degrees. Conversion and cosine run in double, and the result is
        // rounded to float once at the end.
        result = float(std::cos(double(x) * std::numbers::pi / 180.0));
        break;
    case kOpSin:
        result = float(std::sin(double(x) * std::numbers::pi / 180.0));
        break;
    case kOpLn:
        // Zero is refused as well as negative numbers, since its logarithm is minus infinity; sqrt
        // above accepts zero.
        if (x <= 0) return PSErr.rangecheck;
        result = float(kernel::math_call("log", std::log, double(x)));
        break;
    default: // log
        if (x <= 0) return PSErr.rangecheck;
        result = float(kernel::math_call("log10", std::log10, double(x)));
        break;
    }
    top = PS_makereal(result);
    return 0;
}

PSNameId Atan() {
    if (PSNameId error = ps::need(2)) return error;
    float num, den;
    if (!PopReals("atan.num", "atan.den", &num, &den)) return PSErr.typecheck;
    if (num == 0 && den == 0) return PSErr.undefinedresult;
    float angle = PS_atan2deg(num, den);
    // Brings the angle into the range from 0 up to but not including 360, so -90 becomes 270. A
    // tiny negative angle such as -0.000001 rounds to exactly 360 in float when 360 is added,
    // which is why the next test turns 360 into 0.
    if (angle < 0) angle += 360.0f;
    if (angle >= 360.0f) angle = 0;
    ps::push(PS_makereal(angle));
    return 0;
}

PSNameId Exp() {
    if (PSNameId error = ps::need(2)) return error;
    float base, exponent;
    if (!PopReals("exp.base", "exp.exponent", &base, &exponent)) return PSErr.typecheck;
    // The exponent was on top: 9 and 0.5 compute pow(9, 0.5), which is 3.
    ps::push(
        PS_makereal(float(kernel::math_call("pow", std::pow, double(base), double(exponent)))));
    return 0;
}

// Text of a string or name operand for eq.
bool TextOf(const PSObject &object, const unsigned char **text, size_t *length) {
    // The text is borrowed from the object, not copied. A string brings its own length because its
    // bytes need not end in a zero, while a name is measured with strlen.
    if (PS_type(object) == kStringType) {
        *text = object.value.string;
        *length = object.length;
        return true;
    }
    if (PS_type(object) == kNameType) {
        const char *name = PS_nametext(object.value.name);
        *text = reinterpret_cast<const unsigned char *>(name);
        *length = strlen(name);
        return true;
    }
    return false;
}

bool Equal(const PSObject &a, const PSObject &b) {
    const unsigned char *ta, *tb;
    size_t la, lb;
    // Taken when at least one side is a string, so a string equals a name with the same bytes. Two
    // names skip this and are compared by their value word below; a string against a number falls
    // through to the type test and is unequal.
    if ((PS_type(a) == kStringType || PS_type(b) == kStringType) && TextOf(a, &ta, &la) &&
        TextOf(b, &tb, &lb)) {
        return la == lb && (la == 0 || memcmp(ta, tb, la) == 0);
    }
    if (IsNumber(a) && IsNumber(b)) {
        if (PS_type(a) == kIntegerType && PS_type(b) == kIntegerType) {
            return a.value.integer == b.value.integer;
        }
        // Once a real is involved, numbers closer than 0.00001 are equal, so 1 equals 1.000001.
        // Two integers were compared exactly above.
        return std::fabs(NumberValue(a) - NumberValue(b)) < kEqualNumbers;
    }
    if (PS_type(a) != PS_type(b)) return false;
    switch (PS_type(a)) {
    case kNullType:
    case kMarkType:
        return true;
    case kArrayType:
        // Arrays are equal when they share the same memory and length; two separate arrays with
        // the same elements are not.
        return a.value.array == b.value.array && a.length == b.length;
    case kFileType:
        return a.value.slot == b.value.slot && a.length == b.length;
    case kBooleanType:
        return a.value.boolean == b.value.boolean;
    case kNameType:
    case kSaveType:
    case kDictType:
    case kExtendedType:
        return a.value.word == b.value.word;
    case kOperatorType:
        return PS_samevalue(a, b);
    default:
        return false;
    }
}

// -1, 0 or 1 for two numbers or two strings; false when the operands are neither.
bool Compare(const PSObject &a, const PSObject &b, int *order) {
    if (IsNumber(a) && IsNumber(b)) {
        if (PS_type(a) == kIntegerType && PS_type(b) == kIntegerType) {
            *order = (a.value.integer > b.value.integer) - (a.value.integer < b.value.integer);
        } else {
            // Ordering uses no tolerance, unlike Equal: 1.0 orders below 1.000001 even though eq
            // accepts the pair.
            double x = NumberValue(a), y = NumberValue(b);
            *order = (x > y) - (x < y);
        }
        return true;
    }
    if (PS_type(a) == kStringType && PS_type(b) == kStringType) {
        size_t common = a.length < b.length ? a.length : b.length;
        // The shared length decides first and the lengths break a tie: "ab" and "abc" agree over
        // two bytes, so the shorter one orders first. An empty side skips memcmp and its pointer.
        int bytes = common ? memcmp(a.value.string, b.value.string, common) : 0;
        *order = bytes ? (bytes > 0 ? 1 : -1) : (a.length > b.length) - (a.length < b.length);
        return true;
    }
    return false;
}

PSNameId Relation(int code) {
    if (PSNameId error = ps::need(2)) return error;
    const PSObject &a = ps::operand(1), &b = ps::operand(0);
    bool result;
    if (code == kOpEq || code == kOpNe) {
        // Comparing with the code flips the answer for ne: unequal operands give false == false,
        // which is true.
        result = Equal(a, b) == (code == kOpEq);
    } else if (code == kOpEqCase) {
        if (PS_type(a) != kStringType || PS_type(b) != kStringType) return PSErr.typecheck;
        result = a.length == b.length &&
                 (a.length == 0 ||
                  strncasecmp(reinterpret_cast<const char *>(a.value.string),
                              reinterpret_cast<const char *>(b.value.string), a.length) == 0);
    } else {
        int order;
        // Ordering a number against a string is a typecheck, whereas eq and ne accept operands of
        // different types.
        if (!Compare(a, b, &order)) return PSErr.typecheck;
        switch (code) {
        case kOpGe:
            result = order >= 0;
            break;
        case kOpGt:
            result = order > 0;
            break;
        case kOpLe:
            result = order <= 0;
            break;
        default:
            result = order < 0;
            break;
        }
    }
    // a and b refer to stack slots and the result goes into the slot of a, so everything is read
    // before this point.
    ps::replace(2, PS_makebool(result));
    return 0;
}

PSNameId Logical(int code) {
    if (code == kOpNot) {
        if (PSNameId error = ps::need(1)) return error;
        PSObject &top = ps::operand(0);
        if (PS_type(top) == kBooleanType) {
            top = PS_makebool(!top.value.boolean);
        } else if (PS_type(top) == kIntegerType) {
            top = PS_makeint(~top.value.integer);
        } else {
            return PSErr.typecheck;
        }
        return 0;
    }
    if (PSNameId error = ps::need(2)) return error;
    const PSObject &a = ps::operand(1), &b = ps::operand(0);
    if (code == kOpBitShift) {
        if (!BothIntegers()) return PSErr.typecheck;
        uint32_t value = uint32_t(a.value.integer);
        int32_t shift = b.value.integer;
        // Shifts of 32 bits or more leave nothing of the value (right: its sign).
        uint32_t count = shift < 0 ? 0u - uint32_t(shift) : uint32_t(shift);
        // Positive shifts go left and negative ones right: 1 by 3 gives 8, -8 by -1 gives -4. A
        // right shift is capped at 31 because C++ leaves a shift by 32 or more undefined, so -8 by
        // -40 gives -1.
        int32_t result = shift < 0    ? a.value.integer >> (count < 32 ? count : 31)
                         : count < 32 ? int32_t(value << count)
                                      : 0;
        ps::replace(2, PS_makeint(result));
        return 0;
    }
    bool booleans = PS_type(a) == kBooleanType && PS_type(b) == kBooleanType;
    if (!booleans && !BothIntegers()) return PSErr.typecheck;
    // Booleans are reduced to 0 or 1 first, so xor of two true operands gives 0 whatever nonzero
    // values they hold.
    uint32_t x = booleans ? a.value.boolean != 0 : uint32_t(a.value.integer);
    uint32_t y = booleans ? b.value.boolean != 0 : uint32_t(b.value.integer);
    uint32_t result = code == kOpAnd ? x & y : code == kOpOr ? x | y : x ^ y;
    ps::replace(2, booleans ? PS_makebool(result != 0) : PS_makeint(int32_t(result)));
    return 0;
}

} // namespace

// abs, neg, ceiling, floor, round, truncate, sqrt, cos, sin, ln and log.
PSNameId OpUnary(int code) {
    return Unary(code);
}

PSNameId OpBinary(int code) {
    return Binary(code);
}

PSNameId OpAtan(int) {
    return Atan();
}

PSNameId OpExp(int) {
    return Exp();
}

PSNameId OpRand(int) {
    int high = Rand15();
    // Two draws fill bits 16 to 30 and 0 to 14, so bits 15 and 31 stay clear and the result is
    // never negative. From state 1 the draws are 41 and 18467, giving 2705443. The first draw has
    // its own statement to fix their order.
    ps::push(PS_makeint(int32_t((uint32_t(high) << 16) | uint32_t(Rand15()))));
    return 0;
}

PSNameId OpSrand(int) {
    if (PSNameId error = ps::need(1)) return error;
    if (PS_type(ps::operand(0)) != kIntegerType) return PSErr.typecheck;
    // The integer's bits become the whole state, so the same seed, negative ones included, repeats
    // the same sequence.
    RandState = uint32_t(ps::operand(0).value.integer);
    ps::pop(1);
    return 0;
}

PSNameId OpRrand(int) {
    ps::push(PS_makeint(1));
    return 0;
}

PSNameId OpRelation(int code) {
    return Relation(code);
}

PSNameId OpLogical(int code) {
    return Logical(code);
}
