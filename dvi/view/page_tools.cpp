// The mouse tools of the page view: the text tool selects glyphs by dragging over their stop
// points, the hand tool drags the page, the tracking rectangle zooms to an area or copies it
// as a picture; copying the selected text; and following an html link of a page.
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view_state.h"
#include "dvi/view/texview.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "platform/wx/surface_paint.h"

#include <wx/bitmap.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/image.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Pixels the pointer must get away from the press, on either axis, before Hand_Tool marks the drag
// as moved.
constexpr int kHandThreshold = 5;
// A tracking rectangle acts only when both sides are longer than this; the zoom it gives is at
// most this many times the zoom before.
constexpr int32_t kTrackMinSide = 4;
constexpr float kTrackMaxFactor = 44;
const gdi::Color kTrackPen = gdi::rgb(0, 255, 255), kTrackBrush = gdi::rgb(255, 0, 0);

constexpr const char *kClipboardLocked =
    "Clipboard Locked by another application.\n Try again later.";

// The capture can be gone before the button comes up, and releasing a mouse that isn't captured is
// an error in wxWidgets, so this case is only logged. The null cursor gives the window its default
// one back.
void EndCapture(TeXView *view, const char *tool) {
    view->SetCursor(wxNullCursor);
    if (view->HasCapture())
        view->ReleaseMouse();
    else
        LogMessage("WARNING: Window has no mouse capture at end of ", tool);
}

} // namespace

// Returns 1 when a drag has begun and the mouse is captured, 0 when there is nothing to start on.
// A shown selection is removed even when the press then misses the glyphs.
int Text_Tool_Start(TeXView *view, int32_t x, int32_t y) {
    if (PV.stopPointCount <= 0) return 0;
    if (PV.selection.shown) {
        // The highlight is XORed, so drawing the same range again erases it. The range runs from
        // the lower index to the one before the higher, hence the min and max.
        Draw_Selection_On_View(std::min(PV.selection.ends[0].index, PV.selection.ends[1].index),
                               std::max(PV.selection.ends[0].index, PV.selection.ends[1].index),
                               Selection_Xor_Colour());
        PV.selection.shown = 0;
        Selection_Changed("Text_Tool");
    }
    view->textMapped = 0;
    view->textAnchor = SP_Hit_Test(x, y, 0);
    if (view->textAnchor < 0) return 0;
    view->SetCursor(wxCursor(wxCURSOR_IBEAM));
    view->CaptureMouse();
    // Anchor and end start equal, so a click without a drag selects nothing.
    view->textEnd = view->textAnchor;
    return 1;
}

// Moves the end of the selection to the pointer, inverting only the stop points between the old
// end and the new one. With anchor 10 and end 14, 10 to 13 are lit; moving to 12 inverts 12 and
// 13, leaving 10 and 11; moving on to 7 inverts 7 to 11, leaving 7 to 9. Returns 1 when the drag
// ends and 0 before, the reverse of Hand_Tool.
int Text_Tool(TeXView *view, int32_t x, int32_t y, int end) {
    int32_t i = SP_Hit_Test(x, y, 0);
    // Off the glyphs the nearest row decides; if that gives -1 too, the end stays where it was.
    if (i < 0) i = SP_Row_Hit(x, y);
    if (i >= 0 && i != view->textEnd) {
        Draw_Selection_On_View(std::min(i, view->textEnd), std::max(i, view->textEnd),
                               Selection_Xor_Colour());
        view->textEnd = i;
    }
    if (!end) return 0;
    int32_t a = view->textAnchor, b = view->textEnd;
    if (a != b) {
        // A refused selection is XORed away while textEnd still names its range. selection.shown
        // is already 0 from Text_Tool_Start.
        if (PV.source.acceptsSelection && !PV.source.acceptsSelection(a, b)) {
            Draw_Selection_On_View(std::min(a, b), std::max(a, b), Selection_Xor_Colour());
            view->textEnd = a;
        } else {
            PV.selection.shown = 1;
            for (int k = 0; k < 2; ++k) {
                // The ends are stored lower index first, whichever way the drag went.
                int32_t index = k ? std::max(a, b) : std::min(a, b);
                const StopPoint &p = PV.stopPoints[index];
                PV.selection.ends[k] = {p.fileSpecial, p.line, p.column, 0, 0, index};
                SP_Index_To_Page(&PV.selection.ends[k]);
            }
            view->textMapped = PV.source.mapSelection ? PV.source.mapSelection() : 0;
            Selection_Changed("Text_Tool");
        }
    }
    EndCapture(view, "Text_Tool");
    // Runs after the mouse is released. Text_Tool_Start zeroed textMapped, so a click or a refused
    // selection shows nothing here.
    if (view->textMapped > 0 && PV.source.showSelection) PV.source.showSelection();
    return 1;
}

