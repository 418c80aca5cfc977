// What the choosers of the GUI operator modules share: a file chooser's Win32 filter as the
// toolkit's wildcard, and the colour chooser's operands and results.
#pragma once

#include "kernel/operands.h"

#include <wx/colour.h>
#include <wx/string.h>

#include <string>

// Pairs of description and pattern, each ended by a zero byte, the list by another: the
// wildcard "description|pattern|..."; every file when the filter is empty.
wxString ChooserWildcard(std::string filter);
// The colour of the three integer operands r g b on top of the stack, each cut to 0..255.
wxColour ColourOperands();
// Pushes the chosen colour as r g b true.
[[nodiscard]] PSNameId PushChosenColour(const wxColour &colour);
