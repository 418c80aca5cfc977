// The PSWin operators.
#include "programs/palisk/pswin.h"

#include "kernel/host_events.h"
#include "kernel/utilities.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/system_error.h"
#include "platform/text_format.h"
#include "platform/wx/menu_image.h"
#include "platform/wx/pending_keys.h"
#include "programs/palisk/host_window.h"
#include "programs/palisk/image_spec.h"
#include "programs/palisk/menu_labels.h"
#include "programs/palisk/owner_button.h"
#include "programs/palisk/script_box.h"
#include "programs/palisk/script_dialogs.h"
#include "programs/script_host/host_operators.h"
#include "shell/choosers.h"
#include "shell/ps_dialog.h"
#include "shell/shell.h"
#include "tansyl/tansyl.h"

#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/frame.h>
#include <wx/gdicmn.h>
#include <wx/menu.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace {

// Carries out the script operators of the "/PSWin" module. Calls enter through Dispatch: a row
// that Init matched with one of the shell's goes to the shell's routine, unless OutsideBars
// answers it first, and the others go to the handlers here. A typical handler checks its operands,
// copies what it needs, pops them and pushes a result; operand 0 is the last one in the check list
// and the top of the stack. Between calls the code keeps the launches and colours in Win, the
// context menu in Popup and the matched rows in Forwards.
constexpr int32_t kShellWinExec = 0x20, kShellWait = 0x10;
constexpr int32_t kNoBars = 64; // bar indexes from here on: Palisk has no status bar
// Callers of the Windows WinExec take a value above 31 as success, so a started program is
// reported with this number instead of its process id.
constexpr int32_t kWinExecDone = 33;
constexpr uint32_t kBufferTooSmall = 0x3003; // FNERR_BUFFERTOOSMALL
constexpr int32_t kWmCommand = 0x111, kWmClose = 0x10, kWmSysCommand = 0x112, kScRestore = 0xF120;

struct PSWinState {
    int32_t launches = 0;
    // Kept from one choosecolor to the next, so that the custom colours the user mixed are there
    // again.
    wxColourData colours;
};
PSWinState Win;

void FindForwards();

// FindForwards has to run before the first Dispatch. While a row of Forwards is empty, its
// operator falls through to the handler Forwarded and fails as unregistered.
int Init() {
    FindForwards();
    GUI_Parameters_Init(); // the text mappings of controls: the identity, mode 0
    return 0;
}

// Copies text into a buffer operand and pushes the part filled: false when it does not fit.
bool FitsBuffer(const PSObject &buffer, const std::string &text) {
    return text.size() <= buffer.length;
}
// The object comes by value, so the shorter length shows in the pushed object alone, while memcpy
// writes into the string's own bytes. Text that is too long is cut: 10 bytes into a buffer of 8
// leave the first 8. Callers must have refused a kPSNoWrite buffer before this.
PSNameId PushIntoBuffer(PSObject buffer, const std::string &text) {
    buffer.length = uint16_t(std::min<size_t>(text.size(), buffer.length));
    memcpy(buffer.value.string, text.data(), buffer.length);
    return ps::push_object(buffer);
}

PSNameId ProgName(int, ps::OperatorCall &) {
    std::vector<char> path(4096);
    // readlink writes no terminating zero, so one byte is held back for it. A failure counts as
    // length 0 and pushes an empty string.
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length < 0) length = 0;
    path[size_t(length)] = 0;
    return ps::push_string(path.data(), true);
}

PSNameId TnsFind(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kStringType})) return error;
    PSObject buffer = ps::operand(1);
    // Tested before the request is made and before the pop, so a refused call has no effect and
    // leaves its operands on the stack.
    if (buffer.flags & kPSNoWrite) return PSErr.invalidaccess;
    std::string request = ps::text(ps::operand(0));
    const char *reply = TNSFind(request.c_str());
    ps::pop(2);
    return PushIntoBuffer(buffer, reply ? reply : "");
}

PSNameId DeleteFileOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    std::string path = ps::text(ps::operand(0));
    // A failed delete returns before the pop, so the script's error handling still finds the path
    // on the stack. renamefile keeps to the same order.
    if (!DeleteFileRetry(path.c_str())) return PSErr.undefinedfilename;
    ps::pop(1);
    return 0;
}

