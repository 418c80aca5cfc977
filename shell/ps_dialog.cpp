// The template dialog: its controls by class name, its event handlers and its modal run.
#include "shell/ps_dialog.h"

#include "shell/frame.h"
#include "shell/gui_internal.h"
#include "shell/qor_button.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcscreen.h>
#include <wx/hyperlink.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cstring>

KeptDictStackRecord KeptDictStack;

namespace {

constexpr uint32_t kWsPopup = 0x80000000, kWsCaption = 0x00C00000, kWsGroup = 0x00020000,
                   kWsBorder = 0x00800000, kDsCenter = 0x0800;
constexpr uint32_t kEsReadOnly = 0x0800, kSortItems = 0x100, kLbsSort = 0x2;
constexpr int32_t kFirstTooltipId = 1001, kLastTooltipId = 2000, kTooltipIdOffset = 1000;
constexpr size_t kTooltipTableMax = 1023;
constexpr int32_t kUntitledStaticId = 65000;
constexpr int32_t kNoId = 0xFFFF;
constexpr size_t kLogTitleMax = 200;
constexpr const char *kDialogUnitText = "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";

int32_t MappedId(int32_t id) {
    return id == 1 ? kOkId : id == 2 ? kCancelId : id;
}

int32_t TemplateId(int32_t id) {
    return id == kOkId ? 1 : id == kCancelId ? 2 : id;
}

wxString ToWx(const std::string &packed) {
    return LocalText(packed);
}

void SetDictStack(PSDict *const *dicts, int32_t count) {
    while (PSDictCount > 0)
        if (PS_end()) break;
    for (int32_t i = 0; i < count; ++i)
        if (PS_begin(dicts[i])) break;
}

} // namespace

long TextControlStyle(uint32_t style) {
    long flags = (style & 3) == 1 ? wxTE_CENTRE : (style & 3) == 2 ? wxTE_RIGHT : 0;
    if (style & 0x4) flags |= wxTE_MULTILINE | ((style & 0x80) ? wxHSCROLL : 0);
    if (style & 0x20) flags |= wxTE_PASSWORD;
    if (style & 0x100) flags |= wxTE_NOHIDESEL;
    if (style & 0x1000) flags |= wxTE_PROCESS_ENTER;
    return flags;
}

// clang-format off
wxIMPLEMENT_DYNAMIC_CLASS(PSDialog, wxDialog);

wxBEGIN_EVENT_TABLE(PSDialog, wxDialog)
    EVT_MENU(wxID_ANY, PSDialog::OnCommand)
    EVT_BUTTON(wxID_ANY, PSDialog::OnCommand)
    EVT_LISTBOX(wxID_ANY, PSDialog::OnCommand)
    EVT_COMBOBOX(wxID_ANY, PSDialog::OnComboBox)
    EVT_CHOICE(wxID_ANY, PSDialog::OnComboBox)
    EVT_CHECKBOX(wxID_ANY, PSDialog::OnCommand)
    EVT_RADIOBUTTON(wxID_ANY, PSDialog::OnCommand)
    EVT_TEXT(wxID_ANY, PSDialog::OnCommand)
    EVT_CHAR(PSDialog::OnChar)
    EVT_ACTIVATE(PSDialog::OnActivate)
    EVT_TREE_SEL_CHANGED(wxID_ANY, PSDialog::OnTreeSelected)
    EVT_TREE_ITEM_ACTIVATED(wxID_ANY, PSDialog::OnTreeActivate)
    EVT_TREE_STATE_IMAGE_CLICK(wxID_ANY, PSDialog::OnTreeActivate)
    EVT_NOTEBOOK_PAGE_CHANGED(wxID_ANY, PSDialog::OnNotebook)
wxEND_EVENT_TABLE()
    // clang-format on

    PSDialog::PSDialog()
    : dialogHandler(PS_makeobject(kNullType)), tooltipGenerator(PS_makeobject(kNullType)) {
    LogMessageKind("ERROR: PSDialog default constructor failed.", "", 5);
}

