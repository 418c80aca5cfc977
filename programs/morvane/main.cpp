// Morvane: runs the PostScript program "Morvane.PL" and hands it the command-line arguments.
// Its messages go to the standard error stream.
#include "dvi/document/dvi.h"
#include "fonts/truetype.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "programs/morvane/host_console.h"
#include "programs/script_host/host_operators.h"
#include "tansyl/tansyl.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr char kProduct[] = "Morvane";
constexpr char kProlog[] = "Morvane.PL";
constexpr size_t kHeldMessages = 256;

bool Quiet = false;
// Messages logged while quiet; written only when the start fails, so the user sees why.
std::vector<std::string> Held;

int host_print_message(const char *text, const char *second) {
    std::string line = std::string(text ? text : "") + (second ? second : "");
    if (Quiet) {
        if (Held.size() < kHeldMessages) Held.push_back(line);
        return 1;
    }
    fprintf(stderr, "%s\n", line.c_str());
    return 1;
}

int StartFailed(const std::string &message) {
    for (const std::string &line : Held)
        fprintf(stderr, "%s\n", line.c_str());
    fprintf(stderr, "%s", message.c_str());
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    SetLogHook(host_print_message);
    ScriptHost.echo_command = true;
    Quiet = true;
    kernel::use_thin_memory(true);
    PSOperatorModule modules[] = {{}, PSHostConsole, PSDviRead, PSDviWrite, PSTrueType, {}};
    if (!PS_init(kProduct, modules, 0)) {
        return StartFailed("ERROR: Interpreter Initialization error.\n");
    }
    const char *found = TNSearch("VM", kProlog);
    if (!found) return StartFailed("ERROR: Can't locate prolog 'Morvane.pl'.\n");
    std::string prolog = found;
    if (PS_runfile(prolog.c_str())) {
        return StartFailed("ERROR: Problems with prolog execution '" + prolog + "'.\n");
    }
    Quiet = false;
    Held.clear();
    // A failed run has been reported by handleerror; the program still ends in order.
    PSNameId error = PS_runstring("clear [");
    for (int i = 1; i < argc && !error; ++i)
        error = ps::push_string(argv[i], false);
    if (!error) error = PS_runstring("] CommandLine");
    LogLine_Flush();
    VM_Reset(&PSLocalVM);
    VM_Reset(&PSGlobalVM);
    return 0;
}
