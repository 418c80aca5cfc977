// The page caret over the stop points: moves by character, word, line and row, the hit test
// of a point, the page selection, deletion of source text from the page, the link under the
// pointer and the position history.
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
    return StopPoints[i].code == kStopPointEndOfRun;
}

bool SameSource(int32_t a, int32_t b) {
    return StopPoints[a].line == StopPoints[b].line && StopPoints[a].column == StopPoints[b].column;
}

int32_t SP_Prev_Char(int32_t i) {
    int32_t j = i - 1;
    while (j > 0 && StopPoints[j].line == 0)
        --j;
    if (j < 0 || StopPoints[j].line <= 0) return i;
    while (j > 0 && SameSource(j - 1, j))
        --j;
    return j;
}

int32_t SP_Next_Char(int32_t i) {
    int32_t last = StopPointCount - 1, j = std::min(i + 1, last);
    while (j < last && SameSource(j, i))
        ++j;
    while (j < last && StopPoints[j].line == 0)
        ++j;
    return j;
}

int32_t SP_Prev_Word(int32_t i) {
    int32_t j = i;
    if (j > 0 && Terminator(j - 1) && StopPoints[j - 1].line) --j;
    for (j = j - 1; j > 0 && !(Terminator(j - 1) && StopPoints[j].line); --j) {
    }
    j = std::max(j, 0);
    return StopPoints[j].line > 0 ? j : i;
}

int32_t SP_Next_Word(int32_t i) {
    int32_t j = i + 1;
    while (j < StopPointCount - 1 && !(Terminator(j - 1) && StopPoints[j].line))
        ++j;
    if (j < StopPointCount - 1 && Terminator(j) && StopPoints[j].line) ++j;
    return j < StopPointCount && StopPoints[j].line > 0 ? j : i;
}

bool SamePlace(int32_t a, int32_t b) {
    return SameSource(a, b) && StopPoints[a].fileSpecial == StopPoints[b].fileSpecial;
}

SourceSpot Spot(int32_t i) {
    return {StopPoints[i].fileSpecial, StopPoints[i].line, StopPoints[i].column};
}

// The misspelled word around stop point i: its neighbours with the mark and the same parity.
void MarkMisspelledWord(int32_t i) {
    auto same = [i](int32_t j) {
        return (StopPoints[j].flags & kStopPointMisspelled) &&
               (StopPoints[j].flags & kStopPointParity) == (StopPoints[i].flags & kStopPointParity);
    };
    int32_t a = i, b = i;
    while (a > 0 && same(a - 1))
        --a;
    while (b + 1 < StopPointCount && same(b + 1))
        ++b;
    MisspelledRegionRecord &r = MisspelledRegion;
    r.set = 1;
    r.start = Spot(a);
    r.end = Spot(std::min(b + 1, StopPointCount - 1));
    r.length = 0;
    auto add = [](char16_t u) {
        MisspelledRegionRecord &word = MisspelledRegion;
        if (word.length < kMisspelledWordMax) word.word[word.length++] = u;
    };
    for (int32_t k = a; k <= b; ++k) {
        uint16_t code = StopPoints[k].code;
        if (code == kStopPointEndOfRun || code == '-') continue;
        char16_t u = code < 256 ? char16_t(CharToUnicode[code]) : char16_t(code);
        if (u >= kFirstLigature && u <= kLastLigature)
            for (const char *c = kLigatureLetters[u - kFirstLigature]; *c; ++c)
                add(char16_t(*c));
        else
            add(u);
    }
}

int Move(int32_t target, int mode) {
    if (target < 0 || target >= StopPointCount || target == CaretSP) return 0;
    return DVI_Update_Caret(target, mode);
}

