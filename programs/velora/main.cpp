// Velora's entry: the toolkit on X11 (window handles are X11 window ids), its assertions off,
// information-level logging, then MyApp.
#include "shell/application.h"

#include <cstdlib>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) {
    setenv("GDK_BACKEND", "x11", 1);
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