// Records the press, the scroll position and the pointer limits of the drag; returns 0 without a
// capture when neither direction has room to scroll.
int Hand_Tool_Start(TeXView *view, int32_t x, int32_t y) {
    const PageLayout &l = *Get_Page_Layout();
    TeXView::HandTool &h = view->hand;
    h = {};
    h.startX = h.x = x, h.startY = h.y = y;
    h.scrollX = l.scrollX, h.scrollY = l.scrollY;
    h.rangeX = l.totalWidth - l.clientWidth <= 1 ? 0 : l.totalWidth - l.clientWidth;
    h.rangeY = l.totalHeight <= 1 ? 0 : l.totalHeight;
    // The limits are the pointer positions at which the scroll reaches its range or 0. A press at
    // 300 with scroll 100 and range 400 gives 0 to 400: at 400 the scroll is 0, at 0 it is 400.
    // Ranges are never negative, so the minimum doesn't exceed the maximum, as std::clamp
    // requires.
    h.minX = x + h.scrollX - h.rangeX, h.maxX = x + h.scrollX;
    h.minY = y + h.scrollY - h.rangeY, h.maxY = y + h.scrollY;
    if (h.rangeX <= 1 && h.rangeY <= 1) return 0;
    view->SetCursor(wxCursor(wxCURSOR_HAND));
    view->CaptureMouse();
    // With a scroll position outside the range the press itself lies outside the limits. Hand_Tool
    // clamps in the same way, so starting from the clamped x keeps its first shift free of a jump.
    h.x = std::clamp(x, h.minX, h.maxX);
    return 1;
}

// Scrolls so that the page follows the pointer; returns 1 while the drag goes on and 0 at its end.
int Hand_Tool(TeXView *view, int32_t x, int32_t y, int end) {
    TeXView::HandTool &h = view->hand;
    PageLayout &l = *Get_Page_Layout();
    x = std::clamp(x, h.minX, h.maxX);
    bool stepped = false;
    if (l.continuous && Dvi.kept.current) {
        // Past the limit the drag goes on into the next page: moving the limits and the base
        // scroll by one page step turns the same pointer position into a place on that page. With
        // press 500, scroll 300, page height 800 and pointer -10, the scroll would be 810; after
        // the step of 806 it is 4 on the next page.
        while (y < h.minY && l.currentPage + 1 < Dvi.kept.current->totalPages) {
            int32_t step = l.pageHeight + 6;
            h.minY -= step, h.maxY -= step, h.scrollY -= step;
            ++l.currentPage;
            New_Page("Hand_Tool++");
            stepped = true;
        }
        y = std::max(y, h.minY);
        // The same steps backwards, down to page 0; what is left beyond the limit is clamped
        // below.
        while (y > h.maxY && l.currentPage > 0) {
            int32_t step = l.pageHeight + 6;
            h.minY += step, h.maxY += step, h.scrollY += step;
            --l.currentPage;
            New_Page("Hand_Tool--");
            stepped = true;
        }
        y = std::min(y, h.maxY);
    } else {
        y = std::clamp(y, h.minY, h.maxY);
    }
    // The scroll is worked out from the press each time, not added up from the moves, so it
    // doesn't depend on what the scroll bars made of earlier positions.
    auto place = [&] {
        l.scrollX = h.scrollX + h.startX - x;
        l.scrollY = h.scrollY + h.startY - y;
        DVIScrollUpdateBars(&l);
    };
    // On another page the picture can't be shifted into place, so the whole window is painted
    // again.
    if (stepped) {
        place();
        view->Refresh(false);
    } else if (x != h.x || y != h.y) {
        // Stop points hold device coordinates, so they and the caret must move by the same
        // distance as the pixels, counted from the previous event.
        Shift_Stop_Points(x - h.x, y - h.y);
        view->ShiftCaret(x - h.x, y - h.y, 0);
        view->Scroll_Content(x - h.x, y - h.y);
        if (std::abs(x - h.startX) >= kHandThreshold || std::abs(y - h.startY) >= kHandThreshold)
            h.moved = 1;
        place();
    }
    h.x = x, h.y = y;
    if (!end) return 1;
    place();
    view->Refresh(false);
    EndCapture(view, "Hand_Tool");
    return 0;
}

