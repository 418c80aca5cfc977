// The GUI operator module: the operators through which the start-up files build and drive
// menus, control bars and their controls, the common dialogs, panes, the progress dialog, the
// alarm button, file operations and a few facts about the system.
#include "kernel/operands.h"
#include "platform/environment.h"
#include "platform/wx/surface_paint.h"
#include "shell/choosers.h"
#include "shell/console_view.h"
#include "shell/dialog_template.h"
#include "shell/frame.h"
#include "shell/gui_internal.h"
#include "shell/program.h"
#include "shell/ps_dialog.h"
#include "shell/qor_button.h"
#include "shell/status_bar.h"

#include <wx/app.h>
#include <wx/colordlg.h>
#include <wx/dirdlg.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <cstring>
#include <string>

GuiState Gui;

namespace {

// The one row list of every program's GUI module: each row names the programs whose module
// has it (All, or Alarm: the programs whose status bar has the alarm button). A program's
// codes are its rows in list order; a handler gets the row's place in the list.
#define PSWINGUI_OPERATORS(X)                                                                      \
    X(kOpSetMenuItem, "setmenuitem", SetMenuItemOp, Host, All)                                     \
    X(kOpCheckMenuItem, "checkmenuitem", CheckMenuItem, Host, All)                                 \
    X(kOpEnableMenuItem, "enablemenuitem", EnableMenuItem, Host, All)                              \
    X(kOpDeleteMenuItem, "deletemenuitem", DeleteMenuItem, Host, All)                              \
    X(kOpModifyMenuItem, "modifymenuitem", ModifyMenuItem, Host, All)                              \
    X(kOpTrackMenu, "trackmenu", TrackMenuOp, Host, All)                                           \
    X(kOpGetMenuItem, "getmenuitem", GetMenuItem, Doc, All)                                        \
    X(kOpSetMenuBitmap, "setmenubitmap", SetMenuBitmapOp, Host, All)                               \
    X(kOpMessageBox, "messagebox", MessageBoxOp, Host, All)                                        \
    X(kOpMessageBeep, "messagebeep", MessageBeep, Host, All)                                       \
    X(kOpChooseFile, "choosefile", ChooseFile, Host, All)                                          \
    X(kOpChooseFileStar, "choosefile*", ChooseFile, Host, All)                                     \
    X(kOpWxChooseFile, "wxchoosefile", ChooseFile, Host, All)                                      \
    X(kOpChooseColor, "choosecolor", ChooseColor, Host, All)                                       \
    X(kOpChooseFolder, "choosefolder", ChooseFolder, Host, All)                                    \
    X(kOpSetControlBar, "setcontrolbar", SetControlBar, Host, All)                                 \
    X(kOpShowControlBar, "showcontrolbar", ShowControlBar, Host, All)                              \
    X(kOpUpdateControlBars, "updatecontrolbars", UpdateControlBars, Host, All)                     \
    X(kOpSetControlFocus, "setcontrolfocus", SetControlFocusOp, Host, All)                         \
    X(kOpSetControlText, "setcontroltext", ControlTextOp, Host, All)                               \
    X(kOpAddControlText, "addcontroltext", ControlTextOp, Host, All)                               \
    X(kOpControlTextForAll, "controltextforall", ControlTextForAll, Doc, All)                      \
    X(kOpControlWindow, "controlwindow", ControlWindow, Host, All)                                 \
    X(kOpGetControlText, "getcontroltext", GetControlTextOp, Doc, All)                             \
    X(kOpSetControlCheck, "setcontrolcheck", SetControlCheckOp, Host, All)                         \
    X(kOpGetControlCheck, "getcontrolcheck", GetControlCheckOp, Doc, All)                          \
    X(kOpSetControlVisible, "setcontrolvisible", ControlFlagOp, Host, All)                         \
    X(kOpEnableControl, "enablecontrol", ControlFlagOp, Host, All)                                 \
    X(kOpSetWindowTitle, "setwindowtitle", SetWindowTitle, Host, All)                              \
    X(kOpDialog, "dialog", DialogOp, Host, All)                                                    \
    X(kOpDialogStar, "dialog*", DialogOp, Host, All)                                               \
    X(kOpGuiMappings, "guimappings", GuiMappings, Host, All)                                       \
    X(kOpSetControlAppearance, "setcontrolappearance", Ignored, Host, All)                         \
    X(kOpSetToolbarAppearance, "settoolbarappearance", Ignored, Host, All)                         \
    X(kOpShowDocumentTabs, "ShowDocumentTabs", Ignored, Host, All)                                 \
    X(kOpSetEditingMode, "seteditingmode", SetEditingMode, Host, All)                              \
    X(kOpCurrentEditingMode, "currenteditingmode", CurrentEditingMode, Doc, All)                   \
    X(kOpDisplayDensity, "displaydensity", DisplayDensity, Doc, All)                               \
    X(kOpSendMessage, "SendMessage", Message, Host, All)                                           \
    X(kOpPostMessage, "PostMessage", Message, Host, All)                                           \
    X(kOpParentWindow, "Parent-Window", NullWindow, Doc, All)                                      \
    X(kOpMainWindow, "Main-Window", MainWindow, Doc, All)                                          \
    X(kOpDocumentWindow, "Document-Window", NullWindow, Doc, All)                                  \
    X(kOpDeleteFile, "deletefile", FileOp, Host, All)                                              \
    X(kOpRenameFile, "renamefile", FileOp, Host, All)                                              \
    X(kOpProgName, "progname", ProgName, Doc, All)                                                 \
    X(kOpResetPerspective, "resetperspective", ResetPerspective, Host, All)                        \
    X(kOpSmartShell, "smartshell", SmartShell, Host, All)                                          \
    X(kOpSmartShellStar, "smartshell*", SmartShell, Host, All)                                     \
    X(kOpShowPanel, "showpanel", ShowPanel, Host, All)                                             \
    X(kOpIsShownPanel, "isshownpanel", IsShownPanel, Doc, All)                                     \
    X(kOpProgressMessage, "progressmessage", ProgressMessage, Host, All)                           \
    X(kOpScreenSize, "screensize", ScreenSize, Doc, All)                                           \
    X(kOpSelectVisibleSourceWindow, "selectvisiblesourcewindow", SelectVisibleSourceWindow, Host,  \
      All)                                                                                         \
    X(kOpDialogResourceForAll, "dialogresourceforall", DialogResourceForAll, Doc, All)             \
    X(kOpWxFontFaceForAll, "wxfontfaceforall", FontFaceForAllOp, Doc, All)                         \
    X(kOpIpcServiceName, "IPC-Service-Name", IpcServiceName, Doc, All)                             \
    X(kOpUpdateControlTooltip, "updatecontroltooltip", UpdateControlTooltipOp, Host, All)          \
    X(kOpShowAlarmButton, "showalarmbutton", ShowAlarmButton, Host, Alarm)                         \
    X(kOpHideAlarmButton, "hidealarmbutton", HideAlarmButton, Host, Alarm)                         \
    X(kOpSystemType, "systemtype", SystemType, Doc, All)                                           \
    X(kOpRevision, "revision", RevisionOp, Doc, All)                                               \
    X(kOpWxUnzip, "wxunzip", ArchiveOp, Host, All)                                                 \
    X(kOpWxGet, "wxget", ArchiveOp, Host, All)                                                     \
    X(kOpWxLaunchDefaultApplication, "wxLaunchDefaultApplication", LaunchDefault, Host, All)       \
    X(kOpWxExecute, "wxExecute", Execute, Host, All)

#define PSWINGUI_CODE(code, name, handler, access, programs) code,
enum PSWinGuiCode : int { PSWINGUI_OPERATORS(PSWINGUI_CODE) kPSWinGuiCount };
#undef PSWINGUI_CODE

constexpr uint32_t All = kGuiVelora | kGuiDorvin | kGuiCarvex, Alarm = kGuiVelora | kGuiCarvex;

PSNameId Win32Name;

// A text operand that is a string or a unicodestring, as 16-bit units (strings from the
// code page), at most max units.
std::u16string Units(const PSObject &object, size_t max) {
    std::u16string units;
    if (PS_type(object) == kUnicodeStringType) {
        units.assign(object.value.unicode, std::min<size_t>(object.length, max));
    } else {
        wxString text = LocalText(reinterpret_cast<const char *>(object.value.string),
                                  std::min<size_t>(object.length, max));
        for (wxUniChar c : text)
            if (units.size() < max) units += char16_t(c.GetValue() < 0x10000 ? c.GetValue() : '?');
    }
    return units;
}

bool IsText(const PSObject &object) {
    return PS_type(object) == kStringType || PS_type(object) == kUnicodeStringType;
}

// --- menus ---

PSNameId SetMenuItemOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(2)) return error;
    bool icon = PS_type(ps::operand(0)) == kStringType;
    int32_t base = icon ? 1 : 0;
    if (PSNameId error = ps::need(base + 2)) return error;
    if (PS_type(ps::operand(base)) != kIntegerType || !IsText(ps::operand(base + 1)))
        return PSErr.typecheck;
    Gui.pendingMenuIcon = icon ? ps::text(ps::operand(0)) : std::string();
    int32_t id = ps::integer(base);
    std::u16string path = Units(ps::operand(base + 1), kMenuPathMax);
    ps::pop(base + 2);
    char16_t separator = path.find(u'\n') != std::u16string::npos ? u'\n' : u'>';
    if (!path.empty() && path[0] == separator)
        SetContextMenuItem(path.substr(1), id);
    else if (wxTheFrame && wxTheFrame->GetMenuBar())
        SetMenuBarItem(wxTheFrame->GetMenuBar(), path, id);
    Gui.pendingMenuIcon.clear();
    return 0;
}

