// The screen interface that the editor's model and operators call: the view's size in rows
// and columns, scroll bars, repaints, the caret, bringing a window to the front, and the
// window side of the editor's hooks.
#include "editor/editor_internal.h"
#include "editor/texedit.h"
#include "platform/wx/surface_paint.h"

#include <wx/aui/auibook.h>
#include <wx/toplevel.h>

#include <algorithm>
#include <cstdio>

namespace {

// The horizontal bar covers this fixed number of columns; it does not follow the longest line of
// the buffer.
constexpr int32_t kHorizontalRange = 1024;
constexpr int kCaretWidth = 2;
constexpr int kGiveFocus = 1;

// A split direction of ScrShowWindow's flags as the notebook's side.
int SplitDirection(int flags) {
    // The focus bit is masked off first, so 0x11 splits to the left just as 0x10 does. A value
    // that is none of the three goes to the bottom.
    switch (flags & ~kGiveFocus) {
    case 0x10:
        return wxLEFT;
    case 0x20:
        return wxRIGHT;
    case 0x40:
        return wxTOP;
    default:
        return wxBOTTOM;
    }
}

void RefreshWindow(EditView *view) {
    ScrRefreshRect(view, 0, 0, 0, 0);
}

void CellSize(int32_t *width, int32_t *height) {
    *width = CellMetrics.width;
    *height = CellMetrics.height;
}

int32_t ClampToInt(int64_t value) {
    // Half of the int32 range leaves room to add an offset or a size to the coordinate without
    // overflow.
    return int32_t(std::clamp<int64_t>(value, INT32_MIN / 2, INT32_MAX / 2));
}

} // namespace

void ScrInitHooks() {
    // Starting from a copy of the current hooks keeps the ones not set below, such as update_pass.
    EditorHooks hooks = EditHooks;
    hooks.refresh_rect = ScrRefreshRect;
    hooks.refresh_window = RefreshWindow;
    hooks.cell_size = CellSize;
    hooks.detach_window = DetachWindow;
    hooks.window_titles = makeWindowTitle;
    hooks.attach_window = AttachWindow;
    hooks.update_caret = ScrUpdateCaret;
    hooks.update_scroll_bars = ScrUpdateScrollBars;
    hooks.copy_to_clipboard = ScrCopyToClipboard;
    SetEditorHooks(hooks);
}

int32_t ScrUpdateViewSize(void *, EditView *view) {
    TeXEdit *window = View_Window(view);
    if (!window) return 0;
    wxSize size = window->GetClientSize();
    view->width = size.GetWidth();
    view->height = size.GetHeight();
    view->rows = std::max(view->height / CellMetrics.height, 0);
    // For a width of 800, a margin of 18 and a cell of 8, (800 - 18) / 8 gives 97 whole columns
    // and the result is 98. A window narrower than the margin gives 0 columns, and INT16_MAX caps
    // the count because the field is 16 bits wide.
    int32_t columns = std::max((view->width - CellMetrics.left_margin) / CellMetrics.width, 0);
    view->columns = int16_t(std::min(columns, int32_t(INT16_MAX)));
    return view->columns + 1;
}

void ScrUpdateScrollBars(EditView *view) {
    TeXEdit *window = View_Window(view);
    if (!window || !view->buffer) return;
    int32_t lines = view->buffer->line_count;
    platform::set_scroll_bar(*window, wxVERTICAL, std::clamp(view->top.line, 0, std::max(lines, 0)),
                             view->rows, lines);
    platform::set_scroll_bar(*window, wxHORIZONTAL,
                             std::clamp<int32_t>(view->top.column, 0, kHorizontalRange),
                             view->columns, kHorizontalRange);
}

void ScrRefreshRect(EditView *view, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (TeXEdit *window = View_Window(view)) window->Invalidate(x, y, width, height);
}

void ScrUpdateWindow(EditView *view) {
    if (TeXEdit *window = View_Window(view)) window->PaintNow();
}

void *ScrGetViewParent(EditView *view) {
    TeXEdit *window = View_Window(view);
    return window ? window->GetParent() : nullptr;
}

