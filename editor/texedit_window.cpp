// TeXEdit: construction, the backing bitmap and what must be painted again, the paint
// handler, size and focus, the caret and the static caret, and scrolling.
#include "editor/editor_internal.h"
#include "editor/texedit.h"
#include "platform/wx/surface_paint.h"

#include <wx/dcclient.h>

#include <algorithm>
#include <cstdio>

// Keeps bitmap and screen in step through two rectangles: m_dirty is what the bitmap must paint
// again, m_unshown what the screen has yet to receive. Invalidate widens both; Painted empties the
// first by painting rows, and PaintNow or a deferred refresh empties the second. The static caret
// stands in the bitmap while the window lacks the focus, so code that moves it or paints beneath
// it takes it off first and draws it again afterwards. Scroll shifts the finished pixels and
// invalidates just the strip laid bare.
wxIMPLEMENT_DYNAMIC_CLASS(TeXEdit, wxControl);

// clang-format off
wxBEGIN_EVENT_TABLE(TeXEdit, wxControl)
    EVT_KEY_DOWN(TeXEdit::OnKeyDown)
    EVT_KEY_UP(TeXEdit::OnKeyUp)
    EVT_CHAR(TeXEdit::OnChar)
    EVT_MOUSEWHEEL(TeXEdit::OnMouseWheel)
    EVT_LEFT_DOWN(TeXEdit::OnMouse)
    EVT_LEFT_UP(TeXEdit::OnMouse)
    EVT_LEFT_DCLICK(TeXEdit::OnMouse)
    EVT_MIDDLE_DOWN(TeXEdit::OnMouse)
    EVT_MIDDLE_UP(TeXEdit::OnMouse)
    EVT_MIDDLE_DCLICK(TeXEdit::OnMouse)
    EVT_RIGHT_DOWN(TeXEdit::OnMouse)
    EVT_RIGHT_UP(TeXEdit::OnMouse)
    EVT_RIGHT_DCLICK(TeXEdit::OnMouse)
    EVT_MOUSE_AUX1_DOWN(TeXEdit::OnMouse)
    EVT_MOUSE_AUX1_UP(TeXEdit::OnMouse)
    EVT_MOUSE_AUX1_DCLICK(TeXEdit::OnMouse)
    EVT_MOUSE_AUX2_DOWN(TeXEdit::OnMouse)
    EVT_MOUSE_AUX2_UP(TeXEdit::OnMouse)
    EVT_MOUSE_AUX2_DCLICK(TeXEdit::OnMouse)
    EVT_MOTION(TeXEdit::OnMouse)
    EVT_LEAVE_WINDOW(TeXEdit::OnMouse)
    EVT_ENTER_WINDOW(TeXEdit::OnMouse)
    EVT_SIZE(TeXEdit::OnSize)
    EVT_PAINT(TeXEdit::OnPaint)
    EVT_ERASE_BACKGROUND(TeXEdit::OnEraseBackground)
    EVT_SCROLLWIN(TeXEdit::OnScroll)
    EVT_SET_FOCUS(TeXEdit::OnFocus)
    EVT_KILL_FOCUS(TeXEdit::OnFocus)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {

    constexpr int kCaretWidth = 3, kCaretHeight = 10, kCaretHidden = -10;
    // XOR with white flips each colour bit: 0x00FF00 becomes 0xFF00FF, and a second pass restores
    // it.
    constexpr gdi::Color kStaticCaret = 0xFFFFFF;

    // Gives the box around both, which can cover more than the two together. Empty rectangles are
    // passed over, or the cleared {0, 0, 0, 0} would stretch {50, 60, 90, 80} to the window's
    // corner.
    gdi::Rect Union(const gdi::Rect &a, const gdi::Rect &b) {
        if (a.right <= a.left || a.bottom <= a.top) return b;
        if (b.right <= b.left || b.bottom <= b.top) return a;
        return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
    }

} // namespace

TeXEdit::TeXEdit() {
    edit_message("ERROR: TeXEdit default constructor failed.", "", 5);
}