PSNameId RenameFileOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kStringType})) return error;
    std::string from = ps::text(ps::operand(1)), to = ps::text(ps::operand(0));
    if (!RenameFileRetry(from.c_str(), to.c_str())) return PSErr.undefinedfilename;
    ps::pop(2);
    return 0;
}

PSNameId Shell(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    std::string command = ps::text(ps::operand(1));
    int32_t flags = ps::integer(0);
    ps::pop(2);
    return ps::push_integer(ShellCommand(command, flags));
}

PSNameId ShellExecute(int, ps::OperatorCall &) {
    if (PSNameId error =
            ps::check({kStringType, kStringType, kStringType, kStringType, kIntegerType})) {
        return error;
    }
    std::string operation = ps::text(ps::operand(4)), file = ps::text(ps::operand(3)),
                parameters = ps::text(ps::operand(2)), directory = ps::text(ps::operand(1));
    ps::pop(5);
    int result = platform::shell_execute(operation, file, parameters, directory);
    // Results up to kShellLastError stand for failures and are not counted as launches. The script
    // gets the number in either case.
    if (result > platform::kShellLastError) ++Win.launches;
    return ps::push_integer(result);
}

PSNameId MessageBoxOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kStringType, kStringType})) return error;
    int32_t type = ps::integer(2);
    std::string caption = ps::text(ps::operand(1)), text = ps::text(ps::operand(0));
    ps::pop(3); // events that run while the box waits may change the stack below
    return ps::push_integer(ScriptMessageBox(text, caption, type));
}

// The toolkit's colour chooser, into which the custom colours go before it shows and out of
// which the choice comes after: its own modal run would do that.
class NestedColourDialog : public wxColourDialog {
  public:
    using wxColourDialog::ColourDataToDialog;
    using wxColourDialog::DialogToColourData;
    using wxColourDialog::wxColourDialog;
};

PSNameId ChooseColor(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType})) return error;
    Win.colours.SetChooseFull(true);
    // The starting colour has to be taken before the pop, while the three numbers are still on the
    // stack.
    Win.colours.SetColour(ColourOperands());
    ps::pop(3);
    wxWindow *owner = BoxOwner();
    NestedColourDialog dialog(owner, &Win.colours);
    dialog.ColourDataToDialog();
    // After a cancel the dialog's data is not read back, so changes to the custom colours made in
    // it are dropped. The script gets a single false.
    if (!RunChooser(&dialog, owner)) return ps::push_bool(false);
    dialog.DialogToColourData();
    Win.colours = dialog.GetColourData();
    return PushChosenColour(Win.colours.GetColour());
}

PSNameId ChooseFolder(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kStringType})) return error;
    PSObject buffer = ps::operand(0);
    if (buffer.flags & kPSNoWrite) return PSErr.invalidaccess;
    wxWindow *owner = BoxOwner();
    wxDirDialog dialog(owner, wxString::FromUTF8(ps::text(ps::operand(1))), wxString(),
                       wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    ps::pop(2);
    if (!RunChooser(&dialog, owner)) return ps::push_bool(false);
    std::string path = dialog.GetPath().utf8_string();
    // A folder path cut short could name a different folder, so one that does not fit gives false,
    // as a cancel does, instead of being cut by PushIntoBuffer. A path exactly as long as the
    // buffer fits.
    if (!FitsBuffer(buffer, path)) {
        LogMessage("WARNING: choosefolder: the folder does not fit the buffer: ", path.c_str());
        return ps::push_bool(false);
    }
    if (PSNameId error = PushIntoBuffer(buffer, path)) return error;
    return ps::push_bool(true);
}

// ChooseFile serves two operators and tells them apart by code, but the enum with the codes comes
// after the table that names ChooseFile. This copy fills the gap, and a static_assert behind the
// enum stops the build if the rows move.
constexpr int kOpChooseFileStar = 10;

