// Editing: insertion from a file slot, deletion, re-wrapping, the view adjustments and
// repaint requests, cursor alignment, duplication, range output and the two TeX-aware edits.
#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "tansyl/tansyl.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// One buffer for all insertions, allocated by the first and then kept. It collects the bytes of
// the line being built.
constexpr unsigned char *&LineBuffer = Editor.editing.line_buffer;

void NoRect(EditView *, int32_t, int32_t, int32_t, int32_t) {}
void NoWindow(EditView *) {}
void NoCell(int32_t *width, int32_t *height) {
    *width = 0;
    *height = 0;
}
// With no window system attached, detaching a view's window comes down to releasing the view.
void FreeView(EditView *view) {
    view_free(view);
}
void NoCall() {}
void NoBuffer(EditBuffer *) {}
int KeepView(EditView *, int, int, int, int, int) {
    return 1;
}
int NoCopy(EditBuffer *, int32_t, int32_t, int32_t, int32_t) {
    return 0;
}

// Initialized by position, so the order here must follow the members of EditorHooks.
constexpr EditorHooks kDefaultHooks = {NoRect,   NoWindow, NoCell,   FreeView, NoCall,   NoBuffer,
                                       NoWindow, NoCall,   KeepView, NoWindow, NoWindow, NoCopy};

// Pushes a record on the pending list and drops the redo list: every recorded edit does.
void PushUndo(EditBuffer *buffer, UndoRecord *record) {
    // Newest first, so undo meets the records in the reverse of the order in which they were made.
    // Several edits below push their records in a particular order because of this.
    record->next = buffer->pending_undo;
    buffer->pending_undo = record;
    undo_list_free(buffer->redo_list);
    buffer->redo_list = nullptr;
}

bool RecordsUndo(const EditBuffer *buffer) {
    // The ring is tested as well because buf_create goes on when its allocation is refused.
    return (buffer->flags & kBufUndo) && buffer->undo_ring_size > 0 && buffer->undo_ring;
}

// Keeps the earliest position changed so far; a later position leaves it alone but still raises
// the modification count.
void LowerFirstModified(EditBuffer *buffer, EditPosition at) {
    if (position_before(at, {buffer->first_modified_line, buffer->first_modified_column})) {
        buffer->first_modified_line = at.line;
        buffer->first_modified_column = at.column;
    }
    ++buffer->modification_count;
}

// Records one step of a re-wrap so that undo can take it back before the edit's own record.
void PushBreakRecord(EditBuffer *buffer, uint8_t kind, int32_t line, int32_t column) {
    if (!RecordsUndo(buffer)) return;
    auto record = static_cast<UndoRecord *>(edit_alloc(sizeof(UndoRecord), "Undo Record"));
    if (!record) return;
    record->kind = kind;
    // Start and end are the same point. column carries whatever the kind needs: a space's position
    // for splits and joins, the kind of break for kUndoSoftenBreak.
    record->line = record->end_line = line;
    record->column = record->end_column = int16_t(column);
    PushUndo(buffer, record);
}

} // namespace

// The defaults are in place from the start, so editing works before SetEditorHooks is called.
EditorState::Editing::Editing() : hooks(kDefaultHooks) {}

// Replaces the whole set: a member left null gets its default, not the hook that was there. The
// old set is returned so a caller can restore it.
EditorHooks SetEditorHooks(const EditorHooks &hooks) {
    EditorHooks previous = EditHooks;
    auto pick = [](auto given, auto fallback) { return given ? given : fallback; };
    const EditorHooks &d = kDefaultHooks;
    EditHooks = {pick(hooks.refresh_rect, d.refresh_rect),
                 pick(hooks.refresh_window, d.refresh_window),
                 pick(hooks.cell_size, d.cell_size),
                 pick(hooks.detach_window, d.detach_window),
                 pick(hooks.window_titles, d.window_titles),
                 pick(hooks.invalidate_buffer, d.invalidate_buffer),
                 pick(hooks.update_pass, d.update_pass),
                 pick(hooks.reset_spell_cache, d.reset_spell_cache),
                 pick(hooks.attach_window, d.attach_window),
                 pick(hooks.update_caret, d.update_caret),
                 pick(hooks.update_scroll_bars, d.update_scroll_bars),
                 pick(hooks.copy_to_clipboard, d.copy_to_clipboard)};
    return previous;
}

void edit_message(const char *prefix, const char *text, int kind) {
    TNSMessage(prefix, text, kind);
}

// ---------------------------------------------------------------------------------------------
// Inserting

namespace {

// Eight bytes at a time, for the scan of an insertion: whether one of them is the byte, and
// how many are UTF-8 continuation bytes (10xxxxxx).
constexpr uint64_t kEveryByte = 0x0101010101010101;
bool HasByte(uint64_t bytes, unsigned char byte) {
    // A matching byte turns to 0. Subtracting 1 then sets its top bit, and masking with the
    // complement drops bytes whose top bit was set already. Looking for 0A in 0A: 00, then FF,
    // then 80.
    const uint64_t zero_where_equal = bytes ^ (kEveryByte * byte);
    return ((zero_where_equal - kEveryByte) & ~zero_where_equal & (kEveryByte << 7)) != 0;
}
int32_t Utf8Continuations(uint64_t bytes) {
    // A continuation byte has bit 7 set and bit 6 clear, and the shift brings bit 6 under bit 7.
    // A9 is counted, C3 is not.
    return __builtin_popcountll(bytes & ~(bytes << 1) & (kEveryByte << 7));
}

// How many of the last bytes of text begin a UTF-8 character that next, a continuation byte,
// goes on: 0 when next starts a character or the bytes are no such beginning.
int32_t Utf8Cut(const unsigned char *text, int32_t length, unsigned char next) {
    if ((next & 0xC0) != 0x80) return 0;
    // Three bytes back are enough, since a UTF-8 character has at most four.
    for (int32_t back = 1; back <= 3 && back <= length; ++back) {
        const unsigned char b = text[length - back];
        if ((b & 0xC0) == 0x80) continue;
        // For text ending in E2 82 before AC, the lead E2 is 2 back and wants 3 bytes, so 2 is
        // returned. A character that is already complete gives 0, as do lead bytes UTF-8 does not
        // use.
        const int32_t size = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        return size > back && b <= 0xF4 ? back : 0;
    }
    return 0;
}

// The lines one insertion builds. Completed lines go into the index before the tail (the
// rest of the line the insertion began in) 256 at a time, so the index moves once per batch.
struct LineBuilder {
    EditBuffer *buffer;
    int32_t tail;   // index of the line that holds the text after the insertion point
    int32_t column; // where the collected bytes go in the tail (0 after the first break)
    LineCarver *carver;
    // Counts lines as they are completed, before they reach the index. flush takes them off again
    // if the index refuses them.
    int32_t lines_added = 0;
    std::vector<EditLine *> done;

