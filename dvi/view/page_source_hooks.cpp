// The page view's calls into the program's source side (the editor and the typesetting link),
// through the hooks that only the program with them installs.
#include "dvi/view/page_view.h"

PageSourceHooks PageSource = {};

void SetPageSourceHooks(const PageSourceHooks &hooks) {
    PageSource = hooks;
}

bool Engine_Can_Continue(const DviDocument *document) {
    return PageSource.canContinue && PageSource.canContinue(document);
}

void SetMathToolbarMode(int math, const char *) {
    if (PageSource.mathMode) PageSource.mathMode(math);
}
