// The mouse tools of the page view: the text tool selects glyphs by dragging over their stop
// points, the hand tool drags the page; and following an html link of a page.
#include "dvi/view/page_view_state.h"
#include "dvi/view/texview.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

constexpr int kHandThreshold = 5;

void EndCapture(TeXView *view, const char *tool) {
    view->SetCursor(wxNullCursor);
    if (view->HasCapture())
        view->ReleaseMouse();
    else
        LogMessage("WARNING: Window has no mouse capture at end of ", tool);
}

} // namespace

int Text_Tool_Start(TeXView *view, int32_t x, int32_t y) {
    if (StopPointCount <= 0) return 0;
    if (PageSelection.shown) {
        Draw_Selection_On_View(std::min(PageSelection.ends[0].index, PageSelection.ends[1].index),
                               std::max(PageSelection.ends[0].index, PageSelection.ends[1].index),
                               Selection_Xor_Colour());
        PageSelection.shown = 0;
        Selection_Changed("Text_Tool");
    }
    view->textAnchor = SP_Hit_Test(x, y, 0);
    if (view->textAnchor < 0) return 0;
    view->SetCursor(wxCursor(wxCURSOR_IBEAM));
    view->CaptureMouse();
    view->textEnd = view->textAnchor;
    return 1;
}

int Text_Tool(TeXView *view, int32_t x, int32_t y, int end) {
    int32_t i = SP_Hit_Test(x, y, 0);
    if (i >= 0 && i != view->textEnd) {
        Draw_Selection_On_View(std::min(i, view->textEnd), std::max(i, view->textEnd),
                               Selection_Xor_Colour());
        view->textEnd = i;
    }
    if (!end) return 0;
    int32_t a = view->textAnchor, b = view->textEnd;
    if (a != b) {
        if (PageSource.acceptsSelection && !PageSource.acceptsSelection(a, b)) {
            Draw_Selection_On_View(std::min(a, b), std::max(a, b), Selection_Xor_Colour());
            view->textEnd = a;
        } else {
            PageSelection.shown = 1;
            for (int k = 0; k < 2; ++k) {
                int32_t index = k ? std::max(a, b) : std::min(a, b);
                const StopPoint &p = StopPoints[index];
                PageSelection.ends[k] = {p.fileSpecial, p.line, p.column, 0, 0, index};
                SP_Index_To_Page(&PageSelection.ends[k]);
            }
            Selection_Changed("Text_Tool");
        }
    }
    EndCapture(view, "Text_Tool");
    return 1;
}

int Hand_Tool_Start(TeXView *view, int32_t x, int32_t y) {
    const PageLayout &l = *Get_Page_Layout();
    TeXView::HandTool &h = view->hand;
    h = {};
    h.startX = h.x = x, h.startY = h.y = y;
    h.scrollX = l.scrollX, h.scrollY = l.scrollY;
    h.rangeX = l.totalWidth - l.clientWidth <= 1 ? 0 : l.totalWidth - l.clientWidth;
    h.rangeY = l.totalHeight <= 1 ? 0 : l.totalHeight;
    h.minX = x + h.scrollX - h.rangeX, h.maxX = x + h.scrollX;
    h.minY = y + h.scrollY - h.rangeY, h.maxY = y + h.scrollY;
    if (h.rangeX <= 1 && h.rangeY <= 1) return 0;
    view->SetCursor(wxCursor(wxCURSOR_HAND));
    view->CaptureMouse();
    h.x = std::clamp(x, h.minX, h.maxX);
    return 1;
}

int Hand_Tool(TeXView *view, int32_t x, int32_t y, int end) {
    TeXView::HandTool &h = view->hand;
    PageLayout &l = *Get_Page_Layout();
    x = std::clamp(x, h.minX, h.maxX);
    bool stepped = false;
    if (l.continuous && CurrentDocument) {
        while (y < h.minY && l.currentPage + 1 < CurrentDocument->totalPages) {
            int32_t step = l.pageHeight + 6;
            h.minY -= step, h.maxY -= step, h.scrollY -= step;
            ++l.currentPage;
            New_Page("Hand_Tool++");
            stepped = true;
        }
        y = std::max(y, h.minY);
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
    auto place = [&] {
        l.scrollX = h.scrollX + h.startX - x;
        l.scrollY = h.scrollY + h.startY - y;
        DVIScrollUpdateBars(&l);
    };
    if (stepped) {
        place();
        view->Refresh(false);
    } else if (x != h.x || y != h.y) {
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

int Copy_Selected_Text() {
    if (!PageSelection.shown) return 0;
    if (wxTheClipboard->IsOpened() || !wxTheClipboard->Open()) {
        ShowMessageBox("Clipboard Locked by another application.\n Try again later.",
                       "Velora - Copy Tool - Error", 0, 0, kIconError);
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
    if (kernel::host_defines(name))
        (void)PS_runstringcustom(name);
    else
        (void)kernel::DocumentRun().run_text(name);
}

} // namespace

void Follow_Hyperlink(char *special) {
    if (strncasecmp(special, "html:", 5) != 0) return;
    char *text = special + 6; // "html:" and the "<"
    if (toupper(static_cast<unsigned char>(*text)) != 'A') return;
    size_t length = strlen(text);
    if (length > 0 && text[length - 1] == '>') text[length - 1] = 0;
    std::string buffer(strlen(text) + 1, '\0');
    const char *at = text + 1;
    char *key = nullptr, *value = nullptr;
    const char *kind = nullptr;
    std::string found, lastKey;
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
    int32_t count = ps::operand_count();
    if (strcmp(kind, "href") == 0 && found[0] == '#') {
        Goto_Label(found.c_str() + 1);
    } else if (strcmp(kind, "href") == 0) {
        if (!ps::push_string(found.c_str(), true)) RunLinkAction("HyperShell");
    } else if (strcmp(kind, "do") == 0 && found[0] == '-') {
        Send_Engine_Event("CommandLine", 21, reinterpret_cast<intptr_t>(found.c_str()));
    } else if (strcmp(kind, "do") == 0) {
        LogMessage("Send Commands to Editor: ", found.c_str());
        if (!ps::push_string(found.c_str(), true)) RunLinkAction("CallEditor");
    } else if (!ps::push_string(found.c_str(), true)) {
        RunLinkAction("$DefineBookMark");
    }
    if (ps::operand_count() > count) ps::pop_to(count);
}
