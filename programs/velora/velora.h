// Velora's variant of the shared application and frame: the source beside its typeset pages.
#pragma once

#include "kernel/kernel.h"

struct ProgramVariant;

// The module list of Velora's interpreter, in its order (an operator names its module by
// index): the kernel's, PSTeX, PSPreview, PSDvi, the shell module, the GUI module, PSEdit,
// PSGraph, the PK filter, TrueType, the page interpreter's host module; then the end.
PSOperatorModule *VeloraModules();
const ProgramVariant &VeloraProgram();
