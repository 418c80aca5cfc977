// The page view: the window that shows the pages of the current DVI document (TeXView), its
// layout, zoom and scrolling, painting with the page cache, the page caret and selection over
// the stop points, input turned into engine events, and the PSDvi operator module.
#pragma once

#include "dvi/document/dvi.h"
#include "graphics/color.h"
#include "graphics/hooks.h"
#include "graphics/text.h"

#include <cstdint>
#include <string>
#include <vector>

struct PSOperatorModule;

namespace ps {
struct OperatorCall;
}

namespace gdi {
class DC;
}

// --- the page layout ---
struct PageLayout {
    int32_t currentPage; // page shown at the top (first page of the top row)
    float zoom;
    float pixelsPerPoint; // at zoom 1
    float milsPerPoint;
    int32_t margin;       // pixels around the pages
    int32_t pageGap;      // pixels between two columns
    int32_t shadow;       // width of the page shadow
    int32_t extraColumns; // 0 one column, 1 two
    int32_t continuous;   // pages follow each other; 0 one page (row) at a time
    int32_t pageWidth, pageHeight;
    int32_t scrollX, scrollY; // scrollY within the current row
    int32_t totalWidth, totalHeight;
    int32_t clientWidth, clientHeight;
};

inline constexpr float kMinZoom = 0.025f;
inline constexpr float kMaxZoomPixels = 32000; // widest page in pixels
inline constexpr int kDviColorSlots = 64;

PageLayout *Get_Page_Layout();
void Init_Page_Layout();
void Compute_Page_Layout();
void Page_Pixel_Size(float zoom, int32_t *width, int32_t *height);
void Clamp_Scroll_Position();
void Set_Zoom_Factor(float zoom);
void Zoom_About_Centre(float zoom);
void Fit_Zoom_Factor(int ignored, int kind);
// point: (x, y) in zoom-1 pixels of the page, or null for the present scroll position.
void Refocus_View(const float *point);
void DVIScrollUpdateBars(PageLayout *layout);
void Refresh_View_Rect(int32_t x, int32_t y, int32_t w, int32_t h);
void Update_Preview();
void Refresh_Scroll_Bars();
void Shift_Stop_Points(int32_t dx, int32_t dy);
void Jump_To(int32_t page, float top);
int Show_Pointer_Position(int32_t x, int32_t y);

// Colour slots (0-63): packed 0x00BBGGRR; 0 for a slot outside or never set.
PackedColor Get_DVI_Color(int n);
void Set_DVI_Color(int n, int red, int green, int blue);
PackedColor Selection_Xor_Colour();

// --- stop points, the source caret and the page selection ---
// A page-to-source record: where a glyph set on the screen stands and the source position that
// produced it. The shows of a draw report where they drew its glyph (its GlyphMarks).
struct StopPoint {
    int32_t x, y;        // device coordinates
    uint16_t code;       // character code; kStopPointEndOfRun, kStopPointVirtual
    uint16_t extent;     // 0 while not yet written
    int32_t flags;       // bit 0 misspelled, 1 mathematics, 2 run parity; from bit 3 the DVI
                         // offset of the governing source special
    int32_t fileSpecial; // DVI offset of the special that named the source file, 0 for none
    int32_t line, column;
};
inline constexpr uint16_t kStopPointEndOfRun = 0xFFFF;
inline constexpr uint16_t kStopPointVirtual = 0xFFFE;
inline constexpr uint16_t kStopPointExtent = 10;
inline constexpr int32_t kStopPointsMax = 16384;
// What the shows report of the glyphs of a draw, into the stop points a draw records into (the
// context, a StopPoint array of kStopPointsMax); installed as Dvi.kept.pageView.glyphMarks.
extern const GlyphMarkHooks StopPointMarks;
// Stop point flags below the governing special's offset.
inline constexpr int32_t kStopPointMisspelled = 1, kStopPointMath = 2, kStopPointParity = 4;

