// Painting the page view: the visible pages laid out in the window, each drawn from its cached
// bitmap or through the screen device, with the stop points and regions a page leaves, the
// page frames and shadows, the background, link boxes, the caret and the selection.
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view_state.h"
#include "engine/ostrex.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "kernel/stacks_aside.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace {

// Paints the window's pages and keeps the tables that map pixels back to text. Display_Paint lays
// the pages out and calls Draw_Page for each, which copies a cached bitmap or draws straight to
// the window; both ways reach the device through App_Paint and App_PaintPage. Each page adds its
// stop points and regions to the tables in PV and cuts its area out of PV.background, and what
// remains of that is filled at the end. Caret and selection are turned into page positions before
// the tables are cleared, and back into indexes once the pages are drawn.
constexpr PackedColor kWhite = 0xFFFFFF;
constexpr PackedColor kGrey = 0x808080;
// The frame of a page that TeX could not typeset anew: the sources changed since, and their
// run ended in a fatal error.
constexpr gdi::Color kOutOfDateRed = gdi::rgb(255, 0, 0);
constexpr gdi::Color kSourceMarkerBlue = gdi::rgb(0, 0, 255);

// For the time of a scope, a draw collects its regions into the scratch table and, with points,
// its stop points into the scratch table from none; the window's tables come back at its end.
class ScratchTables {
  public:
    // With points, the draw counts from 0 in the scratch table, as a cached bitmap needs; without,
    // stop points go on into the window's table.
    explicit ScratchTables(bool points)
        : points_(points), windowPoints_(PV.stopPoints), windowCount_(PV.stopPointCount) {
        if (points_) {
            PV.stopPoints = PV.scratchStopPoints;
            PV.stopPointCount = 0;
        }
        // App_PaintPage sets the count it finds through the hook to 0. Aimed at the window's
        // count, that would drop the regions of pages drawn earlier in the same paint.
        PV.scratchRegionCount = 0;
        Dvi.kept.pageView.regions = PV.scratchRegions;
        Dvi.kept.pageView.regionCount = &PV.scratchRegionCount;
    }
    // The scratch arrays keep their contents, but PV.stopPointCount is the window's again, so stop
    // points must be copied out before this runs.
    ~ScratchTables() {
        if (points_) {
            PV.stopPoints = windowPoints_;
            PV.stopPointCount = windowCount_;
        }
        Dvi.kept.pageView.regions = PV.windowRegions;
        Dvi.kept.pageView.regionCount = &PV.regionCount;
    }
    // A second copy would restore the tables a second time, at the wrong moment.
    ScratchTables(const ScratchTables &) = delete;
    ScratchTables &operator=(const ScratchTables &) = delete;

  private:
    bool points_;
    StopPoint *windowPoints_;
    int32_t windowCount_;
};

// "Drawing" in the page field for the time of a scope, the text before it afterwards.
class DrawingStatus {
  public:
    DrawingStatus() : kept_(GetControlText(1000, 306)) { SetControlText(1000, 306, "Drawing"); }
    ~DrawingStatus() { SetControlText(1000, 306, kept_.c_str()); }
    DrawingStatus(const DrawingStatus &) = delete;
    DrawingStatus &operator=(const DrawingStatus &) = delete;

  private:
    std::string kept_;
};

int64_t Milliseconds() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so differences are true
    // durations.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

PackedColor PageColor() {
    PackedColor slot = Get_DVI_Color(7);
    // An unset slot reads as 0, which would paint black pages; hence the look at the flag.
    return PV.colors[7].set ? slot : kWhite;
}

