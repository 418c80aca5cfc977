// The shell module: starting programs from a command line, opening documents, commanding the
// outside PDF viewer and walking the suite's registered main windows. Programs start with an
// argv, never through a shell.
#include "kernel/operands.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/system_error.h"
#include "shell/gui_internal.h"
#include "tansyl/tansyl.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kShellWait = 0x10, kShellSimpleStart = 0x20;
constexpr int kFrameListSize = 1024;
constexpr const char *kOpenProgram = "xdg-open";

// A string operand as the C string the system calls take: up to its first 0 byte.
std::string Text(int32_t depth) {
    const PSObject &string = ps::operand(depth);
    const char *bytes = reinterpret_cast<const char *>(string.value.string);
    return std::string(bytes, strnlen(bytes, string.length));
}

std::string Path(int32_t depth) {
    std::string path = Text(depth);
    NormalizePath(path.data());
    return path;
}

// command flags shell -> result
PSNameId Shell(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    int32_t flags = ps::integer(0);
    std::string command = Text(1);
    ps::pop(2);
    int32_t pid = 0;
    bool simple = flags & kShellSimpleStart;
    int error = StartCommandLine(command, flags & kShellWait, &pid);
    int32_t result = error    ? platform::win32_error_code(error, simple)
                     : simple ? platform::kShellSuccess
                              : pid;
    ps::push(PS_makeint(result));
    return 0;
}

// operation file parameters directory show shellexecute -> result
PSNameId ShellExecute(int, ps::OperatorCall &) {
    if (PSNameId error =
            ps::check({kStringType, kStringType, kStringType, kStringType, kIntegerType}))
        return error;
    int result = platform::shell_execute(Text(4), Path(3), Text(2), Path(1));
    ps::replace(5, PS_makeint(result));
    return 0;
}

// The file F of a viewer command [DocOpen("F")] or [FileOpen("F")]; false for other commands.
bool DocumentOfCommand(const std::string &command, std::string *file) {
    for (const char *verb : {"[DocOpen(\"", "[FileOpen(\""}) {
        size_t length = strlen(verb);
        if (command.compare(0, length, verb) != 0) continue;
        size_t end = command.rfind("\")]");
        if (end == std::string::npos || end < length || end + 3 != command.size()) return false;
        *file = command.substr(length, end - length);
        return true;
    }
    return false;
}

// The viewer's commands that open a document open it with the desktop's viewer; the others
// have no viewer to go to.
int32_t SendPdfViewerCommand(const std::string &command) {
    LogMessage("acrobat DDE: ", command.c_str());
    std::string file;
    if (!DocumentOfCommand(command, &file)) {
        LogMessage("INFO: ", command.c_str());
        return 0;
    }
    platform::ChildProcess child;
    if (platform::start_process({kOpenProgram, file}, platform::PipeMode::kNone, false, &child)) {
        LogMessage("WARNING: ", "No connection, then no Acrobat opened (?)");
        return 2;
    }
    platform::detach_process(&child);
    return 0;
}

// command launch DDEAcrobat -> result
PSNameId DdeAcrobat(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kBooleanType})) return error;
    std::string command = Text(1);
    ps::replace(2, PS_makeint(SendPdfViewerCommand(command)));
    return 0;
}

// proc Frameforall -> ; proc runs with name window parent for every registered main window.
PSNameId Frameforall(int, ps::OperatorCall &call) {
    if (PSNameId error = ps::check({ps::kArrayLike})) return error;
    int32_t start = ps::operand_count();
    PSObject procedure = ps::operand(0);
    ps::pop(1);
    char list[kFrameListSize] = {};
    FrameList(list, kFrameListSize);
    const PSObject held[] = {procedure};
    for (const char *name = list; *name && name < list + kFrameListSize; name += strlen(name) + 1) {
        TNSWindow window = FindFrame(name);
        PSNameId error = ps::push_string(name, true);
        if (!error) error = ps::push_integer(int32_t(window));
        if (!error) error = ps::push_integer(0);
        if (!error) error = call.run(procedure, held, 1);
        if (!error) continue;
        if (ps::operand_count() >= start - 1) {
            ps::pop_to(start - 1);
            ps::push(procedure);
        }
        // exit outside a loop is raised here; other errors were raised where they arose
        if (error == PSErr.invalidexit) call.ran = false;
        return error;
    }
    return 0;
}

#define PSWINSHELL_OPERATORS(X)                                                                    \
    X(kOpShell, "shell", Shell, Host)                                                              \
    X(kOpShellExecute, "shellexecute", ShellExecute, Host)                                         \
    X(kOpDdeAcrobat, "DDEAcrobat", DdeAcrobat, Host)                                               \
    X(kOpFrameforall, "Frameforall", Frameforall, Host)

enum PSWinShellCode : int { PSWINSHELL_OPERATORS(PS_OPERATOR_CODE) kPSWinShellCount };
PS_OPERATOR_TABLES(PSWINSHELL_OPERATORS, kPSWinShellOperators, kPSWinShellHandlers);

// GTK's mnemonics already turn Alt+letter into the dialog's and menus' keys.
int PSWinShell_Init() {
    return 0;
}

PSNameId PSWinShell_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kPSWinShellHandlers, code, node, op);
}

} // namespace

int StartCommandLine(const std::string &command, bool wait, int32_t *pid) {
    std::vector<std::string> argv;
    if (!platform::split_command_line(command, &argv)) {
        LogMessage("ERROR malformed command: ", command.c_str());
        size_t quote = command.find('"');
        argv = {command.substr(quote + 1)};
    }
    if (argv.empty()) return ENOENT;
    LogMessage("Running: ", argv[0].c_str());
    LogMessage("CmdLine: ", command.c_str());
    platform::ChildProcess child;
    if (int error = platform::start_process(argv, platform::PipeMode::kNone, false, &child))
        return error;
    *pid = int32_t(child.pid);
    if (wait)
        platform::wait_process(&child);
    else
        platform::detach_process(&child);
    return 0;
}

PSOperatorModule PSWinShell_Module() {
    return {kPSWinShellOperators, PSWinShell_Init, PSWinShell_Dispatch, nullptr, nullptr, nullptr};
}
