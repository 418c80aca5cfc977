// Palisk's host: the hidden main window (or the window given with -W), the log sink that
// feeds the shared message ring, the raising of ControlBar events with their one pending slot,
// and the host operator set PSHostWin.
#pragma once

#include "kernel/operands.h"

#include <cstdint>
#include <initializer_list>
#include <string>

class wxFrame;
class wxWindow;

struct PaliskHostState {
    wxFrame *ownWindow = nullptr;   // the hidden window "Palisk"; none with -W
    unsigned long mainWindow = 0;   // Main-Window: the -W window or the own window
    unsigned long parentWindow = 0; // Parent-Window: the -W window, or 0
    int32_t eventDepth = 0;
    bool pending = false;
    int32_t pendingMessage = 0, pendingFirst = 0, pendingSecond = 0;
};
extern PaliskHostState PaliskHost;

inline constexpr int32_t kWmUser = 1024;

// The log hook: every LogMessage of the process goes to the message ring with source "KZ".
int host_message_to_ring(const char *text, const char *second);
// The kind and text that a message goes to the ring with (ESC r,g,b C sets a colour).
int32_t HostMessageKind(std::string *message);

// Runs a bar procedure with the numbers as operands under the start-up dictionaries (custom:
// customdict in place of globaldict). A script suspended in a box or a dialog meanwhile keeps
// its operands and its dictionary stack. left: the string the procedure left on top, if any.
PSNameId RunBarProcedure(const char *name, std::initializer_list<int32_t> numbers, bool custom,
                         std::string *left);

// Runs ControlBar for WM_USER (id, bar) or holds it while an event runs: 1 run or held, 0 for
// any other message.
int translate_window_event(int32_t message, int32_t first, int32_t second);

// The window of -W: its X11 id when the text after "-W" names a live window, else 0.
unsigned long ParentWindowOf(const std::string &command_line);

extern const PSOperatorModule PSHostWin;