// The drawing of a paint into the window's bitmap, so that a paint onto the picture the last one
// left skips the copies of cached pages and the fills that are there untouched. Any other
// drawing on the bitmap takes its stamp on: then everything is drawn.
class PaintLog {
  public:
    void Begin(gdi::DC &dc) {
        // Without a bitmap there are no pixels to reuse: dc_ stays null, and Draw then passes each
        // drawing straight through.
        dc_ = gdi::ImageWidth(dc) > 0 ? &dc : nullptr;
        ops_.clear();
        drawn_ = gdi::PictureStamp(dc);
        alone_ = true;
        // The stamp End stored is still on the bitmap, so nothing has drawn there since.
        held_ = dc_ && drawn_ == PV.paintedStamp;
    }
    void Copy(gdi::DC &dc, int32_t x, int32_t y, int32_t w, int32_t h, gdi::DC &page) {
        // The source is the stamp of the page's bitmap, so a page drawn anew in its cache counts
        // as a different drawing and is copied again.
        Draw(dc, {{x, y, x + w, y + h}, gdi::PictureStamp(page)},
             [&] { gdi::BitBlt(dc, x, y, w, h, page, 0, 0); });
    }
    void Fill(gdi::DC &dc, int32_t x, int32_t y, int32_t w, int32_t h, PackedColor color) {
        Draw(dc, {{x, y, x + w, y + h}, kFilled | color},
             [&] { gdi::FillPixels(dc, x, y, w, h, color); });
    }
    // Keeps for the next paint what no other drawing of this one covers.
    void End() {
        // Cleared first, so that the early returns leave the next paint nothing to skip.
        PV.paintedStamp = 0;
        PV.paintedDrawings.clear();
        if (!dc_) return;
        Look(*dc_);
        dc_ = nullptr;
        if (!alone_) return;
        // Overlap counts whichever of the two came later, so both are dropped and drawn again next
        // time.
        for (const PaintedDrawing &op : ops_)
            if (std::none_of(ops_.begin(), ops_.end(),
                             [&](const PaintedDrawing &other) { return Covers(other, op); }))
                PV.paintedDrawings.push_back(op);
        PV.paintedStamp = drawn_;
    }

  private:
    // A fill's source: its colour with this bit, apart from every page bitmap's stamp.
    static constexpr uint64_t kFilled = uint64_t(1) << 63;

    // Pixels of b that a draws differently.
    static bool Covers(const PaintedDrawing &a, const PaintedDrawing &b) {
        // Edges are half-open: a rectangle that ends at x = 100 and one that starts there do not
        // overlap. Fills of one colour may overlap, as their order does not show.
        return a.source != b.source && a.place.left < b.place.right &&
               b.place.left < a.place.right && a.place.top < b.place.bottom &&
               b.place.top < a.place.bottom;
    }
    template <typename Drawing> void Draw(gdi::DC &dc, const PaintedDrawing &op, Drawing drawing) {
        if (&dc != dc_) {
            drawing();
            return;
        }
        // Looks before drawing, to catch anything that reached the bitmap since the last drawing
        // made here.
        Look(dc);
        if (!Held(op)) drawing();
        // Recorded even when it was skipped: the pixels are part of this picture, and later
        // overlaps are judged against them.
        ops_.push_back(op);
        // Takes over the stamp of our own drawing, which Look would otherwise treat as foreign.
        drawn_ = gdi::PictureStamp(dc);
    }
    void Look(gdi::DC &dc) {
        // After a foreign drawing, nothing more is skipped in this paint, and End keeps nothing
        // for the next.
        if (gdi::PictureStamp(dc) != drawn_) alone_ = held_ = false;
    }
    // The last paint left this drawing in place and this one drew nothing else over it yet.
    bool Held(const PaintedDrawing &op) const {
        auto same = [&](const PaintedDrawing &c) {
            return c.source == op.source && c.place.left == op.place.left &&
                   c.place.top == op.place.top && c.place.right == op.place.right &&
                   c.place.bottom == op.place.bottom;
        };
        return held_ && std::any_of(PV.paintedDrawings.begin(), PV.paintedDrawings.end(), same) &&
               std::none_of(ops_.begin(), ops_.end(),
                            [&](const PaintedDrawing &other) { return Covers(other, op); });
    }

    gdi::DC *dc_ = nullptr;
    // This paint's drawings in order, those skipped included.
    std::vector<PaintedDrawing> ops_;
    uint64_t drawn_ = 0; // the bitmap's stamp after the last drawing here
    bool alone_ = true;  // nothing else drew on the bitmap during the paint
    bool held_ = false;  // the bitmap holds what the last paint left, as far as this one came
};

PaintLog Painted;

// The edges lie inside the w by h rectangle. Its corners are filled twice in one colour, which
// PaintLog does not count as covering.
void Frame(gdi::DC &dc, int32_t x, int32_t y, int32_t w, int32_t h, PackedColor color) {
    Painted.Fill(dc, x, y, w, 1, color);
    Painted.Fill(dc, x, y + h - 1, w, 1, color);
    Painted.Fill(dc, x, y, 1, h, color);
    Painted.Fill(dc, x + w - 1, y, 1, h, color);
}