    LineBuilder(EditBuffer *into, EditPosition start, LineCarver *lines)
        : buffer(into), tail(start.line), column(start.column), carver(lines) {}

    // Puts the completed lines into the index before the tail.
    bool flush() {
        if (done.empty()) return true;
        int32_t n = int32_t(done.size());
        // On refusal the waiting lines have no slot and would be lost, so they are freed and taken
        // off the count; batches placed earlier stay.
        if (buf_index_insert(buffer, tail, n) != n) {
            for (EditLine *line : done)
                line_free(line);
            lines_added -= n;
            done.clear();
            return false;
        }
        // The new slots hold the shared empty line, so storing over them loses no allocation.
        for (int32_t i = 0; i < n; ++i)
            buf_line(buffer, tail + i) = done[size_t(i)];
        tail += n;
        done.clear();
        return true;
    }

    // Ends a line with the collected bytes and the kind of break.
    bool end_line(const unsigned char *bytes, int32_t n, int soft) {
        EditLine *line = nullptr;
        // A reference into the index, usable here because the index does not change before flush
        // at the end.
        EditLine *&rest = buf_line(buffer, tail);
        // Splits the line the insertion began in. Inserting "X" and a line end at column 2 of
        // "abcd" completes "abX" and leaves "cd" as the tail.
        if (column > 0) {
            // The first break inside or at the end of the line: its head joins the bytes.
            line = carver ? carver->line_new(column + n) : line_new(column + n);
            if (!line) return false;
            memcpy(line->text, rest->text, size_t(column));
            memcpy(line->text + column, bytes, size_t(n));
            line->length = int16_t(column + n);
            line->soft_break = uint8_t(soft);
            line->marker = rest->marker;
            // Nothing follows the insertion point, so the tail becomes an empty line. It keeps the
            // old line's break, since it now ends where that line ended.
            if (column >= rest->length) {
                int old_soft = rest->soft_break;
                line_free(rest);
                rest = empty_line(old_soft);
            } else {
                memmove(rest->text, rest->text + column, size_t(rest->length - column));
                rest->length = int16_t(rest->length - column);
                // The marker went to the head, so the tail must not carry it too.
                rest->marker = 0;
            }
            // The head has been used; later lines of this insertion consist of collected bytes
            // alone.
            column = 0;
        } else {
            line = line_with_text(bytes, n, soft, 0, carver);
            if (!line) return false;
        }
        done.push_back(line);
        ++lines_added;
        // A batch of exactly one chunk lets buf_index_insert move chunk pointers in place of
        // slots.
        if (done.size() == size_t(kLinesPerChunk)) return flush();
        return true;
    }
};

} // namespace

