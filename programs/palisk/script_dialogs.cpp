// Control bars and template dialogs.
#include "programs/palisk/script_dialogs.h"

#include "platform/wx/text_lines.h"
#include "programs/palisk/host_window.h"
#include "programs/palisk/image_spec.h"
#include "programs/palisk/owner_button.h"
#include "programs/palisk/script_box.h"
#include "shell/dialog_template.h"
#include "shell/ps_dialog.h"

#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>
#include <strings.h>

namespace {

// kNoBarIndex is one past the last slot, 63, so an event that carries it belongs to no bar.
constexpr int32_t kBarSlots = 64, kNoBarIndex = 64;

std::string BarTemplates[kBarSlots]; // each bar's copy of its template

// The toolkit's OK and Cancel ids go back to the template's 1 and 2; other ids pass unchanged.
int32_t TemplateIdOf(int32_t id) {
    return id == kToolkitOkId ? 1 : id == kToolkitCancelId ? 2 : id;
}

const wxEventTypeTag<wxCommandEvent> kCommandEvents[] = {
    wxEVT_BUTTON,   wxEVT_CHECKBOX, wxEVT_RADIOBUTTON, wxEVT_LISTBOX,
    wxEVT_COMBOBOX, wxEVT_CHOICE,   wxEVT_MENU,        wxEVT_TEXT};

// A bar's commands become ControlBar events of its index.
void RouteBarCommands(PSDialog *bar, int32_t index) {
    for (const auto &type : kCommandEvents) {
        bar->Bind(type, [index](wxCommandEvent &event) {
            if (event.GetId() > 0)
                translate_window_event(kWmUser, TemplateIdOf(event.GetId()), index);
        });
    }
}

// Entering a bar's control (statics have no tips) asks ControlBarTips for its tip; a right click
// on the bar runs $ControlBarMenu.
void RouteBarTips(PSDialog *bar, int32_t index) {
    for (wxWindow *control : bar->GetChildren()) {
        if (dynamic_cast<wxStaticText *>(control) || dynamic_cast<wxStaticBox *>(control)) continue;
        // The tip is asked for at each entry, so it can change while the bar is open; an empty
        // answer clears the old tip.
        control->Bind(wxEVT_ENTER_WINDOW, [control, index](wxMouseEvent &event) {
            std::string tip;
            (void)RunBarProcedure("ControlBarTips", {TemplateIdOf(control->GetId()), index}, true,
                                  &tip); // an error was reported by handleerror
            control->SetToolTip(tip.empty() ? wxString() : LocalText(tip));
            event.Skip();
        });
    }
    bar->Bind(wxEVT_RIGHT_UP, [index](wxMouseEvent &) {
        (void)RunBarProcedure("$ControlBarMenu", {index}, true, nullptr);
    });
}

// Destroy on a top-level window waits until pending events are done, so a bar can close itself
// from its own handler. The slot is cleared at once, which lets OpenBar build a new bar straight
// away.
void CloseBar(int32_t index) {
    if (wxWindow *bar = ControlBarWindow(index)) bar->Destroy();
    SetControlBarWindow(index, nullptr);
}

// Does nothing for an index without a template or with an open bar, so repeated calls are
// harmless. The bar enters its slot only once its handle exists and its events are routed.
void OpenBar(int32_t index) {
    const std::string &templ = BarTemplates[index];
    if (templ.empty() || ControlBarWindow(index)) return;
    auto *bar = new PSDialog(nullptr, reinterpret_cast<const unsigned char *>(templ.data()),
                             templ.size(), PS_makeobject(kNullType), PS_makeobject(kNullType));
    if (!bar->GetHandle()) {
        bar->Destroy();
        ScriptMessageBox("Can't create Control dialog", "OK", 0);
        return;
    }
    RouteBarCommands(bar, index);
    RouteBarTips(bar, index);
    bar->Bind(wxEVT_CLOSE_WINDOW, [index](wxCloseEvent &) { CloseBar(index); });
    SetControlBarWindow(index, bar);
    bar->Show();
}

// Runs a built dialog until its procedure or the user ends it: 1 with OK.
int32_t RunDialogNested(PSDialog *dialog) {
    // The last command's id, shared with the handlers because they stay bound to the dialog after
    // this call returns.
    auto last = std::make_shared<int32_t>(0);
    for (const auto &type : kCommandEvents) {
        dialog->Bind(type, [last](wxCommandEvent &event) {
            *last = TemplateIdOf(event.GetId());
            event.Skip();
        });
    }
    // last is set before the command is sent, since the command may hide the dialog at once and
    // the show handler then reads last.
    auto cancel = [dialog, last]() {
        *last = 2;
        TemplateDialogCommand(dialog, 2);
    };
    dialog->Bind(wxEVT_CHAR_HOOK, [cancel](wxKeyEvent &event) {
        if (event.GetKeyCode() == WXK_ESCAPE) {
            cancel();
        } else {
            event.Skip();
        }
    });
    dialog->Bind(wxEVT_CLOSE_WINDOW, [cancel](wxCloseEvent &) { cancel(); });
    // Hiding the dialog is what ends the run: the answer is 1 when the last command was 1, else 0.
    dialog->Bind(wxEVT_SHOW, [last](wxShowEvent &event) {
        if (!event.IsShown()) EndNestedRun(*last == 1 ? 1 : 0);
        event.Skip();
    });
    return RunNested(dialog, dialog->isPopup ? nullptr : dialog->GetParent());
}

// A pop-up dialog opens at the pointer, or below the owner-drawn button released last when the
// pointer is on it, and left of that point when it would pass the screen's right edge.
wxPoint PopupDialogPosition(const wxSize &size) {
    wxPoint at = MenuPosition();
    // On a screen 1920 wide, a dialog of width 300 at x 1800 would reach 2100, so it opens at
    // 1500.
    if (at.x + size.x > wxSystemSettings::GetMetric(wxSYS_SCREEN_X)) at.x -= size.x;
    return at;
}

} // namespace

