// Carvex's variant: the Sources notebook as the frame's centre, its tabs closed through the
// start-up file's "CloseView"; one instance per user, a second start handing its command line
// over; the editor's update pass after every event; autosave on the application's timer.
#include "programs/carvex/carvex.h"

#include "dvi/link/pstex_operators.h"
#include "editor/editor.h"
#include "editor/texedit.h"
#include "fonts/truetype.h"
#include "graphics/graphics.h"
#include "shell/application.h"
#include "shell/frame.h"
#include "shell/instance_handover.h"
#include "shell/log_sink.h"
#include "shell/program.h"
#include "shell/shell.h"
#include "shell/sources/source_pages.h"
#include "tansyl/tansyl.h"

#include <wx/aui/auibook.h>
#include <wx/utils.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

constexpr const char *kName = "Carvex";
constexpr const char *kDdeService = "Tarnel.DDE.Marlet";
constexpr const char *kInitText =
    "There is an error in initialization of Tarnel Marlet.\nThe problem is in startup prologs or "
    "unaccessible resources.\nIn this reason, running of the program is impossible.\nTo show "
    "more information about an error press [YES] button.\n\nDo you want to see more "
    "information about a problem ?";
// How long a second start tries to hand its command line over while the lock is held.
constexpr int kHandOverMs = 10000;
constexpr int kFileNameField = 7;

struct CarvexState {
    platform::InstanceLock lock;
    int exitCode = -1;
};
CarvexState Carvex;

// The selected Sources page's view and buffer become the current ones and the status bar
// shows them; with fileName the buffer's file name goes to the help field.
void UpdateGUI(bool fileName) {
    CurrentView = nullptr;
    CurrentBuffer = nullptr;
    EditView *view = CurrentSourceView();
    if (!view) return;
    CurrentView = view;
    CurrentBuffer = view->buffer;
    Update_Command_States(view);
    if (fileName && wxTheFrame && CurrentBuffer && CurrentBuffer->name)
        wxTheFrame->SetStatusText(wxString::FromUTF8(CurrentBuffer->name), kFileNameField);
}

void Saved() {
    UpdateGUI(false);
}

bool BeforeFrame(const char *commandLine) {
    std::string lockName = std::string("Tarnel-Marlet-") + wxGetUserId().ToStdString();
    std::string error;
    switch (
        Take_Instance(Carvex.lock, lockName, kName, kDdeService, commandLine, error, kHandOverMs)) {
    case InstanceStart::kFirst:
        return true;
    case InstanceStart::kHandedOver:
        Carvex.exitCode = 0;
        return false;
    case InstanceStart::kFailed:
        break;
    }
    // The files of this start would be lost without a word: the user gets the line back.
    LogMessage("ERROR: ", error.c_str());
    fprintf(stderr, "ERROR: %s: %s\n", error.c_str(), commandLine);
    fflush(stderr);
    _exit(1);
}

void AddPanes(MyFrame &frame) {
    wxAuiNotebook *sources = AddSourceNotebook(
        frame, 0, wxAuiPaneInfo().CenterPane().PaneBorder(true).CaptionVisible(false), true);
    sources->Bind(wxEVT_AUINOTEBOOK_PAGE_CHANGED, [](wxAuiNotebookEvent &event) {
        LogMessage("INFO: ", "MyFrame::OnPageChanged ...");
        UpdateGUI(true);
        LogMessage("INFO: ", "MyFrame::OnPageChanged - End.");
        event.Skip();
    });
    frame.Manager().GetPane("Outline").Hide();
}

void InstallHooks() {
    SourcePageRules rules;
    rules.product = "Marlet";
    rules.lowFlagsToSources = true;
    rules.newPageInFront = true;
    SourcePages_Install_Hooks(rules);
}

void BeforeInterpreter() {
    // The bounds hold for the values before the start-up file; what it sets stays.
    AutoSave_Start();
    ScrInit();
    EditorHooks hooks = EditHooks;
    hooks.update_pass = [](EditView *view) { Editor_Update(view); };
    SetEditorHooks(hooks);
    Win32Driver_SelectVariant(PSGraphVariant::kButtonFaces);
}

// Ctrl+Tab selects the next Sources page, the first after the last.
void NextPage() {
    wxAuiNotebook *sources = SourceNotebook(0);
    if (!sources || sources->GetPageCount() == 0) return;
    sources->SetSelection((size_t(sources->GetSelection() + 1)) % sources->GetPageCount());
    FocusSourcePage();
}

// An event without a view goes to the selected Sources page's.
void BeginEvent(EditView *view) {
    SourceEvent_Begin(view ? view : CurrentSourceView());
}

EventWindowType WindowType(EditView *) {
    return CurrentBuffer && (CurrentBuffer->flags & kBufTeXInput) ? EventWindowType::kText
                                                                  : EventWindowType::kService;
}

ProgramVariant MakeVariant() {
    ProgramVariant v;
    v.name = kName;
    v.settingsName = "Marlet";
    v.title = "Tarnel Text Editor (Carvex)";
    v.splashLogo = "marlet";
    v.splashText = "Loading Tarnel Text Editor (Carvex)";
    v.initCaption = "Tarnel Marlet Initialization Error";
    v.initText = kInitText;
    v.errorCaption = "Marlet ERROR";
    v.frameX = 10;
    v.startupFile = "Marlet/StartUp.ctr";
    v.modules = CarvexModules;
    v.customDict = false;
    v.guiRows = kGuiCarvex;
    v.logHook = log_sink::App_Message;
    v.frameName = kName;
    v.ddeService = kDdeService;
    v.commandLineInFolder = true;
    v.beforeFrame = BeforeFrame;
    v.registerOptions = AutoSave_Register;
    v.addPanes = AddPanes;
    v.installHooks = InstallHooks;
    v.beforeInterpreter = BeforeInterpreter;
    v.startupFailed = [] { Carvex.exitCode = 1; };
    v.started = ReceiveCommandLinesAfterReply;
    v.tick = [](int32_t ms) { AutoSave_Tick(ms, Saved); };
    v.activated = [](bool active) {
        AutoSave_Activated(active, Saved, "INFO: Marlet(AS+) is now ", "INFO: Marlet(AS-) is now ");
    };
    v.toggleFocus = NextPage;
    v.controlOwnIds = true;
    v.pageCloses = SourcePage_Closes;
    v.beginEvent = BeginEvent;
    v.windowType = WindowType;
    v.caretWindow = [](EditView *view) -> wxWindow * { return View_Window(view); };
    v.afterEvent = [](const char *) { Editor_Update(CurrentView); };
    v.selectVisibleSource = SelectVisibleSource;
    v.shellFocusesConsole = true;
    return v;
}

} // namespace

PSOperatorModule *CarvexModules() {
    static PSOperatorModule modules[] = {
        {},
        PSTeX_RemnantModule(),
        PSWinShell_Module(),
        PSWinGui_Module(kGuiCarvex),
        PSEdit_Module(),
        PSGraph_Module(PSGraphVariant::kButtonFaces),
        PSTrueType,
        {},
    };
    return modules;
}

const ProgramVariant &CarvexProgram() {
    log_sink::Set_Message_Source(kName);
    static const ProgramVariant variant = MakeVariant();
    return variant;
}

int Carvex_Exit_Code() {
    return Carvex.exitCode;
}