PSDialog::PSDialog(wxWindow *parent, const unsigned char *templ, size_t size,
                   const PSObject &handler, const PSObject &generator)
    : dialogHandler(handler), tooltipGenerator(generator), templ_(templ), size_(size) {
    wxFont font(10, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "");
    DialogTemplateHeader header;
    size_t first = 0;
    if (!templ || !ReadDialogTemplateHeader(templ, size, &header, &first)) {
        LogMessageKind("ERROR: Empty dialog template", "", 3);
        return;
    }
    if (!parent) parent = wxTheFrame;
    std::string title = PackWideText(header.title.text);
    LogFormat("INFO: PSDialog: ", "'%s': x=%d, y=%d, cx=%d, cy=%d",
              title.substr(0, kLogTitleMax).c_str(), header.x, header.y, header.cx, header.cy);
    if (header.style & kDsSetFont)
        font = wxFont(header.pointSize, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL,
                      wxFONTWEIGHT_NORMAL, false, ToWx(PackWideText(header.faceName)));
    wxScreenDC dc;
    dc.SetFont(font);
    wxCoord width = 0, height = 0;
    dc.GetTextExtent(kDialogUnitText, &width, &height);
    xBase = int32_t(width / 52), yBase = int32_t(height);
    if (xBase < 1 || yBase < 1) {
        LogMessageKind("WARNING: PSDialog: ", "adjust base unit to some defaults", 4);
        xBase = 8, yBase = 16;
    }
    LogFormat("INFO: PSDialog: ", "xBase = %d, yBase=%d", xBase, yBase);
    wxPoint position(header.x * xBase / 4, header.y * yBase / 8);
    if (parent) position = parent->ClientToScreen(position);
    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    if ((header.style & kWsPopup) && (header.style & kWsCaption) != kWsCaption &&
        !(header.style & kDsCenter)) {
        isPopup = 1;
        style = wxBORDER_THEME;
    }
    // Under some window managers a size or position given before the first Show is lost:
    // the dialog is moved now and sized when it is shown.
    Create(parent, wxID_ANY, ToWx(title), wxDefaultPosition, wxDefaultSize, style, wxDialogNameStr);
    Move(isPopup ? Adjust_Panel(this) : position);
    SetFont(font);
    clientSize_ = wxSize(header.cx * xBase / 4, header.cy * yBase / 8);
    emptyTitle_ = title.empty();
    centred_ = header.style & kDsCenter;
    CreateControls(first, header);
    if (!standardButtons) {
        LogMessageKind("WARNING: Dialog has no any OK/Cancel buttons", "", 4);
        new wxButton(this, kCancelId, "Hidden Cancel", wxPoint(clientSize_.x, clientSize_.y));
    }
    templ_ = nullptr, size_ = 0; // the caller's bytes are read
}

bool DialogTemplateIsWhole(const unsigned char *templ, size_t size) {
    DialogTemplateHeader header;
    size_t at = 0;
    if (!ReadDialogTemplateHeader(templ, size, &header, &at)) return false;
    DialogTemplateItem item;
    for (int n = 0; n < header.itemCount; ++n)
        if (!ReadDialogTemplateItem(templ, size, header.extended, at, &item, &at)) return false;
    return true;
}

