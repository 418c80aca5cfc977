// Stand-in for the page view: its document opening, which hands the document's headers to
// OpenDoc, and the calls of the typesetting link. Goes when the page view lands.
#include "dvi/dvi.h"
#include "dvi/dvi_internal.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"

#include <map>
#include <string>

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
    if (!PS_where(PS_namekey(openDoc))) return;
    kernel::DocumentRun run(kernel::DocumentRun::kSetStacksAside, document->path);
    PSNameId error = DVI_Run(
        "/DVIPageHeight exch def /DVIPageWidth exch def",
        {PS_makereal(document->paperSize[0] > 0 ? document->paperSize[0] : kDviLetterWidth),
         PS_makereal(document->paperSize[1] > 0 ? document->paperSize[1] : kDviLetterHeight)});
    if (!error) error = ps::push_integer(document->cacheState);
    if (!error) error = ps::push_object(PS_makeobject(kMarkType));
    for (DviLiteralHeader *node = document->literalHeaders; node && !error; node = node->next)
        error = ps::push_string(node->text, true);
    if (!error) error = ps::push_string(document->headerText ? document->headerText : "", true);
    if (!error) error = ps::push_integer(document->totalPages);
    if (!error) error = ps::push_real(float(document->mag) / 1000);
    if (!error) error = ps::push_string(document->path, true);
    if (error) {
        LogMessage("ERROR: OpenDoc's operands can't be pushed: ", PS_nametext(error));
        return;
    }
    const char *device = GC.Dev ? "GC.Dev != NULL" : "GC.Dev == NULL";
    LogMessage("INFO: Before OpenDoc ", device);
    run.exec(PS_makename(openDoc, true));
    LogMessage("INFO: After OpenDoc ", device);
}

// The page view's state and calls that the typesetting link makes, without a window: the
// source view is kept, the status fields hold their texts, and the
// view's moves and repaints only log.
EditView *SourceView = nullptr;
int32_t CaretSP = -1;

namespace {
std::map<int, std::string> &StatusTexts() {
    static std::map<int, std::string> texts;
    return texts;
}
} // namespace

void Push_DVIState() {}

void New_Page(const char *label) {
    LogFormat("INFO: New_Page ", "%s: %d", label,
              CurrentDocument ? CurrentDocument->currentPage : 0);
}

void PageCache_Invalidate(const char *reason, int32_t from) {
    LogFormat("INFO: Page cache invalidated by ", "%s from %d", reason, from);
}

void Refocus_View(const float *) {}

void Set_Zoom_Factor(float) {}

void Jump_To(int32_t page, float) {
    if (CurrentDocument) CurrentDocument->currentPage = page;
}

void Refresh_Scroll_Bars() {}

void Update_Preview() {}

void SetControlText(int bar, int control, const char *text) {
    StatusTexts()[bar * 1000 + control] = text ? text : "";
}

const char *GetControlText(int bar, int control) {
    return StatusTexts()[bar * 1000 + control].c_str();
}

int AttachWindow(EditView *, int, int, int, int, int) {
    return 1;
}
