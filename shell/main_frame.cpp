// The main frame.
#include "shell/frame.h"

#include "kernel/kernel.h"
#include "shell/console_view.h"
#include "shell/gui_internal.h"
#include "shell/program.h"
#include "shell/status_bar.h"
#include "tansyl/tansyl.h"

#include <wx/app.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/msgdlg.h>
#include <wx/treectrl.h>

#include <string>

MyFrame *wxTheFrame = nullptr;
RUNView *wxTheConsole = nullptr;
wxTreeCtrl *wxTheOutline = nullptr;
// ClosingFrame is 1 while OnClose runs the "Close" string; ExitFrame called in that time sets
// CloseConfirmed instead of closing again. ExitRequested makes OnClose destroy the frame without
// running the string.
int32_t ClosingFrame = 0, CloseConfirmed = 0, ExitRequested = 0;

namespace {

constexpr int kMinWidth = 800, kMinHeight = 600;
constexpr int kStatusMinHeight = 30;

bool Running() {
    return wxTheApp && wxTheApp->IsMainLoopRunning();
}

// The smallest rectangle around all displays, so a frame saved on a second display can come back
// there.
wxRect VirtualScreen() {
    wxRect all;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
        all.Union(wxDisplay(i).GetGeometry());
    return all;
}

} // namespace

wxAuiPaneInfo FramePane(const char *name, const char *caption) {
    return wxAuiPaneInfo().Name(name).Caption(caption).Layer(0).CloseButton(true).MaximizeButton(
        true);
}

// clang-format off
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
    EVT_MENU_RANGE(3, 5101, MyFrame::OnToolbarAction)
    EVT_MENU_RANGE(kConsoleIdle, kConsoleIdleWithErrors, MyFrame::OnConsoleState)
    EVT_CHOICE(wxID_ANY, MyFrame::OnToolbarAction)
    EVT_COMBOBOX(wxID_ANY, MyFrame::OnToolbarAction)
    EVT_CHECKBOX(wxID_ANY, MyFrame::OnToolbarAction)
    EVT_TEXT(wxID_ANY, MyFrame::OnToolbarAction)
    EVT_BUTTON(wxID_ANY, MyFrame::OnToolbarAction)
    EVT_AUITOOLBAR_RIGHT_CLICK(wxID_ANY, MyFrame::OnRightClick)
    EVT_CLOSE(MyFrame::OnClose)
    EVT_AUINOTEBOOK_PAGE_CLOSE(wxID_ANY, MyFrame::OnPageClose)
    EVT_AUI_PANE_CLOSE(MyFrame::OnPaneClose)
    EVT_SHOW(MyFrame::OnShow)
    EVT_IDLE(MyFrame::OnIdle)
    EVT_CHAR_HOOK(MyFrame::OnCharHook)
