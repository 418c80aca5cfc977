// The byte-text static and the message indicator button.
#include "shell/qor_controls.h"

#include "platform/wx/text_lines.h"
#include "tansyl/tansyl.h"

#include <wx/strconv.h>

namespace {

constexpr int kAlarmTickMs = 300;
// The leading B selects the icon kind and, being upper case, a raised button; the rest is the
// image name.
constexpr const char *kAlarmNormal = "BMessages/Normal", *kAlarmWarnings = "BMessages/Warnings",
                     *kAlarmErrors = "BMessages/Errors";

} // namespace

// wxST_NO_AUTORESIZE keeps the given size when SetBytes changes the label.
QORStatic::QORStatic(wxWindow *parent, wxWindowID id, const wxPoint &position, const wxSize &size)
    : wxStaticText(parent, id, wxString(), position, size, wxST_NO_AUTORESIZE) {}

void QORStatic::SetBytes(const unsigned char *bytes, size_t count) {
    bool big = count >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    bool little = count >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    if (!big && !little) {
        SetLabel(LocalText(reinterpret_cast<const char *>(bytes), count));
        return;
    }
    wxMBConvUTF16BE bigOrder;
    wxMBConvUTF16LE littleOrder;
    const wxMBConv &order = big ? static_cast<const wxMBConv &>(bigOrder) : littleOrder;
    // Leaves out the mark and rounds down to whole 16-bit units: 7 bytes give 4 bytes of text, and
    // a mark alone gives an empty label.
    SetLabel(wxString(reinterpret_cast<const char *>(bytes + 2), order, (count - 2) & ~size_t(1)));
}

QORAlarm::QORAlarm(wxWindow *parent, wxWindowID id, const wxPoint &position, const wxSize &size)
    : QORButton(parent, id, kAlarmNormal, position, size, 0), timer_(this) {
    // Clears the shared counters, so messages counted before the button existed do not light it.
    if (TNSMessageCounters *counters = TNSMsgInfo())
        counters->added = counters->warnings = counters->errors = 0;
    Bind(wxEVT_TIMER, &QORAlarm::OnTimer, this);
    timer_.Start(kAlarmTickMs);
}

void QORAlarm::OnTimer(wxTimerEvent &) {
    TNSMessageCounters *counters = TNSMsgInfo();
    const char *face = kAlarmNormal;
    if (counters && counters->errors) {
        // Each tick flips the face, so a full blink takes two ticks, 600 ms.
        blink_ = !blink_;
        face = blink_ ? kAlarmErrors : kAlarmNormal;
    } else if (counters && counters->warnings) {
        face = kAlarmWarnings;
    }
    // Redraws only on a change, since SetLabelSpec renders the face again each time.
    if (GetLabelSpec() != face) SetLabelSpec(face);
}
