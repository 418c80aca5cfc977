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

// Shows the window and serves events until EndNestedRun; returns the code given there.
int32_t RunNested(wxTopLevelWindow *window);
void EndNestedRun(int32_t code);

// A message box of Win32 type (buttons in the low 4 bits, the icon in 0xF0, the default button
// in 0x300): the id of the button pressed.
int32_t ScriptMessageBox(const std::string &text, const std::string &caption, int32_t type);

// Makes the kernel's boxes (retry questions and the like) Palisk's boxes.
void ScriptBox_Install();
