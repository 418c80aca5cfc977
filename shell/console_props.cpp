// The console view's settings under "/RUNView" and its properties dialog.
#include "shell/console_view.h"

#include <wx/checkbox.h>
#include <wx/config.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

namespace {

constexpr const char *kPath = "/RUNView";
constexpr int kHistorySpinId = 6000, kAutoKillId = 6002, kCloseOnExitId = 6003,
              kFirstColourId = 6004;

} // namespace

void RUNView::LoadConfig() {
    long history = kHistoryDefault;
    if (wxConfigBase *config = wxConfigBase::Get()) {
        LoadFontAndColours(config, kPath, paletteCount);
        history = config->Read("/RUNView/History", long(kHistoryDefault));
        AutoKillChild = config->Read("/RUNView/AutoKillChild", 1L) != 0;
        CloseOnExit = config->Read("/RUNView/CloseOnExit", 1L) != 0;
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        SyncPalette();
    }
    SetHistory(int(history));
}

void RUNView::SaveConfig() {
    wxConfigBase *config = wxConfigBase::Get();
    if (!config) return;
    SaveFontAndColours(config, kPath, paletteCount);
    config->Write("/RUNView/History", long(History()));
    config->Write("/RUNView/AutoKillChild", long(AutoKillChild));
    config->Write("/RUNView/CloseOnExit", long(CloseOnExit));
    config->Flush();
}

class RUNView_Props : public TextLinesProps {
  public:
    explicit RUNView_Props(RUNView *view)
        : TextLinesProps(view, "Tarnel TeX - Console - Properties", kFirstColourId,
                         view->paletteCount, 1.6),
          console(view), history(view->History()) {
        auto *row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(this, wxID_ANY, "Screen Buffer Height:"), 1,
                 wxALIGN_CENTER_VERTICAL);
        row->AddSpacer(2 * w);
        spin =
            new wxSpinCtrl(this, kHistorySpinId, wxString::Format("%d", history), wxDefaultPosition,
                           wxSize(100, h), wxSP_ARROW_KEYS, kHistoryMin, kHistoryMax, history);
        row->Add(spin);
        Column()->Add(row, 0, wxEXPAND | wxALL, 2);
        autoKill = new wxCheckBox(this, kAutoKillId,
                                  " Automatically kill running process at closing console");
        autoKill->SetValue(view->AutoKillChild);
        Column()->Add(autoKill, 0, wxEXPAND | wxALL, 2);
        closeOnExit =
            new wxCheckBox(this, kCloseOnExitId, " Automatically close console at process exiting");
        closeOnExit->SetValue(view->CloseOnExit);
        Column()->Add(closeOnExit, 0, wxEXPAND | wxALL, 2);
        Finish();
        Bind(
            wxEVT_SPINCTRL, [this](wxSpinEvent &) { history = spin->GetValue(); }, kHistorySpinId);
    }

  private:
    void FontChanged() override {
        console->MeasureFont();
        console->UpdateScrollBars(true);
    }
    void OnOK(wxCommandEvent &event) override {
        console->AutoKillChild = autoKill->GetValue();
        console->CloseOnExit = closeOnExit->GetValue();
        console->SetHistory(history);
        console->SaveConfig();
        event.Skip();
    }

    RUNView *console;
    wxSpinCtrl *spin;
    wxCheckBox *autoKill, *closeOnExit;
    int history;
};

void RUNView::OnProperties(wxCommandEvent &) {
    RUNView_Props dialog(this);
    ShowAtMouse(dialog);
}
