// Stand-in for the page view's document opening, which hands the document's headers to
// OpenDoc. Goes when the page view lands.
#include "dvi/dvi.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"

// Without an outline store: only OpenDoc runs, with the document's cache state, a mark, its
// "!" specials (newest first, so the oldest lies on top), its header text, page count,
// magnification and path, and the page size in DVIPageWidth and DVIPageHeight. OpenDoc here
// runs only the document's own code, in a document run of its own: the caller's operands and
// dictionaries are set aside meanwhile, as a header may clear the operand stack or end
// dictionaries.
void Reload_Outline(DviDocument *document) {
    LogMessage("INFO: Reload_Outline ...", "");
    if (!document || !PSSystemDict) return; // no interpreter: nothing to run them in
    PSNameId openDoc = PS_nameid("OpenDoc", kPSNameKeep);
    if (!PS_where(openDoc)) return;
    kernel::DocumentRun run(kernel::DocumentRun::kSetStacksAside);
    PS_pushreal(document->paperSize[0] > 0 ? document->paperSize[0] : kDviLetterWidth);
    PS_pushreal(document->paperSize[1] > 0 ? document->paperSize[1] : kDviLetterHeight);
    PS_runstring("/DVIPageHeight exch def /DVIPageWidth exch def");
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
    run.exec(PS_makename(openDoc, true));
    LogMessage("INFO: After OpenDoc ", device);
}
