// ViewerPSEdit: Dorvin's stand-in for the editor's module "PSEdit", so that start-up code
// written for the editor finds its character tables: the program's name and the catcode and
// case tables, as views of the module's own tables that PostScript reads and changes with get
// and put.
#pragma once

#include "kernel/kernel.h"

#include <string>

// The text product pushes: the frame name, kept in the module's buffer.
void ViewerPSEdit_Set_Product(const std::string &frameName);
PSOperatorModule ViewerPSEdit_Module();
