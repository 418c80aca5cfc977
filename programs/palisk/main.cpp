// Palisk: runs the PostScript program "Palisk/StartUp.ctr" and hands it the command line; all
// it shows, the program builds through the operators. There is no main loop: windows are served
// while a box, a chooser or a waiting program runs, and the program ends when CommandLine
// returns.
#include "dvi/document/dvi.h"
#include "fonts/truetype.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "platform/process.h"
#include "platform/wx/surface_paint.h"
#include "programs/palisk/command_line.h"
#include "programs/palisk/host_window.h"
#include "programs/palisk/owner_button.h"
#include "programs/palisk/pswin.h"
#include "programs/palisk/script_box.h"
#include "programs/palisk/script_dialogs.h"
#include "programs/script_host/host_operators.h"
#include "shell/qor_button.h"
#include "tansyl/tansyl.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kProduct[] = "Palisk";
constexpr char kStartUp[] = "Palisk/StartUp.ctr";
constexpr size_t kStringMax = 65535;
constexpr int kWaitSliceMs = 10;

int ExitCode = 1; // until the steps ran: the toolkit may not start

// Waits for a started program with Palisk's windows served.
int ServedWait(platform::ChildProcess *child) {
    int code = -1;
    while (!platform::process_ended(child, &code)) {
        wxTheApp->Yield(true);
        wxMilliSleep(kWaitSliceMs);
    }
    return code;
}

int Run(const std::vector<std::string> &arguments) {
    SetLogHook(host_message_to_ring);
    ScriptHost.wait_child = ServedWait;
    ScriptBox_Install();
    QORButton::ImageFace = PaliskImageFace;
    visual_styles_check();
    ScriptDialogs_Install();
    std::string line = JoinArguments(arguments);
    PaliskHost.parentWindow = ParentWindowOf(line);
    if (PaliskHost.parentWindow) {
        PaliskHost.mainWindow = PaliskHost.parentWindow;
    } else {
        PaliskHost.ownWindow = new wxFrame(nullptr, wxID_ANY, kProduct);
        PaliskHost.mainWindow = platform::window_xid(PaliskHost.ownWindow);
    }
    kernel::use_thin_memory(true);
    PSOperatorModule modules[] = {{}, PSHostWin, PSDviRead, PSDviWrite, PSWin, PSTrueType, {}};
    if (!PS_init(kProduct, modules, 0)) {
        fprintf(stderr, "ERROR: Interpreter Initialization error.\n");
        return 1;
    }
    const char *found = TNSearch("VM", kStartUp);
    if (!found) {
        LogMessage("ERROR: Can't locate prolog 'Palisk/StartUp.ctr' - ", "");
        return 1;
    }
    std::string path = found;
    if (PS_runfile(path.c_str())) {
        LogMessage("ERROR: Problems with execution of prolog: ", path.c_str());
        return 1;
    }
    if (line.size() > kStringMax) {
        LogMessage("ERROR: The command line is longer than a string: ",
                   std::to_string(line.size()).c_str());
    } else if (!ps::push_string(line.c_str(), false)) {
        (void)PS_runstring("CommandLine"); // an error was reported by handleerror
    }
    LogLine_Flush();
    VM_Reset(&PSLocalVM);
    VM_Reset(&PSGlobalVM);
    return 0;
}

class PaliskApp : public wxApp {
  public:
    bool OnInit() override {
        std::vector<std::string> arguments;
        for (int i = 1; i < argc; ++i)
            arguments.push_back(argv[i].utf8_string());
        ExitCode = Run(arguments);
        if (PaliskHost.ownWindow) PaliskHost.ownWindow->Destroy();
        return false;
    }
};

} // namespace

wxIMPLEMENT_APP_NO_MAIN(PaliskApp);

int main(int argc, char **argv) {
    wxEntry(argc, argv);
    return ExitCode;
}
