// Tansyl's windows for windowed programs (libtansylgui.so): the window classes
// that dialogs create by name, and the message window "QOR:Message" that shows
// the shared message ring as coloured lines, newest at the bottom.
#pragma once

#include "tansyl/tansyl.h"

#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <string>
#include <vector>

// A window class: makes a window of the class as a child of parent.
using TNSWindowFactory = wxWindow *(*)(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                       const wxSize &size, long style);

// Names are compared without case. Registering a name twice fails.
bool TNSRegisterWindowClass(const wxString &name, TNSWindowFactory factory);
bool TNSUnregisterWindowClass(const wxString &name);
// Null when no class of that name is registered.
wxWindow *TNSCreateWindow(const wxString &class_name, wxWindow *parent, wxWindowID id = wxID_ANY,
                          const wxPoint &pos = wxDefaultPosition,
                          const wxSize &size = wxDefaultSize, long style = 0);

inline constexpr const char *kMessageWindowClass = "QOR:Message";

// A copy of a ring text that TNSGetMessages gave, bounded by the slot's size.
std::string RingText(const char *text);

// Registers "QOR:Message" and loads the colour table from the user profile;
// 1, or 0 after telling the user. Done when the library is loaded.
int RegisterMessageWindowClass(void *module);
void UnregisterMessageWindowClass();

// Commands of the message window's context menu.
inline constexpr int kMsgCmdExit = 101;
inline constexpr int kMsgCmdTop = 103;
inline constexpr int kMsgCmdChooseFont = 104;
inline constexpr int kMsgCmdCopyAll = 203;
inline constexpr int kMsgCmdCopyRecent = 204;
inline constexpr int kMsgCmdSaveAll = 205;
inline constexpr int kMsgCmdSaveRecent = 206;
inline constexpr int kMsgCmdColor = 300;     // + colour table entry
inline constexpr int kMsgCmdColorLast = 555; // entry 255
inline constexpr int kMsgCmdDelay = 1000;    // + refresh delay in milliseconds
inline constexpr int kMsgCmdDelayFirst = 1016;
inline constexpr int kMsgCmdDelayLast = 1400;

struct MessageWindowRecord {
    TNSMessageCounters *counters = nullptr;
    int delay = 100; // refresh period, milliseconds
    int char_width = 1;
    int line_height = 1; // text height plus external leading
    int text_height = 1;
    int client_width = 0;
    int client_height = 1;
    int vertical_range = 1;
    int vertical_position = 0;
    int horizontal_range = 1;
    int horizontal_position = 0;
    int columns = 80; // width of a line in columns
    int last_vertical_step = 0;
    int last_horizontal_step = 0;
};

class MessageWindow : public wxWindow {
  public:
    MessageWindow(wxWindow *parent, wxWindowID id = wxID_ANY,
                  const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                  long style = 0);

    // Draws the view as the paint handler does; also resets the ring's added,
    // warnings and errors counters, as the messages have been seen.
    void PaintMessages(wxDC &dc);

    // All or the recent messages (those of the newest message's program),
    // oldest first.
    static std::vector<std::string> MessageTexts(bool recent);
    // Puts them on the clipboard, each followed by a newline; false when the
    // user gave up.
    bool CopyMessages(bool recent);
    // Writes them to a file, each followed by a newline; false when it can't
    // be written.
    static bool SaveMessages(const wxString &path, bool recent);

    // The context menu as it stands (check marks, colours); the caller owns it.
    wxMenu *CreateContextMenu() const;

    bool SetFont(const wxFont &font) override;
    // Takes a font the user chose and writes it to the settings.
    void StoreFont(const wxFont &font);
    // Takes a colour for entry index and writes it to the settings.
    void StoreColor(int index, const wxColour &colour);
    // Sets the refresh delay, writes it to the settings and restarts the timer.
    void SetDelay(int milliseconds);

    const MessageWindowRecord &Record() const { return record_; }
    const wxTimer &RefreshTimer() const { return timer_; }

  private:
    void RecomputeRanges();
    // Scrolls to the newest message when messages were added since the last paint.
    bool FollowNewMessages();
    // Line, page, thumb, top or bottom scrolls of one scroll bar; the thumb
    // gives the position of thumb scrolls.
    void ScrollView(int orientation, wxEventType type, int thumb);
    void StartTimer();

    void OnSize(wxSizeEvent &event);
    void OnPaint(wxPaintEvent &event);
    void OnTimer(wxTimerEvent &event);
    void OnKeyDown(wxKeyEvent &event);
    void OnRightDown(wxMouseEvent &event);
    void OnScroll(wxScrollWinEvent &event);
    void OnClose(wxCloseEvent &event);
    void OnCommand(wxCommandEvent &event);

    MessageWindowRecord record_;
    wxTimer timer_;
};
