// Control bars: 64 slots whose bars are built from dialog templates (toolbars as panes of the
// main frame; dialog bars come with the template dialogs), shown, hidden and swapped; their
// tooltips from PostScript; and the frame's handler that turns toolbar and menu commands into
// the engine events "ControlBar" and "Menu".
#include "kernel/operands.h"
#include "platform/text_format.h"
#include "shell/dialog_template.h"
#include "shell/frame.h"
#include "shell/gui_internal.h"
#include "shell/program.h"
#include "shell/ps_dialog.h"

#include <wx/aui/auibar.h>
#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cstring>

namespace {

constexpr uint32_t kWsChild = 0x40000000, kWsGroup = 0x20000, kDsLocalEdit = 0x20;
constexpr size_t kExtendedStyleOffset = 12;
constexpr int kToolBitmap = 24;
constexpr const char *kDialogUnitText = "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";

void Step(const char *text) {
    LogMessage("INFO: SetBar ", text);
}

void ToolbarStep(const char *text) {
    LogMessage("INFO: wxCreateToolbarIndirect - ", text);
}

wxString PaneName(int32_t slot) {
    return wxString::Format("toolbar_%d", int(slot));
}

int32_t SlotOf(const wxWindow *window) {
    for (int32_t i = 0; i < kControlBarSlots; ++i)
        if (window && Gui.slots[i].window == window) return i;
    return -1;
}

void AddToolbarItems(wxAuiToolBar *toolbar, int32_t slot, const unsigned char *bytes, size_t size,
                     const DialogTemplateHeader &header, size_t at, int32_t *helpId) {
    wxSize unit = toolbar->GetTextExtent(kDialogUnitText);
    int cw = unit.GetWidth() / 52, ch = unit.GetHeight();
    bool added = false;
    for (int n = 0; n < header.itemCount; ++n) {
        DialogTemplateItem item;
        if (!ReadDialogTemplateItem(bytes, size, header.extended, at, &item, &at)) return;
        std::string cls = PackWideText(item.className).substr(0, 127);
        std::string text =
            item.title.isOrdinal ? "" : PackWideText(item.title.text).substr(0, 8179);
        int32_t id = item.id == 1 ? kOkId : item.id == 2 ? kCancelId : item.id;
        wxPoint position(cw * item.x / 4, ch * item.y / 8);
        wxSize extent(cw * item.cx / 4, ch * item.cy / 8);
        wxControl *control = nullptr;
        uint32_t type = item.style & 0xF;
        if (strcasecmp(cls.c_str(), "QOR:Button") == 0) {
            if (!text.empty() && text[0] == 'B') {
                std::string name = text.substr(1);
                name = name.substr(0, name.find_first_of("\r\n"));
                name = name.substr(0, name.find('.'));
                if (strcasecmp(name.c_str(), "Help") == 0 ||
                    strncasecmp(name.c_str(), "Help;", 5) == 0) {
                    *helpId = id;
                    continue;
                }
                wxImage icon = LoadIconImage("Icon", name);
                if (!icon.IsOk()) continue;
                if (icon.GetWidth() != kToolBitmap || icon.GetHeight() != kToolBitmap)
                    icon.Rescale(kToolBitmap, kToolBitmap, wxIMAGE_QUALITY_HIGH);
                toolbar->AddTool(id, LocalText(name), wxBitmap(icon),
                                 LocalText(ControlBarTips(slot, id)));
                added = true;
            } else if (!text.empty() && (text[0] == 'T' || text[0] == 't') && text != "T*" &&
                       text.substr(1) != "*") {
                control = new wxButton(toolbar, id, LocalText(text.substr(1)));
            }
        } else if (strcasecmp(cls.c_str(), "Static") == 0) {
            if (added) toolbar->AddSeparator();
            continue;
        } else if (strcasecmp(cls.c_str(), "Edit") == 0) {
            if (item.style & 0x800) {
                control = new wxStaticText(toolbar, id, LocalText(text), position, extent);
            } else {
                control = new wxTextCtrl(toolbar, id, LocalText(text), position, extent,
                                         TextControlStyle(item.style & ~0x80u));
            }
        } else if (strcasecmp(cls.c_str(), "Button") == 0) {
            if (type <= 1)
                control = new wxButton(toolbar, id, LocalText(text), position, extent);
            else if (type <= 3)
                control = new wxCheckBox(toolbar, id, LocalText(text), position, extent);
            else if (type == 4 || type == 9)
                control = new wxRadioButton(toolbar, id, LocalText(text), position, extent);
            else if (type <= 6)
                control = new wxCheckBox(toolbar, id, LocalText(text), position, extent,
                                         wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
            else if (type == 7)
                control = new wxStaticBox(toolbar, id, LocalText(text), position, extent);
            else if (type == 8 || type == 11) {
                if (!text.empty() && (text[0] == 'b' || text[0] == 'B')) {
                    wxImage icon = LoadIconImage("Icon", text.substr(1));
                    if (!icon.IsOk()) continue;
                    control = new wxBitmapButton(toolbar, id, wxBitmap(icon), position, extent,
                                                 text[0] == 'B' ? wxBU_AUTODRAW : wxBORDER_NONE);
                } else {
                    control = new wxButton(toolbar, id, LocalText(text), position, extent);
                }
            }
        } else if (strcasecmp(cls.c_str(), "ComboBox") == 0) {
            control = new wxChoice(toolbar, id, position, wxSize(extent.GetWidth(), int(1.5 * ch)));
        } else {
            LogMessage("ERROR: Ignored Toolbar element of class ", cls.c_str());
        }
        if (!control) continue;
        std::string tip = ControlBarTips(slot, id);
        if (!tip.empty()) control->SetToolTip(LocalText(tip));
        toolbar->AddControl(control, wxString());
        added = true;
    }
}

void AddToolBar(wxAuiToolBar *toolbar, int32_t slot, bool adjusted) {
    wxAuiPaneInfo pane;
    pane.Name(PaneName(slot))
        .Caption(wxString::Format("User toolbar %d", int(slot)))
        .ToolbarPane()
        .LeftDockable(true)
        .RightDockable(true);
    if (adjusted)
        pane.Bottom();
    else
        pane.Top().Row(slot);
    wxTheFrame->Manager().AddPane(toolbar, pane);
    wxTheFrame->Manager().GetPane(toolbar).Hide();
    wxTheFrame->Manager().Update();
}

wxAuiToolBar *wxCreateToolbarIndirect(wxWindow *parent, wxAuiToolBar *old,
                                      const unsigned char *bytes, size_t size, int32_t slot,
                                      bool adjusted) {
    ToolbarStep("Begin");
    DialogTemplateHeader header;
    size_t at = 0;
    if (!size || !ReadDialogTemplateHeader(bytes, size, &header, &at)) return nullptr;
    ToolbarStep(parent ? "Parent defined" : "Parent wxTheFrame");
    if (!parent) parent = wxTheFrame;
    if (old) {
        ToolbarStep("DESTROY PREVIOUS TOOLBAR");
        if (wxTheFrame->Manager().GetPane(old).IsOk()) wxTheFrame->Manager().DetachPane(old);
        old->Destroy();
    }
    ToolbarStep("new wxAuiToolBar");
    auto *toolbar = new wxAuiToolBar(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                     wxAUI_TB_DEFAULT_STYLE | wxAUI_TB_OVERFLOW);
    Gui.currentToolbar = toolbar;
    ToolbarStep("SetToolBitmapSize");
    toolbar->SetToolBitmapSize(wxSize(kToolBitmap, kToolBitmap));
    ToolbarStep("AddToolbarItems");
    int32_t helpId = 0;
    AddToolbarItems(toolbar, slot, bytes, size, header, at, &helpId);
    ToolbarStep("Custom oveflow items");
    wxAuiToolBarItemArray prepend, append;
    wxAuiToolBarItem separator;
    separator.SetKind(wxITEM_SEPARATOR);
    append.Add(separator);
    if (helpId) {
        wxAuiToolBarItem about;
        about.SetKind(wxITEM_NORMAL);
        about.SetId(helpId);
        about.SetLabel("About this toolbar...");
        wxImage icon = LoadIconImage("Icon", "Help");
        if (icon.IsOk()) about.SetBitmap(wxBitmap(icon));
        append.Add(about);
    }
    toolbar->SetCustomOverflowItems(prepend, append);
    toolbar->Realize();
    ToolbarStep("AddToolBar");
    AddToolBar(toolbar, slot, adjusted);
    ToolbarStep("End");
    return toolbar;
}

void ToolbarControlBar(wxAuiToolBar *toolbar, int32_t id) {
    int32_t slot = SlotOf(toolbar);
    if (slot < 0) return;
    if (id == kOkId) id = 1;
    if (id == kCancelId) id = 2;
    ScrEvent(nullptr, "ControlBar", 2, id, slot, 0, 0);
}

wxAuiToolBar *ToolbarOf(wxObject *object) {
    auto *window = dynamic_cast<wxWindow *>(object);
    if (auto *toolbar = dynamic_cast<wxAuiToolBar *>(window)) return toolbar;
    return window ? dynamic_cast<wxAuiToolBar *>(window->GetParent()) : nullptr;
}

// The toolbar a command came from, and in *id the id it stands for (see
// ProgramVariant::controlOwnIds).
wxAuiToolBar *CommandToolbar(wxCommandEvent &event, int *id) {
    if (!Program().controlOwnIds) return ToolbarOf(event.GetEventObject());
    auto *window = dynamic_cast<wxWindow *>(event.GetEventObject());
    if (auto *toolbar = dynamic_cast<wxAuiToolBar *>(window)) return toolbar;
    if (!dynamic_cast<wxControl *>(window)) return nullptr;
    if (window->GetId() != *id) {
        std::string ids =
            platform::format_text("evt.GetId(%d) != Control->GetId(%d)", *id, int(window->GetId()));
        LogMessageKind("WARNING: MyFrame::OnToolbarAction ", ids.c_str(), 4);
        *id = window->GetId();
    }
    wxWindow *parent = window->GetParent();
    if (auto *toolbar = dynamic_cast<wxAuiToolBar *>(parent)) return toolbar;
    return parent ? dynamic_cast<wxAuiToolBar *>(parent->GetParent()) : nullptr;
}

// A tooltip from PostScript: at most kTooltipMax bytes, every "&" dropped.
std::string TooltipText(const PSObject &text) {
    std::string tip;
    for (uint16_t i = 0; i < text.length && tip.size() < size_t(kTooltipMax); ++i)
        if (text.value.string[i] != '&') tip += char(text.value.string[i]);
    return tip;
}

void ShowDialogBar(int32_t index, wxWindow *window) {
    LogFormat("INFO: Show+Raise Generic dialog ", "#%d", int(index));
    bool shown;
    if (auto *dialog = dynamic_cast<PSDialog *>(window)) {
        shown = ShowWithAdjust(dialog, true);
    } else {
        shown = window->Show();
        LogFormat("ERROR: Can't access dialog class, use wxControl ..., ", "#%d", int(index));
    }
    if (!shown) LogFormat("ERROR: Control bar -> Show(1) returns FALSE, ", "#%d", int(index));
    window->Raise();
    window->Refresh();
    if (!window->IsShown()) LogFormat("ERROR: Control bar was not shown", "#%d", int(index));
    auto *top = dynamic_cast<wxTopLevelWindow *>(window);
    if (top && top->IsIconized()) LogFormat("ERROR: Control bar was Iconized", "#%d", int(index));
    if (window->IsFrozen()) {
        LogFormat("ERROR: Control bar was frozen", "#%d", int(index));
        window->Thaw();
    }
}

} // namespace

void UpdateFrameLayout() {
    if (wxTheFrame) wxTheFrame->Manager().Update();
}

void SetBar(int32_t index, unsigned char *templ, size_t count) {
    if (index < 0 || index >= kControlBarSlots || !wxTheFrame) return;
    ControlBarSlot &slot = Gui.slots[index];
    Step("Begin.");
    int32_t autoUpdate = Gui.barAutoUpdate;
    bool before = slot.window || !slot.templ.empty();
    if (before) {
        Gui.barAutoUpdate = 0;
        HideBar(index);
    }
    Step("free.");
    Step("malloc.");
    Step("copy.");
    slot.templ.assign(reinterpret_cast<const char *>(templ), count);
    auto *old = slot.kind ? dynamic_cast<wxAuiToolBar *>(slot.window) : nullptr;
    slot.window = nullptr;
    Step("Check Adjusted bar.");
    // The style word: the first of the plain form, at offset 12 of the extended one.
    DialogTemplateHeader header;
    size_t first = 0;
    bool read = count && ReadDialogTemplateHeader(templ, count, &header, &first);
    size_t at = header.extended ? kExtendedStyleOffset : 0;
    uint32_t style = read ? header.style : 0;
    slot.kind = (style & kWsChild) ? 1 : 0;
    if (slot.kind == 1 && (style & kWsGroup)) {
        LogMessage("WARNING: ", "Force Bar Adjustment by WS_GROUP");
        slot.kind = 11;
        templ[at + 2] = uint8_t(templ[at + 2] & ~(kWsGroup >> 16));
    }
    if (slot.kind && (style & kDsLocalEdit)) {
        LogMessage("WARNING: ", "Force Bar Alignment by DS_LOCALEDIT");
        templ[at] = uint8_t(templ[at] & ~kDsLocalEdit);
    }
    Step("wxCreateToolbarIndirect");
    if (slot.kind) {
        slot.window =
            wxCreateToolbarIndirect(wxTheFrame, old, templ, count, index, slot.kind == 11);
    } else if (read && wxTheFrame->IsShown()) {
        slot.window = new PSDialog(wxTheFrame, templ, count, PS_makeobject(kNullType),
                                   PS_makeobject(kNullType));
        SetBarTooltips(index);
    }
    Step("Ending...");
    if (!slot.window) {
        LogMessage("ERROR: ", "Control bar was not created ...");
        return;
    }
    Step("Ending..");
    if (before) ShowBar(index);
    Gui.barAutoUpdate = autoUpdate;
    if (before && Gui.barAutoUpdate) UpdateFrameLayout();
    Step("End.");
}

void ShowBar(int32_t index) {
    if (index >= kStatusBarIndex) {
        if (wxTheFrame && wxTheFrame->GetStatusBar()) wxTheFrame->GetStatusBar()->Show();
        if (wxTheFrame) wxTheFrame->SendSizeEvent();
    } else if (index < 0) {
        return;
    } else {
        LogFormat("INFO: ShowBar ... ", "#%d", int(index));
        ControlBarSlot &slot = Gui.slots[index];
        if (!slot.window) {
            LogFormat("ERROR: Undefined control bar ", "#%d", int(index));
            return;
        }
        if (slot.kind) {
            LogMessage("INFO: Show toolbar ... ", "");
            wxTheFrame->Manager().GetPane(slot.window).Show();
        } else {
            ShowDialogBar(index, slot.window);
        }
    }
    if (Gui.barAutoUpdate && (index >= kStatusBarIndex || Gui.slots[index].kind != 0))
        UpdateFrameLayout();
}

void HideBar(int32_t index) {
    if (index < 0) {
        if (Gui.runningDialog) Gui.runningDialog->EndModal(1);
        return;
    }
    if (index >= kStatusBarIndex) {
        if (wxTheFrame && wxTheFrame->GetStatusBar()) wxTheFrame->GetStatusBar()->Hide();
    } else {
        ControlBarSlot &slot = Gui.slots[index];
        if (!slot.window) return;
        wxAuiPaneInfo &pane = wxTheFrame->Manager().GetPane(slot.window);
        if (pane.IsOk())
            pane.Hide();
        else
            slot.window->Hide();
    }
    if (Gui.barAutoUpdate) UpdateFrameLayout();
}

void ToggleBar(int32_t a, int32_t b) {
    auto toolbar = [](int32_t i) {
        return i >= 0 && i < kControlBarSlots ? dynamic_cast<wxAuiToolBar *>(Gui.slots[i].window)
                                              : nullptr;
    };
    if (!toolbar(a) || !toolbar(b)) {
        LogMessage("ERROR: ToggleBar failed, because of undefined one of them");
        return;
    }
    wxTheFrame->Manager().GetPane(toolbar(a)).Show();
    wxTheFrame->Manager().GetPane(toolbar(b)).Hide();
    if (Gui.barAutoUpdate) UpdateFrameLayout();
}

void MyFrame::LoadPerspective(const wxString &layout) {
    manager.LoadPerspective(layout, false);
    for (int32_t i = 0; i < kControlBarSlots; ++i) {
        auto *toolbar =
            Gui.slots[i].kind ? dynamic_cast<wxAuiToolBar *>(Gui.slots[i].window) : nullptr;
        if (!toolbar) continue;
        wxSize best = toolbar->GetBestSize(), minimum = toolbar->GetMinSize();
        if (best == minimum) continue;
        LogFormat("INFO: Adjust size fo toolbar ", "%d: %d x %d -> %d x %d", int(i),
                  best.GetWidth(), best.GetHeight(), minimum.GetWidth(), minimum.GetHeight());
        manager.GetPane(toolbar).BestSize(minimum);
    }
    manager.Update();
}

intptr_t GetBarWindowHandle(int32_t index) {
    if (index >= kStatusBarIndex) return 0;
    wxWindow *window = BarWindow(index);
    return window ? intptr_t(window->GetId() > 0 ? window->GetId() : 0) : 0;
}

std::string ControlBarTips(int32_t slot, int32_t id) {
    int32_t base = ps::operand_count();
    std::string tip;
    if (!ps::push_integer(id) && !ps::push_integer(slot)) {
        (void)PS_runstringcustom("ControlBarTips");
        if (ps::operand_count() > base && PS_type(ps::operand(0)) == kStringType)
            tip = TooltipText(ps::operand(0));
    }
    ps::pop_to(std::min(base, ps::operand_count()));
    return tip;
}

void UpdateControlTooltip(int32_t bar, int32_t id) {
    if (bar >= kStatusBarIndex) return;
    wxWindow *window = BarWindow(bar);
    if (!window) return;
    auto *dialog = dynamic_cast<PSDialog *>(window);
    if (dialog && dialog->IsModal()) {
        DialogTooltipFor(dialog, nullptr, id);
        return;
    }
    std::string tip = ControlBarTips(bar, id);
    if (tip.empty()) return;
    if (auto *toolbar = dynamic_cast<wxAuiToolBar *>(window)) {
        toolbar->SetToolShortHelp(id, LocalText(tip));
    } else if (wxWindow *control = window->FindWindow(id)) {
        control->SetToolTip(LocalText(tip));
    }
}

void MyFrame::OnToolbarAction(wxCommandEvent &event) {
    LogFormat("INFO: ", "OnToolbarAction(%p,%d);", static_cast<void *>(event.GetEventObject()),
              event.GetId());
    LogFormat("INFO: ", "wxTheFrame = %p, ->GetMenuBar() = %p, Last_Menu=%p",
              static_cast<void *>(this), static_cast<void *>(GetMenuBar()),
              static_cast<void *>(Gui.lastMenu));
    int id = event.GetId();
    if (wxAuiToolBar *toolbar = CommandToolbar(event, &id)) {
        wxRect rect = toolbar->GetToolRect(id);
        wxPoint at = toolbar->ClientToScreen(rect.GetPosition());
        ToolAnchor = {1, at.x, at.y, at.x + rect.width, at.y + rect.height};
        const wxAuiPaneInfo &pane = manager.GetPane(toolbar);
        if (pane.IsOk() && pane.IsDocked()) {
            int direction = pane.dock_direction;
            ToolAnchor.mode = direction == wxAUI_DOCK_BOTTOM  ? 2
                              : direction == wxAUI_DOCK_LEFT  ? 3
                              : direction == wxAUI_DOCK_RIGHT ? 4
                                                              : 1;
        }
        ToolbarControlBar(toolbar, id);
        ToolAnchor.mode = 0;
        return;
    }
    EditView *view = Program().focusedView ? Program().focusedView() : nullptr;
    ScrEvent(view, "Menu", 1, id, 0, 0, 0);
}

void MyFrame::OnRightClick(wxAuiToolBarEvent &event) {
    LogFormat("INFO: ", "OnRightClick(%p,%d) id=%d, x=%d, y=%d",
              static_cast<void *>(event.GetEventObject()), event.GetId(), event.GetToolId(),
              event.GetClickPoint().x, event.GetClickPoint().y);
    wxAuiToolBar *toolbar = ToolbarOf(event.GetEventObject());
    if (!toolbar) return;
    wxRect rect = toolbar->GetScreenRect();
    ToolAnchor.left = rect.x, ToolAnchor.top = rect.y;
    ToolAnchor.right = rect.GetRight(), ToolAnchor.bottom = rect.GetBottom();
    ToolbarControlBar(toolbar, event.GetToolId() + 500);
}

void CreatePendingBars() {
    for (ControlBarSlot &slot : Gui.slots) {
        if (slot.templ.empty() || slot.kind || slot.window) continue;
        auto *bytes = reinterpret_cast<const unsigned char *>(slot.templ.data());
        if (!DialogTemplateIsWhole(bytes, slot.templ.size())) continue;
        slot.window = new PSDialog(wxTheFrame, bytes, slot.templ.size(), PS_makeobject(kNullType),
                                   PS_makeobject(kNullType));
    }
}

wxPoint Adjust_Panel(wxWindow *window) {
    LogMessage("INFO: ", "Adjust_Panel();");
    wxPoint at = wxGetMousePosition();
    wxRect bounds = wxTheFrame ? wxTheFrame->GetScreenRect() : wxDisplay().GetClientArea();
    wxSize size = window->GetSize();
    const ToolAnchorRecord &a = ToolAnchor;
    int right = bounds.x + bounds.width - 1, bottom = bounds.y + bounds.height - 1;
    switch (a.mode) {
    case 1:
    case 2:
        at = wxPoint(a.left, a.mode == 1 ? a.bottom : a.top - size.y);
        if (at.x + size.x > right) at.x = a.right - size.x;
        break;
    case 3:
    case 4:
        at = wxPoint(a.mode == 3 ? a.right : a.left - size.x, a.top);
        if (at.y + size.y > bottom) at.y = a.bottom - size.y;
        break;
    default:
        if (at.x >= a.left && at.x <= a.right && at.y >= a.top && at.y <= a.bottom) at.y = a.bottom;
        break;
    }
    return at;
}

bool ShowWithAdjust(PSDialog *dialog, bool show) {
    LogMessage("INFO: ", "ShowWithAdjust(...);");
    if (dialog->isPopup && show) dialog->Move(Adjust_Panel(dialog));
    return dialog->Show(show);
}

void SetBarTooltips(int32_t slot) {
    wxWindow *window = BarWindow(slot);
    if (!window) return;
    for (wxWindow *child : window->GetChildren()) {
        std::string tip = ControlBarTips(slot, child->GetId());
        if (!tip.empty()) child->SetToolTip(LocalText(tip));
    }
}

void DialogTooltips(PSDialog *dialog) {
    for (wxWindow *child : dialog->GetChildren())
        if (child->GetId() != 0) DialogTooltipFor(dialog, child, child->GetId());
}

void DialogTooltipFor(PSDialog *dialog, wxWindow *control, int32_t id) {
    const PSObject &generator = dialog->tooltipGenerator;
    if (PS_type(generator) != kArrayType) return;
    if (!control) control = dialog->FindWindow(id == 1 ? kOkId : id == 2 ? kCancelId : id);
    if (control && id == 0) id = control->GetId();
    if (!control || id == 0) return;
    int32_t asked = id == kOkId ? 1 : id == kCancelId ? 2 : id;
    int32_t base = ps::operand_count();
    if (ps::push_integer(asked)) return;
    PSNameId error = PS_exec(generator.value.array, generator.length, nullptr);
    if (error) {
        if (!ps::push_integer(int32_t(error.index()))) (void)PS_runstring("pstack");
        (void)PS_handleerror(error);
        LogMessageKind("ERROR: ", "Dialog tooltip generator failed.", 5);
    } else if (ps::operand_count() != base + 1 || PS_type(ps::operand(0)) != kStringType) {
        LogMessageKind("ERROR: ", "Invalid result of tooltip generator.", 5);
        (void)PS_runstring("pstack");
    } else {
        control->SetToolTip(LocalText(TooltipText(ps::operand(0))));
    }
    ps::pop_to(std::min(base, ps::operand_count()));
}
