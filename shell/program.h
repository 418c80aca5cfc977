// What each windowed program of the suite brings to the shared application object, main frame
// and event dispatch: its names, its operator modules, the panes it adds, its rows of the GUI
// module, its status bar and its own steps around the shared ones. A program's entry installs
// its record before the toolkit starts; every step may be left out.
#pragma once

#include "kernel/kernel.h"

#include <cstdint>
#include <string>

struct EditView;
class MyFrame;
class wxWindow;

// The programs that mark their rows in the GUI module's row list.
enum GuiProgram : uint32_t { kGuiVelora = 1, kGuiDorvin = 2, kGuiCarvex = 4 };

// The WindowType an event defines in statusdict.
enum class EventWindowType { kPreview, kText, kService };

struct ProgramVariant {
    // Application, settings and kernel program name; also the log source and the base of the
    // registered frame names (NAME-0 to NAME-9).
    const char *name = "Tarnel";
    const char *settingsName = nullptr; // the settings' application name, else name
    const char *title = "Tarnel";       // the frame's first title
    const char *splashLogo = nullptr;   // no splash screen without one
    const char *splashText = "";
    const char *initCaption = "", *initText = ""; // the box of a failed start
    const char *errorCaption = "ERROR";           // the caption of ShowErrorBox
    const char *lockName = nullptr;               // the start-up lock; none without one
    const char *startupFile = nullptr;            // in VM
    PSOperatorModule *(*modules)() = nullptr;
    bool customDict = true; // a customdict of its own, named in systemdict
    uint32_t guiRows = 0;   // the program's mark in the GUI row list
    int frameX = -1;        // the frame's first x without a stored one; centred with -1
    int statusFields = 8;
    int menuHelpField = 7;
    bool timer = true; // the 500 ms timer: the message indicator and the program's tick
    // The log sinks installed first of all.
    int (*logHook)(const char *text, const char *second) = nullptr;
    int (*logKindHook)(const char *text, const char *second, int kind) = nullptr;

    // A program with one instance per id: its frame registered under this name (else the first
    // free NAME-N) and its DDE service (else "Tarnel.DDE.QX" and the frame's window).
    const char *frameName = nullptr;
    const char *ddeService = nullptr;
    // The joined command line begins with the caller's folder as a "-d" item.
    bool commandLineInFolder = false;
    // Console mode: no DDE service and no window shown; the start-up file and the command line
    // run, then the frame is closed and the program ends.
    bool console = false;

    // Start-up steps.
    // Before anything is made, with the joined command line: false ends the start (another
    // instance took the line).
    bool (*beforeFrame)(const char *commandLine) = nullptr;
    void (*registerOptions)() = nullptr; // named parameters, before the frame
    void (*addPanes)(MyFrame &frame) = nullptr;
    void (*installHooks)() = nullptr;      // with the frame made: the hooks of the layers below
    void (*beforeInterpreter)() = nullptr; // the windows' screen state, the font pool
    void (*beforeStartupFile)() = nullptr; // with the interpreter started
    void (*startupFailed)() = nullptr;
    void (*started)() = nullptr; // the frame shown, before the command line runs
    // The command line's procedure ran: its error, 0 for none.
    void (*commandLineRan)(int32_t error) = nullptr;
    void (*tick)(int32_t ms) = nullptr;
    void (*activated)(bool active) = nullptr;

    // Frame steps.
    // The editor view of the focused window, which a menu command goes to.
    EditView *(*focusedView)() = nullptr;
    // Whether closing the frame asks the start-up file's "Close" first; always without one.
    bool (*closeAsks)() = nullptr;
    void (*toggleFocus)() = nullptr; // Ctrl+Tab; the key goes on without one
    // A control's command goes out with the control's own id (a warning when the event's
    // differs), and a control in a panel of a toolbar counts as the toolbar's; else the
    // event's id, from controls right on a toolbar.
    bool controlOwnIds = false;
    // The frame's client area on the screen, after each size or move; 0 0 0 0 when it goes.
    void (*clientArea)(int x, int y, int width, int height) = nullptr;
    // A notebook page's tab closes: true lets it go; every close is refused without one.
    bool (*pageCloses)(wxWindow *page) = nullptr;

    // Event steps.
    // The current view and buffer of an event that came with a view or none.
    void (*beginEvent)(EditView *view) = nullptr;
    EventWindowType (*windowType)(EditView *view) = nullptr; // /Preview without one
    void (*adjustSelection)() = nullptr;                     // a kind-3 event
    // The window whose caret anchors pop-up menus of a "KeyDown": the view's, or the program's
    // own for an event without a view.
    wxWindow *(*caretWindow)(EditView *view) = nullptr;
    // After the event of that name and any it held: the update pass and what the event asked
    // for.
    void (*afterEvent)(const char *name) = nullptr;

    // GUI operator steps: an operator whose step is missing raises unregistered.
    void (*setEditingMode)(bool on) = nullptr;
    bool (*editingMode)() = nullptr;
    // A window message for the program's views: true when one served it (else declined).
    bool (*viewMessage)(bool post, int32_t message, int32_t wparam) = nullptr;
    // Makes the view of the selected source page current, when there is one.
    void (*selectVisibleSource)() = nullptr;
    // smartshell gives the console view the keyboard focus.
    bool shellFocusesConsole = false;
    // The folder smartshell's commands run in; the current folder without one or when it gives
    // "".
    std::string (*commandFolder)() = nullptr;
};

void SetProgramVariant(const ProgramVariant &variant);
const ProgramVariant &Program();