int PSDialog::CreateControls(size_t firstItem, const DialogTemplateHeader &header) {
    std::vector<DialogTemplateItem> items;
    size_t at = firstItem;
    for (int n = 0; n < header.itemCount; ++n) {
        DialogTemplateItem item;
        if (!ReadDialogTemplateItem(templ_, size_, header.extended, at, &item, &at)) break;
        items.push_back(item);
    }
    for (const DialogTemplateItem &item : items) {
        if (item.id < kFirstTooltipId || item.id > kLastTooltipId || item.title.isOrdinal ||
            strcasecmp(PackWideText(item.className).c_str(), "Static") != 0)
            continue;
        if (tooltipTable.size() < kTooltipTableMax)
            tooltipTable.push_back({item.id, item.title.text});
    }
    pageNotebook = nullptr;
    selectedPage = -1;
    wxWindow *parent = this;
    int ox = 0, oy = 0;
    bool group = false;
    auto X = [&](int v) { return v * xBase / 4; };
    auto Y = [&](int v) { return v * yBase / 8; };
    for (const DialogTemplateItem &item : items) {
        std::string cls = PackWideText(item.className);
        std::string title = item.title.isOrdinal ? "" : PackWideText(item.title.text);
        wxString label = ToWx(title);
        int32_t id = item.id == kNoId ? -1 : MappedId(item.id);
        if (item.id == 1) standardButtons |= 0x100;
        if (item.id == 2) standardButtons |= 0x200;
        if (item.style & kWsGroup) group = true;
        wxPoint pos(X(item.x - ox), Y(item.y - oy));
        wxSize size(X(item.cx), Y(item.cy));
        uint32_t type = item.style & 0xF;
        auto is = [&](const char *name) { return strcasecmp(cls.c_str(), name) == 0; };
        if (is("SysTabControl32")) {
            new wxStaticBox(this, -1, label, wxPoint(X(item.x), Y(item.y)), size);
            new wxComboBox(this, id, label, wxPoint(X(item.x + 3), Y(item.y)),
                           wxSize(X(item.cx - 6), Y(4)), 0, nullptr, wxCB_READONLY);
        } else if (is("WX:NoteBook")) {
            pageNotebook = new wxNotebook(this, id, wxPoint(X(item.x), Y(item.y)), size, 0);
        } else if (is("WX:Page")) {
            if (!pageNotebook) continue;
            if (title.empty()) {
                parent = this, ox = oy = 0;
                continue;
            }
            auto *panel = new wxPanel(pageNotebook, -1, wxDefaultPosition, wxDefaultSize,
                                      wxTAB_TRAVERSAL | wxBORDER_NONE);
            if (!pageNotebook->AddPage(panel, label, false)) {
                LogMessageKind("ERROR: Can't create Notebook panel - ", title.c_str(), 5);
                panel->Destroy();
                continue;
            }
            parent = panel, ox = item.x, oy = item.y;
        } else if (is("Static")) {
            if (item.id >= kFirstTooltipId && item.id <= kLastTooltipId) {
                int32_t target = MappedId(item.id - kTooltipIdOffset);
                for (wxWindow *scope : {static_cast<wxWindow *>(this), parent})
                    if (wxWindow *control = scope->FindWindow(target)) control->SetToolTip(label);
            } else if ((item.id > kUntitledStaticId || id < 0) && title.empty()) {
                continue; // an untitled static without an id of its own
            } else if (type <= 2 || type == 12) {
                long style = wxST_NO_AUTORESIZE;
                if (type == 1) style |= wxALIGN_CENTRE_HORIZONTAL | wxALIGN_CENTRE_VERTICAL;
                if (type == 2) style |= wxALIGN_RIGHT;
                auto *text = new wxStaticText(parent, id, label, pos, size, style);
                if (type != 12) text->Wrap(size.GetWidth());
            } else if (type == 3) {
                wxImage icon = LoadIconImage("Icon", title);
                if (icon.IsOk())
                    new wxStaticBitmap(parent, id, wxBitmap(icon), pos, size, 0);
                else
                    LogMessageKind("WARNING: Ignored unknown icon: ", title.c_str(), 4);
            }
        } else if (is("QOR:Static")) {
            new wxTextCtrl(parent, id, label, pos, size, wxTE_READONLY);
        } else if (is("Edit")) {
            if (item.style & kEsReadOnly)
                new wxStaticText(parent, id, label, pos, size,
                                 (item.style & kWsBorder) ? wxBORDER_STATIC : 0);
            else
                new wxTextCtrl(parent, id, label, pos, size, TextControlStyle(item.style));
        } else if (is("Button")) {
            if (type <= 1) {
                auto *button = new wxButton(parent, id, label, pos, size);
                if (type == 1) button->SetDefault();
            } else if (type <= 3) {
                new wxCheckBox(parent, id, label, pos, size, 0);
            } else if (type == 4 || type == 9) {
                new wxRadioButton(parent, id, label, pos, size, group ? wxRB_GROUP : 0);
                group = false;
            } else if (type <= 6) {
                new wxCheckBox(parent, id, label, pos, size,
                               wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER);
            } else if (type == 7) {
                new wxStaticBox(parent, id, label, pos, size);
            } else if (type == 8 || type == 11) {
                if (!title.empty() && (title[0] == 'B' || title[0] == 'b')) {
                    wxImage image = LoadIconImage("Icon", title.substr(1));
                    if (!image.IsOk()) continue;
                    if (title[0] == 'B')
                        new wxBitmapButton(parent, id, wxBitmap(image), pos, size, wxBU_AUTODRAW);
                    else
                        new wxStaticBitmap(parent, id, wxBitmap(image), pos, size);
                } else {
                    new QORButton(parent, id, label, pos, size, 0);
                }
            }
        } else if (is("ComboBox")) {
            long sort = (item.style & kSortItems) ? wxCB_SORT : 0;
            wxControl *box = nullptr;
            if (type == 3) {
                box = new wxChoice(parent, id, pos, wxDefaultSize, 0, nullptr, sort);
                if (box->GetId() != id)
                    LogMessageKind("ERROR: mismatched GetId() != info.id ",
                                   wxString::Format("%d != %d", box->GetId(), id).utf8_str(), 5);
            } else {
                box = new wxComboBox(parent, id, label, pos, wxDefaultSize, 0, nullptr, sort);
            }
            box->SetSize(X(item.cx), box->GetSize().GetHeight());
        } else if (is("ListBox")) {
            new wxListBox(parent, id, pos, size, 0, nullptr,
                          (item.style & kLbsSort) ? wxLB_SORT : 0);
        } else if (is("SysTreeView32")) {
            new wxTreeCtrl(parent, id, pos, size,
                           wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT);
        } else if (is("QOR:Button")) {
            bool borderless =
                !title.empty() && ((title[0] >= 'a' && title[0] <= 'z') || title[0] == 'S');
            auto *button =
                new QORButton(parent, id, label, pos, size, borderless ? wxBORDER_NONE : 0);
            if (button->GetPosition() != pos) {
                wxPoint at = button->GetPosition();
                wxSize extent = button->GetSize();
                LogMessageKind("WARNING: fixed wxWidgets window mispos - ", title.c_str(), 4);
                LogFormat("INFO: ", "QORButton id=%d, pos=%d,%d, size=%d,%d, label=%s",
                          button->GetId(), at.x, at.y, extent.x, extent.y, title.c_str());
                LogFormat("INFO: ", "QORButton id=%d, pos=%d,%d, size=%d,%d, xoff=%d, yoff=%d", id,
                          pos.x, pos.y, size.x, size.y, ox, oy);
                button->Move(pos);
            }
        } else if (is("WX:HyperLink")) {
            size_t feed = title.find('\n');
            std::string text = title.substr(0, feed);
            std::string url = feed == std::string::npos ? title : title.substr(feed + 1);
            new wxHyperlinkCtrl(parent, id, ToWx(text), ToWx(url), pos, size,
                                wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxBORDER_NONE);
        } else {
            LogMessageKind("ERROR: unsupported className=", cls.c_str(), 3);
        }
    }
    return 1;
}

