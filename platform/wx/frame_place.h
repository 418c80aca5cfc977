// Where a program's main frame was left, kept in its configuration for the next start.
#pragma once

#include <wx/gdicmn.h>

namespace platform {

// Writes the frame's rectangle as "/MainFrame/x", "y", "w" and "h" of the program's
// configuration (wxConfigBase::Get()).
void write_main_frame_place(const wxRect &rect);

} // namespace platform
