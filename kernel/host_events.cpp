// The host's event hook, lockouts and GUI parameters.
#include "kernel/host_events.h"

#include "kernel/kernel.h"

#include <map>
#include <string>

namespace {

// Stands in until a host installs its own dispatch: the event is logged and answered with 0.
int32_t NoEvent(EditView *, const char *name, int32_t, intptr_t, intptr_t, int32_t, int32_t) {
    LogMessage("WARNING: no event dispatch for ", name);
    return 0;
}

int32_t NoTranslation(int32_t key) {
    return key;
}

constexpr int kStatusBar = 1000;

// The map is built on first use, so it does not depend on the order in which globals are
// initialized.
std::map<int, std::string> &StatusFields() {
    static std::map<int, std::string> fields;
    return fields;
}

StatusFieldHooks KeptFields() {
    // A std::string can't be made from a null pointer, so null text is kept as an empty string.
    return {[](int control, const char *text) { StatusFields()[control] = text ? text : ""; },
            [](int control) {
                // A lookup with find adds no entry for an unset control. The pointer returned for
                // a set one holds only until that field is set again.
                auto found = StatusFields().find(control);
                return found == StatusFields().end() ? "" : found->second.c_str();
            }};
}

StatusFieldHooks StatusField = KeptFields();

constexpr ControlTextMappingTable Identity() {
    ControlTextMappingTable table = {};
    for (int i = 0; i < 256; ++i)
        table.map[i] = uint16_t(i);
    return table;
}

} // namespace

EngineEventHooks EngineEventHook = {NoEvent, NoTranslation};
int32_t PaintNesting = 0;
int32_t PrintingFlag = 0;
int32_t UndefinedKey = 0;
ControlTextMappingTable ControlTextMappingA = Identity(), ControlTextMappingB = Identity();

// Each null hook falls back separately to the kept map; passing both as null restores the initial
// behaviour.
void SetStatusFieldHooks(const StatusFieldHooks &hooks) {
    StatusField.set = hooks.set ? hooks.set : KeptFields().set;
    StatusField.get = hooks.get ? hooks.get : KeptFields().get;
}

void SetControlText(int bar, int control, const char *text) {
    if (bar == kStatusBar) StatusField.set(control, text);
}

const char *GetControlText(int bar, int control) {
    return bar == kStatusBar ? StatusField.get(control) : "";
}

void GUI_Parameters_Init() {
    ControlTextMappingA = ControlTextMappingB = Identity();
    static bool registered = false;
    // The tables are reset on every call, but registration is repeated only until it returns
    // nonzero.
    if (!registered) registered = PS_registeroptint("UndefinedKey", &UndefinedKey) != 0;
}
