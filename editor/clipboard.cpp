// The clipboard: a range of a buffer copied as text through the copy mapping (CR LF between
// lines, a blank for a soft break), the clipboard's state, and its text pasted through the
// paste mapping.
#include "editor/editor_internal.h"
#include "editor/texedit.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

#include <algorithm>

namespace {

constexpr uint16_t kMappingTable = 3;
// A mapping holds 256 entries, one per byte value, and its mode right after them, so its array
// needs at least 257.
constexpr int kMappingMode = 256;

// The clipboard opened for this call; false while another holder has it open.
bool OpenClipboard() {
    // After a true result the caller must call Close.
    return !wxTheClipboard->IsOpened() && wxTheClipboard->Open();
}

void BusyBox() {
    ShowMessageBox("Clipboard Locked by another application.\n Try again later.",
                   "Velora - Copy Tool - Error", 0, 0, kIconError);
}

// A mapping's mode, 0 and 1 taken as the table from the first use on.
uint16_t MappingMode(uint16_t *mapping) {
    if (mapping[kMappingMode] < 2) mapping[kMappingMode] = kMappingTable;
    return mapping[kMappingMode];
}

// Writes code points from 0x10000 up as a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
// gives D83D and DE00. Smaller values go in as they are, so units that are already surrogates pass
// unchanged.
void AppendUnit(std::u16string *text, char32_t c) {
    if (c >= 0x10000) {
        c -= 0x10000;
        *text += char16_t(0xD800 + (c >> 10));
        *text += char16_t(0xDC00 + (c & 0x3FF));
    } else {
        *text += char16_t(c);
    }
}

// Line bytes as clipboard text: UTF-8 decoded (mode 2) or each byte through the table.
void AppendBytes(std::u16string *text, const unsigned char *bytes, int32_t n, uint16_t mode) {
    if (mode == kCodePageUtf8) {
        // UTF-8 text never has more UTF-16 units than bytes, so this room suffices, and the extra
        // one keeps the vector from being empty.
        std::vector<char16_t> units(size_t(n) + 1);
        int count = Utf8Decode(bytes, n, units.data(), int(units.size()));
        text->append(units.data(), size_t(count));
    } else if (mode == kMappingTable) {
        // In a mode other than these two nothing is appended.
        for (int32_t i = 0; i < n; ++i)
            *text += char16_t(CopyMapping[bytes[i]]);
    }
}

wxString ToWx(const std::u16string &text) {
    std::wstring wide;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // Joins a surrogate pair into one code point, the reverse of AppendUnit: D83D DE00 becomes
        // 0x1F600. A lone surrogate is kept as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        wide += wchar_t(c);
    }
    return wxString(wide);
}

} // namespace

// Returns 1 when the text was handed to the clipboard, and 0 for a null buffer, an empty range or
// a clipboard that can't be opened.
int ScrCopyToClipboard(EditBuffer *buffer, int32_t line1, int32_t column1, int32_t line2,
                       int32_t column2) {
    if (!buffer) return 0;
    uint16_t mode = MappingMode(CopyMapping);
    if (mode == kCodePageUtf8) {
        buf_move_position(buffer, line1, column1, 0, &line1, &column1);
        buf_move_position(buffer, line2, column2, 0, &line2, &column2);
    }
    std::u16string text;
    // Lines outside the buffer are left out, and a reversed range of lines gives no text.
    for (int32_t line = std::max(line1, 0); line <= line2 && line < buffer->line_count; ++line) {
        const EditLine *l = buf_line_at(buffer, line);
        int32_t from = line == line1 ? std::clamp<int32_t>(column1, 0, l->length) : 0;
        int32_t to = line == line2 ? std::clamp<int32_t>(column2, 0, l->length) : l->length;
        if (to > from) AppendBytes(&text, l->text + from, to - from, mode);
        // No break follows the range's last line, and a joined break adds nothing.
        if (line < line2 && l->soft_break != kJoinedBreak) text += l->soft_break ? u" " : u"\r\n";
    }
    // Tested before opening, so an empty copy leaves the clipboard's contents alone.
    if (text.empty()) return 0;
    if (!OpenClipboard()) {
        BusyBox();
        return 0;
    }
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    wxTheClipboard->SetData(new wxTextDataObject(ToWx(text)));
    wxTheClipboard->Close();
    return 1;
}

int ScrClipboardStatus() {
    if (!OpenClipboard()) {
        BusyBox();
        return 0;
    }
    // The bitmap is tested first, so a clipboard with both kinds reports 2. A 0 means neither
    // kind, or a clipboard that couldn't be opened.
    int status = wxTheClipboard->IsSupported(wxDF_BITMAP)        ? 2
                 : wxTheClipboard->IsSupported(wxDF_UNICODETEXT) ? 1
                                                                 : 0;
    wxTheClipboard->Close();
    return status;
}

// Unlike the copy, this returns without a message when the clipboard can't be opened. The outputs
// are written only if text was fetched, so the caller should set them beforehand.
void ScrPasteFromClipboard(EditBuffer *buffer, int32_t line, int32_t column, int32_t *out_line,
                           int32_t *out_column) {
    if (!buffer || !OpenClipboard()) return;
    wxTextDataObject data;
    if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data)) {
        const std::wstring wide = data.GetText().ToStdWstring();
        std::u16string text;
        for (wchar_t c : wide)
            AppendUnit(&text, char32_t(c));
        // Called for its effect on PasteMapping, whose mode must be settled before the insertion;
        // the result isn't needed.
        MappingMode(PasteMapping);
        // The insertion takes its length in bytes, so 3 units are passed as 6. l and c begin at
        // the requested position, in case they are not set.
        int32_t l = line, c = column;
        (void)buf_insert_text16(buffer, line, column, text.data(),
                                int32_t(text.size() * sizeof(char16_t)), &l, &c);
        *out_line = l, *out_column = c;
    }
    // Also reached when there was no text, so that an opened clipboard is closed again.
    wxTheClipboard->Close();
}
