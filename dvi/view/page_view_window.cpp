// TeXView: the window, its scroll bars and scrolling, the caret, the selection highlight and the
// refreshes the other parts ask for, which it installs as the page view's window hooks.
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view_state.h"
#include "dvi/view/texview.h"
#include "kernel/kernel.h"
#include "platform/wx/surface_paint.h"

#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>

TeXView *wxTheView = nullptr;

wxIMPLEMENT_DYNAMIC_CLASS(TeXView, wxWindow);

// clang-format off
wxBEGIN_EVENT_TABLE(TeXView, wxWindow)
    EVT_KEY_DOWN(TeXView::OnKeyDown)
    EVT_KEY_UP(TeXView::OnKeyUp)
    EVT_CHAR(TeXView::OnChar)
    EVT_MOUSEWHEEL(TeXView::OnMouseWheel)
    EVT_LEFT_DOWN(TeXView::OnMouse)
    EVT_LEFT_UP(TeXView::OnMouse)
    EVT_LEFT_DCLICK(TeXView::OnMouse)
    EVT_MIDDLE_DOWN(TeXView::OnMouse)
    EVT_MIDDLE_UP(TeXView::OnMouse)
    EVT_MIDDLE_DCLICK(TeXView::OnMouse)
    EVT_RIGHT_DOWN(TeXView::OnMouse)
    EVT_RIGHT_UP(TeXView::OnMouse)
    EVT_RIGHT_DCLICK(TeXView::OnMouse)
    EVT_MOUSE_AUX1_DOWN(TeXView::OnMouse)
    EVT_MOUSE_AUX1_UP(TeXView::OnMouse)
    EVT_MOUSE_AUX1_DCLICK(TeXView::OnMouse)
    EVT_MOUSE_AUX2_DOWN(TeXView::OnMouse)
    EVT_MOUSE_AUX2_UP(TeXView::OnMouse)
    EVT_MOUSE_AUX2_DCLICK(TeXView::OnMouse)
    EVT_MOTION(TeXView::OnMouse)
    EVT_LEAVE_WINDOW(TeXView::OnMouse)
    EVT_ENTER_WINDOW(TeXView::OnMouse)
    EVT_SIZE(TeXView::OnSize)
    EVT_PAINT(TeXView::OnPaint)
    EVT_ERASE_BACKGROUND(TeXView::OnEraseBackground)
    EVT_SCROLLWIN(TeXView::OnScroll)
    EVT_SET_FOCUS(TeXView::OnFocus)
    EVT_KILL_FOCUS(TeXView::OnFocus)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {

    constexpr int kCaretWidth = 3, kCaretHeight = 10;
    constexpr PackedColor kCaretMarker = 0xFFFFFF;

    void SetScrollBars(PageLayout * layout) {
        PageLayout &l = *layout;
        TeXView *view = wxTheView;
        if (!view) return;
        if (const DviDocument *document = Dvi.kept.current) {
            // While the engine can typeset more of the document, the range keeps room for the
            // pages it had: an edit's pages come back, and a range that shrank and grew again
            // made the toolkit paint the whole view once more after each edit.
            int32_t pages = document->totalPages;
            if (document == PV.scrollDocument && PV.source.canContinue &&
                PV.source.canContinue(document))
                pages = std::max(pages, PV.scrollPages);
            PV.scrollDocument = document;
            PV.scrollPages = pages;
            int64_t range = int64_t(pages) * l.totalHeight + 32;
            range = std::max<int64_t>(range, l.clientHeight + 1);
            int64_t rows = l.currentPage / (l.extraColumns + 1);
            platform::set_scroll_bar(*view, wxVERTICAL, int(rows * l.totalHeight + l.scrollY),
                                     l.clientHeight, int(std::min<int64_t>(range, INT32_MAX)));
        } else {
            platform::set_scroll_bar(*view, wxVERTICAL, l.scrollY, l.clientHeight,
                                     l.totalHeight - 2 * l.margin + l.clientHeight);
            int32_t read = view->GetScrollPos(wxVERTICAL);
            if (read > 0) l.scrollY = read;
        }
        platform::set_scroll_bar(*view, wxHORIZONTAL, std::max(l.scrollX, 0), l.clientWidth,
                                 l.totalWidth);
        int32_t read = view->GetScrollPos(wxHORIZONTAL);
        if (read > 0) l.scrollX = read;
    }

    void Refresh(int32_t x, int32_t y, int32_t w, int32_t h) {
        if (!wxTheView) return;
        if (w == 0 && h == 0)
            wxTheView->Refresh(false);
        else
            wxTheView->RefreshRect(wxRect(x, y, w, h), false);
    }

    void Update() {
        if (wxTheView) wxTheView->Update();
    }

    void DrawSelection(int32_t from, int32_t to, PackedColor colour) {
        if (!wxTheView) return;
        Draw_Selection_Rects(wxTheView->Backing(), from, to, colour);
        wxTheView->Show_Backing();
    }

    bool Editable() {
        return wxTheView && wxTheView->editable;
    }

    void Scroll(int horizontal, int kind, int32_t value) {
        if (wxTheView) wxTheView->Scroll(horizontal, kind, value);
    }

    void MoveCaret(int32_t x, int32_t y, int32_t width, int32_t height) {
        if (wxTheView) wxTheView->Move_Caret(x, y, width, height);
    }

    void ShiftCaret(int32_t x, int32_t y, int32_t height) {
        if (wxTheView) wxTheView->ShiftCaret(x, y, height);
    }

    gdi::Color ButtonFace() {
        wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
        return gdi::rgb(face.Red(), face.Green(), face.Blue());
    }

    constexpr PageWindowHooks kWindowHooks = {
        Refresh,   Update,     SetScrollBars, DrawSelection, Editable,          Scroll,
        MoveCaret, ShiftCaret, wxBell,        ButtonFace,    Copy_Selected_Text};

} // namespace

