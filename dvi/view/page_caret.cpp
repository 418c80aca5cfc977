// The page caret over the stop points: moves by character, word, line and row, the hit test
// of a point, the page selection, deletion of source text from the page, the link under the
// pointer and the position history.
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view_state.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr int64_t kNearHit = 1000, kWideHit = 100000000;
constexpr int32_t kRowReach = 1000;

bool Terminator(int32_t i) {
    return PV.stopPoints[i].code == kStopPointEndOfRun;
}

bool SameSource(int32_t a, int32_t b) {
    return PV.stopPoints[a].line == PV.stopPoints[b].line &&
           PV.stopPoints[a].column == PV.stopPoints[b].column;
}

int32_t SP_Prev_Char(int32_t i) {
    int32_t j = i - 1;
    while (j > 0 && PV.stopPoints[j].line == 0)
        --j;
    if (j < 0 || PV.stopPoints[j].line <= 0) return i;
    while (j > 0 && SameSource(j - 1, j))
        --j;
    return j;
}

int32_t SP_Next_Char(int32_t i) {
    int32_t last = PV.stopPointCount - 1, j = std::min(i + 1, last);
    while (j < last && SameSource(j, i))
        ++j;
    while (j < last && PV.stopPoints[j].line == 0)
        ++j;
    return j;
}

int32_t SP_Prev_Word(int32_t i) {
    int32_t j = i;
    if (j > 0 && Terminator(j - 1) && PV.stopPoints[j - 1].line) --j;
    for (j = j - 1; j > 0 && !(Terminator(j - 1) && PV.stopPoints[j].line); --j) {
    }
    j = std::max(j, 0);
    return PV.stopPoints[j].line > 0 ? j : i;
}

int32_t SP_Next_Word(int32_t i) {
    int32_t j = i + 1;
    while (j < PV.stopPointCount - 1 && !(Terminator(j - 1) && PV.stopPoints[j].line))
        ++j;
    if (j < PV.stopPointCount - 1 && Terminator(j) && PV.stopPoints[j].line) ++j;
    return j < PV.stopPointCount && PV.stopPoints[j].line > 0 ? j : i;
}

bool SamePlace(int32_t a, int32_t b) {
    return SameSource(a, b) && PV.stopPoints[a].fileSpecial == PV.stopPoints[b].fileSpecial;
}

SourceSpot Spot(int32_t i) {
    return {PV.stopPoints[i].fileSpecial, PV.stopPoints[i].line, PV.stopPoints[i].column};
}

// The misspelled word around stop point i: its neighbours with the mark and the same parity.
void MarkMisspelledWord(int32_t i) {
    auto same = [i](int32_t j) {
        return (PV.stopPoints[j].flags & kStopPointMisspelled) &&
               (PV.stopPoints[j].flags & kStopPointParity) ==
                   (PV.stopPoints[i].flags & kStopPointParity);
    };
    int32_t a = i, b = i;
    while (a > 0 && same(a - 1))
        --a;
    while (b + 1 < PV.stopPointCount && same(b + 1))
        ++b;
    MisspelledRegionRecord &r = PV.misspelledRegion;
    r.set = 1;
    r.start = Spot(a);
    r.end = Spot(std::min(b + 1, PV.stopPointCount - 1));
    r.length = 0;
    auto add = [](char16_t u) {
        MisspelledRegionRecord &word = PV.misspelledRegion;
        if (word.length < kMisspelledWordMax) word.word[word.length++] = u;
    };
    for (int32_t k = a; k <= b; ++k) {
        uint16_t code = PV.stopPoints[k].code;
        if (code == kStopPointEndOfRun || code == '-') continue;
        char16_t u = code < 256 ? char16_t(PV.charToUnicode[code]) : char16_t(code);
        if (u >= kFirstLigature && u <= kLastLigature)
            for (const char *c = kLigatureLetters[u - kFirstLigature]; *c; ++c)
                add(char16_t(*c));
        else
            add(u);
    }
}

