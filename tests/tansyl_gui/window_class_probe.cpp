// A windowed program linked with libtansylgui.so: prints whether "QOR:Message"
// can be created by name once the library is loaded, and the colour of
// warnings that the library took from the user profile.
#include "tansyl/gui/message_colors.h"
#include "tansyl/gui/message_window.h"

#include <wx/app.h>
#include <wx/frame.h>

#include <cstdio>

int main(int argc, char **argv) {
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 2;
    auto *frame = new wxFrame(nullptr, wxID_ANY, "probe");
    wxWindow *window =
        TNSCreateWindow(kMessageWindowClass, frame, wxID_ANY, wxDefaultPosition, wxSize(300, 200));
    bool created = dynamic_cast<MessageWindow *>(window) != nullptr;
    std::printf("%s %06x\n", created ? "created" : "missing",
                static_cast<unsigned>(message_colors.colors[kTNSKindWarning]));
    frame->Destroy();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return created ? 0 : 1;
}
