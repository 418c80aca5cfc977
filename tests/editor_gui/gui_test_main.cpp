// The windowed tests of the editor run inside a started wxWidgets application whose main loop
// never runs, with the interpreter started; the tests dispatch events themselves.
#include "editor/editor.h"

#include <gtest/gtest.h>
#include <wx/app.h>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    setenv("GDK_BACKEND", "x11", 1);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
    if (!PS_init("EditorGuiTest", nullptr, 0)) return 1;
    ScrInit();
    int result = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
