// TeXEdit's painting: each row of the view in runs of equal class (the lexer's class times 4,
// its two low bits choosing the background), the X region and the region, the margin band
// with line marks and continuation bars, "<EOF>" after the last line and the line-break marks
// of wrapping buffers.
#include "editor/editor_internal.h"
#include "editor/texedit.h"

#include <wx/settings.h>

#include <algorithm>
#include <vector>

namespace {

// Paints one row after another into the bitmap: the empty space and the margin band first, then
// the text in runs of equal class, then the line-break mark. A row's characters and classes stand
// in two parallel vectors indexed by column. The lexer's classes are first altered by the X region
// and then overwritten by the region, so the region wins where both cover a character. Only when
// the classes are final are they split into a foreground slot (class / 4) and a background choice
// (class % 4).
constexpr int kBackgroundSlot = 17, kXRegionSlot = 21, kMarkSlot = 22;
constexpr int kRegionBackgroundSlot = 19;
constexpr uint8_t kPlainClass = 64;  // slot 16 on the background
constexpr uint8_t kRegionClass = 74; // slot 18 on slot 19
constexpr int32_t kMaxRun = 1023;
constexpr char16_t kEndOfBuffer[] = u"<EOF>";
constexpr int kEndOfBufferLength = 5;

// For marks 1 to 13 the colour fills the field and the label is drawn in its inverse; for the
// framed marks it is the colour of the label itself.
struct LineMark {
    char16_t label;
    gdi::Color color;
};
// Indexed by the low four bits of a line's marker, so it needs all 16 entries; entry 0 means no
// mark and is not drawn.
constexpr LineMark kLineMarks[16] = {
    {0, 0},
    {'1', gdi::rgb(255, 0, 0)},
    {'2', gdi::rgb(0, 255, 0)},
    {'3', gdi::rgb(0, 0, 255)},
    {'4', gdi::rgb(255, 255, 0)},
    {'5', gdi::rgb(0, 255, 255)},
    {'6', gdi::rgb(255, 0, 255)},
    {'7', gdi::rgb(128, 0, 0)},
    {'8', gdi::rgb(0, 128, 0)},
    {'9', gdi::rgb(0, 0, 128)},
    {'a', gdi::rgb(128, 128, 0)},
    {'b', gdi::rgb(0, 128, 128)},
    {'c', gdi::rgb(128, 0, 128)},
    {'d', gdi::rgb(128, 255, 0)},
    {'!', gdi::rgb(255, 0, 0)},
    {'?', gdi::rgb(0, 255, 0)},
};
constexpr int kFramedMarks = 14; // marks 14 and 15: the label on a yellow field
constexpr gdi::Color kFramedField = gdi::rgb(255, 255, 0);

// Inverts each channel by itself, which keeps a label readable on its field: red (255, 0, 0) gives
// (0, 255, 255).
gdi::Color Inverted(gdi::Color c) {
    return gdi::rgb(255 - int(c & 255), 255 - int(c >> 8 & 255), 255 - int(c >> 16 & 255));
}

// The part of a line that a range covers, in the range's columns: [from, to), to past the
// line's end when the range goes on to the next line.
bool RangeOnLine(EditPosition start, EditPosition end, int32_t line, int32_t *from, int32_t *to) {
    if (line < start.line || line > end.line) return false;
    *from = line == start.line ? start.column : 0;
    *to = line == end.line ? end.column : INT32_MAX;
    return *from < *to;
}

// False for an empty or reversed range and for one wholly above or below the rows shown, which
// spares the row loop the tests for it.
bool Active(EditPosition start, EditPosition end, int32_t top, int32_t rows) {
    return position_before(start, end) && end.line >= top && start.line <= top + rows;
}

// A rectangle of rounded corners (radius 4), as a fill of the pixels within it.
void RoundRect(gdi::DC &dc, int32_t x, int32_t y, int32_t w, int32_t h, gdi::Color color) {
    constexpr int32_t kInset[] = {2, 1}; // the pixels cut at the first two rows of a corner
    for (int32_t row = 0; row < h; ++row) {
        // The bottom corners mirror the top ones: with h = 16, rows 0 and 15 lose two pixels at
        // each side, rows 1 and 14 lose one.
        int32_t edge = row < 2 ? kInset[row] : row >= h - 2 ? kInset[h - 1 - row] : 0;
        if (w > 2 * edge) gdi::FillPixels(dc, x + edge, y + row, w - 2 * edge, 1, color);
    }
}

} // namespace