wxEND_EVENT_TABLE()
    // clang-format on

    MyFrame::MyFrame(wxWindow *parent, wxWindowID id, const wxString &title,
                     const wxPoint &position, const wxSize &size, long style)
    : wxFrame(parent, id, title, position, size, style) {
    wxTheFrame = this;
    wxRect area = wxDisplay(0u).GetClientArea();
    // The default frame is at most 1024 wide and centred unless the program sets frameX: a work
    // area 1920 wide gives x = (1920 - 1024) / 2 = 448.
    int w0 = std::min(area.width, 1024);
    wxConfigBase *config = wxConfigBase::Get();
    long x = Program().frameX >= 0 ? Program().frameX : (area.width - w0) / 2;
    long y = 10, w = w0, h = area.height - 20, maximised = 0;
    if (config) {
        config->SetPath("/MainFrame");
        // Each value is its own default, so an entry missing from the configuration leaves the one
        // computed above.
        x = config->Read("x", x), y = config->Read("y", y), w = config->Read("w", w);
        h = config->Read("h", h), maximised = config->Read("Max", maximised);
        config->SetPath("/");
    }
    wxRect screen = VirtualScreen();
    int vw = screen.width, vh = screen.height;
    // The minimum is applied first and the desktop's size last, so on a desktop 640 wide the frame
    // gets 640, not 800. The position is then fitted to the final size: with a desktop of 1920, w
    // = 1000 and x = 1500, x becomes 920.
    w = std::min<long>(std::max<long>(w, kMinWidth), vw);
    h = std::min<long>(std::max<long>(h, kMinHeight), vh);
    if (x < 0)
        x = 0;
    else if (x + w > vw)
        x = vw - w;
    if (y < 0)
        y = 0;
    else if (y + h > vh)
        y = vh - h;
    SetSize(int(x), int(y), int(w), int(h));
    // Comes after SetSize, so that the frame has its normal size to return to when it is no longer
    // maximised.
    if (maximised) Maximize(true);

    manager.SetManagedWindow(this);
    manager.SetFlags(wxAUI_MGR_DEFAULT | wxAUI_MGR_TRANSPARENT_DRAG);
    if (const char *icon = TNSearch("Icon", "AppIcon")) {
        wxImage image(LocalText(icon, strlen(icon)));
        if (image.IsOk()) {
            wxIcon frameIcon;
            frameIcon.CopyFromBitmap(wxBitmap(image));
            SetIcon(frameIcon);
        }
    }
    SetMenuBar(new wxMenuBar);
    SetMinSize(wxSize(400, 300));
    statusBar = new MyStatusBar(this, Program().statusFields, kStatusMinHeight);
    SetStatusBar(statusBar);
    SetStatusBarPane(Program().menuHelpField);

    wxTheConsole = new RUNView(this, wxID_ANY);
    // The pane's name is its key: ShowPane, IsPaneShown and the saved perspective find it by that,
    // so renaming one loses its saved layout.
    manager.AddPane(
        wxTheConsole,
        FramePane("Console", "Utility Console").Bottom().Row(1).Position(0).BestSize(400, 160));
    wxTheOutline = new wxTreeCtrl(this, wxID_ANY, wxDefaultPosition, wxSize(160, 250),
                                  wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT);
    manager.AddPane(wxTheOutline,
                    FramePane("Outline", "Document Outline").Left().Row(0).Position(0));
    // The program's own panes join before Update, which lays out all of them at once.
    if (Program().addPanes) Program().addPanes(*this);
    manager.Update();
    manager.Bind(wxEVT_AUI_RENDER, &MyFrame::OnAuiRender, this);
    // Bound last, so that size and move events handled during construction don't reach Moved.
    Bind(wxEVT_SIZE, &MyFrame::Moved, this);
    Bind(wxEVT_MOVE, &MyFrame::Moved, this);
}

MyFrame::~MyFrame() {
    // Must run before UnInit, while the manager still knows the panes whose layout is saved.
    // UnInit in turn has to come before the frame goes, as the manager is hooked into its event
    // handling.
    SaveFrameGeometry();
    if (Program().clientArea) Program().clientArea(0, 0, 0, 0);
    manager.UnInit();
    // A newer frame may have taken the pointer over; it is cleared only while it still means this
    // one.
    if (wxTheFrame == this) wxTheFrame = nullptr;
    wxTheConsole = nullptr;
}

void MyFrame::SaveFrameGeometry() {
    wxConfigBase *config = wxConfigBase::Get(false);
    // Get(false) doesn't create a configuration just to save into it. A minimised frame has no
    // useful position, so nothing is written then.
    if (IsIconized() || !config) return;
    // A maximised frame writes only the flag; x, y, w and h keep the last normal geometry for the
    // next start.
    if (IsMaximized()) {
        config->Write("/MainFrame/Max", 1L);
    } else {
        wxPoint at = GetPosition();
        wxSize size = GetSize();
        config->Write("/MainFrame/x", long(at.x));
        config->Write("/MainFrame/y", long(at.y));
        config->Write("/MainFrame/w", long(size.GetWidth()));
        config->Write("/MainFrame/h", long(size.GetHeight()));
        config->Write("/MainFrame/Max", 0L);
    }
    config->Write("/MainFrame/WinConf-933", manager.SavePerspective());
}

