// Morvane's operator module of host services.
#pragma once

#include "kernel/kernel.h"

extern const PSOperatorModule PSHostConsole;
