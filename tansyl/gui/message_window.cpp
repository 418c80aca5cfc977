// The message window "QOR:Message": the shared message ring as a scrolling
// list of coloured lines, newest at the bottom, refreshed by a timer, with a
// context menu to copy or save the messages and to choose the font, the
// colours and the refresh rate.
#include "tansyl/gui/message_window.h"

#include "platform/wx/text_lines.h"
#include "tansyl/gui/message_colors.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/colordlg.h>
#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>
#include <wx/filedlg.h>
#include <wx/fontdlg.h>
#include <wx/msgdlg.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kMessagesFetched = 1030;
constexpr int kRefreshTimer = 1;
constexpr int kDefaultDelay = 100;
constexpr int kHorizontalPage = 8; // columns
constexpr size_t kFaceNameLength = 31;
constexpr const char *kSystemFontName = "System";
constexpr int kDefaultFontHeight = 6;
constexpr int kDefaultFontWeight = 400;
constexpr const char *kAverageWidthSample = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

constexpr const char *kCantRegister = "Can't register class";
constexpr const char *kTimerProblem = "Problem in resetting timer";
constexpr const char *kClipboardCaption = "Tarnel Console Clipboard Status";
constexpr const char *kCantAllocate = "Can't allocate memory for clipboard";
constexpr const char *kClipboardLocked = "Clipboard Locked by another application";
constexpr const char *kSaveTitle = "Choose a File to Save Messages";
constexpr const char *kSaveFilters = "LOG Files (log)|*.log|All Files (*.*)|*.*";
constexpr const char *kSaveCaption = "WARNING";
constexpr const char *kCantSave = "Can't write the messages to ";

struct MenuEntry {
    int command;
    const char *label;
};
constexpr MenuEntry kColorItems[] = {
    {kMsgCmdColor + kTNSKindPlain, "&Plain Text..."},
    {kMsgCmdColor + kTNSKindRun, "&Open/Launch/Run..."},
    {kMsgCmdColor + kTNSKindFinished, "&Finish Process..."},
    {kMsgCmdColor + kTNSKindWarning, "&Warnings..."},
    {kMsgCmdColor + kTNSKindError, "&Errors..."},
};
constexpr MenuEntry kDelayItems[] = {
    {kMsgCmdDelay + 16, "1&6 ms"},   {kMsgCmdDelay + 27, "2&7 ms"},
    {kMsgCmdDelay + 50, "&50 ms"},   {kMsgCmdDelay + 100, "&100 ms"},
    {kMsgCmdDelay + 200, "&200 ms"}, {kMsgCmdDelay + 300, "&300 ms"},
    {kMsgCmdDelay + 400, "&400 ms"},
};

// A box of a windowed program; without one the text goes to standard error
// and the answer is the box's last button (Cancel).
int show_box(const wxString &text, const wxString &caption, long style) {
    if (!wxTheApp) {
        std::fprintf(stderr, "%s: %s\n", caption.utf8_str().data(), text.utf8_str().data());
        return wxID_CANCEL;
    }
    wxMessageDialog box(nullptr, text, caption, style);
    if (style & wxCANCEL) box.SetOKCancelLabels("&Retry", "&Cancel");
    return box.ShowModal();
}

bool retry(const wxString &text, const wxString &caption) {
    return show_box(text, caption, wxOK | wxCANCEL | wxICON_WARNING) == wxID_OK;
}

wxFont settings_font() {
    std::string name = message_setting("FontName", kSystemFontName).substr(0, kFaceNameLength);
    int height = std::abs(message_setting("FontHeight", kDefaultFontHeight));
    int weight = message_setting("FontWeight", kDefaultFontWeight);
    wxFont font;
    // The system font comes in its own size, whatever height is asked for.
    if (name == kSystemFontName || name.empty())
        font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    else if (height > 0)
        font = wxFont(wxFontInfo(wxSize(0, height)).FaceName(name));
    else
        font = wxFont(wxFontInfo().FaceName(name));
    if (!font.IsOk()) font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    if (weight >= wxFONTWEIGHT_THIN && weight <= wxFONTWEIGHT_MAX) font.SetNumericWeight(weight);
    return font;
}

