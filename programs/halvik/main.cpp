// Halvik, the documentation organiser: the application with its single instance, the main
// window with its size memory and status line, the About dialog and the DDE requests.
#include "platform/folders.h"
#include "platform/instance_lock.h"
#include "platform/message_box.h"
#include "platform/shell.h"
#include "platform/wx/frame_place.h"
#include "platform/wx/message_dialog.h"
#include "platform/wx/surface_paint.h"
#include "programs/halvik/document_opening.h"
#include "programs/halvik/model.h"
#include "programs/halvik/panel.h"
#include "programs/halvik/qlistbox.h"
#include "shell/dde_link.h"
#include "tansyl/tansyl.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/fileconf.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstdlib>
#include <memory>
#include <strings.h>
#include <unistd.h>

namespace {

constexpr const char *kInstanceName = "Tarnel-Halvik-%s";
constexpr const char *kFrameName = "Halvik";
constexpr const char *kDdeService = "Tarnel.DDE.Halvik";
constexpr const char *kTitle = "Tarnel Halvik";
constexpr const char *kHelpKeyword = ".QOR.Help";
constexpr const char *kStartPrefix = "Halvik::OnInit --- ";
constexpr const char *kFramePrefix = "Halvik::Frame --- ";
constexpr const char *kStatusFormat =
    "There are %d documents including %d TeX commands and %d LaTeX environments.";
constexpr int kDefaultX = 50, kDefaultY = 50, kDefaultWidth = 800, kDefaultHeight = 600;
constexpr int kAboutSpace = 12, kAboutButtonSpace = 24;

wxString ConfigPath() {
    std::string folder = platform::xdg_folder(platform::XdgFolder::kConfigHome) + "/Tarnel";
    std::string problem;
    platform::make_directories(folder, problem);
    return wxString::FromUTF8(folder + "/Halvik.conf");
}

wxImage Picture(const char *type, const char *name) {
    wxImage image;
    const char *found = TNSearch(type, name);
    if (found && image.LoadFile(wxString::FromUTF8(found))) {
        const size_t length = strlen(found);
        if (length >= 4 && strcasecmp(found + length - 4, ".bmp") == 0)
            image.SetMaskColour(192, 192, 192);
    }
    return image;
}

class MyFrame : public wxFrame {
  public:
    explicit MyFrame(const wxString &title);
    ~MyFrame() override;
    Halvik *panel = nullptr;

  private:
    void OnQuit(wxCommandEvent &) { Close(true); }
    void OnAbout(wxCommandEvent &);
    void OnInternet(wxCommandEvent &);
    void OnHelp(wxCommandEvent &);
    wxDECLARE_EVENT_TABLE();
};

class AboutDlg : public wxDialog {
  public:
    explicit AboutDlg(wxWindow *parent);
};

class MyApp : public wxApp {
  public:
    bool OnInit() override;
    int OnExit() override;

