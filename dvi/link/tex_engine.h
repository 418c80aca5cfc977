// The engine library's 27 entries, bound by name, each called through a guard of its name.
#pragma once

#include "engine/ostrex.h"
#include "kernel/kernel.h"

#include <atomic>

// Ties the engine library to the program through one list of names. The list is expanded into the
// slots of TeXEngine here, and into their binding and clearing in Load_TeX_Engine and
// Unload_TeX_Engine. A name added to it must be declared in engine/ostrex.h, which gives the slot
// its function type, and be found in the library under the same spelling. Calls go through
// TEX_CALL, which hands the slot and its name to TeX_Engine_Call; until a library is loaded each
// slot is null.
#define TEX_ENGINE_ENTRIES(X)                                                                      \
    X(StartTeX)                                                                                    \
    X(ContinueTeX)                                                                                 \
    X(RestartTeX)                                                                                  \
    X(InvalidatePages)                                                                             \
    X(Set_SaveState)                                                                               \
    X(Setup_TCX)                                                                                   \
    X(CheckTeXCS)                                                                                  \
    X(SetTeXInterrupt)                                                                             \
    X(DVIBUF_Init)                                                                                 \
    X(DVIBUF_Get)                                                                                  \
    X(GetTeXFontInfo)                                                                              \
    X(Set_Input_Procs)                                                                             \
    X(Set_InputExists_Proc)                                                                        \
    X(Set_Output_Procs)                                                                            \
    X(Set_OutputSeek_Proc)                                                                         \
    X(Set_OutputClose_Proc)                                                                        \
    X(Set_FileReVersion_Proc)                                                                      \
    X(Set_Error_Hook)                                                                              \
    X(Enable_StdIn_Redirection)                                                                    \
    X(Enable_StdOut_Redirection)                                                                   \
    X(RunTeX)                                                                                      \
    X(TeXState)                                                                                    \
    X(StopTeX)                                                                                     \
    X(Set_InputSeek_Proc)                                                                          \
    X(Set_InputClose_Proc)                                                                         \
    X(Set_DVI_Procs)                                                                               \
    X(GetTeXString)

struct TeXEngine {
    // A plain pointer, unlike the slots; the guard tests the slot alone and never reads this.
    void *library = nullptr;
#define TEX_ENGINE_SLOT(name) std::atomic<decltype(&::name)> name{nullptr};
    TEX_ENGINE_ENTRIES(TEX_ENGINE_SLOT)
#undef TEX_ENGINE_SLOT
};

// Calls an entry: without the library or the entry, "ERROR: Yet not inialized call of " with
// its name, and 0.
template <class R, class... Parameters, class... Arguments>
R TeX_Engine_Call(const std::atomic<R (*)(Parameters...)> &slot, const char *name,
                  Arguments... arguments) {
    // Loaded once into a local, so the pointer tested is the one called even if the slot is
    // cleared in between. The acquire pairs with the release stores that bind the slots.
    R (*entry)(Parameters...) = slot.load(std::memory_order_acquire);
    if (!entry) {
        LogMessage("ERROR: Yet not inialized call of ", name);
        // A real entry may return the same zero, so only the log tells the two apart.
        return R{};
    }
    // The arguments have types of their own and convert to the entry's parameters here, so
    // TEX_CALL(Set_SaveState, 2) need not match the declared type exactly.
    return entry(arguments...);
}
// An entry of the link's record (tex_link.h), called by its name.
#define TEX_CALL(name, ...) TeX_Engine_Call(TeXLink.engine.name, #name __VA_OPT__(, ) __VA_ARGS__)
