// The page view's state: one record, PV.
#pragma once

#include "dvi/view/page_view.h"
#include "platform/gdi/gdi.h"

#include <atomic>
#include <string>
#include <vector>

struct ColorSlot {
    PackedColor color = 0;
    bool set = false;
};

struct PageCacheEntry {
    int32_t valid = 0;
    int32_t page = 0;
    int32_t width = 0, height = 0;
    gdi::DCPtr bitmap;
    std::vector<HyperRegion> regions; // relative to the bitmap
    std::vector<StopPoint> stopPoints;
};

// A drawing of a paint into the window's bitmap: where, and what it drew there (a cached page
// bitmap's picture stamp, or a fill's colour with bit 63).
struct PaintedDrawing {
    gdi::Rect place;
    uint64_t source;
};

// A position of the view in the history.
struct DviPosition {
    DviDocument *document;
    int32_t page;
    float zoom;
    int32_t scrollX, scrollY;
    int32_t pageWidth, pageHeight, totalWidth, totalHeight;
};
inline constexpr int kPositionHistoryMax = 128;

// The speller's word cache: entries of one header unit (length in bits 0-7, the check's result
// in 8-11, bits 12-15 set while used since the last statistics) and the word's units.
inline constexpr int32_t kSpellerCacheUnits = 8192;
struct SpellerWordCache {
    uint16_t units[kSpellerCacheUnits] = {};
    int32_t used = 0;
    int32_t checks = 0, reused = 0, added = 0;
};

// What the page view asks of its window (TeXView), which installs these when it is made and
// takes them back when it goes. Without a window (a tool, a test) nothing is shown: refreshes,
// scroll bars, the selection's highlight, the caret and the bell do nothing, and the button
// face is grey.
struct PageWindowHooks {
    // Asks for a rectangle of the window to be painted; a 0 x 0 one asks for all of it.
    void (*refresh)(int32_t x, int32_t y, int32_t w, int32_t h);
    void (*update)(); // paints what was asked for, now
    // Sets the scroll bars from the layout and reads back the positions they took.
    void (*setScrollBars)(PageLayout *layout);
    // The highlight of stop points from .. to - 1 on the window's backing bitmap, with XOR.
    void (*drawSelection)(int32_t from, int32_t to, PackedColor colour);
    bool (*editable)();                                      // the window has a caret
    void (*scroll)(int horizontal, int kind, int32_t value); // as TeXView::Scroll
    void (*moveCaret)(int32_t x, int32_t y, int32_t width, int32_t height);
    // Moves the caret by (x, y) when height is 0, else to (x, y) with that height.
    void (*shiftCaret)(int32_t x, int32_t y, int32_t height);
    void (*bell)();
    gdi::Color (*buttonFace)(); // the system's button face
    // Copy_Selected_Text: the page selection's text onto the clipboard; 1 when it was put there.
    int (*copySelectedText)();
};

// The hooks' defaults: nothing shown without a window, an empty outline store without the shell.
PageWindowHooks DefaultPageWindowHooks();
OutlineHooks DefaultOutlineHooks();

struct PageViewState {
    PageLayout layout = {};
    // The document and the page count that the vertical scroll range was last made for.
    const DviDocument *scrollDocument = nullptr;
    int32_t scrollPages = 0;
    PageLayoutRecord graphicsLayout = {0, 0, 0, {595, 595}, 144};
    float deviceZoom = 1; // what the devices read as the zoom (BeginPage sets it to 1)
    ColorSlot colors[kDviColorSlots];