// A source position on the pages: source file special, line, column; page and index within
// the page; index in the window's stop points.
struct SourceCaretRecord {
    int32_t fileSpecial, line, column;
    int32_t page, pageIndex;
    int32_t index;
};

struct PageSelectionRecord {
    int32_t shown;
    SourceCaretRecord ends[2]; // 0 the anchor, 1 the moving end
    char file[256];
};

// Records a run of characters (in place of DVI_Set_Chars, which it calls) while the screen
// is painted; the h after the run.
int32_t Add_Stop_Points(TeXFontRecord *font, int32_t scale, const int32_t *chars, int32_t count,
                        int32_t high, int32_t h, int32_t v);
int Search_StopPoint(SourceCaretRecord *position, const char *file);
int Search_Selection(const char *file);
// The nearest stop points before and after a source position (the same one for an exact
// match); the index between them is stored in the position.
int Find_Source_Matchers(SourceCaretRecord *position, int32_t *before, int32_t *after);
// Source to page: the caret and the selection on the stop points of PV.sourceCaret.
void DVI_Search();
int DVI_Update_Caret(int32_t index, int mode);
// Places the page caret on PV.sourceCaret.index; mode 1 scrolls it into the window.
void View_Set_SP_Caret(int mode);

// Caret moves, hit test, selection and on-page deletion.
int DVI_Caret_Left(int mode);
int DVI_Caret_Right(int mode);
int DVI_Caret_Word_Left(int mode);
int DVI_Caret_Word_Right(int mode);
int DVI_Caret_Line_Start(int mode);
int DVI_Caret_Line_End(int mode);
int DVI_Caret_Up(int mode);
int DVI_Caret_Down(int mode);
// The stop point nearest to (x, y); sets PV.atomicRegion and PV.misspelledRegion from what lies
// there.
int32_t SP_Hit_Test(int32_t x, int32_t y, int wide);
// The stop point with a source on the row nearest to y, nearest to x on it; -1 when no stop
// point has a source. A drag that leaves the glyphs selects up to their row's end.
int32_t SP_Row_Hit(int32_t x, int32_t y);
// A source range: file special, line and column of its start and of its end.
struct SourceSpot {
    int32_t fileSpecial, line, column;
};
struct AtomicRegionRecord {
    int32_t set;
    SourceSpot start, end;
};
inline constexpr int kMisspelledWordMax = 63;
struct MisspelledRegionRecord {
    int32_t set;
    SourceSpot start, end;
    char16_t word[kMisspelledWordMax];
    int32_t length;
};
int DVI_Set_Caret_At(int32_t x, int32_t y);
int DVI_Delete_Region(int32_t from, int32_t to, int cut);
int DVI_Delete_Backward(int cut, int word);
int DVI_Delete_Forward(int cut, int word);
void Selection_Changed(const char *label);
void DVI_Hide_Selection(int announce);
int DVI_Has_Stop_Points();
int DVI_Has_Selection();
int32_t Find_Hyperlink_At(int32_t x, int32_t y, char *text, int32_t size);
void Update_Hyperlink_At(int32_t x, int32_t y);
void Push_DVIState();
void Pop_DVIState();
// Follows an html link special (its text is changed).
void Follow_Hyperlink(char *special);

// Display switches (bits of the option "Show").
inline constexpr int kShowSwitches = 15;
inline constexpr int kShowLinkBoxes = 0, kShowPageCache = 4, kShowSourceMarkers = 5,
                     kShowPointerFromBottom = 13;
bool Show_Flag(int n);

// --- painting and the page cache ---
struct DisplayedPageRecord {
    int32_t page;
    int32_t firstStopPoint;
    int32_t x0, y0, x1, y1;
    float paperWidth, paperHeight;
};
inline constexpr int kDisplayedPagesMax = 32;

