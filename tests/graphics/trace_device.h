// The Trace device: a DeviceDriver that writes one line per slot call with its arguments,
// for tests of what the engine hands to devices.
#pragma once

#include "graphics/graphics.h"

#include <string>

extern DeviceDriver TraceDriver;
// The lines written since the last clear.
std::string &TraceLines();
// Also write each line to standard error.
void TraceToStderr(bool on);