PSNameId ChooseFile(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kStringType, kIntegerType, kStringType}))
        return error;
    PSObject buffer = ps::operand(0);
    if (buffer.flags & kPSNoWrite) return PSErr.invalidaccess;
    int32_t flags = ps::integer(1);
    // The starred form opens with the file name that the buffer already holds; for the plain form
    // the buffer is output only.
    std::string initial = code == kOpChooseFileStar ? ps::text(buffer) : std::string();
    long style = wxFD_OPEN | ((flags & 0x1000) ? wxFD_FILE_MUST_EXIST : 0) |
                 ((flags & 0x200) ? wxFD_MULTIPLE : 0);
    wxWindow *owner = BoxOwner();
    wxFileDialog dialog(owner, wxString::FromUTF8(ps::text(ps::operand(3))), wxString(),
                        wxString::FromUTF8(initial), ChooserWildcard(ps::text(ps::operand(2))),
                        style);
    ps::pop(4);
    if (!RunChooser(&dialog, owner)) return ps::push_bool(false);
    std::string path = dialog.GetPath().utf8_string();
    // Room for a terminating zero is asked for, although PushIntoBuffer writes none: a path of 20
    // bytes needs a buffer of 21. This is one byte stricter than choosefolder.
    if (path.size() + 1 > buffer.length) {
        char text[64];
        snprintf(text, sizeof text, "GetOpenFileName returned Error #%x", kBufferTooSmall);
        ScriptMessageBox(text, "WARNING", 0x10);
        return ps::push_bool(false);
    }
    if (PSNameId error = PushIntoBuffer(buffer, path)) return error;
    return ps::push_bool(true);
}

// --- the pop-up menu ---

// Palisk's one context menu: its first level, whose submenus trackmenu shows by their labels.
// A submenu that the toolkit pops up must have no parent, so each is a menu of its own.
struct PopupEntry {
    std::string label;
    wxMenu *menu; // none for a command item
    int32_t id;
};
std::vector<PopupEntry> Popup;