TeXView *The_View() {
    return wxTheView;
}

TeXView::TeXView() {
    LogMessage("ERROR: TeXView default constructor failed.");
}

TeXView::TeXView(wxWindow *parent, int editable_, wxWindowID id, const wxPoint &position,
                 const wxSize &size)
    : wxWindow(parent, id, position, size, wxHSCROLL | wxVSCROLL | wxCLIP_CHILDREN | wxWANTS_CHARS),
      editable(editable_) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    platform::keep_default_attributes(*this);
    if (editable) {
        auto *caret = new wxCaret(this, kCaretWidth, kCaretHeight);
        SetCaret(caret);
        caret->Move(-10, -10);
        caret->Show();
    }
    wxTheView = this;
    SetPageWindowHooks(kWindowHooks);
    PagePictures_Install();
    PageImageFile_Install();
}

TeXView::~TeXView() {
    if (wxTheView != this) return;
    wxTheView = nullptr;
    SetPageWindowHooks({});
}

gdi::DC &TeXView::Backing() {
    wxSize size = GetClientSize();
    int w = std::max(size.GetWidth(), 1), h = std::max(size.GetHeight(), 1);
    if (!backing || gdi::ImageWidth(*backing) != w || gdi::ImageHeight(*backing) != h) {
        backing = gdi::CreateImageDC(w, h, 72.0 * 2);
        paintedValid = false;
    }
    return *backing;
}

void TeXView::Scroll_Content(int32_t dx, int32_t dy) {
    if (backing) gdi::ScrollPixels(*backing, dx, dy);
    Refresh(false);
}

void TeXView::Show_Backing() {
    backingOnly = true;
    Refresh(false);
}

void TeXView::OnPaint(wxPaintEvent &) {
    wxPaintDC dc(this);
    gdi::DC &image = Backing();
    bool marker = editable && !hasFocus && GetCaret() && GetCaret()->IsVisible();
    const PageLayout &l = PV.layout;
    bool samePlace = paintedValid && l.currentPage == paintedLayout.currentPage &&
                     l.zoom == paintedLayout.zoom && l.extraColumns == paintedLayout.extraColumns &&
                     l.continuous == paintedLayout.continuous &&
                     l.scrollX == paintedLayout.scrollX && l.scrollY == paintedLayout.scrollY &&
                     l.clientWidth == paintedLayout.clientWidth &&
                     l.clientHeight == paintedLayout.clientHeight;
    if (samePlace && PV.source.typesettingShown && PV.source.typesettingShown()) backingOnly = true;
    if (!backingOnly) {
        Display_Paint(this, image);
        if (marker) Toggle_Caret_Marker();
        if (tools & kToolTrack) Track_Tool_Frame(this);
        paintedLayout = l;
        paintedValid = true;
    }
    backingOnly = false;
    platform::paint_image(dc, image, 0, 0, gdi::ImageWidth(image), gdi::ImageHeight(image));
}

void TeXView::OnEraseBackground(wxEraseEvent &) {}

void TeXView::OnSize(wxSizeEvent &event) {
    if (!layout) layout = Get_Page_Layout();
    wxSize size = GetClientSize();
    layout->clientWidth = size.GetWidth();
    layout->clientHeight = size.GetHeight();
    DVIScrollUpdateBars(layout);
    Refresh(false);
    event.Skip();
}

int TeXView::Reload_Document() {
    if (!Reread_Current_Document()) return 0;
    Refresh_Scroll_Bars();
    New_Page("Reload_Document");
    return 1;
}