// Reads the slot to its end and builds lines through LineBuilder; what remains after the last
// break goes into the tail line. Then come the views, the undo record, the re-wrap and the
// repaint, in that order. Returns 0 or an error name, and gives the position after the inserted
// text.
PSNameId insert_from_slot(EditBuffer *buffer, int32_t line, int32_t column, int32_t slot,
                          LineCarver *carver, InsertTabs tabs, int32_t *out_line,
                          int32_t *out_column) {
    if (!LineBuffer) {
        LineBuffer = static_cast<unsigned char *>(edit_alloc(kLineBufferSize, "Line Buffer"));
        if (!LineBuffer) return PSErr.VMerror;
    }
    EditPosition start;
    bool failed = false;
    // Taken before a line may be added below; the undo range depends on it.
    const int32_t old_count = buffer->line_count;
    if (int16_t(column) < 0) column = 0;
    if (line < 0) {
        start = {0, 0};
        // An empty buffer has no line to hold the tail, so it gets one.
        if (buffer->line_count == 0 && buf_index_insert(buffer, 0, 1) != 1) failed = true;
    } else if (line >= buffer->line_count) {
        start = {buffer->line_count, 0};
        // Text past the end goes into a new line appended for it.
        if (buf_index_insert(buffer, buffer->line_count, 1) != 1) failed = true;
    } else {
        start = {line, int16_t(std::min<int32_t>(column, buf_line(buffer, line)->length))};
    }
    LineBuilder builder(buffer, start, carver);
    int32_t collected = 0;
    if (!failed) {
        LowerFirstModified(buffer, start);
        const bool utf8 = buffer->flags & kBufUtf8;
        // Without wrapping, the limit on a stored line takes the place of the wrap width.
        const int32_t width = (buffer->flags & kBufWrap) ? buffer->wrap_width : kInsertLineBreak;
        const EditLine *first = buf_line(buffer, start.line);
        // counter is the column for wrapping and tab stops. In UTF-8 buffers it counts characters,
        // while builder.column and collected count bytes.
        int32_t counter =
            utf8 ? text_char_count(first->text, first->length, start.column) : start.column;
        PSFileSlot &source = PSFileSlots[slot];
        auto end_line = [&](int soft) {
            if (!builder.end_line(LineBuffer, collected, soft)) return false;
            collected = 0;
            counter = 0;
            return true;
        };
        // A full line ends when more text follows: softly in place of a space that comes next
        // or was read last (the soft break reads and saves as that space), else with a joined
        // break that reads as nothing. A line end or the end of the input right after it is
        // the line's own end, so a line of exactly the limit stays as it is.
        int last_byte = 0;
        for (;;) {
            if (source.cur >= source.end) {
                // PS_getc refills the slot and takes one byte, which is then stepped back over; a
                // negative result is the end of the input.
                if (PS_getc(slot) < 0) break;
                --source.cur; // the refilled bytes are scanned in place
            }
            // Measured in bytes and including the head of the first line, so the stored line as a
            // whole stays within the limit.
            if (builder.column + collected >= kInsertLineBreak && *source.cur != '\n' &&
                *source.cur != '\r') {
                const bool space_next = *source.cur == ' ';
                const bool soft = space_next || last_byte == ' ';
                // A character the limit would cut goes whole onto the next line.
                const int32_t carried = soft ? 0 : Utf8Cut(LineBuffer, collected, *source.cur);
                unsigned char carry[4];
                // end_line still needs the buffer for the finished line, so the cut character's
                // bytes wait here and are put back at the start afterwards.
                memcpy(carry, LineBuffer + collected - carried, size_t(carried));
                collected -= carried;
                // The space the soft break stands for is dropped: skipped in the input if it comes
                // next, else taken off the collected bytes.
                if (space_next)
                    ++source.cur;
                else if (soft)
                    --collected;
                // A space before the break must not count as the last byte of the new line.
                last_byte = 0;
                if ((failed = !end_line(soft ? kSoftBreak : kJoinedBreak))) break;
                memcpy(LineBuffer, carry, size_t(carried));
                collected = carried;
                // The first bytes of a cut character count as one column; the continuation bytes
                // that follow add none.
                counter = utf8 ? (carried > 0) : carried;
                continue;
            }
            // A run of bytes that need no work is copied at once, up to the line's limit.
            unsigned char *run = source.cur;
            // When the line is full the next byte is a line end, or the check above would have
            // taken it. The scan stops on it at once, so a room of 1 adds nothing.
            const int32_t room = std::max(1, kInsertLineBreak - builder.column - collected);
            unsigned char *stop = run + std::min<ptrdiff_t>(source.end - run, room);
            unsigned char *at = run;
            // Eight bytes are taken only while they end at or before the wrap width, so a space
            // among them cannot be a wrapping point and need not be looked for.
            for (; stop - at >= 8 && counter + 8 <= width; at += 8) {
                uint64_t bytes;
                memcpy(&bytes, at, 8);
                if (HasByte(bytes, '\n') || HasByte(bytes, '\r') || HasByte(bytes, '\t')) break;
                counter += utf8 ? 8 - Utf8Continuations(bytes) : 8;
            }
            for (; at < stop; ++at) {
                const unsigned char b = *at;
                // The first comparison settles most bytes with one test, since the bytes of
                // interest are not above a space.
                if (b <= ' ' &&
                    (b == '\n' || b == '\r' || b == '\t' || (b == ' ' && counter >= width)))
                    break;
                // Continuation bytes of a UTF-8 character take no column.
                if (!(utf8 && (b & 0xC0) == 0x80)) ++counter;
            }
            const int32_t n = int32_t(at - run);
            memcpy(LineBuffer + collected, run, size_t(n));
            collected += n;
            source.cur = at;
            if (n > 0) last_byte = run[n - 1];
            // The input block is used up; the state carries over and the top of the loop refills
            // it. A line end or tab cut off here is seen after the refill.
            if (at == source.end) continue;
            const int byte = *source.cur;
            if (byte == '\n' || byte == '\r') {
                ++source.cur;
                if (byte == '\r') {
                    // CR LF counts as one line end, a lone CR as one too. The byte after the CR
                    // may lie in the next block, so it is read with a refill if needed and stepped
                    // back over when it is not a line feed.
                    int after = source.cur < source.end ? *source.cur++ : PS_getc(slot);
                    if (after >= 0 && after != '\n') --source.cur;
                }
                if (!(failed = !end_line(0))) continue;
                break;
            }
            // A full line is ended at the top of the loop first.
            if (builder.column + collected >= kInsertLineBreak) continue;
            ++source.cur;
            last_byte = byte;
            // The first space at or past the wrap width becomes the soft break and is not stored,
            // the same rule buf_rewrap uses.
            if (byte == ' ' && counter >= width) {
                if (!(failed = !end_line(1))) continue;
                break;
            }
            // Only a tab gets this far. At column 3 it takes 5 columns to reach 8, and at column 8
            // it takes 8.
            const int32_t to_tab_stop = 8 - counter % 8;
            if (tabs == InsertTabs::keep) {
                LineBuffer[collected++] = '\t';
            } else {
                // Expansion starts below the limit and adds at most 8 bytes, so a line can pass
                // kInsertLineBreak by up to 7. LineBuffer needs that much room beyond it.
                memset(LineBuffer + collected, ' ', size_t(to_tab_stop));
                collected += to_tab_stop;
            }
            // A tab that is kept still moves the counter to the tab stop, although it is one byte.
            counter += to_tab_stop;
        }
        // A tail too long to take the last bytes keeps them on a line of their own, joined to
        // it.
        if (!failed && collected > 0 &&
            buf_line(buffer, builder.tail)->length + collected > kInsertLineBreak)
            failed = !end_line(kJoinedBreak);
        // The lines completed before a failure stay too.
        if (!builder.flush()) failed = true;
    }
    EditPosition end = {builder.tail, int16_t(builder.column)};
    if (!failed && collected > 0) {
        EditLine *&tail = buf_line(buffer, builder.tail);
        EditLine *grown;
        // A shared empty line can't be written to, so a new line with the same break takes its
        // slot.
        if (is_shared_line(tail)) {
            grown = line_with_text(LineBuffer, collected, tail->soft_break, 0, carver);
        } else {
            grown = line_insert_text(tail, builder.column, LineBuffer, collected);
        }
        if (grown) {
            tail = grown;
            end.column = int16_t(builder.column + collected);
        } else {
            failed = true;
        }
    }
    buffer->flags |= kBufEdited | kBufModified;
    *out_line = end.line;
    *out_column = end.column;
    // Runs before the failure return, because lines completed before a failure stay in the buffer
    // and the views must match them. The column change applies to positions after the insertion
    // point: "X", a line end and "YZ" put in at column 2 of "abcd" leave "d" at column 3, one line
    // down.
    views_adjust_insert(buffer, start.line, start.column, builder.lines_added,
                        end.column - start.column);
    if (failed) {
        edit_message("ERROR-Insert: ", "Not enought memory", kTNSKindError);
        return PSErr.limitcheck;
    }
    // Undo removes a line appended for the insertion too: from the end of the line before
    // it, or the whole buffer when it was empty. The record comes before the re-wrap, whose
    // own records put the lines back first.
    if (RecordsUndo(buffer)) {
        auto record = static_cast<UndoRecord *>(edit_alloc(sizeof(UndoRecord), "Undo Record"));
        if (record) {
            EditPosition undo_start = start, undo_end = end;
            if (start.line >= old_count && old_count > 0)
                undo_start = {old_count - 1, int16_t(buf_line(buffer, old_count - 1)->length)};
            // The line count past the last line makes the undo range cover the buffer whole.
            if (old_count == 0) undo_end = {buffer->line_count, 0};
            record->kind = kUndoDeleteRange;
            record->line = undo_start.line;
            record->column = undo_start.column;
            record->end_line = undo_end.line;
            record->end_column = undo_end.column;
            PushUndo(buffer, record);
        }
    }
    int32_t m = 0;
    // Lines the re-wrap looked at beyond the first. If it changed the line count this is 4095,
    // which makes the range large enough for Update_View to repaint whole windows.
    if (buffer->flags & kBufWrap) m = buf_rewrap(buffer, end.line) - 1;
    Update_View(buffer, start.line, end.line + m, builder.lines_added);
    return 0;
}

