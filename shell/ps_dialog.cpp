// The template dialog: its controls by class name, its event handlers and its modal run.
#include "shell/ps_dialog.h"

#include "shell/frame.h"
#include "shell/gui_internal.h"
#include "shell/qor_button.h"
#include "shell/qor_controls.h"

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcscreen.h>
#include <wx/gauge.h>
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

// Builds a dialog window from a binary dialog template, runs it and hands its control events to
// PostScript code. RunDialog makes a PSDialog, whose constructor reads the template and creates
// the controls, then calls ControlBar with id 0 before the dialog is shown. Afterwards the event
// handlers pass control ids to ControlBar, which runs the dialog's own procedure or a "ControlBar"
// event and closes the dialog on 1 or 2. KeptDictStack and Gui.runningDialog are shared by these
// calls; they are saved and put back around each run, so that dialogs can nest.
KeptDictStackRecord KeptDictStack;

namespace {

constexpr uint32_t kWsPopup = 0x80000000, kWsCaption = 0x00C00000, kDsCenter = 0x0800;
constexpr int32_t kFirstTooltipId = 1001, kLastTooltipId = 2000;
constexpr size_t kTooltipTableMax = 1023;
constexpr size_t kLogTitleMax = 200;
constexpr int kGaugeRange = 100;
// Must keep exactly 52 letters, because the constructor divides the measured width by 52 to get
// the average letter width.
constexpr const char *kDialogUnitText = "qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM";

// ControlBar and the handlers know OK and Cancel as 1 and 2, so the toolkit's ids for them are
// turned back here. Other ids pass unchanged.
int32_t TemplateId(int32_t id) {
    return id == kOkId ? 1 : id == kCancelId ? 2 : id;
}

wxString ToWx(const std::string &packed) {
    return LocalText(packed);
}

// A QORButton; a "QOR:Button" item's button that the toolkit placed elsewhere is moved back.
void AddOwnerDrawn(wxWindow *parent, const ControlPlan &plan, const wxPoint &pos,
                   const wxSize &size, const ControlPlanState &state) {
    // The ownerButton hook replaces QORButton altogether. For a "QOR:Button" item it must return a
    // window, as its position is read just below.
    wxWindow *button = TemplateClasses.ownerButton
                           ? TemplateClasses.ownerButton(parent, plan, pos, size)
                           : new QORButton(parent, plan.id, ToWx(plan.title), pos, size,
                                           plan.flag ? wxBORDER_NONE : 0);
    if (strcasecmp(plan.className.c_str(), "QOR:Button") != 0 || button->GetPosition() == pos)
        return;
    wxPoint at = button->GetPosition();
    wxSize extent = button->GetSize();
    LogMessageKind("WARNING: fixed wxWidgets window mispos - ", plan.title.c_str(), 4);
    LogFormat("INFO: ", "QORButton id=%d, pos=%d,%d, size=%d,%d, label=%s", button->GetId(), at.x,
              at.y, extent.x, extent.y, plan.title.c_str());
    LogFormat("INFO: ", "QORButton id=%d, pos=%d,%d, size=%d,%d, xoff=%d, yoff=%d", plan.id, pos.x,
              pos.y, size.x, size.y, state.ox, state.oy);
    button->Move(pos);
}

// Replaces the whole dictionary stack, with dicts given bottom first. Callers pass a copy and not
// PSDictStack itself, since the live stack is unwound before dicts is read. A nonzero result from
// PS_end or PS_begin ends its loop.
void SetDictStack(PSDict *const *dicts, int32_t count) {
    while (PSDictCount > 0)
        if (PS_end()) break;
    for (int32_t i = 0; i < count; ++i)
        if (PS_begin(dicts[i])) break;
}

} // namespace

// Translates the template's edit control style bits to toolkit flags. Bit 0x80 counts only
// together with 0x4, and a low pair of 3 gives the default alignment. For example, 0x1084 becomes
// wxTE_MULTILINE, wxHSCROLL and wxTE_PROCESS_ENTER.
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