// A new position for a scroll of the given type, clamped to 0..range.
int scrolled(wxEventType type, int position, int page, int thumb, int range) {
    if (type == wxEVT_SCROLLWIN_LINEUP)
        position -= 1;
    else if (type == wxEVT_SCROLLWIN_LINEDOWN)
        position += 1;
    else if (type == wxEVT_SCROLLWIN_PAGEUP)
        position -= page;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN)
        position += page;
    else if (type == wxEVT_SCROLLWIN_THUMBTRACK || type == wxEVT_SCROLLWIN_THUMBRELEASE)
        position = thumb;
    else if (type == wxEVT_SCROLLWIN_TOP)
        position = 0;
    else if (type == wxEVT_SCROLLWIN_BOTTOM)
        position = range;
    return std::clamp(position, 0, range);
}

wxWindow *make_message_window(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                              const wxSize &size, long style) {
    return new MessageWindow(parent, id, pos, size, style);
}

} // namespace

std::string RingText(const char *text) {
    // Other programs may rewrite the slot meanwhile: never more than a slot's bytes.
    return std::string(text, strnlen(text, kTNSSlotTextSize));
}

int RegisterMessageWindowClass(void *) {
    if (!TNSRegisterWindowClass(kMessageWindowClass, make_message_window)) {
        show_box(kCantRegister, kMessageWindowClass, wxOK | wxICON_ERROR);
        return 0;
    }
    message_load_colors();
    return 1;
}

void UnregisterMessageWindowClass() {
    TNSUnregisterWindowClass(kMessageWindowClass);
}

MessageWindow::MessageWindow(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                             const wxSize &size, long style)
    : timer_(this, kRefreshTimer) {
    // The paint handler draws every pixel.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, pos, size,
           style | wxVSCROLL | wxHSCROLL | wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE,
           kMessageWindowClass);
    SetBackgroundColour(*wxWHITE);
    SetCursor(wxCursor(wxCURSOR_ARROW));

    record_.counters = TNSMsgInfo();
    if (record_.counters)
        record_.counters->added = record_.counters->warnings = record_.counters->errors = 0;
    SetFont(settings_font());
    int delay = message_setting("DELAY", kDefaultDelay);
    record_.delay = delay > 0 ? delay : kDefaultDelay;
    wxSize client = GetClientSize();
    record_.client_width = client.GetWidth();
    record_.client_height = std::max(client.GetHeight(), 1);
    RecomputeRanges();
    // A new view shows the newest messages.
    record_.vertical_position = record_.vertical_range;
    RecomputeRanges();
    StartTimer();

    Bind(wxEVT_SIZE, &MessageWindow::OnSize, this);
    Bind(wxEVT_PAINT, &MessageWindow::OnPaint, this);
    Bind(wxEVT_TIMER, &MessageWindow::OnTimer, this, kRefreshTimer);
    Bind(wxEVT_KEY_DOWN, &MessageWindow::OnKeyDown, this);
    Bind(wxEVT_RIGHT_DOWN, &MessageWindow::OnRightDown, this);
    Bind(wxEVT_CLOSE_WINDOW, &MessageWindow::OnClose, this);
    Bind(wxEVT_MENU, &MessageWindow::OnCommand, this);
    for (const wxEventTypeTag<wxScrollWinEvent> &type :
         {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP,
          wxEVT_SCROLLWIN_LINEDOWN, wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN,
          wxEVT_SCROLLWIN_THUMBTRACK, wxEVT_SCROLLWIN_THUMBRELEASE})
        Bind(type, &MessageWindow::OnScroll, this);
}

void MessageWindow::StartTimer() {
    while (!timer_.Start(record_.delay))
        if (!retry(kTimerProblem, kMessageWindowClass)) break;
}

