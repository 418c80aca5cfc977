// Morvane's operator module of host services.
#pragma once

#include "kernel/operands.h"

extern const PSOperatorModule PSHostConsole;
