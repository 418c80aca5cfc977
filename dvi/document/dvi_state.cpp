// The page view's state record and its one reset.
#include "dvi/document/dvi_internal.h"

#include <memory>

DviState Dvi;

DviSearch &LastTextSearch = Dvi.search.lastText;
DviSearch &LastLabelSearch = Dvi.search.lastLabel;
char (&LastLabel)[kDviLabelMax] = Dvi.search.lastLabelText;
SrcInfoResult &SrcInfo = Dvi.source.info;

DviPageViewHooks DviPageView = {
    .collectMode = &Dvi.view.collectMode,
    .showFlags = &Dvi.view.showFlags,
    .regions = Dvi.view.regions,
    .regionCount = &Dvi.view.regionCount,
    .sourcePosition = &Dvi.view.sourcePosition,
    .addStopPoints = nullptr,
    .glyphMarks = nullptr,
    .glyphContext = nullptr,
};

void DVI_Reset_State() {
    DVI_Free_Documents();
    std::destroy_at(&Dvi);
    std::construct_at(&Dvi);
}
