// Stop points: where each glyph set on the screen stands and which source position produced
// it, recorded run by run while the page is drawn; the searches from the source side; and
// the caret put on a stop point (page to source).
#include "dvi/view/page_view_state.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Ties the glyphs drawn on the page to the source that produced them. Add_Stop_Points writes one
// record for each glyph, with its source position, before the glyphs are set; the mark hooks then
// fill in where they land on the screen. The records stand in PV.stopPoints in drawing order, each
// recorded run followed by an end-of-run record. Searches turn a source position into an index in
// that array, and DVI_Update_Caret goes the other way, from an index to a source position. Both
// share PV.sourceCaret and PV.selection, so an index there has meaning only for the records of the
// present drawing.
constexpr int32_t kRunBreak = 65536; // DVI units between runs that make a new run
// The bound is exclusive: a point 19 columns away can still be taken, one 20 away can't.
constexpr int32_t kColumnReach = 20; // how far Search_StopPoint looks along a line
// Counted in source lines, and exclusive too: a neighbour 1023 lines off is found, one 1024 off is
// not.
constexpr int32_t kMatcherReach = 1024;

// Between two runs on a line, a gap wider than this part of the font's height is a blank: an
// interword space is about a third of it, a kern inside a word a tenth at most.
constexpr float kWordGap = 0.15f;

// The glyph code and flags are left out on purpose: several glyphs can share one source position,
// and Search_StopPoint uses this to find the first of them.
bool SamePosition(const StopPoint &a, const StopPoint &b) {
    return a.line == b.line && a.column == b.column && a.fileSpecial == b.fileSpecial;
}

// The record of a mark in the stop points a draw reports to, or null.
StopPoint *Marked(void *points, int32_t mark) {
    // A negative mark gives null, so glyphs set without a record pass through the hooks with no
    // effect.
    return points && mark >= 0 && mark < kStopPointsMax ? &static_cast<StopPoint *>(points)[mark]
                                                        : nullptr;
}

// The end-of-run record after a mark's, or null when the run goes on.
StopPoint *RunEnd(void *points, int32_t mark) {
    // For a run recorded at 10 and 11 with its end at 12, mark 11 gives record 12 and mark 10
    // gives null.
    StopPoint *end = Marked(points, mark + 1);
    return end && end->code == kStopPointEndOfRun ? end : nullptr;
}

// Show's current point before the glyph; after it, its extent and the point reached for the
// end of its run.
void MarkStart(void *points, int32_t mark, int32_t x, int32_t y) {
    if (StopPoint *point = Marked(points, mark)) point->x = x, point->y = y;
}

void MarkEnd(void *points, int32_t mark, int32_t x, int32_t y) {
    StopPoint *point = Marked(points, mark);
    if (!point) return;
    point->extent = kStopPointExtent;
    if (StopPoint *end = RunEnd(points, mark)) {
        end->x = x, end->y = y;
        end->extent = kStopPointExtent;
    }
}

// A device's text: the leftmost pixel a record's glyph was drawn at, and the rightmost end for
// the end of its run.
void MarkDrawn(void *points, int32_t mark, int32_t x, int32_t y, int32_t endX, int32_t endY,
               uint16_t extent) {
    StopPoint *point = Marked(points, mark);
    if (!point) return;
    // An extent of 0 means that no place has been reported yet, so the first report is taken
    // whatever its x. Later ones count only further left: reports at x 40, 37 and 39 leave 37,
    // with the y and extent that came with it.
    if (point->extent == 0 || x < point->x) {
        point->x = x, point->y = y;
        point->extent = extent;
    }
    StopPoint *end = RunEnd(points, mark);
    // The end of the run works the other way round: the report furthest right wins.
    if (end && (end->extent == 0 || endX > end->x)) {
        end->x = endX, end->y = endY;
        end->extent = extent;
    }
}

// Unlike MarkDrawn, this overwrites whatever place the record had, and it leaves the end-of-run
// record alone.
void MarkPlaced(void *points, int32_t mark, int32_t x, int32_t y, uint16_t extent) {
    if (StopPoint *point = Marked(points, mark)) {
        point->x = x, point->y = y;
        point->extent = extent;
    }
}

} // namespace

