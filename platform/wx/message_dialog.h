// Message boxes of windowed programs: platform's message boxes shown as wxMessageDialog.
#pragma once

namespace platform {

// Installs the message box hook; call it once the wxWidgets application is running. A box
// is owned by the application's top window when there is one.
void install_message_dialog();

} // namespace platform
