#include "platform/wx/pending_keys.h"

#include <dlfcn.h>
#include <wx/window.h>

#include <vector>

namespace platform {

namespace {

constexpr int kGdkKeyPress = 8, kGdkKeyRelease = 9;
constexpr uint32_t kWmKeyDown = 0x100, kWmKeyUp = 0x101, kKeyUpBits = 0xC0000000u;

// The GDK calls, looked up in the process: the toolkit has loaded them.
struct Gdk {
    void *(*event_get)();
    void (*event_put)(const void *event);
    void (*event_free)(void *event);
    int (*event_type)(const void *event);
    void *(*event_window)(const void *event);
    int (*event_keyval)(const void *event, unsigned *keyval);
    int (*event_keycode)(const void *event, uint16_t *keycode);
    void *(*toplevel)(void *window);
    void *(*widget_window)(void *widget);
};

template <typename F> bool Find(F *slot, const char *name) {
    *slot = reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
    return *slot != nullptr;
}

bool FindGdk(Gdk *gdk) {
    return Find(&gdk->event_get, "gdk_event_get") && Find(&gdk->event_put, "gdk_event_put") &&
           Find(&gdk->event_free, "gdk_event_free") &&
           Find(&gdk->event_type, "gdk_event_get_event_type") &&
           Find(&gdk->event_window, "gdk_event_get_window") &&
           Find(&gdk->event_keyval, "gdk_event_get_keyval") &&
           Find(&gdk->event_keycode, "gdk_event_get_keycode") &&
           Find(&gdk->toplevel, "gdk_window_get_toplevel") &&
           Find(&gdk->widget_window, "gtk_widget_get_window");
}

} // namespace

bool flush_pending_keys(wxWindow *window, KeyMessage *last) {
    Gdk gdk;
    if (!window || !window->GetHandle() || !FindGdk(&gdk)) return false;
    void *own = gdk.widget_window(window->GetHandle());
    if (!own) return false;
    own = gdk.toplevel(own);
    bool removed = false;
    std::vector<void *> kept;
    while (void *event = gdk.event_get()) {
        int type = gdk.event_type(event);
        void *target = gdk.event_window(event);
        if ((type == kGdkKeyPress || type == kGdkKeyRelease) && target &&
            gdk.toplevel(target) == own) {
            unsigned keyval = 0;
            uint16_t keycode = 0;
            gdk.event_keyval(event, &keyval);
            gdk.event_keycode(event, &keycode);
            bool up = type == kGdkKeyRelease;
            *last = {up ? kWmKeyUp : kWmKeyDown, keyval,
                     1u | uint32_t(keycode & 0xFF) << 16 | (up ? kKeyUpBits : 0u)};
            removed = true;
            gdk.event_free(event);
        } else {
            kept.push_back(event);
        }
    }
    for (void *event : kept) {
        gdk.event_put(event); // a copy goes to the end of the queue
        gdk.event_free(event);
    }
    return removed;
}

} // namespace platform
