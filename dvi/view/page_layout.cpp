// The page layout: page size in pixels at the zoom, one or two columns, margins, the scroll
// position and its clamping, zooming about the window's centre, refocusing on a page point,
// jumps to a page, the pointer's position on a page; the colour slots; and the hooks through which
// graphics and the DVI reader read the view.
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view_state.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Holds the page view's state and derives from paper size and zoom how large the pages are, how
// far they scroll and which page point lies where. Init_Page_Layout and Set_Zoom_Factor run
// Compute_Page_Layout, which fills both PV.layout and the copy in PV.graphicsLayout that devices
// read. A zoom that keeps its place takes the centre point first, changes the zoom, then scrolls
// the point back. The hooks mostly hand out pointers into PV, so graphics and the DVI reader see
// later changes without another call.
PageViewState PV;

namespace {

// An inch has 72.27 TeX points but 72 PostScript points, so paper 612 points wide reads as about
// 614.3.
constexpr double kPointsPerTeXPoint = 72.27 / 72;

// Two pixels per point at zoom 1 come to 144 dots per inch. The window's size is 0 here and has to
// be put back by whoever copies this.
constexpr PageLayout kInitialLayout = {
    .currentPage = 0,
    .zoom = 1,
    .pixelsPerPoint = 2,
    .milsPerPoint = 1000.0f / 72,
    .margin = 8,
    .pageGap = 8,
    .shadow = 5,
    .extraColumns = 0,
    .continuous = 1,
    .pageWidth = 0,
    .pageHeight = 0,
    .scrollX = 0,
    .scrollY = 0,
    .totalWidth = 0,
    .totalHeight = 0,
    .clientWidth = 0,
    .clientHeight = 0,
};

float PaperWidth() {
    return PV.graphicsLayout.size[0];
}
float PaperHeight() {
    return PV.graphicsLayout.size[1];
}

// The page point at the window's centre, in zoom-1 pixels.
void CentrePoint(float point[2]) {
    const PageLayout &l = PV.layout;
    // The margin does not grow with the zoom, so it comes off before the division. A window 600
    // wide, scrolled to 92 with margin 8 at zoom 2, gives (300 + 92 - 8) / 2 = 192.
    point[0] = (float(l.clientWidth / 2 + l.scrollX) - float(l.margin)) / l.zoom;
    point[1] = (float(l.clientHeight / 2 + l.scrollY) - float(l.margin)) / l.zoom;
}

int32_t ComputeLayoutHook() {
    Compute_Page_Layout();
    return PV.layout.pageHeight;
}

PackedColor ColorHook(int n) {
    return Get_DVI_Color(n);
}

} // namespace

PageLayout *Get_Page_Layout() {
    return &PV.layout;
}

void Init_Page_Layout() {
    // The window's size is no default: it is kept across the reset, as nothing here could compute
    // it again.
    int32_t width = PV.layout.clientWidth, height = PV.layout.clientHeight;
    PV.layout = kInitialLayout;
    PV.layout.clientWidth = width, PV.layout.clientHeight = height;
    Compute_Page_Layout();
}

// Answers for any zoom without touching the layout; fractions of a pixel are cut off.
void Page_Pixel_Size(float zoom, int32_t *width, int32_t *height) {
    const PageLayout &l = PV.layout;
    *width = int32_t(l.pixelsPerPoint * PaperWidth() * zoom);
    *height = int32_t(l.pixelsPerPoint * PaperHeight() * zoom);
}

// Has to run after a change of zoom, paper or columns. It leaves the scroll position alone, so
// that may lie out of range until it is clamped.
void Compute_Page_Layout() {
    PageLayout &l = PV.layout;
    l.pageWidth = int32_t(l.pixelsPerPoint * PaperWidth() * l.zoom);
    l.pageHeight = int32_t(l.zoom * (l.pixelsPerPoint * PaperHeight()));
    // Two columns of 600 pixels with gap and margin 8 make 608 + 16 + 600 = 1224.
    l.totalWidth = (l.pageWidth + l.pageGap) * l.extraColumns + 2 * l.margin + l.pageWidth;
    l.totalHeight = l.pageHeight + 2 * l.margin;
    // What the devices read: the page in pixels at the resolution of this zoom.
    PV.graphicsLayout.width = l.pageWidth;
    PV.graphicsLayout.height = l.pageHeight;
    PV.graphicsLayout.page = l.currentPage;
    PV.graphicsLayout.dpi = l.pixelsPerPoint * 72 * l.zoom;
}