inline constexpr int kPageCacheSlots = 33;
inline constexpr int kPageCacheEntriesMax = 31;
inline constexpr float kPageCacheZoomLimit = 4.0f;

int32_t PageCache_Find(int32_t page, int32_t width, int32_t height);
int32_t PageCache_Get(int32_t page, int32_t width, int32_t height);
void PageCache_Invalidate(const char *reason, int32_t from);
int PageCache_Squeeze();
void PageCache_Free(int32_t index);
int32_t PageCache_Count();
// The pixels of entry i, null when it has none.
gdi::DC *PageCache_Bitmap(int32_t i);
// The page entry i holds, -1 when it holds none.
int32_t PageCache_Page(int32_t i);

class TeXView;
void Display_Paint(TeXView *view, gdi::DC &dc);
int Draw_Page(TeXView *view, gdi::DC &dc, int32_t pw, int32_t ph, int32_t page,
              const int32_t *origin);
// The highlight of the stop points from .. to - 1, drawn with XOR (twice removes it).
void Draw_Selection_Rects(gdi::DC &dc, int32_t from, int32_t to, PackedColor colour);
void Draw_Selection_On_View(int32_t from, int32_t to, PackedColor colour);
void Toggle_Selection(int32_t a, int32_t b);
int App_Paint(gdi::DC &dc, int intoCache, int32_t page, const int32_t *origin);
void App_PaintPage(int32_t page, float zoom, const int32_t *origin);
void App_PaintEnd();
int SP_Index_From_Page(SourceCaretRecord *record);
int SP_Index_To_Page(SourceCaretRecord *record);

// --- the current document ---
DviDocument *Set_Current_Document(DviDocument *document);
// Reads the current document again when its file changed (dvi_reload): its cached page images
// are dropped and the page shown is kept within the new pages. 1 when it was read again.
int Reread_Current_Document();

// --- the PSDvi operator module ---
// The rows of a build: the editor-bearing program's, or a viewer's, whose rows of the source
// side (atomicregion, misspelledregion, dvi.hyperlink, dvi.export, with.dvi.catcodes) raise
// unregistered and whose dvi.inmath is always false.
enum class PSDviRows { kEditor, kViewer };
PSOperatorModule PSDvi_Module(PSDviRows rows);
void New_Page(const char *label);
int Goto_Label(const char *label);
int DVI_Search_Text(const void *text, int32_t length, int unicode, const uint16_t *map);

// --- the PSPreview operator module: zoom, colours, layout, margins, cache, exports ---
PSOperatorModule PSPreview_Module();
// The links of the last page image that App_SavePage wrote: region kind, the offset of the
// special that opened it, its box in the image's pixels.
struct PageImageLink {
    int32_t kind, special;
    int32_t left, top, right, bottom;
};
// Writes a page (from 0) at a zoom (above 20: dots per inch) as an image file, cropped to its ink
// when asked; 1 when written.
int App_SavePage(int32_t page, float zoom, bool crop, const char *file);
// Writes a page image to a file in the format of its extension, with crop only the pixels that
// differ from the background, whose box (x0, y0, x1, y1) it leaves in box: true when written.
// The window installs the toolkit's writer; without one no page image is written.
using PageImageWriter = bool (*)(gdi::DC &bitmap, const char *file, bool crop,
                                 PackedColor background, int32_t box[4]);
void Set_Page_Image_Writer(PageImageWriter writer);
// The text of the stop points of the shown page selection: a line feed at a run's end when the
// next run starts below it, a blank when it starts apart from it on the line; ligatures spelled
// out. Empty without a selection.
std::string Selected_Page_Text();