// track.mode must be set before this call, since it picks the cursor here and the action at the
// end.
int Track_Tool_Start(TeXView *view, int32_t x, int32_t y) {
    TeXView::TrackTool &t = view->track;
    // the client size the layout fits the pages to
    const PageLayout &l = *Get_Page_Layout();
    t.clientWidth = l.clientWidth, t.clientHeight = l.clientHeight;
    t.startX = t.x = x, t.startY = t.y = y;
    // Both corners are equal, so this draws nothing yet.
    Track_Tool_Draw(view);
    view->CaptureMouse();
    view->SetCursor(wxCursor(t.mode == TeXView::kTrackZoom ? wxCURSOR_MAGNIFIER : wxCURSOR_CROSS));
    return 1;
}

// XORs the rectangle into the backing bitmap, so a second call with the same corners restores the
// pixels. Both corner pixels belong to it: from (10, 20) to (13, 22) the frame is 4 by 3 and the
// fill, in zoom mode, 2 by 1.
void Track_Tool_Frame(TeXView *view) {
    const TeXView::TrackTool &t = view->track;
    int32_t left = std::min(t.startX, t.x), top = std::min(t.startY, t.y);
    int32_t w = std::abs(t.x - t.startX), h = std::abs(t.y - t.startY);
    if (w == 0 && h == 0) return;
    gdi::DC &dc = view->Backing();
    // the pen's frame and, inside it, the brush
    gdi::XorFrame(dc, left, top, w + 1, h + 1, kTrackPen);
    if (t.mode == TeXView::kTrackZoom && w > 1 && h > 1)
        gdi::XorPixels(dc, left + 1, top + 1, w - 1, h - 1, kTrackBrush);
}

void Track_Tool_Draw(TeXView *view) {
    if (view->track.x == view->track.startX && view->track.y == view->track.startY) return;
    Track_Tool_Frame(view);
    view->Show_Backing();
}

// Returns 1 only when the drag has ended with a rectangle large enough to act on.
int Track_Tool(TeXView *view, int32_t x, int32_t y, int end) {
    TeXView::TrackTool &t = view->track;
    // The old rectangle must be erased before the corner changes. At the end it isn't drawn again,
    // so the copied pixels don't contain it.
    Track_Tool_Draw(view);
    t.x = x, t.y = y;
    if (!end) {
        Track_Tool_Draw(view);
        return 0;
    }
    EndCapture(view, "Track_Tool");
    if (std::abs(t.x - t.startX) > kTrackMinSide && std::abs(t.y - t.startY) > kTrackMinSide) {
        if (t.mode == TeXView::kTrackZoom)
            Fit_Selection_To_Window(view);
        else
            Copy_Area_To_Clipboard(view);
        return 1;
    }
    // Makes the rectangle empty, which Track_Tool_Draw skips.
    t.x = t.startX, t.y = t.startY;
    return 0;
}

