// The source side of the page view in the program with the editor and the typesetting link:
// the hooks through which the page view meets them.
#include "dvi/view/source_side.h"

#include "dvi/link/tex_link.h"
#include "dvi/view/page_view_state.h"
#include "editor/editor.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <strings.h>

namespace {

// The status bar's page field, where the link shows the engine's state.
constexpr int kStatusBar = 1000, kPageField = 306;

constexpr int32_t kVirtualStepWithoutExtent = 10;

enum VirtualKind { kNoVirtual, kVirtualBlank, kVirtualLineEnd };

// What follows a run's end in its source: a blank, a line end, or nothing to stop at. buffer
// is the run's source buffer, kept while the file special stays the same.
VirtualKind VirtualPointAfter(const StopPoint &end, const StopPoint *next, EditBuffer *buffer) {
    int32_t line = 0, column = 0;
    if (!buffer || !buf_logical_to_position(buffer, end.line - 1, end.column - 1, &line, &column))
        return kNoVirtual;
    const EditLine *text = buf_line_at(buffer, line);
    if (!text || column > text->length) return kNoVirtual;
    if (column < text->length) return text->text[column] == ' ' ? kVirtualBlank : kNoVirtual;
    if (text->soft_break == kJoinedBreak) return kNoVirtual;
    if (text->soft_break) return kVirtualBlank;
    if (next && next->line == end.line + 1 && next->column < 2) return kNoVirtual;
    return kVirtualLineEnd;
}

// Where a virtual point after the run's end stands: halfway to the next record on the same
// baseline, else one character step on, else half the end's extent on.
int32_t VirtualX(const StopPoint &end, const StopPoint *next, const StopPoint *before) {
    if (next && next->y == end.y) return (end.x + next->x) / 2;
    if (before && before->y == end.y) return end.x + (end.x - before->x);
    return end.x + (end.extent > 0 ? end.extent / 2 : kVirtualStepWithoutExtent);
}

int ContinueToPage(DviDocument *document, int32_t page) {
    if (!DVI_Engine_Can_Continue(document)) {
        LogFormat("WARNING: Draw_Page - ", "dvi->total_pages=%d, suspended=%d",
                  int(document->totalPages), 0);
        return 0;
    }
    return Continue_TeX_To_Page(document, page);
}

void PageDrawn(gdi::DC &dc, int32_t first) {
    Spell_Stop_Points(dc, first, PV.stopPointCount);
    Add_Virtual_Points(first);
    LogMessage("Added virtual points");
}

// The caret's stop point: its source file in the log, its mode for the math bar.
void CaretMoved(int32_t index) {
    const StopPoint &p = PV.stopPoints[index];
    char file[kDviSourceFileMax];
    Get_Special_Source(p.fileSpecial, file, sizeof file);
    LogFormat("SP ", "%s Col=%d, Line=%d, File=%s", (p.flags & kStopPointMath) ? "Math" : "Text",
              int(p.column), int(p.line), file);
    PV.inMath = (p.flags & kStopPointMath) != 0;
    SetMathToolbarMode(PV.inMath, "DVI_Update_Caret");
}

// The editor takes a selection within one source file only.
bool AcceptsSelection(int32_t a, int32_t b) {
    if (PV.stopPoints[a].fileSpecial == PV.stopPoints[b].fileSpecial) return true;
    char first[kDviSourceFileMax], second[kDviSourceFileMax];
    Get_Special_Source(PV.stopPoints[a].fileSpecial, first, sizeof first);
    Get_Special_Source(PV.stopPoints[b].fileSpecial, second, sizeof second);
    if (strcasecmp(first, second) == 0) return true;
    LogMessage("WARNING: Selection among different files is disabled");
    return false;
}

void ClearSelection() {
    if (EditView *view = TeXLink.sourceView ? TeXLink.sourceView : CurrentView)
        view->region_end = view->region_start;
}

int DeleteSource(int32_t from, int32_t to, int cut) {
    EditBuffer *buffer = TeXFile_Buffer(PV.stopPoints[from].fileSpecial);
    EditView *view = buffer ? buffer->first_view : nullptr;
    if (buffer) CurrentBuffer = buffer, CurrentView = view, TeXLink.sourceView = view;
    if (!buffer || !view) {
        char file[kDviSourceFileMax];
        Get_Special_Source(PV.stopPoints[from].fileSpecial, file, sizeof file);
        if (!buffer) LogMessage("WARNING: not found source file: ", file);
        LogMessage("DVI_DELETE-WARNING: has no current buffer/view");
        return 0;
    }
    int32_t at[2][2];
    for (int k = 0; k < 2; ++k) {
        const StopPoint &p = PV.stopPoints[k ? to : from];
        if (!buf_logical_to_position(buffer, p.line - 1, p.column - 1, &at[k][0], &at[k][1])) {
            LogMessage("DVI_DELETE-WARNING: Can't convert TeX Line/COl to Buffer Position");
            return 0;
        }
    }
    if (position_before({at[1][0], int16_t(at[1][1])}, {at[0][0], int16_t(at[0][1])}))
        std::swap(at[0], at[1]);
    if (buf_group_depth(buffer, at[0][0], at[0][1], at[1][0], at[1][1]) != 0) {
        LogMessage("DELETE-WARNING: Can't delete incomplete syntax construction.");
        PV.window.bell();
        return -1;
    }
    buf_group_undo(buffer);
    buffer->first_modified_line = buffer->line_count;
    buffer->first_modified_column = 0;
    DVI_Hide_Selection(1);
    if (cut) EditHooks.copy_to_clipboard(buffer, at[0][0], at[0][1], at[1][0], at[1][1]);
    buf_delete(buffer, at[0][0], at[0][1], at[1][0], at[1][1]);
    view->cursor = {at[0][0], int16_t(at[0][1])};
    update(view);
    return 1;
}

// A source range (TeX lines and columns from 1) as line1 col1 line2 col2 of the current
// buffer; false when a position is not in it.
bool RegionPositions(const SourceSpot &start, const SourceSpot &end, int32_t out[4]) {
    return buf_logical_to_position(CurrentBuffer, start.line - 1, start.column - 1, &out[0],
                                   &out[1]) &&
           buf_logical_to_position(CurrentBuffer, end.line - 1, end.column - 1, &out[2], &out[3]);
}

// -> line1 col1 line2 col2 [word] true, or false.
PSNameId PushRegion(int32_t set, const SourceSpot &start, const SourceSpot &end,
                    const PSObject *word) {
    if (!CurrentBuffer) return PSErr.nobuffer;
    int32_t positions[4];
    if (!set || !RegionPositions(start, end, positions)) return ps::push_bool(false);
    if (PSNameId error = ps::room(word ? 6 : 5)) return error;
    for (int32_t value : positions)
        ps::push(PS_makeint(value));
    if (word) ps::push(*word);
    ps::push(PS_makebool(true));
    return 0;
}

// Runs the procedure with the speller's case maps in the first 256 entries of the editor's.
PSNameId WithSpellerCases(ps::OperatorCall &call, PSObject procedure) {
    uint16_t upper[256], lower[256];
    memcpy(upper, EditUpperCase, sizeof upper);
    memcpy(lower, EditLowerCase, sizeof lower);
    memcpy(EditUpperCase, SpellUpperCase, sizeof upper);
    memcpy(EditLowerCase, SpellLowerCase, sizeof lower);
    PSNameId error = call.run(procedure, &procedure, 1);
    memcpy(EditUpperCase, upper, sizeof upper);
    memcpy(EditLowerCase, lower, sizeof lower);
    return error;
}

// The page selection as the source view's region, widened over balanced TeX groups: the
// ends mapped.
int MapSelection() {
    EditView *view = TeXLink.sourceView;
    EditBuffer *buffer = view ? view->buffer : nullptr;
    if (!PV.selection.shown || !buffer) return 0;
    int mapped = 0;
    EditPosition *ends[2] = {&view->region_start, &view->region_end};
    for (int k = 0; k < 2; ++k) {
        const SourceCaretRecord &e = PV.selection.ends[k];
        int32_t line = 0, column = 0;
        if (!buf_logical_to_position(buffer, e.line - 1, e.column - 1, &line, &column)) continue;
        *ends[k] = {line, int16_t(column)};
        ++mapped;
    }
    LogMessage("Adjust Selection: ", "[Begin]");
    int32_t c1 = view->region_start.column, c2 = view->region_end.column;
    buf_balance_region(buffer, &view->region_start.line, &c1, &view->region_end.line, &c2);
    view->region_start.column = int16_t(c1), view->region_end.column = int16_t(c2);
    LogMessage("Adjust Selection: ", "[End]");
    return mapped;
}

// The source view's update pass repaints its region and follows it.
void ShowSelection() {
    EditView *view = TeXLink.sourceView;
    EditBuffer *buffer = view ? view->buffer : nullptr;
    if (!buffer) return;
    buffer->first_modified_line = buffer->line_count;
    buffer->first_modified_column = 0;
    view->painted_region_start = view->painted_region_end = {buffer->line_count, 0};
    update(view);
}

} // namespace

