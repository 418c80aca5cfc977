// Page view input: keys, characters, buttons, pointer motion and the wheel become scrolling,
// caret moves, deletions on the page, mouse tools, or named engine events.
#include "dvi/view/page_view_state.h"
#include "dvi/view/texview.h"
#include "kernel/kernel.h"

#include <wx/utils.h>

#include <cstdlib>

namespace {

// Turns the toolkit's key, character, wheel and mouse events into caret moves, deletions,
// scrolling, mouse tools or named events sent through EngineEventHook. Three pieces of state live
// from one event to the next: UndefinedKey, cleared by each key press and reported on release;
// wheelRotation, the part of a wheel turn not yet scrolled; and the tools bits, which a button
// press sets and which motion and release consult. Handlers call Skip for what they leave to the
// toolkit, and a character typed as text reaches OnChar only that way.
constexpr int kFirstSpecialKey = 300;

int32_t Translate(int key) {
    return EngineEventHook.translateKey(key);
}

// Backspace and Delete on the page.
void DeleteKey(bool backward, int modifiers, int word) {
    if (!DVI_Has_Stop_Points()) return;
    // A selection is left to the engine as a plain key-down event; only a bare caret is handled
    // here, by character or, with word set, by word.
    if (DVI_Has_Selection()) {
        Send_Engine_Event("KeyDown", 2, Translate(backward ? WXK_BACK : WXK_DELETE), modifiers);
        return;
    }
    // Bit 4 is the one OnKeyDown reads as Shift, so Shift with Backspace or Delete asks for a cut.
    int cut = (modifiers & 4) != 0;
    if (backward)
        DVI_Delete_Backward(cut, word);
    else
        DVI_Delete_Forward(cut, word);
}

} // namespace

int32_t Send_Engine_Event(const char *name, int32_t spec, intptr_t a1, intptr_t a2, int32_t a3,
                          int32_t a4) {
    return EngineEventHook.send(nullptr, name, spec, a1, a2, a3, a4);
}

void TeXView::OnChar(wxKeyEvent &event) {
    bool alt = event.AltDown(), ctrl = event.RawControlDown();
    // AltGr arrives as Ctrl and Alt together on some platforms, so the pair counts as text; either
    // of them alone goes on to the toolkit.
    if (alt != ctrl) {
        event.Skip();
        return;
    }
    // The press did yield a character, so OnKeyUp must not report it as undefined.
    UndefinedKey = 0;
    Send_Engine_Event("DVI_UniChar", 1, int32_t(event.GetUnicodeKey() & 0xFFFF));
}

void TeXView::OnKeyUp(wxKeyEvent &event) {
    int key = event.GetKeyCode();
    if (key == WXK_SHIFT) {
        Send_Engine_Event("KeyUp", 32, Translate(WXK_SHIFT), Engine_Modifiers(event, true));
        return;
    }
    // Reported on release rather than on the press, because OnChar may still clear the record in
    // between. Releasing Alt leaves it waiting.
    if (key != WXK_ALT && UndefinedKey != 0) {
        int32_t undefined = UndefinedKey;
        // The low byte and the rest travel apart: 0x0241 goes out as 0x41 and 2.
        Send_Engine_Event("UndefinedKey", 2, undefined & 0xFF, undefined >> 8);
        UndefinedKey = 0;
    }
    event.Skip();
}

