// The calls of the page view and the typesetting link into the main frame's toolbars, through
// the hooks the frame installs. Without a frame the mathematics mode is only noted.
#include "dvi/view/page_view.h"

namespace {

int MathMode = 0;

FrameHooks Defaults() {
    return {[](int math) { MathMode = math; }};
}

FrameHooks Frame = Defaults();

} // namespace

void SetFrameHooks(const FrameHooks &hooks) {
    Frame.setMathToolbarMode =
        hooks.setMathToolbarMode ? hooks.setMathToolbarMode : Defaults().setMathToolbarMode;
}

void SetMathToolbarMode(int math, const char *) {
    Frame.setMathToolbarMode(math);
}
