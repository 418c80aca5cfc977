#include "platform/wx/window_events.h"

#include <dlfcn.h>
#include <wx/event.h>
#include <wx/kbdstate.h>

int Engine_Modifiers(const wxKeyboardState &state, bool withWindowsKey) {
    return (state.RawControlDown() ? 1 : 0) | (state.AltDown() ? 2 : 0) |
           (state.ShiftDown() ? 4 : 0) | (withWindowsKey && state.MetaDown() ? 8 : 0);
}

bool Numeric_Pad_Key(int key) {
    if (key >= WXK_NUMPAD0 && key <= WXK_NUMPAD9) return true;
    switch (key) {
    case WXK_NUMPAD_EQUAL:
    case WXK_NUMPAD_MULTIPLY:
    case WXK_NUMPAD_ADD:
    case WXK_NUMPAD_SEPARATOR:
    case WXK_NUMPAD_SUBTRACT:
    case WXK_NUMPAD_DECIMAL:
    case WXK_NUMPAD_DIVIDE:
        return true;
    default:
        return false;
    }
}

bool Scroll_Event_Code(const wxScrollWinEvent &event, int *code, int32_t *position) {
    wxEventType type = event.GetEventType();
    *position = 0;
    if (type == wxEVT_SCROLLWIN_TOP)
        *code = -3;
    else if (type == wxEVT_SCROLLWIN_BOTTOM)
        *code = 3;
    else if (type == wxEVT_SCROLLWIN_LINEUP)
        *code = -1;
    else if (type == wxEVT_SCROLLWIN_LINEDOWN)
        *code = 1;
    else if (type == wxEVT_SCROLLWIN_PAGEUP)
        *code = -2;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
        *code = 2;
    else if (type == wxEVT_SCROLLWIN_THUMBTRACK || type == wxEVT_SCROLLWIN_THUMBRELEASE)
        *code = 0, *position = event.GetPosition();
    else
        return false;
    return true;
}

uint32_t Current_Event_Time() {
    using EventTime = uint32_t (*)();
    static const auto time =
        reinterpret_cast<EventTime>(dlsym(RTLD_DEFAULT, "gtk_get_current_event_time"));
    return time ? time() : 0;
}