void TeXView::OnFocus(wxFocusEvent &event) {
    bool gained = event.GetEventType() == wxEVT_SET_FOCUS;
    if (editable && GetCaret() && GetCaret()->IsVisible() && hasFocus != int(gained)) {
        hasFocus = gained;
        Toggle_Caret_Marker();
        Refresh(false);
    } else {
        hasFocus = gained;
    }
    event.Skip();
}

void TeXView::Toggle_Caret_Marker() {
    wxCaret *caret = GetCaret();
    if (!caret || !backing) return;
    wxPoint at = caret->GetPosition();
    wxSize size = caret->GetSize();
    gdi::XorPixels(*backing, at.x - 1, at.y - 1, size.GetWidth() + 2, size.GetHeight() + 2,
                   kCaretMarker);
}

void TeXView::OnScroll(wxScrollWinEvent &event) {
    int code;
    int32_t position;
    if (Scroll_Event_Code(event, &code, &position))
        Scroll(event.GetOrientation() == wxHORIZONTAL, code, position);
}

void TeXView::Scroll(int horizontal, int kind, int32_t value) {
    if (!layout) layout = Get_Page_Layout();
    PageLayout &l = *layout;
    int orientation = horizontal ? wxHORIZONTAL : wxVERTICAL;
    int32_t thumb = GetScrollThumb(orientation), range = GetScrollRange(orientation),
            position = GetScrollPos(orientation);
    if (horizontal && l.clientWidth >= l.totalWidth) return;
    int32_t c = horizontal ? l.clientWidth : l.clientHeight;
    int64_t step = 0;
    switch (kind) {
    case 0:
        step = int64_t(value) - position;
        break;
    case 1:
        step = c / 16 + 1;
        break;
    case -1:
        step = 1 - c / 16;
        break;
    case 2:
        step = value == 0 ? c / 2 + 1 : c - c / 5;
        break;
    case -2:
        step = value == 0 ? 1 - c / 2 : c / 5 - c;
        break;
    case 3:
        step = int64_t(range - thumb) - position;
        break;
    case -3:
        step = -position;
        break;
    case 4:
        step = 8 * int64_t(value);
        break;
    case -4:
        step = -8 * int64_t(value);
        break;
    default:
        break;
    }
    int32_t top = std::max(range - thumb, 0);
    auto clamped = [&](int64_t to) { return int32_t(std::clamp<int64_t>(to, 0, top)); };
    if (horizontal) {
        int32_t moved = clamped(position + step);
        if (moved == position) return;
        Shift_Stop_Points(position - moved, 0);
        if (editable) ShiftCaret(position - moved, 0, 0);
        Scroll_Content(position - moved, 0);
        SetScrollPos(wxHORIZONTAL, moved);
        l.scrollX = moved;
        return;
    }
    auto setRow = [&](int32_t at) {
        int32_t row = l.totalHeight > 0 ? at / l.totalHeight : 0;
        l.scrollY = l.totalHeight > 0 ? at % l.totalHeight : 0;
        int32_t page = row * (l.extraColumns + 1);
        if (page != l.currentPage) {
            l.currentPage = page;
            New_Page("TeXView::Scroll");
        }
    };
    int32_t moved = clamped(position + step);
    if (range - thumb > 1 && step != 0 && moved != position) {
        Shift_Stop_Points(0, position - moved);
        if (editable) ShiftCaret(0, position - moved, 0);
        Scroll_Content(0, position - moved);
        SetScrollPos(wxVERTICAL, moved);
        setRow(moved);
        return;
    }
    if (kind == 0) {
        LogFormat("WARNING: TeXView::Scroll - ",
                  "iMin=%d, iMax=%d, dn = %d, iPos=%d, BOUND(iPos+dn,iMin,iMax) = %d", 0, int(top),
                  int(step), int(position), int(moved));
        setRow(std::max(value, 0));
        Refresh(false);
    }
}

void TeXView::ShiftCaret(int32_t x, int32_t y, int32_t height) {
    wxCaret *caret = GetCaret();
    if (!editable || !caret) return;
    wxPoint at = caret->GetPosition();
    if (height == 0) {
        caret->Move(at.x + x, at.y + y);
        return;
    }
    if (height > 1) caret->SetSize(caret->GetSize().GetWidth(), height);
    caret->Move(x, y);
}

void TeXView::Move_Caret(int32_t x, int32_t y, int32_t width, int32_t height) {
    wxCaret *caret = GetCaret();
    if (!editable || !caret) return;
    if (!hasFocus) Toggle_Caret_Marker();
    // Sizing makes the caret's bitmap anew, which costs more than the key that moves it.
    if (caret->GetSize() != wxSize(width, height)) caret->SetSize(width, height);
    caret->Move(x, y);
    if (!hasFocus) Toggle_Caret_Marker();
}
