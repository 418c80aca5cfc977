// The page view's calls into the program's source side (the editor and the typesetting link),
// through the hooks that only the program with them installs.
#include "dvi/view/page_view_state.h"

void SetPageSourceHooks(const PageSourceHooks &hooks) {
    PV.source = hooks;
}

bool Engine_Can_Continue(const DviDocument *document) {
    return PV.source.canContinue && PV.source.canContinue(document);
}

void SetMathToolbarMode(int math, const char *) {
    if (PV.source.mathMode) PV.source.mathMode(math);
}
