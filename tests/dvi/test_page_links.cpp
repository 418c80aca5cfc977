// Following a page's html links: a place in the document and a web address go at once; any
// other target, and every command a link gives, asks first in a box that names it, and goes
// only when the answer is Yes.
#include "dvi/view/page_view.h"
#include "kernel/kernel.h"
#include "tests/support/interpreter_test.h"

#include <string>

namespace {

struct Box {
    int answer = 0;
    int asked = 0;
    std::string text;
} TheBox;

int Answer(const char *text, const char *, int, int, int) {
    ++TheBox.asked;
    TheBox.text = text ? text : "";
    return TheBox.answer;
}

class PageLinksTest : public InterpreterTest {
  protected:
    void SetUp() override {
        Start({PSDvi_Module(PSDviRows::kViewer)});
        Set_Current_Document(nullptr);
        before = kernel::set_message_box_hook(Answer);
        // What the host's link procedures were given, if they ran.
        Run("/.given () def /HyperShell { /.given exch def } def "
            "/CallEditor { /.given exch def } def");
        kernel::keep_host_names(); // as a document's first run does
    }
    void TearDown() override {
        kernel::set_message_box_hook(before);
        InterpreterTest::TearDown();
    }
    kernel::MessageBoxHook before = nullptr;
};

TEST_F(PageLinksTest, OnlyPlacesAndWebAddressesGoWithoutAsking) {
    struct Case {
        const char *special;
        int answer;
        bool asks;
        const char *given; // to HyperShell or CallEditor, empty when neither ran
    } cases[] = {
        {"html:<a href=\"#sec1\">", 0, false, ""},
        {"html:<a href=\"https://example.org/tides\">", 0, false, "https://example.org/tides"},
        {"html:<A HREF=\"HTTP://example.org/\">", 0, false, "HTTP://example.org/"},
        {"html:<a href=\"notes.pdf\">", 0, true, ""},
        {"html:<a href=\"notes.pdf\">", 1, true, "notes.pdf"},
        {"html:<a href=\"file:///bin/sh\">", 0, true, ""},
        {"html:<a href=\"httpx://example.org/\">", 0, true, ""},
        {"html:<a do=\"chapter2.tex\">", 0, true, ""},
        {"html:<a do=\"chapter2.tex\">", 1, true, "chapter2.tex"},
        {"html:<a do=\"-pdf out.pdf\">", 0, true, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.special);
        Run("/.given () def");
        TheBox = {c.answer, 0, {}};
        std::string special = c.special;
        Follow_Hyperlink(special.data());
        EXPECT_EQ(TheBox.asked, c.asks ? 1 : 0);
        if (c.asks) {
            // the box names the target
            std::string target = c.special;
            target = target.substr(target.find('"') + 1);
            target = target.substr(0, target.find('"'));
            EXPECT_NE(TheBox.text.find(target), std::string::npos) << TheBox.text;
        }
        EXPECT_EQ(Run(".given"), "(" + std::string(c.given) + ")");
        EXPECT_EQ(Run("count"), "0");
    }
}

} // namespace
