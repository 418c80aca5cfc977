// Windows of coloured text lines.
#include "platform/wx/text_lines.h"

#include "platform/folders.h"

#include <wx/clipbrd.h>
#include <wx/clrpicker.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/fontpicker.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <algorithm>
#include <cstdio>

wxString LocalText(const char *bytes, size_t length) {
    if (!bytes || !length) return wxString();
    wxString text = wxString::FromUTF8(bytes, length);
    return text.empty() ? wxString(bytes, wxConvISO8859_1, length) : text;
}

std::string LocalBytes(const wxString &text) {
    wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

wxString ConfigStorePath(const char *name) {
    std::string folder = platform::xdg_folder(platform::XdgFolder::kConfigHome) + "/Tarnel";
    std::string problem;
    platform::make_directories(folder, problem);
    return LocalText(folder + "/" + name + ".conf");
}

wxString JoinedLines(const std::vector<std::string> &lines, const char *eol) {
    // Each line is decoded on its own: UTF-8 and Latin-1 lines may stand side by side.
    wxString text;
    for (const std::string &line : lines)
        text += LocalText(line) + eol;
    return text;
}

bool PutOnClipboard(const wxString &text) {
    if (!wxTheClipboard->Open()) return false;
    wxTheClipboard->SetData(new wxTextDataObject(text));
    wxTheClipboard->Close();
    return true;
}

bool SaveLines(const wxString &path, const std::vector<std::string> &lines) {
    std::FILE *file = std::fopen(path.utf8_str(), "w");
    if (!file) return false;
    std::string block;
    for (const std::string &line : lines)
        block += line + "\n";
    bool written = std::fwrite(block.data(), 1, block.size(), file) == block.size();
    return std::fclose(file) == 0 && written;
}

void CopyLines(wxWindow *parent, const std::vector<std::string> &lines) {
    if (!PutOnClipboard(JoinedLines(lines, "\n")))
        wxMessageBox("Clipboard Locked by another application.\n Try again later.",
                     "Tarnel Messages Window - Copy Tool - Error", wxOK | wxICON_ERROR, parent);
}

void SaveLinesAs(wxWindow *parent, const std::function<std::vector<std::string>()> &lines,
                 MessageLog log) {
    constexpr int kRun = 2, kWarning = 4;
    wxFileDialog dialog(parent, "Choose file to save Messages", "", "",
                        "Log Files (*.log)|*.log|All Files(*.*)|*.*",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK) return;
    std::string path = LocalBytes(dialog.GetPath());
    if (path.empty()) {
        log("ERROR: ", "Can't save images into blank file name", kWarning);
        return;
    }
    log("INFO: Saving Messages to file: ", path.c_str(), kRun);
    if (!SaveLines(dialog.GetPath(), lines()))
        log("ERROR: Can't create the file: ", path.c_str(), kWarning);
}

void ShowMessagesAbout(wxWindow *parent) {
    wxMessageBox("Tarnel TeX Messages Window\n\nThis program shows all messages collected from all "
                 "programs of Tarnel TeX.\n\nIn case of problems you can save messages displayed "
                 "in this window into a file\nand send to Tarnel TeX technical support to have "
                 "most qualified assistance.\n\nMade by the Tarnel TeX developers.",
                 wxGetTranslation("About Tarnel TeX Messages Window"), wxOK | wxICON_INFORMATION,
                 parent);
}

TextLinesView::TextLinesView(wxWindow *parent, wxWindowID id,
                             const char *const labels[kNamedColours])
    : labels(labels) {
    // The paint fills every pixel: no separate erase.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, wxDefaultPosition, wxDefaultSize,
           wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxBORDER_NONE);
    font = wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE));
    InitColours();
    Bind(wxEVT_MOUSEWHEEL, &TextLinesView::OnMouseWheel, this);
    for (const wxEventTypeTag<wxScrollWinEvent> &type :
         {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
          wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
          wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(type, &TextLinesView::OnScroll, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent &) {});
}