// The first character is the leading separator, so parts begin at index 1. A path that holds a
// line break is split at line breaks, which lets its labels contain '>': ">File>Open" gives "File"
// and "Open", "\nA>B\nC" gives "A>B" and "C". Even ">" alone gives one empty part, so a path that
// is not empty has a first part, as SetMenuItem expects.
std::vector<std::string> PathParts(const std::string &path) {
    char separator = path.find('\n') != std::string::npos ? '\n' : '>';
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find(separator, start);
        if (end == std::string::npos) end = path.size();
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Levels count from 0, so the first ten parts of a path are translated and deeper ones appear as
// written.
constexpr size_t kTranslatedLevels = 10;

// What follows a TAB is the shortcut text and does not count, so "Open\tCtrl+O" and "Open" are the
// same item.
bool SameLabel(const std::string &label, const std::string &part) {
    return label.substr(0, label.find('\t')) == part.substr(0, part.find('\t'));
}

// A path part as it goes into the menu: translated on the first levels, and without an "@n"
// that asks for position n (-1: none).
struct MenuPart {
    std::string written, label;
    int position = -1;
};

// The position is cut out from between the name and the shortcut: "Open@2\tCtrl+O" becomes the
// label "Open\tCtrl+O" with position 2. The last "@" is the one that counts, and digits alone must
// follow it. A part that starts with its "@", such as "@2", stays whole, because FindLabel reads
// that form as the place of an existing item.
MenuPart PartOf(const std::string &written, size_t level) {
    MenuPart part = {written, level < kTranslatedLevels ? translate_label(written) : written};
    size_t tab = part.label.find('\t');
    std::string head = part.label.substr(0, tab);
    size_t at = head.rfind('@');
    if (at != std::string::npos && at > 0 && at + 1 < head.size() &&
        head.find_first_not_of("0123456789", at + 1) == std::string::npos) {
        part.position = atoi(head.c_str() + at + 1);
        part.label.erase(at, head.size() - at);
    }
    return part;
}

wxMenuItem *FindLabel(wxMenu *menu, const MenuPart &part) {
    const std::string &written = part.written;
    // "@3" picks the fourth item, as positions count from 0. A position past the end finds
    // nothing.
    if (written.size() > 1 && written[0] == '@' &&
        written.find_first_not_of("0123456789", 1) == std::string::npos) {
        size_t position = size_t(atoi(written.c_str() + 1));
        return position < menu->GetMenuItemCount() ? menu->FindItemByPosition(position) : nullptr;
    }
    for (wxMenuItem *item : menu->GetMenuItems()) {
        std::string label = item->GetItemLabel().utf8_string();
        // The menu holds translated labels while scripts may go on using the original ones, so
        // both forms are compared.
        if (SameLabel(label, written) || SameLabel(label, part.label)) return item;
    }
    return nullptr;
}

// The pointer leads into the vector and is good only until the next push_back, which may move the
// entries.
PopupEntry *FindEntry(const MenuPart &part) {
    for (PopupEntry &entry : Popup)
        if (SameLabel(entry.label, part.written) || SameLabel(entry.label, part.label))
            return &entry;
    return nullptr;
}

// The item of a command id in the pop-up menu, with the menu that holds it.
wxMenuItem *FindPopupItem(int32_t id, wxMenu **owner) {
    for (PopupEntry &entry : Popup)
        if (wxMenuItem *item = entry.menu ? entry.menu->FindItem(id, owner) : nullptr) return item;
    return nullptr;
}

// A new item: a submenu, a separator, or a command with the picture of its image text, if any.
wxMenuItem *AddItem(wxMenu *menu, const MenuPart &part, int32_t id, wxMenu *sub,
                    const std::string &image = std::string()) {
    // Insert takes no position beyond the item count, so "@9" in a menu of four items is brought
    // down to 4 and appends.
    size_t position = part.position >= 0 ? std::min(size_t(part.position), menu->GetMenuItemCount())
                                         : menu->GetMenuItemCount();
    wxString label = wxString::FromUTF8(part.label);
    if (sub) return menu->Insert(position, wxID_ANY, label, sub);
    if (part.label == "-") return menu->InsertSeparator(position);
    auto *item = new wxMenuItem(menu, id, label);
    wxBitmap picture = image.empty() ? wxNullBitmap : menu_bitmap(image);
    if (picture.IsOk()) item->SetBitmap(picture); // for both check states
    // From here on the menu owns the item and deletes it. The same holds for a submenu inserted
    // above, so the caller must not delete either one.
    menu->Insert(position, item);
    if (picture.IsOk()) platform::always_show_menu_image(item);
    return item;
}

// A command that is already there is changed in place and keeps its position. A submenu of the
// same name is destroyed with its contents and gives way to the new command. Separators all have
// the label "-" and cannot be told apart, so they are not looked up and a new one is added each
// time.
void SetCommand(wxMenu *menu, const MenuPart &part, int32_t id, const std::string &image) {
    if (wxMenuItem *item = part.label == "-" ? nullptr : FindLabel(menu, part)) {
        if (!item->GetSubMenu()) {
            item->SetId(id);
            item->SetItemLabel(wxString::FromUTF8(part.label));
            return;
        }
        LogMessage("REMOVED popup menu: ", part.label.c_str());
        menu->Destroy(item);
    }
    AddItem(menu, part, id, nullptr, image);
}

PSNameId SetMenuItem(int, ps::OperatorCall &) {
    // A string on top of an integer means that an image text was given, and extra then shifts the
    // other operands down by one. With path, 105 and image, the id is operand 1 and the path
    // operand 2; without the image they are operands 0 and 1.
    bool spec = ps::operand_count() >= 3 && PS_type(ps::operand(0)) == kStringType &&
                PS_type(ps::operand(1)) == kIntegerType;
    int32_t extra = spec ? 1 : 0;
    if (PSNameId error = ps::need(2 + extra)) return error;
    if (PS_type(ps::operand(extra)) != kIntegerType ||
        PS_type(ps::operand(1 + extra)) != kStringType) {
        return PSErr.typecheck;
    }
    std::string path = ps::text(ps::operand(1 + extra));
    int32_t id = ps::integer(extra);
    std::string image = spec ? ps::text(ps::operand(0)) : std::string();
    ps::pop(2 + extra);
    if (path.empty() || (path[0] != '>' && path[0] != '\n')) return 0; // the absent menu bar
    std::vector<std::string> parts = PathParts(path);
    MenuPart first = PartOf(parts[0], 0);
    PopupEntry *entry = FindEntry(first);
    // A path of one part concerns the first level itself: it adds a command there or gives an
    // existing one a new id. An entry that already has a submenu is left alone.
    if (parts.size() == 1) {
        if (!entry)
            Popup.push_back({first.label, nullptr, id});
        else if (!entry->menu)
            entry->id = id;
        return 0;
    }
    if (!entry) {
        Popup.push_back({first.label, new wxMenu, 0});
        // The entry is fetched from the vector after the push_back, since it was not found before
        // and adding may move the storage.
        entry = &Popup.back();
    } else if (!entry->menu) {
        entry->menu = new wxMenu;
    }
    wxMenu *menu = entry->menu;
    // Walks the parts between the first and the last, making submenus where they are absent. In
    // ">Edit>Insert>Date" this is "Insert" alone, and "Date" is left to SetCommand. A command that
    // stands where a submenu is needed is destroyed first.
    for (size_t i = 1; i + 1 < parts.size(); ++i) {
        MenuPart part = PartOf(parts[i], i);
        wxMenuItem *item = FindLabel(menu, part);
        if (item && item->GetSubMenu()) {
            menu = item->GetSubMenu();
            continue;
        }
        if (item) menu->Destroy(item);
        auto *sub = new wxMenu;
        AddItem(menu, part, 0, sub);
        menu = sub;
    }
    SetCommand(menu, PartOf(parts.back(), parts.size() - 1), id, image);
    return 0;
}

// Serves operators that act on a menu bar, which Palisk does not have. The operands are dropped so
// that scripts go on as if the call had worked; only the top one has its type checked.
PSNameId MenuBarOnly(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(2)) return error;
    if (PS_type(ps::operand(0)) != kIntegerType) return PSErr.typecheck;
    ps::pop(2);
    return 0;
}