PSNameId buf_insert(EditBuffer *buffer, int32_t line, int32_t column, int32_t slot,
                    int32_t *out_line, int32_t *out_column) {
    return insert_from_slot(buffer, line, column, slot, nullptr, InsertTabs::expand, out_line,
                            out_column);
}

PSNameId buf_insert_stream(EditBuffer *buffer, int32_t line, int32_t column,
                           const unsigned char *bytes, int32_t length, int32_t *out_line,
                           int32_t *out_column, InsertTabs tabs) {
    if (length <= 0) return PSErr.rangecheck;
    int32_t slot = -1;
    // The bytes are wrapped in a string file, so they take the same path as input from a file.
    if (PSNameId error = PS_stringfile(bytes, length, &slot)) return error;
    PSNameId result =
        insert_from_slot(buffer, line, column, slot, nullptr, tabs, out_line, out_column);
    (void)PS_closefile(slot); // our open slot: can't fail
    return result;
}

PSNameId buf_insert_file(EditBuffer *buffer, int32_t line, int32_t column, const char *path,
                         int32_t *out_line, int32_t *out_column) {
    int32_t slot = -1;
    // Opened in binary mode; insert_from_slot recognizes the line ends itself.
    if (PSNameId error = PS_file(path, "rb", &slot)) return error;
    PSNameId result = buf_insert(buffer, line, column, slot, out_line, out_column);
    (void)PS_closefile(slot); // our open slot: can't fail
    return result;
}

// ---------------------------------------------------------------------------------------------
// Deleting