// Takes the rectangle (x, y, w, h) out of the background region.
void SubtractFromBackground(int32_t x, int32_t y, int32_t w, int32_t h) {
    const gdi::Rect cut{x, y, x + w, y + h};
    std::vector<gdi::Rect> &pieces = PV.background;
    // Going from the back, the piece moved into the gap and the strips appended have already been
    // tested or lie outside the cut, so none needs another look.
    for (size_t i = pieces.size(); i-- > 0;) {
        const gdi::Rect r = pieces[i];
        if (cut.left >= r.right || cut.right <= r.left || cut.top >= r.bottom ||
            cut.bottom <= r.top)
            continue;
        pieces[i] = pieces.back();
        pieces.pop_back();
        int32_t top = std::max(r.top, cut.top), bottom = std::min(r.bottom, cut.bottom);
        // Strips above and below keep the full width, those at the sides only the height of the
        // cut. Taking (10, 10, 20, 20) out of (0, 0, 100, 100) leaves (0, 0, 100, 10), (0, 20,
        // 100, 100), (0, 10, 10, 20) and (20, 10, 100, 20).
        if (r.top < cut.top) pieces.push_back({r.left, r.top, r.right, cut.top});
        if (cut.bottom < r.bottom) pieces.push_back({r.left, cut.bottom, r.right, r.bottom});
        if (r.left < cut.left) pieces.push_back({r.left, top, cut.left, bottom});
        if (cut.right < r.right) pieces.push_back({cut.right, top, r.right, bottom});
    }
}

// Appends a cached page's regions and stop points to the window's, moved to its origin.
void MergeEntry(const PageCacheEntry &entry, int32_t x, int32_t y) {
    for (const HyperRegion &r : entry.regions) {
        // A full table drops the remaining regions; the page itself still shows.
        if (PV.regionCount >= kHyperRegionMax) break;
        // The cache keeps coordinates relative to the page, so that one entry serves every scroll
        // position; only the copy is moved.
        HyperRegion moved = r;
        moved.left += x, moved.right += x, moved.top += y, moved.bottom += y;
        PV.windowRegions[PV.regionCount++] = moved;
    }
    for (const StopPoint &p : entry.stopPoints) {
        if (PV.stopPointCount >= kStopPointsMax) break;
        StopPoint moved = p;
        moved.x += x, moved.y += y;
        PV.stopPoints[PV.stopPointCount++] = moved;
    }
}

// Counts the end-of-run record behind the last stop point in.
void CountFinalTerminator(int32_t first) {
    // The record sits at the index equal to the count, where the next page's first point would
    // overwrite it. Counting it also carries it into the cache entry. A page that added no points
    // has none to close.
    if (PV.stopPointCount > first && PV.stopPointCount < kStopPointsMax &&
        PV.stopPoints[PV.stopPointCount].code == kStopPointEndOfRun)
        ++PV.stopPointCount;
}

// Draws a page into a cache entry; false when no bitmap could be had.
bool DrawCached(gdi::DC &dc, int32_t pw, int32_t ph, int32_t page, int32_t x, int32_t y) {
    int32_t hit = PageCache_Find(page, pw, ph);
    if (hit < 0) {
        // A page already cached can still be copied while printing, but no new one is drawn.
        if (PrintingFlag) {
            LogMessage("WARNING: disabled page cahche - ", "Printing");
            return false;
        }
        if (PV.alwaysRedraw) PageCache_Invalidate("always redraw", 0);
        hit = PageCache_Get(page, pw, ph);
        if (hit < 0) {
            LogMessage("ERROR: disabled page cahche - ", "unallocatable page cache bitmap");
            return false;
        }
        PageCacheEntry &entry = PV.cache[hit];
        gdi::FillPixels(*entry.bitmap, 0, 0, pw, ph, PageColor());
        // Has to stay in force until both tables are copied into the entry below.
        ScratchTables scratch(true);
        {
            DrawingStatus status;
            // Without an origin the page is drawn at the bitmap's own corner, so its points come
            // out relative to the page.
            App_Paint(*entry.bitmap, 1, page, nullptr);
            if (PV.stopPointCount > 0) {
                CountFinalTerminator(0);
                if (PV.source.pageDrawn) PV.source.pageDrawn(*entry.bitmap, 0);
            }
        }
        // The scratch tables are reused by the next page, so the entry takes copies, while the
        // counts still describe this one.
        entry.regions.assign(PV.scratchRegions, PV.scratchRegions + PV.scratchRegionCount);
        entry.stopPoints.assign(PV.scratchStopPoints, PV.scratchStopPoints + PV.stopPointCount);
    }
    PageCacheEntry &entry = PV.cache[hit];
    // On a miss this comes after the drawing, since the bitmap's stamp then names its finished
    // content.
    Painted.Copy(dc, x, y, pw, ph, *entry.bitmap);
    MergeEntry(entry, x, y);
    return true;
}

