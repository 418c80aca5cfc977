// The PostScript interpreter kernel, the one header that hosts and modules include: objects
// and names, virtual memory with save and restore, dictionaries and the dictionary stack, the
// operand stack and errors, files and filters, the log function, the common utilities, and
// the operator modules, the interpreter start and the run entry points, each in a header of
// its own. Module operators reach their operands through kernel/operands.h.
//
// Everything here is process-wide state of the one thread that runs the interpreter; none of
// it is locked. Functions that can fail return 0 for success or the PSNameId of an error
// name (PSErr in kernel/stack.h), unless their comment says otherwise.
#pragma once

#include "kernel/dict.h"
#include "kernel/file_slots.h"
#include "kernel/host_events.h"
#include "kernel/interp.h"
#include "kernel/log.h"
#include "kernel/objects.h"
#include "kernel/restricted.h"
#include "kernel/stack.h"
#include "kernel/state.h"
#include "kernel/utilities.h"
#include "kernel/vm.h"
