// Stand-in for the main frame and the GUI module: the status fields of control bar 1000 are
// kept as texts (a host may read them), the mathematics toolbar mode is only noted, and
// UndefinedKey is a plain variable; a view is given no window of its own. Goes when the frame
// lands.
#include "dvi/page_view.h"

#include <map>
#include <string>

int32_t UndefinedKey = 0;

namespace {

constexpr int kStatusBar = 1000;

std::map<int, std::string> &StatusFields() {
    static std::map<int, std::string> fields;
    return fields;
}

int MathMode = 0;

} // namespace

void SetControlText(int bar, int control, const char *text) {
    if (bar == kStatusBar) StatusFields()[control] = text ? text : "";
}

const char *GetControlText(int bar, int control) {
    if (bar != kStatusBar) return "";
    auto found = StatusFields().find(control);
    return found == StatusFields().end() ? "" : found->second.c_str();
}

void SetMathToolbarMode(int math, const char *) {
    MathMode = math;
}

int AttachWindow(EditView *, int, int, int, int, int) {
    return 1;
}
