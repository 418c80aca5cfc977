// PSPreview: the page view's zoom, colours, layout, margins, magnification, page cache size,
// exports and page images, for PostScript. Only the rows that read a setting are open to
// documents.
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view_state.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"

#include <cmath>
#include <limits>
#include <string>

namespace {

// Exposes the page view to PostScript as a table of operators. Handlers that take operands check
// types first, copy values out, pop, then act; operand 0 is the top of the stack, and a return of
// 0 means success while anything else names the error. Settings land in the shared PV, Dvi and
// page layout state, which the reading operators push back. One row list yields both the operator
// names and the handlers, and the module record hands these out with the start-up and dispatch
// functions.
constexpr double kDviUnitsPerPoint = 65536;

// Room for the whole list is claimed before the first push, so a full stack gives an error and no
// partial result. Values narrow to float on the way.
PSNameId PushReals(std::initializer_list<double> values) {
    if (PSNameId error = ps::room(int32_t(values.size()))) return error;
    for (double value : values)
        ps::push(PS_makereal(float(value)));
    return 0;
}

PSNameId CopySelectedText(int, ps::OperatorCall &) {
    (void)PV.window.copySelectedText();
    return 0;
}

PSNameId SetDviColor(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    // The slot is on top with the three components below it: 173 214 255 8 setdvicolor calls
    // Set_DVI_Color(8, 173, 214, 255).
    int32_t n = ps::integer(0);
    if (n < 0 || n >= kDviColorSlots) return PSErr.rangecheck;
    Set_DVI_Color(n, ps::integer(3), ps::integer(2), ps::integer(1));
    ps::pop(4);
    return 0;
}

PSNameId CurrentDviColor(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int32_t n = ps::integer(0);
    if (n < 0 || n >= kDviColorSlots) return PSErr.rangecheck;
    // Three results replace one operand, so two more places are enough. Asking before the pop
    // leaves the operand in place on failure.
    if (PSNameId error = ps::room(2)) return error;
    PackedColor c = Get_DVI_Color(n);
    ps::pop(1);
    // The lowest byte goes out first: a packed 0xFFD6AD is pushed as 173 214 255, the order
    // setdvicolor takes.
    for (int shift : {0, 8, 16})
        ps::push(PS_makeint(int32_t(c >> shift & 255)));
    return 0;
}

PSNameId CurrentZoomFactor(int, ps::OperatorCall &) {
    return PushReals({Get_Page_Layout()->zoom});
}

PSNameId SetZoomFactor(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({ps::kNumber})) return error;
    float zoom = float(ps::number(0));
    ps::pop(1);
    Zoom_About_Centre(zoom);
    return 0;
}

PSNameId FitZoomFactor(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    // The kind lies below the ignored operand, and the call takes them the other way round.
    int kind = ps::integer(1), ignored = ps::integer(0);
    ps::pop(2);
    Fit_Zoom_Factor(ignored, kind);
    return 0;
}

PSNameId RedrawPreview(int, ps::OperatorCall &) {
    // During a paint the request is dropped with a log line and still reports success, so the
    // calling program gets no PostScript error.
    if (PV.paintDepth > 0) {
        LogMessage("INFO: redrawpreview rejected because it is in WM_PAINT");
        return 0;
    }
    // Cached pages go before the repaint is asked for, so that the repaint can't show an old
    // image.
    PageCache_Invalidate("redrawpreview", 0);
    Refresh_View_Rect(0, 0, 0, 0);
    return 0;
}

// The effective budget is zero while the show flag is off, but maxPageCache keeps the requested
// figure. Run this again after changing maxPageCache, or the old budget stays in force.
void SetCacheBudget() {
    PV.pageCacheBudget = Show_Flag(kShowPageCache) ? PV.maxPageCache : 0;
}

PSNameId SetMaxPageCache(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    // Zero is accepted; a negative size is refused with the operand still on the stack.
    if (ps::integer(0) < 0) return PSErr.rangecheck;
    PV.maxPageCache = ps::integer(0);
    ps::pop(1);
    SetCacheBudget();
    return 0;
}

PSNameId CurrentMaxPageCache(int, ps::OperatorCall &) {
    return ps::push_integer(PV.maxPageCache);
}

PSNameId SetPageLayout(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    // Bit 0 sets continuous, bit 1 extraColumns and bit 3 alwaysRedraw, so 11 (1 + 2 + 8) turns on
    // all three. Bits left clear turn their setting off.
    int32_t flags = ps::integer(0);
    ps::pop(1);
    PageLayout &l = *Get_Page_Layout();
    l.continuous = flags & 1;
    l.extraColumns = flags >> 1 & 1;
    PV.alwaysRedraw = (flags & 8) != 0;
    if (PV.alwaysRedraw) PageCache_Invalidate("dvi.setpagelayout", 0);
    // The layout is computed from the new flags before New_Page runs.
    Compute_Page_Layout();
    New_Page("dvi.setpagelayout");
    return 0;
}

