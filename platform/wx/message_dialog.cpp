#include "platform/wx/message_dialog.h"

#include "platform/message_box.h"

#include <wx/app.h>
#include <wx/msgdlg.h>

namespace platform {

namespace {

// Texts are bytes: UTF-8 when they are, else Latin-1.
wxString box_text(const char *text) {
    if (!text) return wxString();
    wxString decoded = wxString::FromUTF8(text);
    return decoded.empty() && *text ? wxString(text, wxConvISO8859_1) : decoded;
}

long icon_style(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::kError:
        return wxICON_ERROR;
    case MessageIcon::kQuestion:
        return wxICON_QUESTION;
    case MessageIcon::kWarning:
        return wxICON_WARNING;
    case MessageIcon::kInformation:
        return wxICON_INFORMATION;
    }
    return 0;
}

long button_style(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::kOk:
        return wxOK;
    case MessageButtons::kYesNo:
        return wxYES_NO | wxYES_DEFAULT;
    case MessageButtons::kYesNoDefaultNo:
        return wxYES_NO | wxNO_DEFAULT;
    }
    return wxOK;
}

int show_dialog(const char *text, const char *caption, MessageIcon icon, MessageButtons buttons) {
    wxWindow *owner = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    wxMessageDialog box(owner, box_text(text), box_text(caption),
                        icon_style(icon) | button_style(buttons));
    return box.ShowModal() == wxID_NO ? kAnswerNo : kAnswerYes;
}

} // namespace

void install_message_dialog() {
    set_message_box_hook(show_dialog);
}

} // namespace platform
