// The console view's line store: line breaking, classes by pattern and by colour escape, the
// ring of kept lines and the counters the view repaints by.
#include "shell/console_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Store {
    ConsolePalette palette;
    ConsoleLineStore lines{&palette};
    Store() {
        const uint32_t named[] = {0xFFFFFF, 0, 0x0000FF, 0x804040, 0x00FF00, 0xFF0000};
        std::copy(std::begin(named), std::end(named), palette.colours);
        palette.count = 6;
        lines.SetHistory(kHistoryDefault);
    }
    void Put(const std::string &text) { lines.PutBlock(text.data(), text.size()); }
    // The closed lines, oldest first, as class:text.
    std::vector<std::string> Closed() {
        std::vector<std::string> closed;
        for (int i = lines.LineCount() - 1; i >= 1; --i)
            closed.push_back(std::to_string(lines.Line(i).cls) + ":" + lines.Line(i).text);
        return closed;
    }
};

} // namespace

TEST(ConsoleLines, CarriageReturnsAreDroppedAndLongLinesBreakAt79) {
    Store s;
    s.Put("abc\r\ndef");
    EXPECT_EQ(s.Closed(), std::vector<std::string>{"1:abc"});
    EXPECT_STREQ(s.lines.Line(0).text, "def");
    s.Put("\r");
    s.Put("\rg\r\rh");
    EXPECT_STREQ(s.lines.Line(0).text, "defgh");
    s.Put("\n" + std::string(200, 'x'));
    ASSERT_EQ(s.lines.LineCount(), 5);
    EXPECT_EQ(s.lines.Line(2).length, 79);
    EXPECT_EQ(s.lines.Line(1).length, 79);
    EXPECT_EQ(s.lines.Line(0).length, 42);
    EXPECT_EQ(s.lines.Texts().front(), "abc");
    EXPECT_EQ(s.lines.Texts().size(), 5u);
}

TEST(ConsoleLines, ClassesByTheTableOfPatterns) {
    struct Case {
        std::string line;
        int cls;
    } cases[] = {
        {"Overfull \\hbox (1.0pt too wide)", 4},
        {"see Overfull boxes", 1},
        {"Underfull \\vbox", 4},
        {"LaTeX Warning: Reference `x' undefined", 4},
        {"A WARNING here", 4},
        {"! Undefined control sequence.", 5},
        {"l.3 !", 1},
        {"ERROR: no file", 5},
        {"Error and Warning", 4}, // the warning rows come first
        {"error, warning", 1},
        {"", 1},
        // Patterns in every part of a full line, the last one ending at its last column.
        {std::string(60, '.') + "Error", 5},
        {std::string(63, '.') + "Error", 5},
        {std::string(72, '.') + "Warning", 4},
        {std::string(75, '.') + "WARN", 1},
    };
    for (const Case &c : cases) {
        Store s;
        s.Put(c.line + "\n");
        EXPECT_EQ(s.lines.Line(1).cls, c.cls) << c.line;
        EXPECT_EQ(s.lines.errorLines, c.cls == 5 ? 1 : 0) << c.line;
    }
}

TEST(ConsoleLines, ALineKeepsNoPatternOfTheLongerLineItsPlaceHeldBefore) {
    Store s;
    s.lines.SetHistory(kHistoryMin);
    for (int i = 0; i <= kHistoryMin + 1; ++i)
        s.Put(std::string(60, '.') + "Error WARNING\n");
    EXPECT_EQ(s.lines.errorLines, 0);
    s.Put("ok\n");
    EXPECT_EQ(s.lines.Line(1).cls, kClassCommon);
}

