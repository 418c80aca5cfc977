// The page view's state record and its one reset.
#include "dvi/dvi_internal.h"

#include <memory>

DviState Dvi;

// These names refer to storage inside Dvi, so they hold as long as the record stays at its
// address.
DviSearch &LastTextSearch = Dvi.search.lastText;
DviSearch &LastLabelSearch = Dvi.search.lastLabel;
char (&LastLabel)[kDviLabelMax] = Dvi.search.lastLabelText;
SrcInfoResult &SrcInfo = Dvi.source.info;
int &PageCollectMode = Dvi.view.collectMode;
uint32_t &ShowFlags = Dvi.view.showFlags;
HyperRegion (&HyperRegions)[kHyperRegionMax + 1] = Dvi.view.regions;
int32_t &HyperRegionCount = Dvi.view.regionCount;
SourcePosition &DviSourcePosition = Dvi.view.sourcePosition;

void DVI_Reset_State() {
    DVI_Free_Documents();
    // Rebuilt in place, which keeps the references above valid; the documents go first, while the
    // record still holds them.
    std::destroy_at(&Dvi);
    std::construct_at(&Dvi);
}
