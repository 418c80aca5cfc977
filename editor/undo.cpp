// Undo: the pending list of the open step, the ring of closed steps and the redo list.
#include "editor/editor.h"
#include "editor/editor_internal.h"

// Edits leave records in pending_undo, and buf_group_undo closes them into one step in a ring
// whose index marks the newest step. buf_undo takes the open step first, else the newest closed
// one, and buf_apply_undo carries it out and frees it. The records that gather in pending_undo
// meanwhile are the reverse of that step, so buf_undo moves them to redo_list. buf_redo applies
// that list the same way but leaves the new records pending, ready for the next undo.
void undo_list_free(UndoRecord *chain) {
    while (chain) {
        UndoRecord *next = chain->next;
        edit_free(chain);
        chain = next;
    }
}

// Empties the three stores but keeps the ring's own array, so recording can go on afterwards.
void buf_discard_undo(EditBuffer *buffer) {
    undo_list_free(buffer->pending_undo);
    undo_list_free(buffer->redo_list);
    buffer->pending_undo = buffer->redo_list = nullptr;
    if (buffer->undo_ring) {
        for (int32_t i = 0; i < buffer->undo_ring_size; ++i) {
            undo_list_free(buffer->undo_ring[i]);
            buffer->undo_ring[i] = nullptr;
        }
    }
    buffer->undo_ring_index = 0;
}

int buf_group_undo(EditBuffer *buffer) {
    if (!buffer->pending_undo || !buffer->undo_ring) return 0;
    // The index moves before the write, so it rests on the newest step: in a ring of 3, a step
    // closed at index 2 goes into slot 0.
    buffer->undo_ring_index = (buffer->undo_ring_index + 1) % buffer->undo_ring_size;
    UndoRecord *&slot = buffer->undo_ring[buffer->undo_ring_index];
    undo_list_free(slot); // the oldest step, once the ring is full
    slot = buffer->pending_undo;
    buffer->pending_undo = nullptr;
    return 1;
}

namespace {

// A re-wrap step taken back: only when the lines are as the step left them.
void ApplyBreakRecord(EditBuffer *buffer, const UndoRecord *record) {
    const int32_t line = record->line, column = record->column;
    if (line < 0 || line + (record->kind == kUndoSplitAtSpace ? 0 : 1) >= buffer->line_count) {
        LogMessage("WARNING: UNDO Record out of the buffer");
        return;
    }
    const EditLine *text = buf_line(buffer, line);
    if (record->kind == kUndoSplitAtSpace) {
        if (column < text->length && text->text[column] == ' ') {
            line_split_at(buffer, line, column);
            return;
        }
    } else if (record->kind == kUndoSoftenBreak) {
        // Taken back by the deletion that redo makes, so it needs no record of its own. The
        // column holds the kind of break.
        if (!text->soft_break) {
            buf_line(buffer, line) = line_set_break(buf_line(buffer, line), column);
            return;
        }
    } else if (text->soft_break == kSoftBreak) {
        line_join_next(buffer, line);
        return;
    }
    // A mismatch leaves the lines untouched, and the caller goes on with the rest of the chain.
    LogMessage("WARNING: UNDO Record does not match the buffer");
}

} // namespace

int buf_apply_undo(EditBuffer *buffer, UndoRecord *chain, int32_t *out_line, int32_t *out_column) {
    // The records put back the lines themselves, re-wrapping included.
    const uint32_t wrap = buffer->flags & kBufWrap;
    buffer->flags &= ~kBufWrap;
    while (chain) {
        UndoRecord *next = chain->next;
        if (chain->kind == kUndoReinsert) {
            // An empty reinsertion leaves the output position as it was.
            if (chain->text_length > 0) {
                buf_insert_stream(buffer, chain->line, chain->column, chain->text,
                                  chain->text_length, out_line, out_column, InsertTabs::keep);
            }
        } else if (chain->kind == kUndoDeleteRange) {
            buf_delete(buffer, chain->line, chain->column, chain->end_line, chain->end_column);
            *out_line = chain->line;
            *out_column = chain->column;
        } else if (chain->kind == kUndoSplitAtSpace || chain->kind == kUndoJoinSoftBreak ||
                   chain->kind == kUndoSoftenBreak) {
            ApplyBreakRecord(buffer, chain);
            *out_line = chain->line;
            *out_column = chain->kind == kUndoSoftenBreak ? 0 : chain->column;
        } else {
            LogMessage("WARNING: Unknown type of UNDO Record");
        }
        edit_free(chain);
        chain = next;
    }
    // Sets the flag again only if it was set on entry.
    buffer->flags |= wrap;
    return 0;
}

int buf_undo(EditBuffer *buffer, int32_t *out_line, int32_t *out_column) {
    if (!buffer->undo_ring) return 0;
    UndoRecord *chain = buffer->pending_undo;
    if (chain) {
        // Detached before it is applied, so that pending_undo then gathers only the reverse
        // records.
        buffer->pending_undo = nullptr;
    } else {
        UndoRecord *&slot = buffer->undo_ring[buffer->undo_ring_index];
        // An empty slot means no closed step is left; the output position is not written.
        if (!slot) return 0;
        chain = slot;
        // The slot gives up the chain because buf_apply_undo frees it.
        slot = nullptr;
        if (--buffer->undo_ring_index < 0) buffer->undo_ring_index = buffer->undo_ring_size - 1;
    }
    buf_apply_undo(buffer, chain, out_line, out_column);
    // Just the latest undo can be redone; the list of an earlier one goes here.
    undo_list_free(buffer->redo_list);
    buffer->redo_list = buffer->pending_undo;
    buffer->pending_undo = nullptr;
    return 1;
}

int buf_redo(EditBuffer *buffer, int32_t *out_line, int32_t *out_column) {
    if (!buffer->redo_list) return 0;
    // Closes any open step first, so that the redo's records form a step of their own.
    buf_group_undo(buffer);
    UndoRecord *chain = buffer->redo_list;
    buffer->redo_list = nullptr;
    buf_apply_undo(buffer, chain, out_line, out_column);
    return 1;
}
