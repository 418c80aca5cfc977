// The update pass after every engine event: the editor view scrolled to its caret, the status
// fields and state procedures refreshed, edits of a TeX source handed to the engine, the page
// caret put on the editor caret's stop point and the editor selection carried to the pages.
// Also the program's log output: App_Message and the log hook DVI_Context_Message.
#include "dvi/link/tex_link.h"
#include "dvi/view/page_view.h"
#include "editor/editor.h"
#include "kernel/operands.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

constexpr int kStatusBar = 1000, kCaretField = 301, kStateField = 303;
constexpr int kMessageMax = 255;
constexpr char kEscape = 27;
constexpr size_t kSourceMax = 31;
std::string ProgramSource = "Velora: ";

struct StateProcedure {
    const char *name;
    uint32_t bit;
    PSNameId id;
};
StateProcedure StateProcedures[] = {{".File", 1, {}}, {".Select", 2, {}}, {".Undo", 4, {}},
                                    {".Redo", 8, {}}, {".Save", 16, {}},  {".SaveAll", 32, {}}};
uint32_t ReportedBits = 0;
int32_t ShownStateIndex = 2;
int32_t SyncBarState = 2;
const DviDocument *LoggedDocument = nullptr;
int32_t LoggedPage = -1000;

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
    if (buffer->flags & kBufReadOnly) return 0;
    if (buffer->flags & kBufModified) return 1;
    if (buffer->flags & kBufEdited) return 2;
    return 3;
}

// Runs a state procedure of statusdict with the new bit; what it leaves on the stacks is
// logged and removed.
void RunStateProcedure(StateProcedure &p, bool on) {
    if (!p.id) p.id = PS_nameid(p.name, kPSNameKeep);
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
        ps::pop_to(std::min(ps::operand_count(), operands));
    }
}