void MessageWindow::RecomputeRanges() {
    MessageWindowRecord &r = record_;
    int held = r.counters ? std::clamp(r.counters->held, 0, kTNSRingCapacity) : 0;
    int lines = r.client_height / r.line_height;
    int columns = r.client_width / r.char_width;
    r.vertical_range = std::max(held - lines, 1);
    r.horizontal_range = std::max(r.columns - columns, 1);
    r.vertical_position = std::clamp(r.vertical_position, 0, r.vertical_range);
    r.horizontal_position = std::clamp(r.horizontal_position, 0, r.horizontal_range);
    lines = std::max(lines, 1);
    columns = std::max(columns, 1);
    SetScrollbar(wxVERTICAL, r.vertical_position, lines, r.vertical_range + lines);
    SetScrollbar(wxHORIZONTAL, r.horizontal_position, columns, r.horizontal_range + columns);
}

bool MessageWindow::SetFont(const wxFont &font) {
    if (!wxWindow::SetFont(font)) return false;
    int width = 0, height = 0, descent = 0, leading = 0;
    GetTextExtent(kAverageWidthSample, &width, &height, &descent, &leading);
    int sample_length = static_cast<int>(std::strlen(kAverageWidthSample));
    record_.char_width = std::max(width / sample_length, 1);
    record_.text_height = std::max(height, 1);
    record_.line_height = std::max(height + leading, 1);
    RecomputeRanges();
    Refresh(false);
    return true;
}

void MessageWindow::PaintMessages(wxDC &dc) {
    MessageWindowRecord &r = record_;
    dc.SetFont(GetFont());
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    RecomputeRanges();
    // A paint may come before the timer sees the new messages.
    FollowNewMessages();
    const char *texts[kMessagesFetched];
    int count = TNSGetMessages(texts, kMessagesFetched);
    int x = -r.horizontal_position * r.char_width;
    for (int index = r.vertical_range - r.vertical_position, y = r.client_height - r.line_height;
         y > -r.line_height && index < count; ++index, y -= r.line_height) {
        char *text = const_cast<char *>(texts[index]);
        if (static_cast<unsigned char>(text[-1]) == kTNSKindUnclassified) message_classify(text);
        dc.SetTextForeground(wxColour(static_cast<unsigned long>(message_color_of(text))));
        DrawTextRun(dc, x, y, RingText(text));
    }
    if (r.counters) r.counters->added = r.counters->warnings = r.counters->errors = 0;
}

std::vector<std::string> MessageWindow::MessageTexts(bool recent) {
    const char *texts[kMessagesFetched];
    int count = TNSGetMessages(texts, kMessagesFetched);
    std::vector<std::string> newest_first;
    for (int i = 0; i < count; ++i)
        newest_first.push_back(RingText(texts[i]));
    size_t taken = newest_first.size();
    if (recent && taken) {
        // The messages of the newest one's program: those beginning with its "name:".
        size_t colon = newest_first[0].find(':');
        std::string prefix = newest_first[0].substr(0, colon == std::string::npos ? 0 : colon + 1);
        taken = 0;
        while (taken < newest_first.size() && newest_first[taken].starts_with(prefix))
            taken++;
    }
    newest_first.resize(taken);
    return {newest_first.rbegin(), newest_first.rend()};
}

bool MessageWindow::CopyMessages(bool recent) {
    wxString text = JoinedLines(MessageTexts(recent), "\n");
    while (!wxTheClipboard->Open())
        if (!retry(kClipboardLocked, kClipboardCaption)) return false;
    bool copied;
    while (!(copied = wxTheClipboard->SetData(new wxTextDataObject(text))))
        if (!retry(kCantAllocate, kClipboardCaption)) break;
    wxTheClipboard->Close();
    return copied;
}

bool MessageWindow::SaveMessages(const wxString &path, bool recent) {
    return SaveLines(path, MessageTexts(recent));
}