int32_t buf_delete(EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                   int32_t column2) {
    EditPosition start = buf_clamp(buffer, line1, column1);
    EditPosition end = buf_clamp(buffer, line2, column2);
    int32_t sign = 1;
    // The ends may come in either order. The returned number is negative when they were reversed.
    if (position_before(end, start)) {
        std::swap(start, end);
        sign = -1;
    }
    // Whole lines cut to the end of the buffer take the line end before them with them, so
    // that the buffer's final line end keeps its kind and undo puts the lines back as they were.
    const bool from_line_end = end.line >= buffer->line_count && start.column == 0 &&
                               start.line > 0 && start.line < buffer->line_count;
    if (from_line_end) start = {start.line - 1, int16_t(buf_line(buffer, start.line - 1)->length)};
    // True when the head of the first line and the rest of the last become one line, the case that
    // may need more room than either line has.
    const bool joins = start.line < end.line && start.column > 0 && end.line < buffer->line_count;
    // Checked before the buffer is touched, so a refused deletion changes nothing and returns 0.
    if (joins &&
        start.column + buf_line(buffer, end.line)->length - end.column > kInsertLineBreak) {
        LogMessage("ERROR: The deletion would join lines into one of more than 32000 bytes; ",
                   "it is refused.");
        return 0;
    }
    // A joined line that outgrows its block gets a new one before anything changes.
    EditLine *grown = nullptr;
    if (joins) {
        const EditLine *line = buf_line(buffer, start.line);
        int32_t length = start.column + buf_line(buffer, end.line)->length - end.column;
        if (length > line->capacity && !(grown = line_new(length))) return 0;
    }
    LowerFirstModified(buffer, start);
    UndoRecord *record = nullptr;
    if (RecordsUndo(buffer)) {
        std::string text;
        // The text has to be collected while the lines still exist.
        buf_text_range(buffer, start.line, start.column, end.line, end.column, 0, &text);
        // The last line's end stays (the buffer never ends in a line end of its own), so
        // re-inserting the text must not add one.
        const bool to_end = end.line >= buffer->line_count;
        if (to_end && !text.empty() &&
            buf_line(buffer, buffer->line_count - 1)->soft_break != kJoinedBreak)
            text.pop_back();
        // Soft and joined breaks go into the text as line feeds and older records make them
        // soft or joined again, so the re-inserted text makes the very lines it came from,
        // none longer than it was.
        size_t at = 0;
        for (int32_t l = start.line; l < end.line && l < buffer->line_count; ++l) {
            const EditLine *line = buf_line(buffer, l);
            // at follows the place in the text where this line's break belongs. The first line
            // counts only from the start column.
            at += size_t(line->length - (l == start.line ? start.column : 0));
            const bool last = l == buffer->line_count - 1;
            if (line->soft_break == kJoinedBreak && !(to_end && last)) {
                // A joined break left no byte in the text, so a line feed is put in for it; a soft
                // break left a space, which is overwritten.
                text.insert(at, 1, '\n');
                PushBreakRecord(buffer, kUndoSoftenBreak, l, kJoinedBreak);
            } else if (line->soft_break == kSoftBreak && at < text.size()) {
                text[at] = '\n';
                PushBreakRecord(buffer, kUndoSoftenBreak, l, kSoftBreak);
            }
            // Steps over the break, which takes one byte now whatever its kind was.
            ++at;
        }
        record =
            static_cast<UndoRecord *>(edit_alloc(sizeof(UndoRecord) + text.size(), "Undo Record"));
        if (record) {
            record->kind = kUndoReinsert;
            record->line = start.line;
            record->column = start.column;
            record->text_length = int32_t(text.size());
            memcpy(record->text, text.data(), text.size());
            // Pushed after the break records, so undo first re-inserts the text and then finds the
            // lines whose breaks it has to restore.
            PushUndo(buffer, record);
        }
    }
    if (start.line == end.line) {
        if (start.line < buffer->line_count && end.column > start.column) {
            EditLine *line = buf_line(buffer, start.line);
            memmove(line->text + start.column, line->text + end.column,
                    size_t(line->length - end.column));
            line->length = int16_t(line->length - (end.column - start.column));
        }
    } else if (start.column > 0 || from_line_end) {
        EditLine *&line = buf_line(buffer, start.line);
        if (end.line < buffer->line_count) {
            const EditLine *last = buf_line(buffer, end.line);
            int32_t rest = last->length - end.column;
            int32_t length = start.column + rest;
            if (grown) {
                memcpy(grown->text, line->text, size_t(start.column));
                grown->marker = line->marker;
                line_free(line);
                line = grown;
            }
            // last is still in the index here; its text, break and marker have to be read before
            // buf_index_delete frees it.
            memcpy(line->text + start.column, last->text + end.column, size_t(rest));
            line->length = int16_t(length);
            // The joined line now ends where the last line ended, so it takes that line's break.
            // Its own marker has precedence over the last line's.
            line->soft_break = last->soft_break;
            if (!line->marker) line->marker = last->marker;
            buf_index_delete(buffer, start.line + 1, end.line - start.line);
        } else {
            // With from_line_end the line before may be a shared empty one, which must not be
            // written; its length is 0 already.
            if (!is_shared_line(line)) line->length = int16_t(start.column);
            // The line becomes the buffer's last and takes over the final break, read before the
            // old last line is deleted.
            line = line_set_break(line, buf_line(buffer, buffer->line_count - 1)->soft_break);
            buf_index_delete(buffer, start.line + 1, buffer->line_count - start.line - 1);
        }
    } else {
        // With the start at column 0 the first line goes completely. The end line moves up into
        // its slot and loses its first end.column bytes.
        buf_index_delete(buffer, start.line, end.line - start.line);
        if (start.line < buffer->line_count && end.column > 0) {
            EditLine *line = buf_line(buffer, start.line);
            memmove(line->text, line->text + end.column, size_t(line->length - end.column));
            line->length = int16_t(line->length - end.column);
        }
    }
    buffer->flags |= kBufEdited | kBufModified;
    views_adjust_delete(buffer, start.line, start.column, end.line, end.column);
    int32_t m = 0;
    if (buffer->flags & kBufWrap) m = buf_rewrap(buffer, start.line) - 1;
    // The negative number of removed lines makes views further down move their top up by as much.
    Update_View(buffer, start.line, start.line + m, start.line - end.line);
    return sign * m;
}

// ---------------------------------------------------------------------------------------------
// Re-wrapping

namespace {

// Width in the unit the wrap width is compared with: characters in a UTF-8 buffer, else bytes.
int32_t LineWidth(const EditLine *line, bool utf8) {
    return utf8 ? text_char_count(line->text, line->length, line->length) : line->length;
}
} // namespace

// Turns the soft break after current back into a space. Line current + 1 must exist and the sum
// must fit a stored line, which buf_rewrap checks. Returns 0 with both lines unchanged when the
// allocation is refused.
int line_join_next(EditBuffer *buffer, int32_t current) {
    EditLine *&line = buf_line(buffer, current);
    const EditLine *next = buf_line(buffer, current + 1);
    int32_t old_length = line->length;
    int32_t length = old_length + 1 + next->length;
    EditLine *joined = line_new(length);
    if (!joined) return 0;
    memcpy(joined->text, line->text, size_t(old_length));
    joined->text[old_length] = ' ';
    memcpy(joined->text + old_length + 1, next->text, size_t(next->length));
    joined->length = int16_t(length);
    // The next line's end is the end of the joined line.
    joined->soft_break = next->soft_break;
    joined->marker = line->marker ? line->marker : next->marker;
    line_free(line);
    line = joined;
    buf_index_delete(buffer, current + 1, 1);
    // Joining "ab" and "cd" gives "ab cd": column 1 on the second line becomes column 4. Lines
    // further down move up by one.
    for_each_view_position(buffer, [&](EditPosition &p) {
        if (p.line == current + 1) {
            p.line = current;
            p.column = int16_t(p.column + old_length + 1);
        } else if (p.line > current + 1) {
            --p.line;
        }
    });
    // Records the opposite step: undo splits again at the space just written.
    PushBreakRecord(buffer, kUndoSplitAtSpace, current, old_length);
    return 1;
}