  private:
    std::unique_ptr<platform::InstanceLock> checker_;
    std::unique_ptr<MyServer> server_;
};

MyFrame *MainFrame = nullptr;
// A start that handed its command line to the running instance ends with 0.
bool HandedOver = false;

// clang-format off
wxBEGIN_EVENT_TABLE(MyFrame, wxFrame)
    EVT_MENU(wxID_EXIT, MyFrame::OnQuit)
    EVT_MENU(wxID_CLOSE, MyFrame::OnQuit)
    EVT_MENU(wxID_ABOUT, MyFrame::OnAbout)
    EVT_MENU(kInternetId, MyFrame::OnInternet)
    EVT_MENU(wxID_HELP, MyFrame::OnHelp)
    EVT_BUTTON(wxID_ABOUT, MyFrame::OnAbout)
    EVT_BUTTON(kInternetId, MyFrame::OnInternet)
    EVT_BUTTON(wxID_HELP, MyFrame::OnHelp)
wxEND_EVENT_TABLE();
// clang-format on

MyFrame::MyFrame(const wxString &title) : wxFrame(nullptr, wxID_ANY, title) {
    wxConfigBase *config = wxConfigBase::Get();
    Move(int(config->ReadLong("/MainFrame/x", kDefaultX)),
         int(config->ReadLong("/MainFrame/y", kDefaultY)));
    SetSize(int(config->ReadLong("/MainFrame/w", kDefaultWidth)),
            int(config->ReadLong("/MainFrame/h", kDefaultHeight)));
    const wxImage icon = Picture("Icon", "Halvik");
    if (icon.IsOk()) {
        wxIcon frame_icon;
        frame_icon.CopyFromBitmap(wxBitmap(icon));
        SetIcon(frame_icon);
    }
    CreateStatusBar(1);
    SetStatusText("There are # documents including # TeX commands and # LaTeX environments.");
    LogMessage(kFramePrefix, "Creating Helper ...");
    panel = new Halvik(this, wxDefaultPosition, wxDefaultSize);
    LogMessage(kFramePrefix, "Collect_Documents ...");
    Collect_Documents();
    LogMessage(kFramePrefix, "Fill_Tree ...");
    panel->Fill_Tree();
    LogMessage(kFramePrefix, "Fill_WordIndex ...");
    LogMessage(kFramePrefix, "Post.");
    SetStatusText(wxString::Format(kStatusFormat, int(Catalogue().size()),
                                   panel->word_list->TeX_Commands(),
                                   panel->word_list->LaTeX_Environments()));
    LogMessage(kFramePrefix, "End.");
}

MyFrame::~MyFrame() {
    MainFrame = nullptr;
    wxConfigBase *config = wxConfigBase::Get();
    if (IsIconized()) return;
    if (IsMaximized()) {
        config->Write("/MainFrame/Max", 1L);
        return;
    }
    platform::write_main_frame_place(GetRect());
    config->Write("/MainFrame/Max", 0L);
}

void MyFrame::OnAbout(wxCommandEvent &) {
    AboutDlg dialog(this);
    dialog.ShowModal();
}

void MyFrame::OnHelp(wxCommandEvent &) {
    TNSMessage("Halvik: ", "INFO: MyFrame::OnHelp", kTNSKindRun);
    panel->Parse_Command_Line(kHelpKeyword, true);
}

void MyFrame::OnInternet(wxCommandEvent &) {
    TNSMessage("Halvik: ", "INFO: MyFrame::OnInternet", kTNSKindRun);
    const std::string address = Get_Document_Server() + "/about.php";
    LogMessage("Document Server URL: ", address.c_str());
    if (platform::shell_execute("open", address, "", "") > platform::kShellLastError) return;
    const wxString text = wxString::Format(
        "Can't open document server url '%s'\n\nIt is probably internet error. Try later.",
        wxString::FromUTF8(address));
    platform::message_box(text.utf8_str(), "Tarnel Halvik Error", platform::MessageIcon::kError);
    LogMessage("ERROR: Can't open docuemnt server: ", address.c_str());
}

AboutDlg::AboutDlg(wxWindow *parent) : wxDialog(parent, wxID_ANY, "About ...") {
    auto *column = new wxBoxSizer(wxVERTICAL);
    const int centre = wxALIGN_CENTER_HORIZONTAL;
    column->AddSpacer(kAboutSpace);
    const wxImage logo = Picture("Logo", "Halvik");
    if (logo.IsOk()) column->Add(new wxStaticBitmap(this, wxID_ANY, wxBitmap(logo)), 0, centre);
    auto *name = new wxStaticText(this, wxID_ANY, kTitle);
    name->SetFont(name->GetFont().Bold());
    name->SetForegroundColour(wxColour(128, 0, 128));
    column->Add(name, 0, centre);
    for (const char *line :
         {"Tarnel TeX Documentation Organizer", "Version 5.0 (2011/03/17)",
          "Copyright (c) the Tarnel TeX authors.", "Free software: see the suite's licence."})
        column->Add(new wxStaticText(this, wxID_ANY, line), 0, centre);
    column->AddSpacer(kAboutButtonSpace);
    column->Add(new wxButton(this, wxID_CANCEL, "Close"), 0, centre);
    column->AddSpacer(kAboutSpace);
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    row->AddSpacer(kAboutSpace);
    row->Add(column, 0, wxEXPAND | wxALL, kAboutSpace);
    row->AddSpacer(kAboutSpace);
    SetSizerAndFit(row);
    CentreOnParent();
}

// A request by DDE or from a second start: listed (or opened) like the command line.
void ReceiveRequest(const char *text) {
    if (!MainFrame) return;
    if (MainFrame->IsIconized()) MainFrame->Iconize(false);
    MainFrame->Raise();
    MainFrame->panel->Parse_Command_Line(text, true);
}

// The joined command line, or "" when it does not fit its buffer.
std::string CommandLine(int argc, wxChar **argv) {
    std::vector<std::u16string> words;
    std::vector<const char16_t *> pointers;
    for (int i = 0; i < argc; ++i) {
        std::u16string units;
        for (const wchar_t c : std::wstring(argv[i])) {
            if (uint32_t(c) < 0x10000) {
                units += char16_t(c);
            } else {
                units += char16_t(0xD800 + ((uint32_t(c) - 0x10000) >> 10));
                units += char16_t(0xDC00 + ((uint32_t(c) - 0x10000) & 0x3FF));
            }
        }
        words.push_back(units);
    }
    for (const std::u16string &word : words)
        pointers.push_back(word.c_str());
    std::string line = JoinCommandLine(argc, pointers.data());
    if (line.size() >= size_t(kCommandLineMax - 1)) {
        LogMessage("ERROR: Command line too long: ", line.substr(0, 80).c_str());
        return "";
    }
    return line;
}

bool MyApp::OnInit() {
    SetLogHook(Halvik_Log);
    LogMessage(kStartPrefix, "Start");
    checker_ = std::make_unique<platform::InstanceLock>();
    char name[128];
    snprintf(name, sizeof name, kInstanceName, wxGetUserId().utf8_str().data());
    std::string problem;
    if (!checker_->acquire(name, problem)) {
        if (!problem.empty()) LogMessage("ERROR: Single instance check: ", problem.c_str());
        if (TNSWindow window = FindFrame(kFrameName))
            LogMessage(kStartPrefix, ("Running window " + std::to_string(window)).c_str());
        SendCommand(kDdeService, CommandLine(argc, argv).c_str());
        HandedOver = true;
        return false;
    }
    wxInitAllImageHandlers();
    platform::install_message_dialog();
    LogMessage(kStartPrefix, "Names");
    SetVendorName("Tarnel");
    SetAppName("Halvik");
    LogMessage(kStartPrefix, "pConfig");
    if (!wxConfigBase::Get(false))
        wxConfigBase::Set(new wxFileConfig("Halvik", "Tarnel", ConfigPath(), wxString(),
                                           wxCONFIG_USE_LOCAL_FILE));
    LogMessage(kStartPrefix, "Command_Line");
    const std::string command = CommandLine(argc, argv);
    Halvik_Init();
    LogMessage(kStartPrefix, "Frame ...");
    MainFrame = new MyFrame(kTitle);
    SetTopWindow(MainFrame);
    const unsigned long window = platform::window_xid(MainFrame);
    RegisterFrame(kFrameName, TNSWindow(window));
    setenv("TARNELMASTERWINDOW", std::to_string(window).c_str(), 1);
    SetCommandLineReceiver(ReceiveRequest);
    server_.reset(StartDdeServer(kDdeService));
    MainFrame->Show();
    LogMessage(kStartPrefix, "Parse_Command_Line");
    if (MainFrame->IsIconized()) MainFrame->Iconize(false);
    MainFrame->panel->Parse_Command_Line(command.c_str(), true);
    return true;
}

int MyApp::OnExit() {
    delete wxConfigBase::Set(nullptr);
    checker_.reset();
    server_.reset();
    return 0;
}

} // namespace

wxIMPLEMENT_APP_NO_MAIN(MyApp);

int main(int argc, char **argv) {
    setenv("GDK_BACKEND", "x11", 1);
    wxDisableAsserts();
    const int code = wxEntry(argc, argv);
    return HandedOver ? 0 : code;
}
