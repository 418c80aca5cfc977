// The frame's editor parts: notebooks of editor pages (the Sources pane, and others a program
// adds), the editor windows (TeXEdit) the editor's views get through AttachWindow, the event
// steps of editor views, and autosave on the application's timer.
#pragma once

#include <wx/aui/aui.h>

#include <cstdint>

struct EditView;
class MyFrame;
class wxAuiNotebook;
class wxWindow;
enum class EventWindowType;

// Adds the notebook of editor pages which (0 the pane "Sources", 1 the pane "Working") with the
// placement of pane; the main frame's pane of that name holds it. With closeButton the active
// tab has a close button.
wxAuiNotebook *AddSourceNotebook(MyFrame &frame, int which, wxAuiPaneInfo pane,
                                 bool closeButton = false);
wxAuiNotebook *SourceNotebook(int which);
// The new editor window's handle, 0 when none was made.
intptr_t NewSourcePage(int which, EditView *view);
void FocusSourcePage();
// The view of the selected Sources page.
EditView *CurrentSourceView();
// The view whose editor window is window, and the one of the focused window or its parents.
EditView *ViewOfWindow(wxWindow *window);
EditView *CurrentSourceViewWithFocus();
// The view a menu command goes to: the focused window's, logged.
EditView *MenuCommandView();
// The pages of the Sources pane.
int SourcePageCount();
// The selected Sources page's view becomes the current view (selectvisiblesourcewindow).
void SelectVisibleSource();
// How a program places its editor pages.
struct SourcePageRules {
    const char *product = "Velora"; // in the texts of refused placements: "... under Velora/WX"
    bool lowFlagsToSources = false; // placement flags 0 to 9 are taken as 20 to 29
    // A new page comes to the front with the focus; else it is added behind and the focus
    // stays where it was.
    bool newPageInFront = false;
    void (*detached)(EditView *view) = nullptr; // after a view's page went
};
// Hands the editor pages (AttachWindow, DetachWindow) and the exit request to the editor.
void SourcePages_Install_Hooks(const SourcePageRules &rules = {});
// A page's tab closes: the start-up file's "CloseView" runs with the page's view current;
// true when it freed the view (the notebook then closes the page), false when it kept it or
// the page is no editor page.
bool SourcePage_Closes(wxWindow *page);

// An event's current view and buffer: the buffer's edits so far one undo step, its first
// modified position reset.
void SourceEvent_Begin(EditView *view);
// /Text for a view of a TeX source, /Service for any other view, /Preview without one.
EventWindowType SourceWindowType(EditView *view);

// Autosave: the named parameters AutoSave, AutoSaveDelay and IdleSaveDelay; the start (delays
// at least 20 and 1 seconds, logged); a tick saves every modified buffer in place once a delay
// ran out, never while an engine event runs (a question it asks would find its buffer saved);
// activation checks the files, deactivation saves. saved runs after a save that wrote. The log
// line of an activation begins with on or off by the AutoSave switch.
void AutoSave_Register();
void AutoSave_Start();
void AutoSave_Tick(int32_t ms, void (*saved)());
void AutoSave_Activated(bool active, void (*saved)(), const char *on, const char *off);
