// The application shell: every GUI event that matters to the document becomes a named engine
// event and runs through ScrEvent into the PostScript interpreter; the GUI operator module
// through which the start-up files build the user interface; the programs' start-up.
#pragma once

#include "kernel/kernel.h"

#include <cstdint>
#include <string>

struct EditView;

// An engine event: spec = 10 × kind + n (n arguments, 0-4). Kind 0: n integers; kind 2: n C
// strings in a1 and a2 (pushed without copying: they must live until ScrEvent returns); kind 3:
// no procedure runs, the source view's selection is balanced. 1 when held or refused as
// nested, 0 when a lockout ignored it, else the procedure's result.
int32_t ScrEvent(EditView *view, const char *name, int32_t spec, intptr_t a1, intptr_t a2,
                 int32_t a3, int32_t a4);
int32_t ReceiveCommandLine(const char *text);
int32_t TranslateKeyCode(int32_t key);
void CaretScreenPosition(EditView *view);
// Hands ScrEvent and TranslateKeyCode to the windows below the shell.
void EventDispatch_Install();

// The nesting state.
extern int32_t RunLev;
extern int32_t EngineEventPending;
extern int32_t EventWithoutView;

// Where a "KeyDown" anchors pop-up menus: mode 1 below the rectangle, 0 none.
struct ToolAnchorRecord {
    int32_t mode;
    int32_t left, top, right, bottom;
};
extern ToolAnchorRecord ToolAnchor;

// The GUI operator module of a program (kGuiVelora, kGuiDorvin, kGuiCarvex of shell/program.h),
// and its table, taken from the one row list.
PSOperatorModule PSWinGui_Module(uint32_t program);
const PSOperatorEntry *GuiOperatorTable(uint32_t program);
// The shell module: programs, documents, the PDF viewer, the main windows.
PSOperatorModule PSWinShell_Module();
// Pushes a unicodestring copy of the text in VM: 0, VMerror, limitcheck or stackoverflow.
[[nodiscard]] PSNameId PushUnicode(const std::u16string &text);

// Start-up (MyApp): 1 once the start-up file has run and the command line was delivered.
extern int32_t StartupDone;
// Milliseconds since the last engine event; every event sets it to 0.
extern int64_t IdleCounter;
inline void Application_Idle_Reset() {
    IdleCounter = 0;
}
// This instance's DDE service name, "Tarnel.DDE.QX%d" of its window handle.
extern char DdeServiceName[64];
