// The application object of the windowed programs.
#include "shell/application.h"

#include "graphics/graphics.h"
#include "platform/process.h"
#include "platform/shared_memory.h"
#include "platform/wx/english_locale.h"
#include "platform/wx/surface_paint.h"
#include "platform/wx/window_raise.h"
#include "shell/dde_link.h"
#include "shell/frame.h"
#include "shell/gui_internal.h"
#include "shell/program.h"
#include "shell/shell.h"
#include "shell/status_bar.h"
#include "tansyl/tansyl.h"

#include <wx/fileconf.h>
#include <wx/msgdlg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Runs a windowed program from start to exit, taking whatever differs between programs from one
// Variant record, which has to be set before OnInit reads it. OnInit makes the settings, frame,
// lock and command server, lets PS_startup bring up the interpreter, and only then runs the joined
// command line, which relies on all of them. Afterwards the timer drives Tick, which turns the
// message counters into an event when their state changes, and OnExit takes down what OnInit left
// behind.
int32_t StartupDone = 0;
int64_t IdleCounter = 0;
char DdeServiceName[64] = "";

// clang-format off
wxBEGIN_EVENT_TABLE(MyApp, wxApp)
    EVT_ACTIVATE_APP(MyApp::OnActivateApp)
    EVT_TIMER(4, MyApp::OnTimer)
wxEND_EVENT_TABLE()
    // clang-format on

    namespace {

    // Has to equal the 4 in the event table, or the timer's events never reach OnTimer.
    constexpr int kTimerId = 4;

    void Log(const char *prefix, const char *text, int kind) {
        LogMessageKind(prefix, text, kind);
    }

    platform::NamedMutex StartupLock;
    // Tells whether this process owns the lock, so that ReleaseInstanceLock unlocks only what was
    // taken and may be called twice.
    bool StartupLockHeld = false;

    ProgramVariant Variant;

    // "INFO: NAME<text>": the program's name in a fixed log text.
    std::string Named(const char *prefix, const char *text) {
        return std::string(prefix) + Variant.name + text;
    }

} // namespace

void SetProgramVariant(const ProgramVariant &variant) {
    Variant = variant;
}

const ProgramVariant &Program() {
    return Variant;
}

// Returns 1 even after a timeout, so a lock that can't be had delays start-up but doesn't stop it.
int LockInstance(unsigned long window, int timeoutMs) {
    std::string problem;
    const char *lock = Variant.lockName;
    if (lock && !StartupLock.open(lock, problem)) {
        LogMessage("ERROR: Can't create an Mutex ", lock);
    } else if (lock) {
        platform::LockResult locked = StartupLock.lock(timeoutMs);
        // Both results mean that the lock is now owned and must be unlocked later.
        StartupLockHeld =
            locked == platform::LockResult::kLocked || locked == platform::LockResult::kRecovered;
        if (!StartupLockHeld)
            LogMessage(Named("WARNING: ", " starts without waiting for another instance: ").c_str(),
                       StartupLock.timeout_message(lock, timeoutMs).c_str());
    }
    // Without a fixed frame name the first free number is used: with NAME-0 and NAME-1 registered,
    // the frame becomes NAME-2. If all ten are taken, nothing is registered. The name is cut to 64
    // characters, so with dash, digit and terminator it fits the buffer.
    for (int i = 0; i < 10 && !Variant.frameName; ++i) {
        char name[80];
        snprintf(name, sizeof name, "%.64s-%d", Variant.name, i);
        if (!FindFrame(name)) {
            RegisterFrame(name, TNSWindow(window));
            break;
        }
    }
    if (Variant.frameName) RegisterFrame(Variant.frameName, TNSWindow(window));
    // Programs started from here on inherit the window id, written in decimal.
    setenv("TARNELMASTERWINDOW", std::to_string(window).c_str(), 1);
    return 1;
}

void ReleaseInstanceLock() {
    if (StartupLockHeld) StartupLock.unlock();
    StartupLockHeld = false;
}

