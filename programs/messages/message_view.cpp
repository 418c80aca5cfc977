// The message view and its properties dialog.
#include "programs/messages/message_view.h"

#include "tansyl/gui/message_window.h"

#include <wx/config.h>
#include <wx/dcbuffer.h>
#include <wx/menu.h>

namespace {

constexpr int kTimerMs = 10;
constexpr int kMessagesFetched = 1030;
constexpr const char *kPath = "/TDSView";
constexpr int kFirstColourId = 6002;
constexpr int kCopyId = 5032, kSaveAsId = 5004, kAboutId = 5014, kCloseId = 5001,
              kPropertiesId = 5041;

constexpr const char *kColourLabels[kNamedColours] = {"Window background color",
                                                      "Common messages color",
                                                      "Information messages highlighting color",
                                                      "Alt Information messages highlighting color",
                                                      "Warning messages highlighting color",
                                                      "Error messages highlighting color"};

class TDSView_Props : public TextLinesProps {
  public:
    explicit TDSView_Props(TDSView *view)
        : TextLinesProps(view, "Messages Window - Properties", kFirstColourId, kNamedColours, 1.4),
          messages(view) {
        Finish();
    }

  private:
    void FontChanged() override {
        messages->MeasureFont();
        messages->ScrollToNewest(true);
    }
    void OnOK(wxCommandEvent &event) override {
        messages->SaveConfig();
        event.Skip();
    }

    TDSView *messages;
};

} // namespace

TDSView::TDSView(wxWindow *parent, wxWindowID id)
    : TextLinesView(parent, id, kColourLabels), timer(this), counters(TNSMsgInfo()) {
    LoadConfig();
    MeasureFont();
    Bind(wxEVT_PAINT, &TDSView::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent &) { ScrollToNewest(true); });
    Bind(wxEVT_KEY_DOWN, &TDSView::OnKeyDown, this);
    Bind(wxEVT_RIGHT_UP, &TDSView::OnMouse, this);
    Bind(wxEVT_TIMER, &TDSView::OnTimer, this);
    Bind(wxEVT_MENU, &TDSView::OnCopy, this, kCopyId);
    Bind(wxEVT_MENU, &TDSView::OnSaveAs, this, kSaveAsId);
    Bind(wxEVT_MENU, &TDSView::OnAbout, this, kAboutId);
    Bind(wxEVT_MENU, &TDSView::OnProperties, this, kPropertiesId);
    timer.Start(kTimerMs);
}

TDSView::~TDSView() {
    timer.Stop();
}

void TDSView::LoadConfig() {
    if (wxConfigBase *config = wxConfigBase::Get())
        LoadFontAndColours(config, kPath, kNamedColours);
}

void TDSView::SaveConfig() {
    if (wxConfigBase *config = wxConfigBase::Get()) {
        SaveFontAndColours(config, kPath, kNamedColours);
        config->Flush();
    }
}

void TDSView::ScrollToNewest(bool repaint) {
    const char *texts[kMessagesFetched];
    shownMessages = TNSGetMessages(texts, kMessagesFetched);
    lastHeld = counters ? counters->held : 0;
    SetScrollBars(shownMessages, repaint);
}

void TDSView::OnTimer(wxTimerEvent &) {
    if (!counters || counters->added == lastAdded) return;
    if (counters->held == lastHeld)
        Refresh(false);
    else
        ScrollToNewest(true);
    Update();
}

void TDSView::OnPaint(wxPaintEvent &) {
    if (counters) lastAdded = counters->added;
    wxAutoBufferedPaintDC dc(this);
    const char *texts[kMessagesFetched];
    int count = TNSGetMessages(texts, kMessagesFetched);
    // While the messages fit, they stand at the top, the newest lowest.
    int rows = Rows();
    int first = shownMessages > rows ? BottomLine() : shownMessages - rows;
    PaintRows(dc, first, [&](int i, std::string_view *text, wxColour *colour) {
        if (i < 0 || i >= count) return false;
        const auto *slot = reinterpret_cast<const unsigned char *>(texts[i]);
        int kind = slot[-1];
        *colour = kind == kTNSKindColor ? wxColour(slot[-4], slot[-3], slot[-2])
                  : kind == 0           ? palette[1]
                                        : palette[kind];
        static thread_local std::string copy;
        copy = RingText(texts[i]);
        *text = copy;
        return true;
    });
    if (counters && FindFocus() == this)
        counters->added = counters->warnings = counters->errors = 0;
}

void TDSView::OnKeyDown(wxKeyEvent &event) {
    if (!ScrollKey(event)) event.Skip();
}

void TDSView::OnMouse(wxMouseEvent &event) {
    wxMenu menu;
    menu.Append(kCopyId, "&Copy", "Copies All messages into the Clipboard");
    menu.Append(kSaveAsId, "&Save As...", "Saves All messages into a file");
    menu.AppendSeparator();
    menu.Append(kPropertiesId, "&Properties...", "Customizing Messages Window");
    menu.AppendSeparator();
    menu.Append(kCloseId, "&Close", "Closes Messages Window");
    PopupMenu(&menu, event.GetPosition());
}

void TDSView::OnCopy(wxCommandEvent &) {
    CopyLines(this, MessageWindow::MessageTexts(false));
}

void TDSView::OnSaveAs(wxCommandEvent &) {
    SaveLinesAs(
        this, [] { return MessageWindow::MessageTexts(false); }, TNSMessage);
}

void TDSView::OnAbout(wxCommandEvent &) {
    ShowMessagesAbout(nullptr);
}

void TDSView::OnProperties(wxCommandEvent &) {
    TDSView_Props dialog(this);
    ShowAtMouse(dialog);
}