PSNameId CheckMenuItem(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType, kIntegerType})) return error;
    bool check = ps::operand(1).value.boolean;
    int32_t id = ps::integer(0);
    ps::pop(2);
    wxMenu *owner = nullptr;
    if (wxMenuItem *item = FindPopupItem(id, &owner)) {
        // AddItem makes plain items, and wx does not let those be checked, so an item becomes
        // checkable when it is first used here. An unknown id changes nothing and is no error.
        if (!item->IsCheckable()) item->SetCheckable(true);
        item->Check(check);
    }
    return 0;
}

PSNameId DeleteMenuItem(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int32_t id = ps::integer(0);
    ps::pop(1);
    wxMenu *owner = nullptr;
    // Destroy has to be called on the menu that holds the item, which may lie deep below the first
    // level; FindPopupItem supplies it in owner. If the item is a submenu, its contents go with
    // it.
    if (wxMenuItem *item = FindPopupItem(id, &owner)) owner->Destroy(item);
    return 0;
}

PSNameId GetMenuItem(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kStringType})) return error;
    PSObject buffer = ps::operand(0);
    if (buffer.flags & kPSNoWrite) return PSErr.invalidaccess;
    int32_t id = ps::integer(1);
    ps::pop(2);
    wxMenu *owner = nullptr;
    wxMenuItem *item = FindPopupItem(id, &owner);
    // An unknown id gives an empty string, not an error. A label longer than the buffer is cut.
    return PushIntoBuffer(buffer, item ? item->GetItemLabel().utf8_string() : std::string());
}

PSNameId TrackMenu(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    std::string name = ps::text(ps::operand(1));
    // The integer is required by the check and dropped without being used.
    ps::pop(2);
    wxWindow *owner = BoxOwner();
    wxMenu *menu = nullptr;
    // The search runs backwards, so the entry added last wins, and one without a submenu does not
    // end it. Unlike in FindEntry, the name must equal the stored label in full, which is the
    // translated one with any shortcut text.
    for (auto it = Popup.rbegin(); it != Popup.rend() && !menu; ++it)
        if (it->label == name) menu = it->menu;
    // Keys typed ahead would choose in the menu.
    platform::KeyMessage key;
    bool flushed = platform::flush_pending_keys(owner, &key);
    // The temporary string of format_text lives until the end of the whole statement, so its c_str
    // stays valid while LogMessage runs.
    LogMessage("trackmenu flushed key: ",
               flushed ? platform::format_text("msg=%x, wParam=%x, lParam=%x", key.message,
                                               key.wparam, key.lparam)
                             .c_str()
                       : "");
    if (!menu || !owner) return 0;
    // MenuPosition is in screen coordinates, while wx wants them relative to the owner. The call
    // waits until the menu closes and returns the chosen id instead of sending a menu event, so
    // the command starts after the menu has gone. wxID_NONE means that nothing was chosen.
    int chosen = owner->GetPopupMenuSelectionFromUser(*menu, owner->ScreenToClient(MenuPosition()));
    if (chosen != wxID_NONE) MenuCommand(chosen);
    return 0;
}

// Declared ahead because the operator table names it, while its body needs the code kPostMessage,
// which exists only after the table.
PSNameId WindowMessage(int code, ps::OperatorCall &);