// Reports the client area in screen coordinates, so it has to be repeated after each move as well
// as each resize. The destructor reports four zeros instead.
void MyFrame::PublishClientArea() {
    if (!Program().clientArea) return;
    wxSize client = GetClientSize();
    wxPoint origin = ClientToScreen(wxPoint(0, 0));
    Program().clientArea(origin.x, origin.y, client.GetWidth(), client.GetHeight());
}

void MyFrame::Moved(wxEvent &event) {
    // Before the main loop runs, events come from the frame being set up, and saving them could
    // overwrite the stored geometry.
    if (Running()) SaveFrameGeometry();
    PublishClientArea();
    // Without Skip the frame's own handling of size and move events would not run.
    event.Skip();
}

void MyFrame::OnConsoleState(wxCommandEvent &event) {
    // The state is the distance of the event's id from kConsoleIdle, which itself gives 0.
    int state = event.GetId() - kConsoleIdle;
    LogFormat("INFO: ", "MyFrame::OnConsoleState(%lx,%d);",
              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(event.GetEventObject())),
              state);
    if (StartupDone) ScrEvent(nullptr, "ConsoleState", 1, state, 0, 0, 0);
}

void MyFrame::OnAuiRender(wxAuiManagerEvent &event) {
    event.Skip();
    if (StartupDone) (void)PS_runstring("UpdateVolatileOptions");
}

void MyFrame::ShowPane(const char *name, bool show) {
    wxAuiPaneInfo &pane = manager.GetPane(LocalText(name, strlen(name)));
    if (!pane.IsOk()) return;
    pane.Show(show);
    // Show only changes the pane's record; Update makes it visible.
    manager.Update();
}

int MyFrame::IsPaneShown(const char *name) {
    wxAuiPaneInfo &pane = manager.GetPane(LocalText(name, strlen(name)));
    // An unknown pane counts as shown: the result is 0 only for a pane that exists and is hidden.
    return !pane.IsOk() || pane.IsShown() ? 1 : 0;
}

void MyFrame::ResetPerspective() {
    manager.LoadPerspective(layoutToRestore, true);
}

// Switches the tool bars at idle time once mathMode differs from appliedMathMode, so several
// changes between two idle events cost at most one switch.
void MyFrame::OnIdle(wxIdleEvent &event) {
    event.Skip();
    if (mathMode == appliedMathMode) return;
    LogMessage("INFO: Toggle Math Toolbar in to ", mathMode ? "Math" : "Text");
    int32_t text = PS_getcustomint("LaTeXBarID"), math = PS_getcustomint("MathBarID");
    // Set before the bars are checked, so a missing bar is warned about once per change and not at
    // every idle event.
    appliedMathMode = mathMode;
    if (text && math) {
        mathMode ? ToggleBar(math, text) : ToggleBar(text, math);
    } else {
        LogMessage("WARNING: Can't retrieve ", !text && !math ? "LaTeXBarID and MathBarID"
                                               : !math        ? "MathBarID"
                                                              : "LaTeXBarID");
    }
}

// Ctrl+Tab moves the focus between the program's panes.
void MyFrame::OnCharHook(wxKeyEvent &event) {
    // The modifiers must be exactly Ctrl: Ctrl+Shift+Tab is passed on like other keys, and so is
    // Ctrl+Tab when the program has no toggleFocus.
    if (event.GetKeyCode() != WXK_TAB || event.GetModifiers() != wxMOD_CONTROL ||
        !Program().toggleFocus) {
        event.Skip();
        return;
    }
    LogMessage("INFO: ", "MyFrame::KeyDownd:CTRL+TAB ...");
    wxWindow *focus = FindFocus();
    if (!focus) return;
    LogFormat("INFO: Focus toggling from ", "Focus=%p", static_cast<void *>(focus));
    Program().toggleFocus();
}