// Command events travel up the parent chain, so these entries also receive events from controls on
// notebook pages. The EVT_MENU entry serves the cancel command that OnActivate queues as well.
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
    // The dynamic class macro needs a default constructor. No window is created on this path,
    // hence the error in the log.
    LogMessageKind("ERROR: PSDialog default constructor failed.", "", 5);
}

// The window itself is made by Create further down, once title and style are known. A template
// whose header can't be read returns before that, which leaves the dialog without a handle;
// RunDialog tests for this and gives 0. The template bytes need to live only as long as this
// constructor runs.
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
    // Template coordinates are in dialog units: a quarter of the average letter width across and
    // an eighth of the letter height down. If the 52 letters measure 364 pixels, xBase is 7, and a
    // template width of 200 becomes 200 * 7 / 4 = 350 pixels. The chosen font must be set on the
    // DC first, or the units would not fit the text.
    dc.GetTextExtent(kDialogUnitText, &width, &height);
    xBase = int32_t(width / 52), yBase = int32_t(height);
    // A base unit of 0 would collapse every size to nothing. The fallback of 8 by 16 makes one
    // dialog unit 2 pixels in both directions.
    if (xBase < 1 || yBase < 1) {
        LogMessageKind("WARNING: PSDialog: ", "adjust base unit to some defaults", 4);
        xBase = 8, yBase = 16;
    }
    LogFormat("INFO: PSDialog: ", "xBase = %d, yBase=%d", xBase, yBase);
    wxPoint position(header.x * xBase / 4, header.y * yBase / 8);
    if (parent) position = parent->ClientToScreen(position);
    long style = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
    // The caption mask has two bits and both must be set to count as a caption. A style of
    // 0x80800000 has only one of them, so it makes a popup: no title bar, placed by
    // DialogRun.popup_at and cancelled when it loses activation.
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
        // The button lies at the bottom right corner of the client area and so just outside it. It
        // gives the dialog a control whose command reaches ControlBar as 2 even though the
        // template has no item 1 or 2.
        new wxButton(this, kCancelId, "Hidden Cancel", wxPoint(clientSize_.x, clientSize_.y));
    }
    templ_ = nullptr, size_ = 0; // the caller's bytes are read
}

// Walks the template with the same readers as the constructor but creates nothing. One unreadable
// item makes it false, whereas CreateControls keeps the items before the bad one. A template with
// no items is whole.
bool DialogTemplateIsWhole(const unsigned char *templ, size_t size) {
    DialogTemplateHeader header;
    size_t at = 0;
    if (!ReadDialogTemplateHeader(templ, size, &header, &at)) return false;
    DialogTemplateItem item;
    for (int n = 0; n < header.itemCount; ++n)
        if (!ReadDialogTemplateItem(templ, size, header.extended, at, &item, &at)) return false;
    return true;
}