// The order must follow the fields of GlyphMarkHooks. MarkStart and MarkEnd have the same
// signature, so the compiler wouldn't notice if they were swapped.
const GlyphMarkHooks StopPointMarks = {MarkStart, MarkEnd, MarkDrawn, MarkPlaced};

// Records the glyphs, sets them through DVI_Set_Chars and returns its result, which is also kept
// as the end of this run. When points are not being collected the glyphs are still set, with -1 in
// place of the first record's index.
int32_t Add_Stop_Points(TeXFontRecord *font, int32_t scale, const int32_t *chars, int32_t count,
                        int32_t high, int32_t h, int32_t v) {
    if (PV.collectMode != 1 || count <= 0 || PV.stopPointCount + count > kStopPointsMax - 1)
        return DVI_Set_Chars(font, scale, chars, count, high, h, v, -1, v);
    // A reference, so the columns counted off here carry over to the next call.
    SourcePosition &source = PV.sourcePosition;
    bool inverted = false;
    // Parity tells neighbouring stretches apart. A change of font flips it, and inverted remembers
    // this so that the same call doesn't flip it back further down.
    if (font != PV.lastFont) {
        PV.lastFont = font;
        PV.parity ^= 1;
        inverted = true;
    }
    // The record at stopPointCount is the last run's terminator, which is not counted yet. The
    // code test below makes sure that it really is one.
    StopPoint &end = PV.stopPoints[PV.stopPointCount];
    if (PV.pageCharacters > 0 && end.code == kStopPointEndOfRun) {
        // The distance from the end of the last run to this one, in DVI units. With lastEnd at
        // 1000000, a run at 1050000 goes on (50000), while one at 1100000 breaks (100000); a jump
        // back of more than 65536 breaks as well.
        int32_t gap = h - PV.lastEnd;
        bool brk = gap > kRunBreak || gap < -kRunBreak;
        bool fresh = false;
        if (source.mode <= 2) {
            fresh = v != PV.lastV || brk;
            // Mode 2 moves on one column per run rather than per gap, and does so before the
            // glyphs are recorded, so this run already carries the new column.
            if (source.mode == 2) ++source.column;
        } else if (source.mode == 4 && PV.stopPointCount > 0 && end.column == source.column &&
                   end.line == source.line && end.fileSpecial == source.naming) {
            // The source position hasn't moved since the last run, so the runs are joined and at
            // most the parity flips. After a hyphen a change of line is no reason to flip, since
            // the word may go on there; a gap on the same line is. The glyph before the terminator
            // is at stopPointCount - 1.
            bool hyphen = PV.stopPointCount > 0 && PV.stopPoints[PV.stopPointCount - 1].code == '-';
            bool flip = hyphen ? (brk && v == PV.lastV) : (v != PV.lastV || brk);
            if (flip && !inverted) PV.parity ^= 1;
        } else {
            // The terminator holds the column the last run ended at, so a run that starts right
            // there is joined to it. After three glyphs from column 5 with step 1, a run at column
            // 8 of the same line is not fresh.
            fresh = end.line != source.line || end.column != source.column;
        }
        if (fresh) ++PV.stopPointCount; // the terminator stays between the runs
    }
    // With three records and the terminator at 3, a fresh run starts at 4 and leaves record 3 in
    // place; a joined run starts at 3 and overwrites it.
    int32_t first = PV.stopPointCount;
    for (int32_t i = 0; i < count; ++i) {
        StopPoint &p = PV.stopPoints[first + i];
        // The misspelled mark of the record that stood at this index outlives the redraw; the
        // other fields start anew.
        uint32_t kept = uint32_t(p.flags & kStopPointMisspelled);
        p = StopPoint{};
        // The low byte is the character and high selects the block of 256: character 65 with high
        // 2 gives 577.
        p.code = uint16_t((chars[i] & 0xFF) + 256 * high);
        // The number of the governing special takes the bits from 3 up, so 5 is stored as 40.
        // DVI_Search shifts it back by 3, and the two must change together.
        p.flags =
            int32_t(kept | uint32_t(source.math ? kStopPointMath : 0) |
                    uint32_t(PV.parity ? kStopPointParity : 0) | uint32_t(source.governing) << 3);
        p.fileSpecial = source.naming;
        p.line = source.line;
        p.column = source.column;
        // A negative column stands for none and must not be counted up into a real one.
        if (source.column >= 0) source.column += source.step;
    }
    StopPoint &terminator = PV.stopPoints[first + count];
    // Copied from the last glyph so that the end has the same line, file and flags. This relies on
    // count being above 0, which was checked at the top.
    terminator = PV.stopPoints[first + count - 1];
    terminator.code = kStopPointEndOfRun;
    terminator.column = source.column; // where the run ends in the source
    PV.lastV = v;
    // The records, terminator included, must be complete before this call, because the hooks look
    // them up by mark and RunEnd tests the terminator's code.
    int32_t after = DVI_Set_Chars(font, scale, chars, count, high, h, v, first, v);
    PV.lastEnd = after;
    // The terminator stays outside the count until the next run decides whether to keep it.
    PV.stopPointCount = first + count;
    PV.pageCharacters += count;
    return after;
}