void Clamp_Scroll_Position() {
    PageLayout &l = PV.layout;
    if (l.totalWidth < l.clientWidth) {
        // A negative position centres narrow content: 800 pixels in a window of 1000 give -100,
        // and painting starts at x = 100.
        l.scrollX = (l.totalWidth - l.clientWidth) / 2;
    } else {
        l.scrollX = std::clamp(l.scrollX, 0, l.totalWidth - l.clientWidth);
    }
    // This is the bare page height, so the page can move up until only a strip as high as the
    // margin is left, with the next page below it.
    int32_t height = l.totalHeight - 2 * l.margin;
    l.scrollY = std::clamp(l.scrollY, 0, std::max(height, 0));
}

void Set_Zoom_Factor(float zoom) {
    PageLayout &l = PV.layout;
    // The zoom at which the page is kMaxZoomPixels wide.
    float highest = kMaxZoomPixels / (l.pixelsPerPoint * PaperWidth());
    float z = std::clamp(zoom, kMinZoom, highest);
    // Comparisons with a NaN are false, so std::clamp hands it back unchanged.
    if (!(z == z)) z = 1; // a NaN
    if (z != zoom)
        LogFormat("Set New Zoom Factor: ", "%f (%f truncated by %f..%f)", double(z), double(zoom),
                  double(kMinZoom), double(highest));
    else
        LogFormat("Set New Zoom Factor: ", "%f", double(z));
    l.zoom = z;
    Compute_Page_Layout();
    if (Dvi.kept.current) Dvi.kept.current->zoom = z;
}

void Zoom_About_Centre(float zoom) {
    float point[2];
    // Must come before the zoom changes, since the point is computed by dividing by the current
    // one.
    CentrePoint(point);
    Set_Zoom_Factor(zoom);
    PageLayout &l = PV.layout;
    // The inverse of CentrePoint: point 192 at zoom 3 in a window of 600 gives 8 + 576 - 300 =
    // 284. Display_Paint clamps the result before it draws.
    l.scrollX = int32_t(float(l.margin) + point[0] * l.zoom - float(l.clientWidth / 2));
    l.scrollY = int32_t(float(l.margin) + point[1] * l.zoom - float(l.clientHeight / 2));
    DVIScrollUpdateBars(&l);
    Refresh_View_Rect(0, 0, 0, 0);
}

void Fit_Zoom_Factor(int, int kind) {
    PageLayout &l = PV.layout;
    // Margins and gaps keep their size at every zoom, so they are taken off first. A window of
    // 1224 with two columns leaves 600 for each page; a page 1200 wide at zoom 1 then gets zoom
    // 0.5.
    float width = float(l.clientWidth - 2 * l.margin - l.extraColumns * l.pageGap) /
                  float(l.extraColumns + 1) / (l.pixelsPerPoint * PaperWidth());
    float height = float(l.clientHeight - 2 * l.margin) / (l.pixelsPerPoint * PaperHeight());
    // Kind 1 fits the width, 2 the height, any other value the whole page.
    float z = kind == 1 ? width : kind == 2 ? height : std::min(width, height);
    float point[2];
    CentrePoint(point);
    Set_Zoom_Factor(z);
    Refocus_View(point);
    Refresh_View_Rect(0, 0, 0, 0);
}

