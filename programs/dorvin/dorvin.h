// Dorvin's variant of the shared application and frame: the DVI viewer, one instance per
// instance id, with a console mode.
#pragma once

#include "kernel/kernel.h"
#include "programs/dorvin/instance.h"

struct ProgramVariant;

// The module list of Dorvin's interpreter, in its order (an operator names its module by
// index): the kernel's, PSPreview, PSDvi, the shell module, the GUI module, PSGraph, the PK
// filter, TrueType, ViewerPSEdit, the page interpreter's host module, the PDF writer's; then
// the end.
PSOperatorModule *DorvinModules();
// The variant of an instance; its start sets the exit code it ends with (-1: the toolkit's).
const ProgramVariant &DorvinProgram(const InstanceNames &names);
int Dorvin_Exit_Code();
