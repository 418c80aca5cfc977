// The word list: the index's record tables read once, drawn row by row.
#include "programs/halvik/qlistbox.h"

#include <wx/dc.h>
#include <wx/stopwatch.h>

wxIMPLEMENT_DYNAMIC_CLASS(QListBox, wxVListBox);

// clang-format off
wxBEGIN_EVENT_TABLE(QListBox, wxVListBox)
wxEND_EVENT_TABLE();
// clang-format on

namespace {
constexpr const char *kMeasureText = "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";
constexpr int kDefaultRowHeight = 32;
constexpr int kMargin = 8;
} // namespace

void QListBox::Init() {
    list_ = WordList{};
    row_height_ = 12;
}

bool QListBox::Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size) {
    Fill_WordIndex();
    if (!wxVListBox::Create(parent, id, pos, size, 0, wxASCII_STR(wxVListBoxNameStr))) return false;
    int width = 0, height = 0, descent = 0;
    GetTextExtent(kMeasureText, &width, &height, &descent);
    row_height_ = height + descent;
    if (row_height_ < 1) {
        LogMessageKind("WARNING: QListBox: ", "adjust base unit to some defaults", 4);
        row_height_ = kDefaultRowHeight;
    }
    SetMargins(kMargin, 0);
    SetItemCount(list_.words.size());
    return true;
}

int QListBox::Fill_WordIndex() {
    if (!WordIndex_IsOpen()) return 0;
    wxStopWatch watch;
    if (!WordIndex_ReadWords(&list_)) return 0;
    char text[32];
    snprintf(text, sizeof text, "%d ms", int(watch.Time()));
    LogMessage("QListBox::Fill_WordIndex Time: ", text);
    return 1;
}

int QListBox::FindPrefix(const wxString &text, bool exact) const {
    return WordList_FindPrefix(list_, text.utf8_string(), exact);
}

wxString QListBox::GetString(int n) const {
    if (n < 0 || size_t(n) >= list_.words.size()) return wxString();
    return wxString::FromUTF8(list_.words[n]);
}

void QListBox::OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const {
    if (n >= list_.words.size()) return;
    dc.DrawText(wxString::FromUTF8(list_.words[n]), rect.GetTopLeft());
}

wxCoord QListBox::OnMeasureItem(size_t) const {
    return row_height_;
}