void RunCustomFlag(const char *procedure, bool flag) {
    int32_t count = ps::operand_count();
    if (!ps::push_bool(flag)) (void)PS_runstringcustom(procedure);
    ps::pop_to(std::min(count, ps::operand_count()));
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
    for (int32_t row = cursor.line - 1; row >= 0 && buf_line_at(buffer, row)->soft_break; --row)
        *column += characters(row, buf_line_at(buffer, row)->length) + 1;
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
    uint32_t bits = 1;
    if (position_before(view->region_start, view->region_end)) bits |= 2;
    if (buffer->pending_undo ||
        (buffer->undo_ring && buffer->undo_ring_size > 0 &&
         buffer->undo_ring[buffer->undo_ring_index % buffer->undo_ring_size]))
        bits |= 4;
    if (buffer->redo_list) bits |= 8;
    if (buffer->flags & kBufModified) bits |= 16;
    if ((buffer->flags & kBufModified) || AnyBufferModified()) bits |= 32;
    if (bits == ReportedBits) return;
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

void Toggle_Sync_Preview_Bar(int flag) {
    if (CaretSP < -1 || flag == SyncBarState) return;
    SyncBarState = flag;
    RunCustomFlag("$ToggleSyncPreviewBar", flag);
}

int update(EditView *view) {
    if (!view) {
        bool anyView = false;
        for (EditBuffer *b = Editor.buffers.list; b && !anyView; b = b->next)
            anyView = b->first_view != nullptr;
        if (!anyView) Update_Command_States(nullptr);
        return 0;
    }
    int32_t vm = Margin(ScrollMarginLines, view->rows);
    int32_t hm = Margin(ScrollMarginColumns, view->columns);
    bool selectionChanged = false;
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
    selectionChanged = !same(view->region_start, view->painted_region_start) ||
                       !same(view->region_end, view->painted_region_end);
    if (view->top.line != view->painted_top || view->top.column != view->painted_left ||
        selectionChanged)
        EditHooks.refresh_rect(view, 0, 0, 0, 0);
    Update_Command_States(view);
    EditHooks.update_caret(view);
    EditHooks.update_scroll_bars(view);
    EditBuffer *buffer = view->buffer;
    if (!buffer || !(buffer->flags & kBufTeXInput)) return 0;
    int32_t logicalLine = 0, logicalColumn = 0;
    buf_to_logical(buffer, 0, view->cursor.line, view->cursor.column, &logicalLine, &logicalColumn);
    bool textChanged = false;
    if (buffer->first_modified_line < buffer->line_count) {
        if (HoldEngineForKeys)
            Hold_Buffer_Change(buffer);
        else
            InvalidateBuffer(buffer);
        textChanged = true;
    }
    SourceCaret.line = logicalLine + 1;
    SourceCaret.column = logicalColumn + 1;
    SourceCaret.index = CaretSP;
    int result = 0;
    if (Search_StopPoint(&SourceCaret, buffer->name)) {
        CaretSP = SourceCaret.index;
        View_Set_SP_Caret(0);
        if (CaretSP >= 0 && CaretSP < StopPointCount) InMath = (StopPoints[CaretSP].flags >> 1) & 1;
        SetMathToolbarMode(InMath, "update");
        Toggle_Sync_Preview_Bar(0);
        result = 1;
    } else {
        LogMessage("WARNING: update(): ", "Search_StopPoint has no found it.");
        Toggle_Sync_Preview_Bar(1);
    }
    if (selectionChanged) {
        LogMessage("update(): ", "Transfer changed selection to Preview");
        int32_t was = PageSelection.shown;
        EditPosition ends[2] = {view->region_start, view->region_end};
        for (int i = 0; i < 2; ++i) {
            int32_t l = 0, c = 0;
            buf_to_logical(buffer, 0, ends[i].line, ends[i].column, &l, &c);
            PageSelection.ends[i].line = l + 1;
            PageSelection.ends[i].column = c + 1;
        }
        if (PageSelection.shown)
            Toggle_Selection(PageSelection.ends[0].index, PageSelection.ends[1].index);
        PageSelection.shown = 0;
        bool region = position_before(view->region_start, view->region_end);
        if (textChanged) {
            if (region) {
                snprintf(PageSelection.file, sizeof PageSelection.file, "%s", buffer->name);
                PageSelection.ends[0].index = PageSelection.ends[1].index = 0;
                PageSelection.shown = 1;
            }
        } else if (region && Search_Selection(buffer->name)) {
            Toggle_Selection(PageSelection.ends[0].index, PageSelection.ends[1].index);
            PageSelection.shown = 1;
        }
        if (PageSelection.shown != was) Selection_Changed("update()");
    }
    return result;
}

void App_SetSource(const char *program) {
    ProgramSource = (std::string(program) + ": ").substr(0, kSourceMax);
}

std::string Message_Text(const char *text, const char *second) {
    std::string message = std::string(text ? text : "").substr(0, kMessageMax);
    if (second) message += std::string(second).substr(0, kMessageMax - message.size());
    return message;
}

bool Take_Message_Colour(std::string *message, int *kind) {
    size_t escape = message->find(kEscape);
    if (escape == std::string::npos) return false;
    size_t at = escape + 1;
    int numbers[3] = {0, 0, 0}, count = 0;
    while (at < message->size()) {
        if (isdigit(uint8_t((*message)[at]))) {
            int value = 0;
            while (at < message->size() && isdigit(uint8_t((*message)[at])))
                value = std::min(value * 10 + ((*message)[at++] - '0'), 255);
            if (count < 3) numbers[count] = value;
            ++count;
        } else if ((*message)[at] == ',') {
            ++at;
        } else {
            break;
        }
    }
    bool colour = at < message->size() && (*message)[at] == 'C';
    message->erase(escape, at < message->size() ? at + 1 - escape : std::string::npos);
    if (colour) *kind = int(uint32_t(numbers[0]) << 24 | numbers[1] << 16 | numbers[2] << 8 | 255);
    return colour;
}

int App_Message(const char *text, const char *second, int kind) {
    std::string message = Message_Text(text, second);
    int coloured = 0;
    if (Take_Message_Colour(&message, &coloured))
        return TNSMessage(ProgramSource.c_str(), message.c_str(), coloured);
    if (kind < 0) {
        kind =
            message.find("ERROR") != std::string::npos     ? kTNSKindError
            : message.find("WARNING") != std::string::npos ? kTNSKindWarning
            : message.find("Run") != std::string::npos || message.find("INFO") != std::string::npos
                ? kTNSKindRun
                : kTNSKindPlain;
    }
    return TNSMessage(ProgramSource.c_str(), message.c_str(), kind);
}

int DVI_Context_Message_Kind(const char *text, const char *second, int kind) {
    int32_t page = DVI_Drawn_Page();
    if (CurrentDocument != LoggedDocument || page != LoggedPage) {
        LoggedDocument = CurrentDocument;
        LoggedPage = page;
        char context[600];
        if (!CurrentDocument)
            snprintf(context, sizeof context, "Out of any DVI file context");
        else if (page < 0)
            snprintf(context, sizeof context, "%s", CurrentDocument->path);
        else
            snprintf(
                context, sizeof context, "%s %ld/%d of %d", CurrentDocument->path,
                long(page < CurrentDocument->totalPages ? CurrentDocument->pageCounters[page] : 0),
                int(page + 1), int(CurrentDocument->totalPages));
        App_Message(context, nullptr, -1);
    }
    return App_Message(text, second, kind);
}

int DVI_Context_Message(const char *text, const char *second) {
    return DVI_Context_Message_Kind(text, second, -1);
}
