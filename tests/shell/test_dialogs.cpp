// Template dialogs under Xvfb: the controls where the template's dialog units put them, the
// values a handler reads back, how a dialog ends, dialog bars, and templates that are cut.
#include "platform/process.h"
#include "shell/frame.h"
#include "shell/gui_internal.h"
#include "shell/ps_dialog.h"
#include "tests/shell/ps_run.h"
#include "tests/shell/template_builder.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcscreen.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

namespace {

constexpr uint32_t kVisible = 0x10000000, kChild = 0x40000000, kPopup = 0x80000000;

// A dialog with an edit, a list, a tree, a push button "&Tally", a check box, OK and Cancel.
std::string Form(bool extended) {
    TemplateBuilder b(extended);
    b.header(0x40 | 0x00C00000, 7, u"Form")
        .place(7, 7, 120, 14)
        .item(0x50810080, 10, 0x81, u"", u"typed")
        .place(7, 25, 60, 40)
        .item(0x50A10001, 11, 0x83, u"", u"")
        .place(70, 25, 57, 40)
        .item(0x50A10001, 12, 0, u"SysTreeView32", u"")
        .place(7, 70, 50, 14)
        .item(0x50010000, 13, 0x80, u"", u"&Tally")
        .place(60, 70, 60, 12)
        .item(0x50010003, 14, 0x80, u"", u"Check")
        .place(7, 90, 50, 14)
        .item(0x50010001, 1, 0x80, u"", u"OK")
        .place(60, 90, 50, 14)
        .item(0x50010000, 2, 0x80, u"", u"Cancel");
    return b.bytes();
}

// Runs the dialog text and, once the dialog shows, the action on it.
std::string RunWith(const std::string &text, std::function<void(PSDialog *)> action) {
    wxTheApp->CallAfter([action] {
        auto *dialog = dynamic_cast<PSDialog *>(Gui.runningDialog);
        ASSERT_TRUE(dialog);
        action(dialog);
    });
    return PS(text);
}

void Press(PSDialog *dialog, int id) {
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(dialog->FindWindow(id));
    dialog->GetEventHandler()->ProcessEvent(click);
}

TEST(Dialogs, ControlsSitInDialogUnitsAndValuesComeBack) {
    for (bool extended : {true, false}) {
        LogCapture log;
        PS("/ids 20 array def /n 0 def /Handler { /id exch def ids n id put /n n 1 add def "
           "id 0 eq { (one) 11 -1 addcontroltext (two) 11 -1 addcontroltext } if "
           "id 1 eq { /txt 40 string 10 -1 getcontroltext def /sel 40 string 11 -1 "
           "getcontroltext def /chk 14 -1 getcontrolcheck def } if } def");
        std::string result = RunWith(Hex(Form(extended)) + " { Handler } dialog", [&](PSDialog *d) {
            wxScreenDC dc;
            dc.SetFont(wxFont(9, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL,
                              false, "Sans"));
            wxSize text = dc.GetTextExtent("qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM");
            EXPECT_EQ(d->xBase, text.x / 52);
            EXPECT_EQ(d->yBase, text.y);
            EXPECT_TRUE(log.contains(
                wxString::Format("xBase = %d, yBase=%d", d->xBase, d->yBase).ToStdString()));
            auto at = [&](int x, int y) { return wxPoint(x * d->xBase / 4, y * d->yBase / 8); };
            EXPECT_EQ(d->GetClientSize(), wxSize(300 * d->xBase / 4, 40 * d->yBase / 8));
            ASSERT_TRUE(dynamic_cast<wxTextCtrl *>(d->FindWindow(10)));
            EXPECT_EQ(d->FindWindow(10)->GetPosition(), at(7, 7));
            EXPECT_EQ(d->FindWindow(11)->GetPosition(), at(7, 25));
            EXPECT_EQ(d->FindWindow(11)->GetSize(), wxSize(60 * d->xBase / 4, 40 * d->yBase / 8));
            ASSERT_TRUE(dynamic_cast<wxTreeCtrl *>(d->FindWindow(12)));
            EXPECT_EQ(d->FindWindow(12)->GetPosition(), at(70, 25));
            EXPECT_EQ(d->FindWindow(kOkId)->GetPosition(), at(7, 90));
            EXPECT_EQ(d->standardButtons, 0x300);
            dynamic_cast<wxTextCtrl *>(d->FindWindow(10))->SetValue("hello");
            dynamic_cast<wxListBox *>(d->FindWindow(11))->SetSelection(1);
            dynamic_cast<wxCheckBox *>(d->FindWindow(14))->SetValue(true);
            Press(d, 13);
            Press(d, kOkId);
        });
        EXPECT_EQ(result, "true");
        EXPECT_EQ(PS("txt sel chk"), "(hello) (two) 1");
        // The handler saw 0 before the dialog showed, the edits, the Tally and OK.
        EXPECT_EQ(PS("ids 0 get ids n 2 sub get ids n 1 sub get"), "0 13 1");
        EXPECT_EQ(Gui.runningDialog, nullptr);
    }
}

// The dialog resource (type 5) of a .res file that windres makes of the script, or "" (and a
// failure, or a skip without CI) when windres is not there.
std::string WindresDialog(const std::string &script) {
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("windres-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "t.rc") << script;
    platform::ProcessOutput out;
    int started = platform::run_process({"x86_64-w64-mingw32-windres", "--preprocessor=cat", "-i",
                                         (folder / "t.rc").string(), "-O", "res", "-o",
                                         (folder / "t.res").string()},
                                        nullptr, &out);
    std::ifstream in(folder / "t.res", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::filesystem::remove_all(folder);
    if (started || out.exit_code != 0) {
        ADD_FAILURE() << "windres failed (scripts/setup installs binutils-mingw-w64-x86-64): "
                      << out.err;
        return "";
    }
    std::string res = bytes.str();
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(res[at])) | uint32_t(uint8_t(res[at + 1])) << 8 |
               uint32_t(uint8_t(res[at + 2])) << 16 | uint32_t(uint8_t(res[at + 3])) << 24;
    };
    for (size_t at = 0; at + 12 <= res.size();) {
        uint32_t data = u32(at), header = u32(at + 4);
        if (u32(at + 8) == 0x0005FFFF) return res.substr(at + header, data);
        at += header + ((data + 3) & ~3u);
    }
    return "";
}

// The form as windres writes it from a script, in both template forms.
std::string FormScript(bool extended) {
    return std::string("1 ") + (extended ? "DIALOGEX" : "DIALOG") +
           " 10, 10, 200, 100\nSTYLE 0x80C800C0\nCAPTION \"Probe\"\nFONT 9, \"Sans\"\nBEGIN\n"
           "  EDITTEXT 10, 7, 7, 120, 14, 0x50810080\n"
           "  LISTBOX 11, 7, 25, 60, 40, 0x50A10001\n"
           "  CONTROL \"\", 12, \"SysTreeView32\", 0x50A10001, 70, 25, 57, 40\n"
           "  PUSHBUTTON \"&Tally\", 13, 7, 70, 50, 14\n"
           "  AUTOCHECKBOX \"Check\", 14, 60, 70, 60, 12\n"
           "  DEFPUSHBUTTON \"OK\", 1, 130, 7, 50, 14\n"
           "  PUSHBUTTON \"Cancel\", 2, 130, 25, 50, 14\nEND\n";
}

TEST(Dialogs, WindresTemplatesBuildTheirControlsInBothForms) {
    std::vector<std::string> layouts;
    for (bool extended : {true, false}) {
        std::string templ = WindresDialog(FormScript(extended));
        ASSERT_FALSE(templ.empty());
        EXPECT_EQ(templ[2] == char(0xFF), extended);
        std::string layout;
        RunWith(Hex(templ) + " { pop } dialog", [&](PSDialog *d) {
            auto at = [&](int x, int y) { return wxPoint(x * d->xBase / 4, y * d->yBase / 8); };
            EXPECT_TRUE(dynamic_cast<wxTextCtrl *>(d->FindWindow(10)));
            EXPECT_TRUE(dynamic_cast<wxListBox *>(d->FindWindow(11)));
            EXPECT_TRUE(dynamic_cast<wxTreeCtrl *>(d->FindWindow(12)));
            EXPECT_TRUE(dynamic_cast<wxCheckBox *>(d->FindWindow(14)));
            EXPECT_EQ(d->FindWindow(13)->GetLabel(), "&Tally");
            EXPECT_EQ(d->FindWindow(12)->GetPosition(), at(70, 25));
            EXPECT_EQ(d->FindWindow(kCancelId)->GetPosition(), at(130, 25));
            for (wxWindow *child : d->GetChildren())
                layout += wxString::Format("%d:%d,%d,%d,%d ", child->GetId(),
                                           child->GetPosition().x, child->GetPosition().y,
                                           child->GetSize().x, child->GetSize().y);
            Press(d, kOkId);
        });
        layouts.push_back(layout);
    }
    EXPECT_EQ(layouts[0], layouts[1]);
}

TEST(Dialogs, EscapeCancelsAndStaticsGetAHiddenCancel) {
    TemplateBuilder b(false);
    b.header(0x00C00000, 2, u"Note")
        .item(0x50000000, 20, 0x82, u"", u"Just text")
        .item(0x50000000, 0xFFFF, 0x82, u"", u"");
    LogCapture log;
    EXPECT_EQ(RunWith(Hex(b.bytes()) + " { pop } dialog",
                      [](PSDialog *d) {
                          auto *hidden = dynamic_cast<wxButton *>(d->FindWindow(kCancelId));
                          ASSERT_TRUE(hidden);
                          EXPECT_EQ(hidden->GetLabel(), "Hidden Cancel");
                          d->Close(); // Escape and the close box
                      }),
              "false");
    EXPECT_TRUE(log.contains("WARNING: Dialog has no any OK/Cancel buttons"));
    EXPECT_EQ(RunWith(Hex(Form(true)) + " { pop } dialog", [](PSDialog *d) { d->Close(); }),
              "false");
    // hiding bar -1 ends the running dialog with OK
    EXPECT_EQ(RunWith(Hex(Form(true)) + " { pop } dialog",
                      [](PSDialog *) { PS("false -1 showcontrolbar"); }),
              "true");
}

TEST(Dialogs, TooltipsFromStaticsAndTheGenerator) {
    TemplateBuilder b(true);
    b.header(0x00C00000, 4, u"Tips")
        .item(0x50010000, 5, 0x80, u"", u"Five")
        .item(0x50000000, 1005, 0x82, u"", u"tip of five")
        .item(0x50010001, 1, 0x80, u"", u"OK")
        .item(0x50000000, 1001, 0x82, u"", u"tip of OK");
    RunWith(Hex(b.bytes()) + " { pop } dialog", [](PSDialog *d) {
        EXPECT_EQ(d->FindWindow(5)->GetToolTipText(), "tip of five");
        EXPECT_EQ(d->FindWindow(kOkId)->GetToolTipText(), "tip of OK");
        EXPECT_EQ(d->tooltipTable.size(), 2u);
        Press(d, kOkId);
    });
    RunWith(Hex(b.bytes()) + " { 5 eq { (&G5) } { (G&1) } ifelse } { pop } dialog",
            [](PSDialog *d) {
                EXPECT_EQ(d->FindWindow(5)->GetToolTipText(), "G5");
                EXPECT_EQ(d->FindWindow(kOkId)->GetToolTipText(), "G1");
                Press(d, kOkId);
            });
    LogCapture log;
    RunWith(Hex(b.bytes()) + " { pop 1 2 } { pop } dialog", [](PSDialog *d) { Press(d, kOkId); });
    EXPECT_TRUE(log.contains("ERROR: Invalid result of tooltip generator."));
}

TEST(Dialogs, CutAndHostileTemplatesOpenNoWindow) {
    std::string form = Form(true);
    size_t windows = wxTopLevelWindows.GetCount();
    for (size_t n = 0; n + 3 < form.size(); ++n)
        ASSERT_EQ(Error(Hex(form.substr(0, n)) + " { pop } dialog"), "/rangecheck") << n;
    std::string more = form;
    more[16] = char(more[16] + 1); // one item more than the template holds
    EXPECT_EQ(Error(Hex(more) + " { pop } dialog*"), "/rangecheck");
    EXPECT_EQ(wxTopLevelWindows.GetCount(), windows);
    EXPECT_EQ(Error("{ pop } dialog"), "/stackunderflow");
    EXPECT_EQ(Error("1 2 dialog"), "/typecheck");
    EXPECT_EQ(Error("1 { pop } dialog"), "/typecheck");
}

TEST(Dialogs, DialogStarKeepsTheCallersDictionaries) {
    PS("/probe 1 def");
    // The handler's begin is undone when the run ends.
    EXPECT_EQ(RunWith("5 dict begin /probe 2 def " + Hex(Form(true)) +
                          " { pop userdict /seen probe put 3 dict begin } dialog* pop probe end",
                      [](PSDialog *d) { Press(d, kOkId); }),
              "2");
    EXPECT_EQ(PS("seen"), "2");
    LogCapture log;
    RunWith("9 { 1 dict begin } repeat " + Hex(Form(true)) +
                " { pop } dialog* pop 9 { end } repeat",
            [](PSDialog *d) { Press(d, kOkId); });
    EXPECT_TRUE(log.contains("dialog* will not save too long dictionary stack."));
}

TEST(Dialogs, DialogBarsSendControlBarAndHide) {
    TemplateBuilder b(false);
    b.header(kPopup | kVisible, 2, u"")
        .item(0x50010001, 1, 0x80, u"", u"OK")
        .item(0x50010000, 2, 0x80, u"", u"Cancel");
    PS("/ControlBar { /slot exch def /cid exch def } def");
    PS(Hex(b.bytes()) + " 6 setcontrolbar true 6 showcontrolbar");
    auto *bar = dynamic_cast<PSDialog *>(Gui.slots[6].window);
    ASSERT_TRUE(bar);
    EXPECT_EQ(Gui.slots[6].kind, 0);
    EXPECT_TRUE(bar->IsShown());
    EXPECT_EQ(bar->isPopup, 1);
    EXPECT_EQ(bar->GetPosition(), wxGetMousePosition());
    Press(bar, kOkId);
    EXPECT_EQ(PS("cid slot"), "1 6");
    EXPECT_FALSE(bar->IsShown());
}

TEST(Dialogs, DialogBarsSetDuringStartUpComeAfterIt) {
    TemplateBuilder b(false);
    b.header(kPopup | kVisible, 1, u"").item(0x50010001, 1, 0x80, u"", u"OK");
    wxTheFrame->Hide();
    LogCapture log;
    PS(Hex(b.bytes()) + " 8 setcontrolbar");
    EXPECT_TRUE(log.contains("ERROR: Control bar was not created ..."));
    EXPECT_FALSE(Gui.slots[8].window);
    wxTheFrame->Show();
    CreatePendingBars();
    auto *bar = dynamic_cast<PSDialog *>(Gui.slots[8].window);
    ASSERT_TRUE(bar);
    EXPECT_FALSE(bar->IsShown());
    PS("true 8 showcontrolbar");
    EXPECT_TRUE(bar->IsShown());
    PS("false 8 showcontrolbar");
    EXPECT_FALSE(bar->IsShown());
}

TEST(Dialogs, ExtendedToolbarsDockByTheirStyle) {
    for (uint32_t style : {kChild, kChild | 0x20000u}) {
        TemplateBuilder b(true);
        b.header(style, 1, u"").item(0, 11, 0, u"QOR:Button", u"TGo");
        PS("/T " + Hex(b.bytes()) + " def T 7 setcontrolbar");
        EXPECT_EQ(Gui.slots[7].kind, style & 0x20000 ? 11 : 1);
        EXPECT_EQ(PS("T 2 get T 3 get T 14 get T 15 get"), "255 255 0 64"); // the signature stays
        wxAuiPaneInfo &pane = wxTheFrame->Manager().GetPane(Gui.slots[7].window);
        EXPECT_EQ(pane.dock_direction, style & 0x20000 ? wxAUI_DOCK_BOTTOM : wxAUI_DOCK_TOP);
    }
}

} // namespace