PSNameId ParentWindow(int, ps::OperatorCall &) {
    return ps::push_integer(int32_t(PaliskHost.parentWindow));
}

PSNameId MainWindow(int, ps::OperatorCall &) {
    return ps::push_integer(int32_t(PaliskHost.mainWindow));
}

PSNameId DocumentWindow(int, ps::OperatorCall &) {
    return ps::push_integer(0);
}

// For switches of bars, tabs and toolbars that have nothing to act on here: the operand is checked
// and dropped.
PSNameId TakesBool(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType})) return error;
    ps::pop(1);
    return 0;
}

PSNameId SetControlAppearance(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType})) return error;
    // One flag for all buttons, and nothing is repainted here, so buttons on screen take the new
    // look when they are next drawn.
    OwnerButton::FlatButtons = ps::operand(0).value.boolean;
    ps::pop(1);
    return 0;
}

PSNameId SetDialogIcon(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    ps::pop(1); // the program holds no icon resources
    return 0;
}

// Operators whose job is the shell modules': Dispatch hands them to the shell's row of the same
// name, so this runs only when the shell has none.
PSNameId Forwarded(int, ps::OperatorCall &) {
    return PSErr.unregistered;
}

// The order of the rows fixes the operator codes. OutsideBars treats the rows from
// "setcontroltext" to "enablecontrol" as one range, so a row put between them would be taken for a
// control operator. A new or removed row also means changing the count in the static_assert below,
// and one placed before "choosefile*" changes kOpChooseFileStar.
#define PSWIN_OPERATORS(X)                                                                         \
    X(kRevision, "revision", Forwarded, Host)                                                      \
    X(kProgName, "progname", ProgName, Host)                                                       \
    X(kTnsFind, "TNSFind", TnsFind, Host)                                                          \
    X(kDeleteFile, "deletefile", DeleteFileOp, Host)                                               \
    X(kRenameFile, "renamefile", RenameFileOp, Host)                                               \
    X(kShell, "shell", Shell, Host)                                                                \
    X(kShellExecute, "shellexecute", ShellExecute, Host)                                           \
    X(kMessageBox, "messagebox", MessageBoxOp, Host)                                               \
    X(kMessageBeep, "messagebeep", Forwarded, Host)                                                \
    X(kChooseFile, "choosefile", ChooseFile, Host)                                                 \
    X(kChooseFileStar, "choosefile*", ChooseFile, Host)                                            \
    X(kChooseColor, "choosecolor", ChooseColor, Host)                                              \
    X(kChooseFolder, "choosefolder", ChooseFolder, Host)                                           \
    X(kSetMenuItem, "setmenuitem", SetMenuItem, Host)                                              \
    X(kModifyMenuItem, "modifymenuitem", MenuBarOnly, Host)                                        \
    X(kCheckMenuItem, "checkmenuitem", CheckMenuItem, Host)                                        \
    X(kEnableMenuItem, "enablemenuitem", MenuBarOnly, Host)                                        \
    X(kDeleteMenuItem, "deletemenuitem", DeleteMenuItem, Host)                                     \
    X(kGetMenuItem, "getmenuitem", GetMenuItem, Host)                                              \
    X(kTrackMenu, "trackmenu", TrackMenu, Host)                                                    \
    X(kSetMenuBitmap, "setmenubitmap", MenuBarOnly, Host)                                          \
    X(kSetControlBar, "setcontrolbar", SetControlBarOp, Host)                                      \
    X(kShowControlBar, "showcontrolbar", ShowControlBarOp, Host)                                   \
    X(kUpdateControlBars, "updatecontrolbars", TakesBool, Host)                                    \
    X(kSetControlFocus, "setcontrolfocus", Forwarded, Host)                                        \
    X(kSetControlText, "setcontroltext", Forwarded, Host)                                          \
    X(kAddControlText, "addcontroltext", Forwarded, Host)                                          \
    X(kControlTextForAll, "controltextforall", Forwarded, Host)                                    \
    X(kControlWindow, "controlwindow", Forwarded, Host)                                            \
    X(kGetControlText, "getcontroltext", Forwarded, Host)                                          \
    X(kSetControlCheck, "setcontrolcheck", Forwarded, Host)                                        \
    X(kGetControlCheck, "getcontrolcheck", Forwarded, Host)                                        \
    X(kSetControlVisible, "setcontrolvisible", Forwarded, Host)                                    \
    X(kEnableControl, "enablecontrol", Forwarded, Host)                                            \
    X(kSetWindowTitle, "setwindowtitle", SetWindowTitleOp, Host)                                   \
    X(kDialog, "dialog", Forwarded, Host)                                                          \
    X(kDialogStar, "dialog*", Forwarded, Host)                                                     \
    X(kFrameForAll, "Frameforall", Forwarded, Host)                                                \
    X(kSendMessage, "SendMessage", WindowMessage, Host)                                            \
    X(kPostMessage, "PostMessage", WindowMessage, Host)                                            \
    X(kParentWindow, "Parent-Window", ParentWindow, Host)                                          \
    X(kMainWindow, "Main-Window", MainWindow, Host)                                                \
    X(kDocumentWindow, "Document-Window", DocumentWindow, Host)                                    \
    X(kShowDocumentTabs, "ShowDocumentTabs", TakesBool, Host)                                      \
    X(kSetControlAppearance, "setcontrolappearance", SetControlAppearance, Host)                   \
    X(kDdeAcrobat, "DDEAcrobat", Forwarded, Host)                                                  \
    X(kGuiMappings, "guimappings", Forwarded, Host)                                                \
    X(kDisplayDensity, "displaydensity", Forwarded, Host)                                          \
    X(kSetDialogIcon, "SetDialogIcon", SetDialogIcon, Host)                                        \
    X(kSetToolbarAppearance, "settoolbarappearance", TakesBool, Host)