void TextLinesView::InitColours() {
    static const wxColour defaults[kNamedColours] = {{255, 255, 255}, {0, 0, 0},   {0, 0, 255},
                                                     {128, 64, 64},   {0, 255, 0}, {255, 0, 0}};
    std::fill(std::begin(palette), std::end(palette), *wxBLACK);
    std::fill(std::begin(colourNames), std::end(colourNames), nullptr);
    for (int i = 0; i < kNamedColours; ++i) {
        palette[i] = defaults[i];
        colourNames[i] = labels[i];
    }
    paletteCount = kNamedColours;
}

void TextLinesView::MeasureFont() {
    wxClientDC dc(this);
    dc.SetFont(font);
    wxSize extent = dc.GetTextExtent("M");
    charWidth = std::max(extent.x, 1);
    lineHeight = std::max(extent.y, 1);
    margin = charWidth / 2 + 2;
}

int TextLinesView::Rows() const {
    return GetClientSize().y / lineHeight;
}

void TextLinesView::SetScrollBars(int lines, bool repaint) {
    int rows = Rows();
    SetScrollbar(wxVERTICAL, lines - rows, rows, lines);
    SetScrollbar(wxHORIZONTAL, 0, GetClientSize().x / charWidth, kHorizontalColumns);
    if (repaint) Refresh(false);
}

void TextLinesView::Scroll(bool horizontal, int code, int value) {
    int orientation = horizontal ? wxHORIZONTAL : wxVERTICAL;
    int cur = GetScrollPos(orientation);
    int max = GetScrollRange(orientation) - GetScrollThumb(orientation);
    int d = 0;
    if (!horizontal) {
        int rows = Rows();
        switch (code) {
        case -3:
            d = -cur;
            break;
        case -2:
            d = -rows;
            break;
        case -1:
            d = -value;
            break;
        case 0:
            d = value - cur;
            break;
        case 1:
            d = value;
            break;
        case 2:
            d = rows;
            break;
        case 3:
            d = max - cur;
            break;
        }
        if (max <= 1 || d == 0) return;
    } else {
        int width = GetClientSize().x;
        switch (code) {
        case -3:
            d = -cur;
            break;
        case -2:
            d = value == 0 ? 1 - width / 2 : width / 5 - width;
            break;
        case -1:
            d = -value;
            break;
        case 0:
            d = value - cur;
            break;
        case 1:
            d = value;
            break;
        case 2:
            d = value == 0 ? width / 2 + 1 : width - width / 5;
            break;
        case 3:
            d = max - cur;
            break;
        }
    }
    int moved = std::clamp(cur + d, 0, std::max(max, 0));
    if (moved == cur) return;
    if (code == 0)
        Refresh(false);
    else if (horizontal)
        ScrollWindow((cur - moved) * charWidth, 0);
    else
        ScrollWindow(0, (cur - moved) * lineHeight);
    SetScrollPos(orientation, moved);
}

bool TextLinesView::ScrollKey(const wxKeyEvent &event) {
    bool control = event.ControlDown();
    switch (event.GetKeyCode()) {
    case WXK_END:
        Scroll(false, 3, 0);
        return true;
    case WXK_HOME:
        Scroll(false, -3, 1);
        return true;
    case WXK_UP:
        Scroll(false, -1, 1);
        return true;
    case WXK_DOWN:
        Scroll(false, 1, 1);
        return true;
    case WXK_PAGEUP:
        Scroll(false, -2, 1);
        return true;
    case WXK_PAGEDOWN:
        Scroll(false, 2, 1);
        return true;
    case WXK_LEFT:
        Scroll(true, control ? -3 : -1, 1);
        return true;
    case WXK_RIGHT:
        Scroll(true, control ? 3 : 1, 1);
        return true;
    default:
        return false;
    }
}

