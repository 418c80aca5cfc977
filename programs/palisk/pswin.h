// PSWin, Palisk's GUI and shell operator module: message boxes, choosers, the pop-up menu,
// starting programs, window messages and handles. None of its operators is safe for documents.
#pragma once

#include "kernel/operands.h"

extern const PSOperatorModule PSWin;

// Runs a command line split with the Windows rules, never through a shell: the process id,
// with flag 0x10 after waiting for its end while windows are served; the Win32 error code
// when it cannot start (2 for a missing program).
int32_t ShellCommand(const std::string &command, int32_t flags);
