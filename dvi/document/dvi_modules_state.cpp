/*
 * Defines the one DviModules record that the header's users share.
 */
#include "dvi/document/dvi_modules_state.h"

DviModulesState DviModules;
