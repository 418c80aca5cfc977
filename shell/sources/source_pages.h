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
// placement of pane; the main frame's pane of that name holds it.
wxAuiNotebook *AddSourceNotebook(MyFrame &frame, int which, wxAuiPaneInfo pane);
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
// Hands the editor pages (AttachWindow, DetachWindow) and the exit request to the editor;
// detached, when given, runs after a view's page went.
void SourcePages_Install_Hooks(void (*detached)(EditView *view) = nullptr);

// An event's current view and buffer: the buffer's edits so far one undo step, its first
// modified position reset.
void SourceEvent_Begin(EditView *view);
// /Text for a view of a TeX source, /Service for any other view, /Preview without one.
EventWindowType SourceWindowType(EditView *view);

// Autosave: the named parameters AutoSave, AutoSaveDelay and IdleSaveDelay; the start (delays
// at least 20 and 1 seconds, logged); a tick saves every modified buffer once a delay ran out,
// activation checks the files, deactivation saves. saved runs after a save that wrote.
void AutoSave_Register();
void AutoSave_Start();
void AutoSave_Tick(int32_t ms, void (*saved)());
void AutoSave_Activated(bool active, void (*saved)());
