// The window classes of the process: names that dialogs create windows by.
#include "tansyl/gui/message_window.h"

#include <vector>

namespace {

struct WindowClass {
    wxString name;
    TNSWindowFactory factory;
};

// Kept for the life of the process: classes are unregistered at unload, after
// other static objects may have gone.
std::vector<WindowClass> &window_classes() {
    static auto *classes = new std::vector<WindowClass>;
    return *classes;
}

std::vector<WindowClass>::iterator find_class(const wxString &name) {
    std::vector<WindowClass> &classes = window_classes();
    for (auto it = classes.begin(); it != classes.end(); ++it)
        if (it->name.IsSameAs(name, false)) return it;
    return classes.end();
}

} // namespace

bool TNSRegisterWindowClass(const wxString &name, TNSWindowFactory factory) {
    if (name.empty() || !factory || find_class(name) != window_classes().end()) return false;
    window_classes().push_back({name, factory});
    return true;
}

bool TNSUnregisterWindowClass(const wxString &name) {
    auto it = find_class(name);
    if (it == window_classes().end()) return false;
    window_classes().erase(it);
    return true;
}

wxWindow *TNSCreateWindow(const wxString &class_name, wxWindow *parent, wxWindowID id,
                          const wxPoint &pos, const wxSize &size, long style) {
    auto it = find_class(class_name);
    return it == window_classes().end() ? nullptr : it->factory(parent, id, pos, size, style);
}
