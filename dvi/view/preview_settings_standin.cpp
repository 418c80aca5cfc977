// Stand-in for the page-view settings that the PSPreview operators set from the start-up
// files: black text (slot 1) on white pages (slots 5 and 7), a light blue selection (slot 8),
// a page cache of 1,000,000 pixels and one continuous column. Goes when the
// PSPreview module lands.
#include "dvi/view/page_view_state.h"

void Preview_Settings_Init() {
    Set_DVI_Color(1, 0, 0, 0);
    Set_DVI_Color(5, 255, 255, 255);
    Set_DVI_Color(7, 255, 255, 255);
    Set_DVI_Color(8, 173, 214, 255);
    PV.maxPageCache = 1000000;
    PageCacheBudget = Show_Flag(kShowPageCache) ? PV.maxPageCache : 0;
    PV.changeFocusByClick = true;
}
