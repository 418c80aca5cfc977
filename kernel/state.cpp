// The interpreter's state record and its one reset.
#include "kernel/kernel_internal.h"
#include "kernel/vm_image_internal.h"

#include <memory>

PSKernelState PSKernel;

void PS_resetstate() {
    PS_closefileslots();
    VMImage_Free();
    PS_freenames();
    PS_vmfree(&PSLocalVM);
    PS_vmfree(&PSGlobalVM);
    // A slot's buffer is kept for the life of the process.
    unsigned char *buffers[kPSFileSlotCount];
    for (int32_t i = 0; i < kPSFileSlotCount; ++i)
        buffers[i] = PSFileSlots[i].buffer;
    uint64_t stores = PSKernel.vm.stores;
    std::destroy_at(&PSKernel);
    std::construct_at(&PSKernel);
    PSKernel.vm.stores = stores + 1;
    for (int32_t i = 0; i < kPSFileSlotCount; ++i)
        PSFileSlots[i].buffer = buffers[i];
}