void DrawDirect(gdi::DC &dc, int32_t pw, int32_t ph, int32_t page, int32_t x, int32_t y) {
    LogMessage("WARNING: Draw immidiatelly to screen");
    // Display_Paint sets this to 1 for each paint; one page drawn directly takes it back.
    PV.cacheOnly = 0;
    if (PrintingFlag) return;
    gdi::FillPixels(dc, x, y, pw, ph, PageColor());
    int32_t first = PV.stopPointCount;
    {
        // Stop points may go straight into the window's table, because the origin already puts
        // them in window coordinates.
        ScratchTables scratch(false);
        DrawingStatus status;
        int32_t origin[2] = {x, y};
        App_Paint(dc, 0, page, origin);
        if (PV.stopPointCount > first) {
            CountFinalTerminator(first);
            if (PV.source.pageDrawn) PV.source.pageDrawn(dc, first);
        }
    }
    // No offset is added, unlike in MergeEntry: these regions were collected at the page's place
    // in the window.
    for (int32_t i = 0; i < PV.scratchRegionCount && PV.regionCount < kHyperRegionMax; ++i)
        PV.windowRegions[PV.regionCount++] = PV.scratchRegions[i];
}

// Places the page selection of the last text search when it lies on this page.
void PlaceFoundText(int32_t page, int32_t first) {
    DviSearch &found = Dvi.search.lastText;
    if (!found.text || PV.textSearchDocument != Dvi.kept.current || found.page != page) return;
    // The search counts only records below kStopPointVirtual. With start 2 and end 4, and a
    // virtual record at the page's index 2, the match runs from index 3 to index 5.
    int32_t real = 0, start = -1, end = -1, last = -1;
    for (int32_t i = first; i < PV.stopPointCount; ++i) {
        if (PV.stopPoints[i].code >= kStopPointVirtual) continue;
        if (real == found.start && start < 0) start = i;
        if (real == found.end) {
            end = i;
            break;
        }
        last = i;
        ++real;
    }
    // The search stays pending here, as its document is not cleared, and a later paint tries
    // again.
    if (start < 0) return;
    // A match that ends the page ends at the point after its last letter, its run's end: the
    // points past the page's are not recorded yet.
    if (end < 0) end = std::min(last + 1, PV.stopPointCount - 1);
    LogMessage("INFO: Set cursor at found position");
    PV.selection.shown = 1;
    for (int k = 0; k < 2; ++k) {
        const StopPoint &p = PV.stopPoints[std::min(k ? end : start, kStopPointsMax - 1)];
        int32_t index = k ? end : start;
        // Both forms are kept: the index within the page outlives a repaint, the one in the
        // window's table serves until then.
        PV.selection.ends[k] = {p.fileSpecial, p.line, p.column, page, index - first, index};
    }
    PV.sourceCaret = PV.selection.ends[1];
    // Marks the match as placed, so that later paints do not set the selection back to it.
    PV.textSearchDocument = nullptr;
    DVI_Update_Caret(PV.selection.ends[1].index, 1);
}

} // namespace

