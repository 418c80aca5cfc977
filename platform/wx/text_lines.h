// Windows of coloured text lines, newest at the bottom: the console view and the message view
// draw, scroll and place their dialogs through this one base; the text conversion, the
// clipboard and the saving of lines are shared with the message window.
#pragma once

#include <wx/colour.h>
#include <wx/config.h>
#include <wx/control.h>
#include <wx/dialog.h>
#include <wx/font.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class wxClrPickerCtrl;
class wxDC;
class wxColourPickerEvent;
class wxFontPickerCtrl;
class wxFontPickerEvent;
class wxSizer;

// The text of the system's 8-bit code page: UTF-8 when the bytes are, else ISO-8859-1 (every
// byte round-trips); and back (UTF-8).
wxString LocalText(const char *bytes, size_t length);
inline wxString LocalText(const std::string &text) {
    return LocalText(text.data(), text.size());
}
std::string LocalBytes(const wxString &text);

// The program's configuration file, $XDG_CONFIG_HOME/Tarnel/NAME.conf (its folder made).
wxString ConfigStorePath(const char *name);

// The lines joined, each followed by eol.
wxString JoinedLines(const std::vector<std::string> &lines, const char *eol);
// Puts the text on the clipboard: false when the clipboard can't be opened.
bool PutOnClipboard(const wxString &text);
// Writes the lines to a new file, each followed by a line feed: false when it can't be written.
bool SaveLines(const wxString &path, const std::vector<std::string> &lines);

// The commands of the views of messages: Copy (a box tells when the clipboard is busy), Save As
// (a file dialog, then the lines written; what happens is logged through log, kinds 2 and 4)
// and the about box.
using MessageLog = int (*)(const char *prefix, const char *text, int kind);
void CopyLines(wxWindow *parent, const std::vector<std::string> &lines);
void SaveLinesAs(wxWindow *parent, const std::function<std::vector<std::string>()> &lines,
                 MessageLog log);
void ShowMessagesAbout(wxWindow *parent);

inline constexpr size_t kTextRunMax = 1023; // bytes drawn of one line
// Draws at most kTextRunMax bytes of the text at (x, y): the drawn width.
int DrawTextRun(wxDC &dc, int x, int y, std::string_view text);

inline constexpr int kPaletteSize = 256;
inline constexpr int kNamedColours = 6;
inline constexpr int kHorizontalColumns = 100; // the horizontal bar's range

// A control of rows of text over a palette, the newest row at the bottom: the vertical bar
// counts rows, the horizontal one character columns.
class TextLinesView : public wxControl {
  public:
    TextLinesView(wxWindow *parent, wxWindowID id, const char *const labels[kNamedColours]);

    // Every entry black, then the six named colours; the count 6.
    void InitColours();
    // Character width and line height from the extent of "M", the margin width / 2 + 2.
    void MeasureFont();
    int Rows() const;
    // The vertical bar shows lines lines, the newest at the bottom; the horizontal bar starts
    // at column 0. With repaint the whole view is repainted.
    void SetScrollBars(int lines, bool repaint);
    // A step of one bar by code: -3 to the start, -2 a page back, -1 value back, 0 to value
    // (whole repaint), 1 value on, 2 a page on, 3 to the end.
    void Scroll(bool horizontal, int code, int value);
    // Home, End, Up, Down, Page Up, Page Down, Left, Right (with Ctrl to the first or last
    // column): false for any other key.
    bool ScrollKey(const wxKeyEvent &event);
    // The vertical bar's range less its thumb and position: the line the bottom row shows.
    int BottomLine() const;
    // Paints the rows from the bottom up, the bottom one showing line first, each row above
    // the next older line; row(i, text, colour) gives line i or false for none. The background
    // fills the rest of every row. Returns the y of the row of line 0 (or the bottom row).
    int PaintRows(wxDC &dc, int first,
                  const std::function<bool(int, std::string_view *, wxColour *)> &row);
    // Shows the dialog modally with its top left at the mouse, moved up or left when it would
    // cross the display's client area.
    void ShowAtMouse(wxDialog &dialog);
    // The font and the first count palette entries under path ("Font", "Color%d").
    void LoadFontAndColours(wxConfigBase *config, const wxString &path, int count);
    void SaveFontAndColours(wxConfigBase *config, const wxString &path, int count) const;

    wxColour palette[kPaletteSize];
    const char *colourNames[kPaletteSize] = {};
    int paletteCount = 0;
    wxFont font;
    int charWidth = 10, lineHeight = 10, margin = 10;

  protected:
    void OnScroll(wxScrollWinEvent &event);
    void OnMouseWheel(wxMouseEvent &event);

  private:
    const char *const *labels;
    int wheelRest = 0;
};

// A properties dialog of a TextLinesView: a font picker and a colour picker per palette entry,
// each change shown at once, Cancel putting them back. Derived dialogs add their rows between
// the colours and the buttons (Extend), then call Finish.
class TextLinesProps : public wxDialog {
  public:
    // Colour picker i has the id firstColourId + i; rows are rowHeight × the height of "2".
    TextLinesProps(TextLinesView *view, const wxString &title, int firstColourId, int colours,
                   double rowHeight);

  protected:
    wxSizer *Column() { return column; }
    // The buttons, then the dialog's size.
    void Finish();
    // After a font change or Cancel: the view measures and repaints.
    virtual void FontChanged();
    virtual void OnOK(wxCommandEvent &event);
    virtual void OnCancel(wxCommandEvent &event);

    TextLinesView *view;
    int w = 1, h = 1;

  private:
    void OnFont(wxFontPickerEvent &event);
    void OnColour(wxColourPickerEvent &event);

    wxSizer *column;
    int firstColourId;
    wxFont savedFont;
    std::vector<wxColour> savedColours;
};

inline constexpr int kFontPickerId = 6001;
