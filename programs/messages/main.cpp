// messages: the window of the shared message log of all the suite's programs. One window per
// user: a later start brings it to the front and ends.
#include "platform/wx/frame_place.h"
#include "platform/wx/surface_paint.h"
#include "platform/wx/text_lines.h"
#include "platform/wx/window_raise.h"
#include "programs/messages/message_view.h"
#include "tansyl/tansyl.h"

#include <wx/app.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>

namespace {

constexpr const char *kRegistryName = "WX-Messages";
constexpr int kAboutId = 5014, kExitId = 5006, kCloseId = 5001;
constexpr int kMinWidth = 600, kMinHeight = 200;

wxRect VirtualScreen() {
    wxRect all;
    for (unsigned i = 0; i < wxDisplay::GetCount(); ++i)
        all.Union(wxDisplay(i).GetGeometry());
    return all;
}

} // namespace

class MyFrame : public wxFrame {
  public:
    MyFrame() : wxFrame(nullptr, wxID_ANY, "Tarnel TeX Messages Window") {
        wxConfigBase *config = wxConfigBase::Get();
        config->SetPath("/MainFrame");
        wxRect area = wxDisplay(0u).GetClientArea();
        int a = area.height > 599 ? 200 : area.height / 3;
        long x = config->Read("x", 10L), y = config->Read("y", long(area.height - a));
        long w = config->Read("w", long(area.width > 1023 ? 1024 : area.width));
        long h = config->Read("h", long(a));
        config->SetPath("/");
        wxRect screen = VirtualScreen();
        int width = w < kMinWidth ? kMinWidth : int(std::min<long>(w, screen.width));
        int height = h < kMinHeight ? kMinHeight : int(std::min<long>(h, screen.height));
        x = x < 0 ? 0 : x + width > screen.width ? screen.width - width : x;
        y = y < 0 ? 0 : y + height > screen.height ? screen.height - height : y;
        Move(int(x), int(y));
        SetSize(width, height);
        new TDSView(this, wxID_ANY);
        SendSizeEvent(); // the view fills the client area
        Bind(wxEVT_MENU, &MyFrame::OnAbout, this, kAboutId);
        Bind(
            wxEVT_MENU, [this](wxCommandEvent &) { Close(true); }, kExitId);
        Bind(
            wxEVT_MENU, [this](wxCommandEvent &) { Close(true); }, kCloseId);
    }
    ~MyFrame() override { platform::write_main_frame_place(GetRect()); }

  private:
    void OnAbout(wxCommandEvent &) {
        wxMessageBox(wxString::Format("Tarnel TeX Messages Window\n\nTarnel TeX Version %s\n%s",
                                      "9.10", wxGetOsDescription()),
                     "Tarnel TeX About", wxOK | wxICON_INFORMATION, this);
    }
};

class MyApp : public wxApp {
  public:
    bool OnInit() override {
        checker = std::make_unique<wxSingleInstanceChecker>(
            wxString::Format("Tarnel-Messages-%s", wxGetUserId()));
        if (checker->IsAnotherRunning()) {
            platform::raise_window(FindFrame(kRegistryName));
            return false;
        }
        if (!wxApp::OnInit()) return false;
        SetVendorName("Tarnel");
        SetAppName("Messages");
        wxConfigBase::Set(new wxFileConfig("Messages", "Tarnel", ConfigStorePath("Messages"),
                                           wxString(), wxCONFIG_USE_LOCAL_FILE));
        auto *frame = new MyFrame;
        SetTopWindow(frame);
        RegisterFrame(kRegistryName, TNSWindow(platform::window_xid(frame)));
        frame->Show();
        return true;
    }
    int OnExit() override {
        delete wxConfigBase::Set(nullptr);
        checker.reset();
        return 0;
    }

  private:
    std::unique_ptr<wxSingleInstanceChecker> checker;
};

wxIMPLEMENT_APP(MyApp);