// Returns 0 when there is no such page, which is how Display_Paint's single-column loop finds the
// end.
int Draw_Page(TeXView *, gdi::DC &dc, int32_t pw, int32_t ph, int32_t page, const int32_t *origin) {
    DviDocument *document = Dvi.kept.current;
    if (!document || page < 0) return 0;
    // A live document typesets the page on demand; one from a file has what it has.
    if (page >= document->totalPages && (!document->engineBuffer || !PV.source.continueToPage ||
                                         !PV.source.continueToPage(document, page)))
        return 0;
    int32_t x = origin[0], y = origin[1];
    int32_t first = PV.stopPointCount;
    // Recorded before the drawing, so the first stop point is the count as it stands now, the
    // place where this page's points begin.
    if (PV.displayedPageCount < kDisplayedPagesMax) {
        PV.displayedPages[PV.displayedPageCount++] = {page,
                                                      first,
                                                      x,
                                                      y,
                                                      x + pw,
                                                      y + std::abs(ph),
                                                      PV.graphicsLayout.size[0],
                                                      PV.graphicsLayout.size[1]};
    }
    // Large pages skip the cache. The area is computed in 64 bits, since the product of two
    // int32_t values may not fit in 32.
    bool cached = PV.pageCacheBudget > 0 && PV.layout.zoom < kPageCacheZoomLimit &&
                  int64_t(pw) * ph < PV.pageCacheBudget;
    if (!cached || !DrawCached(dc, pw, ph, page, x, y)) DrawDirect(dc, pw, ph, page, x, y);
    // A point without an extent takes that of the point before it, so that caret and selection
    // have a height there. Index 0 has no predecessor, hence the start at 1.
    for (int32_t i = std::max(first, 1); i < PV.stopPointCount; ++i)
        if (PV.stopPoints[i].extent == 0) PV.stopPoints[i].extent = PV.stopPoints[i - 1].extent;
    bool outOfDate = document->engineBuffer && document->engineBuffer->outOfDate;
    Frame(dc, x - 1, y - 1, pw + 2, ph + 2, outOfDate ? kOutOfDateRed : 0);
    // Frame and shadow leave the background as well, or the fill at the end of the paint would
    // cover them.
    SubtractFromBackground(x - 1, y - 1, pw + 2, ph + 2);
    int32_t s = PV.layout.shadow;
    // With a shadow of 5 the strips start 5 pixels to the right and 5 down, which gives the look
    // of a raised sheet.
    Painted.Fill(dc, x - 1 + s, y + ph + 1, pw + 2, s, kGrey);
    SubtractFromBackground(x - 1 + s, y + ph + 1, pw + 2, s);
    Painted.Fill(dc, x + pw + 1, y - 1 + s, s, ph + 2, kGrey);
    SubtractFromBackground(x + pw + 1, y - 1 + s, s, ph + 2);
    // Closes the last page: each page's points end where the next entry's begin, and the SP_Index
    // functions read that entry for the last page too.
    PV.displayedPages[PV.displayedPageCount].firstStopPoint = PV.stopPointCount;
    // Needs the page's stop points in the window's table, so it comes last.
    PlaceFoundText(page, first);
    return 1;
}

