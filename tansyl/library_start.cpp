// The library's start and end in the process that loads it. A library that
// can't start has told why in a message box; the host program can't run
// without it and ends, as it would when the library refused to load.
#include "tansyl/tansyl.h"

#include <cstdlib>

namespace {

// Runs before the dynamic initialisation of the library's globals, in every build
// and link order: what the start reaches is constant-initialised or made on first use.
__attribute__((constructor(101))) void library_loaded() {
    if (!DllEntryPoint(nullptr, kTNSProcessAttach, nullptr)) std::_Exit(1);
}

__attribute__((destructor)) void library_unloaded() {
    DllEntryPoint(nullptr, kTNSProcessDetach, nullptr);
}

} // namespace
