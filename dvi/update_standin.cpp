// Stand-in for the update pass: the editor view is scrolled so that its caret shows, and its
// window is repainted when what it showed moved; without an engine there is nothing more to
// carry. Goes when the update pass lands.
#include "dvi/page_view.h"

#include <algorithm>

int update(EditView *view) {
    if (!view || !view->buffer) return 0;
    int32_t margin_lines = view->rows >= 2 * ScrollMarginLines + 1 ? ScrollMarginLines : 0;
    int32_t margin_columns = view->columns >= 2 * ScrollMarginColumns + 1 ? ScrollMarginColumns : 0;
    if (view->rows > 0) {
        view->cursor.line = std::max(view->cursor.line, 0);
        view->cursor.column = std::max<int16_t>(view->cursor.column, 0);
        int32_t line = view->cursor.line;
        int32_t column = utf8_mode() && line < view->buffer->line_count
                             ? buf_char_column(view->buffer, line, view->cursor.column)
                             : view->cursor.column;
        int32_t top = std::max(std::min(view->top.line, line - margin_lines), 0);
        int32_t left = std::min(
            std::max(std::min<int32_t>(view->top.column, column - margin_columns), 0), column);
        if (top + view->rows <= line + margin_lines) top = line - view->rows + 1 + margin_lines;
        if (left + view->columns <= column + margin_columns)
            left = column - view->columns + margin_columns + 1;
        view->top.line = top;
        view->top.column = int16_t(std::clamp(left, 0, int32_t(INT16_MAX)));
    }
    auto same = [](EditPosition a, EditPosition b) {
        return a.line == b.line && a.column == b.column;
    };
    if (view->top.line != view->painted_top || view->top.column != view->painted_left ||
        !same(view->region_start, view->painted_region_start) ||
        !same(view->region_end, view->painted_region_end))
        ScrRefreshRect(view, 0, 0, 0, 0);
    ScrUpdateCaret(view);
    ScrUpdateScrollBars(view);
    return 0;
}