void Display_Paint(TeXView *view, gdi::DC &dc) {
    // The toolkit may ask for a paint while this one runs. A nested one would clear the tables in
    // use, so it is only counted, and made good at the end.
    if (PV.paintDepth > 0) {
        LogMessage("ERROR: Suspended nested WM_PAINT ...");
        ++PV.suspendedPaints;
        return;
    }
    int64_t start = Milliseconds();
    // Only a document read from a file is checked; one with an engine buffer gets its pages from
    // there.
    if (Dvi.kept.current && !Dvi.kept.current->engineBuffer &&
        DVI_File_Changed(Dvi.kept.current) == 1)
        Reread_Current_Document();
    PV.paintDepth = 1;
    PV.suspendedPaints = 0;
    Painted.Begin(dc);
    PV.regionCount = 0;
    // Must run while the tables of the last paint still stand. An index into them means nothing
    // once they are refilled, but a page and the index within it do.
    SP_Index_To_Page(&PV.sourceCaret);
    if (PV.selection.shown) {
        SP_Index_To_Page(&PV.selection.ends[0]);
        SP_Index_To_Page(&PV.selection.ends[1]);
    }
    PV.stopPointCount = 0;
    PV.displayedPageCount = 0;
    // With no page drawn, this entry is the end mark and must read 0.
    PV.displayedPages[0].firstStopPoint = 0;
    PV.collectMode = 1;
    PageLayout &l = PV.layout;
    int32_t w = gdi::ImageWidth(dc), h = gdi::ImageHeight(dc);
    PV.background.assign(1, {0, 0, w, h});
    // Comes after a possible reread, which may have changed the layout, and before the scroll
    // position is used.
    Clamp_Scroll_Position();
    int32_t pw = l.pageWidth, ph = l.pageHeight, m = l.margin, g = l.pageGap;
    int32_t x = -l.scrollX, y = -l.scrollY;
    PV.cacheOnly = 1;
    DviDocument *document = Dvi.kept.current;
    int32_t pages = document ? document->totalPages : 0;
    int32_t page = l.currentPage;
    if (document && l.extraColumns > 0) {
        // Odd indexes stand on the left: current page 4 shows 3 and 4, and page 0 becomes -1,
        // which is not drawn, and 0.
        if (page % 2 == 0) --page; // page 0 stands alone in the right column
        for (; page < pages; page += 2) {
            int32_t left[2] = {x + m, y + m}, right[2] = {x + m + pw + g, y + m};
            if (page >= 0) Draw_Page(view, dc, pw, ph, page, left);
            if (page + 1 < pages) Draw_Page(view, dc, pw, ph, page + 1, right);
            y += ph + 2 * m;
            if (!l.continuous || y >= h) break;
        }
    } else if (document) {
        // No test against the page count, because a live document may typeset further pages while
        // Draw_Page asks for them.
        for (;; ++page) {
            int32_t origin[2] = {x + m, y + m};
            if (!Draw_Page(view, dc, pw, ph, page, origin)) break;
            y += ph + 2 * m;
            if (!l.continuous || y >= h) break;
        }
    }
    if (PV.source.painted) PV.source.painted();
    gdi::Color face = PV.window.buttonFace();
    for (const gdi::Rect &r : PV.background)
        Painted.Fill(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, face);
    if (Show_Flag(kShowLinkBoxes))
        for (int32_t i = 0; i < PV.regionCount; ++i) {
            const HyperRegion &r = PV.windowRegions[i];
            if (r.border)
                Frame(dc, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, r.border);
        }
    // An index below -1 names no point. It becomes -1 and the caret takes one step right from
    // there, now that the new points are known.
    if (PV.sourceCaret.index < -1) {
        LogMessage("WARNING: ", "DVI_Move_Forward( 0 );");
        PV.sourceCaret.index = -1;
        DVI_Caret_Right(0);
    } else {
        SP_Index_From_Page(&PV.sourceCaret);
    }
    if (PV.selection.shown) {
        // Fails when the page of either end is no longer displayed; the selection is then given
        // up.
        bool ok =
            SP_Index_From_Page(&PV.selection.ends[0]) && SP_Index_From_Page(&PV.selection.ends[1]);
        if (ok) {
            for (const SourceCaretRecord &end : PV.selection.ends) {
                const StopPoint &p = PV.stopPoints[std::clamp(end.index, 0, kStopPointsMax - 1)];
                // The document may have been typeset anew, so the same index can now be another
                // letter. The line and column kept with the end reveal that, and the selection is
                // searched for again.
                if (p.line != end.line || p.column != end.column) {
                    LogMessage("INFO: SPIndex of Selection is mismatched ...");
                    if (PV.source.findSelection) PV.source.findSelection();
                    break;
                }
            }
            // The XOR goes to the bitmap directly, not through Painted, so the next paint draws
            // everything afresh. If it skipped the page copies, the inverted pixels would remain
            // and the next XOR would wipe the selection out.
            Draw_Selection_Rects(dc,
                                 std::min(PV.selection.ends[0].index, PV.selection.ends[1].index),
                                 std::max(PV.selection.ends[0].index, PV.selection.ends[1].index),
                                 Selection_Xor_Colour());
        } else {
            PV.selection.shown = 0;
            Selection_Changed("disabled due to losted page at Display_Paint");
        }
    }
    // Without stop points the upper bound would be -1, below the lower one, hence the maximum.
    PV.sourceCaret.index =
        std::clamp(PV.sourceCaret.index, int32_t(0), std::max(PV.stopPointCount - 1, int32_t(0)));
    if (PV.stopPointCount > 0 && Search_StopPoint(&PV.sourceCaret, nullptr))
        PV.inMath = (PV.stopPoints[PV.sourceCaret.index].flags >> 1) & 1;
    if (Show_Flag(kShowSourceMarkers) && (PV.sourceMarkers[0] >= 0 || PV.sourceMarkers[1] >= 0)) {
        const HyperRegion *found[2] = {nullptr, nullptr};
        int32_t ordinal = 0;
        for (int32_t i = 0; i < PV.regionCount; ++i) {
            const HyperRegion &r = PV.windowRegions[i];
            if (r.kind != kRegionSource) continue;
            // The markers are ordinals among the source regions only, not indexes into the table.
            if (ordinal == PV.sourceMarkers[0]) found[0] = &r;
            if (ordinal == PV.sourceMarkers[1]) {
                found[1] = &r;
                break;
            }
            ++ordinal;
        }
        if (found[1]) {
            const HyperRegion *b = found[1];
            if (!found[0] || found[0] == b) {
                Frame(dc, b->left, b->top, b->right - b->left, b->bottom - b->top,
                      kSourceMarkerBlue);
            } else {
                // Two regions are marked by two frames of equal height, from the top of the upper
                // to the bottom of the lower, each half as wide as its region and on the outer
                // side. Regions at 0..100 and 200..300 get frames at 0..50 and 250..300.
                const HyperRegion *upper = found[0]->top <= b->top ? found[0] : b;
                const HyperRegion *lower = upper == b ? found[0] : b;
                int32_t top = upper->top, height = lower->bottom - upper->top;
                int32_t uw = (upper->right - upper->left) / 2,
                        lw = (lower->right - lower->left) / 2;
                bool leftFirst = upper->left < lower->left;
                Frame(dc, leftFirst ? upper->left : upper->left + uw, top, uw, height,
                      kSourceMarkerBlue);
                Frame(dc, leftFirst ? lower->left + lw : lower->left, top, lw, height,
                      kSourceMarkerBlue);
            }
        }
    }
    PV.collectMode = 0;
    if (PV.sourceCaret.index > 0 && PV.sourceCaret.index < PV.stopPointCount && view) {
        const StopPoint &p = PV.stopPoints[PV.sourceCaret.index];
        // The caret starts one extent above the point and reaches a third below it: an extent of
        // 12 gives a height of 16.
        PV.window.shiftCaret(p.x, p.y - p.extent, p.extent * 4 / 3);
    }
    int64_t took = Milliseconds() - start;
    if (took >= 1) LogFormat("WM_PAINT: ", "in %d ms", int(took));
    SetMathToolbarMode(PV.inMath, "Display_Paint");
    // Comes after the last drawing, so that the stamp kept covers the whole picture.
    Painted.End();
    // Lowered before the refresh below, or a paint that the refresh sets off at once would be
    // suspended again.
    PV.paintDepth = 0;
    if (PV.suspendedPaints > 0) {
        LogMessage("WARNING: Recover suspended WM_PAINT's ...");
        Refresh_View_Rect(0, 0, 0, 0);
        LogMessage("WARNING: Recover suspended WM_PAINT's - ", "After Refresh()");
        PV.suspendedPaints = 0;
    }
}