wxMenuBar *MenuBar() {
    return wxTheFrame ? wxTheFrame->GetMenuBar() : nullptr;
}

PSNameId CheckMenuItem(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType, kIntegerType})) return error;
    bool checked = ps::operand(1).value.boolean;
    int32_t id = ps::integer(0);
    ps::pop(2);
    wxMenu *menu = nullptr;
    wxMenuItem *item = MenuBar() ? MenuBar()->FindItem(id, &menu) : nullptr;
    if (!item || !menu) {
        LogMessage("WARNING: Can't find menu item code in menu ...");
        return 0;
    }
    if (!item->IsCheckable()) {
        int position = -1;
        const wxMenuItemList &items = menu->GetMenuItems();
        for (int i = int(items.size()) - 1; i >= 0 && position < 0; --i)
            if (items[i] == item) position = i;
        if (position < 0) {
            LogMessage("WARNING: Can't find menu item in menu ...");
            return 0;
        }
        wxString label = item->GetItemLabel();
        menu->Destroy(item);
        item = menu->Insert(size_t(position), id, label, wxString(), wxITEM_CHECK);
    }
    item->Check(checked);
    return 0;
}

PSNameId EnableMenuItem(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    int32_t flag = ps::integer(1), id = ps::integer(0);
    ps::pop(2);
    wxMenuItem *item = MenuBar() ? MenuBar()->FindItem(id) : nullptr;
    if (item)
        item->Enable(flag != 0);
    else
        LogFormat("WARNING: attempt to enable item which doesn't exist ", "id=%d, flag=%d", id,
                  flag);
    return 0;
}

