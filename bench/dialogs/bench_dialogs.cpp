// Times a 40-control template from the operator dialog to its first paint against the same
// widgets built directly with the toolkit, the two taking turns; medians count. Target: the
// template at most 1.3 times the direct build and at most 100 ms. Runs under a virtual X
// server (run_bench.sh).
#include "dvi/view/page_view.h"
#include "graphics/device.h"
#include "programs/velora/velora.h"
#include "shell/application.h"
#include "shell/frame.h"
#include "shell/program.h"
#include "shell/shell.h"
#include "shell/status_bar.h"
#include "tests/shell/ps_run.h"
#include "tests/shell/template_builder.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/eventfilter.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr double kTargetRatio = 1.3, kTargetMs = 100;
constexpr int kRuns = 15;
using Clock = std::chrono::steady_clock;

// The controls of both builds: class ordinal, style, id, label, place in dialog units.
struct Control {
    uint16_t ordinal;
    uint32_t style;
    int id;
    const char16_t *label;
    int x, y, cx, cy;
};

std::vector<Control> Controls() {
    std::vector<Control> controls;
    for (int row = 0; row < 19; ++row) {
        int y = 7 + row * 16, id = 100 + row * 2;
        controls.push_back({0x82, 0x50000000, id, u"Field label:", 7, y + 2, 60, 8});
        if (row % 3 == 0)
            controls.push_back({0x80, 0x50010003, id + 1, u"&Check this", 70, y, 100, 12});
        else if (row % 3 == 1)
            controls.push_back({0x85, 0x50210002, id + 1, u"", 70, y, 100, 12});
        else
            controls.push_back({0x81, 0x50810080, id + 1, u"text", 70, y, 100, 12});
    }
    controls.push_back({0x80, 0x50010001, 1, u"OK", 180, 7, 50, 14});
    controls.push_back({0x80, 0x50010000, 2, u"Cancel", 180, 25, 50, 14});
    return controls;
}

std::string Template(const std::vector<Control> &controls) {
    TemplateBuilder b(true);
    b.header(0x80C808C0, uint16_t(controls.size()), u"Bench", 0, 240, 320);
    for (const Control &c : controls)
        b.place(uint16_t(c.x), uint16_t(c.y), uint16_t(c.cx), uint16_t(c.cy))
            .item(c.style, c.id, c.ordinal, u"", c.label);
    return b.bytes();
}

// Ends the watched dialog at its first paint and notes the time.
class FirstPaint : public wxEventFilter {
  public:
    int FilterEvent(wxEvent &event) override {
        if (event.GetEventType() != wxEVT_PAINT || painted) return Event_Skip;
        auto *window = dynamic_cast<wxWindow *>(event.GetEventObject());
        auto *dialog = window ? dynamic_cast<wxDialog *>(wxGetTopLevelParent(window)) : nullptr;
        if (!dialog || !dialog->IsModal()) return Event_Skip;
        painted = Clock::now();
        dialog->CallAfter([dialog] { dialog->EndModal(0); });
        return Event_Skip;
    }
    std::optional<Clock::time_point> painted;
};

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

wxString Label(const char16_t *text) {
    wxString label;
    for (; *text; ++text)
        label += wxUniChar(unsigned(*text));
    return label;
}

// A dialog sized and centred once shown, as template dialogs are.
class DirectDialog : public wxDialog {
  public:
    DirectDialog(const wxSize &client) : wxDialog(wxTheFrame, wxID_ANY, "Bench"), client_(client) {}
    bool Show(bool show = true) override {
        bool shown = wxDialog::Show(show);
        if (show) {
            SetClientSize(client_);
            CentreOnParent();
        }
        return shown;
    }

  private:
    wxSize client_;
};

// The same widgets, at the pixels the template's dialog units give.
void BuildDirectly(const std::vector<Control> &controls, int xBase, int yBase) {
    auto X = [&](int v) { return v * xBase / 4; };
    auto Y = [&](int v) { return v * yBase / 8; };
    DirectDialog dialog(wxSize(X(240), Y(320)));
    dialog.SetFont(
        wxFont(9, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Sans"));
    for (const Control &c : controls) {
        wxPoint at(X(c.x), Y(c.y));
        wxSize size(X(c.cx), Y(c.cy));
        int id = c.id == 1 ? wxID_OK : c.id == 2 ? wxID_CANCEL : c.id;
        if (c.ordinal == 0x82) {
            new wxStaticText(&dialog, id, Label(c.label), at, size, wxST_NO_AUTORESIZE);
        } else if (c.ordinal == 0x81) {
            new wxTextCtrl(&dialog, id, Label(c.label), at, size);
        } else if (c.ordinal == 0x85) {
            auto *box = new wxComboBox(&dialog, id, Label(c.label), at, wxDefaultSize);
            box->SetSize(size.x, box->GetSize().y);
        } else if ((c.style & 0xF) == 3) {
            new wxCheckBox(&dialog, id, Label(c.label), at, size);
        } else {
            new wxButton(&dialog, id, Label(c.label), at, size);
        }
    }
    dialog.ShowModal();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
    setenv("GDK_BACKEND", "x11", 1);
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) return 1;
    wxInitAllImageHandlers();
    MessageBox_Install();
    SetProgramVariant(VeloraProgram());
    new MyFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1000, 700),
                wxDEFAULT_FRAME_STYLE);
    MainFrame_Install_Hooks();
    Driver_Register(&Win32Driver);
    FontPool_Init();
    EventDispatch_Install();
    if (!PS_init("Velora", VeloraModules(), 1)) return 1;
    wxTheFrame->Show();
    std::vector<Control> controls = Controls();
    PS("/BenchTemplate " + Hex(Template(controls)) + " def");
    wxScreenDC dc;
    dc.SetFont(
        wxFont(9, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Sans"));
    wxSize unit = dc.GetTextExtent("qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM");
    FirstPaint filter;
    wxEvtHandler::AddFilter(&filter);
    std::vector<double> fromTemplate, direct;
    for (int run = 0; run <= kRuns; ++run) {
        for (int side = 0; side < 2; ++side) {
            filter.painted.reset();
            Clock::time_point start = Clock::now();
            if (side == 0)
                PS("BenchTemplate { pop } dialog pop");
            else
                BuildDirectly(controls, unit.x / 52, unit.y);
            if (!filter.painted) {
                fprintf(stderr, "bench_dialogs: no paint of the dialog\n");
                return 1;
            }
            if (run) (side == 0 ? fromTemplate : direct).push_back(Ms(start, *filter.painted));
        }
    }
    wxEvtHandler::RemoveFilter(&filter);
    double a = Median(fromTemplate), b = Median(direct);
    bool met = a <= kTargetRatio * b && a <= kTargetMs;
    printf("dialogs: %zu controls from a template to the first paint %.1f ms, built directly "
           "%.1f ms (median of %d each): ratio %.2f (target <= %.1f, <= %.0f ms) %s\n",
           controls.size(), a, b, kRuns, a / b, kTargetRatio, kTargetMs, met ? "met" : "NOT MET");
    wxTheFrame->Destroy();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}