int Move(int32_t target, int mode) {
    if (target < 0 || target >= PV.stopPointCount || target == PV.sourceCaret.index) return 0;
    return DVI_Update_Caret(target, mode);
}

int LineWalk(int direction, int mode) {
    if (PV.sourceCaret.index < 0 || PV.sourceCaret.index >= PV.stopPointCount) return 0;
    int32_t target = PV.sourceCaret.index, x = PV.stopPoints[PV.sourceCaret.index].x;
    for (int32_t j = PV.sourceCaret.index + direction; j >= 0 && j < PV.stopPointCount;
         j += direction) {
        const StopPoint &p = PV.stopPoints[j];
        if (p.line <= 0) continue;
        if (direction < 0 ? p.x < x : p.x > x) {
            target = j, x = p.x;
        } else if (p.x != x) {
            break;
        }
    }
    return Move(target, mode);
}

int RowWalk(int direction, int mode) {
    if (PV.sourceCaret.index < 0 || PV.sourceCaret.index >= PV.stopPointCount) return 0;
    const StopPoint &c = PV.stopPoints[PV.sourceCaret.index];
    int32_t best = -1, bestDistance = kRowReach;
    for (int32_t j = direction < 0 ? 0 : PV.sourceCaret.index + 1;
         direction < 0 ? j < PV.sourceCaret.index : j < PV.stopPointCount; ++j) {
        const StopPoint &p = PV.stopPoints[j];
        if (p.line <= 0) continue;
        bool beyond = direction < 0 ? p.y < c.y - c.extent : p.y - p.extent > c.y;
        if (!beyond) continue;
        int32_t distance = std::abs(p.x - c.x) + std::abs(p.y - c.y);
        if (distance < bestDistance) bestDistance = distance, best = j;
    }
    return best >= 0 ? Move(best, mode) : 0;
}

int DeleteSelection(int cut) {
    PV.sourceCaret.index = PV.selection.ends[0].index;
    if (DVI_Delete_Region(PV.selection.ends[0].index, PV.selection.ends[1].index, cut) <= 0) {
        (void)PS_runstringcustom("(Can't delete incomplete syntax construction.) BellMsg");
        return 0;
    }
    return 1;
}

} // namespace

int DVI_Caret_Left(int mode) {
    if (PV.sourceCaret.index <= 0) return 0;
    int32_t j = SP_Prev_Char(PV.sourceCaret.index);
    return PV.stopPoints[j].line > 0 ? Move(j, mode) : 0;
}

int DVI_Caret_Right(int mode) {
    if (PV.sourceCaret.index + 1 >= PV.stopPointCount) return 0;
    int32_t j = SP_Next_Char(std::max(PV.sourceCaret.index, int32_t(0)));
    return PV.stopPoints[j].line > 0 ? Move(j, mode) : 0;
}

int DVI_Caret_Word_Left(int mode) {
    return PV.sourceCaret.index > 0 ? Move(SP_Prev_Word(PV.sourceCaret.index), mode) : 0;
}

int DVI_Caret_Word_Right(int mode) {
    return PV.sourceCaret.index >= 0 && PV.sourceCaret.index + 1 < PV.stopPointCount
               ? Move(SP_Next_Word(PV.sourceCaret.index), mode)
               : 0;
}

int DVI_Caret_Line_Start(int mode) {
    return LineWalk(-1, mode);
}

int DVI_Caret_Line_End(int mode) {
    return LineWalk(1, mode);
}

int DVI_Caret_Up(int mode) {
    return RowWalk(-1, mode);
}

int DVI_Caret_Down(int mode) {
    return RowWalk(1, mode);
}

