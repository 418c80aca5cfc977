// Stand-in for the page view's document opening, which hands the document's headers to
// OpenDoc. Goes when the page view lands.
#include "dvi/dvi.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"

#include <vector>

// Without an outline store: only OpenDoc runs, with the document's cache state, a mark, its
// "!" specials (newest first, so the oldest lies on top), its header text, page count,
// magnification and path, and the page size in DVIPageWidth and DVIPageHeight. OpenDoc here
// runs only the document's own code, so all of it is restricted. The caller's operands and
// dictionaries are set aside meanwhile: a header may clear the operand stack or end
// dictionaries.
void Reload_Outline(DviDocument *document) {
    LogMessage("INFO: Reload_Outline ...", "");
    if (!document || !PSSystemDict) return; // no interpreter: nothing to run them in
    PSNameId openDoc = PS_nameid("OpenDoc", kPSNameKeep);
    if (!PS_where(openDoc)) return;
    std::vector<PSObject> operands;
    for (int32_t n = ps::operand_count() - 1; n >= 0; --n)
        operands.push_back(ps::operand(n));
    std::vector<PSDict *> dicts(PSDictStack + kPSDictStackFixed, PSDictStack + PSDictCount);
    ps::pop_to(0);
    while (PSDictCount > kPSDictStackFixed)
        if (PS_end()) break;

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
    bool wasRestricted = PS_restricted();
    PS_setrestricted(true);
    PSObject procedure = PS_makename(openDoc, true);
    if (PSNameId error = PS_exec(&procedure, 1, nullptr)) PS_handleerror(error);
    PS_setrestricted(wasRestricted);
    LogMessage("INFO: After OpenDoc ", device);

    ps::pop_to(0);
    for (const PSObject &operand : operands)
        ps::push(operand);
    while (PSDictCount > kPSDictStackFixed)
        if (PS_end()) break;
    for (PSDict *dict : dicts)
        PS_begin(dict);
}