// Looks outward from the position's old index for the nearest column on the same source line, and
// stores the index found. With 0 the position is left as it was. A null file accepts points of any
// file.
int Search_StopPoint(SourceCaretRecord *position, const char *file) {
    if (PV.stopPointCount <= 0) return 0;
    int32_t start =
        position->index >= 0 && position->index < PV.stopPointCount ? position->index : 0;
    int32_t best = -1, bestDistance = kColumnReach;
    char name[kDviSourceFileMax];
    // Each direction remembers the last special it looked up, so that a stretch of points from one
    // special costs one lookup. A point whose special is -1 equals the starting value and is
    // turned down without any.
    int32_t lastSpecial[2] = {-1, -1};
    bool fileMatches[2] = {false, false};
    auto consider = [&](int32_t i, int side) {
        const StopPoint &p = PV.stopPoints[i];
        if (p.line != position->line || p.code >= kStopPointVirtual) return false;
        if (file) {
            if (p.fileSpecial != lastSpecial[side]) {
                lastSpecial[side] = p.fileSpecial;
                fileMatches[side] = Get_Special_Source(p.fileSpecial, name, sizeof name) &&
                                    strcasecmp(name, file) == 0;
            }
            if (!fileMatches[side]) return false;
        }
        int32_t distance = std::abs(p.column - position->column);
        // At equal distance the point looked at first stays: the one nearer to the start index,
        // and at the same step the lower one.
        if (distance < bestDistance) bestDistance = distance, best = i;
        return distance == 0;
    };
    for (int32_t step = 0; step < PV.stopPointCount; ++step) {
        int32_t down = start - step, up = start + step;
        if (down < 0 && up >= PV.stopPointCount) break;
        if (down >= 0 && consider(down, 0)) break;
        // Step 0 was dealt with by the downward side, so the start point is not looked at twice.
        if (step > 0 && up < PV.stopPointCount && consider(up, 1)) break;
    }
    if (best < 0) return 0;
    // Goes back to the first record of the same position: if 7, 8 and 9 share it and 9 was the
    // best, the caret is put on 7.
    while (best > 0 && SamePosition(PV.stopPoints[best - 1], PV.stopPoints[best]))
        --best;
    position->index = best;
    return 1;
}

