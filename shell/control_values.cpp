// Control values: finding a control of a bar, converting text between PostScript's 8-bit and
// 16-bit strings and the toolkit's strings through the two mapping tables, and applying a
// value in the way each kind of control needs.
#include "kernel/operands.h"
#include "shell/frame.h"
#include "shell/gui_internal.h"
#include "shell/ps_dialog.h"
#include "shell/qor_button.h"
#include "shell/qor_controls.h"
#include "shell/status_bar.h"

#include <wx/aui/auibar.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <algorithm>
#include <cstring>

namespace {

// Translates the ids 1 and 2 to kOkId and kCancelId and passes every other id through, so 2 finds
// the cancel control while 7 stays 7. Lookups that go straight to a toolbar tool skip this step.
int32_t MappedId(int32_t id) {
    return id == 1 ? kOkId : id == 2 ? kCancelId : id;
}

// Gives null both when the bar has no window and when the window holds no such control. Callers
// must test the result or pass it to dynamic_cast, which accepts null.
wxWindow *FindControl(int32_t bar, int32_t id) {
    wxWindow *window = BarWindow(bar);
    return window ? window->FindWindow(MappedId(id)) : nullptr;
}

// Appends one character per 16-bit unit and does not join surrogate pairs itself.
wxString ToWx(const std::u16string &units) {
    wxString text;
    for (char16_t u : units)
        text += wxUniChar(unsigned(u));
    return text;
}

// Length counts bytes for 8-bit text and 16-bit units for unicode text. Neither path consults the
// mapping tables, unlike TextIntoControl.
std::string StatusBytes(const void *text, int32_t length, bool unicode) {
    if (!unicode) return std::string(static_cast<const char *>(text), size_t(length));
    return LocalBytes(ToWx(std::u16string(static_cast<const char16_t *>(text), size_t(length))));
}

// Adds one path below parent by splitting at the first '>' and recursing on the rest. For "A>B>C",
// existing nodes A and B are reused and keep their state, while missing ones are created with the
// given state. The last part is always appended, so adding the same path twice gives two equal
// leaves.
wxTreeItemId AddTreePath(wxTreeCtrl *tree, const std::string &path, wxTreeItemId parent,
                         int state) {
    size_t at = path.find('>');
    std::string head = path.substr(0, at);
    // Must be read before the append changes the count; the root accounts for one item. Adding
    // "A>B" to a tree with only a root selects A, then the recursive call sees two items and sorts
    // B under A instead of selecting it.
    bool hadItems = tree->GetCount() > 1;
    auto append = [&](const std::string &text) {
        wxTreeItemId item = tree->AppendItem(parent, LocalText(text));
        if (tree->GetStateImageList()) tree->SetItemState(item, state);
        if (hadItems)
            tree->SortChildren(parent);
        else
            tree->SelectItem(item);
        return item;
    };
    if (at == std::string::npos) return append(head);
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(parent, cookie); child.IsOk();
         child = tree->GetNextChild(parent, cookie)) {
        // The length test comes first because strncasecmp over head.size() bytes would also accept
        // a longer label, such as "Abc" for "ab". Letter case is ignored, so "ab" does reuse "AB".
        if (LocalBytes(tree->GetItemText(child)).size() == head.size() &&
            strncasecmp(LocalBytes(tree->GetItemText(child)).c_str(), head.c_str(), head.size()) ==
                0)
            return AddTreePath(tree, path.substr(at + 1), child, state);
    }
    return AddTreePath(tree, path.substr(at + 1), append(head), state);
}

// Climbs from the selected item towards the root, then joins the texts in reverse. Labels R, A and
// B, with B selected, give "R>A>B". The climb stops after eight levels, so a deeper selection
// loses its outermost ones. No selection gives an empty string.
wxString TreeSelectionPath(wxTreeCtrl *tree) {
    wxTreeItemId item = tree->GetSelection();
    if (!item.IsOk()) return wxString();
    std::vector<wxString> texts;
    for (int level = 0; item.IsOk() && level < 8; ++level, item = tree->GetItemParent(item))
        texts.push_back(tree->GetItemText(item));
    wxString path;
    // The decrement happens inside the test, so the unsigned index stops at 0 without wrapping.
    // Index 0 is the selected item itself and gets no separator after it.
    for (size_t i = texts.size(); i-- > 0;)
        path += texts[i] + (i ? ">" : "");
    return path;
}

