// The frame's editor parts.
#include "shell/sources/source_pages.h"

#include "editor/editor.h"
#include "editor/texedit.h"
#include "kernel/kernel.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/shell.h"

#include <wx/aui/auibook.h>

#include <algorithm>
#include <string>

namespace {

// Creates and finds the docked notebooks of editor pages, links pages to editor views, and times
// autosaves. The editor reaches AttachPage and DetachPage through the hooks set by
// SourcePages_Install_Hooks. A page goes in one of two ways: the editor detaches its view and the
// page is deleted here, or the user closes the tab and SourcePage_Closes runs "CloseView" with
// PageClosing set, which leaves the page to the notebook. No notebook pointer is kept: creation
// and lookup meet through the pane names below.
constexpr const char *kNotebookPanes[] = {"Sources", "Working"};
SourcePageRules PageRules;
// Set while a tab's close runs "CloseView": the view's page is the notebook's to close.
bool PageClosing = false;

// PS_registeroptint is given the addresses of the first three fields, so they must stay 32-bit
// integers in an object that lives as long as the program.
struct AutoSaveState {
    int32_t on = 0, delay = 0, idleDelay = 0; // seconds
    int64_t counter = 0;                      // milliseconds since the last autosave
} AutoSaving;

std::string Refused(const char *text) {
    return std::string(text) + " under " + PageRules.product + "/WX";
}

} // namespace

wxAuiNotebook *AddSourceNotebook(MyFrame &frame, int which, wxAuiPaneInfo pane, bool closeButton) {
    long style = wxAUI_NB_TOP | wxAUI_NB_TAB_SPLIT | wxAUI_NB_TAB_MOVE | wxAUI_NB_SCROLL_BUTTONS |
                 wxAUI_NB_WINDOWLIST_BUTTON | wxAUI_NB_MIDDLE_CLICK_CLOSE | wxBORDER_NONE |
                 (closeButton ? wxAUI_NB_CLOSE_ON_ACTIVE_TAB : 0);
    auto *book = new wxAuiNotebook(&frame, wxID_ANY, wxDefaultPosition, wxSize(430, 200), style);
    // A which other than 1 means "Sources". The name replaces one the caller put in pane, because
    // SourceNotebook finds the notebook by it. The pane appears once the manager's Update runs.
    frame.Manager().AddPane(book, pane.Name(kNotebookPanes[which == 1 ? 1 : 0]));
    return book;
}

wxAuiNotebook *SourceNotebook(int which) {
    if (!wxTheFrame) return nullptr;
    wxAuiPaneInfo &pane = wxTheFrame->Manager().GetPane(kNotebookPanes[which == 1 ? 1 : 0]);
    // For an unknown name GetPane returns a pane info that is not Ok. The cast gives null when the
    // pane holds another kind of window.
    return pane.IsOk() ? dynamic_cast<wxAuiNotebook *>(pane.window) : nullptr;
}

intptr_t NewSourcePage(int which, EditView *view) {
    wxAuiNotebook *book = SourceNotebook(which);
    if (!book || !wxTheFrame) return 0;
    wxWindow *focus = wxWindow::FindFocus();
    // Focus that is already inside this notebook is forgotten, so the restoring step below acts
    // only for a window outside it.
    for (wxWindow *w = focus; w; w = w->GetParent())
        if (w == book) focus = nullptr;
    wxWindow *editor =
        new TeXEdit(book, view, wxID_ANY, wxPoint(0, 0), wxSize(150, 90), &wxTheFrame->Manager());
    book->AddPage(editor, Page_Title(view ? view->buffer : nullptr), PageRules.newPageInFront);
    if (PageRules.newPageInFront)
        editor->SetFocus();
    else if (focus && wxWindow::FindFocus() != focus)
        focus->SetFocus();
    return intptr_t(editor);
}

void FocusSourcePage() {
    wxAuiNotebook *sources = SourceNotebook(0);
    int page = sources ? sources->GetSelection() : -1;
    if (page >= 0) sources->GetPage(size_t(page))->SetFocus();
}