int PS_startup(const char *commandLine) {
    // The hooks go in first, so that the log lines below already pass through them.
    if (Variant.logHook) SetLogHook(Variant.logHook);
    if (Variant.logKindHook) SetLogKindHook(Variant.logKindHook);
    Log("Command: ", commandLine, 1);
    Log("Init PS: ", Variant.name, 1);
    if (Variant.beforeInterpreter) Variant.beforeInterpreter();
    Driver_Register(&Win32Driver);
    EventDispatch_Install();
    // A variant without a module list counts as a failed start, and PS_init isn't called.
    bool started = Variant.modules && PS_init(Variant.name, Variant.modules(), Variant.customDict);
    if (started) {
        if (Variant.customDict) {
            PSObject custom = PS_makeobject(kDictType);
            custom.value.dict = PSCustomDict;
            // made with room for it; an overflow logs
            (void)PS_def(PSSystemDict, PS_namekey(PS_nameid("customdict", kPSNameKeep)), &custom);
        }
        // Raised while the start-up file runs; the matching decrement is reached after failures
        // too, as nothing returns in between.
        ++PaintNesting;
        if (Variant.beforeStartupFile) Variant.beforeStartupFile();
        const char *file = Variant.startupFile ? Variant.startupFile : "";
        const char *path = TNSearch("VM", file);
        if (!path) {
            std::string named = std::string("'<VM>") + file + "'";
            Log("ERROR: Can't locate prolog: ", named.c_str(), 1);
            started = false;
        } else {
            std::string found = path;
            Log("Execute StartUp file: ", found.c_str(), 1);
            PS_resetcustomdictstack();
            // A nonzero name id is an error; zero means that the file ran through.
            if (PSNameId error = PS_runfile(found.c_str())) {
                Log("ERROR: Problems with execution of prolog: ", found.c_str(), 1);
                started = false;
                (void)error;
            }
            kernel::keep_host_names();
        }
        --PaintNesting;
    }
    // One hook serves every failure: no modules, no interpreter, a file not found or one that
    // ended in an error.
    if (!started && Variant.startupFailed) Variant.startupFailed();
    return started ? 1 : 0;
}

void ReceiveCommandLinesAfterReply() {
    SetCommandLineReceiver([](const char *text) {
        // The closure owns a copy of the text, because it runs from the event loop after the
        // receiver has returned.
        wxTheApp->CallAfter([line = std::string(text)] {
            ReceiveCommandLine(line.c_str());
            if (wxTheFrame) platform::raise_window(platform::window_xid(wxTheFrame));
        });
    });
}