// Finds the page indexes for the two source positions in PV.selection.ends. A null file keeps the
// name stored earlier.
int Search_Selection(const char *file) {
    if (file) snprintf(PV.selection.file, sizeof PV.selection.file, "%s", file);
    LogMessage("INFO: Search_Selection file: ",
               PV.selection.file[0] ? PV.selection.file : "(undefined source)");
    SourceCaretRecord *ends = PV.selection.ends;
    // An end fits when its index already points at a record of its line and column. If both do,
    // the scan is skipped.
    auto fits = [](const SourceCaretRecord &e) {
        return e.index >= 0 && e.index < PV.stopPointCount &&
               PV.stopPoints[e.index].line == e.line && PV.stopPoints[e.index].column == e.column;
    };
    if (fits(ends[0]) && fits(ends[1])) return 1;
    auto key = [](int32_t line, int32_t column) { return int64_t(line) << 32 | uint32_t(column); };
    int64_t low = std::min(key(ends[0].line, ends[0].column), key(ends[1].line, ends[1].column));
    int64_t high = std::max(key(ends[0].line, ends[0].column), key(ends[1].line, ends[1].column));
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < PV.stopPointCount; ++i) {
        int64_t k = key(PV.stopPoints[i].line, PV.stopPoints[i].column);
        if (k < low || k > high) continue;
        if (first < 0) first = i;
        last = i;
    }
    if (first < 0) return 0;
    // First and last are in page order, whichever end came first in the source. The ends' lines
    // and columns are not touched.
    ends[0].index = first, ends[1].index = last;
    return 1;
}

// Moves the caret to a stop point. Mode 0 drops the selection and a positive mode extends it. The
// result is 0 for an index out of range, and also for a point without a source position, although
// the caret has moved there.
int DVI_Update_Caret(int32_t index, int mode) {
    // Index 0 is let through even when there are no stop points.
    if (index < 0 || index >= std::max(PV.stopPointCount, int32_t(1))) return 0;
    // Must be worked out before the caret moves, as it compares the ends with the old caret.
    bool leftEnds = PV.selection.ends[0].index != PV.sourceCaret.index &&
                    PV.selection.ends[1].index != PV.sourceCaret.index;
    if (mode == 0 && PV.selection.shown) {
        DVI_Hide_Selection(PV.source.caretMoved != nullptr);
    } else if (mode > 0 && PV.selection.shown && leftEnds) {
        // A caret that left both ends of the selection starts a new one there.
        DVI_Hide_Selection(0);
        PV.selection.ends[0] = PV.selection.ends[1] = PV.sourceCaret;
        PV.selection.shown = 1;
    } else if (mode > 0 && !PV.selection.shown) {
        PV.selection.ends[0] = PV.selection.ends[1] = PV.sourceCaret;
        PV.selection.shown = 1;
        Selection_Changed("DVI_Update_Caret");
    }
    // Chooses the end that follows the caret. With ends at 5 and 9 and the caret on 5, a move to 3
    // gives 3 and 9. When both ends are on the caret, end 1 moves and end 0 is the anchor.
    int moving = PV.selection.ends[0].index == PV.sourceCaret.index &&
                         PV.selection.ends[1].index != PV.sourceCaret.index
                     ? 0
                     : 1;
    int32_t before = PV.sourceCaret.index;
    PV.sourceCaret.index = index;
    const StopPoint &p = PV.stopPoints[index];
    // The hook runs when the new index is stored but the caret's line and column are still the old
    // ones.
    if (PV.source.caretMoved) PV.source.caretMoved(index);
    PV.sourceCaret.fileSpecial = p.fileSpecial;
    PV.sourceCaret.line = p.line;
    PV.sourceCaret.column = p.column;
    SP_Index_To_Page(&PV.sourceCaret);
    if (mode > 0) {
        LogMessage("INFO: DVI_Update_Caret ", "DoSelection > 0");
        // Inverts just the stretch between the old and new caret: growing from 9 to 12 marks it,
        // going back to 9 clears it again.
        if (before >= 0 && before != index) Toggle_Selection(before, index);
        PV.selection.ends[moving] = PV.sourceCaret;
    }
    if (p.line < 0 || p.column < 0) {
        LogMessage("DVI_Update_Caret ", "No Src");
        View_Set_SP_Caret(1);
        return 0;
    }
    LogMessage("DVI_Update_Caret: ", "calls Set_SP_Caret(); instead of update();");
    View_Set_SP_Caret(1);
    return 1;
}

