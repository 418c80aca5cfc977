// PSEdit: the current buffer's lines and positions, its undo, the buffer list and buffer
// files, the buffer defaults, and leaving the editor.
#include "editor/editor_internal.h"
#include "editor/psedit_internal.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace psedit {

namespace {

constexpr int32_t kMaxUndoSteps = 1024;

bool InBuffer(int32_t line) {
    return line >= 0 && line < CurrentBuffer->line_count;
}

} // namespace

PSNameId NeedBuffer() {
    return CurrentBuffer ? 0 : PSErr.nobuffer;
}

PSNameId NeedWritableBuffer() {
    if (!CurrentBuffer) return PSErr.nobuffer;
    return CurrentBuffer->flags & kBufReadOnly ? PSErr.protectedbuffer : 0;
}

bool BufferAlive(const EditBuffer *buffer) {
    for (const EditBuffer *b = BufferList; b; b = b->next)
        if (b == buffer) return true;
    return false;
}

PSObject CopiedString(const void *bytes, int32_t length) {
    PSObject string = PS_newstring(length);
    if (PS_type(string) == kStringType && length > 0)
        std::memcpy(string.value.string, bytes, size_t(length));
    return string;
}

PSObject TableString(int type, void *table, int32_t length) {
    PSObject string = PS_makeobject(type);
    string.length = uint16_t(length);
    if (type == kStringType)
        string.value.string = static_cast<unsigned char *>(table);
    else
        string.value.unicode = static_cast<char16_t *>(table);
    return string;
}

// --- lines and positions ---

PSNameId BufferLength(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    ps::push(PS_makeint(CurrentBuffer->line_count));
    return 0;
}

// linelength, linemarker and linewrap: 0 for a line out of range.
PSNameId LineValue(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    const int32_t line = ps::integer(0);
    int32_t value = 0;
    if (InBuffer(line)) {
        const EditLine *text = buf_line(CurrentBuffer, line);
        value = code == kLineLength   ? text->length
                : code == kLineMarker ? text->marker
                                      : text->soft_break;
    }
    ps::replace(1, PS_makeint(value));
    return 0;
}

// setlinemarker and setlinewrap. An empty line shares one of two static lines, which are never
// written: a marker gets it a block of its own.
PSNameId SetLineValue(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    const int32_t line = ps::integer(0), value = ps::integer(1) & 0xFF;
    if (!InBuffer(line)) return PSErr.rangecheck;
    EditLine *&slot = buf_line(CurrentBuffer, line);
    if (code == kSetLineMarker) {
        if (is_shared_line(slot) && value) {
            EditLine *own = line_new(1);
            if (!own) return PSErr.VMerror;
            own->soft_break = slot->soft_break;
            slot = own;
        }
        if (!is_shared_line(slot)) slot->marker = uint8_t(value);
    } else {
        slot = line_set_break(slot, value);
    }
    ps::pop(2);
    Update_View(CurrentBuffer, line, line, 0);
    return 0;
}

// A copy: a string over the line's own text would outlive the line's next edit.
PSNameId Line(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    const int32_t line = ps::integer(0);
    const EditLine *text = InBuffer(line) ? buf_line(CurrentBuffer, line) : &EmptyHardLine;
    PSObject string = CopiedString(text->text, text->length);
    if (PS_type(string) != kStringType) return PSErr.VMerror;
    ps::replace(1, string);
    return 0;
}

// shift and shift+.
PSNameId Shift(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    int32_t line = 0, column = 0;
    const bool chars = code == kShiftChars && utf8_mode();
    (chars ? buf_move_chars : buf_move_position)(CurrentBuffer, ps::integer(2), Column(1),
                                                 ps::integer(0), &line, &column);
    ps::pop(1);
    ReplaceWithPosition(2, line, column);
    return 0;
}

PSNameId Dist(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    if (PSNameId error = NeedBuffer()) return error;
    int64_t distance =
        buf_distance(CurrentBuffer, ps::integer(3), Column(2), ps::integer(1), Column(0));
    ps::replace(4, PS_makeint(int32_t(distance)));
    return 0;
}

PSNameId SearchLine(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    int32_t first = 0, end = 0;
    if (!buf_logical_range(CurrentBuffer, ps::integer(0), &first, &end)) {
        ps::replace(1, PS_makebool(false));
        return 0;
    }
    ReplaceWithPosition(1, first, end);
    ps::push(PS_makebool(true));
    return 0;
}

PSNameId ComputeLine(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    ps::replace(1, PS_makeint(buf_logical_line_of(CurrentBuffer, ps::integer(0))));
    return 0;
}

PSNameId ComputeLineCol(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    int32_t count = 0, column = 0;
    buf_to_logical(CurrentBuffer, 0, ps::integer(1), Column(0), &count, &column);
    ReplaceWithPosition(2, count, column);
    return 0;
}

// --- undo ---

PSNameId GroupUndo(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    buf_group_undo(CurrentBuffer);
    return 0;
}

// undo and redo.
PSNameId Undo(int code, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    int32_t line = 0, column = 0;
    int done = code == kUndo ? buf_undo(CurrentBuffer, &line, &column)
                             : buf_redo(CurrentBuffer, &line, &column);
    if (done) {
        ps::push(PS_makeint(line));
        ps::push(PS_makeint(column));
    }
    ps::push(PS_makebool(done != 0));
    return 0;
}