TeXEdit::TeXEdit(wxWindow *parent, EditView *view, wxWindowID id, const wxPoint &position,
                 const wxSize &size, void *owner)
    : wxControl(parent, id, position, size,
                wxHSCROLL | wxVSCROLL | wxBORDER_NONE | wxWANTS_CHARS | wxCLIP_CHILDREN),
      m_owner(owner), m_view(view) {
    // Tells the toolkit that the paint handler draws the whole background, so it does not erase it
    // first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    platform::keep_default_attributes(*this);
    if (m_view) m_view->window = this;
    auto *caret = new wxCaret(this, kCaretWidth, kCaretHeight);
    SetCaret(caret);
    // The caret is shown but placed outside the window: the static caret's code asks IsVisible,
    // which must hold before MoveCaret first gives it a real place.
    caret->Move(kCaretHidden, kCaretHidden);
    caret->Show();
}

TeXEdit::~TeXEdit() {
    if (m_view) {
        // The window owns its view. Both links are cut before the view is freed, so nothing
        // reached from view_free can find this half-destroyed window through them.
        m_view->window = nullptr;
        EditView *view = m_view;
        m_view = nullptr;
        view_free(view);
    }
}

gdi::DC &TeXEdit::Backing() {
    wxSize size = GetClientSize();
    // A window can have a client size of 0, so the bitmap keeps at least one pixel each way.
    int w = std::max(size.GetWidth(), 1), h = std::max(size.GetHeight(), 1);
    if (!m_backing || gdi::ImageWidth(*m_backing) != w || gdi::ImageHeight(*m_backing) != h) {
        m_backing = gdi::CreateImageDC(w, h, 96);
        // A new bitmap holds nothing of the old one, so all of it must be painted. The old one is
        // released here, and references to it from earlier calls end with it.
        m_dirty = {0, 0, w, h};
    }
    return *m_backing;
}

void TeXEdit::Invalidate(int32_t x, int32_t y, int32_t width, int32_t height) {
    wxSize size = GetClientSize();
    gdi::Rect rect = width == 0 && height == 0 ? gdi::Rect{0, 0, size.GetWidth(), size.GetHeight()}
                                               : gdi::Rect{x, y, x + width, y + height};
    m_dirty = Union(m_dirty, rect);
    Unshown(rect);
}

void TeXEdit::Unshown(const gdi::Rect &rect) {
    m_unshown = Union(m_unshown, rect);
    // One callback at a time is enough, since later rectangles widen m_unshown until it runs. If
    // PaintNow has emptied m_unshown by then, the callback asks for nothing.
    if (m_refreshAsked) return;
    m_refreshAsked = true;
    // An event that ends with the update pass has shown it already: asking the toolkit at
    // once would paint the panes' frame around the window too, each key.
    CallAfter([this] {
        m_refreshAsked = false;
        gdi::Rect box = m_unshown;
        m_unshown = {};
        if (box.right > box.left && box.bottom > box.top)
            RefreshRect(wxRect(box.left, box.top, box.right - box.left, box.bottom - box.top),
                        false);
    });
}

void TeXEdit::PaintNow() {
    gdi::Rect box = m_unshown;
    // While the window is hidden m_unshown is left as it is, so the pending callback still finds
    // it.
    if (box.right <= box.left || box.bottom <= box.top || !IsShownOnScreen()) return;
    m_unshown = {};
    gdi::DC &image = Painted();
    // The rectangle may come from a larger window or reach past the edges, so it is cut to the
    // bitmap as it is now.
    box = {std::max(box.left, 0), std::max(box.top, 0), std::min(box.right, gdi::ImageWidth(image)),
           std::min(box.bottom, gdi::ImageHeight(image))};
    if (box.right <= box.left || box.bottom <= box.top) return;
    wxRect rect(box.left, box.top, box.right - box.left, box.bottom - box.top);
    bool painted;
    {
        wxCaretSuspend caret(this); // shown again over the new pixels, once they are drawn
        wxClientDC dc(this);
        painted = platform::paint_image(dc, image, rect.x, rect.y, rect.width, rect.height);
    }
    // When the direct copy fails, the same rectangle is left to the toolkit's own paint cycle.
    if (!painted) RefreshRect(rect, false);
    platform::flush_display();
}