bool PSDialog::Show(bool show) {
    bool shown = wxDialog::Show(show);
    if (show && !placed_) {
        placed_ = true;
        SetClientSize(clientSize_);
        Place();
        // The keys go to the first control that takes them, as a Win32 dialog gives them.
        wxWindow *focus = nullptr;
        for (wxWindowList::compatibility_iterator node = GetChildren().GetFirst(); node && !focus;
             node = node->GetNext())
            if (node->GetData()->AcceptsFocus()) focus = node->GetData();
        if (focus) focus->SetFocus();
    }
    return shown;
}

void PSDialog::Place() {
    wxWindow *parent = GetParent();
    if (!isPopup && emptyTitle_) {
        CentreOnParent(wxBOTH);
    } else if (centred_) {
        if (parent && parent->IsShown())
            CentreOnParent(wxBOTH);
        else
            CentreOnScreen(wxBOTH);
    } else {
        int width = wxSystemSettings::GetMetric(wxSYS_SCREEN_X),
            height = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
        wxRect rect = GetScreenRect();
        int x = rect.x, y = rect.y;
        if (rect.GetRight() > width)
            x = width - rect.width;
        else if (x < 0)
            x = 0;
        if (rect.GetBottom() > height)
            y = height - rect.height;
        else if (y < 0)
            y = 0;
        if (x != rect.x || y != rect.y) Move(x, y);
    }
}

void PSDialog::OnCommand(wxCommandEvent &event) {
    int32_t id = event.GetId();
    LogFormat("INFO: Dialog Handler: ", "ID=%d", id);
    if (id == 1 || id == 2) {
        LogMessageKind("WARNING: Ignoring imposible ID = ", id == 1 ? "1" : "2", 4);
        event.Skip();
        return;
    }
    ControlBar(this, TemplateId(id));
}

void PSDialog::OnComboBox(wxCommandEvent &event) {
    LogFormat("INFO: Dialog ComboBox Handler: ", "ID=%d", event.GetId());
    if (event.GetId() > 2) ControlBar(this, TemplateId(event.GetId()));
}

void PSDialog::OnChar(wxKeyEvent &event) {
    event.Skip();
}

void PSDialog::OnActivate(wxActivateEvent &event) {
    LogMessageKind("INFO: PSDialog::OnActivate", "", 3);
    event.Skip();
    if (isPopup && !event.GetActive()) {
        wxCommandEvent cancel(wxEVT_MENU, kCancelId);
        GetEventHandler()->AddPendingEvent(cancel);
    }
}