PSNameId UndoStatus(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    const EditBuffer *buffer = CurrentBuffer;
    const UndoRecord *record = nullptr;
    if (buffer->undo_ring)
        record = buffer->pending_undo ? buffer->pending_undo
                                      : buffer->undo_ring[buffer->undo_ring_index];
    if (!record) {
        ps::push(PS_makebool(false));
        return 0;
    }
    const char *kind = record->kind == kUndoDeleteRange ? "Insert"
                       : record->kind == kUndoReinsert  ? "Delete"
                                                        : "Unknown";
    for (int32_t value : {record->text_length, record->line, int32_t(record->column),
                          record->end_line, int32_t(record->end_column)})
        ps::push(PS_makeint(value));
    ps::push(PS_makename(PS_nameid(kind, kPSNameKeep), false));
    if (PSNameId error = ps::push_bool(true)) return error;
    return 0;
}

// --- buffers and files ---

PSNameId LoadBuffer(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    EditBuffer *buffer = buf_open_file(ps::text(ps::operand(0)).c_str());
    if (buffer) CurrentBuffer = buffer;
    ps::replace(1, PS_makebool(buffer != nullptr));
    return 0;
}

PSNameId SyncBufferFileInfo(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    buf_sync_file_info(CurrentBuffer);
    return 0;
}

PSNameId BufferFileInfo(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    ps::push(PS_makeint(CurrentBuffer->file_time));
    ps::push(PS_makeint(CurrentBuffer->file_size));
    return 0;
}

PSNameId ReloadBuffer(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    bool reloaded = false;
    PSNameId error = buf_reload(CurrentBuffer, &reloaded);
    ps::push(PS_makebool(error || reloaded));
    return 0;
}

PSNameId SaveBuffer(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    return buf_save(CurrentBuffer, 1, CurrentBuffer->crlf_line_ends);
}

// A copy, as the buffer may be renamed or killed while PostScript keeps the string.
PSNameId CurrentBufferName(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    const char *name = CurrentBuffer->name;
    PSObject string = CopiedString(name, int32_t(std::strlen(name)));
    if (PS_type(string) != kStringType) return PSErr.VMerror;
    ps::push(string);
    return 0;
}

PSNameId RenameBuffer(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    if (PSNameId error = buf_rename(CurrentBuffer, ps::text(ps::operand(0)).c_str())) return error;
    ps::pop(1);
    return 0;
}

PSNameId BufferDict(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    CurrentBuffer->dictionary.type = Editor.module.buffer_type;
    ps::push(PS_dictobject(&CurrentBuffer->dictionary));
    return 0;
}

PSNameId BufferFlags(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    ps::push(PS_makeint(int32_t(CurrentBuffer->flags)));
    return 0;
}

PSNameId SetBufferFlags(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    CurrentBuffer->flags = uint32_t(ps::integer(0));
    ps::pop(1);
    return 0;
}

PSNameId CurrentBufferMargin(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    ps::push(PS_makeint(CurrentBuffer->wrap_width));
    return 0;
}

PSNameId SetBufferMargin(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    CurrentBuffer->wrap_width = ps::integer(0);
    ps::pop(1);
    return 0;
}

// The next buffer is taken before each run, so the procedure may kill the current one.
PSNameId ForAllBuffers(int, ps::OperatorCall &call) {
    if (PSNameId error = ps::check({ps::kProc})) return error;
    const PSObject procedure = ps::operand(0);
    ps::pop(1);
    EditBuffer *previous = CurrentBuffer;
    PSNameId result = 0;
    for (EditBuffer *buffer = BufferList, *next; buffer; buffer = next) {
        next = buffer->next;
        CurrentBuffer = buffer;
        if (call.ends(procedure, &procedure, 1, &result)) break;
        if (next && !BufferAlive(next)) break;
    }
    CurrentBuffer = BufferAlive(previous) ? previous : nullptr;
    return result;
}

PSNameId KillBuffer(int, ps::OperatorCall &) {
    if (PSNameId error = NeedBuffer()) return error;
    EditBuffer *buffer = CurrentBuffer;
    CurrentBuffer = nullptr;
    CurrentView = nullptr;
    buf_kill(buffer);
    return 0;
}

PSNameId CurrentBufferDefaults(int, ps::OperatorCall &) {
    const BufferDefaults &d = EditBufferDefaults;
    ps::push(PS_makeobject(kMarkType));
    ps::push(PS_makeint(int32_t(d.flags)));
    ps::push(PS_makeint(d.wrap_width));
    ps::push(PS_makeint(d.undo_steps));
    ps::push(PS_makeint(d.dictionary_entries));
    return 0;
}

// Values are taken from the top down to the mark: dictionary entries, undo steps, wrap width,
// flags; a value already taken stays when a later one is no integer.
PSNameId SetBufferDefaults(int, ps::OperatorCall &) {
    int32_t mark = -1;
    for (int32_t i = 0; i < ps::operand_count(); ++i) {
        if (PS_type(ps::operand(i)) == kMarkType) {
            mark = i;
            break;
        }
    }
    if (mark < 0) return PSErr.unmatchedmark;
    BufferDefaults &d = EditBufferDefaults;
    for (int32_t i = 0; i < mark && i < 4; ++i) {
        const PSObject &value = ps::operand(i);
        if (PS_type(value) != kIntegerType) return PSErr.typecheck;
        const int32_t n = value.value.integer;
        if (i == 0) d.dictionary_entries = n;
        if (i == 1) d.undo_steps = std::clamp(n, int32_t(0), kMaxUndoSteps);
        if (i == 2) d.wrap_width = n;
        if (i == 3) d.flags = uint32_t(n);
    }
    ps::pop(mark + 1);
    return 0;
}

PSNameId ExitServer(int, ps::OperatorCall &) {
    ExitEditor();
    CurrentBuffer = nullptr;
    CurrentView = nullptr;
    return PSErr.exitserver;
}

} // namespace psedit