PSNameId SetControlBarOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    PSObject templ = ps::operand(1);
    int32_t index = ps::integer(0);
    bool slot = index >= 0 && index < kBarSlots;
    // Checked before the pop, so a rangecheck leaves the operands on the stack and the old bar in
    // place. For an index outside 0 to 63 the template is not checked and the call only pops.
    if (slot && !DialogTemplateIsWhole(templ.value.string, templ.length)) return PSErr.rangecheck;
    ps::pop(2);
    if (!slot) return 0;
    // An open bar was built from the old template, so it is closed and built again; a closed one
    // stays closed until it is shown.
    bool shown = ControlBarWindow(index) != nullptr;
    CloseBar(index);
    BarTemplates[index].assign(reinterpret_cast<const char *>(templ.value.string), templ.length);
    if (shown) OpenBar(index);
    return 0;
}

PSNameId ShowControlBarOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType, kIntegerType})) return error;
    bool show = ps::operand(1).value.boolean;
    int32_t index = ps::integer(0);
    ps::pop(2);
    // A negative index with false sends command 1, the template's OK, to the running dialog; with
    // true it does nothing.
    if (index < 0 && !show) {
        if (PSDialog *running = RunningTemplateDialog()) TemplateDialogCommand(running, 1);
    } else if (index >= 0 && index < kBarSlots) {
        show ? OpenBar(index) : CloseBar(index);
    }
    return 0;
}

PSNameId SetWindowTitleOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    wxString title = wxString::FromUTF8(ps::text(ps::operand(1)));
    int32_t which = ps::integer(0);
    ps::pop(2);
    // -2 names the running template dialog and every other value the own main window; when that
    // window does not exist the title is dropped.
    wxTopLevelWindow *window = which == -2
                                   ? static_cast<wxTopLevelWindow *>(RunningTemplateDialog())
                                   : PaliskHost.ownWindow;
    if (window) window->SetTitle(title);
    return 0;
}

void ScriptDialogs_Install() {
    // The hidden main window places nothing: a dialog then has no owner.
    DialogRun.owner = []() -> wxWindow * {
        wxWindow *owner = BoxOwner();
        return owner && owner->IsShown() ? owner : nullptr;
    };
    DialogRun.run = RunDialogNested;
    DialogRun.popup_at = PopupDialogPosition;
    TemplateClasses.scriptHost = true;
    TemplateClasses.ownerButton = [](wxWindow *parent, const ControlPlan &plan,
                                     const wxPoint &position, const wxSize &size) -> wxWindow * {
        return new OwnerButton(parent, plan.id, LocalText(plan.title), position, size, plan.style,
                               strcasecmp(plan.className.c_str(), "QOR:Button") == 0);
    };
}

wxImage PaliskImageFace(const std::string &spec, int width, int height,
                        const wxColour &background) {
    // At least 1 by 1, since an image of no width or height is not valid. The background goes in
    // first and shows wherever the image text draws nothing.
    wxImage face(std::max(1, width), std::max(1, height));
    face.SetRGB(wxRect(0, 0, face.GetWidth(), face.GetHeight()), background.Red(),
                background.Green(), background.Blue());
    // Red 0x12, green 0x34 and blue 0x56 pack to 0x123456.
    uint32_t packed =
        uint32_t(background.Red()) << 16 | uint32_t(background.Green()) << 8 | background.Blue();
    draw_image_spec(face, 0, 0, face.GetWidth() - 1, face.GetHeight() - 1, spec, false, packed);
    return face;
}

void MenuCommand(int32_t id) {
    if (PSDialog *running = RunningTemplateDialog()) {
        TemplateDialogCommand(running, id);
    } else {
        translate_window_event(kWmUser, id, kNoBarIndex);
    }
}

wxPoint MenuPosition() {
    wxPoint pointer = wxGetMousePosition();
    const wxRect &released = OwnerButton::Released;
    // For a button at 100, 200 of size 80 by 24 the menu opens at 100, 223, the button's last row.
    // Released must hold screen coordinates, as the pointer does.
    return released.Contains(pointer) ? released.GetBottomLeft() : pointer;
}
