// The main frame: five docking panes (console, outline, the Sources and Working notebooks of
// editor pages, the page view), the status bar and the menu bar the start-up files fill; its
// geometry and layout in the configuration store; editor pages for buffers; the close
// protocol.
#pragma once

#include <wx/aui/aui.h>
#include <wx/frame.h>

#include <cstdint>

struct EditView;
class MyStatusBar;
class RUNView;
class wxAuiNotebook;
class wxTreeCtrl;

class MyFrame : public wxFrame {
  public:
    MyFrame(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &position,
            const wxSize &size, long style);
    ~MyFrame() override;

    void ShowPane(const char *name, bool show);
    int IsPaneShown(const char *name);
    // which: 0 Sources, 1 Working. The new editor window's handle, 0 when none was made.
    intptr_t NewSourcePage(int which, EditView *view);
    wxWindow *NewTeXEdit(wxWindow *parent, EditView *view);
    void FocusSourcePage();
    EditView *CurrentSourceView();
    void SetMathMode(int math) { mathMode = math; }
    void ResetPerspective();
    void KeepPerspective() { layoutToRestore = manager.SavePerspective(); }
    void LoadPerspective(const wxString &layout);
    void SaveFrameGeometry();
    // Where the cancel window goes: the bottom right of the client area, on the screen.
    void PublishClientArea();

    MyStatusBar *StatusBar() { return statusBar; }
    wxAuiManager &Manager() { return manager; }
    wxAuiNotebook *Notebook(int which) { return which == 1 ? working : sources; }

    void OnToolbarAction(wxCommandEvent &event);
    void OnRightClick(wxAuiToolBarEvent &event);

  private:
    void OnClose(wxCloseEvent &event);
    void OnPageClose(wxAuiNotebookEvent &event);
    // Size and move: the geometry saved, the client area published.
    void Moved(wxEvent &event);
    void OnPaneClose(wxAuiManagerEvent &event);
    void OnIdle(wxIdleEvent &event);
    void OnShow(wxShowEvent &event);
    void OnCharHook(wxKeyEvent &event);
    void OnAuiRender(wxAuiManagerEvent &event);
    // The console view's state (5999 idle, 6000 running, 6001 idle after errors) becomes the
    // engine event "ConsoleState" with 0, 1 or 2.
    void OnConsoleState(wxCommandEvent &event);

    wxAuiManager manager;
    long notebookStyle;
    wxAuiNotebook *sources = nullptr, *working = nullptr;
    MyStatusBar *statusBar = nullptr;
    wxString layoutToRestore;
    int appliedMathMode = -2, mathMode = -2;
    wxDECLARE_EVENT_TABLE();
};

extern MyFrame *wxTheFrame;
extern wxTreeCtrl *wxTheOutline;
extern RUNView *wxTheConsole;
extern int32_t ClosingFrame, CloseConfirmed, ExitRequested;

// The view whose editor window is window, and the one of the focused window or its parents.
EditView *ViewOfWindow(wxWindow *window);
EditView *CurrentSourceViewWithFocus();

// Hands the editor pages (AttachWindow, DetachWindow), the exit request, the status fields and
// the mathematics mode to the page view and the editor.
void MainFrame_Install_Hooks();
void ShowErrorBox(const char *text);
void ShowOutline(bool show);
// The outline tree filled from the outline store, and the outline hooks of the page view (the
// store, the tree and the pane).
void FillOutlineTree();
void OutlineTree_Install_Hooks();
int32_t ReadOption(const char *name, int32_t fallback);
void WriteOption(const char *name, int32_t value);