PSNameId DeleteMenuItem(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int32_t id = ps::integer(0);
    ps::pop(1);
    LogMessage("INFO: UNTESTED Deleting menu");
    wxMenu *menu = nullptr;
    if (wxMenuItem *item = MenuBar() ? MenuBar()->FindItem(id, &menu) : nullptr)
        menu->Destroy(item);
    for (auto &context : Gui.contextMenus) {
        if (wxMenuItem *item = context.menu->FindItem(id, &menu)) {
            menu->Destroy(item);
            LogMessage("INFO: Delete one in PopUp Menu");
        }
    }
    return 0;
}

PSNameId ModifyMenuItem(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    std::string text = ps::text(ps::operand(1));
    int32_t id = ps::integer(0);
    ps::pop(2);
    LogMessage("INFO: UNTESTED Modifying menu to ", text.c_str());
    if (wxMenuItem *item = MenuBar() ? MenuBar()->FindItem(id) : nullptr)
        item->SetItemLabel(LocalText(text));
    return 0;
}

PSNameId TrackMenuOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    std::string name = ps::text(ps::operand(1)).substr(0, 63);
    ps::pop(2);
    TrackMenu(name);
    return 0;
}

PSNameId GetMenuItem(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, ps::kAny})) return error;
    PSObject buffer = ps::operand(0);
    if (!IsText(buffer)) return PSErr.typecheck;
    if (buffer.flags & kPSNoWrite) return PSErr.invalidaccess;
    int32_t id = ps::integer(1);
    wxMenuItem *item = MenuBar() ? MenuBar()->FindItem(id) : nullptr;
    for (size_t i = 0; !item && i < Gui.contextMenus.size(); ++i)
        item = Gui.contextMenus[i].menu->FindItem(id);
    uint16_t copied = 0;
    if (item) {
        wxString label = item->GetItemLabel();
        if (PS_type(buffer) == kUnicodeStringType) {
            for (wxUniChar c : label)
                if (copied < buffer.length) buffer.value.unicode[copied++] = char16_t(c.GetValue());
        } else {
            std::string bytes = LocalBytes(label);
            copied = uint16_t(std::min<size_t>(bytes.size(), buffer.length));
            memcpy(buffer.value.string, bytes.data(), copied);
            LogMessage("INFO: getmenuitem retruns ", bytes.substr(0, copied).c_str());
        }
    }
    buffer.length = copied;
    ps::replace(2, buffer);
    return 0;
}

PSNameId SetMenuBitmapOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    std::string spec = ps::text(ps::operand(1));
    int32_t id = ps::integer(0);
    ps::pop(2);
    if (wxMenuItem *item = MenuBar() ? MenuBar()->FindItem(id) : nullptr) SetMenuBitmap(item, spec);
    return 0;
}

// --- standard dialogs ---
//
// A dialog's operands leave the stack before it shows: events that run PostScript while it is
// open may change the stack below, and the answer goes on top of what they left.

