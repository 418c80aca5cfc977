// TeXView: the window that shows the pages. It paints into a backing bitmap of its client
// size and copies that to the screen; marks drawn with XOR (the selection, the caret marker
// without focus) are applied to the bitmap's pixels, so drawing one twice removes it.
#pragma once

#include "dvi/view/page_view.h"
#include "platform/gdi/gdi.h"
#include "platform/wx/window_events.h"

#include <wx/window.h>
// after wx/window.h, which it needs
#include <wx/caret.h>

class TeXView : public wxWindow {
  public:
    TeXView();
    TeXView(wxWindow *parent, int editable, wxWindowID id, const wxPoint &position,
            const wxSize &size);
    ~TeXView() override;

    int editable = 0;
    int32_t wheelRotation = 0;
    PageLayout *layout = nullptr;
    int hasFocus = 0;

    // The backing bitmap of the client area (made or resized on demand).
    gdi::DC &Backing();
    void Scroll(int horizontal, int kind, int32_t value);
    void ShiftCaret(int32_t x, int32_t y, int32_t height);
    void Move_Caret(int32_t x, int32_t y, int32_t width, int32_t height);
    // The focus-less caret marker, drawn with XOR into the backing bitmap.
    void Toggle_Caret_Marker();
    // Moves the backing bitmap's pixels and asks for the rest to be painted.
    void Scroll_Content(int32_t dx, int32_t dy);
    // Shows the backing bitmap as it is (after an XOR mark), without painting it again.
    void Show_Backing();
    // Reads the current document again when its file changed and shows it: 1 when it did.
    int Reload_Document();

    void OnKeyDown(wxKeyEvent &event);
    void OnKeyUp(wxKeyEvent &event);
    void OnChar(wxKeyEvent &event);
    void OnMouse(wxMouseEvent &event);
    void OnMouseWheel(wxMouseEvent &event);
    void OnSize(wxSizeEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnEraseBackground(wxEraseEvent &event);
    void OnScroll(wxScrollWinEvent &event);
    void OnFocus(wxFocusEvent &event);

    // Mouse tools: a bit each for the tools at work.
    enum ToolBit { kToolText = 1, kToolHand = 2, kToolTrack = 4 };
    int tools = 0;
    int32_t textAnchor = -1, textEnd = -1;
    int textMapped = 0; // selection ends the text tool mapped into the source buffer
    struct HandTool {
        int32_t startX, startY, x, y, scrollX, scrollY;
        int32_t rangeX, rangeY;
        int32_t minX, maxX, minY, maxY;
        int moved;
    } hand = {};
    enum TrackMode { kTrackZoom = 0, kTrackSnapshot = 1 };
    struct TrackTool {
        int mode;
        int32_t clientWidth, clientHeight; // at the start
        int32_t startX, startY, x, y;
    } track = {};

  private:
    gdi::DCPtr backing;
    bool backingOnly = false;
    // The layout of the last paint of the pages, while the backing bitmap holds it.
    PageLayout paintedLayout = {};
    bool paintedValid = false;
    wxDECLARE_DYNAMIC_CLASS(TeXView);
    wxDECLARE_EVENT_TABLE();
};

extern TeXView *wxTheView;

// Mouse tools: the text tool selects over stop points, the hand tool drags the page.
int Text_Tool_Start(TeXView *view, int32_t x, int32_t y);
int Text_Tool(TeXView *view, int32_t x, int32_t y, int end);
int Hand_Tool_Start(TeXView *view, int32_t x, int32_t y);
int Hand_Tool(TeXView *view, int32_t x, int32_t y, int end);
// The tracking rectangle (mode set in view->track by the caller): zooms to it or copies it as a
// picture to the clipboard. Track_Tool_Draw inverts its outline (twice erases it).
int Track_Tool_Start(TeXView *view, int32_t x, int32_t y);
void Track_Tool_Draw(TeXView *view);
// The outline inverted in the backing bitmap only: again after the bitmap was painted anew.
void Track_Tool_Frame(TeXView *view);
int Track_Tool(TeXView *view, int32_t x, int32_t y, int end);
int Fit_Selection_To_Window(TeXView *view);
int Copy_Area_To_Clipboard(TeXView *view);
// The page selection's text onto the clipboard, with a box that says so: 1 on success.
int Copy_Selected_Text();

// Installs the picture slot of loadmetafile and playmetafile (the toolkit's image readers) in
// the graphics engine's page-view record.
void PagePictures_Install();
// Installs the writer of page images (the toolkit's image files) for App_SavePage.
void PageImageFile_Install();