    // The window's stop points, and the ones a draw records into (the window's unless a cached
    // page is drawn) with their count.
    StopPoint windowStopPoints[kStopPointsMax + 1] = {};
    StopPoint *stopPoints = windowStopPoints;
    int32_t stopPointCount = 0;
    // The scratch tables a cached page is drawn into.
    StopPoint scratchStopPoints[kStopPointsMax + 1] = {};
    HyperRegion scratchRegions[kHyperRegionMax + 1] = {};
    int32_t scratchRegionCount = 0;
    // The source caret, the page selection and the regions the caret keeps to.
    SourceCaretRecord sourceCaret = {0, 0, -1, 0, 0, -1};
    PageSelectionRecord selection = {};
    AtomicRegionRecord atomicRegion = {};
    MisspelledRegionRecord misspelledRegion = {};
    // The pages on the window, and whether the caret stands in mathematics.
    DisplayedPageRecord displayedPages[kDisplayedPagesMax + 1] = {};
    int32_t displayedPageCount = 0;
    int32_t inMath = 0;
    // The recorder: last font, run parity, v of the last run and h where it ended, characters
    // set on the page.
    TeXFontRecord *lastFont = nullptr;
    int32_t parity = 0;
    int32_t lastV = 0, lastEnd = 0;
    int32_t pageCharacters = 0;

    // Regions of the window (and the scratch table a page is drawn into).
    HyperRegion windowRegions[kHyperRegionMax + 1] = {};
    HyperRegion *regions = windowRegions;
    int32_t regionCount = 0;
    int collectMode = 0;
    uint32_t showFlags = kDefaultShowFlags;
    int traceState = 0;
    SourcePosition sourcePosition = {};

    PageCacheEntry cache[kPageCacheSlots];
    int32_t cacheCount = 0;

    // Paint state.
    int paintDepth = 0;
    int suspendedPaints = 0;
    int cacheOnly = 1;
    int cacheDrawingDepth = 0;
    int32_t validRect[4] = {};
    std::vector<gdi::Rect> background; // the client area less the page frames and shadows drawn
    // What the last paint left in its bitmap: the bitmap's stamp after it (0 when something
    // else drew there during the paint) and its drawings that nothing else drew over.
    uint64_t paintedStamp = 0;
    std::vector<PaintedDrawing> paintedDrawings;
    int32_t sourceMarkers[2] = {-1, -1};
    bool changeFocusByClick = true;
    int32_t hyperlink = 0; // the region value under the pointer, and its special's text
    char hyperlinkText[256] = {};
    bool alwaysRedraw = false;                 // bit 3 of dvi.setpagelayout
    DviDocument *textSearchDocument = nullptr; // of the last text search's hit, until placed

    std::vector<DviPosition> history;
    SpellerWordCache speller;

    int32_t maxPageCache = 1000000;            // of setmaxpagecache
    int32_t pageCacheBudget = 1000000;         // pixels: 0 while the page cache is off
    uint16_t charToUnicode[256] = {};          // the text search's and speller's character map
    std::vector<PageImageLink> pageImageLinks; // of the page image last made
    // The last text search's text, which Dvi.search.lastText points into.
    std::string searchBytes;
    std::u16string searchUnits;

    // What the window, the source side and the shell installed.
    PageWindowHooks window = DefaultPageWindowHooks();
    PageSourceHooks source = {};
    OutlineHooks outline = DefaultOutlineHooks();
    bool outlineHadItems = false; // at the last Reload_Outline_Tree
    PageImageWriter imageWriter = nullptr;

    // The source side's: the sync-preview bar's state, and the document and page that
    // DVI_Context_Message named last.
    int32_t syncBarState = 2;
    const DviDocument *loggedDocument = nullptr;
    int32_t loggedPage = -1000;
    // The cancel window's, shared with its thread: x and y of the client area's bottom right
    // corner, then its width and height; whether the thread was started.
    struct CancelWindow {
        std::atomic<uint64_t> corner{0}, size{0};
        std::atomic<bool> started{false};
    } cancelWindow;
};

extern PageViewState PV;

// Installs hooks; null members take the defaults.
void SetPageWindowHooks(const PageWindowHooks &hooks);

// Installs the page view's members into the graphics and DVI hooks.
void PageView_Install_Hooks();