PSNameId MessageBoxOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kStringType, kStringType})) return error;
    int32_t style = ps::integer(2);
    wxString caption = LocalText(ps::text(ps::operand(1))),
             text = LocalText(ps::text(ps::operand(0)));
    ps::pop(3);
    int32_t buttons = style & 0xF, icon = style & 0xF0;
    long flags = 0;
    switch (buttons) {
    case 0:
        flags = wxOK;
        break;
    case 1:
    case 5:
        flags = wxOK | wxCANCEL;
        break;
    case 2:
    case 3:
        flags = wxYES_NO | wxCANCEL;
        break;
    case 4:
        flags = wxYES_NO;
        break;
    default:
        break;
    }
    flags |= icon == 0x10   ? wxICON_ERROR
             : icon == 0x20 ? wxICON_QUESTION
             : icon == 0x30 ? wxICON_EXCLAMATION
             : icon == 0x40 ? wxICON_INFORMATION
                            : 0;
    int answer = MessageBoxAnswer(text, caption, flags);
    bool retry = buttons == 2 || buttons == 5;
    int32_t result = 0;
    if (answer == wxID_YES)
        result = retry ? 4 : 6;
    else if (answer == wxID_OK)
        result = retry ? 4 : 1;
    else if (answer == wxID_NO)
        result = retry ? 5 : 7;
    else if (answer == wxID_CANCEL)
        result = buttons == 2 ? 3 : 2;
    return ps::push_integer(result);
}

PSNameId MessageBeep(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    ps::pop(1);
    wxBell();
    return 0;
}

// Copies a chosen path into the buffer operand (at most its length less one) and pushes the
// substring and true, or false alone.
PSNameId PushChoice(PSObject buffer, const wxString &chosen) {
    if (chosen.empty()) return ps::push_bool(false);
    std::string bytes = LocalBytes(chosen);
    size_t room = buffer.length ? buffer.length - 1u : 0u;
    buffer.length = uint16_t(std::min(bytes.size(), room));
    memcpy(buffer.value.string, bytes.data(), buffer.length);
    if (PSNameId error = ps::push_object(buffer)) return error;
    return ps::push_bool(true);
}

PSNameId ChooseFile(int code, ps::OperatorCall &);

PSNameId ChooseColor(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType})) return error;
    wxColourData data;
    data.SetColour(ColourOperands());
    for (int i = 0; i < 16; ++i)
        data.SetCustomColour(i, wxColour(uint8_t(16 * i), uint8_t(16 * i), uint8_t(16 * i)));
    ps::pop(3);
    wxColourDialog dialog(wxTheFrame, &data);
    if (dialog.ShowModal() != wxID_OK) return ps::push_bool(false);
    return PushChosenColour(dialog.GetColourData().GetColour());
}

PSNameId ChooseFolder(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kStringType})) return error;
    PSObject buffer = ps::operand(0);
    if (buffer.flags & kPSNoWrite) return PSErr.invalidaccess;
    if (buffer.length) buffer.value.string[0] = 0;
    wxDirDialog dialog(wxTheFrame, LocalText(ps::text(ps::operand(1))), wxString());
    ps::pop(2);
    return PushChoice(buffer, dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString());
}

PSNameId ChooseFile(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kStringType, kIntegerType, kStringType}))
        return error;
    PSObject buffer = ps::operand(0);
    if (buffer.flags & kPSNoWrite) return PSErr.invalidaccess;
    if (buffer.length) buffer.value.string[0] = 0;
    int32_t flags = ps::integer(1);
    long style = 0;
    if (code == kOpWxChooseFile) {
        style = flags;
    } else if ((flags & 0x20) || !(flags & 0x1000)) {
        style = wxFD_SAVE | ((flags & 0x2) ? wxFD_OVERWRITE_PROMPT : 0);
    } else {
        style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | ((flags & 0x200) ? wxFD_MULTIPLE : 0);
    }
    wxFileDialog dialog(wxTheFrame, LocalText(ps::text(ps::operand(3))), wxString(), wxString(),
                        ChooserWildcard(ps::text(ps::operand(2))), style);
    ps::pop(4);
    wxString chosen;
    if (dialog.ShowModal() == wxID_OK) {
        wxArrayString paths;
        if (style & wxFD_MULTIPLE) dialog.GetPaths(paths);
        chosen = paths.empty() ? dialog.GetPath() : paths[0];
    }
    return PushChoice(buffer, chosen);
}

// --- control bars and controls ---

PSNameId SetControlBar(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    PSObject templ = ps::operand(1);
    int32_t index = ps::integer(0);
    DialogTemplateHeader header;
    size_t first = 0;
    if (index >= 0 && index < kControlBarSlots &&
        !ReadDialogTemplateHeader(templ.value.string, templ.length, &header, &first))
        return PSErr.rangecheck;
    ps::pop(2);
    SetBar(index, templ.value.string, templ.length);
    return 0;
}

PSNameId ShowControlBar(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType, kIntegerType})) return error;
    bool show = ps::operand(1).value.boolean;
    int32_t index = ps::integer(0);
    ps::pop(2);
    show ? ShowBar(index) : HideBar(index);
    return 0;
}

PSNameId UpdateControlBars(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType})) return error;
    Gui.barAutoUpdate = ps::operand(0).value.boolean ? 1 : 0;
    ps::pop(1);
    if (Gui.barAutoUpdate) UpdateFrameLayout();
    return 0;
}

PSNameId SetControlFocusOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    SetControlFocus(ps::integer(0), ps::integer(1));
    ps::pop(2);
    return 0;
}

