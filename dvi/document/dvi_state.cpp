// The page view's state record and its one reset.
#include "dvi/document/dvi_internal.h"

#include <memory>

DviState Dvi;

DviSearch &LastTextSearch = Dvi.search.lastText;
DviSearch &LastLabelSearch = Dvi.search.lastLabel;
char (&LastLabel)[kDviLabelMax] = Dvi.search.lastLabelText;
SrcInfoResult &SrcInfo = Dvi.source.info;

DviPageViewHooks &DviPageView = Dvi.kept.pageView;
DviDocument *&CurrentDocument = Dvi.kept.current;
DviExportRange &ExportRange = Dvi.kept.exportRange;
DviPagePlacement &PagePlacement = Dvi.kept.placement;
SvgNavBar &SvgBar = Dvi.kept.svgBar;

void DVI_Reset_State() {
    DVI_Free_Documents();
    DviState::Kept kept = Dvi.kept;
    std::destroy_at(&Dvi);
    std::construct_at(&Dvi);
    Dvi.kept = kept;
}
