// Palisk's control bars and modal template dialogs, built by the shell's template dialogs: bars
// float (the main window is hidden, or belongs to another program) and raise their commands as
// ControlBar events; a modal dialog runs in an event loop of its own with its owner disabled.
#pragma once

#include "kernel/operands.h"

#include <wx/colour.h>
#include <wx/gdicmn.h>
#include <wx/image.h>

#include <string>

PSNameId SetControlBarOp(int, ps::OperatorCall &);
PSNameId ShowControlBarOp(int, ps::OperatorCall &);
PSNameId SetWindowTitleOp(int, ps::OperatorCall &);
// Makes the shell's template dialogs run in Palisk's loops, owned by the running dialog.
void ScriptDialogs_Install();

// The face of a "B" or "b" owner-drawn button: the image text's BMP over the background.
wxImage PaliskImageFace(const std::string &spec, int width, int height, const wxColour &background);

// The chosen command of a pop-up menu: the running dialog's procedure when one runs, else a
// ControlBar event.
void MenuCommand(int32_t id);
// Where a pop-up menu opens: below the owner-drawn button released last when the pointer is on
// it, else at the pointer.
wxPoint MenuPosition();