PSNameId ControlTextOp(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({ps::kAny, kIntegerType, kIntegerType})) return error;
    const PSObject &text = ps::operand(2);
    if (!IsText(text)) return PSErr.typecheck;
    int32_t bar = ps::integer(0), id = ps::integer(1);
    bool unicode = PS_type(text) == kUnicodeStringType;
    const void *bytes = unicode ? static_cast<const void *>(text.value.unicode) : text.value.string;
    int32_t length = text.length;
    ps::pop(3);
    if (code == kOpSetControlText)
        SetControlText(bar, id, bytes, length, unicode);
    else
        AddBarText(bar, id, bytes, length, unicode);
    return 0;
}

PSNameId ControlTextForAll(int, ps::OperatorCall &call) {
    if (PSNameId error = ps::check({ps::kArrayLike, kIntegerType, kIntegerType})) return error;
    PSObject procedure = ps::operand(2);
    int32_t bar = ps::integer(0), id = ps::integer(1);
    ps::pop(3);
    return BarTextForAll(bar, id, procedure, call);
}

PSNameId ControlWindow(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    ps::replace(1, PS_makeint(int32_t(GetBarWindowHandle(ps::integer(0)))));
    return 0;
}

PSNameId GetControlTextOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({ps::kAny, kIntegerType, kIntegerType})) return error;
    PSObject buffer = ps::operand(2);
    if (!IsText(buffer)) return PSErr.typecheck;
    if (buffer.flags & kPSNoWrite) return PSErr.invalidaccess;
    bool unicode = PS_type(buffer) == kUnicodeStringType;
    void *bytes = unicode ? static_cast<void *>(buffer.value.unicode) : buffer.value.string;
    int32_t length = GetControlText(ps::integer(0), ps::integer(1), bytes, buffer.length, unicode);
    buffer.length = uint16_t(std::clamp<int32_t>(length, 0, buffer.length));
    ps::replace(3, buffer);
    return 0;
}

PSNameId SetControlCheckOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType})) return error;
    SetControlCheck(ps::integer(0), ps::integer(1), ps::integer(2));
    ps::pop(3);
    return 0;
}

PSNameId GetControlCheckOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    ps::replace(2, PS_makeint(GetControlCheck(ps::integer(0), ps::integer(1))));
    return 0;
}

PSNameId ControlFlagOp(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType, kIntegerType, kIntegerType})) return error;
    bool on = ps::operand(2).value.boolean;
    int32_t bar = ps::integer(0), id = ps::integer(1);
    ps::pop(3);
    code == kOpSetControlVisible ? SetControlVisible(bar, id, on) : EnableControl(bar, id, on);
    return 0;
}

PSNameId SetWindowTitle(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    wxString title = LocalText(ps::text(ps::operand(1)));
    int32_t which = ps::integer(0);
    ps::pop(2);
    wxTopLevelWindow *window =
        which == -2 ? reinterpret_cast<wxTopLevelWindow *>(Gui.runningDialog) : wxTheFrame;
    if (window) window->SetTitle(title);
    return 0;
}

PSNameId UpdateControlTooltipOp(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType})) return error;
    UpdateControlTooltip(ps::integer(0), ps::integer(1));
    ps::pop(2);
    return 0;
}

// --- templates, mappings and retired operators ---

// template [tips] handler dialog -> ok; the template is read whole before any window exists.
PSNameId DialogOp(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::need(2)) return error;
    if (!ps::is_class(ps::operand(0), ps::kProc)) return PSErr.typecheck;
    bool tips = ps::is_class(ps::operand(1), ps::kProc);
    if (PSNameId error = ps::need(tips ? 3 : 2)) return error;
    PSObject templ = ps::operand(tips ? 2 : 1);
    if (PS_type(templ) != kStringType) return PSErr.typecheck;
    if (!DialogTemplateIsWhole(templ.value.string, templ.length)) return PSErr.rangecheck;
    PSObject handler = ps::operand(0);
    PSObject generator = tips ? ps::operand(1) : PS_makeobject(kNullType);
    ps::pop(tips ? 3 : 2);
    int32_t result =
        RunDialog(handler, templ.value.string, templ.length, generator, code == kOpDialogStar);
    return ps::push_bool(result != 0);
}

PSNameId DialogResourceForAll(int, ps::OperatorCall &call) {
    if (PSNameId error = ps::check({ps::kArrayLike, kStringType})) return error;
    PSObject procedure = ps::operand(1), templ = ps::operand(0);
    DialogTemplateHeader header;
    size_t at = 0;
    if (!ReadDialogTemplateHeader(templ.value.string, templ.length, &header, &at))
        return PSErr.rangecheck;
    std::vector<DialogTemplateItem> items(header.itemCount);
    for (auto &item : items)
        if (!ReadDialogTemplateItem(templ.value.string, templ.length, header.extended, at, &item,
                                    &at))
            return PSErr.rangecheck;
    ps::pop(2);
    const PSObject held[] = {procedure};
    for (const auto &item : items) {
        int32_t base = ps::operand_count();
        std::u16string title = item.title.isOrdinal ? std::u16string() : item.title.text;
        PSNameId error = PushUnicode(item.className);
        if (!error) error = PushUnicode(title);
        for (int32_t value :
             {item.id, int32_t(item.x), int32_t(item.y), int32_t(item.cx), int32_t(item.cy),
              int32_t(item.style), int32_t(item.exStyle), int32_t(item.helpId)})
            if (!error) error = ps::push_integer(value);
        if (error) {
            ps::pop_to(base);
            return error;
        }
        PSNameId result = 0;
        bool ends = call.ends(procedure, held, 1, &result);
        ps::pop_to(std::min(base, ps::operand_count()));
        if (ends) return result;
    }
    return 0;
}

