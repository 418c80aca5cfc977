// The interpreter's state record and its one reset.
#include "kernel/kernel_internal.h"

#include <memory>

PSKernelState PSKernel;

void PS_resetstate() {
    PS_resetnames();
    PS_vmfree(&PSLocalVM);
    PS_vmfree(&PSGlobalVM);
    std::destroy_at(&PSKernel);
    std::construct_at(&PSKernel);
}
