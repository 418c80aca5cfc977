// The GUI operator module under Xvfb: menus, message boxes, control values and the status bar,
// control bars from templates, icons, the frame's geometry and pages, and the log.
#include "dvi/document/dvi.h"
#include "dvi/view/page_view.h"
#include "editor/editor.h"
#include "graphics/graphics.h"
#include "kernel/operands.h"
#include "platform/shared_memory.h"
#include "platform/wx/surface_paint.h"
#include "programs/velora/velora.h"
#include "shell/application.h"
#include "shell/console_view.h"
#include "shell/frame.h"
#include "shell/gui_internal.h"
#include "shell/icon_spec.h"
#include "shell/program.h"
#include "shell/qor_button.h"
#include "shell/shell.h"
#include "shell/sources/source_pages.h"
#include "shell/status_bar.h"
#include "tansyl/tansyl.h"
#include "tests/graphics/trace_device.h"
#include "tests/shell/ps_run.h"
#include "tests/shell/template_builder.h"
#include "tests/support/log_capture.h"
#include "tests/support/scratch_folder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/combobox.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/progdlg.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

namespace {

wxMenuBar *Bar() {
    return wxTheFrame->GetMenuBar();
}

std::string Labels(wxMenu *menu) {
    std::string out;
    for (wxMenuItem *item : menu->GetMenuItems())
        out += (out.empty() ? "" : "|") +
               (item->IsSeparator() ? std::string("-") : item->GetItemLabel().ToStdString());
    return out;
}

class Menus : public ::testing::Test {
  protected:
    void SetUp() override {
        while (Bar()->GetMenuCount())
            delete Bar()->Remove(0);
    }
};

TEST_F(Menus, MenuBarPaths) {
    LogCapture log;
    EXPECT_EQ(PS("(File>Open) 101 setmenuitem"), "");
    EXPECT_TRUE(log.contains("INFO: Added menu: File"));
    ASSERT_EQ(Bar()->GetMenuCount(), 1u);
    wxMenuItem *first = Bar()->FindItem(101);
    ASSERT_TRUE(first);
    PS("(File>Open) 102 setmenuitem");
    EXPECT_EQ(Bar()->GetMenuCount(), 1u);
    EXPECT_FALSE(Bar()->FindItem(101));
    EXPECT_TRUE(Bar()->FindItem(102));
    PS("(File>Save) 103 setmenuitem (File>Save@0) 104 setmenuitem (File>-) 0 setmenuitem");
    EXPECT_EQ(Labels(Bar()->GetMenu(0)), "Save|Open|Save|-");
    PS("(File>@2) 105 setmenuitem");
    EXPECT_EQ(Bar()->FindItem(105)->GetItemLabel(), "@2");
    EXPECT_EQ(Labels(Bar()->GetMenu(0)), "Save|Open|@2|-");
    PS("(Edit@0>Undo) 106 setmenuitem");
    EXPECT_EQ(Bar()->GetMenuLabelText(0), "Edit");
    PS("(File@0>Recent>One) 107 setmenuitem");
    EXPECT_EQ(Bar()->GetMenuLabelText(1), "File");
    log.clear();
    PS("(File>Recent) 108 setmenuitem");
    EXPECT_TRUE(log.contains("ERROR: Replacing submenu by simple item isn't supported."));
    EXPECT_FALSE(Bar()->FindItem(108));
    PS("(Edit\nA>B) 109 setmenuitem");
    EXPECT_TRUE(Bar()->FindItem(109));
    EXPECT_EQ(Labels(Bar()->GetMenu(0)), "Undo|A>B");
}

TEST_F(Menus, CheckEnableLabelAndDelete) {
    PS("(View>&Open\tCtrl+O) 201 setmenuitem (View>B) 202 setmenuitem");
    EXPECT_EQ(PS("201 256 string getmenuitem"), "(&Open\tCtrl+O)");
    EXPECT_EQ(PS("201 3 string getmenuitem"), "(&Op)");
    EXPECT_EQ(PS("999 8 string getmenuitem length"), "0");
    // a read-only text (a host's, or a document's own) is never written
    for (const char *text :
         {"201 8 string readonly getmenuitem", "8 string readonly 10 -1 getcontroltext",
          "(T) (*\\000\\000) 0 8 string readonly choosefile"})
        EXPECT_EQ(Error(text), "/invalidaccess") << text;
    PS("true 201 checkmenuitem");
    wxMenuItem *item = Bar()->FindItem(201);
    ASSERT_TRUE(item && item->IsCheckable() && item->IsChecked());
    EXPECT_EQ(Labels(Bar()->GetMenu(0)), "&Open\tCtrl+O|B");
    PS("false 201 checkmenuitem");
    EXPECT_EQ(Bar()->FindItem(201), item);
    EXPECT_FALSE(item->IsChecked());
    PS("0 202 enablemenuitem");
    EXPECT_FALSE(Bar()->FindItem(202)->IsEnabled());
    LogCapture log;
    PS("1 777 enablemenuitem true 777 checkmenuitem");
    EXPECT_TRUE(log.contains("WARNING: attempt to enable item which doesn't exist id=777, flag=1"));
    EXPECT_TRUE(log.contains("WARNING: Can't find menu item code in menu ..."));
    PS("(Renamed) 202 modifymenuitem");
    EXPECT_EQ(Bar()->FindItem(202)->GetItemLabel(), "Renamed");
    PS("(>Ctx>X) 202 setmenuitem 202 deletemenuitem");
    EXPECT_FALSE(Bar()->FindItem(202));
    EXPECT_FALSE(FindContextMenu(u"Ctx")->FindItem(202));
    EXPECT_EQ(Error("(x) setmenuitem"), "/stackunderflow");
    EXPECT_EQ(Error("1 2 setmenuitem"), "/typecheck");
}

TEST_F(Menus, ContextMenusAreLimited) {
    LogCapture log;
    PS("(>Popup>Cut) 301 setmenuitem");
    ASSERT_TRUE(FindContextMenu(u"Popup"));
    EXPECT_TRUE(FindContextMenu(u"Popup")->FindItem(301));
    EXPECT_EQ(PS("301 16 string getmenuitem"), "(Cut)");
    for (size_t i = Gui.contextMenus.size(); i < size_t(kContextMenusMax); ++i)
        PS("(>M" + std::to_string(i) + ">x) 1 setmenuitem");
    PS("(>OneTooMany>x) 1 setmenuitem");
    EXPECT_TRUE(log.contains("ERROR: Too many context menus ..."));
    EXPECT_FALSE(FindContextMenu(u"OneTooMany"));
    EXPECT_EQ(PS("(Never) 0 trackmenu"), "");
}

TEST_F(Menus, MenuPathsAreCutAt127) {
    std::string path = "File>" + std::string(200, 'x');
    PS("(" + path + ") 401 setmenuitem");
    EXPECT_EQ(Bar()->FindItem(401)->GetItemLabel().size(), size_t(kMenuPathMax - 5));
}

TEST(GuiModule, MessageBoxResults) {
    const struct {
        int style;
        const char *answer;
        int result;
    } cases[] = {
        {0x24, "yes", 6}, {0x24, "no", 7}, {5, "ok", 4},     {5, "cancel", 2},
        {2, "cancel", 3}, {2, "yes", 4},   {3, "cancel", 2}, {0, "ok", 1},
    };
    for (const auto &c : cases) {
        setenv("TARNEL_TEST_MSGBOX", c.answer, 1);
        EXPECT_EQ(PS(std::to_string(c.style) + " (Caption) (Text) messagebox"),
                  std::to_string(c.result))
            << c.style << " " << c.answer;
    }
    setenv("TARNEL_TEST_MSGBOX", "no", 1);
}

// A job's progress dialog has Cancel: pressing it is reported until the dialog closes. Other
// progress dialogs have no Cancel button.
TEST(GuiModule, AJobsProgressDialogReportsCancel) {
    auto cancelButton = []() -> wxWindow * {
        for (wxWindow *top : wxTopLevelWindows)
            if (dynamic_cast<wxGenericProgressDialog *>(top)) return top->FindWindow(wxID_CANCEL);
        return nullptr;
    };
    ASSERT_EQ(ProgressStart("Working"), 1);
    EXPECT_EQ(cancelButton(), nullptr);
    EXPECT_EQ(ProgressFinish(), 1);
    // Without a running main loop the dialog brings its own, which goes when it is deleted.
    wxTheApp->ProcessIdle();
    ASSERT_EQ(ProgressStartJob("Exporting PDF"), 1);
    EXPECT_EQ(ProgressStartJob("Exporting SVG"), 0) << "one dialog at a time";
    ProgressUpdate("Exporting Page 0 (0 of 3) ", 100);
    EXPECT_EQ(ProgressCancelled(), 0);
    wxWindow *button = cancelButton();
    ASSERT_NE(button, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, wxID_CANCEL);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    ProgressUpdate("Exporting Page 1 (1 of 3) ", 133);
    EXPECT_EQ(ProgressCancelled(), 1);
    ProgressUpdate("Finishing ...", 100);
    EXPECT_EQ(ProgressCancelled(), 1);
    EXPECT_EQ(ProgressFinish(), 1);
    wxTheApp->ProcessIdle();
    EXPECT_EQ(ProgressCancelled(), 0);
    EXPECT_EQ(ProgressFinish(), 0);
}

TEST(GuiModule, SmartShellRunsInTheConsolePaneAndShowsIt) {
    ASSERT_TRUE(wxTheConsole);
    wxTheFrame->ShowPane("Console", false);
    EXPECT_EQ(PS("(echo from-smartshell) smartshell (echo second) 1 smartshell* count"), "0");
    EXPECT_EQ(wxTheFrame->IsPaneShown("Console"), 1);
    auto has = [](const std::string &line) {
        std::vector<std::string> lines = wxTheConsole->LineTexts();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    for (int i = 0; i < 500 && !has("second"); ++i) {
        wxMilliSleep(10);
        wxYield();
    }
    EXPECT_TRUE(has("Run [echo from-smartshell]"));
    EXPECT_TRUE(has("from-smartshell"));
    EXPECT_TRUE(has("second"));
    // Document code starts no command.
    PS_setrestricted(true);
    for (const char *text :
         {"(touch made) smartshell", "(touch made) 1 smartshell*", "(touch made) 0 wxExecute"})
        EXPECT_EQ(Error(text), "/invalidaccess") << text;
    PS_setrestricted(false);
    // Without a console view the operand stays.
    RUNView *console = wxTheConsole;
    wxTheConsole = nullptr;
    EXPECT_EQ(PS("{ (x) smartshell } stopped pop $error /errorname get"), "(x) /undefinedresult");
    wxTheConsole = console;
}

TEST(GuiModule, SystemFactsAndMessages) {
    EXPECT_EQ(PS("systemtype"), "/Win32");
    EXPECT_EQ(PS("revision statusdict /revision get eq"), "true");
    EXPECT_EQ(PS("guimappings length exch length"), "258 258");
    EXPECT_EQ(PS("guimappings pop dup 65 get exch 256 get"), "65 0");
    EXPECT_EQ(Error("(x) smartshell*"), "/stackunderflow");
    EXPECT_EQ(Error("1 smartshell"), "/typecheck");
    LogCapture log;
    EXPECT_EQ(PS("0 273 20009 0 SendMessage"), "0");
    EXPECT_EQ(ExitRequested, 1);
    ExitRequested = 0;
    EXPECT_EQ(PS("0 276 8 0 PostMessage"), "0");
    EXPECT_EQ(PS("0 276 6 0 SendMessage"), "1");
    EXPECT_TRUE(log.contains("ERROR: SendMessage (0, 0x114, 6, 0); - DECLINED"));
    EXPECT_EQ(PS("true setcontrolappearance"), "");
    EXPECT_TRUE(log.contains("WARNING: 'setcontrolappearance' operator is ignored."));
    EXPECT_EQ(PS("(Outline) isshownpanel (NoSuchPane) isshownpanel"), "true true");
    PS("false (Outline) showpanel");
    EXPECT_EQ(PS("(Outline) isshownpanel"), "false");
    PS("true (Outline) showpanel");
}

// An event's texts reach PostScript as copies: a procedure that keeps one still has it after
// the sender's buffer is reused.
TEST(GuiModule, EventTextsAreCopies) {
    PS("userdict /CommandLine { /KeptCommandLine exch def } put");
    char text[] = "first.tex";
    ReceiveCommandLine(text);
    std::memcpy(text, "XXXXXXXXX", 9);
    EXPECT_EQ(PS("KeptCommandLine"), "(first.tex)");
    PS("userdict /CommandLine undef userdict /KeptCommandLine undef");
}

// Events that come while one runs are held and run after it in the order they came, before the
// one update pass (which empties the caret field, no view being open); a held command line keeps
// a copy of its text, a nested event of another text is refused, and no event runs while a page
// is painted or a document exported.
TEST(GuiModule, HeldEventsRunInOrderBeforeTheUpdatePass) {
    PS("userdict /Seen [] put userdict /KeyDown { pop /K exch def "
       "/Seen [ Seen aload pop K 8 string 301 70 getcontroltext ] def } put "
       "userdict /CommandLine { /Kept exch def /Seen [ Seen aload pop (line) ] def } put");
    auto key = [](int32_t code) { return ScrEvent(nullptr, "KeyDown", 12, code, 0, 0, 0); };
    PS("(x) 301 1000 setcontroltext");
    RunLev = 1;
    for (int32_t code : {65, 66, 67})
        EXPECT_EQ(key(code), 1);
    EXPECT_EQ(PS("Seen length"), "0");
    RunLev = 0;
    key(68);
    EXPECT_EQ(PS("Seen aload pop"), "68 (x) 65 (x) 66 (x) 67 (x)");
    EXPECT_EQ(PS("8 string 301 70 getcontroltext"), "()");

    PS("userdict /Seen [] put");
    char text[] = "held.tex";
    RunLev = 1;
    EXPECT_EQ(ScrEvent(nullptr, "CommandLine", 21, reinterpret_cast<intptr_t>(text), 0, 0, 0), 1);
    std::memcpy(text, "XXXXXXXX", 8);
    {
        LogCapture log;
        EXPECT_EQ(ScrEvent(nullptr, "OtherText", 21, reinterpret_cast<intptr_t>(text), 0, 0, 0), 1);
        EXPECT_TRUE(log.contains("Can't handle nested event: OtherText")) << log.all();
    }
    RunLev = 0;
    key(65);
    EXPECT_EQ(PS("Seen aload pop"), "65 () (line)");
    EXPECT_EQ(PS("Kept"), "(held.tex)");

    PS("userdict /Seen [] put");
    for (int32_t *lock : {&PaintNesting, &PrintingFlag}) {
        *lock = 1;
        EXPECT_EQ(key(65), 0);
        *lock = 0;
    }
    EXPECT_EQ(PS("Seen length"), "0");
    PS("userdict /KeyDown undef userdict /CommandLine undef userdict /Seen undef "
       "userdict /Kept undef userdict /K undef");
}

TEST(GuiModule, StatusFields) {
    PS("(12:3) 301 1000 setcontroltext (Drawing) 306 70 setcontroltext");
    EXPECT_EQ(PS("16 string 301 70 getcontroltext"), "(12:3)");
    EXPECT_EQ(PS("3 string 306 70 getcontroltext"), "(Dra)");
    EXPECT_EQ(wxTheFrame->StatusBar()->GetStatusText(5), "Drawing");
    PS("(link) 305 70 setcontroltext");
    EXPECT_EQ(wxTheFrame->StatusBar()->GetStatusText(7), "link");
    EXPECT_EQ(StatusField(300), 0);
    EXPECT_EQ(StatusField(305), 7);
    char one[1] = {'x'};
    SetStatusFieldText(301, one, 1);
    EXPECT_EQ(one[0], 0);
    MyStatusBar wide(wxTheFrame, 20, 30);
    EXPECT_EQ(wide.TextFields(), 16);
    EXPECT_EQ(wide.GetFieldsCount(), 17);
    wide.Hide();
}

TEST(GuiModule, TextConversionThroughTheMappings) {
    char16_t saved[258];
    memcpy(saved, ControlTextMappingB.map, sizeof saved);
    const std::string bom("\xFF\xFE"
                          "A\0b\0",
                          6);
    EXPECT_EQ(TextIntoControl(bom.data(), int32_t(bom.size()), false), u"Ab");
    const std::string utf8 = "\xC3\xA9";
    EXPECT_EQ(TextIntoControl(utf8.data(), 2, false), u"\u00e9");
    ControlTextMappingB.map[256] = 3;
    ControlTextMappingB.map[0xE4] = 0x0434;
    EXPECT_EQ(TextIntoControl("\xE4", 1, false), u"\u0434");
    memcpy(ControlTextMappingB.map, saved, sizeof saved);
    std::string longer(2000, 'a');
    EXPECT_EQ(TextIntoControl(longer.data(), 2000, false).size(), size_t(kControlTextMax));
    char16_t units[4];
    EXPECT_EQ(TextOutOfControl("0123456789", units, 4, true), 3);
    EXPECT_EQ(std::u16string(units), u"012");
    ControlTextMappingA.map[256] = 2;
    char bytes[4];
    EXPECT_EQ(TextOutOfControl(wxString::FromUTF8("a\xC3\xA9\xC3\xA9"), bytes, 4, false), 3);
    EXPECT_STREQ(bytes, "a\xC3\xA9");
    ControlTextMappingA.map[256] = 0;
}

std::string ToolbarTemplate(uint32_t style) {
    TemplateBuilder b(false);
    b.header(style, 5, u"")
        .item(0, 9, 2, u"", u"")
        .item(0, 11, 0, u"QOR:Button", u"BNew")
        .item(0, 12, 0, u"QOR:Button", u"BHelp")
        .item(0, 13, 2, u"", u"")
        .item(0, 14, 0, u"QOR:Button", u"BSave");
    return b.bytes();
}

TEST(GuiModule, ToolbarsFromTemplates) {
    LogCapture log;
    PS("/ControlBarTips { pop (T&ip) } bind def");
    std::string t = ToolbarTemplate(0x40020000);
    PS("/T " + Hex(t) + " def T 3 setcontrolbar");
    EXPECT_TRUE(log.contains("WARNING: Force Bar Adjustment by WS_GROUP"));
    EXPECT_EQ(Gui.slots[3].kind, 11);
    EXPECT_EQ(PS("T 2 get"), "0"); // WS_GROUP cleared in the caller's string
    auto *toolbar = dynamic_cast<wxAuiToolBar *>(Gui.slots[3].window);
    ASSERT_TRUE(toolbar);
    EXPECT_TRUE(toolbar->FindTool(11));
    EXPECT_FALSE(toolbar->FindTool(12)); // Help: the overflow item
    EXPECT_EQ(toolbar->GetToolShortHelp(11), "Tip");
    EXPECT_EQ(toolbar->GetToolCount(), 3u); // New, the separator after it, Save
    EXPECT_EQ(PS("(toolbar_3) isshownpanel"), "false");
    PS("true 3 showcontrolbar");
    EXPECT_EQ(PS("3 isshownpanel"), "true");
    PS("false 3 showcontrolbar");
    EXPECT_EQ(PS("3 isshownpanel"), "false");
    PS("/ControlBarTips { pop pop } bind def");
}

// A command from a control on a toolbar: Velora sends the event's id, and only for a control
// right on the toolbar; Carvex sends the control's own id, warning when the event's differs,
// and takes a control in a panel of the toolbar as the toolbar's too.
TEST(Frame, ToolbarControlsSendTheirIds) {
    PS("/T " + Hex(ToolbarTemplate(0x40000000)) + " def T 4 setcontrolbar");
    auto *toolbar = dynamic_cast<wxAuiToolBar *>(Gui.slots[4].window);
    ASSERT_TRUE(toolbar);
    auto *onBar = new wxComboBox(toolbar, 77);
    auto *inPanel = new wxComboBox(new wxPanel(toolbar), 78);
    PS("userdict /ControlBar { 2 array astore userdict /Got 3 -1 roll put } put "
       "userdict /Menu { userdict /Got 3 -1 roll put } put");
    const ProgramVariant velora = Program();
    ProgramVariant carvex = velora;
    carvex.controlOwnIds = true;
    const struct {
        const ProgramVariant *program;
        wxWindow *control;
        int id;
        const char *got, *warning;
    } cases[] = {
        {&velora, onBar, 5, "5 4", nullptr},
        {&velora, inPanel, 5, "5", nullptr},
        {&carvex, onBar, 5, "77 4",
         "WARNING: MyFrame::OnToolbarAction evt.GetId(5) != Control->GetId(77)"},
        {&carvex, onBar, 77, "77 4", nullptr},
        {&carvex, inPanel, 6, "78 4", "evt.GetId(6) != Control->GetId(78)"},
    };
    for (const auto &c : cases) {
        SetProgramVariant(*c.program);
        LogCapture log;
        wxCommandEvent event(wxEVT_COMBOBOX, c.id);
        event.SetEventObject(c.control);
        wxTheFrame->OnToolbarAction(event);
        EXPECT_EQ(PS("Got dup type /arraytype eq { aload pop } if"), c.got)
            << c.control->GetId() << " " << c.id;
        EXPECT_TRUE(log.contains(c.warning ? c.warning : "OnToolbarAction")) << log.all();
        EXPECT_EQ(log.contains("!= Control->GetId"), c.warning != nullptr) << log.all();
    }
    SetProgramVariant(velora);
    PS("userdict /ControlBar undef userdict /Menu undef userdict /Got undef");
}

TEST(GuiModule, ShortTemplatesGiveRangecheck) {
    std::string t = ToolbarTemplate(0x40000000);
    for (size_t n : {size_t(0), size_t(3), size_t(17), size_t(30), t.size() - 8}) {
        std::string cut = Hex(t.substr(0, n));
        EXPECT_EQ(Error("{} " + cut + " dialogresourceforall"), "/rangecheck") << n;
        if (n < 20) {
            EXPECT_EQ(Error(cut + " 5 setcontrolbar"), "/rangecheck") << n;
        }
    }
}

TEST(GuiModule, DialogResourceForAllPushesTenOperands) {
    TemplateBuilder b(true);
    b.header(0, 2, u"D").item(0x50010000, 1, 0x80, u"", u"OK").item(0, 7, 0, u"QOR:Button", u"Tx");
    EXPECT_EQ(PS("/n 0 def { count 10 eq { /n n 1 add def } if } " + Hex(b.bytes()) +
                 " dialogresourceforall n"),
              "2");
    EXPECT_EQ(PS("{ 8 { pop } repeat /t exch def /c exch def exit } " + Hex(b.bytes()) +
                 " dialogresourceforall c length t length c 0 get t 1 get"),
              "6 2 66 75");
    EXPECT_EQ(Error("{ 1 0 div } " + Hex(b.bytes()) + " dialogresourceforall"), "/undefinedresult");
}

TEST(GuiModule, IconImages) {
    ScratchFolder scratch("icons");
    std::string folder = scratch.path().string();
    wxImage grey(4, 4);
    grey.SetRGB(wxRect(0, 0, 4, 4), 200, 100, 50);
    grey.SaveFile(folder + "/a.png", wxBITMAP_TYPE_PNG);
    wxImage wide(48, 16);
    wide.SaveFile(folder + "/wide.png", wxBITMAP_TYPE_PNG);
    LogCapture log;
    wxImage tinted = LoadIconImage("Icon", folder + "/a.png;-C#808080");
    ASSERT_TRUE(tinted.IsOk());
    EXPECT_EQ(tinted.GetRed(1, 1), 100);
    EXPECT_EQ(tinted.GetBlue(1, 1), 25);
    EXPECT_FALSE(LoadIconImage("Icon", "-B2").IsOk());
    EXPECT_TRUE(log.lines().empty());
    LoadIconImage("Icon", "S;nonesuch");
    EXPECT_EQ(log.count("WARNING: Not found icon: "), 1);
    LoadIconImage("Icon", "-Z");
    EXPECT_TRUE(log.contains("WARNING: Unsupported image operation: -Z"));
    wxImage menu = LoadIconImage("MenuIcon", folder + "/wide.png");
    EXPECT_EQ(menu.GetWidth(), 16);
    EXPECT_EQ(menu.GetHeight(), 16);
    EXPECT_TRUE(LoadIconImage("Icon", "Save").IsOk()); // from the suite's tree
}

TEST(GuiModule, OwnerDrawnButtons) {
    QORButton raised(wxTheFrame, 900, "CAT", wxDefaultPosition, wxSize(32, 28), 0);
    QORButton flat(wxTheFrame, 901, "c255,0,0", wxDefaultPosition, wxSize(32, 28), 0);
    EXPECT_EQ(raised.Margin(), 4);
    EXPECT_EQ(flat.Margin(), 2);
    wxImage face = flat.GetBitmapLabel().ConvertToImage();
    EXPECT_EQ(face.GetRed(10, 10), 255);
    EXPECT_EQ(face.GetGreen(10, 10), 0);
    QORButton text(wxTheFrame, 902, "T&Open", wxDefaultPosition, wxSize(60, 28), 0);
    EXPECT_EQ(text.Mnemonic(), 'O');
    EXPECT_EQ(ScaleColour(wxColour(200, 100, 0), 50), wxColour(100, 50, 0));
    EXPECT_EQ(ScaleColour(wxColour(200, 100, 0), 150), wxColour(227, 177, 127));
    EXPECT_EQ(ScaleColour(wxColour(1, 2, 3), 100), wxColour(1, 2, 3));
}

// Faces of kind S run their script on the display device: the numbers and commands become the
// device's calls in face pixels (truncated toward zero), an unknown command is logged and
// skipped, and a face made while a page is drawn is the grey ground alone.
TEST(GuiModule, ScriptButtonsDrawThroughTheDisplayDevice) {
    static const char *const kDisplay[] = {"Display", nullptr};
    static std::string shown;
    DeviceDriver display = TraceDriver;
    display.Device = kDisplay[0], display.Devices = kDisplay;
    display.TextOut = [](float x, float y, const char *codes, int n, float, float) {
        shown = std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + std::string(codes, n);
        return 1;
    };
    Driver_Unregister(&Win32Driver);
    Driver_Register(&display);
    TraceLines().clear();
    LogCapture log;
    // A face of 20 x 20: the button's margin is 2.
    QORButton button(wxTheFrame, 903, "S10 w 0 10 h 0 10 m 10 -10 r 255 0 0 c 0 5 m 65 66 s x",
                     wxDefaultPosition, wxSize(24, 24), 0);
    EXPECT_NE(TraceLines().find("BeginPage 0 6.94444 null"), std::string::npos) << TraceLines();
    EXPECT_NE(TraceLines().find("Fill 5: M 0 -20 L 20 -20 L 20 -39 L 0 -39 Z\n"), std::string::npos)
        << TraceLines();
    EXPECT_NE(TraceLines().find("SetColor 0000ff"), std::string::npos) << TraceLines();
    EXPECT_EQ(shown, "0,-10 AB");
    EXPECT_TRUE(log.contains("WARNING: Wrong Script command: x")) << log.all();
    EXPECT_TRUE(log.contains("WARNING: In the script: 10 w")) << log.all();
    EXPECT_EQ(GC.Dev, nullptr);
    // "h" of two equal numbers has no height to scale to: skipped, the scale stays.
    log.clear();
    TraceLines().clear();
    QORButton flat(wxTheFrame, 905, "S3 3 h 0 0 m 10 10 r", wxDefaultPosition, wxSize(24, 24), 0);
    EXPECT_TRUE(log.contains("WARNING: Wrong Script command: h 0 0 m 10 10 r")) << log.all();
    EXPECT_EQ(TraceLines().find("inf"), std::string::npos) << TraceLines();
    EXPECT_NE(TraceLines().find("Fill 5: M 0 0 L 10 0 L 10 10 L 0 10 Z\n"), std::string::npos)
        << TraceLines();

    TraceLines().clear();
    GC.Dev = &display;
    QORButton busy(wxTheFrame, 904, "s10 w 0 10 h 0 10 m 10 -10 r", wxDefaultPosition,
                   wxSize(24, 24), 0);
    GC.Dev = nullptr;
    EXPECT_TRUE(log.contains("unsharable graphical resource busy")) << log.all();
    EXPECT_EQ(TraceLines().find("Fill"), std::string::npos) << TraceLines();
    Driver_Unregister(&display);
    Driver_Register(&Win32Driver);
    wxImage face = busy.GetBitmapLabel().ConvertToImage();
    EXPECT_TRUE(face.HasMask());
    EXPECT_EQ(face.GetRed(10, 10), face.GetMaskRed());

    // On the screen's own device the script paints the face.
    QORButton red(wxTheFrame, 905, "S10 w 0 10 h 255 0 0 c 0 0 m 10 -10 r", wxDefaultPosition,
                  wxSize(24, 24), 0);
    face = red.GetBitmapLabel().ConvertToImage();
    EXPECT_EQ(face.GetRed(10, 10), 255);
    EXPECT_EQ(face.GetGreen(10, 10), 0);
    EXPECT_EQ(face.GetBlue(10, 10), 0);
}

// A first instance that hangs holding the start-up lock delays a later start only for the
// lock's time-out: the start goes on with a warning and still registers its frame.
TEST(Startup, AHeldStartupLockIsWaitedForAtMostItsTimeOut) {
    platform::NamedMutex held;
    std::string problem;
    ASSERT_TRUE(held.open(VeloraProgram().lockName, problem)) << problem;
    std::promise<void> locked, release;
    std::thread holder([&] {
        held.lock();
        locked.set_value();
        release.get_future().wait();
        held.unlock();
    });
    locked.get_future().wait();
    LogCapture log;
    unsigned long window = platform::window_xid(wxTheFrame);
    auto start = std::chrono::steady_clock::now();
    LockInstance(window, 300);
    auto waited = std::chrono::steady_clock::now() - start;
    release.set_value();
    holder.join();
    EXPECT_GE(waited, std::chrono::milliseconds(300));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_TRUE(log.contains("WARNING: Velora starts without waiting for another instance: "))
        << log.all();
    bool registered = false;
    for (int i = 0; i < 10; ++i)
        registered |= FindFrame(("Velora-" + std::to_string(i)).c_str()) == TNSWindow(window);
    EXPECT_TRUE(registered);
}

TEST(Frame, AttachWindowFlags) {
    setenv("TARNEL_TEST_MSGBOX", "ok", 1);
    EditView view = {};
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(AttachWindow(&view, 1, 2, 3, 4, 15), 0);
    EXPECT_EQ(AttachWindow(&view, 1, 2, 3, 4, 45), 1);
    EXPECT_EQ(AttachWindow(&view, 1, 2, 3, 4, 5), 0);
    std::string boxes = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(boxes.find("Unsupported AttachWindow(flag < 20, ....) under Velora/WX"),
              std::string::npos);
    EXPECT_NE(boxes.find("Invalid AttachWindow(flag >= 40, ....) under Velora/WX"),
              std::string::npos);
    EXPECT_NE(boxes.find("flag < 10"), std::string::npos);
    EXPECT_EQ(view.window_values[1], 3);
    EXPECT_EQ(view.window_values[2], 2);
    setenv("TARNEL_TEST_MSGBOX", "no", 1);
}

// Autosave writes a modified buffer once its delay ran out, the delay counted in 64 bits (one
// whose milliseconds pass 2^31 waits), and never while an event runs: a question it asks would
// find its buffer saved.
TEST(AutoSave, WaitsForItsDelayAndForTheEventToEnd) {
    AutoSave_Register();
    ScratchFolder folder("autosave");
    std::string path = folder / "autosaved.tex";
    std::ofstream(path) << "text\n";
    EditBuffer *buffer = buf_open_file(path.c_str());
    ASSERT_TRUE(buffer);
    int32_t line = 0, column = 0;
    buf_insert_stream(buffer, 0, 0, reinterpret_cast<const unsigned char *>("auto "), 5, &line,
                      &column);
    ASSERT_TRUE(buffer->flags & kBufModified);
    auto firstLine = [&] {
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        return text;
    };
    static int saves = 0;
    auto saved = [] { ++saves; };
    ASSERT_FALSE(PS_runstring("/AutoSave 1 setoptparam /AutoSaveDelay 3000000 setoptparam "
                              "/IdleSaveDelay 3000000 setoptparam"));
    for (int i = 0; i < 10; ++i)
        AutoSave_Tick(500, saved);
    EXPECT_EQ(firstLine(), "text") << "a delay of 3,000,000 s ran out after 5 s";
    ASSERT_FALSE(PS_runstring("/AutoSaveDelay 1 setoptparam"));
    ++RunLev;
    for (int i = 0; i < 4; ++i)
        AutoSave_Tick(500, saved);
    --RunLev;
    EXPECT_EQ(firstLine(), "text") << "saved while an event ran";
    AutoSave_Tick(500, saved);
    EXPECT_EQ(firstLine(), "auto text");
    EXPECT_EQ(saves, 1);
    buf_kill(buffer);
    ASSERT_FALSE(PS_runstring("/AutoSave 0 setoptparam"));
}

TEST(Frame, GeometryIsClampedToTheScreen) {
    ScratchFolder folder("geometry");
    auto *config = new wxFileConfig("Velora", "Tarnel", folder / "geometry.conf");
    wxConfigBase *before = wxConfigBase::Set(config);
    wxRect screen = wxDisplay(0u).GetGeometry();
    const struct {
        long x, w, wantX, wantW;
    } cases[] = {
        {-50, 700, 0, 800},
        {screen.width - 120, 800, screen.width - 800, 800},
    };
    for (const auto &c : cases) {
        config->Write("/MainFrame/x", c.x);
        config->Write("/MainFrame/w", c.w);
        MyFrame *saved = wxTheFrame;
        auto *frame = new MyFrame(nullptr, wxID_ANY, "g", wxDefaultPosition, wxSize(1000, 700), 0);
        EXPECT_EQ(frame->GetPosition().x, c.wantX) << c.x;
        EXPECT_EQ(frame->GetSize().GetWidth(), c.wantW) << c.x;
        frame->Destroy();
        wxTheFrame = saved;
    }
    wxConfigBase::Set(before);
    delete config;
}

TEST(Log, AppMessageKeepsKindsAndTakesColours) {
    // The kinds as the ring receives them: a hook in the ring's place is not needed, the
    // counters show warnings and errors.
    TNSMessageCounters *counters = TNSMsgInfo();
    ASSERT_TRUE(counters);
    int32_t errors = counters->errors;
    App_Message("ERROR: Sync_DVI ...", "", 1);
    EXPECT_EQ(counters->errors, errors);
    App_Message("ERROR: real", nullptr, -1);
    EXPECT_EQ(counters->errors, errors + 1);
    const char *texts[1];
    App_Message("\x1b"
                "255,0,999Cword",
                nullptr, -1);
    ASSERT_EQ(TNSGetMessages(texts, 1), 1);
    EXPECT_STREQ(texts[0] + strlen(texts[0]) - 4, "word");
    App_Message("left \x1b"
                "12,3",
                nullptr, -1);
    TNSGetMessages(texts, 1);
    EXPECT_EQ(std::string(texts[0]).find("12"), std::string::npos);
}

} // namespace