// --- the program's source side ---
// What the page view asks of the source editor and the typesetting link. Only the program that
// has them installs it (dvi/view/source_side.h); without it the page view shows DVI files: no
// page is typeset on demand, a page position leads into no editor buffer, pages get no spelling
// marks and no virtual stop points, and there is no math bar. A slot left null is not called.
struct PageSourceHooks {
    // Typesetting on demand: whether the document's engine can make more pages; making them
    // until the page exists (1 when it does).
    bool (*canContinue)(const DviDocument *document);
    int (*continueToPage)(DviDocument *document, int32_t page);
    // The pages shown are being typeset anew between events: the picture painted last stays
    // until they are made, while it shows the same place.
    bool (*typesettingShown)();
    // A page was drawn onto dc, its stop points from first on: the spelling marks and the
    // virtual stop points.
    void (*pageDrawn)(gdi::DC &dc, int32_t first);
    // The pages were painted: the speller's report.
    void (*painted)();
    // The selection's ends no longer stand on their source positions: find them again.
    void (*findSelection)();
    // The editor's selection: whether it can take the page selection from a to b, and its end
    // when the page selection is placed from the source.
    bool (*acceptsSelection)(int32_t a, int32_t b);
    void (*clearSelection)();
    // Deletes the source of the stop points from .. to (one source special's): 1 when deleted,
    // -1 when refused with the bell, 0 when it can't be done.
    int (*deleteSource)(int32_t from, int32_t to, int cut);
    // The math bar follows the caret's mode.
    void (*mathMode)(int math);
    // The caret moved onto stop point index: its source file is logged and the math bar follows
    // it. With a source side, hiding the page selection is announced to the region commands.
    void (*caretMoved)(int32_t index);
    // PSDvi's rows that the editor serves: a source range of the current buffer pushed as
    // line1 col1 line2 col2 [word] true, or false when it is not in it; a procedure run with
    // the speller's case maps; the engine's DVI written as a file (its bytes, 0 when none).
    PSNameId (*pushRegion)(int32_t set, const SourceSpot &start, const SourceSpot &end,
                           const PSObject *word);
    PSNameId (*withSpellerCases)(ps::OperatorCall &call, PSObject procedure);
    int32_t (*exportDvi)(const char *path);
    // The text tool's selection as the source view's region (the ends mapped), and the source
    // view updated to show it.
    int (*mapSelection)();
    void (*showSelection)();
};
// Installs hooks (null members are not called).
void SetPageSourceHooks(const PageSourceHooks &hooks);
// Whether the document's engine can make more pages: never without a source side.
bool Engine_Can_Continue(const DviDocument *document);
// The math bar follows the caret's mode (label: who changed it).
void SetMathToolbarMode(int math, const char *label);

// The document outline: the outline store, which appendoutline, pdfoutline and resetoutline
// fill, and the main frame's outline tree and pane, through hooks the shell installs; without
// them the store reads as empty.
using OutlineVisit = int (*)(int32_t level, const unsigned char *title, int32_t length,
                             const char *destination, void *data);
struct OutlineHooks {
    void (*reset)(); // empties the store
    // Visits the items depth first with their levels; a nonzero visit ends the walk and is
    // returned.
    int (*walk)(OutlineVisit visit, void *data);
    void (*fillTree)(); // rebuilds the frame's outline tree from the store
    void (*showPane)(bool show);
    // Shows the pane once the event at hand has ended: documents open while pages are painted.
    void (*revealPane)();
};
void SetOutlineHooks(const OutlineHooks &hooks);
void Outline_Store_Reset();
int Outline_Store_Walk(OutlineVisit visit, void *data);
bool Outline_Store_Has_Items();
// Fills the outline tree again when the store has items.
void Refresh_Outline_Tree();
void Show_Outline_Pane(bool show);
// After a document's OpenDoc: the tree filled again, and the pane shown when the store has
// items and had none before (a pane the user closed stays closed while the outline lasts).
void Reload_Outline_Tree();

// --- engine events, through the editor's EngineEventHook ---
int32_t Send_Engine_Event(const char *name, int32_t spec, intptr_t a1 = 0, intptr_t a2 = 0,
                          int32_t a3 = 0, int32_t a4 = 0);