// Replaces the space at that offset with a soft break. The rest of the line is copied and its slot
// opened before the line is cut, so a refusal returns 0 with the line as it was.
int line_split_at(EditBuffer *buffer, int32_t current, int32_t space) {
    EditLine *line = buf_line(buffer, current);
    EditLine *rest =
        line_with_text(line->text + space + 1, line->length - space - 1, line->soft_break, 0);
    if (!rest || buf_index_insert(buffer, current + 1, 1) != 1) {
        line_free(rest);
        return 0;
    }
    line->length = int16_t(space);
    // If the space was the first byte the line is now empty, and line_set_break swaps it for the
    // shared soft line.
    buf_line(buffer, current) = line_set_break(line, 1);
    buf_line(buffer, current + 1) = rest;
    // Splitting "ab cd" at 2 puts column 3 at column 0 of the next line. A position on the space
    // itself stays, at the end of the first part.
    for_each_view_position(buffer, [&](EditPosition &p) {
        if (p.line == current && p.column > space) {
            p.line = current + 1;
            p.column = int16_t(p.column - space - 1);
        } else if (p.line > current) {
            ++p.line;
        }
    });
    PushBreakRecord(buffer, kUndoJoinSoftBreak, current, space);
    return 1;
}

// Works downwards from first_line until it meets a line that needs no change. Returns the lines
// examined, 4096 when the line count changed, or 0 when memory ran out.
int32_t buf_rewrap(EditBuffer *buffer, int32_t first_line) {
    const int32_t width = buffer->wrap_width;
    const bool utf8 = buffer->flags & kBufUtf8;
    const int32_t lines_before = buffer->line_count;
    int32_t examined = 0;
    int32_t current = std::max(first_line, 0);
    if (current < buffer->line_count) examined = 1;
    while (current < buffer->line_count) {
        const EditLine *line = buf_line(buffer, current);
        int32_t chars = LineWidth(line, utf8);
        // Lines break at the first space at or past the width, so a soft-broken line shorter than
        // that has lost text and takes the next line back. The same line is then measured again
        // and may be split anew.
        if (chars < width) {
            if (line->soft_break != kSoftBreak || current + 1 >= buffer->line_count) break;
            // A join that would exceed the stored limit is left undone and ends the pass.
            if (line->length + 1 + buf_line(buffer, current + 1)->length > kInsertLineBreak) break;
            if (!line_join_next(buffer, current)) {
                edit_message("ERROR buf_rewrap() ", "Out of memory", kTNSKindError);
                return 0;
            }
            continue;
        }
        if (chars == width) break;
        int32_t space = -1;
        // With width 5, "hi there you" passes over the space at 2 and splits at 8 into "hi there"
        // and "you".
        for (int32_t i = 0, column = 0; i < line->length; ++i) {
            if (line->text[i] == ' ' && column >= width) {
                space = i;
                break;
            }
            if (!(utf8 && line->text[i] >= 0x80 && line->text[i] <= 0xBF)) ++column;
        }
        // Without a space past the width the line stays long.
        if (space < 0) break;
        if (!line_split_at(buffer, current, space)) {
            edit_message("ERROR buf_rewrap() ", "Out of memory", kTNSKindError);
            return 0;
        }
        // The split-off rest is next: it may be too long itself, or short enough to join the line
        // after it.
        ++current;
        ++examined;
    }
    // Update_View repaints whole windows for ranges of 4096 lines or more, which a changed line
    // count calls for.
    return buffer->line_count != lines_before ? 4096 : examined;
}

// ---------------------------------------------------------------------------------------------
// Views and repaint requests

void views_adjust_insert(EditBuffer *buffer, int32_t line, int32_t column, int32_t lines_added,
                         int32_t column_change) {
    // strict decides about a position right at the insertion point: it stays when strict, else it
    // moves behind the new text.
    auto moved = [&](EditPosition &p, bool strict) {
        if (p.line > line) {
            p.line += lines_added;
        } else if (p.line == line && (strict ? p.column > column : p.column >= column)) {
            p.line += lines_added;
            p.column = int16_t(p.column + column_change);
        }
    };
    const EditPosition at = {line, int16_t(column)};
    for (EditView *view = buffer->first_view; view; view = view->next) {
        moved(view->cursor, false);
        // The region's start moves and its end stays for an insertion right at them, so text added
        // at either edge does not become part of it.
        moved(view->region_start, false);
        moved(view->region_end, true);
        if (position_before(view->x_region_start, view->x_region_end)) {
            moved(view->x_region_start, true);
            moved(view->x_region_end, true);
            // Compared with the moved positions. The start stayed put for an insertion right at
            // it, so that counts as inside; one at the end does not.
            if (!position_before(at, view->x_region_start) &&
                position_before(at, view->x_region_end))
                buffer->flags |= kBufXRegionTouched;
        }
    }
}