enum PSWinCode : int { PSWIN_OPERATORS(PS_OPERATOR_CODE) kPSWinCount };
static_assert(kChooseFileStar == kOpChooseFileStar);
static_assert(kPSWinCount == 50);
PS_OPERATOR_TABLES(PSWIN_OPERATORS, kPSWinOperators, kPSWinHandlers);

// Messages to Palisk's own windows: WM_COMMAND runs as a control-bar command, WM_CLOSE ends the
// running modal window, SC_RESTORE shows the main window. Others are logged and give 0.
PSNameId WindowMessage(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType})) {
        return error;
    }
    // The cast through uint32_t keeps a handle with its top bit set from being sign-extended: -1
    // becomes 0xFFFFFFFF and not a 64-bit value with all bits set, which could not equal a 32-bit
    // handle.
    unsigned long window = (unsigned long)(uint32_t)ps::integer(3);
    int32_t message = ps::integer(2), first = ps::integer(1);
    ps::pop(4);
    int32_t result = 0;
    bool own = PaliskHost.ownWindow && window == PaliskHost.mainWindow;
    if (own && message == kWmCommand) {
        // In WM_COMMAND the low word of the first parameter is the command id and the high word a
        // notification code, so just the low word goes on.
        translate_window_event(kWmUser, first & 0xFFFF, 64);
        // Both operators do the work at once. The result alone differs: PostMessage reports 1 for
        // a message taken, SendMessage 0.
        result = code == kPostMessage ? 1 : 0;
    } else if (own && message == kWmClose) {
        EndNestedRun(kIdCancel);
        result = code == kPostMessage ? 1 : 0;
    } else if (own && message == kWmSysCommand && (first & 0xFFF0) == kScRestore) {
        // Windows uses the low four bits of a system command itself, so the condition masks them
        // out and 0xF122 counts as SC_RESTORE too.
        PaliskHost.ownWindow->Show();
        PaliskHost.ownWindow->Raise();
        result = code == kPostMessage ? 1 : 0;
    } else {
        char text[96];
        snprintf(text, sizeof text, "window %lu, message 0x%x: not a window of Palisk", window,
                 unsigned(message));
        LogMessage("WARNING: SendMessage: ", text);
    }
    return ps::push_integer(result);
}

// Where each forwarded row goes: the shell module's dispatch routine and its code there.
struct ForwardRow {
    PSDispatchRoutine dispatch = nullptr;
    int code = 0;
};
// Indexed by the codes of PSWinCode. A null dispatch means that the operator is handled by this
// module's own table.
ForwardRow Forwards[kPSWinCount];

