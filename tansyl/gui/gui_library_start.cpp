// The window classes are registered when the library is loaded (after Tansyl,
// which it links) and unregistered when it is unloaded.
#include "tansyl/gui/message_window.h"

namespace {

__attribute__((constructor)) void gui_library_loaded() {
    RegisterMessageWindowClass(nullptr);
}

__attribute__((destructor)) void gui_library_unloaded() {
    UnregisterMessageWindowClass();
}

} // namespace