wxMenu *MessageWindow::CreateContextMenu() const {
    auto *colors = new wxMenu;
    wxSize mark = wxRendererNative::Get().GetCheckBoxSize(const_cast<MessageWindow *>(this));
    for (const MenuEntry &entry : kColorItems) {
        wxBitmap swatch(mark);
        {
            wxMemoryDC dc(swatch);
            MessageColor color = message_colors.colors[entry.command - kMsgCmdColor];
            dc.SetBackground(wxBrush(wxColour(static_cast<unsigned long>(color))));
            dc.Clear();
        }
        auto *item = new wxMenuItem(colors, entry.command, entry.label);
        item->SetBitmap(swatch);
        colors->Append(item);
    }
    auto *rates = new wxMenu;
    for (const MenuEntry &entry : kDelayItems)
        rates->AppendCheckItem(entry.command, entry.label)
            ->Check(entry.command - kMsgCmdDelay == record_.delay);
    auto *options = new wxMenu;
    options->Append(kMsgCmdChooseFont, "Choose &Font...");
    options->AppendSubMenu(colors, "&Colors");
    options->AppendSubMenu(rates, "&Refrash Rate");

    auto *menu = new wxMenu;
    menu->Append(kMsgCmdSaveRecent, "&Save Recent Messages to File...");
    menu->Append(kMsgCmdSaveAll, "Save &All Messages to File...");
    menu->AppendSeparator();
    menu->Append(kMsgCmdCopyRecent, "Copy &Recent Messages to Clipboard");
    menu->Append(kMsgCmdCopyAll, "&Copy All Messages to Clipboard");
    menu->AppendSeparator();
    menu->AppendSubMenu(options, "&Options");
    menu->AppendSeparator();
    menu->Append(kMsgCmdExit, "E&xit");
    return menu;
}

void MessageWindow::StoreFont(const wxFont &font) {
    // A font height is the height of its characters' cell, as the window measures it.
    SetFont(font);
    message_write_setting("FontName", font.GetFaceName().utf8_string().substr(0, kFaceNameLength));
    message_write_setting("CharSet", message_setting("CharSet", "0"));
    message_write_setting("FontHeight", std::to_string(record_.text_height));
    message_write_setting("FontWidth", "0");
    message_write_setting("FontWeight", std::to_string(font.GetNumericWeight()));
}

void MessageWindow::StoreColor(int index, const wxColour &colour) {
    if (message_store_color(index, message_rgb(colour.Red(), colour.Green(), colour.Blue())))
        Refresh(false);
}

void MessageWindow::SetDelay(int milliseconds) {
    record_.delay = milliseconds;
    message_write_setting("DELAY", std::to_string(milliseconds));
    StartTimer();
}

void MessageWindow::ScrollView(int orientation, wxEventType type, int thumb) {
    MessageWindowRecord &r = record_;
    bool vertical = orientation == wxVERTICAL;
    int &position = vertical ? r.vertical_position : r.horizontal_position;
    int range = vertical ? r.vertical_range : r.horizontal_range;
    int page = vertical ? std::max(r.client_height / r.line_height, 1) : kHorizontalPage;
    int moved = scrolled(type, position, page, thumb, range);
    if (moved == position) return;
    (vertical ? r.last_vertical_step : r.last_horizontal_step) = moved - position;
    position = moved;
    SetScrollPos(orientation, moved);
    Refresh(false);
}

void MessageWindow::OnSize(wxSizeEvent &event) {
    wxSize client = GetClientSize();
    record_.client_width = client.GetWidth();
    record_.client_height = std::max(client.GetHeight(), 1);
    RecomputeRanges();
    event.Skip();
}

void MessageWindow::OnPaint(wxPaintEvent &) {
    wxAutoBufferedPaintDC dc(this);
    PaintMessages(dc);
}