void FindForwards() {
    // The GUI rows that every program of the shell has, and the shell module.
    static const PSOperatorModule shell[] = {PSWinGui_Module(0), PSWinShell_Module()};
    for (int code = 0; code < kPSWinCount; ++code) {
        // The handler Forwarded doubles as the mark of a row to look for, so operators with a
        // handler of their own are never replaced, even if the shell has the same name.
        if (kPSWinHandlers[code] != Forwarded) continue;
        // The search does not stop at a match, so a name found in both modules ends up with the
        // shell module's row, which comes second.
        for (const PSOperatorModule &module : shell)
            for (const PSOperatorEntry *row = module.names; row->name; ++row)
                if (strcmp(row->name, kPSWinOperators[code].name) == 0)
                    Forwards[code] = {module.dispatch, int(row->code)};
    }
}

// Control operators for an index of 64 and above: Palisk has no status bar, so they address
// nothing (getcontrolcheck gives -1, getcontroltext an empty part, controlwindow 0).
bool OutsideBars(int code, PSNameId *error) {
    // The number of operands each control operator takes, the index on top; 0 marks an operator
    // that has no such index. "controlwindow" and "getcontrolcheck" lie inside the range tested
    // last, so they have to be picked out before it.
    int operands = code == kControlWindow                                 ? 1
                   : code == kSetControlFocus || code == kGetControlCheck ? 2
                   : code >= kSetControlText && code <= kEnableControl    ? 3
                                                                          : 0;
    // Too few operands or a wrong type also give false with the stack untouched, so that the
    // shell's routine reports the error in its own way.
    if (!operands || ps::need(operands) || PS_type(ps::operand(0)) != kIntegerType ||
        ps::integer(0) < kNoBars) {
        return false;
    }
    if (code == kGetControlText && PS_type(ps::operand(2)) != kStringType &&
        PS_type(ps::operand(2)) != kUnicodeStringType) {
        return false;
    }
    // The lowest operand, which for "getcontroltext" is the script's buffer. Its copy is shortened
    // to length 0 and pushed back as the empty result; the other operators do not use it.
    PSObject buffer = ps::operand(operands - 1);
    buffer.length = 0;
    ps::pop(operands);
    *error = code == kGetControlCheck  ? ps::push_integer(-1)
             : code == kControlWindow  ? ps::push_integer(0)
             : code == kGetControlText ? ps::push_object(buffer)
                                       : 0;
    return true;
}

PSNameId Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    if (code >= 0 && code < kPSWinCount && Forwards[code].dispatch) {
        PSNameId error = 0;
        // For an index of 64 and above the operator ends here, and the shell's routine never sees
        // it.
        if (OutsideBars(code, &error)) return error;
        // The shell numbers its operators in its own way, so the code found by FindForwards is
        // passed on and not the one that came in.
        return Forwards[code].dispatch(Forwards[code].code, node, op);
    }
    return ps::dispatch(kPSWinHandlers, code, node, op);
}

} // namespace

const PSOperatorModule PSWin = {kPSWinOperators, Init, Dispatch, nullptr, nullptr, "/PSWin"};

// Gives the process id of the started program, or 33 if kShellWinExec is set, or else an error
// code. With flags 0x30 it waits for the program to end and then gives 33. The program's own exit
// status is not reported.
int32_t ShellCommand(const std::string &command, int32_t flags) {
    std::vector<std::string> argv;
    size_t start = command.find_first_not_of(" \t\r\n");
    // A command of blanks alone becomes an empty line, which leaves argv empty or fails to split
    // and so ends as a malformed command.
    std::string line = start == std::string::npos ? std::string() : command.substr(start);
    if (!platform::split_command_line(line, &argv) || argv.empty()) {
        LogMessage("ERROR malformed command: ", command.c_str());
        return 2;
    }
    LogMessage("Running: ", argv[0].c_str());
    LogMessage("CmdLine: ", command.c_str());
    platform::ChildProcess child;
    if (int error = platform::start_process(argv, platform::PipeMode::kNone, false, &child)) {
        return platform::win32_error_code(error, flags & kShellWinExec);
    }
    ++Win.launches;
    // Read before the child is handed over below, since both calls get a pointer to it and may
    // change it.
    int32_t pid = int32_t(child.pid);
    if (flags & kShellWait) {
        script_host::WaitChild(&child);
    } else {
        // Nobody waits for this child later, so it is let go here and runs on by itself.
        platform::detach_process(&child);
    }
    return (flags & kShellWinExec) ? kWinExecDone : pid;
}
