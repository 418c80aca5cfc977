// The PSGraph operator module: its table, start and dispatch.
#include "graphics/color.h"
#include "graphics/gstate.h"
#include "graphics/hooks.h"
#include "graphics/image_cache.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "graphics/text_internal.h"
#include "kernel/kernel.h"

#include <cstring>

// The operators that PostScript procedures of the start-up file stand in for.
PSNameId PSGraph_Unregistered(int, ps::OperatorCall &) {
    return PSErr.unregistered;
}

namespace {

PS_OPERATOR_TABLES(PSGRAPH_OPERATORS, kPSGraphOperators, kPSGraphHandlers);

constexpr int32_t kPageDeviceEntries = 8;

constexpr ps::OperatorCall *&CurrentCall = PSGraph.currentCall;

int PSGraph_Init() {
    PSGraph_ResetState();
    GStateTypeId = PS_nameid("gstatetype", kPSNameKeep);
    FontTypeId = PS_nameid("fonttype", kPSNameKeep);
    if (!GState_AllocateStores() || !ColorSpace_InitNames()) return 1;
    PSHeldMemory = {GState_HeldAreas};
    PageViewHook.layout->size[0] = PageViewHook.layout->size[1] = 595;
    {
        kernel::GlobalAllocation global;
        GC.PageDevice = PS_newdict(kPageDeviceEntries);
    }
    if (!GC.PageDevice) return 1;
    GC.Background = PackedColor_Make(255, 255, 255);
    PS_resetdictstack();
    PS_initgraphics();
    if (WriterHook->outlineInit) WriterHook->outlineInit();
    return 0;
}

PSNameId PSGraph_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(node, op, [code](ps::OperatorCall &call) {
        ps::OperatorCall *outer = CurrentCall;
        CurrentCall = &call;
        PSNameId result = ps::handle(kPSGraphHandlers, code, call);
        CurrentCall = outer;
        return result;
    });
}

} // namespace

ps::OperatorCall *PSGraph_CurrentCall() {
    return CurrentCall;
}

PSGraphNativeCall::PSGraphNativeCall(const PSObject *op)
    : call{PSExecChain, op}, outer(CurrentCall) {
    CurrentCall = &call;
}

PSGraphNativeCall::~PSGraphNativeCall() {
    CurrentCall = outer;
}

PSOperatorModule PSGraph_Module() {
    return {kPSGraphOperators, PSGraph_Init,    PSGraph_Dispatch,
            PSGraph_Save,      PSGraph_Restore, "PSGraph"};
}
