// The calls of the page view and the typesetting link into the main frame's status fields and
// toolbars, through the hooks the frame installs. Without a frame the status fields of control
// bar 1000 are kept as texts (a host may read them) and the mathematics mode is only noted.
#include "dvi/view/page_view.h"

#include <map>
#include <string>

namespace {

constexpr int kStatusBar = 1000;

std::map<int, std::string> &StatusFields() {
    static std::map<int, std::string> fields;
    return fields;
}

int MathMode = 0;

FrameHooks Defaults() {
    return {
        [](int control, const char *text) { StatusFields()[control] = text ? text : ""; },
        [](int control) {
            auto found = StatusFields().find(control);
            return found == StatusFields().end() ? "" : found->second.c_str();
        },
        [](int math) { MathMode = math; },
    };
}

FrameHooks Frame = Defaults();

} // namespace

void SetFrameHooks(const FrameHooks &hooks) {
    FrameHooks defaults = Defaults();
    Frame.setStatusText = hooks.setStatusText ? hooks.setStatusText : defaults.setStatusText;
    Frame.statusText = hooks.statusText ? hooks.statusText : defaults.statusText;
    Frame.setMathToolbarMode =
        hooks.setMathToolbarMode ? hooks.setMathToolbarMode : defaults.setMathToolbarMode;
}

void SetControlText(int bar, int control, const char *text) {
    if (bar == kStatusBar) Frame.setStatusText(control, text);
}

const char *GetControlText(int bar, int control) {
    return bar == kStatusBar ? Frame.statusText(control) : "";
}

void SetMathToolbarMode(int math, const char *) {
    Frame.setMathToolbarMode(math);
}
