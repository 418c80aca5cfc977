// The document outline as the page view reaches it: the outline store and the main frame's
// outline tree and pane, through the hooks the shell installs. Without them the store reads as
// empty and there is no tree to fill or pane to show.
#include "dvi/view/page_view.h"

namespace {

OutlineHooks Defaults() {
    return {
        [] {}, [](OutlineVisit, void *) { return 0; }, [] {}, [](bool) {}, [] {},
    };
}

OutlineHooks Outline = Defaults();

} // namespace

void SetOutlineHooks(const OutlineHooks &hooks) {
    OutlineHooks defaults = Defaults();
    Outline.reset = hooks.reset ? hooks.reset : defaults.reset;
    Outline.walk = hooks.walk ? hooks.walk : defaults.walk;
    Outline.fillTree = hooks.fillTree ? hooks.fillTree : defaults.fillTree;
    Outline.showPane = hooks.showPane ? hooks.showPane : defaults.showPane;
    Outline.revealPane = hooks.revealPane ? hooks.revealPane : defaults.revealPane;
}

void Outline_Store_Reset() {
    Outline.reset();
}

int Outline_Store_Walk(OutlineVisit visit, void *data) {
    return Outline.walk(visit, data);
}

bool Outline_Store_Has_Items() {
    return Outline.walk(
               [](int32_t, const unsigned char *, int32_t, const char *, void *) { return 1; },
               nullptr) != 0;
}

void Refresh_Outline_Tree() {
    if (Outline_Store_Has_Items()) Outline.fillTree();
}

void Reload_Outline_Tree() {
    static bool hadItems = false;
    bool items = Outline_Store_Has_Items();
    if (items) Outline.fillTree();
    if (items && !hadItems) Outline.revealPane();
    hadItems = items;
}

void Show_Outline_Pane(bool show) {
    Outline.showPane(show);
}
