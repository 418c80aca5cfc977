// The calls of the page view into its window, through the hooks the window installs; without
// a window they do nothing.
#include "dvi/view/page_view_state.h"
#include "kernel/kernel.h"

namespace {

constexpr gdi::Color kGrey = gdi::rgb(128, 128, 128);

} // namespace

PageWindowHooks DefaultPageWindowHooks() {
    return {
        [](int32_t, int32_t, int32_t, int32_t) {},
        [] {},
        [](PageLayout *) {},
        [](int32_t, int32_t, PackedColor) {},
        [] { return false; },
        [](int, int, int32_t) {},
        [](int32_t, int32_t, int32_t, int32_t) {},
        [](int32_t, int32_t, int32_t) {},
        [] {},
        [] { return kGrey; },
        [] { return 0; },
    };
}

void SetPageWindowHooks(const PageWindowHooks &hooks) {
    PageWindowHooks defaults = DefaultPageWindowHooks();
    auto pick = [](auto given, auto fallback) { return given ? given : fallback; };
    PV.window = {
        pick(hooks.refresh, defaults.refresh),
        pick(hooks.update, defaults.update),
        pick(hooks.setScrollBars, defaults.setScrollBars),
        pick(hooks.drawSelection, defaults.drawSelection),
        pick(hooks.editable, defaults.editable),
        pick(hooks.scroll, defaults.scroll),
        pick(hooks.moveCaret, defaults.moveCaret),
        pick(hooks.shiftCaret, defaults.shiftCaret),
        pick(hooks.bell, defaults.bell),
        pick(hooks.buttonFace, defaults.buttonFace),
        pick(hooks.copySelectedText, defaults.copySelectedText),
    };
}

void Refresh_View_Rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    PV.window.refresh(x, y, w, h);
}

void Update_Preview() {
    PV.window.update();
}

void DVIScrollUpdateBars(PageLayout *layout) {
    PageLayout &l = *layout;
    Clamp_Scroll_Position();
    LogFormat("INFO: DVIScrollUpdateBars - ", "Window=%d x %d, Slide = %d x %d, Page= %d x %d",
              int(l.clientWidth), int(l.clientHeight), int(l.totalWidth), int(l.totalHeight),
              int(l.pageWidth), int(l.pageHeight));
    PV.window.setScrollBars(layout);
}

void Draw_Selection_On_View(int32_t from, int32_t to, PackedColor colour) {
    PV.window.drawSelection(from, to, colour);
}