void PageSource_Install(void (*mathBar)(int math)) {
    SetPageSourceHooks({
        .canContinue = DVI_Engine_Can_Continue,
        .continueToPage = ContinueToPage,
        .typesettingShown = [] { return TeXLink.behind != 0; },
        .pageDrawn = PageDrawn,
        .painted = Speller_Cache_Statistics,
        .findSelection = [] { Search_Selection(nullptr); },
        .acceptsSelection = AcceptsSelection,
        .clearSelection = ClearSelection,
        .deleteSource = DeleteSource,
        .mathMode = mathBar,
        .caretMoved = CaretMoved,
        .pushRegion = PushRegion,
        .withSpellerCases = WithSpellerCases,
        .exportDvi = DVI_Export,
        .mapSelection = MapSelection,
        .showSelection = ShowSelection,
    });
    TeX_Set_View_Hooks({
        .pageField = [] { return GetControlText(kStatusBar, kPageField); },
        .setPageField = [](const char *text) { SetControlText(kStatusBar, kPageField, text); },
        .savePosition = Push_DVIState,
        .showDocument =
            [](DviDocument *document) {
                Set_Zoom_Factor(document->zoom);
                Refocus_View(nullptr);
            },
        .jumpTo = Jump_To,
        .newPage = New_Page,
        .pagesChanged = PageCache_Invalidate,
        .updatePreview = Update_Preview,
        .pagesCounted = Refresh_Scroll_Bars,
        .engineStarted = [] { PV.sourceCaret.index = -2; },
    });
    EditorHooks editor = EditHooks;
    editor.reset_spell_cache = Reset_Speller_Word_Cache;
    SetEditorHooks(editor);
}