// Works in passes: all items are read, the tooltip texts are collected, then the controls are made
// in template order. That order matters, because a page item changes the parent of the items that
// follow it.
int PSDialog::CreateControls(size_t firstItem, const DialogTemplateHeader &header) {
    std::vector<DialogTemplateItem> items;
    size_t at = firstItem;
    for (int n = 0; n < header.itemCount; ++n) {
        DialogTemplateItem item;
        if (!ReadDialogTemplateItem(templ_, size_, header.extended, at, &item, &at)) break;
        items.push_back(item);
    }
    for (const DialogTemplateItem &item : items) {
        // Static items numbered 1001 to 2000 with a text title supply tooltip texts. They are only
        // recorded here and still go through PlanControl below.
        if (item.id < kFirstTooltipId || item.id > kLastTooltipId || item.title.isOrdinal ||
            strcasecmp(PackWideText(item.className).c_str(), "Static") != 0)
            continue;
        // Ids may repeat within the range, so the table has its own limit; entries past 1023 are
        // dropped.
        if (tooltipTable.size() < kTooltipTableMax)
            tooltipTable.push_back({item.id, item.title.text});
    }
    pageNotebook = nullptr;
    selectedPage = -1;
    wxWindow *parent = this;
    // One state serves the whole loop, so what PlanControl stores in it carries over from item to
    // item.
    ControlPlanState state;
    // Multiplying before dividing keeps the precision: with xBase 7, 10 units give 70 / 4 = 17
    // pixels, while dividing first would give 14.
    auto X = [&](int v) { return v * xBase / 4; };
    auto Y = [&](int v) { return v * yBase / 8; };
    for (const DialogTemplateItem &item : items) {
        ControlPlan plan = PlanControl(item, &state);
        // Tests the template's own number, not plan.id, which may differ from it. Any bit set here
        // stops the constructor from adding its hidden Cancel button.
        if (item.id == 1) standardButtons |= 0x100;
        if (item.id == 2) standardButtons |= 0x200;
        const std::string &title = plan.title;
        wxString label = ToWx(title);
        int32_t id = plan.id;
        wxPoint pos(X(plan.x), Y(plan.y));
        wxSize size(X(plan.cx), Y(plan.cy));
        switch (plan.kind) {
        case ControlKind::kNothing:
            break;
        case ControlKind::kTabControl:
            // A tab control becomes a box with a drop-down list on its top edge, inset by 3 units
            // on each side. With x 10 and width 100, the list starts at 13 and is 94 wide.
            new wxStaticBox(this, -1, label, pos, size);
            new wxComboBox(this, id, label, wxPoint(X(plan.x + 3), Y(plan.y)),
                           wxSize(X(plan.cx - 6), Y(4)), 0, nullptr, wxCB_READONLY);
            break;
        case ControlKind::kNotebook:
            pageNotebook = new wxNotebook(this, id, pos, size, 0);
            break;
        case ControlKind::kPageEnd:
            parent = this;
            break;
        case ControlKind::kPage: {
            auto *panel = new wxPanel(pageNotebook, -1, wxDefaultPosition, wxDefaultSize,
                                      wxTAB_TRAVERSAL | wxBORDER_NONE);
            // Later items go into the panel until a page end resets the parent. If the page can't
            // be added, the panel is destroyed and the parent stays as it was.
            if (pageNotebook->AddPage(panel, label, false)) {
                parent = panel;
            } else {
                LogMessageKind("ERROR: Can't create Notebook panel - ", title.c_str(), 5);
                panel->Destroy();
            }
            break;
        }
        case ControlKind::kTooltip:
            // FindWindow returns the first match, so searching the current page as well reaches a
            // control there whose id also occurs earlier in the dialog. Only existing windows are
            // found: a tooltip item must follow its control.
            for (wxWindow *scope : {static_cast<wxWindow *>(this), parent})
                if (wxWindow *control = scope->FindWindow(plan.target)) control->SetToolTip(label);
            break;
        case ControlKind::kStaticText: {
            // Without this flag a later label change would resize the control to its text, and the
            // template's width, on which the alignment depends, would be lost.
            long style = wxST_NO_AUTORESIZE;
            if (plan.align == 1) style |= wxALIGN_CENTRE_HORIZONTAL | wxALIGN_CENTRE_VERTICAL;
            if (plan.align == 2) style |= wxALIGN_RIGHT;
            auto *text = new wxStaticText(parent, id, label, pos, size, style);
            if (plan.flag) text->Wrap(size.GetWidth());
            break;
        }
        case ControlKind::kIcon: {
            wxImage icon = LoadIconImage("Icon", title);
            if (icon.IsOk())
                new wxStaticBitmap(parent, id, wxBitmap(icon), pos, size, 0);
            else
                LogMessageKind("WARNING: Ignored unknown icon: ", title.c_str(), 4);
            break;
        }
        case ControlKind::kReadOnlyText:
            new wxTextCtrl(parent, id, label, pos, size, wxTE_READONLY);
            break;
        case ControlKind::kLabel:
            new wxStaticText(parent, id, label, pos, size, plan.flag ? wxBORDER_STATIC : 0);
            break;
        case ControlKind::kTextControl:
            new wxTextCtrl(parent, id, label, pos, size, TextControlStyle(plan.style));
            break;
        case ControlKind::kPushButton: {
            auto *button = new wxButton(parent, id, label, pos, size);
            if (plan.flag) button->SetDefault();
            break;
        }
        case ControlKind::kCheckBox:
            new wxCheckBox(parent, id, label, pos, size,
                           plan.flag ? wxCHK_3STATE | wxCHK_ALLOW_3RD_STATE_FOR_USER : 0);
            break;
        case ControlKind::kRadioButton:
            new wxRadioButton(parent, id, label, pos, size, plan.flag ? wxRB_GROUP : 0);
            break;
        case ControlKind::kGroupBox:
            new wxStaticBox(parent, id, label, pos, size);
            break;
        case ControlKind::kBitmapButton:
        case ControlKind::kStaticBitmap: {
            // The title's first character is not part of the image name. When no image loads, the
            // control is left out without a log entry.
            wxImage image = LoadIconImage("Icon", title.substr(1));
            if (!image.IsOk()) break;
            if (plan.kind == ControlKind::kBitmapButton)
                new wxBitmapButton(parent, id, wxBitmap(image), pos, size, wxBU_AUTODRAW);
            else
                new wxStaticBitmap(parent, id, wxBitmap(image), pos, size);
            break;
        }
        case ControlKind::kOwnerDrawn:
            AddOwnerDrawn(parent, plan, pos, size, state);
            break;
        case ControlKind::kChoice:
        case ControlKind::kComboBox: {
            long sort = plan.flag ? wxCB_SORT : 0;
            wxControl *box = nullptr;
            if (plan.kind == ControlKind::kChoice) {
                box = new wxChoice(parent, id, pos, wxDefaultSize, 0, nullptr, sort);
                if (box->GetId() != id)
                    LogMessageKind("ERROR: mismatched GetId() != info.id ",
                                   wxString::Format("%d != %d", box->GetId(), id).utf8_str(), 5);
            } else {
                box = new wxComboBox(parent, id, label, pos, wxDefaultSize, 0, nullptr, sort);
            }
            // In a Win32 template the height of such a box includes its dropped-down list. Only
            // the width is taken from there, and the height stays the toolkit's own.
            box->SetSize(size.GetWidth(), box->GetSize().GetHeight());
            break;
        }
        case ControlKind::kListBox:
            new wxListBox(parent, id, pos, size, 0, nullptr, plan.flag ? wxLB_SORT : 0);
            break;
        case ControlKind::kTree:
            new wxTreeCtrl(parent, id, pos, size,
                           wxTR_HAS_BUTTONS | wxTR_LINES_AT_ROOT | wxTR_HIDE_ROOT);
            break;
        case ControlKind::kHyperlink: {
            // The title holds the text and the target, parted by the first line feed:
            // "Help\nindex.html" shows Help and opens index.html. Without a line feed the whole
            // title serves as both.
            size_t feed = title.find('\n');
            std::string text = title.substr(0, feed);
            std::string url = feed == std::string::npos ? title : title.substr(feed + 1);
            new wxHyperlinkCtrl(parent, id, ToWx(text), ToWx(url), pos, size,
                                wxHL_CONTEXTMENU | wxHL_ALIGN_LEFT | wxBORDER_NONE);
            break;
        }
        case ControlKind::kByteText:
            new QORStatic(parent, id, pos, size);
            break;
        case ControlKind::kAlarm:
            new QORAlarm(parent, id, pos, size);
            break;
        case ControlKind::kGauge:
            new wxGauge(parent, id, kGaugeRange, pos, size);
            break;
        case ControlKind::kUnsupported:
            LogMessageKind("ERROR: unsupported className=", plan.className.c_str(), 3);
            break;
        }
    }
    return 1;
}

