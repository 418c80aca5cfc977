// Velora's application object.
#include "shell/application.h"

#include "dvi/document/dvi.h"
#include "dvi/link/tex_link.h"
#include "dvi/view/cancel_window.h"
#include "dvi/view/page_view.h"
#include "dvi/view/texview.h"
#include "editor/editor.h"
#include "fonts/fonts.h"
#include "fonts/pk_decode.h"
#include "fonts/truetype.h"
#include "graphics/graphics.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "platform/wx/surface_paint.h"
#include "shell/dde_link.h"
#include "shell/frame.h"
#include "shell/gui_internal.h"
#include "shell/shell.h"
#include "shell/status_bar.h"
#include "tansyl/tansyl.h"

#include <wx/fileconf.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

int32_t StartupDone = 0;
int32_t IdleCounter = 0;
char DdeServiceName[64] = "";

// clang-format off
wxBEGIN_EVENT_TABLE(MyApp, wxApp)
    EVT_ACTIVATE_APP(MyApp::OnActivateApp)
    EVT_TIMER(4, MyApp::OnTimer)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {

    constexpr int kTimerId = 4, kTimerMs = 500;
    constexpr const char *kInitCaption = "Tarnel Velora Initialization Error";
    constexpr const char *kInitText =
        "There is an error in initialization of Tarnel Velora.\nThe problem is in startup prologs "
        "or "
        "unaccessible resources.\nIn this reason, running of the program is impossible.\nTo show "
        "more information about an error press [YES] button.\n\nDo you want to see more "
        "information "
        "about a problem ?";

    void Log(const char *prefix, const char *text, int kind) {
        LogMessageKind(prefix, text, kind);
    }

    platform::NamedMutex StartupLock;
    bool StartupLockHeld = false;

} // namespace

PSOperatorModule *VeloraModules() {
    static PSOperatorModule modules[] = {
        {},
        PSTeX_Module(),
        PSPreview_Module(),
        PSDvi_Module(),
        PSWinShell_Module(),
        PSWinGui_Module(),
        PSEdit_Module(),
        PSGraph_Module(),
        TeXPKDecodeModule,
        PSTrueType,
        DVI_Module(),
        {},
    };
    return modules;
}

int LockInstance(unsigned long window, int timeoutMs) {
    std::string problem;
    if (!StartupLock.open(kStartupLockName, problem)) {
        LogMessage("ERROR: Can't create an Mutex ", kStartupLockName);
    } else {
        platform::LockResult locked = StartupLock.lock(timeoutMs);
        StartupLockHeld =
            locked == platform::LockResult::kLocked || locked == platform::LockResult::kRecovered;
        if (!StartupLockHeld)
            LogMessage("WARNING: Velora starts without waiting for another instance: ",
                       StartupLock.timeout_message(kStartupLockName, timeoutMs).c_str());
    }
    for (int i = 0; i < 10; ++i) {
        char name[16];
        snprintf(name, sizeof name, "Velora-%d", i);
        if (!FindFrame(name)) {
            RegisterFrame(name, TNSWindow(window));
            break;
        }
    }
    setenv("TARNELMASTERWINDOW", std::to_string(window).c_str(), 1);
    return 1;
}

void ReleaseInstanceLock() {
    StartCancelThread();
    if (StartupLockHeld) StartupLock.unlock();
    StartupLockHeld = false;
}

int PS_startup(const char *commandLine) {
    SetLogHook(DVI_Context_Message);
    SetLogKindHook(DVI_Context_Message_Kind);
    Log("Command: ", commandLine, 1);
    CaretSP = -2;
    Log("Init PS: ", "Velora", 1);
    ScrInit();
    Driver_Register(&Win32Driver);
    FontPool_Init();
    EventDispatch_Install();
    bool started = PS_init("Velora", VeloraModules(), 1);
    if (started) {
        PSObject custom = PS_makeobject(kDictType);
        custom.value.dict = PSCustomDict;
        // made with room for it; an overflow logs
        (void)PS_def(PSSystemDict, PS_namekey(PS_nameid("customdict", kPSNameKeep)), &custom);
        ++PaintNesting;
        const char *path = TNSearch("VM", kStartupFile);
        if (!path) {
            Log("ERROR: Can't locate prolog: ", "'<VM>Velora/StartUp.ctr'", 1);
            started = false;
        } else {
            std::string file = path;
            Log("Execute StartUp file: ", file.c_str(), 1);
            PS_resetcustomdictstack();
            if (PSNameId error = PS_runfile(file.c_str())) {
                Log("ERROR: Problems with execution of prolog: ", file.c_str(), 1);
                started = false;
                (void)error;
            }
            kernel::keep_host_names();
        }
        --PaintNesting;
    }
    if (!started) PageCache_Invalidate("Exit", 0);
    return started ? 1 : 0;
}

void UpdateGUI() {
    Log("INFO: UpdateGUI ", "Begin", 2);
    if (CurrentView && view_is_attached(CurrentView)) {
        Log("INFO: UpdateGUI ", "updateStatusBar", 2);
        Update_Command_States(CurrentView);
    }
    Log("INFO: UpdateGUI ", "End", 2);
}