gdi::DC &TeXEdit::Painted() {
    gdi::DC &dc = Backing();
    if (m_dirty.right > m_dirty.left && m_dirty.bottom > m_dirty.top) {
        // Without the focus the static caret is part of the bitmap. It comes off before rows are
        // painted and goes back on after; otherwise, where the rows miss it, the closing XOR would
        // erase it instead of drawing it.
        bool marker = !m_hasFocus && GetCaret() && GetCaret()->IsVisible();
        if (marker) DrawStaticCaret();
        gdi::Rect box = m_dirty;
        // Cleared before the painting, so a rectangle invalidated meanwhile is kept for the next
        // call.
        m_dirty = {};
        PaintRows(dc, std::max(box.top, 0), std::min(box.bottom, gdi::ImageHeight(dc)),
                  std::min(box.right, gdi::ImageWidth(dc)));
        if (marker) DrawStaticCaret();
    }
    return dc;
}

void TeXEdit::OnPaint(wxPaintEvent &) {
    // Needed even if nothing were drawn: on Windows a paint event handled without a wxPaintDC
    // leaves the region invalid, and the event comes again.
    wxPaintDC dc(this);
    gdi::DC &image = Painted();
    wxRect box = GetUpdateRegion().GetBox();
    platform::paint_image(dc, image, box.x, box.y, box.width, box.height);
}

// Left empty on purpose: the bitmap covers the client area, and erasing before the copy would
// flicker.
void TeXEdit::OnEraseBackground(wxEraseEvent &) {}

void TeXEdit::OnSize(wxSizeEvent &event) {
    if (m_view) {
        // The view's size comes first, then the scroll bars that depend on it. The bitmap is not
        // resized here; Backing makes a new one when it next finds the sizes different.
        ScrUpdateViewSize(this, m_view);
        ScrUpdateScrollBars(m_view);
    }
    Invalidate(0, 0, 0, 0);
    event.Skip();
}

void TeXEdit::OnFocus(wxFocusEvent &event) {
    bool gained = event.GetEventType() == wxEVT_SET_FOCUS;
    edit_message("INFO: TeXEdit::OnFocus ", gained ? "SET" : "KILL", 2);
    wxCaret *caret = GetCaret();
    // One XOR serves both directions, drawing the mark when the focus goes and removing it when it
    // comes. A repeated event of the same kind must therefore not reach it, or the mark would be
    // inverted wrongly.
    if (caret && caret->IsVisible() && m_hasFocus != int32_t(gained)) {
        m_hasFocus = gained;
        DrawStaticCaret();
        Refresh(false);
    } else {
        m_hasFocus = gained;
    }
    event.Skip();
}

void TeXEdit::DrawStaticCaret() {
    wxCaret *caret = GetCaret();
    if (!caret || !m_backing) return;
    wxPoint at = caret->GetPosition();
    wxSize size = caret->GetSize();
    // One pixel wider than the caret on each side: a 3 by 10 caret at (40, 32) gives 5 by 12
    // pixels at (39, 31).
    gdi::XorPixels(*m_backing, at.x - 1, at.y - 1, size.GetWidth() + 2, size.GetHeight() + 2,
                   kStaticCaret);
}

void TeXEdit::MoveCaret(int32_t x, int32_t y, int32_t width, int32_t height) {
    wxCaret *caret = GetCaret();
    if (!caret) return;
    bool marker = !m_hasFocus && caret->IsVisible() && m_backing;
    // Must come before Move and SetSize, because DrawStaticCaret takes its rectangle from the
    // caret and would otherwise miss the old mark.
    if (marker) DrawStaticCaret();
    caret->Move(x, y);
    // Sizing makes the caret's bitmap anew, which costs more than the key it follows.
    if (caret->GetSize() != wxSize(width, height)) caret->SetSize(width, height);
    if (marker) {
        DrawStaticCaret();
        Refresh(false);
    }
}

void TeXEdit::OnScroll(wxScrollWinEvent &event) {
    int code;
    int32_t position;
    if (Scroll_Event_Code(event, &code, &position))
        Scroll(event.GetOrientation() == wxHORIZONTAL, code, position);
}

