// The progress window "Downloading Files from Internet" and the transfer it runs in a worker
// thread. The worker touches the window only through CallAfter.
#pragma once

#include "programs/fetchet/options.h"
#include "programs/fetchet/transfer.h"
#include "programs/fetchet/update_check.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <wx/frame.h>

class wxGauge;
class wxPanel;

namespace fetchet {

inline constexpr const char *kFrameTitle = "Downloading Files from Internet";

// The controls of the dialog "Frame".
enum ControlId {
    kIdStart = 1,
    kIdCancel = 2,
    kIdProgress = 4,
    kIdDownloadingCaption = 101,
    kIdTransferredCaption = 102,
    kIdStartHint = 103,
    kIdFileName = 201,
    kIdTransferred = 202,
};

// The exit codes.
inline constexpr int kResultDownloaded = 0;
inline constexpr int kResultFailed = 1;
inline constexpr int kResultNotStarted = 2;

struct Job {
    Options options;
    UpdateSettings update;
    std::string program_folder;
};

class MyFrame : public wxFrame {
  public:
    // The result code goes to result, which must outlive the window.
    MyFrame(const Job &job, std::atomic<int> *result);
    ~MyFrame() override;

  private:
    void BuildDialog();
    void OnStart(wxCommandEvent &event);
    void OnCancel(wxCommandEvent &event);
    void OnClose(wxCloseEvent &event);

    // Worker thread.
    void Work();
    void ReportProgress(long long received);

    // GUI thread, called after the worker.
    void ShowProgress();
    void Downloaded();
    void Failed(const TransferResult &result, bool show_box, const std::string &url);

    Job job_;
    std::atomic<int> *result_;
    wxPanel *dialog_ = nullptr;
    wxGauge *gauge_ = nullptr;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<long long> received_{0};
    std::atomic<bool> progress_pending_{false};
    // Worker thread only.
    std::chrono::steady_clock::time_point last_progress_;
    // The update reply: written by the worker before it calls Downloaded.
    std::string reply_;
};

} // namespace fetchet