bool MyApp::OnInit() {
    fprintf(stderr, "%s - MyApp::OnInit Started\n", Variant.name);
    wxLog::SetLogLevel(wxLOG_Info);
    std::unique_ptr<wxLocale> locale = platform::english_locale();
    Log(Named("INFO: ", " Started: ").c_str(), "GO...", 2);
    SetVendorName("Tarnel");
    const char *settings = Variant.settingsName ? Variant.settingsName : Variant.name;
    SetAppName(settings);
    auto *config = new wxFileConfig(settings, "Tarnel", ConfigStorePath(settings), wxString(),
                                    wxCONFIG_USE_LOCAL_FILE);
    // A Read that finds no entry now writes the default it was given into the settings.
    config->SetRecordDefaults(true);
    wxConfigBase::Set(config);
    // A fixed array keeps the strings in place, so the pointers in argvs stay valid while later
    // arguments are added. Arguments after the 64th are dropped.
    std::u16string arguments[64];
    std::vector<const char16_t *> argvs;
    for (int i = 0; i < argc && i < 64; ++i) {
        wxString argument = argv[i];
        // A character that doesn't fit one UTF-16 unit becomes a question mark: U+00E9 is kept,
        // U+1F600 is not.
        for (wxUniChar c : argument)
            arguments[i] += char16_t(c.GetValue() < 0x10000 ? c.GetValue() : '?');
        argvs.push_back(arguments[i].c_str());
    }
    const std::string joined =
        (Variant.commandLineInFolder ? JoinCommandLineInFolder : JoinCommandLine)(int(argvs.size()),
                                                                                  argvs.data());
    if (Variant.beforeFrame && !Variant.beforeFrame(joined.c_str())) return false;
    wxInitAllImageHandlers();
    MessageBox_Install();
    Splash_Screen *splash =
        Variant.splashLogo ? new Splash_Screen(Variant.splashLogo, Variant.splashText) : nullptr;
    // Lets the splash screen paint before the long work blocks the event loop.
    if (splash) wxYield();
    if (Variant.registerOptions) Variant.registerOptions();
    auto *frame = new MyFrame(nullptr, wxID_ANY, Variant.title, wxDefaultPosition,
                              wxSize(1000, 700), wxDEFAULT_FRAME_STYLE | wxBORDER_SUNKEN);
    SetTopWindow(frame);
    MainFrame_Install_Hooks();
    unsigned long window = platform::window_xid(frame);
    setenv("TARNELMASTERWINDOW", std::to_string(window).c_str(), 1);
    // Without a fixed service name the window id makes it differ between running instances.
    if (Variant.ddeService)
        snprintf(DdeServiceName, sizeof DdeServiceName, "%s", Variant.ddeService);
    else
        snprintf(DdeServiceName, sizeof DdeServiceName, "Tarnel.DDE.QX%lu", window);
    LockInstance(window);
    // Set before the server starts, so that a receiver is there for the first request.
    SetCommandLineReceiver([](const char *text) { ReceiveCommandLine(text); });
    if (!Variant.console)
        ddeServer = StartDdeServer(DdeServiceName); // without one, start-up goes on
    if (!PS_startup(joined.c_str())) {
        if (MessageBoxAnswer(LocalText(Variant.initText, strlen(Variant.initText)),
                             Variant.initCaption, wxYES_NO | wxICON_ERROR) == wxID_YES) {
            if (const char *messages = TNSearch("Program", "messages")) {
                Log("INFO: Launch ", messages, 2);
                wxExecute(LocalText(messages, strlen(messages)), wxEXEC_ASYNC);
            }
        }
        // Lets another instance that is waiting go on at once instead of sitting out its timeout.
        ReleaseInstanceLock();
        return false;
    }
    if (splash) splash->Destroy();
    if (!Variant.console) frame->Show();
    CreatePendingBars();
    if (Variant.started) Variant.started();
    IdleCounter = 0;
    int32_t ran = ReceiveCommandLine(joined.c_str());
    if (Variant.commandLineRan) Variant.commandLineRan(ran);
    frame->KeepPerspective();
    wxString layout = config->Read("/MainFrame/WinConf-933", wxString());
    if (!layout.empty()) frame->LoadPerspective(layout);
    StartupDone = 1;
    ReleaseInstanceLock();
    // A console program's work is done by the command line above, so false is its normal end here:
    // the event loop isn't entered.
    if (Variant.console) {
        frame->Close(false);
        return false;
    }
    messageCounters = TNSMsgInfo();
    // Starting from 0 makes warnings or errors already counted show up as a change at the first
    // Tick.
    messageState = 0;
    IdleCounter = 0;
    if (Variant.timer) {
        timer.SetOwner(this, kTimerId);
        timer.Start(kTimerMs);
    }
    return true;
}

int MyApp::OnExit() {
    timer.Stop();
    delete ddeServer;
    ddeServer = nullptr;
    // Set returns the previous configuration object, which is deleted here; a wxFileConfig writes
    // its unsaved changes when destroyed.
    delete wxConfigBase::Set(nullptr);
    return 0;
}

void MyApp::Tick() {
    if (Variant.tick) Variant.tick(kTimerMs);
    if (messageCounters) {
        // Errors outrank warnings: three warnings give 1, and one more error gives 2. The event is
        // sent only when this value changes, not on each tick.
        int32_t state = messageCounters->errors ? 2 : messageCounters->warnings ? 1 : 0;
        if (state != messageState) ScrEvent(nullptr, "$MessagesState", 1, state, 0, 0, 0);
        messageState = state;
    }
}

void MyApp::OnTimer(wxTimerEvent &) {
    Tick();
}

void MyApp::OnActivateApp(wxActivateEvent &event) {
    if (Variant.activated) Variant.activated(event.GetActive());
    // Lets the toolkit's own activation handling run as well.
    event.Skip();
}

// To the toolkit -1 means carry on as usual, while 0 ends the processing of this event.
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
    // This also lets the redirected copy through when it comes back to this filter, instead of
    // being sent round again.
    if (target == event.GetEventObject()) return -1;
    Log("INFO: MyApp::FilterEvent ", "event.SetEventObject( TargetWindow );", 2);
    wxMouseEvent copy(*wheel);
    copy.SetEventObject(target);
    // Queues a clone, so the local copy may go out of scope before the target handles it.
    target->GetEventHandler()->AddPendingEvent(copy);
    return 0;
}