void TextLinesView::OnScroll(wxScrollWinEvent &event) {
    bool horizontal = event.GetOrientation() == wxHORIZONTAL;
    wxEventType type = event.GetEventType();
    if (type == wxEVT_SCROLLWIN_TOP)
        Scroll(horizontal, -3, 0);
    else if (type == wxEVT_SCROLLWIN_BOTTOM)
        Scroll(horizontal, 3, 0);
    else if (type == wxEVT_SCROLLWIN_LINEUP)
        Scroll(horizontal, -1, 1);
    else if (type == wxEVT_SCROLLWIN_LINEDOWN)
        Scroll(horizontal, 1, 1);
    else if (type == wxEVT_SCROLLWIN_PAGEUP)
        Scroll(horizontal, -2, 0);
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
        Scroll(horizontal, 2, 0);
    else
        Scroll(horizontal, 0, event.GetPosition());
}

void TextLinesView::OnMouseWheel(wxMouseEvent &event) {
    int delta = std::max(event.GetWheelDelta(), 1);
    wheelRest += event.GetWheelRotation();
    int q = wheelRest / delta;
    if (q == 0) return;
    wheelRest -= q * delta;
    if (event.GetLinesPerAction() == -1) {
        for (int i = 0; i < std::abs(q); ++i)
            Scroll(false, q > 0 ? -2 : 2, 0);
        return;
    }
    int step = -q * event.GetLinesPerAction();
    Scroll(false, step < 0 ? -1 : 1, std::abs(step));
}

int DrawTextRun(wxDC &dc, int x, int y, std::string_view text) {
    wxString shown = LocalText(text.data(), std::min(text.size(), kTextRunMax));
    dc.DrawText(shown, x, y);
    return dc.GetTextExtent(shown).x;
}

int TextLinesView::BottomLine() const {
    return GetScrollRange(wxVERTICAL) - GetScrollThumb(wxVERTICAL) - GetScrollPos(wxVERTICAL);
}

int TextLinesView::PaintRows(wxDC &dc, int first,
                             const std::function<bool(int, std::string_view *, wxColour *)> &row) {
    wxSize client = GetClientSize();
    dc.SetFont(font);
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    dc.SetTextBackground(palette[0]);
    dc.SetBrush(wxBrush(palette[0]));
    dc.SetPen(wxPen(palette[0]));
    int i = first;
    int column = GetScrollPos(wxHORIZONTAL);
    int newestRow = client.y - lineHeight;
    for (int y = client.y - lineHeight; y > -lineHeight; y -= lineHeight, ++i) {
        dc.DrawRectangle(0, y, margin, lineHeight);
        int x = margin;
        std::string_view text;
        wxColour colour;
        if (row(i, &text, &colour)) {
            if (i == 0) newestRow = y;
            if (size_t(column) < text.size()) {
                dc.SetTextForeground(colour);
                x += DrawTextRun(dc, x, y, text.substr(size_t(column)));
            }
        }
        if (x < client.x) dc.DrawRectangle(x, y, client.x - x, lineHeight);
    }
    return newestRow;
}

void TextLinesView::ShowAtMouse(wxDialog &dialog) {
    wxPoint at = wxGetMousePosition();
    wxSize size = dialog.GetSize();
    int display = wxDisplay::GetFromPoint(at);
    wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : unsigned(display)).GetClientArea();
    if (at.y + size.y > area.GetBottom() && at.y >= size.y) at.y -= size.y;
    if (at.x + size.x > area.GetRight() && at.x >= size.x) at.x -= size.x;
    dialog.Move(at);
    dialog.ShowModal();
}