// The sign of code gives the direction, negative towards the start: 1 is a step of one, 2 a page,
// 3 the end of the range and 4 a step of position units. Code 0 takes position as the absolute
// target.
void TeXEdit::Scroll(int horizontal, int code, int32_t position) {
    char text[80];
    snprintf(text, sizeof text, "Orientation=%d, Relative=%d, Pos=%d", horizontal, code,
             int(position));
    edit_message("Info: TeXEdit::Scroll ", text, 2);
    if (!m_view) return;
    EditView *view = m_view;
    int orientation = horizontal ? wxHORIZONTAL : wxVERTICAL;
    int64_t cur = GetScrollPos(orientation);
    int64_t max = int64_t(GetScrollRange(orientation)) - GetScrollThumb(orientation);
    int64_t page = horizontal ? view->columns : view->rows;
    int64_t d = 0;
    switch (code) {
    case -4:
        d = -int64_t(position);
        break;
    case -3:
        d = -cur;
        break;
    case -2:
        // A page keeps a fifth of the old view for orientation: 40 rows move by 8 - 40 = -32.
        d = page / 5 - page;
        break;
    case -1:
        d = -1;
        break;
    case 0:
        d = int64_t(position) - cur;
        break;
    case 1:
        d = 1;
        break;
    case 2:
        d = page - page / 5;
        break;
    case 3:
        d = max - cur;
        break;
    case 4:
        d = position;
        break;
    default:
        break;
    }
    // The inner max matters when everything fits in the window: a negative upper bound below 0 is
    // not allowed in std::clamp.
    int64_t fresh = std::clamp<int64_t>(cur + d, 0, std::max<int64_t>(max, 0));
    bool moves = horizontal ? fresh != cur : max > 1 && d != 0 && fresh != cur;
    if (moves) {
        // The bitmap is brought up to date before its pixels move, since m_dirty is in window
        // coordinates and would point at the wrong place after the shift.
        gdi::DC &dc = Painted();
        if (horizontal) {
            view->top.column = int16_t(fresh);
            int32_t dx = int32_t(cur - fresh) * CellMetrics.width;
            int32_t margin = CellMetrics.left_margin, w = gdi::ImageWidth(dc);
            // The text area moves; the margin stays.
            gdi::DCPtr band = gdi::CreateImageDC(std::max(w - margin, 1), gdi::ImageHeight(dc), 96);
            if (band && w > margin) {
                gdi::BitBlt(*band, 0, 0, w - margin, gdi::ImageHeight(dc), dc, margin, 0);
                gdi::ScrollPixels(*band, dx, 0);
                gdi::BitBlt(dc, margin, 0, w - margin, gdi::ImageHeight(dc), *band, 0, 0);
            }
            // A jump farther than the window leaves nothing to reuse, so the strip is at most the
            // whole width.
            int32_t strip = std::min<int32_t>(std::abs(dx), w);
            Invalidate(dx > 0 ? margin : w - strip, 0, strip, gdi::ImageHeight(dc));
            view_align_cursor(view);
        } else {
            view->top.line = int32_t(fresh);
            int32_t dy = int32_t(cur - fresh) * CellMetrics.height;
            int32_t h = gdi::ImageHeight(dc);
            gdi::ScrollPixels(dc, 0, dy);
            int32_t strip = std::min<int32_t>(std::abs(dy), h);
            Invalidate(0, dy > 0 ? 0 : h - strip, gdi::ImageWidth(dc), strip);
            view_align_cursor_clamped(view);
        }
        // Only the strip needs painting, but the shift changed pixels everywhere, so the whole
        // bitmap must go to the screen.
        Unshown({0, 0, gdi::ImageWidth(dc), gdi::ImageHeight(dc)});
        ScrUpdateCaret(view);
        SetScrollPos(orientation, int(fresh));
        return;
    }
    // Relative steps that cannot move end here; an absolute request still sets the view's top,
    // aligns the cursor and repaints everything.
    if (code != 0) return;
    if (horizontal)
        view->top.column = int16_t(cur);
    else
        view->top.line = position;
    view_align_cursor(view);
    ScrUpdateCaret(view);
    Invalidate(0, 0, 0, 0);
}
