// console CMD...: runs the command line in a window that holds only the console view. One
// instance per user: a later start hands its command line to it by DDE and ends.
#include "platform/wx/english_locale.h"
#include "platform/wx/frame_place.h"
#include "platform/wx/text_lines.h"
#include "platform/wx/window_raise.h"
#include "shell/console_view.h"
#include "shell/dde_link.h"
#include "tansyl/tansyl.h"

#include <wx/app.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/utils.h>

#include <cstdio>
#include <memory>

namespace {

constexpr const char *kService = "Tarnel.DDE.Console";
constexpr const char *kTitle = "Tarnel TeX Console";
constexpr int kAboutId = 5014, kExitId = 5006, kCloseId = 5001;

void Log(const char *prefix, const char *text, int kind = kTNSKindRun) {
    TNSMessage(prefix, text, kind);
}

// The exit code of a start that handed its command line over (0) or could not (1); -1 for the
// running instance.
int HandOverCode = -1;

} // namespace

// argv[1..]: leading arguments that begin with "-" are skipped, the others joined with blanks,
// an argument with a blank between double quotes (nothing inside escaped).
std::string JoinConsoleCommandLine(int argc, const wxArrayString &argv) {
    int first = 1;
    while (first < argc && argv[first].StartsWith("-"))
        ++first;
    std::string line;
    for (int i = first; i < argc; ++i) {
        std::string word = LocalBytes(argv[i]);
        if (!line.empty()) line += ' ';
        line += word.find(' ') == std::string::npos ? word : '"' + word + '"';
    }
    Log("INFO: Command_Line - ", line.c_str());
    return line;
}

class MyFrame : public wxFrame {
  public:
    MyFrame() : wxFrame(nullptr, wxID_ANY, kTitle) {
        wxConfigBase *config = wxConfigBase::Get();
        config->SetPath("/MainFrame");
        int x = config->Read("x", 50L), y = config->Read("y", 50L);
        int w = config->Read("w", 800L), h = config->Read("h", 600L);
        config->SetPath("/");
        Move(x, y);
        SetSize(w, h);
        view = new RUNView(this, wxID_ANY);
        view->hideCloseCommand = false;
        Bind(wxEVT_MENU, &MyFrame::OnAbout, this, kAboutId);
        Bind(
            wxEVT_MENU, [this](wxCommandEvent &) { Close(true); }, kExitId);
        Bind(
            wxEVT_MENU, [this](wxCommandEvent &) { Close(true); }, kCloseId);
    }
    ~MyFrame() override { platform::write_main_frame_place(GetRect()); }

    RUNView *view;

  private:
    void OnAbout(wxCommandEvent &) {
        wxMessageBox(wxString::Format("Tarnel TeX Console\n\nTarnel TeX Version %s\n%s", "9.10",
                                      wxGetOsDescription()),
                     "Tarnel TeX About", wxOK | wxICON_INFORMATION, this);
    }
};

class MyApp : public wxApp {
  public:
    bool OnInit() override;
    int OnExit() override;

  private:
    std::unique_ptr<wxSingleInstanceChecker> checker;
    MyServer *server = nullptr;
};

namespace {

MyFrame *TopFrame() {
    return wxTheApp ? dynamic_cast<MyFrame *>(wxTheApp->GetTopWindow()) : nullptr;
}

void Queue(MyFrame *frame, const std::string &text) {
    Log("INFO: MyFrame::Queue_Command - ", text.c_str());
    frame->view->QueueCommand(text);
}

} // namespace

// A command line received by DDE.
void QueueReceivedCommand(const char *text) {
    Log("INFO: Received Cmd: ", text);
    MyFrame *frame = TopFrame();
    if (!frame) return;
    Log("INFO: Restoring window visibility ", "...");
    frame->Restore();
    Queue(frame, text);
}

bool MyApp::OnInit() {
    std::unique_ptr<wxLocale> locale = platform::english_locale();
    checker = std::make_unique<wxSingleInstanceChecker>(
        wxString::Format("Tarnel-Console-%s", wxGetUserId()));
    if (checker->IsAnotherRunning()) {
        std::string line = JoinConsoleCommandLine(argc, argv.GetArguments());
        HandOverCode = SendCommand(kService, line.c_str()) ? 0 : 1;
        if (HandOverCode)
            fprintf(stderr, "console: no running console took the command line \"%s\"\n",
                    line.c_str());
        platform::raise_window(FindFrame("Console"));
        return false;
    }
    Log("INFO: Console Started: ", "GO...");
    SetVendorName("Tarnel");
    SetAppName("Console");
    auto *config = new wxFileConfig("Console", "Tarnel", ConfigStorePath("Console"), wxString(),
                                    wxCONFIG_USE_LOCAL_FILE);
    config->SetRecordDefaults(true);
    wxConfigBase::Set(config);
    auto *frame = new MyFrame;
    SetTopWindow(frame);
    SetCommandLineReceiver(QueueReceivedCommand);
    server = StartDdeServer(kService); // logs both outcomes
    frame->Show();
    std::string line = JoinConsoleCommandLine(argc, argv.GetArguments());
    if (!line.empty()) Queue(frame, line);
    return true;
}

int MyApp::OnExit() {
    delete wxConfigBase::Set(nullptr);
    checker.reset();
    delete server;
    server = nullptr;
    return 0;
}

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) {
    int code = wxEntry(argc, argv);
    return HandOverCode >= 0 ? HandOverCode : code;
}