PSNameId GuiMappings(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(2)) return error;
    // Entries 0-255 map bytes to units; entry 256 is the mode (0 code page, 1 byte remapping,
    // 2 UTF-8, 3 table). A: text read from controls, B: text put into them.
    for (ControlTextMappingTable *table : {&ControlTextMappingA, &ControlTextMappingB}) {
        PSObject object = PS_makeobject(kUnicodeStringType, kPSGlobal);
        object.length = 258;
        object.value.unicode = reinterpret_cast<char16_t *>(table->map);
        ps::push(object);
    }
    return 0;
}

PSNameId Ignored(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType})) return error;
    ps::pop(1);
    const char *name = code == kOpSetControlAppearance   ? "setcontrolappearance"
                       : code == kOpSetToolbarAppearance ? "settoolbarappearance"
                                                         : "ShowDocumentTabs";
    LogFormat("WARNING: ", "'%s' operator is ignored.", name);
    return 0;
}

// --- views, windows and panes ---

PSNameId SetEditingMode(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType})) return error;
    if (!Program().setEditingMode) return PSErr.unregistered;
    bool on = ps::operand(0).value.boolean;
    ps::pop(1);
    Program().setEditingMode(on);
    return 0;
}

PSNameId CurrentEditingMode(int, ps::OperatorCall &) {
    if (!Program().editingMode) return PSErr.unregistered;
    if (PSNameId error = ps::room(1)) return error;
    ps::push(PS_makebool(Program().editingMode()));
    return 0;
}

PSNameId DisplayDensity(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(2)) return error;
    wxSize ppi = wxGetDisplayPPI();
    ps::push(PS_makeint(ppi.GetWidth()));
    ps::push(PS_makeint(ppi.GetHeight()));
    return 0;
}

PSNameId Message(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kIntegerType, kIntegerType, kIntegerType}))
        return error;
    int32_t window = ps::integer(3), msg = ps::integer(2), wparam = ps::integer(1),
            lparam = ps::integer(0);
    bool post = code == kOpPostMessage;
    constexpr int32_t kCommand = 273;
    int32_t result = 0;
    if (msg == kCommand && wparam == 20009) {
        LogMessage("ERROR: ", "WM_COMMAND - IDM_EXIT");
        ExitFrame();
    } else if (!Program().viewMessage || !Program().viewMessage(post, msg, wparam)) {
        LogFormat("ERROR: ", "%s (%d, 0x%x, %d, %d); - DECLINED",
                  post ? "PostMessage" : "SendMessage", window, unsigned(msg), wparam, lparam);
        result = 1;
    }
    ps::replace(4, PS_makeint(result));
    return 0;
}

PSNameId NullWindow(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::room(1)) return error;
    LogMessage("ERROR: ", code == kOpParentWindow ? "PArent-Window returns NULL"
                                                  : "Document-Window returns NULL");
    ps::push(PS_makeint(0));
    return 0;
}

PSNameId MainWindow(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(1)) return error;
    ps::push(PS_makeint(int32_t(wxTheFrame ? platform::window_xid(wxTheFrame) : 0)));
    return 0;
}

PSNameId FileOp(int code, ps::OperatorCall &) {
    bool rename = code == kOpRenameFile;
    if (PSNameId error = rename ? ps::check({kStringType, kStringType}) : ps::check({kStringType}))
        return error;
    std::string first = ps::text(ps::operand(rename ? 1 : 0)),
                second = rename ? ps::text(ps::operand(0)) : "";
    NormalizePath(first.data());
    NormalizePath(second.data());
    ps::pop(rename ? 2 : 1);
    int done =
        rename ? RenameFileRetry(first.c_str(), second.c_str()) : DeleteFileRetry(first.c_str());
    if (!done) return PSErr.undefinedfilename;
    return 0;
}

PSNameId ProgName(int, ps::OperatorCall &) {
    return ps::push_string(ModulePath(), true);
}

PSNameId ResetPerspective(int, ps::OperatorCall &) {
    if (wxTheFrame) wxTheFrame->ResetPerspective();
    return 0;
}

PSNameId ShowPanel(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kBooleanType, kStringType})) return error;
    bool show = ps::operand(1).value.boolean;
    std::string name = ps::text(ps::operand(0));
    ps::pop(2);
    if (wxTheFrame) wxTheFrame->ShowPane(name.c_str(), show);
    return 0;
}

