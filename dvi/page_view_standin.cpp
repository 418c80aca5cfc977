// Stand-in for what the page view keeps of a drawn page: what it collects, its show flags,
// the regions of links, targets and source icons, and the source position shared with the
// stop-point recorder; and its document opening, which hands the document's headers to
// OpenDoc. Goes when the page view lands.
#include "dvi/dvi.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"

int PageCollectMode = 0;
uint32_t ShowFlags = kDefaultShowFlags;
HyperRegion HyperRegions[kHyperRegionMax + 1];
int32_t HyperRegionCount = 0;
SourcePosition DviSourcePosition;

// Without an outline store: only OpenDoc runs, with the document's cache state, a mark, its
// "!" specials (newest first, so the oldest lies on top), its header text, page count,
// magnification and path. OpenDoc here runs only the document's own code, so all of it is
// restricted.
void Reload_Outline(DviDocument *document) {
    LogMessage("INFO: Reload_Outline ...", "");
    if (!document || !PSSystemDict) return; // no interpreter: nothing to run them in
    PSNameId openDoc = PS_nameid("OpenDoc", kPSNameKeep);
    if (!PS_where(openDoc)) return;
    int32_t depth = ps::operand_count();
    PS_pushint(document->cacheState);
    PSObject mark = PS_makeobject(kMarkType);
    PS_push(&mark);
    for (DviLiteralHeader *node = document->literalHeaders; node; node = node->next)
        PS_pushstring(node->text, 1);
    PS_pushstring(document->headerText ? document->headerText : "", 1);
    PS_pushint(document->totalPages);
    PS_pushreal(float(document->mag) / 1000);
    PS_pushstring(document->path, 1);
    const char *device = GC.Dev ? "GC.Dev != NULL" : "GC.Dev == NULL";
    LogMessage("INFO: Before OpenDoc ", device);
    bool wasRestricted = PS_restricted();
    PS_setrestricted(true);
    PSObject procedure = PS_makename(openDoc, true);
    if (PSNameId error = PS_exec(&procedure, 1, nullptr)) PS_handleerror(error);
    PS_setrestricted(wasRestricted);
    LogMessage("INFO: After OpenDoc ", device);
    if (ps::operand_count() > depth) ps::pop_to(depth);
}
