// The window operators of the typesetting module that every editor program keeps (Velora's
// PSTeX has them among its typesetting operators; Carvex's remnant module has them alone):
// the handlers of their rows in PSTeX's operator list (dvi/link/pstex_operators.h).
#pragma once

#include "kernel/operands.h"

#include <cstdint>

// The window configuration word: the start-up file's; the program only stores it.
extern int32_t WindowConf;

// showsourcewindow: nowindow without a current view.
PSNameId TeXWindow_Check(int, ps::OperatorCall &);
// showsourcewindow of a program without page views: nowindow without a current view, else its
// page to the front with the focus.
PSNameId TeXWindow_Show(int, ps::OperatorCall &);
PSNameId TeXWindow_SetConf(int, ps::OperatorCall &);     // integer setwindowconf -
PSNameId TeXWindow_CurrentConf(int, ps::OperatorCall &); // - currentwindowconf integer
PSNameId TeXWindow_Dock(int, ps::OperatorCall &);        // the dock windows: 0
// selectvisiblesourcewindow: the GUI module's operator of that name, entered after it, runs.
PSNameId TeXWindow_Unregistered(int, ps::OperatorCall &);