int LineWalk(int direction, int mode) {
    if (CaretSP < 0 || CaretSP >= StopPointCount) return 0;
    int32_t target = CaretSP, x = StopPoints[CaretSP].x;
    for (int32_t j = CaretSP + direction; j >= 0 && j < StopPointCount; j += direction) {
        const StopPoint &p = StopPoints[j];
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
    if (CaretSP < 0 || CaretSP >= StopPointCount) return 0;
    const StopPoint &c = StopPoints[CaretSP];
    int32_t best = -1, bestDistance = kRowReach;
    for (int32_t j = direction < 0 ? 0 : CaretSP + 1;
         direction < 0 ? j < CaretSP : j < StopPointCount; ++j) {
        const StopPoint &p = StopPoints[j];
        if (p.line <= 0) continue;
        bool beyond = direction < 0 ? p.y < c.y - c.extent : p.y - p.extent > c.y;
        if (!beyond) continue;
        int32_t distance = std::abs(p.x - c.x) + std::abs(p.y - c.y);
        if (distance < bestDistance) bestDistance = distance, best = j;
    }
    return best >= 0 ? Move(best, mode) : 0;
}

int DeleteSelection(int cut) {
    CaretSP = PageSelection.ends[0].index;
    if (DVI_Delete_Region(PageSelection.ends[0].index, PageSelection.ends[1].index, cut) <= 0) {
        (void)PS_runstringcustom("(Can't delete incomplete syntax construction.) BellMsg");
        return 0;
    }
    return 1;
}

} // namespace

int DVI_Caret_Left(int mode) {
    if (CaretSP <= 0) return 0;
    int32_t j = SP_Prev_Char(CaretSP);
    return StopPoints[j].line > 0 ? Move(j, mode) : 0;
}

int DVI_Caret_Right(int mode) {
    if (CaretSP + 1 >= StopPointCount) return 0;
    int32_t j = SP_Next_Char(std::max(CaretSP, int32_t(0)));
    return StopPoints[j].line > 0 ? Move(j, mode) : 0;
}

int DVI_Caret_Word_Left(int mode) {
    return CaretSP > 0 ? Move(SP_Prev_Word(CaretSP), mode) : 0;
}

int DVI_Caret_Word_Right(int mode) {
    return CaretSP >= 0 && CaretSP + 1 < StopPointCount ? Move(SP_Next_Word(CaretSP), mode) : 0;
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
    AtomicRegion.set = 0;
    MisspelledRegion.set = 0;
    int64_t limit = wide ? kWideHit : kNearHit;
    int32_t best = -1;
    for (int32_t i = 0; i < StopPointCount; ++i) {
        const StopPoint &p = StopPoints[i];
        int64_t dx = p.x - x, dy = p.y - y, d = dx * dx + dy * dy;
        if (d < limit) limit = d, best = i;
    }
    if (best >= 0 && StopPoints[best].line == 0) best = SP_Prev_Char(best);
    // A graphic object's box runs from its x to the next record's.
    for (int32_t i = 0; i + 1 < StopPointCount; ++i) {
        const StopPoint &p = StopPoints[i], &n = StopPoints[i + 1];
        if (p.code != kStopPointVirtual || x < p.x || x > n.x || y <= p.y - p.extent || y > p.y)
            continue;
        if (n.fileSpecial == p.fileSpecial) AtomicRegion = {1, Spot(i), Spot(i + 1)};
        return 2 * x < p.x + n.x ? i : i + 1;
    }
    if (best < 0) return -1;
    const StopPoint &p = StopPoints[best];
    if (p.flags & kStopPointMisspelled) MarkMisspelledWord(best);
    int32_t a = -1, b = -1;
    if (x > p.x && best + 1 < StopPointCount)
        a = best, b = best + 1;
    else if (x < p.x && best > 0)
        a = best - 1, b = best;
    if (a >= 0 && SamePlace(a, b)) {
        while (a > 0 && SamePlace(a - 1, a))
            --a;
        while (b + 1 < StopPointCount && SamePlace(b, b + 1))
            ++b;
        AtomicRegion = {1, Spot(a), Spot(std::min(b + 1, StopPointCount - 1))};
    }
    return best;
}

int32_t SP_Row_Hit(int32_t x, int32_t y) {
    // The row: the stop point with a source whose band from its top to its baseline lies
    // nearest to y; then the one of that baseline nearest to x.
    int32_t row = -1;
    int64_t rowDistance = INT64_MAX;
    for (int32_t i = 0; i < StopPointCount; ++i) {
        const StopPoint &p = StopPoints[i];
        if (p.line <= 0) continue;
        int64_t top = int64_t(p.y) - p.extent;
        int64_t d = y < top ? top - y : y > p.y ? int64_t(y) - p.y : 0;
        if (d < rowDistance) rowDistance = d, row = i;
    }
    if (row < 0) return -1;
    int32_t best = row;
    int64_t bestDistance = INT64_MAX;
    for (int32_t i = 0; i < StopPointCount; ++i) {
        const StopPoint &p = StopPoints[i];
        if (p.line <= 0 || p.y != StopPoints[row].y) continue;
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
        if (i < 0 || i >= StopPointCount || !StopPoints[i].fileSpecial || StopPoints[i].line < 1 ||
            StopPoints[i].column < 0) {
            LogMessage(k ? "DELETE-WARNING: Second Stop Point has no defined source"
                         : "DELETE-WARNING: First Stop Point has no defined source");
            return 0;
        }
    }
    if (StopPoints[from].fileSpecial != StopPoints[to].fileSpecial) {
        LogMessage("DELETE-WARNING: Can't delete not continuous stuff");
        return 0;
    }
    return PV.source.deleteSource ? PV.source.deleteSource(from, to, cut) : 1;
}

