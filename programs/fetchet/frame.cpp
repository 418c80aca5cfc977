#include "programs/fetchet/frame.h"

#include "programs/fetchet/download_errors.h"
#include "programs/fetchet/parent_window.h"

#include <algorithm>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>

namespace fetchet {

namespace {

// The dialog "Frame" in dialog units, its font Arial 10.
constexpr int kDialogWidth = 200;
constexpr int kDialogHeight = 58;
constexpr int kDialogFontPoints = 10;
constexpr const char *kDialogFont = "Arial";

enum class Kind { kStatic, kProgress, kButton };
struct Control {
    int id;
    Kind kind;
    const char *text;
    int x, y, width, height;
};
constexpr Control kControls[] = {
    {kIdDownloadingCaption, Kind::kStatic, "Downloading:", 6, 4, 44, 9},
    {kIdFileName, Kind::kStatic, "<Currently Downloaded file name>", 52, 4, 142, 9},
    {kIdProgress, Kind::kProgress, "", 6, 15, 188, 9},
    {kIdTransferredCaption, Kind::kStatic, "Transfered:", 6, 27, 44, 9},
    {kIdTransferred, Kind::kStatic, "Initializing ...", 52, 27, 142, 9},
    {kIdStartHint, Kind::kStatic, "To start downloading click [Start] button.", 6, 37, 88, 18},
    {kIdStart, Kind::kButton, "Start", 98, 40, 46, 14},
    {kIdCancel, Kind::kButton, "Cancel", 148, 40, 46, 14},
};

constexpr int kProgressRange = 100;
constexpr size_t kMaxHostShown = 20;

// "<file> from <host>" for a URL, the whole URL when it names no host.
std::string download_name(const std::string &url) {
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return url;
    size_t last = url.find_last_of("/\\");
    std::string file = url.substr(last + 1);
    size_t host_begin = scheme + 3;
    size_t host_end = std::min(url.find_first_of("/\\", host_begin), url.size());
    std::string host = url.substr(host_begin, host_end - host_begin);
    if (host.size() > kMaxHostShown) host = host.substr(0, kMaxHostShown) + "...";
    return file + " from " + host;
}

std::string kilobytes(long long received, long long expected) {
    std::string text = std::to_string(received / 1024) + " KB";
    if (expected > 0) text += " of " + std::to_string(expected / 1024) + " KB";
    return text;
}

} // namespace

MyFrame::MyFrame(Download &download)
    : wxFrame(nullptr, wxID_ANY, kFrameTitle, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxCLIP_CHILDREN),
      download_(download), job_(download.job()) {
    BuildDialog();
    Bind(wxEVT_BUTTON, &MyFrame::OnStart, this, kIdStart);
    Bind(wxEVT_BUTTON, &MyFrame::OnCancel, this, kIdCancel);
    Bind(wxEVT_CLOSE_WINDOW, &MyFrame::OnClose, this);
    download_.attach([this](std::function<void()> event) { CallAfter(std::move(event)); },
                     {.progressed = [this] { ShowProgress(); },
                      .downloaded = [this] { Downloaded(); },
                      .failed = [this](const TransferResult &result, bool show_box,
                                       const std::string &url) { Failed(result, show_box, url); }});
    if (job_.options.auto_start || download_.started()) {
        wxCommandEvent start(wxEVT_BUTTON, kIdStart);
        OnStart(start);
    }
}

void MyFrame::BuildDialog() {
    dialog_ = new wxPanel(this, wxID_ANY);
    dialog_->SetFont(wxFont(kDialogFontPoints, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL,
                            wxFONTWEIGHT_NORMAL, false, kDialogFont));
    for (const Control &control : kControls) {
        wxPoint at = dialog_->ConvertDialogToPixels(wxPoint(control.x, control.y));
        wxSize size = dialog_->ConvertDialogToPixels(wxSize(control.width, control.height));
        switch (control.kind) {
        case Kind::kStatic: {
            auto *text = new wxStaticText(dialog_, control.id, "", at, size, wxST_NO_AUTORESIZE);
            text->SetLabelText(control.text);
            text->Wrap(size.x);
            break;
        }
        case Kind::kProgress:
            gauge_ = new wxGauge(dialog_, control.id, kProgressRange, at, size,
                                 wxGA_HORIZONTAL | wxGA_SMOOTH);
            break;
        case Kind::kButton:
            new wxButton(dialog_, control.id, control.text, at, size);
            break;
        }
    }
    SetClientSize(dialog_->ConvertDialogToPixels(wxSize(kDialogWidth, kDialogHeight)));
    Centre(wxBOTH);

    const Options &options = job_.options;
    auto *file_name = static_cast<wxStaticText *>(FindWindow(kIdFileName));
    if (!options.label.empty()) {
        file_name->SetLabelText(wxString::FromUTF8(options.label));
    } else {
        file_name->SetLabelText(wxString::FromUTF8(download_name(options.url)));
        FindWindow(kIdTransferredCaption)->Hide();
        FindWindow(kIdTransferred)->Hide();
    }
    dialog_->SetFocus();
}

void MyFrame::OnStart(wxCommandEvent &) {
    download_.start();
    FindWindow(kIdTransferredCaption)->Show();
    FindWindow(kIdTransferred)->Show();
    FindWindow(kIdStartHint)->Hide();
    FindWindow(kIdStart)->Disable();
}

void MyFrame::OnCancel(wxCommandEvent &) {
    const Options &options = job_.options;
    if (options.notify_always && options.command_id)
        notify_parent(options.parent_window, options.command_id);
    Close();
}

void MyFrame::OnClose(wxCloseEvent &) {
    // The transfer sees the flag within a second and removes its temporary file.
    Hide();
    download_.stop();
    Destroy();
}

void MyFrame::ShowProgress() {
    long long received = download_.received();
    long long expected = job_.options.expected_size;
    long long position = expected > 0 ? received * kProgressRange / expected : received;
    gauge_->SetValue(int(std::clamp<long long>(position, 0, kProgressRange)));
    FindWindow(kIdTransferred)->SetLabel(kilobytes(received, expected));
}

void MyFrame::Downloaded() {
    ShowProgress();
    gauge_->SetValue(kProgressRange);
    const Options &options = job_.options;
    if (options.update_mode) run_update_check(download_.reply(), job_.update, job_.program_folder);
    if (options.command_id && options.parent_window)
        notify_parent(options.parent_window, options.command_id);
    Close();
}

void MyFrame::Failed(const TransferResult &result, bool show_box, const std::string &url) {
    const Options &options = job_.options;
    if (show_box) transfer_error(result, url, options.output_file);
    if (options.notify_always && options.command_id && options.parent_window)
        notify_parent(options.parent_window, options.command_id);
    Close();
}

} // namespace fetchet
