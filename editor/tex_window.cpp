// The window operators that the typesetting module shares with the editors' remnant of it.
#include "editor/tex_window.h"
#include "editor/editor.h"

// Handlers that return 0 for success or the name of an error. The two that share WindowConf test
// the operand or the stack's room first, and on failure return before they change anything
// themselves.
int32_t WindowConf = 0;

PSNameId TeXWindow_Check(int, ps::OperatorCall &) {
    return CurrentView ? 0 : PSErr.nowindow;
}

PSNameId TeXWindow_SetConf(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    WindowConf = ps::integer(0);
    ps::pop(1);
    return 0;
}

PSNameId TeXWindow_CurrentConf(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(1)) return error;
    ps::push(PS_makeint(WindowConf));
    return 0;
}

PSNameId TeXWindow_Dock(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(1)) return error;
    ps::push(PS_makeint(0));
    return 0;
}

PSNameId TeXWindow_Unregistered(int, ps::OperatorCall &) {
    return PSErr.unregistered;
}
