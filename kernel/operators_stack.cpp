// Operand stack operators, and the operators that push one constant.
#include "kernel/exec_internal.h"

#include <algorithm>

namespace {

// The depth of the nearest mark below the top, or -1.
int32_t MarkDepth() {
    // Scanning from the top finds the innermost mark first. With mark 5 6 on top, the mark sits at
    // index PSOcount - 3 and the result is 2, the number of objects above it.
    for (int32_t i = PSOcount - 1; i >= 0; --i) {
        if (PS_type(PSOstack[i]) == kMarkType) return PSOcount - 1 - i;
    }
    return -1;
}

PSNameId Roll() {
    if (PSOcount < 2) return PSErr.stackunderflow;
    const PSObject &n_object = ps::operand(1), &j_object = ps::operand(0);
    if (PS_type(n_object) != kIntegerType || PS_type(j_object) != kIntegerType) {
        return PSErr.typecheck;
    }
    int32_t n = n_object.value.integer, j = j_object.value.integer;
    if (n < 0) return PSErr.rangecheck;
    // The two counts don't belong to the n objects. The test comes before PSOcount is lowered, so
    // a failure keeps the operands.
    if (n > PSOcount - 2) return PSErr.stackunderflow;
    PSOcount -= 2;
    if (n == 0) return 0;
    // Brings j into 0 to n - 1 even when it is negative: n = 3 and j = -1 give (-1 + 3) % 3 = 2.
    // The return above keeps n = 0 out of the division.
    int32_t shift = int32_t(((int64_t(j) % n) + n) % n);
    PSObject *first = PSOstack + PSOcount - n;
    // With n = 3 and a shift of 1, a b c becomes c a b, since first + 2 turns into the new first.
    std::rotate(first, first + (n - shift), PSOstack + PSOcount);
    return 0;
}

PSNameId Push(const PSObject &object) {
    PSOstack[PSOcount++] = object;
    return 0;
}

} // namespace

PSNameId OpPop(int) {
    if (PSOcount < 1) return PSErr.stackunderflow;
    --PSOcount;
    return 0;
}

PSNameId OpExch(int) {
    if (PSOcount < 2) return PSErr.stackunderflow;
    std::swap(ps::operand(0), ps::operand(1));
    return 0;
}

PSNameId OpDup(int) {
    if (PSOcount < 1) return PSErr.stackunderflow;
    return Push(ps::operand(0));
}

PSNameId OpIndex(int) {
    if (PSOcount < 1) return PSErr.stackunderflow;
    const PSObject &n = ps::operand(0);
    if (PS_type(n) != kIntegerType) return PSErr.typecheck;
    if (n.value.integer < 0) return PSErr.rangecheck;
    // The index operand occupies a slot too: for a b 1 index, PSOcount is 3, so 1 is the largest
    // index allowed and operand(2) is a.
    if (n.value.integer > PSOcount - 2) return PSErr.stackunderflow;
    ps::operand(0) = ps::operand(n.value.integer + 1);
    return 0;
}

PSNameId OpRoll(int) {
    return Roll();
}

PSNameId OpClear(int) {
    PSOcount = 0;
    return 0;
}

PSNameId OpCount(int) {
    // The count is taken before the push, so it doesn't include itself.
    return Push(PS_makeint(PSOcount));
}

PSNameId OpMark(int) {
    return Push(PS_makeobject(kMarkType));
}

PSNameId OpClearToMark(int) {
    int32_t depth = MarkDepth();
    if (depth < 0) return PSErr.unmatchedmark;
    // Drops the objects above the mark and the mark as well.
    PSOcount -= depth + 1;
    return 0;
}

PSNameId OpCountToMark(int) {
    int32_t depth = MarkDepth();
    if (depth < 0) return PSErr.unmatchedmark;
    // The mark and the objects above it stay below the pushed count.
    return Push(PS_makeint(depth));
}

PSNameId OpTrue(int) {
    return Push(PS_makebool(true));
}

PSNameId OpFalse(int) {
    return Push(PS_makebool(false));
}

PSNameId OpNull(int) {
    return Push(PS_makeobject(kNullType));
}