EditView *CurrentSourceView() {
    wxAuiNotebook *sources = SourceNotebook(0);
    int page = sources ? sources->GetSelection() : -1;
    return page >= 0 ? ViewOfWindow(sources->GetPage(size_t(page))) : nullptr;
}

int SourcePageCount() {
    wxAuiNotebook *sources = SourceNotebook(0);
    return sources ? int(sources->GetPageCount()) : 0;
}

void SelectVisibleSource() {
    if (EditView *view = CurrentSourceView()) {
        CurrentView = view;
        CurrentBuffer = view->buffer;
    }
}

EditView *ViewOfWindow(wxWindow *window) {
    // Testing window in the loop condition keeps a null argument from matching a view whose own
    // window is null.
    for (EditBuffer *b = Editor.buffers.list; window && b; b = b->next)
        for (EditView *v = b->first_view; v; v = v->next)
            if (v->window == window) return v;
    return nullptr;
}

EditView *CurrentSourceViewWithFocus() {
    // The focus may be on a child of the editor window, so the search climbs the parents until one
    // belongs to a view.
    for (wxWindow *w = wxWindow::FindFocus(); w; w = w->GetParent())
        if (EditView *view = ViewOfWindow(w)) return view;
    return nullptr;
}

EditView *MenuCommandView() {
    EditView *view = CurrentSourceViewWithFocus();
    if (view && view->buffer) LogMessage("INFO: Message to ", view->buffer->name);
    return view;
}

namespace {

int AttachPage(EditView *view, int p1, int p2, int p3, int p4, int flag) {
    // The values are stored interleaved: p1 to p4 of 1, 2, 3, 4 become 1, 3, 2, 4.
    view->window_values[0] = p1, view->window_values[1] = p3;
    view->window_values[2] = p2, view->window_values[3] = p4;
    if (PageRules.lowFlagsToSources && flag >= 0 && flag < 10) flag += 20;
    // With lowFlagsToSources a flag of 5 is 25 by now, and only flags below -10 are refused here;
    // -10 to -1 fall to the next check. Without it, all flags below 10 stop here.
    if (flag < -10 || (flag < 10 && !PageRules.lowFlagsToSources)) {
        ShowErrorBox(Refused("Unsupported AttachWindow(flag < 10, ....)").c_str());
        return 0;
    }
    if (flag < 20) {
        ShowErrorBox(Refused("Unsupported AttachWindow(flag < 20, ....)").c_str());
        return 0;
    }
    if (flag < 40 && wxTheFrame) {
        // Flags 20 to 29 go to "Sources" and 30 to 39 to "Working": 25 gives 0, 31 gives 1.
        int which = flag < 30 ? 0 : 1;
        if (!NewSourcePage(which, view))
            ShowErrorBox(which ? "Can't create TABFrame(Working Files) subwindow"
                               : "Can't create TABFrame(Source Files) subwindow");
        return 1;
    }
    if (flag >= 40) ShowErrorBox(Refused("Invalid AttachWindow(flag >= 40, ....)").c_str());
    return 1;
}

void DetachPage(EditView *view) {
    if (!view || !view->window) return;
    auto *window = static_cast<wxWindow *>(view->window);
    if (PageClosing) {
        // The notebook closes the page once "CloseView" returns.
        static_cast<TeXEdit *>(window)->m_view = nullptr;
        // With the link cleared, a further DetachPage for this view would return at its first
        // check.
        view->window = nullptr;
        view_free(view);
        if (PageRules.detached) PageRules.detached(view);
        return;
    }
    auto *book = dynamic_cast<wxAuiNotebook *>(window->GetParent());
    if (!book) {
        ShowErrorBox("Can't find container of closing page.");
    } else {
        int index = book->GetPageIndex(window);
        if (index == wxNOT_FOUND) {
            ShowErrorBox("Can't find our control among notebook pages");
        } else {
            // DeletePage destroys the window and may move the focus, so the focus is noted first.
            // Afterwards window is only compared as a pointer, never used.
            wxWindow *focus = wxWindow::FindFocus();
            book->DeletePage(size_t(index));
            if (focus && focus != window) focus->SetFocus();
        }
    }
    if (PageRules.detached) PageRules.detached(view);
}

} // namespace

