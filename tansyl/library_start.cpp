// The library's start and end in the process that loads it. A library that
// can't start has told why in a message box; the host program can't run
// without it and ends, as it would when the library refused to load.
#include "tansyl/tansyl.h"

#include <unistd.h>

namespace {

__attribute__((constructor)) void library_loaded() {
    if (!DllEntryPoint(nullptr, kTNSProcessAttach, nullptr)) _exit(1);
}

__attribute__((destructor)) void library_unloaded() {
    DllEntryPoint(nullptr, kTNSProcessDetach, nullptr);
}

} // namespace