void PSDialog::OnTreeSelected(wxTreeEvent &event) {
    LogFormat("INFO: PSDialog::OnTreeSelected Handler: ", "ID=%d", event.GetId());
    ControlBar(this, TemplateId(event.GetId()));
}

void PSDialog::OnTreeActivate(wxTreeEvent &event) {
    LogFormat("INFO: PSDialog::OnTreeActivate Handler: ", "ID=%d", event.GetId());
    auto *tree = dynamic_cast<wxTreeCtrl *>(event.GetEventObject());
    if (tree && event.GetItem().IsOk())
        tree->SetItemState(event.GetItem(), tree->GetItemState(event.GetItem()) == 0 ? 1 : 0);
    ControlBar(this, TemplateId(event.GetId()));
}

void PSDialog::OnNotebook(wxBookCtrlEvent &event) {
    LogFormat("INFO: PSDialog::OnNotebook: ", "ID=%d", event.GetId());
    if (event.GetId() <= 0) return;
    selectedPage = event.GetSelection();
    ControlBar(this, TemplateId(event.GetId()));
    selectedPage = -1;
}

int32_t RunDialog(const PSObject &handler, const unsigned char *templ, size_t length,
                  const PSObject &generator, bool keep) {
    KeptDictStackRecord savedKept = KeptDictStack;
    KeptDictStack = {};
    PSDict *kept[kKeptDictStackMax];
    if (keep) {
        if (PSDictCount > kKeptDictStackMax) {
            LogMessageKind("ERROR: ", "dialog* will not save too long dictionary stack.", 1);
        } else {
            bool invalid = false;
            for (int32_t i = 0; i < PSDictCount; ++i) {
                if (PSDictStack[i]->level > 0) {
                    LogMessageKind("ERROR: dialog*: invalid dictionary ",
                                   wxString::Format("[%d]", i).utf8_str(), 1);
                    invalid = true;
                }
            }
            if (!invalid) {
                std::copy(PSDictStack, PSDictStack + PSDictCount, kept);
                KeptDictStack = {PSDictCount, kept};
            }
        }
    }
    wxDialog *savedRunning = Gui.runningDialog;
    auto *dialog = new PSDialog(wxTheFrame, templ, length, handler, generator);
    Gui.runningDialog = dialog;
    ControlBar(dialog, 0);
    DialogTooltips(dialog);
    int32_t result = dialog->GetHandle() ? dialog->ShowModal() : 0;
    dialog->Destroy();
    Gui.runningDialog = savedRunning;
    if (KeptDictStack.count >= kPSDictStackFixed) SetDictStack(kept, KeptDictStack.count);
    KeptDictStack = savedKept;
    return result;
}

void ControlBar(PSDialog *dialog, int32_t id) {
    PSDict *saved[16];
    int32_t savedCount = -1;
    if (KeptDictStack.count >= kPSDictStackFixed) {
        if (PSDictCount > 16) {
            LogMessageKind("WARNING: ", "Local Stack is too large to save", 2);
        } else {
            savedCount = PSDictCount;
            std::copy(PSDictStack, PSDictStack + PSDictCount, saved);
        }
        SetDictStack(KeptDictStack.dicts, KeptDictStack.count);
    }
    if (PS_type(dialog->dialogHandler) == kArrayType) {
        LogMessageKind("INFO: ", "DlgProc...", 1);
        int32_t base = ps::operand_count();
        PSNameId error = ps::push_integer(id);
        if (!error)
            error =
                PS_exec(dialog->dialogHandler.value.array, dialog->dialogHandler.length, nullptr);
        if (error) {
            (void)PS_handleerror(error);
            LogMessageKind("ERROR: ", "Dialog handler execution failed.", 5);
        }
        ps::pop_to(std::min(base, ps::operand_count()));
    } else {
        LogMessageKind("INFO: ", "ControlBar...", 1);
        int32_t slot = -1;
        for (int32_t i = 0; i < kControlBarSlots && slot < 0; ++i)
            if (Gui.slots[i].window == dialog) slot = i;
        if (slot < 0) {
            LogMessageKind("ERROR: ", "ControlBar - VOID...", 3);
        } else {
            wxDialog *running = Gui.runningDialog;
            Gui.runningDialog = dialog;
            ScrEvent(nullptr, "ControlBar", 2, id, slot, 0, 0);
            Gui.runningDialog = running;
        }
    }
    if (id == 1 || id == 2) {
        if (dialog->IsModal())
            dialog->EndModal(id == 1 ? 1 : 0);
        else
            dialog->Hide();
    }
    if (savedCount >= 0) SetDictStack(saved, savedCount);
}
