// PSEdit: the current view's cursor, view and regions, its size and window, and the views of
// the current buffer.
#include "editor/psedit_internal.h"

#include <algorithm>

namespace psedit {

namespace {

// The position that the get and set operator of a pair read and write.
EditPosition &PositionOf(EditView *view, int code) {
    // A code that is not listed falls to the region's end, so a new pair of position operators
    // needs its own cases here. The result is a reference into the view, which SetPosition writes
    // through.
    switch (code) {
    case kGetCursor:
    case kSetCursor:
        return view->cursor;
    case kGetView:
    case kSetView:
        return view->top;
    case kGetRegionStart:
    case kSetRegionStart:
        return view->region_start;
    default:
        return view->region_end;
    }
}

} // namespace

// Gives 0 when there is a current view with a buffer, otherwise the nowindow error. After a 0 an
// operator may use CurrentView->buffer without a test of its own.
PSNameId NeedView() {
    return CurrentView && CurrentView->buffer ? 0 : PSErr.nowindow;
}

PSNameId GetPosition(int code, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    EditPosition p = PositionOf(CurrentView, code);
    ps::push(PS_makeint(p.line));
    ps::push(PS_makeint(p.column));
    return 0;
}

// The cursor is kept inside the buffer and the view's top line inside 0 .. line count, so that
// the painter never reads a line that is not there.
PSNameId SetPosition(int code, ps::OperatorCall &) {
    // Both checks come before anything is popped or stored, so a failing call leaves the operands
    // and the view as they were.
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    if (PSNameId error = NeedView()) return error;
    const int32_t line = ps::integer(1), column = Column(0);
    const EditBuffer *buffer = CurrentView->buffer;
    EditPosition &p = PositionOf(CurrentView, code);
    if (code == kSetCursor)
        p = buf_clamp(buffer, line, column);
    else if (code == kSetView)
        p = {std::clamp(line, int32_t(0), buffer->line_count), int16_t(std::max(column, 0))};
    else
        p = {line, int16_t(column)};
    ps::pop(2);
    return 0;
}

PSNameId GetRegion(int, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    const EditView *view = CurrentView;
    // The start has to lie before the end; otherwise the caller gets a rangecheck and no values,
    // unlike GetXRegion, which answers false.
    if (!position_before(view->region_start, view->region_end)) return PSErr.rangecheck;
    ps::push(PS_makeint(view->region_start.line));
    ps::push(PS_makeint(view->region_start.column));
    ps::push(PS_makeint(view->region_end.line));
    ps::push(PS_makeint(view->region_end.column));
    return 0;
}

PSNameId GetXRegion(int, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    const EditView *view = CurrentView;
    // Without a proper X region the answer is a lone false. With one, four integers lie below a
    // true, so a caller must test the boolean before it takes the numbers.
    if (!position_before(view->x_region_start, view->x_region_end)) {
        ps::push(PS_makebool(false));
        return 0;
    }
    ps::push(PS_makeint(view->x_region_start.line));
    ps::push(PS_makeint(view->x_region_start.column));
    ps::push(PS_makeint(view->x_region_end.line));
    ps::push(PS_makeint(view->x_region_end.column));
    ps::push(PS_makebool(true));
    return 0;
}

// setregion and setXregion: the end before the start swaps them.
PSNameId SetRegion(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    if (PSNameId error = NeedView()) return error;
    EditPosition a = {ps::integer(3), int16_t(Column(2))}, b = {ps::integer(1), int16_t(Column(0))};
    if (position_before(b, a)) std::swap(a, b);
    EditView *view = CurrentView;
    (code == kSetXRegion ? view->x_region_start : view->region_start) = a;
    (code == kSetXRegion ? view->x_region_end : view->region_end) = b;
    ps::pop(4);
    return 0;
}

PSNameId GetViewSize(int, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    ps::push(PS_makeint(CurrentView->rows));
    ps::push(PS_makeint(CurrentView->columns));
    return 0;
}

PSNameId GetWindowSize(int, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    ps::push(PS_makeint(CurrentView->height));
    ps::push(PS_makeint(CurrentView->width));
    return 0;
}

PSNameId GetCursorChars(int, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    const EditPosition p = CurrentView->cursor;
    ps::push(PS_makeint(p.line));
    // The cursor holds a byte column, while this operator speaks of characters, so the number can
    // be smaller than cursor.column when multibyte characters stand before the cursor.
    ps::push(PS_makeint(buf_char_column(CurrentView->buffer, p.line, p.column)));
    return 0;
}

PSNameId SetCursorChars(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    if (PSNameId error = NeedView()) return error;
    const EditBuffer *buffer = CurrentView->buffer;
    const int32_t line = ps::integer(1), column = Column(0);
    EditPosition &cursor = CurrentView->cursor;
    // A line outside the buffer has no text to count characters in, so the column is dropped: a
    // negative line goes to the very start, and one at or past line_count to column 0 after the
    // last line.
    if (line < 0)
        cursor = {0, 0};
    else if (line >= buffer->line_count)
        cursor = {buffer->line_count, 0};
    else
        cursor = {line, int16_t(buf_byte_column(buffer, line, column))};
    ps::pop(2);
    return 0;
}

PSNameId AlignCursor(int, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    view_align_cursor(CurrentView);
    return 0;
}

PSNameId CurrentScrollMargins(int, ps::OperatorCall &) {
    ps::push(PS_makeint(ScrollMarginLines));
    ps::push(PS_makeint(ScrollMarginColumns));
    return 0;
}

PSNameId SetScrollMargins(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    // Both margins are checked before either is stored, so a rangecheck changes neither.
    if (ps::integer(1) < 0 || ps::integer(0) < 0) return PSErr.rangecheck;
    ScrollMarginLines = ps::integer(1);
    ScrollMarginColumns = ps::integer(0);
    ps::pop(2);
    return 0;
}

PSNameId AttachView(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check(
            {kIntegerType, kIntegerType, kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    if (PSNameId error = NeedBuffer()) return error;
    // The view is made before the operands are popped, so a VMerror leaves the six integers on the
    // stack. A negative top operand counts as 0.
    EditView *view = view_create(CurrentBuffer, std::max(ps::integer(0), 0));
    if (!view) return PSErr.VMerror;
    const int a = ps::integer(5), b = ps::integer(4), c = ps::integer(3), d = ps::integer(2);
    const int kind = ps::integer(1);
    ps::pop(6);
    CurrentView = view;
    AttachWindow(view, a, b, c, d, kind);
    return 0;
}

PSNameId DetachView(int, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    EditView *view = CurrentView;
    // CurrentView is cleared first so that it cannot point at a freed record. A view without a
    // window is freed right here; one with a window goes through DetachWindow.
    CurrentView = nullptr;
    if (view->window)
        DetachWindow(view);
    else
        view_free(view);
    return 0;
}

PSNameId ForAllViews(int, ps::OperatorCall &call) {
    if (PSNameId error = ps::check({ps::kProc})) return error;
    if (PSNameId error = NeedBuffer()) return error;
    const PSObject procedure = ps::operand(0);
    ps::pop(1);
    EditView *previous = CurrentView;
    EditBuffer *buffer = CurrentBuffer;
    PSNameId result = 0;
    // The procedure may detach views or drop the buffer. The successor is therefore fetched before
    // the call, the buffer is tested again before each step, and the walk stops when the saved
    // successor is no longer attached, because its next pointer could not be followed.
    for (EditView *view = buffer->first_view, *next; view && BufferAlive(buffer); view = next) {
        next = view->next;
        CurrentView = view;
        if (call.ends(procedure, &procedure, 1, &result)) break;
        if (next && !view_is_attached(next)) break;
    }
    // The caller's view comes back after a normal end, an early exit or an error, unless the
    // procedure detached it; then there is no current view.
    CurrentView = previous && view_is_attached(previous) ? previous : nullptr;
    return result;
}

PSNameId ViewDict(int, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    // This type is what SelectView tests before it treats a dictionary as a view, so it is set
    // before the dictionary is handed out.
    CurrentView->dictionary.type = Editor.module.viewport_type;
    ps::push(PS_dictobject(&CurrentView->dictionary));
    return 0;
}

// A view's dictionary is the first member of its record.
PSNameId SelectView(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &object = ps::operand(0);
    if (PS_type(object) == kNullType) {
        CurrentView = nullptr;
        ps::pop(1);
        return 0;
    }
    if (PS_type(object) != kDictType || object.value.dict->type != Editor.module.viewport_type)
        return PSErr.typecheck;
    EditView *view = reinterpret_cast<EditView *>(object.value.dict);
    // A program can keep a view's dictionary after the view was detached, so the type alone is not
    // enough. A stale one gives a typecheck and CurrentView stays unchanged.
    if (!view_is_attached(view)) return PSErr.typecheck;
    CurrentView = view;
    ps::pop(1);
    return 0;
}

PSNameId GetWindowPosition(int, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    if (!CurrentView->window) {
        ps::push(PS_makebool(false));
        return 0;
    }
    for (int32_t value : {0, 0, 100, 100, 2})
        ps::push(PS_makeint(value));
    ps::push(PS_makebool(true));
    return 0;
}

PSNameId SetWindowPosition(int, ps::OperatorCall &) {
    if (PSNameId error =
            ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    if (PSNameId error = NeedView()) return error;
    ps::pop(5);
    ScrShowWindow(CurrentView, 1);
    return 0;
}

PSNameId ShowView(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    if (PSNameId error = NeedView()) return error;
    const int flags = ps::integer(0);
    ps::pop(1);
    ScrShowWindow(CurrentView, flags);
    return 0;
}

PSNameId UpdateView(int, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    EditHooks.update_pass(CurrentView);
    // CurrentView is tested again because the hook ran in between and may have left no current
    // view.
    if (CurrentView && CurrentView->window) ScrUpdateWindow(CurrentView);
    return 0;
}

PSNameId RedrawWindow(int, ps::OperatorCall &) {
    if (PSNameId error = NeedView()) return error;
    EditHooks.refresh_rect(CurrentView, 0, 0, 0, 0);
    return 0;
}

} // namespace psedit
