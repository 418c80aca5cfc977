// Menus and context menus built item by item from paths of labels: the frame's menu bar and
// a table of named context menus, popped up next to the tool that asked for them.
#include "shell/frame.h"
#include "shell/gui_internal.h"

#include <wx/app.h>
#include <wx/menu.h>

namespace {

std::u16string Units(const wxString &text) {
    std::u16string units;
    for (wxUniChar c : text)
        units += char16_t(c.GetValue());
    return units;
}

wxString Label(const std::u16string &units) {
    wxString text;
    for (char16_t u : units)
        text += wxUniChar(unsigned(u));
    return text;
}

// hasRest tells "File>" from "File": both have an empty rest, but only the first asks for
// something below "File".
struct Split {
    std::u16string head, rest;
    bool hasRest;
};

// Cuts at the first separator only: "File>Recent>Clear" gives "File" and "Recent>Clear", which the
// next level splits again.
Split SplitPath(const std::u16string &path, char16_t separator) {
    size_t at = path.find(separator);
    if (at == std::u16string::npos) return {path, {}, false};
    return {path.substr(0, at), path.substr(at + 1), true};
}

// The separator of a path: a line feed when it holds one, else ">".
char16_t Separator(const std::u16string &path) {
    // With line feeds between them, labels may contain ">" themselves. The choice is made once for
    // the whole path and handed down, as a later part may hold no line feed any more.
    return path.find(u'\n') != std::u16string::npos ? u'\n' : u'>';
}

// Takes a trailing "@N" (before a tab, which stays) off a label: N, or -1 without one.
int TakePosition(std::u16string *label) {
    // "Open@3", a tab and "Ctrl+O" gives 3 and leaves "Open", the tab and "Ctrl+O". In "a@b" or
    // "a@" no number follows the "@", so the label stays whole and the result is -1.
    size_t tab = label->find(u'\t');
    std::u16string before = label->substr(0, tab), after;
    if (tab != std::u16string::npos) after = label->substr(tab);
    size_t at = before.rfind(u'@');
    if (at == std::u16string::npos || at + 1 == before.size()) return -1;
    int position = 0;
    for (size_t i = at + 1; i < before.size(); ++i) {
        if (before[i] < u'0' || before[i] > u'9') return -1;
        // The cap at 1 << 20 keeps a long row of digits from overflowing the int.
        position = std::min(position * 10 + (before[i] - u'0'), 1 << 20);
    }
    *label = before.substr(0, at) + after;
    return position;
}

std::u16string BeforeTab(const std::u16string &text) {
    return text.substr(0, text.find(u'\t'));
}

wxMenuItem *NewItem(wxMenu *menu, int32_t id, const std::u16string &label) {
    auto *item = new wxMenuItem(menu, id, Label(label));
    if (!Gui.pendingMenuIcon.empty()) SetMenuBitmap(item, Gui.pendingMenuIcon);
    return item;
}

// Puts one item into the menu, going down one label per call. The first item that matches the head
// is entered or replaced; without a match a new submenu, separator or item is inserted. A path
// through labels that don't exist yet thus creates its submenus on the way.
void BuildMenuItem(wxMenu *menu, const std::u16string &path, int32_t id, char16_t separator) {
    Split part = SplitPath(path, separator);
    const wxMenuItemList &items = menu->GetMenuItems();
    bool byPosition = !part.head.empty() && part.head[0] == u'@';
    // Shortcuts after a tab don't count in the comparison, so an item can be replaced by one with
    // another shortcut.
    std::u16string wanted = BeforeTab(part.head);
    for (size_t i = 0; i < items.size(); ++i) {
        wxMenuItem *item = items[i];
        bool matches = false;
        if (byPosition) {
            std::u16string number = part.head.substr(1);
            // "@2" means the third item, separators included. Fewer than 8 digits, checked before
            // the conversion, means stoul can neither fail nor overflow.
            matches = !number.empty() && number.size() < 8 &&
                      number.find_first_not_of(u"0123456789") == std::u16string::npos &&
                      std::stoul(std::string(number.begin(), number.end())) == i;
        } else {
            matches = !item->IsSeparator() && BeforeTab(Units(item->GetItemLabel())) == wanted;
        }
        if (!matches) continue;
        if (wxMenu *submenu = item->GetSubMenu()) {
            if (part.hasRest)
                BuildMenuItem(submenu, part.rest, id, separator);
            else
                LogMessage("ERROR: Replacing submenu by simple item isn't supported.");
        } else if (part.hasRest) {
            // A plain item in the middle of a path turns into a submenu. It is inserted at i,
            // which moves the old item to i + 1; that one is then destroyed by pointer, so the
            // place is kept.
            auto *submenu = new wxMenu;
            menu->Insert(i, 0, Label(part.head), submenu);
            menu->Destroy(item);
            BuildMenuItem(submenu, part.rest, id, separator);
        } else {
            menu->Destroy(item);
            menu->Insert(i, NewItem(menu, id, part.head));
        }
        // Must return here, as items is the menu's live list and has just changed.
        return;
    }
    std::u16string label = part.head;
    int position = TakePosition(&label);
    // No position, or one past the end, appends.
    size_t at = position < 0 ? items.size() : std::min<size_t>(size_t(position), items.size());
    if (part.hasRest) {
        auto *submenu = new wxMenu;
        menu->Insert(at, 0, Label(label), submenu);
        // This test comes after hasRest, so a label with "-" in front makes a separator only at
        // the end of a path.
        BuildMenuItem(submenu, part.rest, id, separator);
    } else if (!label.empty() && label[0] == u'-') {
        menu->InsertSeparator(at);
    } else {
        menu->Insert(at, NewItem(menu, id, label));
    }
}

void ClearMenu(wxMenu *menu) {
    // Destroying item 0 moves the others up, so the first is taken until none is left.
    while (menu->GetMenuItemCount())
        menu->Destroy(menu->FindItemByPosition(0));
}

} // namespace

