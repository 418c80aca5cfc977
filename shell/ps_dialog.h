// Dialogs built from Win32 dialog templates: one control per template item, laid out in the
// dialog units of the template's font, whose commands go to the dialog's PostScript handler
// (or, for a dialog bar without one, to the engine event "ControlBar"). The modal run of the
// operators dialog and dialog*, and the window of modeless dialog bars.
#pragma once

#include "kernel/kernel.h"
#include "shell/dialog_template.h"

#include <wx/dialog.h>

#include <cstdint>
#include <string>
#include <vector>

class wxActivateEvent;
class wxBookCtrlEvent;
class wxNotebook;
class wxTreeEvent;

class PSDialog : public wxDialog {
  public:
    // The toolkit's class factory makes an empty dialog, which no template builds.
    PSDialog();
    // Builds the dialog of a template of size bytes (the caller keeps it while the dialog
    // lives); no parent: the main frame. Null handler and generator objects: a dialog bar.
    PSDialog(wxWindow *parent, const unsigned char *templ, size_t size, const PSObject &handler,
             const PSObject &generator);

    int CreateControls(size_t firstItem, const DialogTemplateHeader &header);
    // Sizes and places the dialog the first time it is shown.
    bool Show(bool show = true) override;

    PSObject dialogHandler, tooltipGenerator;
    int32_t xBase = 8, yBase = 16;
    int32_t isPopup = 0;
    int32_t standardButtons = 0; // 0x100: an OK item (id 1), 0x200: a Cancel item (id 2)
    struct TooltipEntry {
        int32_t id;
        std::u16string text;
    };
    std::vector<TooltipEntry> tooltipTable; // statics with ids 1001 to 2000
    int32_t selectedPage = -1;              // the new page while a page change runs
    wxNotebook *pageNotebook = nullptr;

  private:
    void OnCommand(wxCommandEvent &event);
    void OnComboBox(wxCommandEvent &event);
    void OnChar(wxKeyEvent &event);
    void OnActivate(wxActivateEvent &event);
    void OnTreeSelected(wxTreeEvent &event);
    void OnTreeActivate(wxTreeEvent &event);
    void OnNotebook(wxBookCtrlEvent &event);
    void Place();

    const unsigned char *templ_ = nullptr;
    size_t size_ = 0;
    wxSize clientSize_;
    bool emptyTitle_ = false, centred_ = false, placed_ = false;
    wxDECLARE_DYNAMIC_CLASS(PSDialog);
    wxDECLARE_EVENT_TABLE();
};

// Whether a template of size bytes holds its header and every item it counts (the dialog
// operators refuse one that does not with rangecheck, before any window exists).
bool DialogTemplateIsWhole(const unsigned char *templ, size_t size);

// Runs a template dialog modally: 1 when it ended with OK, else 0. keep: the handlers run
// under the caller's dictionary stack.
int32_t RunDialog(const PSObject &handler, const unsigned char *templ, size_t length,
                  const PSObject &generator, bool keep);

// How a host of its own runs template dialogs: their owner, the routine that runs a built
// dialog to its end (none: the main frame and ShowModal), and where a pop-up dialog of that
// size opens (none: at the pointer, or by the tool that opened it).
struct DialogRunRecord {
    wxWindow *(*owner)() = nullptr;
    int32_t (*run)(PSDialog *dialog) = nullptr;
    wxPoint (*popup_at)(const wxSize &size) = nullptr;
};
extern DialogRunRecord DialogRun;

// What a host of its own reaches of the GUI module: the window of a control-bar slot (0 to 63;
// none when it has none) that the control operators address, the running template dialog, and
// a command given to a template dialog as its controls give theirs.
wxWindow *ControlBarWindow(int32_t index);
void SetControlBarWindow(int32_t index, wxWindow *window);
PSDialog *RunningTemplateDialog();
void TemplateDialogCommand(PSDialog *dialog, int32_t id);

// The caller's dictionary stack that a dialog* run keeps for its handlers.
struct KeptDictStackRecord {
    int32_t count = 0;
    PSDict *const *dicts = nullptr; // none when count is 0
};
extern KeptDictStackRecord KeptDictStack;
inline constexpr int kKeptDictStackMax = 8;
