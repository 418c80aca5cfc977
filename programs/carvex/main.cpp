// Carvex's entry: the toolkit on X11 (window handles are X11 window ids), its assertions off,
// information-level logging, then MyApp with Carvex's variant.
#include "programs/carvex/carvex.h"
#include "shell/application.h"
#include "shell/program.h"

#include <cstdlib>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) {
    setenv("GDK_BACKEND", "x11", 1);
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    SetProgramVariant(CarvexProgram());
    int code = wxEntry(argc, argv);
    return Carvex_Exit_Code() >= 0 ? Carvex_Exit_Code() : code;
}
