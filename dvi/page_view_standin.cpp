// Stand-in for what the page view keeps of a drawn page: what it collects, its show flags,
// the regions of links, targets and source icons, and the source position shared with the
// stop-point recorder. Goes when the page view lands.
#include "dvi/dvi.h"

int PageCollectMode = 0;
uint32_t ShowFlags = kDefaultShowFlags;
HyperRegion HyperRegions[kHyperRegionMax + 1];
int32_t HyperRegionCount = 0;
SourcePosition DviSourcePosition;