// Zooms by the smaller of the two side ratios, so that the whole area fits: 200 by 100 in a client
// of 800 by 600 gives min(6, 4) = 4. Returns 0 for an area without width or height.
int Fit_Selection_To_Window(TeXView *view) {
    const TeXView::TrackTool &t = view->track;
    PageLayout &l = *Get_Page_Layout();
    float w = float(std::abs(t.x - t.startX)), h = float(std::abs(t.y - t.startY));
    if (w <= 0 || h <= 0) return 0;
    float factor = std::min({float(t.clientHeight) / h, float(t.clientWidth) / w, kTrackMaxFactor});
    float before = l.zoom;
    // The centring below needs the scroll position that belongs to the old zoom, so it is read
    // before the zoom changes.
    int32_t scrollX = l.scrollX, scrollY = l.scrollY;
    // The zoom stays in the view's range; the area is centred by the factor that was applied.
    Set_Zoom_Factor(before * factor);
    factor = l.zoom / before;
    float left = float(std::min(t.x, t.startX)), top = float(std::min(t.y, t.startY));
    // The margin doesn't grow with the zoom, so it is taken off before scaling and added back
    // after. Factor 4, width 200, scroll 50, left 110, margin 10 and client width 800 give 4 * 250
    // + 10 - 400 = 610.
    l.scrollX = int32_t(factor * (w / 2 + float(scrollX) + left - float(l.margin))) + l.margin -
                t.clientWidth / 2;
    l.scrollY = l.margin + int32_t(factor * (float(scrollY) + h / 2 + top - float(l.margin))) -
                t.clientHeight / 2;
    Compute_Page_Layout();
    New_Page("Fit_Selection_To_Window");
    DVIScrollUpdateBars(&l);
    view->Refresh(false);
    return 1;
}

int Copy_Area_To_Clipboard(TeXView *view) {
    const TeXView::TrackTool &t = view->track;
    int width = 0, height = 0;
    view->GetClientSize(&width, &height);
    // A captured mouse can leave the window, so the corners are cut to the client area.
    int32_t left = std::max(std::min(t.x, t.startX), 0), top = std::max(std::min(t.y, t.startY), 0);
    int32_t right = std::min(std::max(t.x, t.startX), width),
            bottom = std::min(std::max(t.y, t.startY), height);
    wxImage pixels = platform::image_pixels(view->Backing(), left, top, right - left, bottom - top);
    wxBitmap bitmap = pixels.IsOk() ? wxBitmap(pixels) : wxBitmap();
    if (!bitmap.IsOk()) {
        ShowMessageBox("Capturing Bitmap can't be created.\n Try to select more narrow area.",
                       "Velora - Snapshot Tool - Error", 0, 0, kIconError);
        return 0;
    }
    if (wxTheClipboard->IsOpened() || !wxTheClipboard->Open()) {
        ShowMessageBox(kClipboardLocked, "Velora - Snapshot Tool - Error", 0, 0, kIconError);
        return 0;
    }
    // The clipboard takes ownership of the data object; it must not be deleted here.
    wxTheClipboard->SetData(new wxBitmapDataObject(bitmap));
    wxTheClipboard->Close();
    ShowMessageBox("The selected area has been copied into the Clipboard.",
                   "Velora - Snapshot Tool", 0, 0, kIconInformation);
    return 1;
}

// Returns 0 without a message when no selection is shown.
int Copy_Selected_Text() {
    if (!PV.selection.shown) return 0;
    if (wxTheClipboard->IsOpened() || !wxTheClipboard->Open()) {
        ShowMessageBox(kClipboardLocked, "Velora - Copy Tool - Error", 0, 0, kIconError);
        return 0;
    }
    wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(Selected_Page_Text())));
    wxTheClipboard->Close();
    ShowMessageBox("The selected text has been copied into the Clipboard.", "Velora - Copy Tool", 0,
                   0, kIconInformation);
    return 1;
}