bool MessageWindow::FollowNewMessages() {
    if (!record_.counters || record_.counters->added == 0) return false;
    RecomputeRanges();
    ScrollView(wxVERTICAL, wxEVT_SCROLLWIN_BOTTOM, 0);
    return true;
}

void MessageWindow::OnTimer(wxTimerEvent &) {
    if (FollowNewMessages()) Refresh(false);
}

void MessageWindow::OnKeyDown(wxKeyEvent &event) {
    struct KeyScroll {
        int key, orientation;
        wxEventType type;
    };
    static const KeyScroll keys[] = {
        {WXK_HOME, wxVERTICAL, wxEVT_SCROLLWIN_TOP},
        {WXK_END, wxVERTICAL, wxEVT_SCROLLWIN_BOTTOM},
        {WXK_PAGEUP, wxVERTICAL, wxEVT_SCROLLWIN_PAGEUP},
        {WXK_PAGEDOWN, wxVERTICAL, wxEVT_SCROLLWIN_PAGEDOWN},
        {WXK_UP, wxVERTICAL, wxEVT_SCROLLWIN_LINEUP},
        {WXK_DOWN, wxVERTICAL, wxEVT_SCROLLWIN_LINEDOWN},
        {WXK_LEFT, wxHORIZONTAL, wxEVT_SCROLLWIN_PAGEUP},
        {WXK_RIGHT, wxHORIZONTAL, wxEVT_SCROLLWIN_PAGEDOWN},
    };
    for (const KeyScroll &k : keys) {
        if (event.GetKeyCode() == k.key) {
            ScrollView(k.orientation, k.type, 0);
            return;
        }
    }
    event.Skip();
}

void MessageWindow::OnRightDown(wxMouseEvent &event) {
    std::unique_ptr<wxMenu> menu(CreateContextMenu());
    PopupMenu(menu.get(), event.GetPosition());
}

void MessageWindow::OnScroll(wxScrollWinEvent &event) {
    ScrollView(event.GetOrientation(), event.GetEventType(), event.GetPosition());
}

void MessageWindow::OnClose(wxCloseEvent &) {
    Destroy();
}

void MessageWindow::OnCommand(wxCommandEvent &event) {
    int command = event.GetId();
    if (command == kMsgCmdExit) {
        CallAfter([this] { Close(); });
    } else if (command == kMsgCmdTop) {
        ScrollView(wxVERTICAL, wxEVT_SCROLLWIN_TOP, 0);
    } else if (command == kMsgCmdChooseFont) {
        wxFontData data;
        data.SetInitialFont(GetFont());
        wxFontDialog dialog(this, data);
        if (dialog.ShowModal() == wxID_OK) StoreFont(dialog.GetFontData().GetChosenFont());
    } else if (command == kMsgCmdCopyAll || command == kMsgCmdCopyRecent) {
        CopyMessages(command == kMsgCmdCopyRecent);
    } else if (command == kMsgCmdSaveAll || command == kMsgCmdSaveRecent) {
        wxFileDialog dialog(this, kSaveTitle, "", "", kSaveFilters,
                            wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
        if (dialog.ShowModal() == wxID_OK &&
            !SaveMessages(dialog.GetPath(), command == kMsgCmdSaveRecent))
            show_box(kCantSave + dialog.GetPath(), kSaveCaption, wxOK | wxICON_WARNING);
    } else if (command >= kMsgCmdColor && command <= kMsgCmdColorLast) {
        int index = command - kMsgCmdColor;
        if (index >= message_colors.count) return;
        wxColourData data;
        data.SetColour(wxColour(static_cast<unsigned long>(message_colors.colors[index])));
        wxColourDialog dialog(this, &data);
        if (dialog.ShowModal() == wxID_OK) StoreColor(index, dialog.GetColourData().GetColour());
    } else if (command >= kMsgCmdDelayFirst && command <= kMsgCmdDelayLast) {
        SetDelay(command - kMsgCmdDelay);
    } else {
        event.Skip();
    }
}