void views_adjust_delete(EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                         int32_t column2) {
    const EditPosition start = {line1, int16_t(column1)}, end = {line2, int16_t(column2)};
    for_each_view_position(buffer, [&](EditPosition &p) {
        // Deleting from (1,2) to (3,4) moves (3,6) to (1,4) and (5,0) to (3,0). Positions inside
        // the deleted range fall to its start.
        if (!position_before(p, end)) {
            if (p.line == end.line) {
                p.column = int16_t(start.column + p.column - end.column);
                p.line = start.line;
            } else {
                p.line -= end.line - start.line;
            }
        } else if (!position_before(p, start)) {
            p = start;
        }
    });
    for (EditView *view = buffer->first_view; view; view = view->next) {
        if (!position_before(start, view->x_region_start) &&
            position_before(start, view->x_region_end))
            buffer->flags |= kBufXRegionTouched;
    }
}

// Repaints what a change of lines first to last touched; inserted is the change in line count,
// negative after a deletion.
void Update_View(EditBuffer *buffer, int32_t first, int32_t last, int32_t inserted) {
    // While updates are deferred only a flag is kept, and Update_All later repaints the buffer's
    // windows in full.
    if (buffer->flags & kBufDeferUpdates) {
        buffer->flags |= kBufRefreshPending;
        return;
    }
    int32_t cell_width = 0, cell_height = 0;
    EditHooks.cell_size(&cell_width, &cell_height);
    char text[200];
    snprintf(text, sizeof text, "buf=%lx(flags=%x), first=%d, last=%d, Inserted=%d, Cell=%d,%d",
             (unsigned long)(uintptr_t)buffer, buffer->flags, first, last, inserted, cell_width,
             cell_height);
    edit_message("INFO: Update_View ", text, kTNSKindFinished);
    snprintf(text, sizeof text, "buf=%lx(flags=%x), name='%s'", (unsigned long)(uintptr_t)buffer,
             buffer->flags, buffer->name);
    edit_message("INFO: Update_View ", text, kTNSKindFinished);
    for (EditView *view = buffer->first_view; view; view = view->next) {
        // The change lies above the view, so moving its top by the same number of lines keeps the
        // same text on screen with no repaint.
        if (view->top.line > last) {
            view->top.line += inserted;
            continue;
        }
        // The change lies below the last visible row.
        if (first >= view->top.line + view->rows) continue;
        if (inserted == 0 && last - first + 1 < 4096) {
            int32_t from = std::max(first, view->top.line);
            int32_t to = std::min(last, view->top.line + view->rows - 1);
            EditHooks.refresh_rect(view, 0, (from - view->top.line) * cell_height, view->width,
                                   (to - from + 1) * cell_height);
        } else {
            EditHooks.refresh_window(view);
        }
    }
}

void Update_All() {
    for (EditBuffer *buffer = BufferList; buffer; buffer = buffer->next) {
        if (!(buffer->flags & kBufRefreshPending)) continue;
        // Cleared before the repaint, so a request made during it is not lost.
        buffer->flags &= ~kBufRefreshPending;
        edit_message("INFO: Update_All of ", buffer->name, kTNSKindFinished);
        for (EditView *view = buffer->first_view; view; view = view->next)
            EditHooks.refresh_window(view);
    }
}

// Moves the cursor, not the view, into the visible part less the scroll margins. Bit 1 of the
// result reports a changed line, bit 2 a changed column.
int view_align_cursor(EditView *view) {
    const int32_t rows = view->rows, columns = view->columns;
    if (rows <= 0) return 0;
    const int32_t top = view->top.line, left = view->top.column;
    // Margins apply when both fit with at least one row between them: a margin of 3 needs 7 rows.
    // In a smaller view they are dropped, or the two limits would contradict each other.
    const int32_t vertical = rows >= 2 * ScrollMarginLines + 1 ? ScrollMarginLines : 0;
    const int32_t horizontal = columns >= 2 * ScrollMarginColumns + 1 ? ScrollMarginColumns : 0;
    int moved = 0;
    EditPosition &cursor = view->cursor;
    // At the very top there is nothing to scroll to, so the cursor may enter the upper margin.
    if (top > 0 && cursor.line < top + vertical) {
        cursor.line = top + vertical;
        moved |= 1;
    }
    if (left > 0 && cursor.column < left + horizontal) {
        cursor.column = int16_t(left + horizontal);
        moved |= 2;
    }
    // With top 10, 20 rows and a margin of 3, the last line allowed is 26.
    if (cursor.line >= top + rows - vertical) {
        cursor.line = top + rows - vertical - 1;
        moved |= 1;
    }
    if (cursor.column >= left + columns - horizontal) {
        cursor.column = int16_t(left + columns - horizontal - 1);
        moved |= 2;
    }
    return moved;
}

int view_align_cursor_clamped(EditView *view) {
    int moved = view_align_cursor(view);
    const EditBuffer *buffer = view->buffer;
    EditPosition &cursor = view->cursor;
    // view_align_cursor ignores the text, so its line may lie past the end and its column past the
    // line's end. This fits both to the buffer; the returned bits do not report it.
    if (cursor.line < 0 || cursor.line >= buffer->line_count) {
        cursor.column = 0;
    } else {
        cursor.column = int16_t(std::min<int32_t>(cursor.column, line_length(buffer, cursor.line)));
    }
    return moved;
}

// ---------------------------------------------------------------------------------------------
// Duplicating and writing

int buf_dup(EditBuffer *source, EditBuffer *target) {
    target->flags = (target->flags & ~(kBufUndo | kBufTeXInput)) | kBufNoFile;
    const int32_t count = source->line_count;
    // All slots are opened at once at the front. Lines the target already had are pushed behind
    // them and removed at the end.
    if (count > 0 && buf_index_insert(target, 0, count) != count) {
        edit_message("ERROR buf_dup() ", "Out of memory", kTNSKindError);
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        const EditLine *from = buf_line(source, i);
        // The target gets lines of its own, with the same breaks but no markers, since each buffer
        // frees its lines.
        EditLine *copy = line_with_text(from->text, from->length, from->soft_break, 0);
        if (!copy) {
            edit_message("ERROR buf_dup() ", "Out of memory", kTNSKindError);
            // Removes the slots still waiting for a copy; those hold the shared empty line.
            buf_index_delete(target, i, count - i);
            return 0;
        }
        buf_line(target, i) = copy;
    }
    if (target->line_count > count) {
        char text[100];
        snprintf(text, sizeof text, "ERROR: buf_dup extra lines %d < %d of ", count,
                 target->line_count);
        LogMessage(text, target->name);
        buf_index_delete(target, count, target->line_count - count);
    }
    target->flags &= ~kBufModified;
    return 1;
}