namespace {

// A link's action: the host's procedure of that name, or, when the host defined none, one only
// a document can have given, which runs as document code.
void RunLinkAction(const char *name) {
    // The caller has already pushed the link's text as the operand. The result is dropped;
    // Follow_Hyperlink clears what stays on the stack.
    if (kernel::host_defines(name))
        (void)PS_runstringcustom(name);
    else
        (void)kernel::DocumentRun().run_text(name);
}

bool WebAddress(const std::string &target) {
    return strncasecmp(target.c_str(), "http://", 7) == 0 ||
           strncasecmp(target.c_str(), "https://", 8) == 0;
}

} // namespace

void Follow_Hyperlink(char *special) {
    if (strncasecmp(special, "html:", 5) != 0) return;
    char *text = special + 6; // "html:" and the "<"
    // Only an opening anchor goes on; for "</a>" this character is the slash.
    if (toupper(static_cast<unsigned char>(*text)) != 'A') return;
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '>') text[length - 1] = 0;
    std::string buffer(strlen(text) + 1, '\0');
    const char *at = text + 1;
    char *key = nullptr, *value = nullptr;
    const char *kind = nullptr;
    std::string found, lastKey;
    // href or do ends the search, name is kept but a later href or do replaces it, and another key
    // stops it. So name="x" href="#y" follows "#y", while class="c" href="#y" finds nothing and
    // logs "class".
    while (at && (at = Parse_Special_Key(at, buffer.data(), &key, &value))) {
        lastKey = key ? key : "";
        if (strcasecmp(lastKey.c_str(), "href") == 0 || strcasecmp(lastKey.c_str(), "do") == 0) {
            kind = strcasecmp(lastKey.c_str(), "href") == 0 ? "href" : "do";
            found = value ? value : "";
            break;
        }
        if (strcasecmp(lastKey.c_str(), "name") == 0) {
            kind = "name";
            found = value ? value : "";
            continue;
        }
        break;
    }
    if (!kind || found.empty()) {
        LogMessage("Loss address/name for hyperkey:", lastKey.c_str());
        return;
    }
    bool href = strcmp(kind, "href") == 0, command = strcmp(kind, "do") == 0;
    // A label within the document is followed without a question.
    if (href && found[0] == '#') {
        Goto_Label(found.c_str() + 1);
        return;
    }
    // Commands and hrefs other than web addresses are confirmed first; web addresses and names go
    // straight on.
    if ((href && !WebAddress(found)) || command) {
        std::string question = "The link on the page leads to\n" + found + "\n\nFollow it?";
        if (ShowMessageBox(question.c_str(), "Velora - Hyperlink", 1, 0, kIconQuestion) != 1)
            return;
    }
    // The height of the operand stack before the link's text is pushed; whatever the action leaves
    // above it is popped at the end.
    int32_t count = ps::operand_count();
    if (href) {
        // A nonzero result means the push failed, and the action is then not run without its
        // operand.
        if (!ps::push_string(found.c_str(), true)) RunLinkAction("HyperShell");
    } else if (command && found[0] == '-') {
        // The event carries a pointer into found, which is valid only until this function returns.
        Send_Engine_Event("CommandLine", 21, reinterpret_cast<intptr_t>(found.c_str()));
    } else if (command) {
        LogMessage("Send Commands to Editor: ", found.c_str());
        if (!ps::push_string(found.c_str(), true)) RunLinkAction("CallEditor");
    } else if (!ps::push_string(found.c_str(), true)) {
        // Only name is left here.
        RunLinkAction("$DefineBookMark");
    }
    if (ps::operand_count() > count) ps::pop_to(count);
}