// Finds the stop points just before and just after a source position. On an exact match both are
// that point; otherwise both must exist, or the result is 0 and the position keeps its index.
int Find_Source_Matchers(SourceCaretRecord *position, int32_t *before, int32_t *after) {
    int64_t bestBefore = -int64_t(kMatcherReach) * 65536,
            bestAfter = int64_t(kMatcherReach) * 65536;
    *before = *after = -1;
    for (int32_t i = 0; i < PV.stopPointCount; ++i) {
        const StopPoint &p = PV.stopPoints[i];
        if (p.line <= 0 || p.code >= kStopPointVirtual) continue;
        int64_t distance = p.line != position->line ? int64_t(p.line - position->line) * 65536
                                                    : int64_t(p.column) - position->column;
        if (distance == 0) {
            *before = *after = position->index = i;
            return 1;
        }
        if (distance < 0 && distance > bestBefore) bestBefore = distance, *before = i;
        if (distance > 0 && distance < bestAfter) bestAfter = distance, *after = i;
    }
    if (*before < 0 || *after < 0) {
        LogFormat("WARNING: One of matchers is not found: ", "Pre=%d(%d.%d), Post=%d(%d.%d)",
                  int(*before), int(bestBefore / 65536), int(bestBefore % 65536), int(*after),
                  int(bestAfter / 65536), int(bestAfter % 65536));
        return 0;
    }
    // Halfway between the neighbours by index: 40 and 47 give 43.
    position->index = (*before + *after) / 2;
    return 1;
}

// Shows the caret's source position on the page and selects the text around it. When nothing
// matches, the present selection stays.
void DVI_Search() {
    int32_t before = -1, after = -1;
    if (!Find_Source_Matchers(&PV.sourceCaret, &before, &after)) {
        LogFormat("WARNING: Can't find Source for: ", "f=%d,l=%d,c=%d",
                  int(PV.sourceCaret.fileSpecial), int(PV.sourceCaret.line),
                  int(PV.sourceCaret.column));
        return;
    }
    View_Set_SP_Caret(1);
    auto governing = [](int32_t i) { return uint32_t(PV.stopPoints[i].flags) >> 3; };
    auto isEnd = [](int32_t i) { return PV.stopPoints[i].code == kStopPointEndOfRun; };
    // An exact match selects its run; a position between two gives what lies between them,
    // each end grown over the records of the same source special.
    int32_t start = before, end = after, last = PV.stopPointCount - 2;
    if (before == after) {
        // Start stops right behind the previous run's terminator; end stops on the terminator of
        // its own run.
        while (start > 0 && !isEnd(start - 1))
            --start;
        while (end < last && !isEnd(end))
            ++end;
    } else {
        while (start > 0 && governing(start - 1) == governing(PV.sourceCaret.index))
            --start;
    }
    // Done in both cases, so an exact match also takes in the following runs of the same special.
    while (end < last && governing(end + 1) == governing(start))
        ++end;
    // The old marks are taken off while PV.selection still holds the old ends.
    DVI_Hide_Selection(0);
    if (PV.source.clearSelection) PV.source.clearSelection();
    int32_t ends[2] = {start, end};
    for (int n = 0; n < 2; ++n) {
        const StopPoint &p = PV.stopPoints[ends[n]];
        // Starts from the caret so that the fields not set below have its values.
        PV.selection.ends[n] = PV.sourceCaret;
        PV.selection.ends[n].fileSpecial = p.fileSpecial;
        PV.selection.ends[n].line = p.line;
        PV.selection.ends[n].column = p.column;
        PV.selection.ends[n].index = ends[n];
    }
    Toggle_Selection(start, end);
    PV.selection.shown = 1;
    Selection_Changed("DVI_Search");
}