PSNameId SetMargins(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({ps::kNumber, ps::kNumber})) return error;
    double margins[2];
    // Both margins are converted and tested before either is stored, so a bad second value leaves
    // the old pair and the operands untouched.
    for (int i = 0; i < 2; ++i) {
        // Index 1 - i puts the operand pushed first into margins[0]. 72 points become 72 * 65536 =
        // 4718592.
        margins[i] = ps::number(1 - i) * kDviUnitsPerPoint;
        // The limits keep the later cast to int32_t in range: -32768 points just fits, while 32768
        // gives 2147483648 and is refused.
        if (!std::isfinite(margins[i]) || margins[i] < std::numeric_limits<int32_t>::min() ||
            margins[i] > std::numeric_limits<int32_t>::max())
            return PSErr.rangecheck;
    }
    ps::pop(2);
    for (int i = 0; i < 2; ++i)
        Dvi.kept.placement.margins[i] = int32_t(std::lround(margins[i]));
    return 0;
}

PSNameId CurrentMargins(int, ps::OperatorCall &) {
    return PushReals({Dvi.kept.placement.margins[0] / kDviUnitsPerPoint,
                      Dvi.kept.placement.margins[1] / kDviUnitsPerPoint});
}

PSNameId SetMagFactor(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({ps::kNumber})) return error;
    float factor = float(ps::number(0));
    // The test is made on the narrowed float, the value that gets stored. Zero, negatives,
    // infinities and NaN are refused before the pop.
    if (!std::isfinite(factor) || factor <= 0) return PSErr.rangecheck;
    Dvi.kept.placement.magnification = factor;
    ps::pop(1);
    return 0;
}

PSNameId CurrentMagFactor(int, ps::OperatorCall &) {
    return PushReals({Dvi.kept.placement.magnification});
}

// from to flags (fontdir or an ignored int) file -> bool
PSNameId Generate(const char *device, int fourth) {
    // The fourth operand's type comes from the caller, because PDF takes a string there and SVG an
    // integer.
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, fourth, kStringType}))
        return error;
    int32_t from = ps::integer(4), to = ps::integer(3), flags = ps::integer(2);
    // The name is copied into a C++ string before the operands are popped, and App_Export reads
    // that copy.
    std::string file = ps::text(ps::operand(0));
    ps::pop(5);
    // A failed export shows up as false on the stack, not as a PostScript error. The five pops
    // have already made room for this push.
    ps::push(PS_makebool(App_Export(from, to, flags, device, file.c_str()) != 0));
    return 0;
}

PSNameId GeneratePDF(int, ps::OperatorCall &) {
    return Generate("PDF", kStringType);
}

PSNameId GenerateSVG(int, ps::OperatorCall &) {
    return Generate("SVG", kIntegerType);
}

PSNameId SetSvgBarProps(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check(
            {kIntegerType, kIntegerType, kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    // Indexes run from 5 down to 0, so the fields are filled in the order the operands were
    // pushed.
    Dvi.kept.svgBar = {ps::integer(5), ps::integer(4), ps::integer(3),
                       ps::integer(2), ps::integer(1), ps::integer(0)};
    ps::pop(6);
    return 0;
}

PSNameId SavePageImage(int, ps::OperatorCall &) {
    // The zoom must be a real, since its value is read directly from the real member; an integer
    // such as 1 is a type error, unlike in setzoomfactor.
    if (PSNameId error = ps::check({kIntegerType, kRealType, kBooleanType, kStringType}))
        return error;
    int32_t page = ps::integer(3);
    float zoom = ps::operand(2).value.real;
    bool crop = ps::operand(1).value.boolean;
    std::string file = ps::text(ps::operand(0));
    ps::pop(4);
    (void)App_SavePage(page, zoom, crop, file.c_str());
    return 0;
}

// proc buffer -> -: text kind 0 left top right bottom proc for each link of the last page
// image; exit ends the walk quietly.
PSNameId PageImageLinksForAll(int, ps::OperatorCall &call) {
    if (PSNameId error = ps::check({ps::kProc, kStringType})) return error;
    // Copies of both operands stay in held after the pop, and the array goes along with every run
    // of the procedure.
    PSObject held[2] = {ps::operand(1), ps::operand(0)};
    const PSObject &procedure = held[0], &buffer = held[1];
    ps::pop(2);
    // Only the buffer's length is used, as the limit on the text. The extra byte is for the
    // terminator: a buffer of 80 gives 81 bytes.
    std::string text(buffer.length + 1u, '\0');
    for (const PageImageLink &link : PV.pageImageLinks) {
        // The current document is looked up afresh for each link, since the procedure has run in
        // between. With no document, or no text read, the link is logged and skipped and the walk
        // goes on.
        if (!Dvi.kept.current || DVI_Read_Special(Dvi.kept.current, link.special, text.data(),
                                                  int32_t(buffer.length) + 1) <= 0) {
            LogMessage("ERROR: ", "Can't locate bitmap special.");
            continue;
        }
        // Seven places are the text plus six integers, claimed again on each round because the
        // procedure may leave values behind.
        if (PSNameId error = ps::room(7)) return error;
        if (PSNameId error = ps::push_string(text.c_str(), true)) return error;
        for (int32_t value : {link.kind, 0, link.left, link.top, link.right, link.bottom})
            ps::push(PS_makeint(value));
        PSNameId result = 0;
        // When the walk is to end, result carries what to return: 0 for a quiet exit, otherwise
        // the error.
        if (call.ends(procedure, held, 2, &result)) return result;
    }
    return 0;
}

PSNameId SetChangeFocusByClick(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType})) return error;
    PV.changeFocusByClick = ps::operand(0).value.boolean;
    ps::pop(1);
    return 0;
}

