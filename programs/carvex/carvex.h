// Carvex's variant of the shared application and frame: the source editor alone, one instance
// per user, a second start handing its command line to the first.
#pragma once

#include "kernel/kernel.h"

struct ProgramVariant;

// The module list of Carvex's interpreter, in its order (an operator names its module by
// index): the kernel's, the window operators of PSTeX, the shell module, the GUI module,
// PSEdit, the button-face PSGraph, TrueType; then the end.
PSOperatorModule *CarvexModules();
const ProgramVariant &CarvexProgram();
// The code the program ends with: -1 for the toolkit's.
int Carvex_Exit_Code();
