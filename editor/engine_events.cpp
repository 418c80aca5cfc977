// The hook through which the windows send engine events: until the shell installs its
// dispatcher, an event is only logged and key codes stay as the toolkit gives them.
#include "editor/editor.h"

namespace {

int32_t NoEvent(EditView *, const char *name, int32_t, intptr_t, intptr_t, int32_t, int32_t) {
    LogMessage("WARNING: no event dispatch for ", name);
    return 0;
}

int32_t NoTranslation(int32_t key) {
    return key;
}

} // namespace

EngineEventHooks EngineEventHook = {NoEvent, NoTranslation};