PSNameId IsShownPanel(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(1)) return error;
    const PSObject &top = ps::operand(0);
    std::string name;
    if (PS_type(top) == kIntegerType)
        name = "toolbar_" + std::to_string(top.value.integer);
    else if (PS_type(top) == kStringType)
        name = ps::text(top);
    else
        return PSErr.typecheck;
    ps::replace(1, PS_makebool(!wxTheFrame || wxTheFrame->IsPaneShown(name.c_str())));
    return 0;
}

PSNameId ProgressMessage(int, ps::OperatorCall &) {
    if (PSNameId error = ps::need(2)) return error;
    const PSObject &top = ps::operand(0);
    if (PS_type(ps::operand(1)) != kStringType ||
        (PS_type(top) != kBooleanType && PS_type(top) != kIntegerType))
        return PSErr.typecheck;
    std::string text = ps::text(ps::operand(1));
    PSObject what = top;
    ps::pop(2);
    if (PS_type(what) == kIntegerType) {
        ProgressUpdate(text.c_str(), what.value.integer);
    } else if (what.value.boolean) {
        ProgressStart(text.c_str());
    } else {
        ProgressUpdate(text.c_str(), 1000);
        ProgressFinish();
    }
    return 0;
}

PSNameId ScreenSize(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(2)) return error;
    wxSize size = wxTheFrame ? wxTheFrame->GetClientSize() : wxSize(0, 0);
    ps::push(PS_makeint(size.GetWidth()));
    ps::push(PS_makeint(size.GetHeight()));
    return 0;
}

PSNameId SelectVisibleSourceWindow(int, ps::OperatorCall &) {
    if (!Program().selectVisibleSource) return PSErr.unregistered;
    Program().selectVisibleSource();
    return 0;
}

PSNameId LaunchDefault(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    std::string path = ps::text(ps::operand(1));
    NormalizePath(path.data());
    ps::replace(2, PS_makebool(wxLaunchDefaultApplication(LocalText(path))));
    return 0;
}

// archive target flags wxunzip -> count; url path flags wxget -> count
PSNameId ArchiveOp(int code, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kStringType, kIntegerType})) return error;
    std::string first = ps::text(ps::operand(2)), path = ps::text(ps::operand(1));
    int32_t flags = ps::integer(0);
    ps::pop(3);
    NormalizePath(path.data());
    if (code == kOpWxUnzip) {
        NormalizePath(first.data());
        return ps::push_integer(wxUnzip(first, path, flags));
    }
    return ps::push_integer(wxGet(first, path, flags));
}

// smartshell (command) and smartshell* (command code), which tells the running dialog with code
// 1 as OK (5100), 2 as Cancel (5101), any other as it is, once the command ended.
PSNameId SmartShell(int code, ps::OperatorCall &) {
    bool notice = code == kOpSmartShellStar;
    if (PSNameId error = notice ? ps::check({kStringType, kIntegerType}) : ps::check({kStringType}))
        return error;
    if (!wxTheConsole) return PSErr.undefinedresult;
    std::string command = ps::text(ps::operand(notice ? 1 : 0));
    std::string folder = Program().commandFolder ? Program().commandFolder() : "";
    if (notice) {
        int32_t completion = ps::integer(0);
        completion = completion == 1 ? kOkId : completion == 2 ? kCancelId : completion;
        int window = Gui.runningDialog ? Gui.runningDialog->GetId() : 0;
        wxTheConsole->QueueCommandFor(command, window, completion, folder);
    } else {
        wxTheConsole->QueueCommand(command, folder);
    }
    ps::pop(notice ? 2 : 1);
    if (wxTheFrame) wxTheFrame->ShowPane("Console", true);
    if (Program().shellFocusesConsole) wxTheConsole->SetFocus();
    return 0;
}

PSNameId Execute(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType, kIntegerType})) return error;
    std::string command = ps::text(ps::operand(1));
    int32_t pid = 0;
    if (StartCommandLine(command, false, &pid)) pid = 0;
    ps::replace(2, PS_makeint(pid));
    return 0;
}

// --- the alarm button ---

PSNameId ShowAlarmButton(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType, kStringType, kStringType})) return error;
    int32_t id = ps::integer(2);
    std::string label = ps::text(ps::operand(1)), tip = ps::text(ps::operand(0));
    ps::pop(3);
    MyStatusBar *bar = wxTheFrame ? wxTheFrame->StatusBar() : nullptr;
    if (!bar) return 0;
    auto *button = new QORButton(bar, id, LocalText(label), wxDefaultPosition, wxSize(32, 28), 0);
    if (!tip.empty()) button->SetToolTip(LocalText(tip.substr(0, kTooltipMax)));
    if (!bar->AddFieldControl(button)) button->Destroy();
    return 0;
}

PSNameId HideAlarmButton(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kIntegerType})) return error;
    int32_t id = ps::integer(0);
    ps::pop(1);
    if (MyStatusBar *bar = wxTheFrame ? wxTheFrame->StatusBar() : nullptr)
        bar->RemoveFieldControl(id);
    return 0;
}

