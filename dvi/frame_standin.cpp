// Stand-in for the main frame's status fields: the fields of control bar 1000 are kept as
// texts (a host may read them) and the mathematics toolbar mode is only noted. Goes when the
// frame lands.
#include "dvi/page_view.h"

#include <map>
#include <string>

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
