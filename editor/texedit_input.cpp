// TeXEdit's input: keys, characters, mouse buttons and the wheel become engine events for the
// window's view; the wheel scrolls.
#include "editor/editor_internal.h"
#include "editor/texedit.h"

#include <wx/toplevel.h>

#include <cstdlib>

namespace {

// Turns the toolkit's input into named events that go to the engine through EngineEventHook. A key
// passes through three handlers: OnKeyDown clears UndefinedKey, sends the key and then decides
// whether the toolkit may go on to make a character; OnChar sends that character; OnKeyUp reports
// what is still left in UndefinedKey. m_keyNesting is raised while a key-down is being sent, so
// that OnChar drops characters that arrive meanwhile. The wheel scrolls the window directly,
// except with control held.
constexpr int kFirstSpecialKey = 300;

int32_t Send(EditView *view, const char *name, int32_t spec, int32_t a1 = 0, int32_t a2 = 0,
             int32_t a3 = 0) {
    return EngineEventHook.send(view, name, spec, a1, a2, a3, 0);
}

} // namespace

void TeXEdit::OnKeyDown(wxKeyEvent &event) {
    UndefinedKey = 0;
    int key = event.GetKeyCode();
    int m = Engine_Modifiers(event, true);
    // Skipped without a KeyDown, so a plain space reaches the engine once, as a UniChar.
    if (key == WXK_SPACE || key == WXK_SHIFT || key == WXK_ALT || key == WXK_CONTROL) {
        event.Skip();
        return;
    }
    if ((m & 1) && key == WXK_TAB) {
        // The main frame moves the focus between the pages.
        if (wxWindow *frame = wxGetTopLevelParent(this)) wxPostEvent(frame, event);
        return;
    }
    if (key == 0) {
        event.Skip();
        return;
    }
    ++m_keyNesting;
    Send(m_view, "KeyDown", 2, EngineEventHook.translateKey(key), m);
    --m_keyNesting;
    // Returning without Skip keeps the toolkit from making a character of a key it has just sent.
    if (key >= kFirstSpecialKey && !Numeric_Pad_Key(key)) return;
    if (UndefinedKey != 0 || (m & 2)) event.Skip();
}

void TeXEdit::OnChar(wxKeyEvent &event) {
    if (m_keyNesting) {
        edit_message("WARNING: TeXEdit::OnChar ", "nested processing...", 4);
        return;
    }
    // Exactly one of the two held means a shortcut; both together pass, because AltGr characters
    // arrive that way on Windows.
    if (event.AltDown() != event.RawControlDown()) {
        event.Skip();
        return;
    }
    UndefinedKey = 0;
    Send(m_view, "UniChar", 1, int32_t(event.GetUnicodeKey() & 0xFFFF));
}

void TeXEdit::OnKeyUp(wxKeyEvent &event) {
    if (UndefinedKey != 0) {
        int32_t undefined = UndefinedKey;
        // The low byte and the rest go separately: 0x1041 is sent as 0x41 and 0x10.
        Send(m_view, "UndefinedKey", 2, undefined & 0xFF, undefined >> 8);
    }
    UndefinedKey = 0;
    event.Skip();
}

void TeXEdit::OnMouse(wxMouseEvent &event) {
    // A double click counts as one more press; movement without a button matches no test and sends
    // nothing.
    const char *name = event.Dragging()      ? "MOUSEMOVE"
                       : event.LeftDown()    ? "LBUTTONDOWN"
                       : event.LeftUp()      ? "LBUTTONUP"
                       : event.RightDown()   ? "RBUTTONDOWN"
                       : event.RightUp()     ? "RBUTTONUP"
                       : event.MiddleDown()  ? "MBUTTONDOWN"
                       : event.MiddleUp()    ? "MBUTTONUP"
                       : event.LeftDClick()  ? "LBUTTONDOWN"
                       : event.RightDClick() ? "RBUTTONDOWN"
                                             : nullptr;
    if (name) {
        int32_t x = event.GetX(), y = event.GetY();
        int32_t row = y / CellMetrics.height;
        // The margin needs its own case because division truncates towards zero: with margin 20
        // and width 8, x = 15 would give -5 / 8 = 0, the first text column.
        int32_t column =
            x < CellMetrics.left_margin ? -1 : (x - CellMetrics.left_margin) / CellMetrics.width;
        Send(m_view, name, 3, Engine_Modifiers(event, false), row, column);
    }
    event.Skip();
}

void TeXEdit::OnMouseWheel(wxMouseEvent &event) {
    int axis = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? 1 : 0;
    int32_t rotation = event.GetWheelRotation(), delta = event.GetWheelDelta();
    if (event.RawControlDown()) {
        Send(nullptr, "ZOOM", 3, axis, rotation, delta);
        return;
    }
    if (delta == 0) return;
    // Small turns add up until they make a whole step: with delta 120, three turns of 50 give 150,
    // so n is 1 and 30 is kept for the next event.
    m_wheelRotation += rotation;
    int32_t n = m_wheelRotation / delta;
    if (n == 0) return;
    m_wheelRotation -= n * delta;
    int32_t lines = event.GetLinesPerAction();
    if (lines == -1) {
        for (int32_t i = 0; i < std::abs(n); ++i)
            Scroll(axis, n > 0 ? -2 : 2, 0);
    } else if (n > 0) {
        // Codes -4 and 4 carry the direction, so the distance is passed as a positive number in
        // both branches.
        Scroll(axis, -4, n * lines);
    } else {
        Scroll(axis, 4, -n * lines);
    }
}
