// Velora's application object: start-up in a fixed order (splash, named parameters, frame,
// start-up lock, interpreter and start-up file, command line, layout, timer), the failure box,
// autosave and the message indicator every 500 ms, activation, and the mouse wheel sent to the
// window under the pointer.
#pragma once

#include "kernel/kernel.h"

#include <wx/app.h>
#include <wx/timer.h>

#include <cstdint>

struct TNSMessageCounters;
class MyServer;

class MyApp : public wxApp {
  public:
    bool OnInit() override;
    int OnExit() override;
    int FilterEvent(wxEvent &event) override;

    int32_t AutoSave = 0, AutoSaveDelay = 0, IdleSaveDelay = 0;
    int32_t autoSaveCounter = 0;

    // One tick of the timer (public for tests).
    void Tick();

  private:
    void OnTimer(wxTimerEvent &event);
    void OnActivateApp(wxActivateEvent &event);

    wxTimer timer;
    MyServer *ddeServer = nullptr;
    TNSMessageCounters *messageCounters = nullptr;
    int32_t messageState = 0;
    wxDECLARE_EVENT_TABLE();
};

wxDECLARE_APP(MyApp);

// The module list of Velora's interpreter, in its order (an operator names its module by
// index): the kernel's, PSTeX, PSPreview, PSDvi, the shell module, the GUI module, PSEdit,
// PSGraph, the PK filter, TrueType, the page interpreter's host module; then the end.
PSOperatorModule *VeloraModules();
inline constexpr int kStartupLockTimeoutMs = 30000;
// Takes the start-up lock, waiting at most timeoutMs (then going on without it, with a
// warning), and registers the frame as the first free Velora-N.
int LockInstance(unsigned long window, int timeoutMs = kStartupLockTimeoutMs);
void ReleaseInstanceLock();
// 1 when the interpreter started and the start-up file ran.
int PS_startup(const char *commandLine);
void UpdateGUI();

inline constexpr const char *kStartupLockName = "Tarnel Velora Lock-0";
inline constexpr const char *kStartupFile = "Velora/StartUp.ctr";
