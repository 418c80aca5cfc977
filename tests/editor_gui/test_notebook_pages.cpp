// ScrShowWindow on editor windows that are pages of a notebook: a page brought to the front
// with and without the focus, a page split to a side, and a window whose parent is no
// notebook.
#include "editor/editor.h"
#include "editor/texedit.h"
#include "tansyl/tansyl.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <string>

namespace {

// Whether one of the newest messages of the shared ring is the text.
bool Logged(const std::string &text) {
    const char *texts[64];
    int n = TNSGetMessages(texts, 64);
    for (int i = 0; i < n; ++i)
        if (texts[i] && text == texts[i]) return true;
    return false;
}

void Settle() {
    for (int i = 0; i < 20; ++i) {
        wxTheApp->Yield(true);
        wxMilliSleep(10);
    }
}

// A frame with a text field and a notebook of two editor pages over one buffer.
class NotebookPages : public ::testing::Test {
  protected:
    void SetUp() override {
        buffer = buf_create("*pages");
        ASSERT_TRUE(buffer);
        frame = new wxFrame(nullptr, wxID_ANY, "pages", wxDefaultPosition, wxSize(800, 600));
        field = new wxTextCtrl(frame, wxID_ANY);
        book = new wxAuiNotebook(frame, wxID_ANY);
        auto *sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(field, 0, wxEXPAND);
        sizer->Add(book, 1, wxEXPAND);
        frame->SetSizer(sizer);
        for (EditView *&view : views) {
            view = view_create(buffer, 16);
            ASSERT_TRUE(view);
            book->AddPage(
                new TeXEdit(book, view, wxID_ANY, wxDefaultPosition, wxDefaultSize, nullptr),
                "page", false);
        }
        book->SetSelection(0);
        frame->Show();
        frame->Raise();
        Settle();
    }
    void TearDown() override {
        frame->Destroy();
        Settle();
        buf_kill(buffer);
    }

    wxWindow *Page(int index) { return book->GetPage(size_t(index)); }
    bool Focused(wxWindow *window) {
        Settle();
        return wxWindow::FindFocus() == window;
    }

    EditBuffer *buffer = nullptr;
    wxFrame *frame = nullptr;
    wxTextCtrl *field = nullptr;
    wxAuiNotebook *book = nullptr;
    EditView *views[2] = {};
};

TEST_F(NotebookPages, BitZeroSelectsThePageAndGivesItTheFocus) {
    field->SetFocus();
    ASSERT_TRUE(Focused(field));
    ScrShowWindow(views[1], 1);
    EXPECT_EQ(book->GetSelection(), 1);
    EXPECT_TRUE(Focused(Page(1)));
    EXPECT_TRUE(Logged("INFO: ScrShowWindow ... Flags=1"));
    // Already in front: the focus comes back to it.
    field->SetFocus();
    ASSERT_TRUE(Focused(field));
    ScrShowWindow(views[1], 1);
    EXPECT_EQ(book->GetSelection(), 1);
    EXPECT_TRUE(Focused(Page(1)));
}

TEST_F(NotebookPages, WithoutBitZeroTheFocusStaysOutsideTheNotebook) {
    field->SetFocus();
    ASSERT_TRUE(Focused(field));
    ScrShowWindow(views[1], 0);
    EXPECT_EQ(book->GetSelection(), 1);
    EXPECT_TRUE(Focused(field));
    // A page in front is left as it is.
    ScrShowWindow(views[1], 0);
    EXPECT_EQ(book->GetSelection(), 1);
    EXPECT_TRUE(Focused(field));
}

TEST_F(NotebookPages, SplitFlagsPutThePageBesideTheOther) {
    struct Case {
        int flags;
        bool right, below; // where page 1 ends up against page 0
    };
    for (Case c : {Case{0x20, true, false}, Case{0x41, false, false}, Case{0x80, false, true}}) {
        SCOPED_TRACE(c.flags);
        TearDown();
        SetUp();
        ScrShowWindow(views[1], c.flags);
        Settle();
        wxRect first = Page(0)->GetScreenRect(), second = Page(1)->GetScreenRect();
        EXPECT_FALSE(first.Intersects(second)) << "not split";
        EXPECT_EQ(second.x > first.x, c.right);
        EXPECT_EQ(second.y > first.y, c.below);
        if (c.flags & 1) {
            EXPECT_TRUE(Focused(Page(1)));
        }
    }
}

TEST_F(NotebookPages, AWindowOutsideANotebookIsAnError) {
    auto *panel = new wxPanel(frame);
    EditView *view = view_create(buffer, 16);
    ASSERT_TRUE(view);
    new TeXEdit(panel, view, wxID_ANY, wxDefaultPosition, wxDefaultSize, nullptr);
    ScrShowWindow(view, 1);
    EXPECT_TRUE(Logged("ERROR: ScrShowWindow Can't find container of closing page."));
    EXPECT_EQ(book->GetSelection(), 0);
}

} // namespace
