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

// The rows and the handlers come from one list, so a code indexes both arrays alike;
// PSGraph_Dispatch depends on that.
PS_OPERATOR_TABLES(PSGRAPH_PAGE_VIEW_OPERATORS, kPSGraphOperators, kPSGraphHandlers);

// The button-face build: its own codes, closed up, and the page-view code of each.
#define PSGRAPH_FACES_CODE(code, name, handler, access) kFaces##code,
// Numbers the rows from 0 in list order, so the last enumerator equals the number of rows.
enum PSGraphFacesCode : int { PSGRAPH_FACES_OPERATORS(PSGRAPH_FACES_CODE) kFacesOperatorCount };
#define PSGRAPH_FACES_TABLE_ROW(code, name, handler, access) {kFaces##code, name, kPS##access},
constexpr PSOperatorEntry kFacesOperators[] = {
    PSGRAPH_FACES_OPERATORS(PSGRAPH_FACES_TABLE_ROW){0, nullptr}};
static_assert(PS_misfitrow(kFacesOperators) < 0);
constexpr ps::Handler kFacesHandlers[] = {PSGRAPH_FACES_OPERATORS(PS_OPERATOR_HANDLER)};
// Indexed by a button-face code. Handlers shared by both builds thus see one set of codes.
constexpr int kFacesPageViewCodes[] = {PSGRAPH_FACES_OPERATORS(PS_OPERATOR_CODE)};
static_assert(kFacesOperatorCount == kPSGraphOperatorCount - 8);
static_assert(kFacesPageViewCodes[kFaceskOpSetBBox - 1] == kOpCCITTFaxDecode);

constexpr int32_t kPageDeviceEntries = 8;

constexpr ps::OperatorCall *&CurrentCall = PSGraph.currentCall;

// Returns 0 on success and 1 when an allocation or the colour names fail. The reset must come
// first, since it would wipe the type names, stores and page dictionary set up after it.
int PSGraph_Init() {
    PSGraph_ResetState();
    GStateTypeId = PS_nameid("gstatetype", kPSNameKeep);
    FontTypeId = PS_nameid("fonttype", kPSNameKeep);
    if (!GState_AllocateStores() || !ColorSpace_InitNames()) return 1;
    PSHeldMemory = {GState_HeldAreas};
    PageViewHook.layout->size[0] = PageViewHook.layout->size[1] = 595;
    {
        // The guard lives only for this block, so just the page-device dictionary is made under
        // it.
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

// Runs handler with code while the call is current; unregistered without a handler.
PSNameId Run(ps::Handler handler, int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(node, op, [handler, code](ps::OperatorCall &call) {
        if (!handler) return PSErr.unregistered;
        // Handlers can nest: the inner run puts the outer call back when it returns, so the outer
        // handler still finds its own call current.
        ps::OperatorCall *outer = CurrentCall;
        CurrentCall = &call;
        PSNameId result = handler(code, call);
        CurrentCall = outer;
        return result;
    });
}

// A code outside the table becomes a null handler, which Run answers with unregistered, so the
// array is not read out of bounds.
PSNameId PSGraph_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    bool known = code >= 0 && code < kPSGraphOperatorCount;
    return Run(known ? kPSGraphHandlers[code] : nullptr, code, node, op);
}

// Picks the handler by the button-face code but passes it the page-view code. An unknown code is
// passed on unchanged and ends as unregistered.
PSNameId PSGraph_DispatchFaces(int code, const PSExecNode *node, const PSObject *op) {
    bool known = code >= 0 && code < kFacesOperatorCount;
    return Run(known ? kFacesHandlers[code] : nullptr, known ? kFacesPageViewCodes[code] : code,
               node, op);
}

} // namespace

ps::OperatorCall *PSGraph_CurrentCall() {
    return CurrentCall;
}

// Makes a call current for native code that enters without Run. The record keeps a pointer into
// this object, so nested ones must end in reverse order of their creation.
PSGraphNativeCall::PSGraphNativeCall(const PSObject *op)
    : call{PSExecChain, op}, outer(CurrentCall) {
    CurrentCall = &call;
}

PSGraphNativeCall::~PSGraphNativeCall() {
    CurrentCall = outer;
}

// The table and the dispatcher must be chosen together, because each table numbers its codes
// differently.
PSOperatorModule PSGraph_Module(PSGraphVariant variant) {
    if (variant == PSGraphVariant::kButtonFaces)
        return {kFacesOperators, PSGraph_Init,    PSGraph_DispatchFaces,
                PSGraph_Save,    PSGraph_Restore, "PSGraph"};
    return {kPSGraphOperators, PSGraph_Init,    PSGraph_Dispatch,
            PSGraph_Save,      PSGraph_Restore, "PSGraph"};
}