// Visits the items depth first, each parent before its children, pushing the item's path and
// running the procedure once for each. The first nonzero error from the push or the procedure
// unwinds the whole recursion.
PSNameId TreeTextWalk(wxTreeCtrl *tree, const PSObject &procedure, wxTreeItemId item,
                      const std::string &prefix, ps::OperatorCall &call) {
    wxTreeItemIdValue cookie;
    for (wxTreeItemId child = tree->GetFirstChild(item, cookie); child.IsOk();
         child = tree->GetNextChild(item, cookie)) {
        // A leading '>' marks an item whose state is above zero, the same mark AddBarText accepts
        // when adding an item.
        std::string text = tree->GetItemState(child) > 0 ? ">" : "";
        if (!prefix.empty()) text += prefix + ">";
        text += LocalBytes(tree->GetItemText(child));
        if (text.size() > size_t(kTreeTextMax)) text.resize(kTreeTextMax);
        if (PSNameId error = ps::push_string(text.c_str(), true)) return error;
        const PSObject held[] = {procedure};
        if (PSNameId error = call.run(procedure, held, 1)) return error;
        // The mark belongs to this item only, so it is removed before the path becomes the prefix
        // for the children. A marked A with an unmarked child B yields ">A" and then "A>B".
        std::string below = text[0] == '>' ? text.substr(1) : text;
        if (PSNameId error = TreeTextWalk(tree, procedure, child, below, call)) return error;
    }
    return 0;
}

} // namespace

// Converts PostScript text to 16-bit units, at most kControlTextMax of them. Unicode input is
// copied as it is; for 8-bit input the mode stored after the 256 byte entries of table B picks the
// conversion.
std::u16string TextIntoControl(const void *text, int32_t length, bool unicode) {
    const ControlTextMappingTable &b = ControlTextMappingB;
    int mode = b.map[256];
    std::u16string units;
    if (unicode) {
        units.assign(static_cast<const char16_t *>(text),
                     size_t(std::min(length, kControlTextMax)));
        return units;
    }
    const auto *bytes = static_cast<const unsigned char *>(text);
    // In modes 0 and 1, 8-bit text may still carry 16-bit units, announced by a byte order mark
    // that also tells the byte order. This test has to precede the byte conversions, which would
    // turn the mark into characters.
    if ((mode == 0 || mode == 1) && length >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        bool little = bytes[0] == 0xFF;
        // One pair is taken off for the mark, and an odd last byte is dropped. The bytes FF FE 41
        // 00 have length 4, so count is 4 / 2 - 1 = 1 and the single unit is 0x0041.
        int32_t count = std::min(length / 2 - 1, kControlTextMax);
        for (int32_t i = 0; i < count; ++i) {
            const unsigned char *p = bytes + 2 + 2 * i;
            units += char16_t(little ? p[0] | p[1] << 8 : p[0] << 8 | p[1]);
        }
        return units;
    }
    int32_t n = std::min(length, kControlTextMax);
    // Here the table entry is itself the 16-bit unit, so no locale conversion follows.
    if (mode == 3) {
        for (int32_t i = 0; i < n; ++i)
            units += char16_t(b.map[bytes[i]]);
        return units;
    }
    std::string local(reinterpret_cast<const char *>(bytes), size_t(n));
    // Mode 1 replaces bytes by other bytes, so it must run before LocalText decodes them.
    if (mode == 1)
        for (char &c : local)
            c = char(b.map[uint8_t(c)] & 0xFF);
    wxString converted =
        mode == 2 ? wxString::FromUTF8(local.data(), local.size()) : LocalText(local);
    // The earlier limit counted input bytes; this one counts the converted units.
    for (wxUniChar c : converted)
        if (units.size() < size_t(kControlTextMax)) units += char16_t(c.GetValue());
    return units;
}

