// The application object of the windowed programs: start-up in a fixed order (splash, named
// parameters, frame, start-up lock, interpreter and start-up file, command line, layout,
// timer), the failure box, the message indicator every 500 ms, activation, and the mouse wheel
// sent to the window under the pointer. What differs between the programs comes from their
// ProgramVariant (shell/program.h).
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

inline constexpr int kStartupLockTimeoutMs = 30000;
inline constexpr int kTimerMs = 500;
// Takes the program's start-up lock, waiting at most timeoutMs (then going on without it, with
// a warning), and registers the frame as the first free NAME-N.
int LockInstance(unsigned long window, int timeoutMs = kStartupLockTimeoutMs);
void ReleaseInstanceLock();
// 1 when the interpreter started and the start-up file ran.
int PS_startup(const char *commandLine);
// From now on a command line handed over runs after its Execute was answered, so that a box it
// shows does not hold the start that sent it past its deadline; it brings the frame to the
// front.
void ReceiveCommandLinesAfterReply();
