// The editor's share of the update pass after every engine event: the view scrolled to keep
// its caret inside the scroll margins, refreshed when its top or region moved, the status
// fields and the state procedures of statusdict.
#include "editor/editor.h"
#include "kernel/operands.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kStatusBar = 1000, kCaretField = 301, kStateField = 303;

struct StateProcedure {
    const char *name;
    uint32_t bit;
    PSNameId id;
};
StateProcedure StateProcedures[] = {{".File", 1, {}}, {".Select", 2, {}}, {".Undo", 4, {}},
                                    {".Redo", 8, {}}, {".Save", 16, {}},  {".SaveAll", 32, {}}};
// The command bits last reported to the state procedures; a procedure runs again only when its own
// bit differs from the one here.
uint32_t ReportedBits = 0;
int32_t ShownStateIndex = 2;

// Keeps a margin only where the extent has room for it on both sides of the caret: a margin of 3
// needs 7 rows, and with 6 it becomes 0, so the two scroll limits can't contradict each other.
int32_t Margin(int32_t margin, int32_t extent) {
    return extent >= 2 * margin + 1 ? margin : 0;
}

bool AnyBufferModified() {
    for (EditBuffer *b = Editor.buffers.list; b; b = b->next)
        if (b->flags & kBufModified) return true;
    return false;
}

// 0 View, 1 Modified, 2 Saved, 3 Edit, 4 none.
int32_t StateIndex(const EditBuffer *buffer) {
    // The order decides: read-only hides modified, and modified hides edited, so a buffer with
    // both of the last two flags gives 1.
    if (buffer->flags & kBufReadOnly) return 0;
    if (buffer->flags & kBufModified) return 1;
    if (buffer->flags & kBufEdited) return 2;
    return 3;
}

// Runs a state procedure of statusdict with the new bit; what it leaves on the stacks is
// logged and removed.
void RunStateProcedure(StateProcedure &p, bool on) {
    if (!p.id) p.id = PS_nameid(p.name, kPSNameKeep);
    // Without a statusdict, or without a procedure of this name in it, the index is negative and
    // nothing runs.
    int32_t at = PSStatusDict ? PS_known(PSStatusDict, PS_namekey(p.id)) : -1;
    if (at < 0) return;
    int32_t depth = PSDictCount, operands = ps::operand_count();
    if (!ps::push_bool(on)) {
        PSObject procedure = PSStatusDict->entries[at].value;
        (void)(PS_isprocedure(procedure) ? PS_exec(procedure.value.array, procedure.length, nullptr)
                                         : PS_exec(&procedure, 1, nullptr));
    }
    if (PSDictCount > depth) LogMessage("ERROR: Discard dictionaries lost by handler: ", p.name);
    if (PSDictCount < depth) LogMessage("ERROR: Distroyed dictionary stack by handler: ", p.name);
    while (PSDictCount > depth && !PS_end()) {
    }
    if (ps::operand_count() != operands) {
        LogMessage("ERROR: Remove garbage returned by handler: ", p.name);
        // The handler may also have taken operands that were there before; the smaller count keeps
        // pop_to from being asked to go above the present stack.
        ps::pop_to(std::min(ps::operand_count(), operands));
    }
}

// The cursor as the file's line and column (soft breaks joined, the column in characters in
// UTF-8 mode), both counted from 0: the ones TeX's errors and \inputlineno count.
void FilePosition(const EditBuffer *buffer, EditPosition cursor, int32_t *line, int32_t *column) {
    *line = 0;
    for (int32_t row = 0; row < std::min(cursor.line, buffer->line_count); ++row)
        if (!buf_line_at(buffer, row)->soft_break) ++*line;
    if (cursor.line >= buffer->line_count) {
        *column = 0;
        return;
    }
    auto characters = [&](int32_t row, int32_t bytes) {
        return utf8_mode() ? buf_char_column(buffer, row, bytes) : bytes;
    };
    *column = characters(cursor.line, cursor.column);
    // Walks back over the soft-broken rows that belong to the same file line. With a 10-character
    // row above that ends in an ordinary soft break, column 3 becomes 3 + 10 + 1 = 14; a joined
    // break would add 0.
    for (int32_t row = cursor.line - 1; row >= 0 && buf_line_at(buffer, row)->soft_break; --row)
        *column += characters(row, buf_line_at(buffer, row)->length) +
                   break_bytes(buf_line_at(buffer, row));
}
} // namespace