// Length is the buffer's capacity, in bytes or in 16-bit units for unicode, and includes the
// terminating zero. A capacity of 5 therefore holds at most 4 elements. The result excludes the
// terminator, and a capacity of zero or less leaves the buffer untouched.
int32_t TextOutOfControl(const wxString &text, void *buffer, int32_t length, bool unicode) {
    if (length <= 0) return 0;
    const ControlTextMappingTable &a = ControlTextMappingA;
    int mode = a.map[256];
    if (unicode) {
        auto *out = static_cast<char16_t *>(buffer);
        int32_t n = 0;
        for (wxUniChar c : text)
            if (n < length - 1) out[n++] = char16_t(c.GetValue());
        out[n] = 0;
        return n;
    }
    auto *out = static_cast<unsigned char *>(buffer);
    std::string bytes;
    if (mode == 0 || mode == 1) {
        bytes = LocalBytes(text);
        if (mode == 1)
            for (char &c : bytes)
                c = char(ControlTextMappingB.map[uint8_t(c)] & 0xFF);
    } else if (mode == 2) {
        wxScopedCharBuffer utf8 = text.utf8_str();
        bytes.assign(utf8.data(), utf8.length());
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte, so no
        // character is split. For "aé" (61 C3 A9) and length 3, cut starts at 2, finds A9 there
        // and moves to 1, leaving "a". When everything fits, cut equals the size and the loop does
        // not run.
        size_t cut = std::min(bytes.size(), size_t(length - 1));
        while (cut > 0 && cut < bytes.size() && (uint8_t(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.resize(cut);
    } else {
        // Searches table A backwards, from character to byte: the lowest matching index becomes
        // the output byte, and a character with no entry becomes '*'. The search ends at 256
        // because that entry holds the mode. A zero character ends the text.
        for (wxUniChar c : text) {
            if (c.GetValue() == 0 || bytes.size() >= size_t(length - 1)) break;
            int j = 0;
            while (j < 256 && a.map[j] != c.GetValue())
                ++j;
            bytes += j < 256 ? char(j) : '*';
        }
    }
    int32_t n = int32_t(std::min(bytes.size(), size_t(length - 1)));
    memcpy(out, bytes.data(), size_t(n));
    out[n] = 0;
    return n;
}

// Any negative bar means the running dialog, and numbers below kControlBarSlots pick a slot. The
// result is null for higher numbers and may be null for the others.
wxWindow *BarWindow(int32_t bar) {
    if (bar < 0) return reinterpret_cast<wxWindow *>(Gui.runningDialog);
    if (bar < kControlBarSlots) return Gui.slots[bar].window;
    return nullptr;
}

void SetControlText(int32_t bar, int32_t id, const void *text, int32_t length, bool unicode) {
    if (bar >= kStatusBarIndex) {
        std::string bytes = StatusBytes(text, length, unicode);
        // GetControlText calls this same function with a nonzero size and then reads the buffer;
        // here the size is 0.
        SetStatusFieldText(id, bytes.data(), 0);
        return;
    }
    wxWindow *control = FindControl(bar, id);
    if (!control) return;
    // A QORStatic takes 8-bit text as raw bytes, so this must come before the conversion below.
    // Unicode text for it goes on through the general path.
    if (auto *bytes = dynamic_cast<QORStatic *>(control); bytes && !unicode) {
        bytes->SetBytes(static_cast<const unsigned char *>(text), size_t(std::max(length, 0)));
        return;
    }
    wxString value = ToWx(TextIntoControl(text, length, unicode));
    if (auto *gauge = dynamic_cast<wxGauge *>(control)) {
        // The text is read as a number and clamped to the gauge: with a range of 100, "150" sets
        // 100 and "-5" sets 0.
        long position = 0;
        value.ToLong(&position);
        gauge->SetValue(int(std::clamp(position, 0L, long(gauge->GetRange()))));
    } else if (auto *combo = dynamic_cast<wxComboBox *>(control)) {
        combo->SetValue(value);
        // Reading the value back shows whether the control accepted it. If not, the first entry
        // that starts with the text is selected, and a miss is only logged.
        if (combo->GetValue() == value) return;
        for (unsigned i = 0; i < combo->GetCount(); ++i)
            if (combo->GetString(i).StartsWith(value)) {
                combo->SetSelection(int(i));
                return;
            }
        LogMessage("ERROR: ComboBox Not Set Value ", LocalBytes(value).c_str());
    } else if (auto *choice = dynamic_cast<wxChoice *>(control)) {
        // A case-sensitive exact match wins over a prefix. With entries "100" and "10", the text
        // "10" selects the second. The prefix loop stops at its first hit, and a miss leaves the
        // selection unchanged.
        int found = choice->FindString(value, true);
        for (unsigned i = 0; found == wxNOT_FOUND && i < choice->GetCount(); ++i)
            if (choice->GetString(i).StartsWith(value)) found = int(i);
        if (found == wxNOT_FOUND)
            LogMessage("ERROR: wxChoice Not Set Value ", LocalBytes(value).c_str());
        else
            choice->SetSelection(found);
    } else if (auto *list = dynamic_cast<wxListBox *>(control)) {
        list->SetStringSelection(value);
    } else if (auto *edit = dynamic_cast<wxTextCtrl *>(control)) {
        edit->SetValue(value);
    } else if (auto *button = dynamic_cast<OwnerDrawnFace *>(control)) {
        button->SetLabelSpec(value);
    } else {
        control->SetLabel(value);
    }
}

// Appends one entry to a list-like control or one path to a tree. A length of zero empties such a
// control instead.
void AddBarText(int32_t bar, int32_t id, const void *text, int32_t length, bool unicode) {
    if (bar >= kStatusBarIndex) return;
    wxWindow *control = FindControl(bar, id);
    if (!control) return;
    wxString value = ToWx(TextIntoControl(text, length, unicode));
    // On ports where wxComboBox derives from wxChoice, testing for wxChoice first would catch
    // combo boxes too, so this order matters.
    if (auto *combo = dynamic_cast<wxComboBox *>(control)) {
        if (!length) return combo->Clear();
        combo->Append(value);
        // The first entry added also becomes the current value, so a newly filled control does not
        // stay blank.
        if (combo->GetCount() == 1) combo->SetValue(value);
    } else if (auto *choice = dynamic_cast<wxChoice *>(control)) {
        if (!length) return choice->Clear();
        choice->Append(value);
        if (choice->GetCount() == 1) choice->SetSelection(0);
    } else if (auto *list = dynamic_cast<wxListBox *>(control)) {
        if (!length) return list->Clear();
        list->Append(value);
    } else if (auto *tree = dynamic_cast<wxTreeCtrl *>(control)) {
        if (!length) return tree->DeleteAllItems();
        // DeleteAllItems removes the root as well, so it is recreated on the first addition after
        // a clear.
        if (!tree->GetRootItem().IsOk()) tree->AddRoot(wxString());
        std::string bytes = StatusBytes(text, length, unicode);
        // A lone ">" adds no item but turns on the state images. It has to be sent before the
        // items, because AddTreePath sets a state only when the image list is present.
        // SetStateImageList does not take ownership, so the list must outlive its use by the tree.
        if (bytes == ">") {
            if (Gui.checkStateImages) tree->SetStateImageList(Gui.checkStateImages);
        } else if (bytes[0] == '>') {
            // The leading '>' is stripped and becomes state 1: ">A>B" adds the path "A>B" with
            // that state.
            AddTreePath(tree, bytes.substr(1), tree->GetRootItem(), 1);
        } else {
            AddTreePath(tree, bytes, tree->GetRootItem(), 0);
        }
    } else {
        control->SetLabel(value);
        LogMessage("ERROR: Unsupported AddBarText: ", LocalBytes(value).c_str());
    }
}

// Picks the text that represents the control's current value and hands it to TextOutOfControl. The
// status bar branch differs: it serves 8-bit requests only, may fill all of length, and writes no
// terminator.
int32_t GetControlText(int32_t bar, int32_t id, void *buffer, int32_t length, bool unicode) {
    if (bar >= kStatusBarIndex) {
        if (unicode || length <= 0) return 0;
        // The extra zero byte leaves room for a terminator, so strlen can measure a text that uses
        // the full length.
        std::string text(size_t(length) + 1, '\0');
        SetStatusFieldText(id, text.data(), length + 1);
        int32_t n = int32_t(std::min(strlen(text.c_str()), size_t(length)));
        memcpy(buffer, text.data(), size_t(n));
        return n;
    }
    wxWindow *control = FindControl(bar, id);
    if (!control) return 0;
    wxString text;
    if (auto *book = dynamic_cast<wxNotebook *>(control)) {
        auto *dialog = dynamic_cast<PSDialog *>(BarWindow(bar));
        // For the dialog's own page notebook, a recorded selectedPage of 0 or more takes
        // precedence over the page the notebook reports.
        int page = dialog && dialog->pageNotebook == book && dialog->selectedPage >= 0
                       ? dialog->selectedPage
                       : book->GetSelection();
        text = page >= 0 ? book->GetPageText(size_t(page)) : wxString();
    } else if (auto *tree = dynamic_cast<wxTreeCtrl *>(control)) {
        text = TreeSelectionPath(tree);
    } else if (auto *combo = dynamic_cast<wxComboBox *>(control)) {
        text = combo->GetValue();
    } else if (auto *choice = dynamic_cast<wxChoice *>(control)) {
        text = choice->GetStringSelection();
    } else if (auto *list = dynamic_cast<wxListBox *>(control)) {
        text = list->GetStringSelection();
    } else if (auto *edit = dynamic_cast<wxTextCtrl *>(control)) {
        // With several lines, each one, including the last, is followed by a newline; a single
        // line gets none.
        int lines = edit->GetNumberOfLines();
        for (int i = 0; i < lines; ++i)
            text += edit->GetLineText(i) + (lines > 1 ? "\n" : "");
    } else if (auto *button = dynamic_cast<OwnerDrawnFace *>(control)) {
        text = button->GetLabelSpec();
    } else {
        text = control->GetLabel();
    }
    return TextOutOfControl(text, buffer, length, unicode);
}

// A missing control needs no test of its own, since dynamic_cast of null gives null and every
// branch is passed over.
void SetControlCheck(int32_t bar, int32_t id, int32_t state) {
    if (bar >= kStatusBarIndex) return;
    wxWindow *control = FindControl(bar, id);
    if (auto *box = dynamic_cast<wxCheckBox *>(control)) {
        // Three-state boxes take 0, 1 and anything else as unchecked, checked and undetermined.
        // Two-state boxes treat every nonzero state as checked, so a 2 set there reads back as 1.
        if (box->Is3State())
            box->Set3StateValue(state == 0   ? wxCHK_UNCHECKED
                                : state == 1 ? wxCHK_CHECKED
                                             : wxCHK_UNDETERMINED);
        else
            box->SetValue(state != 0);
    } else if (auto *radio = dynamic_cast<wxRadioButton *>(control)) {
        radio->SetValue(state != 0);
    } else if (auto *button = dynamic_cast<OwnerDrawnFace *>(control)) {
        button->SetCheck(state);
    }
}

// Mirrors SetControlCheck, with 2 for undetermined. Unknown or missing controls and the status bar
// read as 0.
int32_t GetControlCheck(int32_t bar, int32_t id) {
    if (bar >= kStatusBarIndex) return 0;
    wxWindow *control = FindControl(bar, id);
    if (auto *box = dynamic_cast<wxCheckBox *>(control)) {
        if (!box->Is3State()) return box->GetValue() ? 1 : 0;
        wxCheckBoxState state = box->Get3StateValue();
        return state == wxCHK_CHECKED ? 1 : state == wxCHK_UNDETERMINED ? 2 : 0;
    }
    if (auto *radio = dynamic_cast<wxRadioButton *>(control)) return radio->GetValue() ? 1 : 0;
    if (auto *button = dynamic_cast<OwnerDrawnFace *>(control)) return button->GetCheck();
    return 0;
}

namespace {

// Shared by SetControlVisible and EnableControl; show selects which property the flag on controls.
void ShowOrEnable(int32_t bar, int32_t id, bool on, bool show) {
    if (bar >= kStatusBarIndex) return;
    wxWindow *window = BarWindow(bar);
    if (!window) return;
    // Tools of a wxAuiToolBar are not child windows, so FindWindow cannot reach them. Both
    // operations become enabling or disabling the tool, which means that hiding one only disables
    // it. The id is used unmapped.
    if (auto *toolbar = dynamic_cast<wxAuiToolBar *>(window)) {
        toolbar->EnableTool(id, on);
        toolbar->Refresh();
        return;
    }
    if (wxWindow *control = window->FindWindow(MappedId(id)))
        show ? control->Show(on) : control->Enable(on);
}

} // namespace

void SetControlVisible(int32_t bar, int32_t id, bool show) {
    ShowOrEnable(bar, id, show, true);
}

void EnableControl(int32_t bar, int32_t id, bool enable) {
    ShowOrEnable(bar, id, enable, false);
}

// Unlike the other setters, this one ignores negative bars, so it does not move the focus within
// the running dialog.
void SetControlFocus(int32_t bar, int32_t id) {
    if (bar < 0 || bar >= kControlBarSlots) return;
    if (wxWindow *control = FindControl(bar, id)) control->SetFocus();
}

// Runs the procedure for each item below the root of a tree control; other controls are only
// logged. An error ends the walk early but is not passed on, so the result is 0 in every case.
PSNameId BarTextForAll(int32_t bar, int32_t id, const PSObject &procedure, ps::OperatorCall &call) {
    if (bar >= kStatusBarIndex) return 0;
    auto *tree = dynamic_cast<wxTreeCtrl *>(FindControl(bar, id));
    if (!tree) {
        LogMessage("ERROR: BarTextForAll do not support other then TreeCtrl");
        return 0;
    }
    if (tree->GetRootItem().IsOk())
        (void)TreeTextWalk(tree, procedure, tree->GetRootItem(), "", call);
    return 0;
}
