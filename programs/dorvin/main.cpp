// Dorvin's entry: the instance id checked before anything is made (a name that the lock
// folder, a socket path or the frame registry can't hold ends the start with exit code 2), the
// toolkit on X11 with its assertions off and information-level logging, then MyApp with
// Dorvin's variant.
#include "programs/dorvin/dorvin.h"
#include "shell/application.h"
#include "shell/program.h"

#include <cstdio>
#include <cstdlib>

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) {
    std::string id = Scan_Instance_Id(argc, argv);
    if (!Instance_Id_Valid(id)) {
        fprintf(stderr,
                "ERROR: The instance id after -! must be at most %zu letters, digits, \"-\", "
                "\"_\", \".\" or \"!\".\n",
                kInstanceIdMax);
        return 2;
    }
    setenv("GDK_BACKEND", "x11", 1);
    wxDisableAsserts();
    wxLog::SetLogLevel(wxLOG_Info);
    SetProgramVariant(DorvinProgram(Instance_Names(id)));
    int code = wxEntry(argc, argv);
    return Dorvin_Exit_Code() >= 0 ? Dorvin_Exit_Code() : code;
}
