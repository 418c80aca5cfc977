// Palisk's message boxes and modal windows: each runs in an event loop of its own with only
// its owner disabled, so that a free control bar still works while a box waits. Box types and
// answers are the Win32 ids.
#pragma once

#include <cstdint>
#include <string>

class wxTopLevelWindow;
class wxWindow;

inline constexpr int32_t kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5,
                         kIdYes = 6, kIdNo = 7;

// The window that owns boxes and choosers: the running modal window, else the own main window
// (none with -W).
wxWindow *BoxOwner();

// Shows the window and serves events until EndNestedRun; returns the code given there. The
// owner (none for a pop-up) takes no input meanwhile.
int32_t RunNested(wxTopLevelWindow *window, wxWindow *owner);
void EndNestedRun(int32_t code);
// Runs one of the toolkit's own choosers (file, folder, colour) in such a loop until the user
// answers it: true when accepted. The toolkit may give it a parent of its choosing: the owner
// is the one that BoxOwner gave.
bool RunChooser(wxTopLevelWindow *chooser, wxWindow *owner);

// A message box of Win32 type (buttons in the low 4 bits, the icon in 0xF0, the default button
// in 0x300): the id of the button pressed.
int32_t ScriptMessageBox(const std::string &text, const std::string &caption, int32_t type);

// Makes the kernel's boxes Palisk's boxes, and its questions on files that can't be deleted or
// renamed Palisk's: Retry or Cancel, with the reason as a Win32 error text.
void ScriptBox_Install();
