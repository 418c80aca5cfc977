// showsourcewindow of the editors without page views: the current view's page comes forward.
#include "editor/editor.h"
#include "editor/tex_window.h"

PSNameId TeXWindow_Show(int code, ps::OperatorCall &call) {
    if (PSNameId error = TeXWindow_Check(code, call)) return error;
    ScrShowWindow(CurrentView, 1);
    return 0;
}
