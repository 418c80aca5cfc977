/*
 * Translates between toolkit values and the interpreter's operand stack for choosers.
 */
#include "shell/choosers.h"

#include "platform/wx/text_lines.h"

#include <wx/filedlg.h>

#include <algorithm>

wxString ChooserWildcard(std::string filter) {
    // Text after the double zero is ignored: "Text", 0, "*.txt", 0, 0 gives "Text|*.txt".
    size_t end = filter.find(std::string(2, '\0'));
    if (end != std::string::npos) filter.resize(end);
    while (!filter.empty() && filter.back() == 0)
        filter.pop_back();
    std::replace(filter.begin(), filter.end(), '\0', '|');
    return filter.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : LocalText(filter);
}

wxColour ColourOperands() {
    // Depth 0 is the top, hence blue; 300 becomes 255.
    auto channel = [](int32_t depth) { return uint8_t(std::clamp(ps::integer(depth), 0, 255)); };
    return wxColour(channel(2), channel(1), channel(0));
}

PSNameId PushChosenColour(const wxColour &colour) {
    // Checked before the first push, so an error leaves no partial result.
    if (PSNameId error = ps::room(4)) return error;
    ps::push(PS_makeint(colour.Red()));
    ps::push(PS_makeint(colour.Green()));
    ps::push(PS_makeint(colour.Blue()));
    ps::push(PS_makebool(true));
    return 0;
}
