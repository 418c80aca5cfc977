// Helpers shared by the editor's files.
#pragma once

#include "editor/editor.h"

#include <algorithm>

// The length of a line; 0 at or past the end of the buffer.
inline int32_t line_length(const EditBuffer *buffer, int32_t line) {
    return line >= 0 && line < buffer->line_count ? buf_line_at(buffer, line)->length : 0;
}
// The bytes the end of a line reads as in moves and distances: 0 for a joined break, else 1.
inline int32_t line_end_bytes(const EditBuffer *buffer, int32_t line) {
    return line >= 0 && line < buffer->line_count ? break_bytes(buf_line_at(buffer, line)) : 1;
}

// Carves the line bodies of a load from larger blocks (doubling in size up to 512 KB), so
// that a large file costs a few allocations instead of one a line. A carved line has the size
// and capacity line_new gives; line_free returns it to its block, which is freed with its
// last line once the carver let it go. Lines too large for a block get one of their own.
struct CarvedBlock;
class LineCarver {
  public:
    LineCarver() = default;
    LineCarver(const LineCarver &) = delete;
    LineCarver &operator=(const LineCarver &) = delete;
    ~LineCarver();
    EditLine *line_new(int32_t length); // as ::line_new; null when memory ran out
    void release();                     // stops carving from the current block

  private:
    CarvedBlock *block = nullptr;
    size_t next_size = 8 * 1024;
};

// A line holding the bytes with the given end and marker (a shared line when empty), carved
// when a carver is given.
EditLine *line_with_text(const unsigned char *bytes, int32_t length, int soft, uint8_t marker,
                         LineCarver *carver = nullptr);

// buf_insert, carving the new lines when a carver is given.
PSNameId insert_from_slot(EditBuffer *buffer, int32_t line, int32_t column, int32_t slot,
                          LineCarver *carver, InsertTabs tabs, int32_t *out_line,
                          int32_t *out_column);
// The line with its end set to the kind (the shared line of that kind when it is empty).
EditLine *line_set_break(EditLine *line, int soft);

// The two steps of re-wrapping, each moving the view positions with the text and recording
// its inverse for undo: a soft break becomes a space (1, or 0 when memory ran out), and a
// space becomes a soft break.
int line_join_next(EditBuffer *buffer, int32_t line);
int line_split_at(EditBuffer *buffer, int32_t line, int32_t space);

// Calls fn on every position of every view of the buffer that edits move: the cursor, the
// region and, when it is not empty, the X region.
template <class Fn> void for_each_view_position(EditBuffer *buffer, Fn &&fn) {
    for (EditView *view = buffer->first_view; view; view = view->next) {
        fn(view->cursor);
        fn(view->region_start);
        fn(view->region_end);
        if (position_before(view->x_region_start, view->x_region_end)) {
            fn(view->x_region_start);
            fn(view->x_region_end);
        }
    }
}

// Walks the bytes between two clamped positions with the line ends the scanner and the
// writer see: fn(byte, line, column) for each, a line end as (end, line, length).
struct RangeWalk {
    const EditBuffer *buffer;
    EditPosition at;
    EditPosition end;
    // The byte at the position and the move past it; false at the end of the range.
    // (A joined break reads as nothing.)
    bool next(int *byte, EditPosition *where) {
        skip_joined();
        if (!position_before(at, end)) return false;
        *where = at;
        const EditLine *line = buf_line_at(buffer, at.line);
        if (at.column < line->length) {
            *byte = line->text[at.column];
            ++at.column;
        } else {
            *byte = line->soft_break ? ' ' : '\n';
            ++at.line;
            at.column = 0;
        }
        return true;
    }
    int peek() {
        skip_joined();
        if (!position_before(at, end)) return -1;
        const EditLine *line = buf_line_at(buffer, at.line);
        if (at.column < line->length) return line->text[at.column];
        return line->soft_break ? ' ' : '\n';
    }
    void skip_joined() {
        while (position_before(at, end) &&
               buf_line_at(buffer, at.line)->soft_break == kJoinedBreak &&
               at.column >= buf_line_at(buffer, at.line)->length)
            at = {at.line + 1, 0};
    }
};

// Clamps for the scanner: a line at or after the last gives the last line and its length.
EditPosition scan_clamp(const EditBuffer *buffer, int32_t line, int32_t column);

// Reports a message to the shared message ring with a prefix and an explicit kind.
void edit_message(const char *prefix, const char *text, int kind);
