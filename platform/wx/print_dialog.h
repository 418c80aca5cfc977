// The print and printer set-up dialogs of windowed programs: platform's print dialog shown as
// wxPrintDialog.
#pragma once

namespace platform {

// Installs the print dialog hook; call it once the wxWidgets application is running.
void install_print_dialog();

} // namespace platform