namespace {

template <class Sink>
int64_t WriteRange(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                   int32_t column2, int crlf, Sink &&sink) {
    EditPosition start = buf_clamp(buffer, line1, column1);
    EditPosition end = buf_clamp(buffer, line2, column2);
    // An empty or reversed range writes nothing, and the ends are not swapped.
    if (!position_before(start, end)) return 0;
    int64_t written = 0;
    int32_t column = start.column;
    for (int32_t l = start.line; l < end.line; ++l) {
        const EditLine *line = buf_line_at(buffer, l);
        sink(line->text + column, size_t(line->length - column));
        written += line->length - column;
        // The start column applies to the first line alone.
        column = 0;
        // Joined breaks write nothing and soft breaks one space, whatever crlf says, so stored
        // lines come out as the logical text: "ab" soft and "cd" hard give "ab cd" and a line end.
        if (line->soft_break == kJoinedBreak) continue;
        if (line->soft_break) {
            sink(reinterpret_cast<const unsigned char *>(" "), 1);
            written += 1;
        } else if (crlf) {
            sink(reinterpret_cast<const unsigned char *>("\r\n"), 2);
            written += 2;
        } else {
            sink(reinterpret_cast<const unsigned char *>("\n"), 1);
            written += 1;
        }
    }
    // If the range lies within one line, column is still the start column here; otherwise it is 0.
    // A range that ends past the last line has nothing more to write.
    if (end.line < buffer->line_count && end.column > column) {
        sink(buf_line_at(buffer, end.line)->text + column, size_t(end.column - column));
        written += end.column - column;
    }
    return written;
}

} // namespace

int64_t buf_write_range(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                        int32_t column2, int32_t slot, int crlf) {
    return WriteRange(buffer, line1, column1, line2, column2, crlf,
                      [&](const unsigned char *bytes, size_t n) {
                          if (n) PS_writebytes(slot, bytes, n);
                      });
}

// Appends to text without clearing it and returns the number of bytes added.
int64_t buf_text_range(const EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                       int32_t column2, int crlf, std::string *text) {
    return WriteRange(buffer, line1, column1, line2, column2, crlf,
                      [&](const unsigned char *bytes, size_t n) {
                          text->append(reinterpret_cast<const char *>(bytes), n);
                      });
}

// ---------------------------------------------------------------------------------------------
// TeX-aware edits

void buf_split_merged_token(EditBuffer *buffer, int32_t line, int32_t column, int32_t *out_line,
                            int32_t *out_column) {
    *out_line = line;
    *out_column = column;
    if (line < 0 || line >= buffer->line_count) return;
    const EditLine *text = buf_line(buffer, line);
    if (column <= 0 || column >= text->length) return;
    // Two tokens can have merged only where letters meet.
    if (!is_letter(text->text[column - 1]) || !is_letter(text->text[column])) return;
    // Walks back to the start of the run of letters, which must follow an escape. In "\alphabeta"
    // at column 6 this holds, and the inserted space gives "\alpha beta".
    int32_t at = column - 1;
    while (at > 0 && is_letter(text->text[at - 1]))
        --at;
    if (at == 0 || EditCategory[text->text[at - 1]] != kCatEscape) return;
    LogMessage("INFO: ", "Split merged tokens ...");
    buf_insert_stream(buffer, line, column, reinterpret_cast<const unsigned char *>(" "), 1,
                      out_line, out_column);
}

int32_t buf_delete_tex_region(EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                              int32_t column2) {
    if (line1 < 0 || line1 >= buffer->line_count || line2 < 0 || line2 >= buffer->line_count)
        return 0;
    // A range whose group depth is not 0 is left alone, so a deletion does not take one brace of a
    // pair.
    if (buf_group_depth(buffer, line1, column1, line2, column2) != 0) return 0;
    EditPosition start = buf_clamp(buffer, line1, column1);
    EditPosition end = buf_clamp(buffer, line2, column2);
    if (position_before(end, start)) std::swap(start, end);
    bool needs_space = false;
    const EditLine *first = buf_line(buffer, start.line);
    int32_t at = start.column;
    // Looks for a control word that ends right at the deletion. If a letter follows the range, the
    // two would merge: "{x}" deleted from "\bf{x}text" would leave "\bftext", so a space goes in
    // and gives "\bf text".
    while (at > 0 && is_letter(first->text[at - 1]))
        --at;
    if (at < start.column && at > 0 && EditCategory[first->text[at - 1]] == kCatEscape) {
        LogMessage("INFO: ", "There is TeX CS before deleted region");
        const EditLine *last = buf_line(buffer, end.line);
        // Has to be read before the deletion, which moves or frees this line.
        needs_space = end.column < last->length && is_letter(last->text[end.column]);
    }
    // The range is just the space that keeps the word apart. Deleting it would put the same space
    // back, so nothing is done.
    if (needs_space && start.line == end.line && end.column - start.column == 1 &&
        first->text[start.column] == ' ')
        return 0;
    int32_t result = buf_delete(buffer, start.line, start.column, end.line, end.column);
    if (needs_space) {
        int32_t out_line = 0, out_column = 0;
        PSNameId error = buf_insert_stream(buffer, start.line, start.column,
                                           reinterpret_cast<const unsigned char *>(" "), 1,
                                           &out_line, &out_column);
        result -= PS_namekey(error);
    }
    return result;
}