// --- system facts ---

PSNameId FontFaceForAllOp(int, ps::OperatorCall &call) {
    if (PSNameId error = ps::check({ps::kArrayLike, kBooleanType})) return error;
    PSObject procedure = ps::operand(1);
    bool fixed = ps::operand(0).value.boolean;
    ps::pop(2);
    return FontFaceForAll(fixed, procedure, call);
}

PSNameId IpcServiceName(int, ps::OperatorCall &) {
    return ps::push_string(DdeServiceName, true);
}

PSNameId SystemType(int, ps::OperatorCall &) {
    return ps::push_name(Win32Name, false);
}

int32_t Revision() {
    int major, minor;
    platform::system_version(&major, &minor);
    return minor * 256 + major;
}

PSNameId RevisionOp(int, ps::OperatorCall &) {
    return ps::push_integer(Revision());
}

struct GuiRow {
    const char *name;
    ps::Handler handler;
    PSOperatorAccess access;
    uint32_t programs;
};
#define PSWINGUI_ROW(code, name, handler, access, programs) {name, handler, kPS##access, programs},
constexpr GuiRow kGuiRows[] = {PSWINGUI_OPERATORS(PSWINGUI_ROW)};
#undef PSWINGUI_ROW

// A program's table: its rows renumbered, and the place in the list of each code.
struct GuiTable {
    PSOperatorEntry rows[kPSWinGuiCount + 1] = {};
    int listIndex[kPSWinGuiCount] = {};
    int count = 0;
};

constexpr GuiTable TableOf(uint32_t program) {
    GuiTable table;
    for (int i = 0; i < kPSWinGuiCount; ++i) {
        if (!(kGuiRows[i].programs & program)) continue;
        table.rows[table.count] = {uint32_t(table.count), kGuiRows[i].name, kGuiRows[i].access};
        table.listIndex[table.count++] = i;
    }
    table.rows[table.count] = {0, nullptr};
    return table;
}

template <uint32_t Program> constexpr GuiTable kGuiTable = TableOf(Program);
static_assert(kGuiTable<kGuiVelora>.count == 66 && kGuiTable<kGuiCarvex>.count == 66);
static_assert(kGuiTable<kGuiDorvin>.count == 64);
static_assert(PS_misfitrow(kGuiTable<kGuiVelora>.rows) < 0 &&
              PS_misfitrow(kGuiTable<kGuiDorvin>.rows) < 0);

int PSWinGui_Init() {
    GUI_Parameters_Init();
    CheckStateImages_Init();
    for (auto &slot : Gui.slots)
        slot = ControlBarSlot{};
    PS_registeroptint("MenuBitmapSize", &Gui.menuBitmapSize);
    Win32Name = PS_nameid("Win32", kPSNameKeep);
    int major, minor;
    platform::system_version(&major, &minor);
    LogFormat("INFO: wxGetOsVersion - ", "Major=%d, Minor=%d", major, minor);
    PSObject revision = PS_makeint(minor * 256 + major);
    if (PSStatusDict)
        // made with room for it; an overflow logs
        (void)PS_def(PSStatusDict, PS_namekey(PS_nameid("revision", kPSNameKeep)), &revision);
    return 0;
}

template <uint32_t Program>
PSNameId PSWinGui_Dispatch(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(node, op, [code](ps::OperatorCall &call) -> PSNameId {
        if (code < 0 || code >= kGuiTable<Program>.count) return PSErr.unregistered;
        int row = kGuiTable<Program>.listIndex[code];
        return kGuiRows[row].handler(row, call);
    });
}

template <uint32_t Program> PSOperatorModule GuiModuleOf() {
    return {kGuiTable<Program>.rows,
            PSWinGui_Init,
            PSWinGui_Dispatch<Program>,
            nullptr,
            nullptr,
            nullptr};
}

} // namespace

PSNameId PushUnicode(const std::u16string &text) {
    if (text.size() > size_t(kPSMaxLength)) return PSErr.limitcheck;
    PSObject object = PS_makeobject(kUnicodeStringType, PS_newflags());
    object.level = PS_newlevels();
    object.length = uint16_t(text.size());
    object.value.unicode =
        static_cast<char16_t *>(PS_alloc(sizeof(char16_t), uint32_t(text.size() + 1)));
    if (!object.value.unicode) return PSErr.VMerror;
    memcpy(object.value.unicode, text.data(), text.size() * sizeof(char16_t));
    return ps::push_object(object);
}

PSOperatorModule PSWinGui_Module(uint32_t program) {
    switch (program) {
    case kGuiDorvin:
        return GuiModuleOf<kGuiDorvin>();
    case kGuiCarvex:
        return GuiModuleOf<kGuiCarvex>();
    default:
        return GuiModuleOf<kGuiVelora>();
    }
}

const PSOperatorEntry *GuiOperatorTable(uint32_t program) {
    return PSWinGui_Module(program).names;
}