void TeXView::OnKeyDown(wxKeyEvent &event) {
    UndefinedKey = 0;
    int key = event.GetKeyCode();
    if (key == WXK_SPACE || key == WXK_SHIFT || key == WXK_ALT || key == WXK_CONTROL) {
        event.Skip();
        return;
    }
    int m = Engine_Modifiers(event, true);
    int shift = (m & 4) ? 1 : 0;
    auto engineKey = [&] { Send_Engine_Event("KeyDown", 2, Translate(key), m); };
    if (!(m & 1)) {
        // Ordinary keys, bare or with Shift, go on to OnChar; handling them here as well would
        // report one press twice. Backspace, Tab, Return, Escape and Delete also lie below the
        // limit but act as commands, so they are held back from this exit.
        if ((m == 0 || m == 4) && key < kFirstSpecialKey && key != WXK_BACK && key != WXK_TAB &&
            key != WXK_RETURN && key != WXK_ESCAPE && key != WXK_DELETE) {
            event.Skip();
            return;
        }
        switch (key) {
        // Unlike the arrows, Home and End have no scrolling to fall back on when the view is not
        // editable.
        case WXK_HOME:
            if (editable) DVI_Caret_Line_Start(shift);
            break;
        case WXK_END:
            if (editable) DVI_Caret_Line_End(shift);
            break;
        case WXK_LEFT:
            // The arrow scrolls when the view is not editable or the caret move returns 0. The
            // sign of Scroll's second argument is the direction, its size the step: 1 for arrows,
            // 2 for the page keys, 3 for Ctrl with an arrow, 4 for a count of wheel lines.
            if (!editable || !DVI_Caret_Left(shift)) Scroll(1, -1, 0);
            break;
        case WXK_RIGHT:
            if (!editable || !DVI_Caret_Right(shift)) Scroll(1, 1, 0);
            break;
        case WXK_UP:
            if (!editable || !DVI_Caret_Up(shift)) Scroll(0, -1, 0);
            break;
        case WXK_DOWN:
            if (!editable || !DVI_Caret_Down(shift)) Scroll(0, 1, 0);
            break;
        case WXK_PAGEUP:
            Scroll(0, -2, 0);
            break;
        case WXK_PAGEDOWN:
            Scroll(0, 2, 0);
            break;
        case WXK_BACK:
            DeleteKey(true, m, 0);
            break;
        case WXK_DELETE:
            DeleteKey(false, m, 0);
            break;
        default:
            engineKey();
            break;
        }
    } else if (editable) {
        LogMessage("INFO: TeXView::OnKeyDown ", "Ctrl+Key in Editing_Mode");
        switch (key) {
        case WXK_BACK:
            DeleteKey(true, m, 1);
            break;
        case WXK_DELETE:
            DeleteKey(false, m, 1);
            break;
        case WXK_LEFT:
            DVI_Caret_Word_Left(shift);
            break;
        case WXK_RIGHT:
            DVI_Caret_Word_Right(shift);
            break;
        default:
            engineKey();
            break;
        }
    } else {
        LogMessage("INFO: TeXView::OnKeyDown ", "Ctrl+Key in View_Mode");
        switch (key) {
        case WXK_LEFT:
            Scroll(1, -3, 0);
            break;
        case WXK_UP:
            Scroll(0, -3, 0);
            break;
        case WXK_DOWN:
            Scroll(0, 3, 0);
            break;
        case WXK_RIGHT:
            Scroll(1, 3, 0);
            break;
        default:
            engineKey();
            break;
        }
    }
    // UndefinedKey was zeroed at the top, so a nonzero value here arose while this press was
    // handled.
    if ((key < kFirstSpecialKey || Numeric_Pad_Key(key)) && (UndefinedKey != 0 || (m & 2)))
        event.Skip();
}

void TeXView::OnMouseWheel(wxMouseEvent &event) {
    int axis = event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL ? 1 : 0;
    int rotation = event.GetWheelRotation(), delta = event.GetWheelDelta();
    if (event.RawControlDown()) {
        Send_Engine_Event("DVI_ZOOM", 3, axis, rotation, delta);
        return;
    }
    // Guards the division below.
    if (delta == 0) return;
    // Fine wheels report less than a notch at a time, so turns are summed and whole notches taken
    // out. With a delta of 120, three events of 50 reach 150: one notch scrolls and 30 stays for
    // the next event.
    wheelRotation += rotation;
    int notches = wheelRotation / delta;
    int lines = event.GetLinesPerAction();
    LogFormat("INFO: TeXView::OnMouseWheel: ",
              "Rotation=%d(Sum=%d), Delta=%d, scroll=%d, lines=%d, axis=%d", rotation,
              int(wheelRotation), delta, notches, lines, axis);
    if (notches == 0) return;
    wheelRotation -= notches * delta;
    // A vertical wheel turned with Shift scrolls sideways; a forward turn (up) shows what lies
    // above or to the left, a horizontal wheel turned right (positive) what lies to the right.
    bool sideways = axis == 1 || event.ShiftDown();
    int forward = axis == 1 ? -notches : notches;
    // A negative line count scrolls one page step, however many notches were turned.
    if (lines < 0) {
        Scroll(sideways, forward > 0 ? -2 : 2, 0);
        return;
    }
    // Two notches of 3 lines make a count of 6; the direction goes in the sign of the step
    // instead.
    int32_t count = std::abs(notches) * lines;
    Scroll(sideways, forward > 0 ? -4 : 4, count);
}