// The limits are pixels of the bitmap. Rows that they touch are painted whole, starting from the
// left edge, so a caller need not align them to cells; right only bounds the fill behind the text.
void TeXEdit::PaintRows(gdi::DC &dc, int32_t top, int32_t bottom, int32_t right) {
    if (!m_view) {
        edit_message("ERROR: ", "NO data associated with window", 3);
        return;
    }
    EditView *view = m_view;
    EditBuffer *buffer = view->buffer;
    if (!buffer) {
        edit_message("ERROR: ", "NO buffer associated with view", 3);
        return;
    }
    const gdi::Font *font = Display_Font();
    if (!font) return;
    // Switched off for this pass unless bit 0 of SpellTarget is set, and put back at the end. The
    // early returns all stand above this line; one added below it would leave the setting changed.
    int32_t saved_spelling = SpellHighlighting;
    if (!(SpellTarget & 1)) SpellHighlighting = 0;
    bool colouring = Editor.screen.colouring && !(buffer->flags & kBufNoColouring);
    int32_t most = ScrUpdateViewSize(this, view);
    // Copies of the position and region this pass paints from, kept apart from the live fields,
    // which can change before the next pass.
    view->painted_top = view->top.line;
    view->painted_left = view->top.column;
    view->painted_region_start = view->region_start;
    view->painted_region_end = view->region_end;

    const auto &cell = CellMetrics;
    int32_t cw = cell.width, ch = cell.height, margin = cell.left_margin;
    // The band stops half a cell before the text, so marks and bars do not touch the first column.
    int32_t band = margin - cell.half_width;
    gdi::Color background = Slot_Color(kBackgroundSlot), xregion = Slot_Color(kXRegionSlot);
    wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_3DFACE);
    gdi::Color margin_color = gdi::rgb(face.Red(), face.Green(), face.Blue());
    int32_t top_line = view->top.line, left = std::max<int32_t>(view->top.column, 0);
    // Rounds outwards to whole rows: with ch = 16, pixels 20 to 50 give rows 1 to 3.
    int32_t first_row = top / ch, end_row = (bottom + ch - 1) / ch;
    bool region = Active(view->region_start, view->region_end, top_line, view->rows);
    bool x_region = Active(view->x_region_start, view->x_region_end, top_line, view->rows);
    bool utf8 = utf8_mode();
    std::vector<char16_t> units;
    std::vector<uint8_t> classes;

    for (int32_t r = first_row; r < end_row; ++r) {
        int64_t wide_line = int64_t(top_line) + r;
        // The sum is made in 64 bits so that a large top line cannot overflow, then held to just
        // outside the buffer. A row whose line was changed by this differs from wide_line, and the
        // tests below leave it without text.
        int32_t line = int32_t(std::clamp<int64_t>(wide_line, -1, int64_t(buffer->line_count) + 1));
        int32_t y = r * ch;
        const EditLine *text =
            line >= 0 && line < buffer->line_count ? buf_line_at(buffer, line) : nullptr;
        int32_t n = 0;
        units.clear();
        classes.clear();
        if (text && text->length > 0) {
            LineInfo info = {};
            // A null result leaves n at 0, and the row is then drawn like an empty line.
            uint8_t *lexed = colouring ? LexLine(text->text, text->length, left, 0, &info)
                                       : FillLineBuffer(text->text, text->length, 0, 0, &info);
            if (lexed) {
                n = info.count;
                classes.assign(lexed, lexed + n);
                // Multiplying by 4 frees the two low bits for the background: class 5 becomes 20,
                // which is slot 5 on the plain background.
                for (uint8_t &c : classes)
                    c = colouring ? uint8_t(c * 4) : kPlainClass;
                if (info.kind == kLineTextUnits) {
                    const auto *drawn = static_cast<const char16_t *>(info.text);
                    units.assign(drawn, drawn + n);
                } else {
                    const auto *drawn = static_cast<const unsigned char *>(info.text);
                    units.assign(drawn, drawn + n); // ISO-8859-1
                }
            }
        }
        // The end line is left out because the X region stops within it, so the space after its
        // text keeps the plain background.
        bool in_x = x_region && line >= view->x_region_start.line && line < view->x_region_end.line;
        gdi::Color fill = in_x ? xregion : background;
        // Text cells bring their own background, so the fill starts behind them: with margin 20,
        // 10 characters, left = 4 and cw = 8 it starts at 20 + 6 * 8 = 68.
        int32_t from_x = margin + std::max(n - left, 0) * cw;
        if (right > from_x) gdi::FillPixels(dc, from_x, y, right - from_x, ch, fill);
        gdi::FillPixels(dc, 0, y, margin, ch, fill);
        bool x_start = x_region && line >= view->x_region_start.line &&
                       line <= view->x_region_end.line &&
                       (line != view->x_region_start.line || view->x_region_start.column <= 0) &&
                       (line != view->x_region_end.line || view->x_region_end.column > 0);
        if (band > 0) {
            if (x_start) {
                gdi::FillPixels(dc, 0, y, band, ch, xregion);
                // One column of pixels keeps the margin's colour, so the band's edge stays visible
                // beside the X region.
                gdi::FillPixels(dc, band - 1, y, 1, ch, margin_color);
            } else {
                gdi::FillPixels(dc, 0, y, band, ch, margin_color);
            }
        }
        if (line == buffer->line_count && wide_line == line) {
            // The mark scrolls sideways like text: with left = 2, "OF>" remains.
            if (left < kEndOfBufferLength)
                gdi::DrawCells(dc, *font, margin, y, cw, ch, kEndOfBuffer + left,
                               kEndOfBufferLength - left, Slot_Color(kMarkSlot),
                               Slot_Color(kBackgroundSlot));
            continue;
        }
        if (!text || wide_line != line) continue;
        int mark = text->marker & 15;
        if (mark && band > 2) {
            bool framed = mark >= kFramedMarks;
            gdi::Color field = framed ? kFramedField : kLineMarks[mark].color;
            RoundRect(dc, 1, y, band - 2, ch, field);
            gdi::Color ink = framed ? kLineMarks[mark].color : Inverted(field);
            // Centres the label in the band: with margin 20, cw 8 and half_width 4, x is 6 / 2 + 1
            // = 4, and the cell covers 4 to 12 of a band 16 wide.
            int32_t x = framed ? 1 : (margin - cw - cell.half_width - 2) / 2 + 1;
            gdi::DrawCells(dc, *font, x, y, cw, ch, &kLineMarks[mark].label, 1, ink, field);
        } else if (line > 0 && buf_line_at(buffer, line - 1)->soft_break && band > 6) {
            // The bar shows that this line continues the one before it; a line mark takes
            // precedence over it.
            gdi::FillPixels(dc, 3, y + ch / 2 - 1, band - 6, 3, Slot_Color(kMarkSlot));
        }
        // Nothing of this line is in view, and indexes counted from left would lie outside the
        // vectors. When n equals left the row goes on, since the break mark may still show in the
        // first cell.
        if (n < left) continue;
        int32_t from, to;
        if (x_region && RangeOnLine(view->x_region_start, view->x_region_end, line, &from, &to)) {
            // Only the background changes here: class 20 becomes 21, still slot 5 but now on slot
            // 21.
            for (int32_t i = std::max(from, left); i < std::min(to, n); ++i)
                classes[size_t(i)] |= 1;
        }
        bool region_here =
            region && RangeOnLine(view->region_start, view->region_end, line, &from, &to);
        if (region_here) {
            if (utf8) {
                // The classes are indexed by character, so in UTF-8 mode the region's columns are
                // converted first. INT32_MAX is no column but means past the line's end, and stays
                // as it is.
                from = buf_char_column(buffer, line, from);
                if (to != INT32_MAX) to = buf_char_column(buffer, line, to);
            }
            for (int32_t i = std::max(from, left); i < std::min(to, n); ++i)
                classes[size_t(i)] = kRegionClass;
        }
        int32_t shown = std::min(n - left, most);
        gdi::Color last_background = fill;
        for (int32_t i = 0; i < shown;) {
            uint8_t cls = classes[size_t(left + i)];
            int32_t run = 1;
            // Equal neighbours share one drawing call: classes 20, 20, 64 make a run of two and a
            // run of one.
            while (i + run < shown && run < kMaxRun && classes[size_t(left + i + run)] == cls)
                ++run;
            int fg_slot = std::min(cls / 4, kScreenColorSlots - 1);
            int bg_slot = cls % 4 == 0   ? kBackgroundSlot
                          : cls % 4 == 1 ? kXRegionSlot
                                         : kRegionBackgroundSlot;
            // Kept for the break mark, which continues the background of the last cell drawn.
            last_background = Slot_Color(bg_slot);
            gdi::DrawCells(dc, *font, margin + i * cw, y, cw, ch, units.data() + left + i, run,
                           Slot_Color(fg_slot), last_background);
            i += run;
        }
        char16_t break_mark = text->soft_break ? SoftLineMark : HardLineMark;
        // The mark takes the cell after the text, so it needs a free column; a mark of 0 means
        // that none is drawn.
        if ((buffer->flags & kBufWrap) && break_mark && n - left < most) {
            EditPosition end_of_line = {line, int16_t(text->length)};
            auto same = [](EditPosition a, EditPosition b) {
                return a.line == b.line && a.column == b.column;
            };
            // The mark counts as the character after the line's last one. A region that ends
            // exactly there excludes it and one that starts there includes it; otherwise it
            // follows the cell before it. With no cell drawn, as on an empty line, a region that
            // runs past the end still colours it.
            gdi::Color mark_background = region && same(view->region_end, end_of_line)
                                             ? Slot_Color(kBackgroundSlot)
                                         : region && same(view->region_start, end_of_line)
                                             ? Slot_Color(kRegionBackgroundSlot)
                                         : shown > 0             ? last_background
                                         : region_here && to > n ? Slot_Color(kRegionBackgroundSlot)
                                                                 : fill;
            gdi::DrawCells(dc, *font, margin + (n - left) * cw, y, cw, ch, &break_mark, 1,
                           Slot_Color(kMarkSlot), mark_background);
        }
    }
    SpellHighlighting = saved_spelling;
}