void ScrUpdateCaret(EditView *view) {
    TeXEdit *window = View_Window(view);
    if (!window || !view->buffer) return;
    // The cursor's column counts bytes, but in UTF-8 mode the caret needs characters. The cursor
    // may stand after the last line, where there is no text, and then the column is used as it is.
    int32_t column = view->cursor.column;
    if (utf8_mode() && view->cursor.line >= 0 && view->cursor.line < view->buffer->line_count)
        column = buf_char_column(view->buffer, view->cursor.line, column);
    // Column 12 in a view that starts at 2, with a cell of 8 and a margin of 18, gives x = 10 * 8
    // + 18 = 98. The product is formed in 64 bits so that it cannot wrap before the clamp.
    int32_t x = ClampToInt((int64_t(column) - view->top.column) * CellMetrics.width +
                           CellMetrics.left_margin);
    int32_t y = ClampToInt((int64_t(view->cursor.line) - view->top.line) * CellMetrics.height);
    window->MoveCaret(x, y, kCaretWidth, CellMetrics.height);
}

void ScrShowWindow(EditView *view, int flags) {
    TeXEdit *window = View_Window(view);
    if (!window) return;
    char text[32];
    snprintf(text, sizeof text, "Flags=%x", unsigned(flags));
    edit_message("INFO: ScrShowWindow ... ", text, 2);
    wxWindow *parent = window->GetParent();
    if (parent && parent->IsTopLevel()) {
        // The plain frame of a window without the main frame: raised, and focused with bit 0.
        parent->Raise();
        if ((flags & kGiveFocus) && !window->HasFocus()) window->SetFocus();
        return;
    }
    auto *book = dynamic_cast<wxAuiNotebook *>(parent);
    if (!book) {
        edit_message("ERROR: ScrShowWindow ", "Can't find container of closing page.", 5);
        return;
    }
    int page = book->GetPageIndex(window);
    if (page == wxNOT_FOUND) {
        edit_message("ERROR: ScrShowWindow ", "Can't find our control among notebook pages", 5);
        return;
    }
    if (book->GetSelection() == page) {
        // The page is already in front, so flags 0 and 1 cause no split, while 0x20 and 0x21 split
        // it to the right.
        if (flags > 1) book->Split(size_t(page), SplitDirection(flags));
        if ((flags & kGiveFocus) && !window->HasFocus()) window->SetFocus();
        return;
    }
    wxWindow *focus = window;
    if (!(flags & kGiveFocus)) {
        // Without the focus bit, the window that has the focus now gets it back after the page
        // change. If it is itself a page of this notebook, nothing is restored.
        focus = wxWindow::FindFocus();
        if (focus && focus->GetParent() == book) focus = nullptr;
    }
    if (flags < 2)
        book->SetSelection(size_t(page));
    else
        book->Split(size_t(page), SplitDirection(flags));
    if (focus && !focus->HasFocus()) focus->SetFocus();
}

wxString Page_Title(const EditBuffer *buffer) {
    std::string name = buffer && buffer->name ? buffer->name : "";
    // The search skips the last character, so a trailing separator does not empty the title:
    // "src/main.tex" gives "main.tex" and "a/b/" gives "b/". The length test keeps size() - 2 from
    // wrapping.
    size_t cut = name.size() > 1 ? name.find_last_of("/\\", name.size() - 2) : std::string::npos;
    if (cut != std::string::npos) name.erase(0, cut + 1);
    wxString title = wxString::FromUTF8(name.data(), name.size());
    // FromUTF8 gives an empty string for bytes that are not valid UTF-8; the name is then read as
    // ISO-8859-1, where any byte is a character.
    return title.empty() ? wxString(name.data(), wxConvISO8859_1, name.size()) : title;
}

// A buffer has a new name: the pages of its windows take it.
void makeWindowTitle() {
    // The hook carries no buffer, so the views of all buffers are visited, and a page is touched
    // only when its title differs.
    for (EditBuffer *buffer = BufferList; buffer; buffer = buffer->next) {
        for (EditView *view = buffer->first_view; view; view = view->next) {
            TeXEdit *window = View_Window(view);
            auto *book = window ? dynamic_cast<wxAuiNotebook *>(window->GetParent()) : nullptr;
            int page = book ? book->GetPageIndex(window) : wxNOT_FOUND;
            if (page != wxNOT_FOUND && book->GetPageText(size_t(page)) != Page_Title(buffer))
                book->SetPageText(size_t(page), Page_Title(buffer));
        }
    }
}
