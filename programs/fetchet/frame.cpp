#include "programs/fetchet/frame.h"

#include "platform/files.h"
#include "programs/fetchet/download_errors.h"
#include "programs/fetchet/parent_window.h"

#include <chrono>
#include <memory>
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
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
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

MyFrame::MyFrame(const Job &job, std::atomic<int> *result)
    : wxFrame(nullptr, wxID_ANY, kFrameTitle, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxCLIP_CHILDREN),
      job_(job), result_(result) {
    BuildDialog();
    Bind(wxEVT_BUTTON, &MyFrame::OnStart, this, kIdStart);
    Bind(wxEVT_BUTTON, &MyFrame::OnCancel, this, kIdCancel);
    Bind(wxEVT_CLOSE_WINDOW, &MyFrame::OnClose, this);
    if (job_.options.auto_start) {
        wxCommandEvent start(wxEVT_BUTTON, kIdStart);
        OnStart(start);
    }
}

MyFrame::~MyFrame() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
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
    if (worker_.joinable()) return;
    worker_ = std::thread(&MyFrame::Work, this);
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
    cancel_ = true;
    Hide();
    if (worker_.joinable()) worker_.join();
    Destroy();
}

void MyFrame::Work() {
    const Options &options = job_.options;
    std::string url = options.url;
    bool retry = options.retry;
    std::unique_ptr<platform::ReplacingFile> file;
    if (!options.update_mode && !options.output_file.empty()) {
        file = std::make_unique<platform::ReplacingFile>(options.output_file);
        TransferResult failed;
        failed.outcome = Outcome::kWriteFailed;
        if (!file->open(&failed.error)) {
            *result_ = kResultFailed;
            CallAfter([this, failed] { Failed(failed, true, job_.options.url); });
            return;
        }
    }
    reply_.clear();
    DataSink data = [&](const char *bytes, size_t size) {
        if (options.update_mode) {
            reply_.append(bytes, std::min(size, kReplyBufferSize - reply_.size()));
            return true;
        }
        return !file || file->write(bytes, size);
    };
    ProgressSink progress = [this](long long received) { ReportProgress(received); };
    for (;;) {
        TransferResult result = transfer(url, data, progress, cancel_);
        if (result.outcome == Outcome::kWriteFailed && file) result.error = file->problem();
        if (result.outcome == Outcome::kComplete && file && !file->commit(false, &result.error)) {
            result.outcome = Outcome::kWriteFailed;
        }
        if (result.outcome == Outcome::kComplete) {
            *result_ = kResultDownloaded;
            CallAfter(&MyFrame::Downloaded);
            return;
        }
        if (result.outcome == Outcome::kCancelled) return;
        // With the retry flag the first failure shows no box.
        bool show_box = !retry;
        size_t com = url.find(".com");
        if (retry && result.outcome != Outcome::kWriteFailed && com != std::string::npos) {
            url.replace(com, 4, ".net");
            retry = false;
            reply_.clear();
            if (!file || file->rewind()) continue;
        }
        file.reset();
        *result_ = kResultFailed;
        CallAfter([this, result, show_box, url] { Failed(result, show_box, url); });
        return;
    }
}

void MyFrame::ReportProgress(long long received) {
    received_ = received;
    // At most one update waits, and a few a second are shown: the window never holds up a
    // fast transfer.
    auto now = std::chrono::steady_clock::now();
    if (now - last_progress_ < kProgressInterval) return;
    last_progress_ = now;
    if (!progress_pending_.exchange(true)) CallAfter(&MyFrame::ShowProgress);
}

void MyFrame::ShowProgress() {
    progress_pending_ = false;
    long long received = received_;
    long long expected = job_.options.expected_size;
    long long position = expected > 0 ? received * kProgressRange / expected : received;
    gauge_->SetValue(int(std::clamp<long long>(position, 0, kProgressRange)));
    FindWindow(kIdTransferred)->SetLabel(kilobytes(received, expected));
}

void MyFrame::Downloaded() {
    ShowProgress();
    gauge_->SetValue(kProgressRange);
    const Options &options = job_.options;
    if (options.update_mode) run_update_check(reply_, job_.update, job_.program_folder);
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