void Add_Virtual_Points(int32_t first) {
    using namespace std::chrono;
    auto began = steady_clock::now();
    first = std::max(first, int32_t(0));
    int32_t n = PV.stopPointCount - first;
    if (n <= 0 || PV.stopPointCount > kStopPointsMax) return;
    // The page's records move to the top of the array and come back one by one, with room
    // made after each run's end for its virtual point.
    const int32_t top = kStopPointsMax - n;
    memmove(&PV.stopPoints[top], &PV.stopPoints[first], size_t(n) * sizeof(StopPoint));
    int32_t write = first, added = 0;
    int32_t bufferSpecial = -1;
    EditBuffer *buffer = nullptr;
    for (int32_t read = top; read < kStopPointsMax; ++read) {
        const StopPoint end = PV.stopPoints[read];
        PV.stopPoints[write++] = end;
        if (end.code != kStopPointEndOfRun || (end.flags & kStopPointMath) || !end.fileSpecial)
            continue;
        const StopPoint *next = read + 1 < kStopPointsMax ? &PV.stopPoints[read + 1] : nullptr;
        if (next && next->fileSpecial == end.fileSpecial &&
            (next->line < end.line || (next->line == end.line && next->column < end.column + 2)))
            continue;
        if (end.fileSpecial != bufferSpecial) {
            bufferSpecial = end.fileSpecial;
            buffer = TeXFile_Buffer(end.fileSpecial);
        }
        VirtualKind kind = VirtualPointAfter(end, next, buffer);
        if (kind == kNoVirtual) continue;
        if (write > read) {
            LogMessage("WARNING: StopPoints Array is full. ", "Virtual points lost.");
            continue;
        }
        StopPoint point = end;
        if (kind == kVirtualBlank) {
            ++point.column;
        } else {
            ++point.line;
            point.column = 1;
        }
        point.x = VirtualX(end, next, write >= first + 2 ? &PV.stopPoints[write - 2] : nullptr);
        PV.stopPoints[write++] = point;
        ++added;
    }
    PV.stopPointCount = write;
    LogFormat("Added Virtual ", " %d points for %d in %d ms", int(added), int(n),
              int(duration_cast<milliseconds>(steady_clock::now() - began).count()));
}
