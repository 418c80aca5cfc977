// Velora's entry: the toolkit on X11 (window handles are X11 window ids), its assertions off,
// information-level logging, then MyApp with Velora's variant.
#include "programs/velora/velora.h"
#include "shell/application.h"
#include "shell/program.h"

#include <cstdlib>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) {
    setenv("GDK_BACKEND", "x11", 1);
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    SetProgramVariant(VeloraProgram());
    return wxEntry(argc, argv);
}