// Places the window's caret at the source caret's point. Mode 1 first scrolls the point into view;
// other modes leave the page where it is.
void View_Set_SP_Caret(int mode) {
    if (!PV.window.editable() || PV.sourceCaret.index < 0 || PV.stopPointCount <= 0) return;
    const StopPoint &p = PV.stopPoints[std::min(PV.sourceCaret.index, PV.stopPointCount - 1)];
    const PageLayout &l = *Get_Page_Layout();
    int32_t e = p.extent;
    if (mode == 1) {
        int32_t scroll = -1;
        // Keeps 8 pixels free above the glyph. With scrollY 100, y 5 and extent 10, the new scroll
        // is 87.
        if (p.y - e - 8 < 0) {
            scroll = std::max(l.scrollY + p.y - e - 8, 0);
            LogMessage("Set_SP_Caret: ", "Move Up");
        } else if (!(p.y + e / 3 + 8 < l.clientHeight)) {
            // A third of the extent is allowed for below the point. With scrollY 100, y 595,
            // extent 12 and a client height of 600, the new scroll is 107.
            scroll = l.scrollY + e / 3 + p.y - l.clientHeight + 8;
            LogMessage("Set_SP_Caret: ", "Move Down");
        }
        if (scroll >= 0) {
            // The integer division gives the row of the current page: page 5 with one extra column
            // is in row 2.
            int32_t rows = l.currentPage / (l.extraColumns + 1);
            PV.window.scroll(0, 0, scroll + rows * l.totalHeight);
        }
    }
    // Clamped again after the scroll, since painting can record the stop points anew.
    const StopPoint &q = PV.stopPoints[std::min(PV.sourceCaret.index, PV.stopPointCount - 1)];
    // The caret reaches a third of the extent below the point: extent 12 gives a height of 16,
    // from y - 12 to y + 4.
    PV.window.moveCaret(q.x - 1, q.y - q.extent, 2, q.extent * 4 / 3);
}

// Rebuilds the selected text as UTF-8 from the glyph codes, guessing blanks and line ends from
// where the runs stand. The record at the upper end is not included.
std::string Selected_Page_Text() {
    if (!PV.selection.shown) return {};
    // Indexed by code point from 0xFB00 to 0xFB06, so the order is fixed: 0xFB01 gives "fi".
    static const char *const kLigatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    int32_t from = std::max(std::min(PV.selection.ends[0].index, PV.selection.ends[1].index), 0);
    int32_t to = std::min(std::max(PV.selection.ends[0].index, PV.selection.ends[1].index),
                          std::min(PV.stopPointCount, kStopPointsMax - 1));
    std::string text;
    for (int32_t i = from; i < to; ++i) {
        const StopPoint &p = PV.stopPoints[i];
        if (p.code == kStopPointEndOfRun) {
            // Runs end at blanks but also inside words (a source position of its own, a kern):
            // a blank is where the next glyph stands apart from the run's end.
            int32_t n = i + 1;
            while (n < PV.stopPointCount - 1 && PV.stopPoints[n].code == kStopPointVirtual)
                ++n;
            const StopPoint &next = PV.stopPoints[n];
            // The next glyph is on a new line when its top is below this run's end. From y 100, a
            // glyph at y 114 with extent 10 starts a line (104), while one lowered to y 103
            // doesn't (93). On the same line, an extent of 20 makes a gap of 4 pixels a blank but
            // not one of 2.
            if (next.y - next.extent > p.y)
                text += '\n';
            else if (float(next.x - p.x) > kWordGap * float(p.extent))
                text += ' ';
            continue;
        }
        if (p.code == kStopPointVirtual) continue;
        // Codes below 256 go through the character table; higher ones are taken as Unicode as they
        // are.
        uint32_t c = p.code < 256 ? PV.charToUnicode[p.code] : p.code;
        if (c >= 0xFB00 && c <= 0xFB06) {
            text += kLigatures[c - 0xFB00];
        } else if (c < 0x80) {
            text += char(c);
        } else if (c < 0x800) {
            // Two bytes: U+00E9 becomes C3 A9.
            text += char(0xC0 | c >> 6), text += char(0x80 | (c & 63));
        } else {
            // Three bytes: U+2013 becomes E2 80 93.
            text += char(0xE0 | c >> 12), text += char(0x80 | (c >> 6 & 63));
            text += char(0x80 | (c & 63));
        }
    }
    return text;
}
