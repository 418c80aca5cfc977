// The progress window "Downloading Files from Internet" of a download.
#pragma once

#include "programs/fetchet/download.h"

#include <string>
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

class MyFrame : public wxFrame {
  public:
    // The download must outlive the window; it may have started already.
    explicit MyFrame(Download &download);

  private:
    void BuildDialog();
    void OnStart(wxCommandEvent &event);
    void OnCancel(wxCommandEvent &event);
    void OnClose(wxCloseEvent &event);

    void ShowProgress();
    void Downloaded();
    void Failed(const TransferResult &result, bool show_box, const std::string &url);

    Download &download_;
    const Job &job_;
    wxPanel *dialog_ = nullptr;
    wxGauge *gauge_ = nullptr;
};

} // namespace fetchet