int App_Paint(gdi::DC &dc, int intoCache, int32_t page, const int32_t *origin) {
    // A device still selected means that a paint is under way. Selecting another would pull it
    // from under that one, so this paint gives up with 0.
    if (GC.Dev) {
        const char *name = Driver_GetName(GC.Dev);
        LogMessage("WARNING: App_Paint locked (nested painting) by driver ",
                   name ? name : "UNKNOWN");
        return 0;
    }
    if (intoCache) {
        ++PV.cacheDrawingDepth;
        int32_t w = gdi::ImageWidth(dc), h = gdi::ImageHeight(dc);
        LogFormat("INFO: Image_Cache_Valid_Rect - ", "x=%d, y=%d, w=%d, h=%d <- dc.GetSize", 0, 0,
                  int(w), int(h));
        PV.validRect[0] = 0, PV.validRect[1] = 0, PV.validRect[2] = w, PV.validRect[3] = h;
    }
    GC.Dev = Driver_SelectDisplay(&dc);
    if (GC.Dev)
        App_PaintPage(page, PV.layout.zoom, origin);
    else
        LogMessage("ERROR: Not found Display Device");
    if (intoCache) --PV.cacheDrawingDepth;
    // Runs even when no device was found. A device left in GC.Dev would make the test at the top
    // turn away every later paint.
    App_PaintEnd();
    return 1;
}

