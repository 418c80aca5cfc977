// Dorvin's variant: its names from the instance id; the lock of the id taken before anything
// is made, a second start handing its line over; the page view without a text caret; the seven
// redefinitions before the start-up file, for names the editor's module has in Velora; the
// shown file read again on activation and when it was written; console mode's exit code.
#include "programs/dorvin/dorvin.h"

#include "dvi/document/dvi.h"
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view.h"
#include "dvi/view/texview.h"
#include "fonts/pk_decode.h"
#include "fonts/truetype.h"
#include "graphics/graphics.h"
#include "platform/directory.h"
#include "platform/wx/file_watch.h"
#include "programs/dorvin/viewer_psedit.h"
#include "shell/application.h"
#include "shell/frame.h"
#include "shell/log_sink.h"
#include "shell/pages/preview_pane.h"
#include "shell/program.h"
#include "shell/shell.h"
#include "shell/status_bar.h"
#include "tansyl/tansyl.h"
#include "writer/writer.h"

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

constexpr const char *kCaption = "Tarnel DVI Viewer";
constexpr const char *kInitCaption = "Tarnel DVI Viewer Initialization Error";
constexpr const char *kInitText =
    "There is an error in initialization of Tarnel DVI Viewer.\nThe problem is in startup "
    "prologs or unaccessible resources.\nIn this reason, running of the program is "
    "impossible.\nTo show more information about an error press [YES] button.\n\nDo you want "
    "to see more information about a problem ?";
// Names that are the editor's operators in Velora, and the dock and mouse tool that Dorvin
// does not have.
constexpr const char *kRedefinitions[] = {
    "systemdict /redrawwindow   /redrawpreview   load put",
    "systemdict /sethlcolor     /setdvicolor     load put",
    "systemdict /currenthlcolor /currentdvicolor load put",
    "systemdict /currentdock    0 put",
    "systemdict /setdock  /pop load put",
    "systemdict /currentmousetool 0 put",
    "systemdict /setmousetool  /pop load put",
};
struct DorvinState {
    InstanceNames names;
    platform::InstanceLock lock;
    int exitCode = -1;
    std::unique_ptr<platform::FileWatch> watch;
};
DorvinState Dorvin;

void Log(const char *text, const char *second) {
    LogMessage(text, second);
}

bool BeforeFrame(const char *commandLine) {
    Log("INFO: DORVIN Started: ", "");
    if (Dorvin.names.console()) {
        Log("INFO: DORVIN is running in Console mode...", "");
        MessageBoxes_On_Console();
    }
    Log("INFO: DORVIN AppID: ", Dorvin.names.lockName.c_str());
    Log("INFO: DORVIN Frame Name: ", Dorvin.names.frameName.c_str());
    if (Dorvin.names.console()) return true;
    std::string error;
    switch (Take_Instance(Dorvin.lock, Dorvin.names.lockName, Dorvin.names.frameName,
                          Dorvin.names.ddeService, commandLine, error, kHandOverMs)) {
    case InstanceStart::kFirst:
        return true;
    case InstanceStart::kHandedOver:
        Dorvin.exitCode = 0;
        return false;
    case InstanceStart::kFailed:
        break;
    }
    // A hand-over that never ended may still wait on its thread: nothing else is left to end.
    fprintf(stderr, "ERROR: %s\n", error.c_str());
    fflush(stderr);
    _exit(1);
}

void BeforeStartupFile() {
    for (const char *line : kRedefinitions)
        (void)PS_runstring(line); // each regardless of the others
}

// The document shown follows its file: the watch is on the current document's file.
void FollowCurrentDocument(const char *) {
    std::string path = Dvi.kept.current ? Dvi.kept.current->path : "";
    if (!Dorvin.watch || path == Dorvin.watch->path()) return;
    std::string error;
    if (!Dorvin.watch->watch(path, error))
        LogMessage("WARNING: The DVI file is not watched for changes: ", error.c_str());
}

void Started() {
    Dorvin.watch = std::make_unique<platform::FileWatch>([] {
        if (wxTheView) wxTheView->Reload_Document();
    });
    ReceiveCommandLinesAfterReply();
}

void Activated(bool active) {
    LogMessageKind("INFO: DORVIN is now ", active ? "Activated" : "Disactivated", kTNSKindRun);
    if (wxTheView) wxTheView->Reload_Document();
}

// Print (the start-up file's WM_COMMAND 20005) writes the document as its export does, with no
// dialog; the page view's other messages are as in Velora.
bool ViewMessage(bool post, int32_t message, int32_t wparam) {
    constexpr int32_t kCommand = 273, kPrint = 20005;
    if (post || message != kCommand || wparam != kPrint)
        return PreviewMessage(post, message, wparam);
    (void)Print_Document_As_PDF();
    return true;
}

ProgramVariant MakeVariant(const InstanceNames &names) {
    ProgramVariant v;
    v.name = names.frameName.c_str();
    v.title = names.title.c_str();
    v.initCaption = kInitCaption;
    v.initText = kInitText;
    v.errorCaption = kCaption;
    v.startupFile = "Dorvin/StartUp.ctr";
    v.modules = DorvinModules;
    v.customDict = false;
    v.guiRows = kGuiDorvin;
    v.timer = false;
    v.logHook = log_sink::App_Message;
    v.frameName = names.frameName.c_str();
    v.ddeService = names.ddeService.c_str();
    v.commandLineInFolder = true;
    v.console = names.console();
    v.beforeFrame = BeforeFrame;
    v.addPanes = [](MyFrame &frame) { AddPreviewPane(frame, false); };
    v.installHooks = PreviewFrame_Install_Hooks;
    v.beforeInterpreter = [] {
        FontPool_Init();
        Writer_Register(); // export and printing write PDF
    };
    v.beforeStartupFile = BeforeStartupFile;
    v.startupFailed = [] { Dorvin.exitCode = 1; };
    v.started = Started;
    v.commandLineRan = [](int32_t error) {
        if (Dorvin.names.console()) Dorvin.exitCode = error ? 1 : 0;
    };
    v.activated = Activated;
    v.afterEvent = FollowCurrentDocument;
    v.setEditingMode = SetPreviewEditingMode;
    v.editingMode = PreviewEditingMode;
    v.viewMessage = ViewMessage;
    return v;
}

} // namespace

PSOperatorModule *DorvinModules() {
    static PSOperatorModule modules[] = {
        {},
        PSPreview_Module(),
        PSDvi_Module(PSDviRows::kViewer),
        PSWinShell_Module(),
        PSWinGui_Module(kGuiDorvin),
        PSGraph_Module(),
        TeXPKDecodeModule,
        PSTrueType,
        ViewerPSEdit_Module(),
        DVI_Module(),
        Writer_Module(),
        {},
    };
    return modules;
}

const ProgramVariant &DorvinProgram(const InstanceNames &names) {
    Dorvin.names = names;
    ViewerPSEdit_Set_Product(names.frameName);
    log_sink::Set_Message_Source(names.frameName);
    static const ProgramVariant variant = MakeVariant(Dorvin.names);
    return variant;
}

int Dorvin_Exit_Code() {
    return Dorvin.exitCode;
}