bool MyApp::OnInit() {
    fputs("Velora - MyApp::OnInit Started\n", stderr);
    wxLog::SetLogLevel(wxLOG_Info);
    std::unique_ptr<wxLocale> locale;
    {
        wxLogNull quiet; // a system without the English locale keeps the C one
        locale = std::make_unique<wxLocale>(wxLANGUAGE_ENGLISH);
    }
    Log("INFO: Velora Started: ", "GO...", 2);
    SetVendorName("Tarnel");
    SetAppName("Velora");
    auto *config = new wxFileConfig("Velora", "Tarnel", ConfigStorePath("Velora"), wxString(),
                                    wxCONFIG_USE_LOCAL_FILE);
    config->SetRecordDefaults(true);
    wxConfigBase::Set(config);
    wxInitAllImageHandlers();
    MessageBox_Install();
    auto *splash =
        new Splash_Screen("Velora", "Loading Tarnel Velora - True WYSIWYG LaTeX Editor.");
    wxYield();
    PS_registeroptint("AutoSave", &AutoSave);
    PS_registeroptint("AutoSaveDelay", &AutoSaveDelay);
    PS_registeroptint("IdleSaveDelay", &IdleSaveDelay);
    auto *frame = new MyFrame(nullptr, wxID_ANY, "Tarnel Velora - prototype", wxDefaultPosition,
                              wxSize(1000, 700), wxDEFAULT_FRAME_STYLE | wxBORDER_SUNKEN);
    SetTopWindow(frame);
    MainFrame_Install_Hooks();
    unsigned long window = platform::window_xid(frame);
    setenv("TARNELMASTERWINDOW", std::to_string(window).c_str(), 1);
    snprintf(DdeServiceName, sizeof DdeServiceName, "Tarnel.DDE.QX%lu", window);
    SetCommandLineReceiver([](const char *text) { ReceiveCommandLine(text); });
    ddeServer = StartDdeServer(DdeServiceName); // without one, start-up goes on
    LockInstance(window);
    std::u16string arguments[64];
    std::vector<const char16_t *> argvs;
    for (int i = 0; i < argc && i < 64; ++i) {
        wxString argument = argv[i];
        for (wxUniChar c : argument)
            arguments[i] += char16_t(c.GetValue() < 0x10000 ? c.GetValue() : '?');
        argvs.push_back(arguments[i].c_str());
    }
    const char *commandLine = JoinCommandLine(int(argvs.size()), argvs.data());
    std::string joined = commandLine;
    if (!PS_startup(joined.c_str())) {
        if (MessageBoxAnswer(LocalText(kInitText, strlen(kInitText)), kInitCaption,
                             wxYES_NO | wxICON_ERROR) == wxID_YES) {
            if (const char *messages = TNSearch("Program", "messages")) {
                Log("INFO: Launch ", messages, 2);
                wxExecute(LocalText(messages, strlen(messages)), wxEXEC_ASYNC);
            }
        }
        ReleaseInstanceLock();
        return false;
    }
    splash->Destroy();
    frame->Show();
    CreatePendingBars();
    // The command line may typeset at once: the cancel window must be there for that run.
    StartCancelThread();
    AutoSaveDelay = std::max(AutoSaveDelay, int32_t(20));
    IdleSaveDelay = std::max(IdleSaveDelay, int32_t(1));
    LogFormat("INFO: AutoSave: ", "%s, delay %d sec, idle delay %d sec",
              AutoSave ? "Enabled" : "Disabled", int(AutoSaveDelay), int(IdleSaveDelay));
    autoSaveCounter = IdleCounter = 0;
    ReceiveCommandLine(joined.c_str());
    frame->KeepPerspective();
    wxString layout = config->Read("/MainFrame/WinConf-933", wxString());
    if (!layout.empty()) frame->LoadPerspective(layout);
    StartupDone = 1;
    ReleaseInstanceLock();
    messageCounters = TNSMsgInfo();
    messageState = 0;
    autoSaveCounter = IdleCounter = 0;
    timer.SetOwner(this, kTimerId);
    timer.Start(kTimerMs);
    return true;
}

int MyApp::OnExit() {
    timer.Stop();
    delete ddeServer;
    ddeServer = nullptr;
    delete wxConfigBase::Set(nullptr);
    return 0;
}

void MyApp::Tick() {
    if (AutoSave) {
        IdleCounter += kTimerMs;
        autoSaveCounter += kTimerMs;
        AutoSave = 0;
        if (autoSaveCounter > AutoSaveDelay * 1000 || IdleCounter > IdleSaveDelay * 1000) {
            if (buf_save_all(1) > 0) UpdateGUI();
            autoSaveCounter = IdleCounter = 0;
        }
        AutoSave = 1;
    }
    if (messageCounters) {
        int32_t state = messageCounters->errors ? 2 : messageCounters->warnings ? 1 : 0;
        if (state != messageState) ScrEvent(nullptr, "$MessagesState", 1, state, 0, 0, 0);
        messageState = state;
    }
}

void MyApp::OnTimer(wxTimerEvent &) {
    Tick();
}

void MyApp::OnActivateApp(wxActivateEvent &event) {
    Log(AutoSave ? "INFO: Velora is now+ " : "INFO: Velora is now- ",
        event.GetActive() ? "Activated" : "Disactivated", 2);
    if (AutoSave && event.GetActive()) buf_check_changed_files();
    if (AutoSave && !event.GetActive() && buf_save_all(1) > 0) UpdateGUI();
    event.Skip();
}

int MyApp::FilterEvent(wxEvent &event) {
    if (event.GetEventType() != wxEVT_MOUSEWHEEL) return -1;
    auto *wheel = dynamic_cast<wxMouseEvent *>(&event);
    if (!wheel) {
        Log("ERROR: MyApp::FilterEvent ", "mevent == NULL", 5);
        return -1;
    }
    wxWindow *target = wxFindWindowAtPoint(wxGetMousePosition());
    if (!target) {
        Log("WARNING: MyApp::FilterEvent ", "TargetWindow == NULL", 4);
        return 0;
    }
    if (target == event.GetEventObject()) return -1;
    Log("INFO: MyApp::FilterEvent ", "event.SetEventObject( TargetWindow );", 2);
    wxMouseEvent copy(*wheel);
    copy.SetEventObject(target);
    target->GetEventHandler()->AddPendingEvent(copy);
    return 0;
}
