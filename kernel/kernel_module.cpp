// The kernel module's dispatch routine. Its operators (string decoding, file positions,
// resources, named parameters, text, system, profile and registry access, Tansyl, the
// ciphers) are not built yet: every code answers unregistered.
#include "kernel/kernel_internal.h"

PSNameId PSKernel_Dispatch(int, const PSExecNode *node, const PSObject *op) {
    PSLastError = PSErr.unregistered;
    return PS_error(PSErr.unregistered, node, op);
}
