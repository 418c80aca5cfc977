// Unwend: removes the Tarnel TeX installation. A windowed program without a window of its
// own: all it shows are message boxes.
#include "platform/wx/message_dialog.h"
#include "programs/unwend/unwend.h"

#include <wx/app.h>

int main(int argc, char **argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    wxApp::SetInstance(new wxApp);
    // Without a display the boxes go to standard error and take their default answers.
    bool windowed = wxEntryStart(argc, argv);
    if (windowed) platform::install_message_dialog();
    int code = unwend::run(arguments);
    if (windowed) wxEntryCleanup();
    return code;
}