void Update_Command_States(EditView *view) {
    if (!view) {
        SetControlText(kStatusBar, kCaretField, "");
        SetControlText(kStatusBar, kStateField, "");
        ShownStateIndex = 4;
        ReportedBits = 0;
        return;
    }
    EditBuffer *buffer = view->buffer;
    int32_t line = view->cursor.line, column = view->cursor.column;
    // A TeX source's, not a console's: its lines are walked for it.
    if (buffer && (buffer->flags & kBufTeXInput))
        FilePosition(buffer, view->cursor, &line, &column);
    char caret[32];
    snprintf(caret, sizeof caret, "%ld:%d", long(line) + 1, int(column) + 1);
    SetControlText(kStatusBar, kCaretField, caret);
    if (!buffer) return;
    int32_t index = StateIndex(buffer);
    if (index != ShownStateIndex) {
        static const char *const kStates[] = {"View", "Modified", "Saved", "Edit", ""};
        SetControlText(kStatusBar, kStateField, kStates[index]);
        ShownStateIndex = index;
    }
    // Bit 1 is set for any buffer; a call without a view clears ReportedBits, so the next view
    // runs .File again.
    uint32_t bits = 1;
    if (position_before(view->region_start, view->region_end)) bits |= 2;
    // Undo is offered for a pending step or a filled slot at the ring's index. The size is tested
    // before the remainder is taken, since a ring of size 0 would divide by zero.
    if (buffer->pending_undo ||
        (buffer->undo_ring && buffer->undo_ring_size > 0 &&
         buffer->undo_ring[buffer->undo_ring_index % buffer->undo_ring_size]))
        bits |= 4;
    if (buffer->redo_list) bits |= 8;
    if (buffer->flags & kBufModified) bits |= 16;
    if ((buffer->flags & kBufModified) || AnyBufferModified()) bits |= 32;
    if (bits == ReportedBits) return;
    // The procedures run with this view and buffer as the current ones, and the former ones are
    // put back afterwards, because the view being updated need not be the current one.
    EditView *keptView = CurrentView;
    EditBuffer *keptBuffer = CurrentBuffer;
    CurrentView = view;
    CurrentBuffer = buffer;
    for (StateProcedure &p : StateProcedures)
        if ((bits ^ ReportedBits) & p.bit) RunStateProcedure(p, bits & p.bit);
    CurrentView = keptView;
    CurrentBuffer = keptBuffer;
    ReportedBits = bits;
}

bool Editor_Update(EditView *view) {
    if (!view) {
        // The status fields are blanked only when no buffer has a view left; otherwise they keep
        // showing the last view's state.
        bool anyView = false;
        for (EditBuffer *b = Editor.buffers.list; b && !anyView; b = b->next)
            anyView = b->first_view != nullptr;
        if (!anyView) Update_Command_States(nullptr);
        return false;
    }
    int32_t vm = Margin(ScrollMarginLines, view->rows);
    int32_t hm = Margin(ScrollMarginColumns, view->columns);
    if (view->rows > 0) {
        view->cursor.line = std::max(view->cursor.line, int32_t(0));
        view->cursor.column = std::max(view->cursor.column, int16_t(0));
        int32_t line = view->cursor.line;
        // The display column: characters in UTF-8 mode.
        int32_t column = utf8_mode() && view->buffer && line < view->buffer->line_count
                             ? buf_char_column(view->buffer, line, view->cursor.column)
                             : view->cursor.column;
        int32_t top = std::max(std::min(view->top.line, line - vm), int32_t(0));
        int32_t left =
            std::min(std::max(std::min<int32_t>(view->top.column, column - hm), 0), column);
        if (top + view->rows <= line + vm) top = line - view->rows + 1 + vm;
        if (left + view->columns <= column + hm) left = column - view->columns + hm + 1;
        view->top.line = top;
        view->top.column = int16_t(std::clamp(left, 0, int32_t(INT16_MAX)));
    }
    auto same = [](EditPosition a, EditPosition b) {
        return a.line == b.line && a.column == b.column;
    };
    bool selectionChanged = !same(view->region_start, view->painted_region_start) ||
                            !same(view->region_end, view->painted_region_end);
    if (view->top.line != view->painted_top || view->top.column != view->painted_left ||
        selectionChanged)
        EditHooks.refresh_rect(view, 0, 0, 0, 0);
    Update_Command_States(view);
    EditHooks.update_caret(view);
    EditHooks.update_scroll_bars(view);
    return selectionChanged;
}
