// The kernel's operator table: the inline operators of the execution loop and the operators
// of the kernel module's dispatch, from the kernel's operator list.
#include "kernel/exec_internal.h"

constexpr PSOperatorEntry PSKernelOperators[kPSKernelOperatorCount + 1] = {
    PSKERNEL_OPERATORS(PS_KERNEL_ROW){0, nullptr}};
static_assert(PS_misfitrow(PSKernelOperators) < 0);
