// What the GUI module's parts share: the control-bar slots, the text mappings, the context
// menus, and the routines of menus, control bars, control values and icons that the
// operators call. GUI thread only.
#pragma once

#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "platform/wx/text_lines.h"
#include "shell/shell.h"

#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/string.h>

#include <cstdint>
#include <string>
#include <vector>

class PSDialog;
class wxAuiToolBar;
class wxDialog;
class wxImageList;
class wxMenu;
class wxMenuBar;
class wxMenuItem;
class wxWindow;

inline constexpr int kControlBarSlots = 64;
inline constexpr int kStatusBarIndex = 64; // this index and above: the status bar
inline constexpr int kOkId = 5100, kCancelId = 5101;
inline constexpr int kMenuPathMax = 127;
inline constexpr int kTooltipMax = 255;
inline constexpr int kTreeTextMax = 235;
inline constexpr int kControlTextMax = 1023; // units of one text conversion
inline constexpr int kContextMenusMax = 128;

struct ControlBarSlot {
    std::string templ; // the slot's copy of its template
    int32_t kind = 0;  // 0 dialog bar, 1 toolbar, 11 adjusted toolbar
    wxWindow *window = nullptr;
};

struct GuiState {
    ControlBarSlot slots[kControlBarSlots];
    int32_t barAutoUpdate = 1;
    int32_t menuBitmapSize = 24;
    wxDialog *runningDialog = nullptr; // the modal template dialog being run
    wxMenu *lastMenu = nullptr;
    std::string pendingMenuIcon;
    wxImageList *checkStateImages = nullptr;
    struct ContextMenu {
        std::u16string name;
        wxMenu *menu;
    };
    std::vector<ContextMenu> contextMenus;
    wxAuiToolBar *currentToolbar = nullptr;
};
extern GuiState Gui;

// Starts the program of a command line split with the Windows rules, with the words as its
// argv (an unclosed first quote: the text after it is the program), waiting for its end when
// wait is set: 0 with its process id, or the errno value of the failed start.
int StartCommandLine(const std::string &command, bool wait, int32_t *pid);

// Downloads: the bytes written with the progress dialog (flag 2), the bytes of a registry
// script (no path; flag 1 applies it once the user agrees), else 0. Only a whole 2xx reply
// counts; anything else leaves the file as it was.
int32_t wxGet(const std::string &url, const std::string &path, int32_t flags);
// 1 when the script was read, 0 when it lacks the registry editor's header.
int32_t ApplyRegistryScript(const char *text, size_t length);
// The number of entries read; flag 1 writes every file straight into the target.
int32_t wxUnzip(const std::string &archive, const std::string &target, int32_t flags);

// Menus.
int SetMenuBarItem(wxMenuBar *bar, const std::u16string &path, int32_t id);
int SetContextMenuItem(const std::u16string &path, int32_t id);
wxMenu *FindContextMenu(const std::u16string &name);
void TrackMenu(const std::string &name);

// Icons.
wxImage LoadIconImage(const char *category, const std::string &spec);
void SetMenuBitmap(wxMenuItem *item, const std::string &spec);
void CheckStateImages_Init();

// Control bars.
void SetBar(int32_t index, unsigned char *templ, size_t count);
void ShowBar(int32_t index);
void ToggleBar(int32_t a, int32_t b);
void HideBar(int32_t index);
void UpdateFrameLayout();
intptr_t GetBarWindowHandle(int32_t index);
std::string ControlBarTips(int32_t slot, int32_t id);
void UpdateControlTooltip(int32_t bar, int32_t id);
wxWindow *BarWindow(int32_t bar);
// Creates the dialog bars whose templates came while the frame was hidden.
void CreatePendingBars();
// Where a pop-up panel goes: next to the tool that opened it, else at the pointer.
wxPoint Adjust_Panel(wxWindow *window);
bool ShowWithAdjust(PSDialog *dialog, bool show);
void SetBarTooltips(int32_t slot);
void DialogTooltips(PSDialog *dialog);
void DialogTooltipFor(PSDialog *dialog, wxWindow *control, int32_t id);
// The command routine of template dialogs: runs the dialog's handler with the id, or sends
// "ControlBar" for a dialog bar; ids 1 and 2 end a modal dialog (1 with OK) or hide a bar.
void ControlBar(PSDialog *dialog, int32_t id);
// The toolkit style of a template's edit control.
long TextControlStyle(uint32_t style);

// Control values.
void SetControlText(int32_t bar, int32_t id, const void *text, int32_t length, bool unicode);
void AddBarText(int32_t bar, int32_t id, const void *text, int32_t length, bool unicode);
int32_t GetControlText(int32_t bar, int32_t id, void *buffer, int32_t length, bool unicode);
void SetControlCheck(int32_t bar, int32_t id, int32_t state);
int32_t GetControlCheck(int32_t bar, int32_t id);
void SetControlVisible(int32_t bar, int32_t id, bool show);
void EnableControl(int32_t bar, int32_t id, bool enable);
void SetControlFocus(int32_t bar, int32_t id);
PSNameId BarTextForAll(int32_t bar, int32_t id, const PSObject &procedure, ps::OperatorCall &call);
// The text a control gets from an 8-bit or 16-bit PostScript text under table B.
std::u16string TextIntoControl(const void *text, int32_t length, bool unicode);
// A control's text as PostScript gets it under table A: the count written into buffer.
int32_t TextOutOfControl(const wxString &text, void *buffer, int32_t length, bool unicode);
