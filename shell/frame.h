// The main frame of the windowed programs: the docking panes "Console" and "Outline" and those
// its program adds (shell/program.h), the status bar and the menu bar the start-up files fill;
// its geometry and layout in the configuration store; the close protocol.
#pragma once

#include <wx/aui/aui.h>
#include <wx/frame.h>

#include <cstdint>

class MyStatusBar;
class RUNView;
class wxTreeCtrl;
class wxTreeEvent;

class MyFrame : public wxFrame {
  public:
    MyFrame(wxWindow *parent, wxWindowID id, const wxString &title, const wxPoint &position,
            const wxSize &size, long style);
    ~MyFrame() override;

    void ShowPane(const char *name, bool show);
    int IsPaneShown(const char *name);
    void SetMathMode(int math) { mathMode = math; }
    void ResetPerspective();
    void KeepPerspective() { layoutToRestore = manager.SavePerspective(); }
    void LoadPerspective(const wxString &layout);
    void SaveFrameGeometry();
    // The client area on the screen, to the program's clientArea step.
    void PublishClientArea();

    MyStatusBar *StatusBar() { return statusBar; }
    wxAuiManager &Manager() { return manager; }

    void OnToolbarAction(wxCommandEvent &event);
    void OnRightClick(wxAuiToolBarEvent &event);
    // An outline item activated (double click, Return): the page view goes to its destination.
    // The page-view pane's outline binds it.
    void OnTreeActivate(wxTreeEvent &event);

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
    MyStatusBar *statusBar = nullptr;
    wxString layoutToRestore;
    int appliedMathMode = -2, mathMode = -2;
    wxDECLARE_EVENT_TABLE();
};

extern MyFrame *wxTheFrame;
extern wxTreeCtrl *wxTheOutline;
extern RUNView *wxTheConsole;
extern int32_t ClosingFrame, CloseConfirmed, ExitRequested;

// A docking pane of layer 0 with close and maximise buttons.
wxAuiPaneInfo FramePane(const char *name, const char *caption);

// The status fields and the log source (the program's name) of the layers below, then the
// program's hooks (ProgramVariant::installHooks).
void MainFrame_Install_Hooks();
// A box with the program's error caption.
void ShowErrorBox(const char *text);
// Shows the Outline pane with the focus in its tree, or hides it.
void ShowOutline(bool show);
// The exit request: confirms a running "Close", else closes the frame.
void ExitFrame();
int32_t ReadOption(const char *name, int32_t fallback);
void WriteOption(const char *name, int32_t value);