void SourcePages_Install_Hooks(const SourcePageRules &rules) {
    // The rules are copied, but product stays a pointer: its text must outlive the hooks.
    PageRules = rules;
    SetFrameServiceHooks({AttachPage, DetachPage, ExitFrame});
}

bool SourcePage_Closes(wxWindow *page) {
    EditView *view = ViewOfWindow(page);
    // A page without a view clears the current view and buffer, so later commands do not act on an
    // earlier one.
    if (!view) {
        CurrentView = nullptr;
        CurrentBuffer = nullptr;
        return false;
    }
    CurrentView = view;
    CurrentBuffer = view->buffer;
    LogMessage("INFO: Closing ", view->buffer && view->buffer->name ? view->buffer->name : "");
    PageClosing = true;
    (void)PS_runstringcustom("CloseView"); // its errors are logged; the page then stays
    PageClosing = false;
    // The outcome is read from the view list, not from the result of "CloseView". The view may be
    // freed by now, so only page is used from here on.
    bool closes = ViewOfWindow(page) == nullptr;
    LogMessage("INFO: ", closes ? "MyFrame::OnPageClose - Closing window..."
                                : "MyFrame::OnPageClose - keep window...");
    return closes;
}

void SourceEvent_Begin(EditView *view) {
    CurrentView = view;
    CurrentBuffer = CurrentView ? CurrentView->buffer : nullptr;
    if (CurrentBuffer) {
        buf_group_undo(CurrentBuffer);
        CurrentBuffer->first_modified_line = CurrentBuffer->line_count;
        CurrentBuffer->first_modified_column = 0;
    }
}

EventWindowType SourceWindowType(EditView *view) {
    // The null test must come first, since the next one reads view->buffer. A view without a
    // buffer counts as kService.
    return !view                                                  ? EventWindowType::kPreview
           : view->buffer && (view->buffer->flags & kBufTeXInput) ? EventWindowType::kText
                                                                  : EventWindowType::kService;
}

void AutoSave_Register() {
    PS_registeroptint("AutoSave", &AutoSaving.on);
    PS_registeroptint("AutoSaveDelay", &AutoSaving.delay);
    PS_registeroptint("IdleSaveDelay", &AutoSaving.idleDelay);
}

void AutoSave_Start() {
    // Delays left at 0 become 20 and 1. The limits are applied only here, not to values set later.
    AutoSaving.delay = std::max(AutoSaving.delay, int32_t(20));
    AutoSaving.idleDelay = std::max(AutoSaving.idleDelay, int32_t(1));
    LogFormat("INFO: AutoSave: ", "%s, delay %d sec, idle delay %d sec",
              AutoSaving.on ? "Enabled" : "Disabled", int(AutoSaving.delay),
              int(AutoSaving.idleDelay));
    AutoSaving.counter = IdleCounter = 0;
}

void AutoSave_Tick(int32_t ms, void (*saved)()) {
    // While autosave is off or an engine event runs, neither counter advances.
    if (!AutoSaving.on || RunLev > 0) return;
    IdleCounter += ms;
    AutoSaving.counter += ms;
    // Saving may let another tick in; with the switch off that tick returns at once. It is set
    // back to 1 at the end.
    AutoSaving.on = 0;
    // The limit must be exceeded, not just reached: with an idle delay of 1 second and ticks of
    // 500 ms, the third tick (1500) saves, not the second (1000).
    if (AutoSaving.counter > int64_t(AutoSaving.delay) * 1000 ||
        IdleCounter > int64_t(AutoSaving.idleDelay) * 1000) {
        if (buf_save_all(1) > 0) saved();
        // Both counters restart even when nothing was written, so the next attempt waits a full
        // delay again.
        AutoSaving.counter = IdleCounter = 0;
    }
    AutoSaving.on = 1;
}

void AutoSave_Activated(bool active, void (*saved)(), const char *on, const char *off) {
    LogMessageKind(AutoSaving.on ? on : off, active ? "Activated" : "Disactivated", 2);
    if (AutoSaving.on && active) buf_check_changed_files();
    if (AutoSaving.on && !active && buf_save_all(1) > 0) saved();
}