// Destroys the frame at once when an exit was requested, the close can't be vetoed or closeAsks
// says no question is needed. Otherwise the "Close" string decides: unless CloseConfirmed is set
// while it runs, as ExitFrame does, the close is vetoed and the frame stays.
void MyFrame::OnClose(wxCloseEvent &event) {
    if (ExitRequested || !event.CanVeto() || (Program().closeAsks && !Program().closeAsks())) {
        Destroy();
        return;
    }
    ClosingFrame = 1;
    CloseConfirmed = 0;
    (void)PS_runstringcustom("Close");
    ClosingFrame = 0;
    if (!CloseConfirmed) {
        event.Veto();
        return;
    }
    Destroy();
}

// The page whose tab closes is the event's (a middle click closes any tab), not the selected one.
void MyFrame::OnPageClose(wxAuiNotebookEvent &event) {
    LogMessage("INFO: ", "MyFrame::OnPageClose ...");
    auto *book = dynamic_cast<wxAuiNotebook *>(event.GetEventObject());
    int index = event.GetSelection();
    wxWindow *page = book && index >= 0 && size_t(index) < book->GetPageCount()
                         ? book->GetPage(size_t(index))
                         : nullptr;
    // The tab closes only when pageCloses agrees; without a page or without that hook it stays
    // open.
    if (!page || !Program().pageCloses || !Program().pageCloses(page)) event.Veto();
    LogMessage("INFO: ", "MyFrame::OnPageClose - End.");
}

void MyFrame::OnPaneClose(wxAuiManagerEvent &event) {
    wxString name = event.GetPane() ? event.GetPane()->name : wxString();
    // Other panes close without a question.
    if (name != "Source" && name != "Right") return;
    if (MessageBoxAnswer("Are you sure you want to close/hide this pane?", "wxAUI", wxYES_NO) !=
        wxID_YES)
        event.Veto();
}

void MyFrame::OnShow(wxShowEvent &event) {
    LogMessage("INFO: MyFrame::OnShow: ...", event.IsShown() ? "Shown" : "Hidden");
    // The frame may have got its final place only on being shown, so the area is published again.
    if (event.IsShown()) PublishClientArea();
    event.Skip();
}

void ShowErrorBox(const char *text) {
    MessageBoxAnswer(LocalText(text, strlen(text)), Program().errorCaption, wxOK);
}

void ShowOutline(bool show) {
    if (!wxTheOutline || !wxTheFrame) return;
    wxTheFrame->ShowPane("Outline", show);
    if (show) wxTheOutline->SetFocus();
}

int32_t ReadOption(const char *name, int32_t fallback) {
    wxConfigBase *config = wxConfigBase::Get();
    if (!config) return fallback;
    return int32_t(config->Read(wxString("/Options/") + name, long(fallback)));
}

void WriteOption(const char *name, int32_t value) {
    if (wxConfigBase *config = wxConfigBase::Get())
        config->Write(wxString("/Options/") + name, long(value));
}

// Has two roles. Called while OnClose runs the "Close" string, it only confirms, as a second Close
// from there would nest. Called at other times, it sets ExitRequested first, so that the Close
// below ends in Destroy without running the string.
void ExitFrame() {
    if (ClosingFrame) {
        CloseConfirmed = 1;
        return;
    }
    LogMessage("INFO: ", "ExitEditor ...");
    ExitRequested = 1;
    if (wxTheFrame) wxTheFrame->Close(false);
    LogMessage("INFO: ", "after wxTheApp->getTopWindow()->Close(); ...");
}

void MainFrame_Install_Hooks() {
    SetStatusFieldHooks({[](int control, const char *text) {
                             // SetStatusFieldText takes a writable buffer, hence the copy; a null
                             // text becomes an empty one.
                             std::string copy = text ? text : "";
                             SetStatusFieldText(control, copy.data(), 0);
                         },
                         [](int control) {
                             // Static so that the returned pointer outlives the call. The next
                             // reading overwrites it, whichever field it is for, so a caller must
                             // copy a text it wants to keep.
                             static char text[256];
                             SetStatusFieldText(control, text, sizeof text);
                             return static_cast<const char *>(text);
                         }});
    App_SetSource(Program().name);
    if (Program().installHooks) Program().installHooks();
}