// Gives 1 when the menu was added to the bar and 0 when it was there already. A title alone,
// without a rest, empties an existing menu, so that it can be filled anew.
int SetMenuBarItem(wxMenuBar *bar, const std::u16string &path, int32_t id) {
    char16_t separator = Separator(path);
    Split part = SplitPath(path, separator);
    std::u16string title = part.head;
    int position = TakePosition(&title);
    // Stands for "at the end": the test against GetMenuCount below then appends.
    if (position < 0) position = 1000;
    int found = bar->FindMenu(Label(title));
    if (found != wxNOT_FOUND) {
        wxMenu *menu = bar->GetMenu(size_t(found));
        if (part.hasRest)
            BuildMenuItem(menu, part.rest, id, separator);
        else
            ClearMenu(menu);
        return 0;
    }
    LogMessage("INFO: Added menu: ", LocalBytes(Label(title)).c_str());
    auto *menu = new wxMenu;
    if (size_t(position) < bar->GetMenuCount())
        bar->Insert(size_t(position), menu, Label(title));
    else
        bar->Append(menu, Label(title));
    if (part.hasRest) BuildMenuItem(menu, part.rest, id, separator);
    return 1;
}

wxMenu *FindContextMenu(const std::u16string &name) {
    for (auto &entry : Gui.contextMenus)
        if (entry.name == name) return entry.menu;
    return nullptr;
}

// The first label names the context menu, which is created on first use; a name alone empties it.
// Gives 0 only when a new menu finds the table full, while menus already in it can still be
// changed.
int SetContextMenuItem(const std::u16string &path, int32_t id) {
    char16_t separator = Separator(path);
    Split part = SplitPath(path, separator);
    wxMenu *menu = FindContextMenu(part.head);
    if (!menu) {
        if (Gui.contextMenus.size() >= size_t(kContextMenusMax)) {
            LogMessage("ERROR: Too many context menus ", "...");
            return 0;
        }
        menu = new wxMenu;
        Gui.contextMenus.push_back({part.head, menu});
    }
    if (part.hasRest)
        BuildMenuItem(menu, part.rest, id, separator);
    else
        ClearMenu(menu);
    return 1;
}

void TrackMenu(const std::string &name) {
    // A running dialog owns the menu in place of the frame.
    wxWindow *window = Gui.runningDialog ? reinterpret_cast<wxWindow *>(Gui.runningDialog)
                                         : static_cast<wxWindow *>(wxTheFrame);
    wxPoint at = wxDefaultPosition;
    const ToolAnchorRecord &a = ToolAnchor;
    wxPoint mouse = wxGetMousePosition();
    switch (a.mode) {
    case 1:
        at = {a.left, a.bottom};
        break;
    case 2:
    case 4:
        at = {a.left, a.top};
        break;
    case 3:
        at = {a.right, a.top};
        break;
    default:
        // In the other modes the menu opens below the tool at the mouse's x, provided the mouse is
        // over the tool. Otherwise the default position stays, which lets the toolkit open it at
        // the mouse.
        if (mouse.x >= a.left && mouse.x <= a.right && mouse.y >= a.top && mouse.y <= a.bottom)
            at = {mouse.x, a.bottom};
    }
    // The anchor is in screen coordinates and PopupMenu wants the window's. The default position
    // is a marker and must not be converted.
    if (window && at != wxDefaultPosition) at = window->ScreenToClient(at);
    LogMessage("Searching PopUp Menu: ", name.c_str());
    std::u16string wide(name.begin(), name.end());
    // Where char is signed, byte E4 widens to FFE4; the mask brings it back to 00E4, so the name
    // can match.
    for (char16_t &u : wide)
        u = char16_t(u & 0xFF);
    Gui.lastMenu = FindContextMenu(wide);
    if (wxTheApp && !wxTheApp->IsActive())
        LogMessage("ERROR: displaying popup menu of inactive application ",
                   LocalBytes(wxTheApp->GetAppName()).c_str());
    if (!Gui.lastMenu || !window) return;
    LogMessage("Tracking PopUp Menu: ", name.c_str());
    // Returns once the menu is dismissed.
    window->PopupMenu(Gui.lastMenu, at);
    LogMessage("Tracking PopUp Menu Finished - ", name.c_str());
}