int32_t SP_Hit_Test(int32_t x, int32_t y, int wide) {
    PV.atomicRegion.set = 0;
    PV.misspelledRegion.set = 0;
    int64_t limit = wide ? kWideHit : kNearHit;
    int32_t best = -1;
    for (int32_t i = 0; i < PV.stopPointCount; ++i) {
        const StopPoint &p = PV.stopPoints[i];
        int64_t dx = p.x - x, dy = p.y - y, d = dx * dx + dy * dy;
        if (d < limit) limit = d, best = i;
    }
    if (best >= 0 && PV.stopPoints[best].line == 0) best = SP_Prev_Char(best);
    // A graphic object's box runs from its x to the next record's.
    for (int32_t i = 0; i + 1 < PV.stopPointCount; ++i) {
        const StopPoint &p = PV.stopPoints[i], &n = PV.stopPoints[i + 1];
        if (p.code != kStopPointVirtual || x < p.x || x > n.x || y <= p.y - p.extent || y > p.y)
            continue;
        if (n.fileSpecial == p.fileSpecial) PV.atomicRegion = {1, Spot(i), Spot(i + 1)};
        return 2 * x < p.x + n.x ? i : i + 1;
    }
    if (best < 0) return -1;
    const StopPoint &p = PV.stopPoints[best];
    if (p.flags & kStopPointMisspelled) MarkMisspelledWord(best);
    int32_t a = -1, b = -1;
    if (x > p.x && best + 1 < PV.stopPointCount)
        a = best, b = best + 1;
    else if (x < p.x && best > 0)
        a = best - 1, b = best;
    if (a >= 0 && SamePlace(a, b)) {
        while (a > 0 && SamePlace(a - 1, a))
            --a;
        while (b + 1 < PV.stopPointCount && SamePlace(b, b + 1))
            ++b;
        PV.atomicRegion = {1, Spot(a), Spot(std::min(b + 1, PV.stopPointCount - 1))};
    }
    return best;
}

int32_t SP_Row_Hit(int32_t x, int32_t y) {
    // The row: the stop point with a source whose band from its top to its baseline lies
    // nearest to y; then the one of that baseline nearest to x.
    int32_t row = -1;
    int64_t rowDistance = INT64_MAX;
    for (int32_t i = 0; i < PV.stopPointCount; ++i) {
        const StopPoint &p = PV.stopPoints[i];
        if (p.line <= 0) continue;
        int64_t top = int64_t(p.y) - p.extent;
        int64_t d = y < top ? top - y : y > p.y ? int64_t(y) - p.y : 0;
        if (d < rowDistance) rowDistance = d, row = i;
    }
    if (row < 0) return -1;
    int32_t best = row;
    int64_t bestDistance = INT64_MAX;
    for (int32_t i = 0; i < PV.stopPointCount; ++i) {
        const StopPoint &p = PV.stopPoints[i];
        if (p.line <= 0 || p.y != PV.stopPoints[row].y) continue;
        int64_t d = std::abs(int64_t(p.x) - x);
        if (d < bestDistance) bestDistance = d, best = i;
    }
    return best;
}

int DVI_Set_Caret_At(int32_t x, int32_t y) {
    int32_t i = SP_Hit_Test(x, y, 0);
    return i >= 0 ? DVI_Update_Caret(i, -1) : 0;
}

int DVI_Delete_Region(int32_t from, int32_t to, int cut) {
    for (int k = 0; k < 2; ++k) {
        int32_t i = k ? to : from;
        if (i < 0 || i >= PV.stopPointCount || !PV.stopPoints[i].fileSpecial ||
            PV.stopPoints[i].line < 1 || PV.stopPoints[i].column < 0) {
            LogMessage(k ? "DELETE-WARNING: Second Stop Point has no defined source"
                         : "DELETE-WARNING: First Stop Point has no defined source");
            return 0;
        }
    }
    if (PV.stopPoints[from].fileSpecial != PV.stopPoints[to].fileSpecial) {
        LogMessage("DELETE-WARNING: Can't delete not continuous stuff");
        return 0;
    }
    return PV.source.deleteSource ? PV.source.deleteSource(from, to, cut) : 1;
}

