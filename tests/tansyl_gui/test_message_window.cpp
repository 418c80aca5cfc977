/*
 * Drives the message window through real messages, events and menus, and checks what it shows,
 * copies, saves and stores. Messages go into the shared ring with TNSMessage; the window's refresh
 * timer picks them up, classifies them in place and paints them in the colour their kind has in
 * the global table message_colors. The fixture writes the profile and registers the window class
 * before each test body, and the table has its colours by then. Tests read the window's state
 * through Record(), or look at pixels in a drawn bitmap or a screen shot. Since painting and the
 * timer depend on events, a test pumps them until the state it waits for is reached.
 */
#include "message_window_fixture.h"

#include <wx/clipbrd.h>
#include <wx/uiaction.h>

namespace {

// One message with its expected look on screen and its expected form in the ring.
struct ShownMessage {
    const char *text;
    // 0 leaves the choice to the window, which goes by the text. A low byte of 0xFF means that the
    // upper three bytes are the colour itself: 0x336699FF gives 0x33, 0x66, 0x99.
    int kind;
    wxColour colour;
    const char *stored; // the ring's text after the window classified it
    // The byte the ring keeps just before the text. 1 to 5 are the built-in kinds, 6 is the first
    // table entry a colour code adds, and 0xFF marks a colour chosen by the writer.
    int stored_kind;
};

// Oldest first; the newest ends at the bottom line.
const ShownMessage kShown[] = {
    {"velora: plain text", kTNSKindPlain, wxColour(0, 0, 0), "velora: plain text", 1},
    {"velora: running tex", kTNSKindRun, wxColour(0, 0, 255), "velora: running tex", 2},
    {"velora: tex finished", kTNSKindFinished, wxColour(128, 64, 64), "velora: tex finished", 3},
    {"velora: WARNING: font", kTNSKindWarning, wxColour(0, 255, 0), "velora: WARNING: font", 4},
    {"velora: ERROR: no file", kTNSKindError, wxColour(255, 0, 0), "velora: ERROR: no file", 5},
    {"Overfull \\hbox in line 3", 0, wxColour(0, 255, 0), "Overfull \\hbox in line 3", 4},
    {"! Undefined control sequence.", 0, wxColour(255, 0, 0), "! Undefined control sequence.", 5},
    {"palisk: a Warning seen", 0, wxColour(0, 255, 0), "palisk: a Warning seen", 4},
    {"palisk: nothing to see", 0, wxColour(0, 0, 0), "palisk: nothing to see", 1},
    {"\x1b"
     "0,128,0Cgreen by code",
     0, wxColour(0, 128, 0), "green by code", 6},
    {"coloured by the writer", static_cast<int>(0x336699FFu), wxColour(0x33, 0x66, 0x99),
     "coloured by the writer", 0xFF},
};

TEST_F(MessageWindowTest, EachKindShowsInItsColourOnScreen) {
    for (const ShownMessage &m : kShown)
        TNSMessage("", m.text, m.kind);
    MessageWindow *window = open();
    ASSERT_NE(window, nullptr);
    int count = static_cast<int>(std::size(kShown));
    // Each message needs a line of its own in view, because the loop below looks at count lines
    // from the bottom up.
    ASSERT_GT(window->GetClientSize().y / window->Record().line_height, count);

    wxImage screen = on_screen(window);
    wxImage bitmap = rendered(window);
    ASSERT_TRUE(screen.IsOk());
    // The screen shot shows what reached the X server and the bitmap what the paint code draws, so
    // both have to pass the same checks.
    for (const wxImage &image : {screen, bitmap}) {
        for (int k = 0; k < count; ++k) {
            const ShownMessage &m = kShown[count - 1 - k];
            auto [top, bottom] = line_rows(window, k);
            SCOPED_TRACE(m.stored);
            // Pixels are matched exactly, so the blended edges of letters don't count; the bold
            // test font leaves enough solid ones.
            EXPECT_GT(pixels(image, m.colour, top, bottom), 20);
            // Several entries share a colour, such as the three black ones, and those must not be
            // counted against each other.
            for (const ShownMessage &other : kShown)
                if (other.colour != m.colour) {
                    EXPECT_EQ(pixels(image, other.colour, top, bottom), 0);
                }
        }
    }

    const char *texts[std::size(kShown)];
    ASSERT_EQ(TNSGetMessages(texts, count), count);
    for (int k = 0; k < count; ++k) {
        // TNSGetMessages returns the newest first, the same order as the lines from the bottom.
        const ShownMessage &m = kShown[count - 1 - k];
        EXPECT_STREQ(texts[k], m.stored);
        EXPECT_EQ(kind_byte(texts[k]), m.stored_kind) << m.stored;
    }
    // The code's colour joined the table; painting marked the messages seen.
    EXPECT_EQ(message_colors.count, 7);
    // Entries 0 to 5 were there before, so the code's green takes entry 6. The writer's own
    // 0x336699 adds no entry, or the count would be 8.
    EXPECT_EQ(message_colors.colors[6], message_rgb(0, 128, 0));
    EXPECT_EQ(TNSMsgInfo()->added, 0);
    EXPECT_EQ(TNSMsgInfo()->warnings, 0);
    EXPECT_EQ(TNSMsgInfo()->errors, 0);
}

TEST_F(MessageWindowTest, ColourCodes) {
    // A code is an escape character, up to three numbers and a C. It is cut out wherever it
    // stands, and its colour applies to the whole message. Numbers above 255 are clamped and
    // missing ones are 0, so 999,7 gives 255, 7, 0. The literals are split after \x1b because the
    // digits that follow would be read as part of the escape.
    struct Case {
        const char *text, *stored;
        MessageColor colour;
    } cases[] = {
        {"\x1b"
         "0,128,0Cgreen",
         "green", message_rgb(0, 128, 0)},
        {"pre \x1b"
         "10,20,30Cpost",
         "pre post", message_rgb(10, 20, 30)},
        {"\x1b"
         "999,7Cclamped",
         "clamped", message_rgb(255, 7, 0)},
        // A code that names no colour goes; the patterns classify the rest.
        {"\x1b"
         "1,2,3XError here",
         "Error here", message_rgb(255, 0, 0)},
        {"cut at the end \x1b"
         "1,2",
         "cut at the end ", message_rgb(0, 0, 0)},
        // Black by code is a kind of its own, not "unclassified".
        {"\x1b"
         "0,0,0CWarning in black",
         "Warning in black", message_rgb(0, 0, 0)},
    };
    for (const Case &c : cases) {
        TNSMessage("", c.text, 0);
        const char *text[1];
        ASSERT_EQ(TNSGetMessages(text, 1), 1);
        // message_classify rewrites the text in place and sets the byte before it, so it needs a
        // writable pointer to the slot.
        char *slot = const_cast<char *>(text[0]);
        int kind = message_classify(slot);
        EXPECT_STREQ(slot, c.stored);
        // 0 is the mark for a message not yet classified, so no result may be 0, not even black.
        EXPECT_NE(kind, 0);
        EXPECT_EQ(kind_byte(slot), kind);
        EXPECT_EQ(message_color_of(slot), c.colour) << c.stored;
    }
}

TEST_F(MessageWindowTest, FullTableTakesThePlainKind) {
    // The free entries get colours that differ from the 9,9,9 asked for below, so the new colour
    // can't match one of them.
    for (int i = message_colors.count; i < kMessageColorCapacity; ++i)
        message_colors.colors[i] = message_rgb(i, 1, 1);
    message_colors.count = kMessageColorCapacity;
    TNSMessage("",
               "\x1b"
               "9,9,9Cnew colour",
               0);
    const char *text[1];
    ASSERT_EQ(TNSGetMessages(text, 1), 1);
    // With no room for another entry the message takes the plain kind, and the count stays within
    // the table.
    EXPECT_EQ(message_classify(const_cast<char *>(text[0])), kTNSKindPlain);
    EXPECT_EQ(message_colors.count, kMessageColorCapacity);
}

TEST_F(MessageWindowTest, FollowsNewMessagesUnlessNoneArrive) {
    for (int i = 0; i < 4; ++i)
        TNSMessage("", ("old " + std::to_string(i)).c_str(), kTNSKindPlain);
    MessageWindow *window = open(wxSize(500, 120));
    // r refers to the window's own record, so later reads see what the timer and the commands
    // change.
    const MessageWindowRecord &r = window->Record();
    int lines = r.client_height / r.line_height;
    ASSERT_GE(lines, 2);

    for (int i = 0; i < 30; ++i)
        TNSMessage("", ("new " + std::to_string(i)).c_str(), kTNSKindPlain);
    TNSMessage("", "velora: ERROR: newest", kTNSKindError);
    int held = TNSMsgInfo()->held;
    // The range is the number of messages that don't fit in the view: 40 held and 5 lines would
    // give 35. A position equal to the range shows the newest message, and added drops to 0 once
    // the messages have been painted.
    ASSERT_TRUE(pump_until([&] {
        return r.vertical_range == held - lines && r.vertical_position == r.vertical_range &&
               TNSMsgInfo()->added == 0;
    })) << r.vertical_position
        << " " << r.vertical_range << " " << held - lines << " " << TNSMsgInfo()->added << " "
        << r.client_height << " " << lines;
    window->Update();
    auto [top, bottom] = line_rows(window, 0);
    EXPECT_GT(pixels(on_screen(window), wxColour(255, 0, 0), top, bottom), 20);

    // The user scrolls to the oldest messages; the view stays there.
    command(window, kMsgCmdTop);
    EXPECT_EQ(r.vertical_position, 0);
    // Four refresh periods let the timer fire several times; with nothing new, it must leave the
    // user's position alone.
    pump(4 * r.delay);
    EXPECT_EQ(r.vertical_position, 0);

    TNSMessage("", "one more", kTNSKindPlain);
    // A single new message is enough to bring the view back down to the newest.
    EXPECT_TRUE(pump_until([&] { return r.vertical_position == r.vertical_range; }))
        << r.vertical_position << " " << r.vertical_range << " " << TNSMsgInfo()->added;
    EXPECT_EQ(r.vertical_range, held + 1 - lines);
}

TEST_F(MessageWindowTest, KeysAndScrollBarsMoveTheView) {
    for (int i = 0; i < 60; ++i)
        TNSMessage("", ("line " + std::to_string(i)).c_str(), kTNSKindPlain);
    MessageWindow *window = open(wxSize(300, 200));
    const MessageWindowRecord &r = window->Record();
    int lines = r.client_height / r.line_height;
    int range = r.vertical_range;
    ASSERT_EQ(range, TNSMsgInfo()->held - lines);
    // The step to the right below moves by 8, so there must be at least that much to scroll.
    ASSERT_GE(r.horizontal_range, 8);

    // Each step starts where the one before ended, so their order matters. From range, Up gives
    // range - 1 and Page Up takes off another lines. Down at the end, Up at the top and Left at
    // the left edge change nothing.
    struct Step {
        int key;
        int vertical, horizontal;
    } steps[] = {
        {WXK_END, range, 0},      {WXK_DOWN, range, 0},
        {WXK_UP, range - 1, 0},   {WXK_PAGEUP, range - 1 - lines, 0},
        {WXK_HOME, 0, 0},         {WXK_UP, 0, 0},
        {WXK_PAGEDOWN, lines, 0}, {WXK_RIGHT, lines, 8},
        {WXK_LEFT, lines, 0},     {WXK_LEFT, lines, 0},
    };
    for (const Step &s : steps) {
        wxKeyEvent key(wxEVT_KEY_DOWN);
        key.m_keyCode = s.key;
        // The event goes straight to the handler, so the test doesn't depend on which window has
        // the keyboard focus.
        window->GetEventHandler()->ProcessEvent(key);
        EXPECT_EQ(r.vertical_position, s.vertical) << s.key;
        EXPECT_EQ(r.horizontal_position, s.horizontal) << s.key;
    }

    // These go on from the last key step. A thumb position of 100000 is cut to range. Sideways a
    // line is 1 and a page 8, so the position goes from 0 to 1 to 9. Moving one bar leaves the
    // other where it was.
    struct Scroll {
        wxEventType type;
        int orientation, position;
        int vertical, horizontal;
    } scrolls[] = {
        {wxEVT_SCROLLWIN_THUMBTRACK, wxVERTICAL, 5, 5, 0},
        {wxEVT_SCROLLWIN_THUMBRELEASE, wxVERTICAL, 100000, range, 0},
        {wxEVT_SCROLLWIN_LINEDOWN, wxHORIZONTAL, 0, range, 1},
        {wxEVT_SCROLLWIN_PAGEDOWN, wxHORIZONTAL, 0, range, 9},
        {wxEVT_SCROLLWIN_BOTTOM, wxHORIZONTAL, 0, range, r.horizontal_range},
        {wxEVT_SCROLLWIN_TOP, wxVERTICAL, 0, 0, r.horizontal_range},
    };
    for (const Scroll &s : scrolls) {
        wxScrollWinEvent scroll(s.type, s.position, s.orientation);
        window->GetEventHandler()->ProcessEvent(scroll);
        EXPECT_EQ(r.vertical_position, s.vertical);
        EXPECT_EQ(r.horizontal_position, s.horizontal);
        // The scroll bar itself has to agree with the record.
        EXPECT_EQ(window->GetScrollPos(s.orientation),
                  s.orientation == wxVERTICAL ? s.vertical : s.horizontal);
    }
}

// Failures come back as text in parentheses that no test expects, so a comparison fails and shows
// the reason, and a polling caller simply tries again. The clipboard is closed before returning,
// whether or not there was text.
std::string clipboard_text() {
    wxTextDataObject data;
    if (!wxTheClipboard->Open()) return "(clipboard not open)";
    bool got = wxTheClipboard->GetData(data);
    wxTheClipboard->Close();
    return got ? data.GetText().utf8_string() : "(no text)";
}

TEST_F(MessageWindowTest, CopyPutsTheMessagesOnTheClipboardOldestFirst) {
    for (const char *text :
         {"dorvin: one", "dorvin: two", "velora2: other", "velora: a", "velora: b", "velora: c"})
        TNSMessage("", text, kTNSKindPlain);
    MessageWindow *window = open();
    std::string all;
    std::vector<std::string> held = messages();
    // messages() gives the newest first, so it is walked backwards to build the order the window
    // copies in.
    for (auto it = held.rbegin(); it != held.rend(); ++it)
        all += *it + "\n";
    // Only the end is compared, because the ring may hold messages from before this test's own.
    ASSERT_TRUE(all.ends_with("dorvin: one\ndorvin: two\nvelora2: other\nvelora: a\nvelora: "
                              "b\nvelora: c\n"));

    command(window, kMsgCmdCopyRecent);
    // Recent messages are the unbroken run at the end that has the newest one's program name. The
    // whole name counts, so "velora2" ends the run of "velora".
    EXPECT_EQ(clipboard_text(), "velora: a\nvelora: b\nvelora: c\n");
    command(window, kMsgCmdCopyAll);
    EXPECT_EQ(clipboard_text(), all);

    // Without a program name the recent messages are all of them.
    TNSMessage("", "no name here", kTNSKindPlain);
    command(window, kMsgCmdCopyRecent);
    EXPECT_EQ(clipboard_text(), all + "no name here\n");

    // Each text is UTF-8 when it is, else Latin-1.
    TNSMessage("", "velora: caf\xc3\xa9", kTNSKindPlain);
    // A lone E9 byte is not valid UTF-8, so it is read as Latin-1 and copied as C3 A9, the same as
    // the line before. The message without a name ends the run, so the older velora lines are left
    // out.
    TNSMessage("", "velora: caf\xe9", kTNSKindPlain);
    command(window, kMsgCmdCopyRecent);
    EXPECT_EQ(clipboard_text(), "velora: caf\xc3\xa9\nvelora: caf\xc3\xa9\n");
}

// What a user does: a right click opens the menu, its letter R picks "Copy
// &Recent Messages to Clipboard".
TEST_F(MessageWindowTest, RightClickMenuCopiesTheRecentMessages) {
    for (const char *text : {"dorvin: one", "velora: a", "velora: b"})
        TNSMessage("", text, kTNSKindPlain);
    MessageWindow *window = open();
    wxUIActionSimulator user;
    // The menu runs a loop of its own: keys are sent from timers.
    wxTimer pick, give_up;
    pick.Bind(wxEVT_TIMER, [&](wxTimerEvent &) { user.Char('r'); });
    give_up.Bind(wxEVT_TIMER, [&](wxTimerEvent &) { user.Char(WXK_ESCAPE); });
    pick.StartOnce(500);
    // If the letter doesn't close the menu, Escape does after 4 seconds; otherwise the menu's own
    // loop would not return and the test would hang.
    give_up.StartOnce(4000);
    user.MouseMove(window->ClientToScreen(wxPoint(100, 100)));
    pump(100);
    user.MouseClick(wxMOUSE_BTN_RIGHT);
    // The 5-second limit is longer than the give_up timer's 4 seconds, so that timer can still
    // fire while this waits.
    EXPECT_TRUE(pump_until([] { return clipboard_text() == "velora: a\nvelora: b\n"; }, 5000))
        << clipboard_text();
}

TEST_F(MessageWindowTest, SaveWritesTheMessagesOldestFirst) {
    for (const char *text : {"dorvin: one", "velora: a", "velora: b"})
        TNSMessage("", text, kTNSKindPlain);
    std::string file = root_ + "/saved.log";
    // true saves the recent run and false all messages. The calls are static and work on the ring,
    // so no window is opened here.
    EXPECT_TRUE(MessageWindow::SaveMessages(file, true));
    EXPECT_EQ(read_file(file), "velora: a\nvelora: b\n");
    EXPECT_TRUE(MessageWindow::SaveMessages(file, false));
    std::string all;
    for (const std::string &text : MessageWindow::MessageTexts(false))
        all += text + "\n";
    EXPECT_EQ(read_file(file), all);
    EXPECT_TRUE(all.ends_with("dorvin: one\nvelora: a\nvelora: b\n"));
    // A missing folder is not created; the call reports failure.
    EXPECT_FALSE(MessageWindow::SaveMessages(root_ + "/no/such/folder/saved.log", false));
}

// The menu as the user sees it, with submenus indented.
void describe(const wxMenu *menu, const std::string &indent, std::vector<std::string> &lines) {
    // Each level of submenu adds two spaces, and separators become "-". Labels keep their
    // ampersands, so the expected text also fixes the shortcut letters.
    for (const wxMenuItem *item : menu->GetMenuItems()) {
        if (item->IsSeparator()) {
            lines.push_back(indent + "-");
            continue;
        }
        std::string line = indent + item->GetItemLabel().utf8_string();
        // A submenu's own entry is listed without its id; its items follow with theirs.
        if (!item->IsSubMenu()) line += " " + std::to_string(item->GetId());
        if (item->IsCheckable() && item->IsChecked()) line += " checked";
        lines.push_back(line);
        if (item->IsSubMenu()) describe(item->GetSubMenu(), indent + "  ", lines);
    }
}

TEST_F(MessageWindowTest, ContextMenu) {
    MessageWindow *window = open();
    // The caller owns the menu that CreateContextMenu returns.
    std::unique_ptr<wxMenu> menu(window->CreateContextMenu());
    std::vector<std::string> lines;
    describe(menu.get(), "", lines);
    // Some ids carry a value: colour items are 300 plus the kind, so 305 is errors, and refresh
    // items are 1000 plus the milliseconds, so 1016 is 16 ms. The check mark is at 100 ms because
    // this profile sets no DELAY.
    std::vector<std::string> expected = {
        "&Save Recent Messages to File... 206",
        "Save &All Messages to File... 205",
        "-",
        "Copy &Recent Messages to Clipboard 204",
        "&Copy All Messages to Clipboard 203",
        "-",
        "&Options",
        "  Choose &Font... 104",
        "  &Colors",
        "    &Plain Text... 301",
        "    &Open/Launch/Run... 302",
        "    &Finish Process... 303",
        "    &Warnings... 304",
        "    &Errors... 305",
        "  &Refrash Rate",
        "    1&6 ms 1016",
        "    2&7 ms 1027",
        "    &50 ms 1050",
        "    &100 ms 1100 checked",
        "    &200 ms 1200",
        "    &300 ms 1300",
        "    &400 ms 1400",
        "-",
        "E&xit 101",
    };
    EXPECT_EQ(lines, expected);

    // Each colour item shows its colour.
    wxMenuItem *errors = menu->FindItem(kMsgCmdColor + kTNSKindError);
    ASSERT_NE(errors, nullptr);
    wxImage swatch = errors->GetBitmap().ConvertToImage();
    ASSERT_TRUE(swatch.IsOk());
    // The count of red pixels equals width times height, so the whole swatch has that one colour.
    EXPECT_EQ(pixels(swatch, wxColour(255, 0, 0), 0, swatch.GetHeight()),
              swatch.GetWidth() * swatch.GetHeight());
}

TEST_F(MessageWindowTest, RefreshRateIsWrittenAndUsed) {
    MessageWindow *window = open();
    EXPECT_EQ(window->RefreshTimer().GetInterval(), 100);
    // The command's id is the base plus the delay, 1000 + 200 = 1200.
    command(window, kMsgCmdDelay + 200);
    EXPECT_EQ(window->Record().delay, 200);
    EXPECT_TRUE(window->RefreshTimer().IsRunning());
    EXPECT_EQ(window->RefreshTimer().GetInterval(), 200);
    EXPECT_NE(read_file(user_profile()).find("DELAY=200"), std::string::npos);
    // The menu is built again, so its check mark has to come from the delay now in use.
    std::unique_ptr<wxMenu> menu(window->CreateContextMenu());
    EXPECT_TRUE(menu->FindItem(kMsgCmdDelay + 200)->IsChecked());
    EXPECT_FALSE(menu->FindItem(kMsgCmdDelay + 100)->IsChecked());

    auto *second = dynamic_cast<MessageWindow *>(TNSCreateWindow(
        kMessageWindowClass, frame_, wxID_ANY, wxDefaultPosition, wxSize(300, 200)));
    // A window made later starts with the stored 200 ms, not with the default of 100.
    EXPECT_EQ(second->RefreshTimer().GetInterval(), 200);
}

TEST_F(MessageWindowTest, ExitClosesTheWindow) {
    // The weak reference becomes null when the window is destroyed, where a plain pointer would be
    // left dangling.
    wxWeakRef<MessageWindow> window = open();
    command(window, kMsgCmdExit);
    EXPECT_TRUE(pump_until([&] { return !window; }));
}

TEST_F(MessageWindowTest, WindowClassesByName) {
    wxWindow *window =
        TNSCreateWindow("qor:message", frame_, 7, wxDefaultPosition, wxSize(300, 200));
    ASSERT_NE(dynamic_cast<MessageWindow *>(window), nullptr);
    EXPECT_EQ(window->GetId(), 7);
    EXPECT_EQ(window->GetName(), kMessageWindowClass);
    EXPECT_EQ(TNSCreateWindow("QOR:Nothing", frame_), nullptr);
    // The name is already taken, in other letter case, so this second registration must be
    // refused.
    EXPECT_FALSE(TNSRegisterWindowClass("QOR:MESSAGE",
                                        [](wxWindow *, wxWindowID, const wxPoint &, const wxSize &,
                                           long) -> wxWindow * { return nullptr; }));
    UnregisterMessageWindowClass();
    EXPECT_EQ(TNSCreateWindow(kMessageWindowClass, frame_), nullptr);
    EXPECT_FALSE(TNSUnregisterWindowClass(kMessageWindowClass));
    // The class is registered again because TearDown unregisters it.
    EXPECT_EQ(RegisterMessageWindowClass(nullptr), 1);
}

// Runs with colours and a delay of its own in the profile. The fixture appends this text to the
// font settings, so the lines fall in their [Messages] section.
class MessageSettingsTest : public MessageWindowTest {
  protected:
    // Clr1 can't be read and keeps its built-in black, while spaces after the commas in Clr6 are
    // accepted. In Clr7, 300 is over 255, so the table stops there and the good Clr8 is not taken.
    std::string profile_extra() override {
        return "Clr4=1,2,3\n"
               "Clr1=bad\n"
               "Clr6=10, 20, 30\n"
               "Clr7=300,0,0\n"
               "Clr8=4,5,6\n"
               "DELAY=50\n";
    }
};

TEST_F(MessageSettingsTest, ColoursAndDelayComeFromTheProfile) {
    // No window is open yet, so the table was already filled during SetUp. Entries 0 to 6 make the
    // count 7.
    EXPECT_EQ(message_colors.count, 7); // a bad Clr7 ends the table
    EXPECT_EQ(message_colors.colors[1], message_rgb(0, 0, 0));
    EXPECT_EQ(message_colors.colors[4], message_rgb(1, 2, 3));
    EXPECT_EQ(message_colors.colors[6], message_rgb(10, 20, 30));

    TNSMessage("", "Overfull \\hbox", 0);
    // A kind of 6 names the table entry directly, with no code in the text. The message above has
    // kind 0 and is classified as a warning, which uses entry 4.
    TNSMessage("", "table entry 6", 6);
    MessageWindow *window = open();
    EXPECT_EQ(window->RefreshTimer().GetInterval(), 50);
    wxImage image = rendered(window);
    auto [top6, bottom6] = line_rows(window, 0);
    EXPECT_GT(pixels(image, wxColour(10, 20, 30), top6, bottom6), 20);
    auto [top4, bottom4] = line_rows(window, 1);
    EXPECT_GT(pixels(image, wxColour(1, 2, 3), top4, bottom4), 20);

    // Storing a colour changes the table in use and writes the profile line, with the three parts
    // in decimal.
    window->StoreColor(kTNSKindError, wxColour(200, 0, 0));
    EXPECT_EQ(message_colors.colors[kTNSKindError], message_rgb(200, 0, 0));
    EXPECT_NE(read_file(user_profile()).find("Clr5=200,0,0"), std::string::npos);
}

TEST_F(MessageWindowTest, ChosenFontIsWrittenAndUsedByNewWindows) {
    MessageWindow *window = open();
    int old_height = window->Record().line_height;
    // The size is given in pixels: height 30, with width 0 leaving the width to the font. The
    // fixture's font has height 18, so the lines must get taller.
    window->StoreFont(wxFont(wxFontInfo(wxSize(0, 30)).FaceName("DejaVu Serif")));
    EXPECT_GT(window->Record().line_height, old_height);
    std::string profile = read_file(user_profile());
    // The weight changes from the fixture's 700 to 400, the normal weight of the chosen font.
    for (const char *line :
         {"FontName=DejaVu Serif", "CharSet=0", "FontHeight=30", "FontWidth=0", "FontWeight=400"})
        EXPECT_NE(profile.find(line), std::string::npos) << line << "\n" << profile;

    auto *second = dynamic_cast<MessageWindow *>(TNSCreateWindow(
        kMessageWindowClass, frame_, wxID_ANY, wxDefaultPosition, wxSize(300, 200)));
    // The second window is not handed the font; it gets it from the stored settings, and so has
    // the same line height.
    EXPECT_EQ(second->GetFont().GetFaceName(), "DejaVu Serif");
    EXPECT_EQ(second->Record().line_height, window->Record().line_height);
}

TEST_F(MessageSettingsTest, SharedLibraryRegistersTheClassWhenLoaded) {
    // The probe's Tansyl: TEXMF.INI of the build tree, this test's user folder and block prefix.
    platform::ProcessOutput output;
    ASSERT_EQ(platform::run_process({PROBE_PATH}, nullptr, &output), 0);
    EXPECT_EQ(output.exit_code, 0) << output.err;
    // 030201 has the parts of this profile's Clr4=1,2,3 in reverse order, so the separate program
    // has read the test's own settings.
    EXPECT_EQ(output.out, "created 030201\n");
}

} // namespace