bool PSDialog::Show(bool show) {
    bool shown = wxDialog::Show(show);
    // Runs on the first showing only, so a dialog that was hidden and is shown again keeps the
    // user's size and position. The size must be set before Place, which calculates with it.
    if (show && !placed_) {
        placed_ = true;
        SetClientSize(clientSize_);
        Place();
        // The keys go to the first control that takes them, as a Win32 dialog gives them.
        wxWindow *focus = nullptr;
        // Only direct children are tried, in the order of their creation, so the template's item
        // order decides which control gets the focus.
        for (wxWindowList::compatibility_iterator node = GetChildren().GetFirst(); node && !focus;
             node = node->GetNext())
            if (node->GetData()->AcceptsFocus()) focus = node->GetData();
        if (focus) focus->SetFocus();
    }
    return shown;
}

// The first matching case wins: a popup goes where the hook says, an untitled dialog over its
// parent, and a template with the centre style over a visible parent or else the screen. The rest,
// including a popup without a hook, are only pushed back inside the screen.
void PSDialog::Place() {
    wxWindow *parent = GetParent();
    if (isPopup && DialogRun.popup_at) {
        Move(DialogRun.popup_at(GetSize()));
    } else if (!isPopup && emptyTitle_) {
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
        // On a screen 1920 wide, a dialog 400 wide at x 1700 has its right edge at 2099 and is
        // moved to 1520.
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
    // OK and Cancel arrive here as kOkId and kCancelId. A raw 1 or 2 would make ControlBar close
    // the dialog, so it is left to the toolkit.
    if (id == 1 || id == 2) {
        LogMessageKind("WARNING: Ignoring imposible ID = ", id == 1 ? "1" : "2", 4);
        event.Skip();
        return;
    }
    ControlBar(this, TemplateId(id));
}

void PSDialog::OnComboBox(wxCommandEvent &event) {
    LogFormat("INFO: Dialog ComboBox Handler: ", "ID=%d", event.GetId());
    // Ids up to 2 are dropped, which also covers the negative ones that the toolkit assigns by
    // itself.
    if (event.GetId() > 2) ControlBar(this, TemplateId(event.GetId()));
}

void PSDialog::OnChar(wxKeyEvent &event) {
    event.Skip();
}

void PSDialog::OnActivate(wxActivateEvent &event) {
    LogMessageKind("INFO: PSDialog::OnActivate", "", 3);
    event.Skip();
    if (isPopup && !event.GetActive()) {
        // The cancel is queued so that the dialog does not close inside its own activation event.
        // It comes back through OnCommand, where kCancelId turns into 2, and ControlBar then
        // closes the popup.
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
    // The state image flips between 0 and 1 before ControlBar runs, so the handler already sees
    // the new state. Any other state goes to 0.
    if (tree && event.GetItem().IsOk())
        tree->SetItemState(event.GetItem(), tree->GetItemState(event.GetItem()) == 0 ? 1 : 0);
    ControlBar(this, TemplateId(event.GetId()));
}

void PSDialog::OnNotebook(wxBookCtrlEvent &event) {
    LogFormat("INFO: PSDialog::OnNotebook: ", "ID=%d", event.GetId());
    if (event.GetId() <= 0) return;
    // The page number is valid only while the handler runs; at other times selectedPage is -1.
    selectedPage = event.GetSelection();
    ControlBar(this, TemplateId(event.GetId()));
    selectedPage = -1;
}

// Optional hooks. Without them RunDialog uses wxTheFrame as the owner and ShowModal to run the
// dialog.
DialogRunRecord DialogRun;

wxWindow *ControlBarWindow(int32_t index) {
    return index >= 0 && index < kControlBarSlots ? Gui.slots[index].window : nullptr;
}

void SetControlBarWindow(int32_t index, wxWindow *window) {
    // ControlBar finds the slot number of a dialog by comparing it with the pointers stored here.
    // An index out of range is ignored.
    if (index >= 0 && index < kControlBarSlots) Gui.slots[index].window = window;
}

PSDialog *RunningTemplateDialog() {
    // The cast is not checked at run time, so Gui.runningDialog may hold nothing but a PSDialog or
    // null.
    return static_cast<PSDialog *>(Gui.runningDialog);
}

// Takes the template's numbers, without the mapping of TemplateId: 1 and 2 close the dialog.
void TemplateDialogCommand(PSDialog *dialog, int32_t id) {
    ControlBar(dialog, id);
}

// Returns the result of the run, which for ShowModal is 1 after OK and 0 after Cancel, or 0 when
// no window was made. With keep, the handlers see the dictionary stack of this moment, whatever is
// on it when an event comes.
int32_t RunDialog(const PSObject &handler, const unsigned char *templ, size_t length,
                  const PSObject &generator, bool keep) {
    KeptDictStackRecord savedKept = KeptDictStack;
    // Cleared even without keep, so that a nested dialog does not run its handlers with the outer
    // dialog's dictionaries.
    KeptDictStack = {};
    PSDict *kept[kKeptDictStackMax];
    if (keep) {
        if (PSDictCount > kKeptDictStackMax) {
            LogMessageKind("ERROR: ", "dialog* will not save too long dictionary stack.", 1);
        } else {
            bool invalid = false;
            for (int32_t i = 0; i < PSDictCount; ++i) {
                // One dictionary with a level above 0 rules out keeping the stack as a whole. The
                // dialog still runs, and its handlers use whatever stack is current.
                if (PSDictStack[i]->level > 0) {
                    LogMessageKind("ERROR: dialog*: invalid dictionary ",
                                   wxString::Format("[%d]", i).utf8_str(), 1);
                    invalid = true;
                }
            }
            if (!invalid) {
                std::copy(PSDictStack, PSDictStack + PSDictCount, kept);
                // Points into this call's local array, so the outer record must be back in place
                // before the function returns.
                KeptDictStack = {PSDictCount, kept};
            }
        }
    }
    wxDialog *savedRunning = Gui.runningDialog;
    wxWindow *owner = DialogRun.owner ? DialogRun.owner() : nullptr;
    auto *dialog = new PSDialog(owner ? owner : wxTheFrame, templ, length, handler, generator);
    Gui.runningDialog = dialog;
    // Id 0 tells the handler to set up its controls. Gui.runningDialog has to be set before this
    // call, because the handler may ask for the running dialog.
    ControlBar(dialog, 0);
    DialogTooltips(dialog);
    int32_t result = !dialog->GetHandle() ? 0
                     : DialogRun.run      ? DialogRun.run(dialog)
                                          : dialog->ShowModal();
    // Destroy puts off the deletion of a top-level window, so events still queued for the dialog
    // do not meet a freed object.
    dialog->Destroy();
    Gui.runningDialog = savedRunning;
    if (KeptDictStack.count >= kPSDictStackFixed) SetDictStack(kept, KeptDictStack.count);
    KeptDictStack = savedKept;
    return result;
}

void ControlBar(PSDialog *dialog, int32_t id) {
    PSDict *saved[16];
    // -1 means that nothing was saved, and the end of the function then leaves the stack alone.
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
        // The id is the procedure's operand. If it can't be pushed, the procedure is not run and
        // the error takes the same path as one from the procedure.
        PSNameId error = ps::push_integer(id);
        if (!error)
            error =
                PS_exec(dialog->dialogHandler.value.array, dialog->dialogHandler.length, nullptr);
        if (error) {
            (void)PS_handleerror(error);
            LogMessageKind("ERROR: ", "Dialog handler execution failed.", 5);
        }
        // Drops what the procedure left above the starting depth. From a depth of 3, a stack of 5
        // is cut to 3, while a stack of 2 stays at 2, since the procedure may have consumed older
        // operands.
        ps::pop_to(std::min(base, ps::operand_count()));
    } else {
        LogMessageKind("INFO: ", "ControlBar...", 1);
        int32_t slot = -1;
        for (int32_t i = 0; i < kControlBarSlots && slot < 0; ++i)
            if (Gui.slots[i].window == dialog) slot = i;
        // A dialog in no slot gets no event, but 1 and 2 still close it below.
        if (slot < 0) {
            LogMessageKind("ERROR: ", "ControlBar - VOID...", 3);
        } else {
            wxDialog *running = Gui.runningDialog;
            // While the event runs, the running dialog is the one whose control fired, even if
            // another dialog was running before.
            Gui.runningDialog = dialog;
            ScrEvent(nullptr, "ControlBar", 2, id, slot, 0, 0);
            Gui.runningDialog = running;
        }
    }
    // Closing comes after the handler, which can therefore still read the controls, and happens
    // even if the handler failed. A dialog that is not modal is only hidden and can be shown
    // again.
    if (id == 1 || id == 2) {
        if (dialog->IsModal())
            dialog->EndModal(id == 1 ? 1 : 0);
        else
            dialog->Hide();
    }
    if (savedCount >= 0) SetDictStack(saved, savedCount);
}
