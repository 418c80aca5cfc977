// What the GUI module keeps for the editor windows: the UndefinedKey parameter and the two
// control text mappings (identities with mode 0 at the start), which the module's guimappings
// hands to PostScript.
#include "editor/editor.h"

namespace {

constexpr ControlTextMappingTable Identity() {
    ControlTextMappingTable table = {};
    for (int i = 0; i < 256; ++i)
        table.map[i] = uint16_t(i);
    return table;
}

} // namespace

int32_t UndefinedKey = 0;
ControlTextMappingTable ControlTextMappingA = Identity(), ControlTextMappingB = Identity();

void GUI_Parameters_Init() {
    ControlTextMappingA = ControlTextMappingB = Identity();
    static bool registered = false;
    if (!registered) registered = PS_registeroptint("UndefinedKey", &UndefinedKey) != 0;
}