TEST(ConsoleLines, ColourEscapes) {
    struct Case {
        std::string line, text;
        int cls;
        uint32_t colour;
    } cases[] = {
        {"\x1b"
         "255,0,255Cmagenta",
         "magenta", 6, 0xFF00FF},
        {"pre\x1b"
         "0,0,255Cblue",
         "preblue", 2, 0x0000FF}, // a palette entry
        {"\x1b"
         "255,0Xtext",
         "text", 1, 0}, // not C: the common colour
        {"\x1b"
         "1,2,3,4Cfour",
         "four", 6, 0x010203}, // a fourth number is ignored
        // Each number modulo 256 as its digits come, however many there are.
        {"\x1b"
         "99999999999999999999999,256,513Cbig",
         "big", 6, 0xFF0001},
        {"cut\x1b"
         "12,3",
         "cut", 1, 0},
        {std::string(65, '.') + "\x1b"
                                "1,2,3Cend",
         std::string(65, '.') + "end", 6, 0x010203},
    };
    for (const Case &c : cases) {
        Store s;
        s.Put(c.line + "\n");
        EXPECT_EQ(s.lines.Line(1).text, c.text) << c.text;
        EXPECT_EQ(s.lines.Line(1).cls, c.cls) << c.text;
        if (c.cls >= 6) {
            EXPECT_EQ(s.palette.colours[c.cls], c.colour) << c.text;
        }
    }
    Store s;
    s.Put("\x1b"
          "255,0,255Cone\n\x1b"
          "255,0,255Ctwo\n");
    EXPECT_EQ(s.palette.count, 7);
    s.palette.count = kConsolePaletteSize;
    s.Put("\x1b"
          "1,1,1Cfull\n");
    EXPECT_EQ(s.lines.Line(1).cls, 1);
}

TEST(ConsoleLines, PutTextGivesItsClassToTheLinesItCloses) {
    Store s;
    s.lines.PutText("Run [make]", kClassCommand);
    s.lines.PutText("\n", kClassNone);
    s.Put("! Emergency stop\n");
    s.lines.PutText("[EOF]\n", kClassError);
    s.Put("plain\n");
    EXPECT_EQ(s.Closed(), (std::vector<std::string>{"2:Run [make]", "5:! Emergency stop", "5:[EOF]",
                                                    "5:plain"}));
    EXPECT_EQ(s.lines.errorLines, 3);
}

TEST(ConsoleLines, HistoryIsHeldToItsRangeAndKeepsTheNewestLines) {
    Store s;
    for (auto [asked, kept] : {std::pair{50, 100}, {20000, 10000}, {1000, 1000}}) {
        s.lines.SetHistory(asked);
        EXPECT_EQ(s.lines.History(), kept);
    }
    for (int i = 1; i <= 1500; ++i)
        s.Put(std::to_string(i) + "\n");
    s.Put("open");
    EXPECT_EQ(s.lines.LineCount(), 1000);
    EXPECT_STREQ(s.lines.Line(999).text, "502");
    s.lines.scrollDirty = false;
    s.lines.SetHistory(100);
    EXPECT_TRUE(s.lines.scrollDirty);
    EXPECT_EQ(s.lines.LineCount(), 100);
    EXPECT_STREQ(s.lines.Line(0).text, "open");
    EXPECT_STREQ(s.lines.Line(1).text, "1500");
    EXPECT_STREQ(s.lines.Line(99).text, "1402");
    s.Put("\nnext\n");
    EXPECT_STREQ(s.lines.Line(1).text, "next");
    EXPECT_STREQ(s.lines.Line(2).text, "open");
    EXPECT_STREQ(s.lines.Line(99).text, "1404");
}

TEST(ConsoleLines, CountersForTheRepaint) {
    Store s;
    s.Put("ab");
    EXPECT_EQ(s.lines.addedChars, 2);
    EXPECT_EQ(s.lines.newLines, 0);
    s.Put("\n" + std::string(79, 'y'));
    EXPECT_EQ(s.lines.newLines, 1);
    EXPECT_EQ(s.lines.addedChars, 79);
    s.Put("z"); // no room left for it: the full line closes
    EXPECT_EQ(s.lines.newLines, 2);
    EXPECT_EQ(s.lines.addedChars, 1);
    EXPECT_TRUE(s.lines.scrollDirty);
}
