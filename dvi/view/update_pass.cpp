// Velora's update pass after every engine event: the editor's (the view scrolled to its caret,
// the status fields and state procedures), then edits of a TeX source handed to the engine, the
// page caret put on the editor caret's stop point and the editor selection carried to the
// pages. Also the log hook DVI_Context_Message, which names the document and page first.
#include "dvi/document/dvi_state.h"
#include "dvi/link/tex_link.h"
#include "dvi/view/page_view_state.h"
#include "dvi/view/source_side.h"
#include "editor/editor.h"
#include "kernel/operands.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

void RunCustomFlag(const char *procedure, bool flag) {
    // Taken before the push. From 3 operands, a procedure that leaves 5 is cut back to 3; one that
    // leaves 2 keeps 2, because pop_to gets the smaller count.
    int32_t count = ps::operand_count();
    if (!ps::push_bool(flag)) (void)PS_runstringcustom(procedure);
    ps::pop_to(std::min(count, ps::operand_count()));
}

} // namespace

void Toggle_Sync_Preview_Bar(int flag) {
    // The procedure runs on a change of state, not on every pass.
    if (PV.sourceCaret.index < -1 || flag == PV.syncBarState) return;
    PV.syncBarState = flag;
    RunCustomFlag("$ToggleSyncPreviewBar", flag);
}

// The order matters: edits are handed over first, then the caret is looked up, and the selection
// comes last.
int update(EditView *view) {
    bool selectionChanged = Editor_Update(view);
    if (!view) return 0;
    EditBuffer *buffer = view->buffer;
    // Buffers that are not TeX input get the editor's update and nothing more.
    if (!buffer || !(buffer->flags & kBufTeXInput)) return 0;
    int32_t logicalLine = 0, logicalColumn = 0;
    buf_to_logical(buffer, 0, view->cursor.line, view->cursor.column, &logicalLine, &logicalColumn);
    bool textChanged = false;
    // An unchanged buffer has first_modified_line equal to line_count, as buf_open_file leaves it,
    // so a smaller value means an edit. With holdForKeys the change is held instead of being
    // passed on at once.
    if (buffer->first_modified_line < buffer->line_count) {
        if (TeXLink.holdForKeys)
            Hold_Buffer_Change(buffer);
        else
            InvalidateBuffer(buffer);
        textChanged = true;
    }
    PV.sourceCaret.line = logicalLine + 1;
    PV.sourceCaret.column = logicalColumn + 1;
    PV.sourceCaret.index = PV.sourceCaret.index;
    int result = 0;
    // The index from the last pass is still in the caret and is where the search starts, so a
    // small move is found within a few steps.
    if (Search_StopPoint(&PV.sourceCaret, buffer->name)) {
        PV.sourceCaret.index = PV.sourceCaret.index;
        View_Set_SP_Caret(0);
        if (PV.sourceCaret.index >= 0 && PV.sourceCaret.index < PV.stopPointCount)
            PV.inMath = (PV.stopPoints[PV.sourceCaret.index].flags >> 1) & 1;
        SetMathToolbarMode(PV.inMath, "update");
        Toggle_Sync_Preview_Bar(0);
        result = 1;
    } else {
        LogMessage("WARNING: update(): ", "Search_StopPoint has no found it.");
        Toggle_Sync_Preview_Bar(1);
    }
    if (selectionChanged) {
        LogMessage("update(): ", "Transfer changed selection to Preview");
        int32_t was = PV.selection.shown;
        EditPosition ends[2] = {view->region_start, view->region_end};
        for (int i = 0; i < 2; ++i) {
            int32_t l = 0, c = 0;
            buf_to_logical(buffer, 0, ends[i].line, ends[i].column, &l, &c);
            PV.selection.ends[i].line = l + 1;
            PV.selection.ends[i].column = c + 1;
        }
        // Takes off the old marks. The loop above changed lines and columns but not the indexes,
        // which still tell what was marked.
        if (PV.selection.shown)
            Toggle_Selection(PV.selection.ends[0].index, PV.selection.ends[1].index);
        PV.selection.shown = 0;
        bool region = position_before(view->region_start, view->region_end);
        // After an edit the stop points don't match the text, so nothing is searched or marked.
        // The file name and source positions are kept, with the indexes at 0, and the selection
        // counts as shown.
        if (textChanged) {
            if (region) {
                snprintf(PV.selection.file, sizeof PV.selection.file, "%s", buffer->name);
                PV.selection.ends[0].index = PV.selection.ends[1].index = 0;
                PV.selection.shown = 1;
            }
        } else if (region && Search_Selection(buffer->name)) {
            Toggle_Selection(PV.selection.ends[0].index, PV.selection.ends[1].index);
            PV.selection.shown = 1;
        }
        // A selection that merely changed its extent is not reported.
        if (PV.selection.shown != was) Selection_Changed("update()");
    }
    return result;
}

int DVI_Context_Message_Kind(const char *text, const char *second, int kind) {
    int32_t page = DVI_Drawn_Page();
    if (Dvi.kept.current != PV.loggedDocument || page != PV.loggedPage) {
        // Stored before the context is logged, so each change of document or page gives one
        // context line.
        PV.loggedDocument = Dvi.kept.current;
        PV.loggedPage = page;
        // Page index 4 of 20 with page counter 3 reads "3/5 of 20" after the path. Text beyond the
        // array is cut off.
        char context[600];
        if (!Dvi.kept.current)
            snprintf(context, sizeof context, "Out of any DVI file context");
        else if (page < 0)
            snprintf(context, sizeof context, "%s", Dvi.kept.current->path);
        else
            snprintf(context, sizeof context, "%s %ld/%d of %d", Dvi.kept.current->path,
                     long(page < Dvi.kept.current->totalPages ? Dvi.kept.current->pageCounters[page]
                                                              : 0),
                     int(page + 1), int(Dvi.kept.current->totalPages));
        App_Message(context, nullptr, -1);
    }
    return App_Message(text, second, kind);
}

int DVI_Context_Message(const char *text, const char *second) {
    return DVI_Context_Message_Kind(text, second, -1);
}
