// What the operator modules of the two script hosts share: codes 0 to 3 (reading the console,
// its code page, running a command, removing an added font) and how a host waits for a program
// it started.
#pragma once

#include "kernel/operands.h"
#include "platform/process.h"

struct ScriptHostRecord {
    // "Run '%s'" with the whole command before the words of a command that system runs.
    bool echo_command = false;
    // Waits for the end of a started program and returns its exit code: null waits without
    // serving anything, a windowed host serves its windows meanwhile.
    int (*wait_child)(platform::ChildProcess *child) = nullptr;
};
extern ScriptHostRecord ScriptHost;

namespace script_host {

PSNameId ReadCmdLine(int, ps::OperatorCall &);
PSNameId ConsoleCodePage(int, ps::OperatorCall &);
PSNameId System(int, ps::OperatorCall &);
PSNameId RemoveFontResource(int, ps::OperatorCall &);

// Waits for a started program as the host does: its exit code.
int WaitChild(platform::ChildProcess *child);

} // namespace script_host

// The first four rows of each host's operator table.
#define SCRIPT_HOST_OPERATORS(X)                                                                   \
    X(kReadCmdLine, "readcmdline", script_host::ReadCmdLine, Host)                                 \
    X(kConsoleCodePage, "consolecodepage", script_host::ConsoleCodePage, Host)                     \
    X(kSystem, "system", script_host::System, Host)                                                \
    X(kRemoveFontResource, "RemoveFontResource", script_host::RemoveFontResource, Host)
