// TeXEdit: the window of an editor page. It paints its view's rows into a backing bitmap of
// its client size, in the colours the line lexer gives each character, and copies the bitmap
// to the screen; the marks drawn with XOR (the static caret) are applied to the bitmap's
// pixels, so drawing one twice removes it. Keys, characters, buttons and the wheel become
// engine events.
#pragma once

#include "editor/editor.h"
#include "platform/gdi/gdi.h"
#include "platform/wx/window_events.h"

#include <wx/control.h>
// after wx/control.h, which it needs
#include <wx/caret.h>

class TeXEdit : public wxControl {
  public:
    TeXEdit(); // only logs: a usable window needs its view
    TeXEdit(wxWindow *parent, EditView *view, wxWindowID id, const wxPoint &position,
            const wxSize &size, void *owner);
    ~TeXEdit() override;

    void *m_owner = nullptr; // the creator's pane manager, not used here
    EditView *m_view = nullptr;
    int32_t m_wheelRotation = 0;
    int32_t m_hasFocus = 0;
    int32_t m_keyNesting = 0;

    // The cell from the display font.
    static void Calculate_Cell();
    void MoveCaret(int32_t x, int32_t y, int32_t width, int32_t height);
    // The rectangle around the caret, inverted in the backing bitmap (twice removes it).
    void DrawStaticCaret();
    void Scroll(int horizontal, int code, int32_t position);
    // Asks for a rectangle to be painted again (width and height 0: the whole window).
    void Invalidate(int32_t x, int32_t y, int32_t width, int32_t height);
    // Paints what is invalid onto the screen at once, and only this window: the rest of the
    // frame paints in the toolkit's next cycle.
    void PaintNow();
    // The backing bitmap, with what is invalid painted.
    gdi::DC &Painted();
    // Paints the rows that meet the rectangle into the bitmap.
    void PaintRows(gdi::DC &dc, int32_t top, int32_t bottom, int32_t right);

    void OnKeyDown(wxKeyEvent &event);
    void OnKeyUp(wxKeyEvent &event);
    void OnChar(wxKeyEvent &event);
    void OnMouse(wxMouseEvent &event);
    void OnMouseWheel(wxMouseEvent &event);
    void OnSize(wxSizeEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnEraseBackground(wxEraseEvent &event);
    void OnScroll(wxScrollWinEvent &event);
    void OnFocus(wxFocusEvent &event);

  private:
    gdi::DC &Backing();
    // Puts a rectangle of the bitmap onto the screen: now with PaintNow, or with the
    // toolkit's paint once the event that asked for it is over.
    void Unshown(const gdi::Rect &rect);
    gdi::DCPtr m_backing;
    gdi::Rect m_dirty;   // what the bitmap must paint again, empty when right <= left
    gdi::Rect m_unshown; // what the screen shows older than the bitmap
    bool m_refreshAsked = false;
    wxDECLARE_DYNAMIC_CLASS(TeXEdit);
    wxDECLARE_EVENT_TABLE();
};

// The window that shows a view, or null.
inline TeXEdit *View_Window(const EditView *view) {
    return view ? static_cast<TeXEdit *>(view->window) : nullptr;
}

// The title of the notebook page of a buffer's window: the file's name without its folder.
wxString Page_Title(const EditBuffer *buffer);

// Installs the windows' side of the editor's hooks (ScrInit).
void ScrInitHooks();

// The display font as the drawing layer realised it (made again when the font changes).
const gdi::Font *Display_Font();
// A colour slot as a drawing colour.
gdi::Color Slot_Color(int slot);
