// Message boxes in nested event loops.
#include "programs/palisk/script_box.h"

#include "kernel/file_retry.h"
#include "kernel/utilities.h"
#include "platform/system_error.h"
#include "platform/wx/dialog_response.h"
#include "programs/palisk/host_window.h"

#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <cerrno>
#include <vector>

namespace {

// One event loop in progress and the answer it will hand back. loop points at a local of
// RunNested, so an entry must leave Runs before that call returns.
struct NestedRun {
    wxGUIEventLoop *loop;
    int32_t code;
};
// Runs and Running grow and shrink together in RunNested, so their last entries describe the same
// innermost window. Change one only with the other.
std::vector<NestedRun> Runs;
std::vector<wxTopLevelWindow *> Running;

constexpr int32_t kRetryCancel = 5, kQuestionIcon = 0x20;

struct BoxButton {
    int32_t id;
    const char *label;
};

// The order matters: the default-button bits index this list. A type with no case of its own gets
// a single OK.
std::vector<BoxButton> ButtonsOf(int32_t type) {
    switch (type & 0xF) {
    case 1:
        return {{kIdOk, "OK"}, {kIdCancel, "Cancel"}};
    case 2:
        return {{kIdAbort, "&Abort"}, {kIdRetry, "&Retry"}, {kIdIgnore, "&Ignore"}};
    case 3:
        return {{kIdYes, "&Yes"}, {kIdNo, "&No"}, {kIdCancel, "Cancel"}};
    case 4:
        return {{kIdYes, "&Yes"}, {kIdNo, "&No"}};
    case 5:
        return {{kIdRetry, "&Retry"}, {kIdCancel, "Cancel"}};
    default:
        return {{kIdOk, "OK"}};
    }
}

const char *ArtOf(int32_t type) {
    switch (type & 0xF0) {
    case 0x10:
        return wxART_ERROR;
    case 0x20:
        return wxART_QUESTION;
    case 0x30:
        return wxART_WARNING;
    case 0x40:
        return wxART_INFORMATION;
    default:
        return nullptr;
    }
}

// The kernel's boxes: 1 Yes or OK, 0 No, -1 Cancel.
int KernelBox(const char *text, const char *caption, int yesno, int cancel, int icon) {
    // With yesno and cancel set and icon 2 this gives 3 | 0x20 = 0x23: Yes, No and Cancel with the
    // question icon. Only the low three bits of icon are used.
    int32_t type = (yesno ? (cancel ? 3 : 4) : (cancel ? 1 : 0)) | (icon & 7) << 4;
    int32_t answer = ScriptMessageBox(text ? text : "", caption ? caption : "", type);
    return answer == kIdYes || answer == kIdOk ? 1 : answer == kIdCancel ? -1 : 0;
}

std::string DosErrorReason() {
    return platform::dos_error_text(platform::win32_error_code(errno));
}

bool AskFileRetry(const std::string &text, const char *caption) {
    return ScriptMessageBox(text, caption, kRetryCancel | kQuestionIcon) == kIdRetry;
}

} // namespace

wxWindow *BoxOwner() {
    if (!Running.empty()) return Running.back();
    return PaliskHost.ownWindow;
}

// A box opened from a handler runs inside loop.Run and has popped its own entries before this run
// goes on, so Runs.back() is this run's again.
int32_t RunNested(wxTopLevelWindow *window, wxWindow *owner) {
    if (owner) owner->Disable();
    wxGUIEventLoop loop;
    Runs.push_back({&loop, 0});
    Running.push_back(window);
    window->Show();
    window->Raise();
    loop.Run();
    int32_t code = Runs.back().code;
    Runs.pop_back();
    Running.pop_back();
    // Enabled before the window hides, since a disabled owner can't be activated and Windows would
    // give the focus to another window.
    if (owner) owner->Enable();
    window->Hide();
    return code;
}

// Ends the innermost run only, and does nothing when none is running. Exit only asks the loop to
// stop, so the calling handler finishes before RunNested reads the code.
void EndNestedRun(int32_t code) {
    if (Runs.empty()) return;
    Runs.back().code = code;
    Runs.back().loop->Exit(0);
}