// Each row gives the operator's code, its PostScript name, its handler and who may call it. The
// codes run from 0 to 19 without gaps.
#define PSPREVIEW_OPERATORS(X)                                                                     \
    X(0, "copyselectedtext", CopySelectedText, Host)                                               \
    X(1, "setdvicolor", SetDviColor, Host)                                                         \
    X(2, "currentdvicolor", CurrentDviColor, Doc)                                                  \
    X(3, "currentzoomfactor", CurrentZoomFactor, Doc)                                              \
    X(4, "setzoomfactor", SetZoomFactor, Host)                                                     \
    X(5, "fitzoomfactor", FitZoomFactor, Host)                                                     \
    X(6, "redrawpreview", RedrawPreview, Host)                                                     \
    X(7, "setmaxpagecache", SetMaxPageCache, Host)                                                 \
    X(8, "currentmaxpagecache", CurrentMaxPageCache, Doc)                                          \
    X(9, "dvi.setpagelayout", SetPageLayout, Host)                                                 \
    X(10, "dvi.setmargins", SetMargins, Host)                                                      \
    X(11, "dvi.currentmargins", CurrentMargins, Doc)                                               \
    X(12, "dvi.setmagfactor", SetMagFactor, Host)                                                  \
    X(13, "dvi.currentmagfactor", CurrentMagFactor, Doc)                                           \
    X(14, "GeneratePDF", GeneratePDF, Host)                                                        \
    X(15, "GenerateSVG", GenerateSVG, Host)                                                        \
    X(16, "setsvgbarprops", SetSvgBarProps, Host)                                                  \
    X(17, "SavePageImage", SavePageImage, Host)                                                    \
    X(18, "PageImageLinksForAll", PageImageLinksForAll, Host)                                      \
    X(19, "setchangefocusbyclick", SetChangeFocusByClick, Host)

PS_OPERATOR_TABLES(PSPREVIEW_OPERATORS, kPSPreviewOperators, kPSPreviewHandlers);

// Black text (slot 1) on white pages (slots 5 and 7) and a light blue selection (slot 8)
// until the start-up file sets its own.
int PSPreview_Init() {
    Init_Page_Layout();
    // Stop points, and regions below, start on the window's own arrays with a count of zero, so no
    // earlier entries are taken as valid.
    PV.stopPoints = PV.windowStopPoints;
    PV.stopPointCount = 0;
    Set_DVI_Color(1, 0, 0, 0);
    Set_DVI_Color(5, 255, 255, 255);
    Set_DVI_Color(7, 255, 255, 255);
    Set_DVI_Color(8, 173, 214, 255);
    // Derives the budget from the present maxPageCache and show flag, so it holds before any
    // setmaxpagecache call.
    SetCacheBudget();
    PV.pageImageLinks.clear();
    PV.regions = PV.windowRegions;
    PV.regionCount = 0;
    return 0;
}

PSNameId PSPreview_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(kPSPreviewHandlers, code, node, op);
}

} // namespace

PSOperatorModule PSPreview_Module() {
    return {kPSPreviewOperators, PSPreview_Init, PSPreview_Dispatch, nullptr, nullptr, nullptr};
}