int DVI_Delete_Backward(int cut, int word) {
    if (!DVI_Has_Stop_Points()) return 0;
    if (PV.selection.shown) return DeleteSelection(cut);
    if (PV.sourceCaret.index <= 0) return 0;
    int32_t from = word ? SP_Prev_Word(PV.sourceCaret.index) : SP_Prev_Char(PV.sourceCaret.index);
    return DVI_Delete_Region(from, PV.sourceCaret.index, cut) > 0;
}

int DVI_Delete_Forward(int cut, int word) {
    if (!DVI_Has_Stop_Points()) return 0;
    if (PV.selection.shown) return DeleteSelection(cut);
    if (cut) return 1;
    if (PV.sourceCaret.index < 0 || PV.sourceCaret.index >= PV.stopPointCount - 1) return 0;
    int32_t to = word ? SP_Next_Word(PV.sourceCaret.index) : SP_Next_Char(PV.sourceCaret.index);
    return DVI_Delete_Region(PV.sourceCaret.index, to, cut) > 0;
}

void Selection_Changed(const char *label) {
    LogMessage("Selection changed by ", label);
    int32_t count = ps::operand_count();
    if (!ps::push_bool(PV.selection.shown != 0)) (void)PS_runstringcustom("EnableRegionCommands");
    if (ps::operand_count() > count) ps::pop_to(count);
}

void DVI_Hide_Selection(int announce) {
    if (!PV.selection.shown) return;
    Toggle_Selection(PV.selection.ends[0].index, PV.selection.ends[1].index);
    PV.selection.shown = 0;
    if (announce) Selection_Changed("DVI_Hide_Selection");
}

int DVI_Has_Stop_Points() {
    return PV.stopPointCount > 0;
}

int DVI_Has_Selection() {
    return PV.selection.shown != 0;
}

int32_t Find_Hyperlink_At(int32_t x, int32_t y, char *text, int32_t size) {
    if (size > 0) text[0] = 0;
    for (int32_t i = 0; i < PV.regionCount; ++i) {
        const HyperRegion &r = PV.windowRegions[i];
        if (r.kind == 6 || x < r.left || x > r.right || y < r.top || y > r.bottom) continue;
        if (Dvi.kept.current && size > 0 &&
            !DVI_Read_Special(Dvi.kept.current, r.offset, text, size))
            text[0] = 0;
        return r.kind;
    }
    return 0;
}

void Update_Hyperlink_At(int32_t x, int32_t y) {
    PV.hyperlink = Find_Hyperlink_At(x, y, PV.hyperlinkText, sizeof PV.hyperlinkText);
}

void Push_DVIState() {
    if (!Dvi.kept.current) return;
    if (int(PV.history.size()) >= kPositionHistoryMax) PV.history.erase(PV.history.begin());
    const PageLayout &l = *Get_Page_Layout();
    PV.history.push_back({Dvi.kept.current, l.currentPage, l.zoom, l.scrollX, l.scrollY,
                          l.pageWidth, l.pageHeight, l.totalWidth, l.totalHeight});
}

void Pop_DVIState() {
    if (PV.history.empty()) {
        LogMessage("WARNING: ", "No records in history stack");
        return;
    }
    DviPosition p = PV.history.back();
    PV.history.pop_back();
    PageLayout &l = *Get_Page_Layout();
    bool changed = p.document != Dvi.kept.current;
    Dvi.kept.current = p.document;
    l.currentPage = p.page;
    l.zoom = p.zoom;
    l.scrollX = p.scrollX;
    l.scrollY = p.scrollY;
    Compute_Page_Layout();
    Refocus_View(nullptr);
    if (changed) {
        Dvi.kept.current->cacheState = 2;
        Reload_Outline(Dvi.kept.current);
    }
    New_Page("Pop_DVIState");
}