// Brings a page point, in CentrePoint's units, to the window's centre, stepping at most one page
// on or back when the target lies beyond this one. With null it only clamps the present position
// and updates the bars.
void Refocus_View(const float *point) {
    PageLayout &l = PV.layout;
    bool continuous = l.continuous && Dvi.kept.current;
    // In a continuous view the next page fills the window, so scrolling may run on; otherwise it
    // stops where the bottom meets the window's edge.
    int32_t limit = continuous ? l.totalHeight : l.totalHeight - l.clientHeight;
    int32_t target = l.scrollY;
    if (point) {
        int64_t y = int64_t(float(l.margin) + point[1] * l.zoom - float(l.clientHeight / 2));
        LogFormat("Y Refocus: ", "%d %ld, %d < %d ", int(point[1]), long(y), int(y), int(limit));
        // Half the range leaves room to add or subtract the limit without overflow.
        target = int32_t(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2));
        if (continuous) {
            if (target > limit && (Engine_Can_Continue(Dvi.kept.current) ||
                                   l.currentPage + 1 < Dvi.kept.current->totalPages)) {
                LogMessage("WARNING: ", "Adjust focus to next page");
                ++l.currentPage;
                New_Page("SetScrollRanges");
                // With a limit of 1000, a target of 1100 becomes 97 on the next page; in the other
                // branch -100 becomes 903 on the page before.
                target -= limit + 3;
            } else if (target < 0 && l.currentPage > 0) {
                LogMessage("WARNING: ", "Adjust focus to previous page");
                --l.currentPage;
                New_Page("SetScrollRanges");
                target += limit + 3;
            }
        }
    }
    // A page shorter than the window makes the limit negative, and std::clamp needs its bounds in
    // order.
    l.scrollY = std::clamp(target, 0, std::max(limit, 0));
    int32_t x = l.scrollX;
    if (point) {
        int64_t tx = int64_t(float(l.margin) + point[0] * l.zoom - float(l.clientWidth / 2));
        LogFormat("X Refocus: ", "%d %ld, %d < %d", int(point[0]), long(tx), int(tx),
                  int(l.totalWidth - l.clientWidth));
        x = int32_t(std::clamp<int64_t>(tx, INT32_MIN / 2, INT32_MAX / 2));
    }
    l.scrollX = std::clamp(x, 0, std::max(l.totalWidth - l.clientWidth, 0));
    DVIScrollUpdateBars(&l);
}

void Refresh_Scroll_Bars() {
    DVIScrollUpdateBars(Get_Page_Layout());
}

void Shift_Stop_Points(int32_t dx, int32_t dy) {
    // The loop includes the record just behind the last point, because Draw_Selection_Rects reads
    // it as the neighbour of that point.
    for (int32_t i = 0; i <= PV.stopPointCount && i < kStopPointsMax; ++i) {
        PV.stopPoints[i].x += dx;
        PV.stopPoints[i].y += dy;
    }
    for (int32_t i = 0; i < PV.displayedPageCount; ++i) {
        PV.displayedPages[i].x0 += dx, PV.displayedPages[i].x1 += dx;
        PV.displayedPages[i].y0 += dy, PV.displayedPages[i].y1 += dy;
    }
}

void Jump_To(int32_t page, float top) {
    LogFormat("Jumps to: ", "Page=%d, Top=%d", int(page), int(top));
    PageLayout &l = *Get_Page_Layout();
    l.currentPage = page;
    New_Page("Jump_To");
    // The top is in points: 100 at 2 pixels per point and zoom 1.5 is 300. It is set after
    // New_Page so that the jump has the last word.
    l.scrollY = int32_t(top * l.pixelsPerPoint * l.zoom);
    DVIScrollUpdateBars(&l);
}