void TextLinesView::LoadFontAndColours(wxConfigBase *config, const wxString &path, int count) {
    wxString description;
    if (config->Read(path + "/Font", &description)) {
        wxFont stored(description);
        if (stored.IsOk()) font = stored;
    }
    for (int n = 0; n < count; ++n) {
        long c = 0;
        if (config->Read(path + wxString::Format("/Color%d", n), &c))
            palette[n] = wxColour((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    }
}

void TextLinesView::SaveFontAndColours(wxConfigBase *config, const wxString &path,
                                       int count) const {
    config->Write(path + "/Font", font.GetNativeFontInfoDesc());
    for (int n = 0; n < count; ++n) {
        const wxColour &c = palette[n];
        config->Write(path + wxString::Format("/Color%d", n),
                      long(c.Red()) << 16 | long(c.Green()) << 8 | long(c.Blue()));
    }
}

TextLinesProps::TextLinesProps(TextLinesView *view, const wxString &title, int firstColourId,
                               int colours, double rowHeight)
    : wxDialog(view, wxID_ANY, title), view(view), firstColourId(firstColourId),
      savedFont(view->font), savedColours(view->palette, view->palette + colours) {
    wxSize two = GetTextExtent("2");
    w = std::max(two.x, 1);
    h = std::max(int(two.y * rowHeight), 1);
    column = new wxBoxSizer(wxVERTICAL);
    column->AddSpacer(2 * w);
    auto *fontRow = new wxBoxSizer(wxHORIZONTAL);
    fontRow->Add(2 * w, h);
    fontRow->Add(new wxStaticText(this, wxID_ANY, "Text Font:"), 0, wxALIGN_CENTER_VERTICAL);
    fontRow->Add(2 * w, h);
    auto *picker =
        new wxFontPickerCtrl(this, kFontPickerId, view->font, wxDefaultPosition, wxDefaultSize,
                             wxFNTP_FONTDESC_AS_LABEL | wxFNTP_USEFONT_FOR_LABEL);
    fontRow->Add(picker, 1, wxALIGN_CENTER_VERTICAL);
    fontRow->Add(2 * w, h);
    column->Add(fontRow, 0, wxEXPAND | wxALL, 2);
    column->AddSpacer(h / 2);
    for (int n = 0; n < colours; ++n) {
        auto *row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(2 * w, h);
        row->Add(new wxStaticText(this, wxID_ANY, view->colourNames[n] ? view->colourNames[n] : ""),
                 0, wxALIGN_CENTER_VERTICAL);
        row->Add(w, h, 1);
        row->Add(new wxColourPickerCtrl(this, firstColourId + n, view->palette[n]));
        row->Add(2 * w, h);
        column->Add(row, 0, wxEXPAND | wxALL, 2);
    }
    column->AddSpacer(h / 2);
    Bind(wxEVT_FONTPICKER_CHANGED, &TextLinesProps::OnFont, this, kFontPickerId);
    Bind(wxEVT_COLOURPICKER_CHANGED, &TextLinesProps::OnColour, this, firstColourId,
         firstColourId + colours - 1);
    Bind(wxEVT_BUTTON, &TextLinesProps::OnOK, this, wxID_OK);
    Bind(wxEVT_BUTTON, &TextLinesProps::OnCancel, this, wxID_CANCEL);
}

void TextLinesProps::Finish() {
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, w + 2);
    column->AddSpacer(std::max(w - 2, 0));
    SetSizerAndFit(column);
}

void TextLinesProps::FontChanged() {
    view->MeasureFont();
    view->Refresh(false);
}

void TextLinesProps::OnFont(wxFontPickerEvent &event) {
    view->font = event.GetFont();
    FontChanged();
}

void TextLinesProps::OnColour(wxColourPickerEvent &event) {
    view->palette[event.GetId() - firstColourId] = event.GetColour();
    view->Refresh(false);
}

void TextLinesProps::OnOK(wxCommandEvent &event) {
    event.Skip();
}

void TextLinesProps::OnCancel(wxCommandEvent &event) {
    view->font = savedFont;
    std::copy(savedColours.begin(), savedColours.end(), view->palette);
    FontChanged();
    event.Skip();
}