void TeXView::OnMouse(wxMouseEvent &event) {
    int32_t x = event.GetX(), y = event.GetY();
    int m = Engine_Modifiers(event, false);
    char text[256];
    wxEventType type = event.GetEventType();
    if (type == wxEVT_MOTION && !event.Dragging()) {
        int32_t kind = Find_Hyperlink_At(x, y, text, sizeof text);
        if (kind == kRegionDo || kind == kRegionHref || kind == kRegionSource)
            SetCursor(wxCursor(wxCURSOR_HAND));
        else if (kind)
            SetCursor(wxCursor(wxCURSOR_QUESTION_ARROW));
        else
            SetCursor(wxNullCursor);
        if (text[0]) SetControlText(1000, 305, text);
        Show_Pointer_Position(x, y);
    } else if (type == wxEVT_LEFT_DOWN) {
        // A link is followed on the press only when the view is not editable; while editing, the
        // same click places the caret.
        if (!editable && Find_Hyperlink_At(x, y, text, sizeof text)) {
            Follow_Hyperlink(text);
        } else {
            DVI_Set_Caret_At(x, y);
            if (m & 1) {
                track.mode = kTrackSnapshot;
                // The bit is set only if the tool did start, so motion and release pass over one
                // that refused.
                if (Track_Tool_Start(this, x, y)) tools |= kToolTrack;
            } else if (Text_Tool_Start(this, x, y)) {
                tools |= kToolText;
            }
        }
    } else if (type == wxEVT_RIGHT_DOWN) {
        Update_Hyperlink_At(x, y);
        DVI_Set_Caret_At(x, y);
        if (m & 1) {
            track.mode = kTrackZoom;
            if (Track_Tool_Start(this, x, y)) tools |= kToolTrack;
        } else if (Hand_Tool_Start(this, x, y)) {
            tools |= kToolHand;
        }
    } else if (type == wxEVT_MOTION) {
        if (tools & kToolText) Text_Tool(this, x, y, 0);
        if (tools & kToolHand) Hand_Tool(this, x, y, 0);
        if (tools & kToolTrack) Track_Tool(this, x, y, 0);
    } else if (type == wxEVT_LEFT_UP) {
        if (tools & kToolText) {
            tools &= ~kToolText;
            Text_Tool(this, x, y, 1);
            // Equal ends mean that nothing was selected, so the release counts as a click.
            if (textAnchor == textEnd) Send_Engine_Event("DVI_LBUTTONUP", 3, m, x, y);
        } else if (tools & kToolTrack) {
            tools &= ~kToolTrack;
            if (!Track_Tool(this, x, y, 1)) Send_Engine_Event("DVI_LBUTTONUP", 3, m, x, y);
        } else {
            Send_Engine_Event("DVI_LBUTTONUP", 3, m, x, y);
        }
    } else if (type == wxEVT_RIGHT_UP) {
        if (tools & kToolHand) {
            tools &= ~kToolHand;
            Hand_Tool(this, x, y, 1);
            // DVI_RBUTTONUP is for a hand tool that did not move; the other right releases
            // reported here go out as DVI_MBUTTONUP.
            if (!hand.moved) Send_Engine_Event("DVI_RBUTTONUP", 3, m, x, y);
        } else if (tools & kToolTrack) {
            tools &= ~kToolTrack;
            if (!Track_Tool(this, x, y, 1)) Send_Engine_Event("DVI_MBUTTONUP", 3, m, x, y);
        } else {
            Send_Engine_Event("DVI_MBUTTONUP", 3, m, x, y);
        }
    }
    // The toolkit's default handling of a skipped button press gives the window the focus.
    if (PV.changeFocusByClick) event.Skip();
}