bool RunChooser(wxTopLevelWindow *chooser, wxWindow *owner) {
    // The response must stay in scope for the whole run, since its callback is what ends the loop.
    platform::DialogResponse response(
        chooser, [](bool accepted) { EndNestedRun(accepted ? kIdOk : kIdCancel); });
    return RunNested(chooser, owner) == kIdOk;
}

int32_t ScriptMessageBox(const std::string &text, const std::string &caption, int32_t type) {
    wxWindow *owner = BoxOwner();
    wxDialog box(owner, wxID_ANY, wxString::FromUTF8(caption), wxDefaultPosition, wxDefaultSize,
                 wxCAPTION | wxSYSTEM_MENU);
    auto *rows = new wxBoxSizer(wxVERTICAL);
    auto *message = new wxBoxSizer(wxHORIZONTAL);
    if (const char *art = ArtOf(type)) {
        message->Add(
            new wxStaticBitmap(&box, wxID_ANY, wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX)), 0,
            wxALL, 10);
    }
    wxString shown = wxString::FromUTF8(text);
    // FromUTF8 gives an empty string for bytes that are not valid UTF-8; such text is read again
    // as Latin-1, where each byte is a character, so the message still appears.
    if (shown.empty() && !text.empty()) shown = wxString(text.c_str(), wxConvISO8859_1);
    message->Add(new wxStaticText(&box, wxID_ANY, shown), 1, wxALL | wxALIGN_CENTER_VERTICAL, 10);
    rows->Add(message, 1, wxEXPAND);
    auto *buttons = new wxBoxSizer(wxHORIZONTAL);
    std::vector<BoxButton> list = ButtonsOf(type);
    // Type 0x123 gives index 1, the No of Yes, No and Cancel. An index past the end, as in 0x200
    // with a lone OK, falls back to the first button.
    size_t preferred = size_t(type >> 8 & 3);
    if (preferred >= list.size()) preferred = 0;
    wxButton *chosen = nullptr;
    bool cancels = false;
    for (size_t i = 0; i < list.size(); ++i) {
        // The offset keeps ids 1 to 7 apart from the toolkit's own; the Enter handler subtracts it
        // again.
        auto *button = new wxButton(&box, wxID_HIGHEST + list[i].id, list[i].label);
        int32_t id = list[i].id;
        button->Bind(wxEVT_BUTTON, [id](wxCommandEvent &) { EndNestedRun(id); });
        buttons->Add(button, 0, wxALL, 5);
        if (i == preferred) chosen = button;
        cancels |= id == kIdCancel;
    }
    rows->Add(buttons, 0, wxALIGN_CENTER | wxBOTTOM, 5);
    box.SetSizerAndFit(rows);
    box.CentreOnScreen();
    int32_t preferred_id = list[preferred].id;
    // Zero means that Escape and the close box do nothing: Yes/No and Abort/Retry/Ignore have to
    // be answered with a button.
    int32_t escape_id = cancels ? kIdCancel : (type & 0xF) == 0 ? kIdOk : 0;
    box.Bind(wxEVT_CHAR_HOOK, [preferred_id, escape_id](wxKeyEvent &event) {
        int key = event.GetKeyCode();
        if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
            wxWindow *focus = wxWindow::FindFocus();
            auto *button = dynamic_cast<wxButton *>(focus);
            EndNestedRun(button ? button->GetId() - wxID_HIGHEST : preferred_id);
        } else if (key == WXK_ESCAPE) {
            if (escape_id) EndNestedRun(escape_id);
        } else {
            event.Skip();
        }
    });
    box.Bind(wxEVT_CLOSE_WINDOW, [escape_id](wxCloseEvent &) {
        if (escape_id) EndNestedRun(escape_id);
    });
    if (chosen) {
        chosen->SetDefault();
        chosen->SetFocus();
    }
    return RunNested(&box, owner);
}

void ScriptBox_Install() {
    kernel::set_message_box_hook(KernelBox);
    kernel::set_file_retry_box({"Palisk File Writing Problem", "", DosErrorReason, AskFileRetry});
}