void App_PaintPage(int32_t page, float zoom, const int32_t *origin) {
    int64_t start = Milliseconds();
    PV.graphicsLayout.page = page;
    DviDocument *document = Dvi.kept.current;
    if (document && page >= 0 && page < document->totalPages) {
        if (PV.stopPointCount < kStopPointsMax) PV.stopPoints[PV.stopPointCount].column = -1;
        *Dvi.kept.pageView.regionCount = 0;
        DVI_Reset_Source_Position();
        PV.lastFont = nullptr;
        PV.pageCharacters = 0;
        // A paint may come while an operator runs (the toolkit draws when the status bar
        // changes during a TeX run): the page starts on empty stacks and gives its caller's back.
        kernel::StacksAside aside;
        // Works on the stacks that the line above set up; without it, this would clear those of an
        // interrupted operator.
        PS_resetdictstack();
        if (document->pageOffsets && document->pageOffsets[page] <= 0) {
            // A page the document does not hold yet: the start-up file draws what it likes.
            if (GC.Dev && GC.Dev->BeginPage) GC.Dev->BeginPage(page, zoom, origin);
            // Remembered so that whatever DVIPageFault leaves behind can be popped. The minimum
            // below covers the case where it took more than it was given.
            int32_t count = ps::operand_count();
            // The pushes return 0 on success, so the procedure runs only with its three operands
            // in place. The last tells an offset of exactly 0 from a negative one.
            if (!ps::push_string(document->path, true) && !ps::push_integer(page) &&
                !ps::push_bool(document->pageOffsets[page] == 0))
                (void)PS_runstringcustom("DVIPageFault");
            ps::pop_to(std::min(count, ps::operand_count()));
            if (GC.Dev && GC.Dev->EndPage) GC.Dev->EndPage();
        } else {
            DVI_Paint_Page(document, page, origin);
        }
    }
    LogFormat("AppPaint: ", "Page %d in %d ms", int(page), int(Milliseconds() - start));
}

void App_PaintEnd() {
    // The context belongs to the caller, so the device lets go of it before it is released.
    if (GC.Dev && GC.Dev->AttachDC) GC.Dev->AttachDC(nullptr);
    GC_ReleaseDevice();
}

int SP_Index_From_Page(SourceCaretRecord *record) {
    for (int32_t i = 0; i < PV.displayedPageCount; ++i) {
        if (PV.displayedPages[i].page != record->page) continue;
        int32_t first = PV.displayedPages[i].firstStopPoint,
                next = PV.displayedPages[i + 1].firstStopPoint;
        // Stays within the page: with points 40 to 59, a page index of 25 gives 59. On a page
        // without points the result is its first index.
        record->index = std::min(first + std::max(record->pageIndex, 0), std::max(next - 1, first));
        return 1;
    }
    return 0;
}

int SP_Index_To_Page(SourceCaretRecord *record) {
    for (int32_t i = 0; i < PV.displayedPageCount; ++i) {
        int32_t first = PV.displayedPages[i].firstStopPoint,
                next = PV.displayedPages[i + 1].firstStopPoint;
        // A page without points has equal bounds and is passed over.
        if (record->index >= first && record->index < next) {
            record->page = PV.displayedPages[i].page;
            record->pageIndex = record->index - first;
            return 1;
        }
    }
    // An index on no displayed page falls back to the start of the first one, and the 0 returned
    // tells the caller so.
    record->pageIndex = 0;
    record->page = PV.displayedPageCount > 0 ? PV.displayedPages[0].page : 0;
    return 0;
}

void Draw_Selection_Rects(gdi::DC &dc, int32_t from, int32_t to, PackedColor colour) {
    from = std::max(from, 0);
    // The loop reads the record after each point, so it must stop one short of the table's end.
    to = std::min(to, std::min(PV.stopPointCount, kStopPointsMax - 1));
    bool pending = false;
    int32_t px = 0, py = 0, pw = 0, ph = 0;
    auto flush = [&] {
        if (pending) gdi::XorPixels(dc, px, py, pw, ph, colour);
        pending = false;
    };
    for (int32_t i = from; i < to; ++i) {
        const StopPoint &a = PV.stopPoints[i], &n = PV.stopPoints[i + 1];
        // The next point is not further right on the same line, so the pending rectangle ends
        // here. Unless the run ends, a small shift up or down within the letter's height, as at an
        // index, is still drawn.
        if (!(n.x > a.x && n.y == a.y)) {
            flush();
            if (a.code == kStopPointEndOfRun || n.y - n.extent > a.y || n.y < a.y - a.extent)
                continue;
        }
        int32_t x = a.x, y = a.y - a.extent - 1, w = n.x - a.x, h = a.extent + 2;
        // Neighbours of equal height are joined: 10 pixels at x = 100 and 8 at x = 110 become one
        // rectangle of 18, which takes one XOR instead of two.
        if (pending && py == y && ph == h && px + pw == x) {
            pw += w;
            continue;
        }
        flush();
        pending = true;
        px = x, py = y, pw = w, ph = h;
    }
    flush();
}

void Toggle_Selection(int32_t a, int32_t b) {
    // The XOR undoes itself, so the same call shows the selection and removes it, provided the
    // colours have not changed in between.
    Draw_Selection_On_View(std::min(a, b), std::max(a, b), Selection_Xor_Colour());
}
