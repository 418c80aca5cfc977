// The windowed tests of the shell run inside a started wxWidgets application whose main loop
// never runs, with the interpreter started on Velora's modules and a main frame; the tests
// dispatch events themselves.
#include "dvi/view/page_view.h"
#include "graphics/device.h"
#include "programs/velora/velora.h"
#include "shell/application.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/shell.h"
#include "shell/status_bar.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    setenv("GDK_BACKEND", "x11", 1);
    setenv("TARNEL_TEST_MSGBOX", "no", 1);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
    wxInitAllImageHandlers();
    MessageBox_Install();
    SetProgramVariant(VeloraProgram());
    new MyFrame(nullptr, wxID_ANY, "test", wxDefaultPosition, wxSize(1000, 700),
                wxDEFAULT_FRAME_STYLE);
    MainFrame_Install_Hooks();
    Driver_Register(&Win32Driver);
    FontPool_Init();
    EventDispatch_Install();
    if (!PS_init("Velora", VeloraModules(), 1)) return 1;
    kernel::keep_host_names();
    wxTheFrame->Show();
    int result = RUN_ALL_TESTS();
    wxTheFrame->Destroy();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