int DVI_Delete_Backward(int cut, int word) {
    if (!DVI_Has_Stop_Points()) return 0;
    if (PageSelection.shown) return DeleteSelection(cut);
    if (CaretSP <= 0) return 0;
    int32_t from = word ? SP_Prev_Word(CaretSP) : SP_Prev_Char(CaretSP);
    return DVI_Delete_Region(from, CaretSP, cut) > 0;
}

int DVI_Delete_Forward(int cut, int word) {
    if (!DVI_Has_Stop_Points()) return 0;
    if (PageSelection.shown) return DeleteSelection(cut);
    if (cut) return 1;
    if (CaretSP < 0 || CaretSP >= StopPointCount - 1) return 0;
    int32_t to = word ? SP_Next_Word(CaretSP) : SP_Next_Char(CaretSP);
    return DVI_Delete_Region(CaretSP, to, cut) > 0;
}

void Selection_Changed(const char *label) {
    LogMessage("Selection changed by ", label);
    int32_t count = ps::operand_count();
    if (!ps::push_bool(PageSelection.shown != 0)) (void)PS_runstringcustom("EnableRegionCommands");
    if (ps::operand_count() > count) ps::pop_to(count);
}

void DVI_Hide_Selection(int announce) {
    if (!PageSelection.shown) return;
    Toggle_Selection(PageSelection.ends[0].index, PageSelection.ends[1].index);
    PageSelection.shown = 0;
    if (announce) Selection_Changed("DVI_Hide_Selection");
}

int DVI_Has_Stop_Points() {
    return StopPointCount > 0;
}

int DVI_Has_Selection() {
    return PageSelection.shown != 0;
}

int32_t Find_Hyperlink_At(int32_t x, int32_t y, char *text, int32_t size) {
    if (size > 0) text[0] = 0;
    for (int32_t i = 0; i < PV.regionCount; ++i) {
        const HyperRegion &r = PV.windowRegions[i];
        if (r.kind == 6 || x < r.left || x > r.right || y < r.top || y > r.bottom) continue;
        if (CurrentDocument && size > 0 && !DVI_Read_Special(CurrentDocument, r.offset, text, size))
            text[0] = 0;
        return r.kind;
    }
    return 0;
}

void Update_Hyperlink_At(int32_t x, int32_t y) {
    PV.hyperlink = Find_Hyperlink_At(x, y, PV.hyperlinkText, sizeof PV.hyperlinkText);
}

void Push_DVIState() {
    if (!CurrentDocument) return;
    if (int(PV.history.size()) >= kPositionHistoryMax) PV.history.erase(PV.history.begin());
    const PageLayout &l = *Get_Page_Layout();
    PV.history.push_back({CurrentDocument, l.currentPage, l.zoom, l.scrollX, l.scrollY, l.pageWidth,
                          l.pageHeight, l.totalWidth, l.totalHeight});
}

void Pop_DVIState() {
    if (PV.history.empty()) {
        LogMessage("WARNING: ", "No records in history stack");
        return;
    }
    DviPosition p = PV.history.back();
    PV.history.pop_back();
    PageLayout &l = *Get_Page_Layout();
    bool changed = p.document != CurrentDocument;
    CurrentDocument = p.document;
    l.currentPage = p.page;
    l.zoom = p.zoom;
    l.scrollX = p.scrollX;
    l.scrollY = p.scrollY;
    Compute_Page_Layout();
    Refocus_View(nullptr);
    if (changed) {
        CurrentDocument->cacheState = 2;
        Reload_Outline(CurrentDocument);
    }
    New_Page("Pop_DVIState");
}