// Returns the index of the page under the pointer, or -1 with both fields emptied.
int Show_Pointer_Position(int32_t x, int32_t y) {
    for (int32_t i = 0; i < PV.displayedPageCount; ++i) {
        const DisplayedPageRecord &d = PV.displayedPages[i];
        if (x < d.x0 || x > d.x1 || y < d.y0 || y > d.y1) continue;
        int32_t n = Dvi.kept.current ? Dvi.kept.current->totalPages : 0;
        int32_t c = Dvi.kept.current && d.page < n ? Dvi.kept.current->pageCounters[d.page] : 0;
        char text[64];
        // The page's counter is added when it differs from its place: the fifth of 20 pages with
        // counter 3 reads "3(5) / 20", with counter 5 "5 / 20".
        if (d.page >= n || c == d.page + 1)
            snprintf(text, sizeof text, "%d / %d", int(d.page + 1), int(n));
        else
            snprintf(text, sizeof text, "%d(%d) / %d", int(c), int(d.page + 1), int(n));
        // The engine can typeset more, so the total is not final.
        if (Engine_Can_Continue(Dvi.kept.current))
            strncat(text, "+", sizeof text - strlen(text) - 1);
        SetControlText(1000, 306, text);
        double w = std::max(d.x1 - d.x0, 1), h = std::max(d.y1 - d.y0, 1);
        double px = (x - d.x0) * d.paperWidth / w * kPointsPerTeXPoint;
        double py = (y - d.y0) * d.paperHeight / h * kPointsPerTeXPoint;
        if (Show_Flag(kShowPointerFromBottom))
            py = -((d.y1 - y) * d.paperHeight / h * kPointsPerTeXPoint);
        double s = d.paperWidth / w;
        // The decimals follow what one pixel is worth: at 0.25 points a pixel one decimal is
        // shown.
        const char *format = s <= 0.05  ? "%4.2f,%4.2f pt"
                             : s <= 0.5 ? "%4.1f,%4.1f pt"
                                        : "%4.0f,%4.0f pt";
        snprintf(text, sizeof text, format, px, py);
        SetControlText(1000, 307, text);
        return d.page;
    }
    SetControlText(1000, 306, "");
    SetControlText(1000, 307, "");
    return -1;
}

// An unset slot reads as 0, the same as black; whoever must tell them apart looks at the slot's
// set flag.
PackedColor Get_DVI_Color(int n) {
    if (n < 0 || n >= kDviColorSlots || !PV.colors[n].set) return 0;
    return PV.colors[n].color;
}

void Set_DVI_Color(int n, int red, int green, int blue) {
    if (n < 0 || n >= kDviColorSlots) return;
    // Red is the lowest byte: (255, 128, 0) packs to 0x0080FF.
    PV.colors[n].color =
        PackedColor(red & 255) | PackedColor(green & 255) << 8 | PackedColor(blue & 255) << 16;
    PV.colors[n].set = true;
}

// Applied to a pixel of slot 7 it gives slot 8, and applied again gives slot 7 back. 0xFFFFFF and
// 0x99CCFF make 0x663300.
PackedColor Selection_Xor_Colour() {
    return (Get_DVI_Color(8) ^ Get_DVI_Color(7)) & 0xFFFFFF;
}

bool Show_Flag(int n) {
    return n >= 0 && n < kShowSwitches && (PV.showFlags >> n & 1);
}

void PageView_Install_Hooks() {
    PageViewHook.layout = &PV.graphicsLayout;
    PageViewHook.zoom = &PV.deviceZoom;
    PageViewHook.drawingKind = &PV.collectMode;
    PageViewHook.traceState = &PV.traceState;
    PageViewHook.cachingDepth = &PV.cacheDrawingDepth;
    PageViewHook.computeLayout = ComputeLayoutHook;
    PageViewHook.layoutChanged = nullptr;
    PageViewHook.color = ColorHook;
    PageViewHook.pageNumber = [](int32_t index) {
        bool positions = (PV.showFlags & kDviPhysicalPages) != 0;
        return Dvi.kept.current ? DVI_Page_Number(Dvi.kept.current, index, positions) : index + 1;
    };
    Dvi.kept.pageView.collectMode = &PV.collectMode;
    Dvi.kept.pageView.showFlags = &PV.showFlags;
    // ScratchTables points these two elsewhere during a draw and then restores exactly these
    // targets, so a change here needs one there.
    Dvi.kept.pageView.regions = PV.windowRegions;
    Dvi.kept.pageView.regionCount = &PV.regionCount;
    Dvi.kept.pageView.sourcePosition = &PV.sourcePosition;
    Dvi.kept.pageView.addStopPoints = Add_Stop_Points;
    Dvi.kept.pageView.glyphMarks = &StopPointMarks;
    // Reads the pointer at each call, because ScratchTables swaps PV.stopPoints; a stored copy
    // would miss the swap.
    Dvi.kept.pageView.glyphContext = [] { return static_cast<void *>(PV.stopPoints); };
    DVI_Set_Open_Hooks({Outline_Store_Reset, &PaintNesting, Reload_Outline_Tree});
}
