// The document outline as the page view reaches it: the outline store and the main frame's
// outline tree and pane, through the hooks the shell installs. Without them the store reads as
// empty and there is no tree to fill or pane to show.
#include "dvi/view/page_view_state.h"

OutlineHooks DefaultOutlineHooks() {
    return {
        [] {}, [](OutlineVisit, void *) { return 0; }, [] {}, [](bool) {}, [] {},
    };
}

void SetOutlineHooks(const OutlineHooks &hooks) {
    OutlineHooks defaults = DefaultOutlineHooks();
    PV.outline.reset = hooks.reset ? hooks.reset : defaults.reset;
    PV.outline.walk = hooks.walk ? hooks.walk : defaults.walk;
    PV.outline.fillTree = hooks.fillTree ? hooks.fillTree : defaults.fillTree;
    PV.outline.showPane = hooks.showPane ? hooks.showPane : defaults.showPane;
    PV.outline.revealPane = hooks.revealPane ? hooks.revealPane : defaults.revealPane;
}

void Outline_Store_Reset() {
    PV.outline.reset();
}

int Outline_Store_Walk(OutlineVisit visit, void *data) {
    return PV.outline.walk(visit, data);
}

bool Outline_Store_Has_Items() {
    return PV.outline.walk(
               [](int32_t, const unsigned char *, int32_t, const char *, void *) { return 1; },
               nullptr) != 0;
}

void Refresh_Outline_Tree() {
    if (Outline_Store_Has_Items()) PV.outline.fillTree();
}

void Reload_Outline_Tree() {
    bool items = Outline_Store_Has_Items();
    if (items) PV.outline.fillTree();
    if (items && !PV.outlineHadItems) PV.outline.revealPane();
    PV.outlineHadItems = items;
}

void Show_Outline_Pane(bool show) {
    PV.outline.showPane(show);
}
