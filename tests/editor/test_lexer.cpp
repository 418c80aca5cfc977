// The line lexer: classes of lines under tables given in PostScript, its find mode, the code
// page modes and its limits under hostile tables.
#include "kernel/operands.h"
#include "tests/editor/editor_test.h"

#include <cstring>

using editor_test::EditorTest;

namespace {

// Classes as one hexadecimal digit each.
std::string Classes(const std::string &line, int32_t first = 0) {
    const uint8_t *classes = LexLine(reinterpret_cast<const unsigned char *>(line.data()),
                                     int32_t(line.size()), first, 0, nullptr);
    if (!classes) return "(null)";
    std::string shown;
    std::vector<char16_t> units(line.size() + 1);
    // In UTF-8 mode LexLine gives one class per decoded unit, not per byte, so the count has to
    // come from decoding; the byte length would run past the last class of a line such as "é", two
    // bytes but one unit.
    int32_t n = utf8_mode() ? Utf8Decode(reinterpret_cast<const unsigned char *>(line.data()),
                                         int(line.size()), units.data(), int(units.size()))
                            : int32_t(line.size());
    for (int32_t i = 0; i < n; ++i)
        shown += "0123456789ABCDEF"[classes[i] & 15];
    return shown;
}

class LexerTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        // With highlighting off no word is looked up, so B in the expected strings means only that
        // the scanner took the character as part of a word. Tests about spelling switch it on
        // themselves.
        SpellHighlighting = 0;
        SpellComments = 0;
        SpellHandleAbbrevs = 1;
    }
    // Tests leave objects in the shared module, some of them pointing to arrays of the test; they
    // are dropped here so that none stays reachable through it.
    void TearDown() override {
        Editor.module = {};
        EditorTest::TearDown();
    }
    // The object a PostScript text leaves on the operand stack.
    static PSObject Eval(const char *text) {
        // The depth is taken first so that the stack can be put back whatever the text leaves:
        // from depth 3 a good text gives 4, the top is read, and pop_to returns to 3. EXPECT is
        // used because ASSERT can't stand in a function that returns a value.
        int32_t before = ps::operand_count();
        EXPECT_FALSE(PS_runstring(text)) << text;
        EXPECT_EQ(ps::operand_count(), before + 1) << text;
        PSObject object = ps::operand(0);
        ps::pop_to(before);
        return object;
    }
    // Keys pass through two levels of escapes: four backslashes in the C++ source are two in the
    // PostScript text and one in the key, so the key begins with a single backslash as in TeX.
    static void Syntax(const char *entries) {
        std::string text = std::string("<< ") + entries + " >>";
        Editor.module.syntax_dictionary = Eval(text.c_str());
    }
};

} // namespace

// Most digits are TeX's category codes in hexadecimal: 1 and 2 braces, 3 math, A blank, B letter,
// C other, E comment. Two have a second use: D, the active "~", also marks a control sequence
// found in a table, and 6, the parameter "#", also marks a skipped argument. An unlisted control
// sequence is 0 throughout.
TEST_F(LexerTest, ClassesOfTeXLines) {
    Syntax("(\\\\section) /Skip_Braces (\\\\begin) /*Environment* (\\\\end) /*Environment* "
           "(\\\\cite) /Skip_Brackets_and_Braces (\\\\item) /Skip_Brackets (\\\\label) /Mark "
           "(\\\\begin{tabular}) /Skip_Braces (\\\\emph) 1");
    // Names stand here without their backslash, unlike the keys of the syntax and accents
    // dictionaries. "\beta" is found two arrays down, the integer 7 is passed over, and "\gamma",
    // which is absent, stays 0.
    Editor.module.highlight_list = Eval("[(alpha) [[(beta)]] (x) 7]");
    Editor.module.accents_dictionary = Eval("<< (\\\\ss) 223 (\\\\i) 305 (\\\\relax) true >>");
    const struct {
        const char *line, *classes;
    } cases[] = {
        // an action skips its argument: the word is neither a word nor checked
        {"\\section{Intro}", "DDDDDDDD166666"
                             "2"},
        {"\\section {Intro}", "DDDDDDDD9166666"
                              "2"}, // the blank is reached by no rule
        {"\\section{Intro", "DDDDDDDD1BBBBB"},
        {"\\begin{itemize}", "DDDDDDDDDDDDDDD"},
        {"\\begin{tabular}{ll}x", "DDDDDDDDDDDDDDD1662B"},
        {"\\end{tabular}{ll}", "DDDDDDDDDDDDD1BB2"},
        {"\\cite[p.~3]{key}", "DDDDDC6666C16662"},
        {"\\cite{key}", "DDDDD16662"},
        {"\\item[a] b", "DDDDDC6CAB"},
        {"\\item {b}", "DDDDDA1B2"},
        {"\\label{x}", "DDDDDD1B2"},
        {"\\emph{x}", "DDDDD1B2"},
        // the highlight list, nested, and a unicodestring
        {"\\alpha\\beta\\gamma", "DDDDDDDDDDD000000"},
        {"\\x\\y", "DD00"},
        // accents join words across control sequences
        {"Stra\\ss e", "BBBBBBBBB"},
        {"\\ss\\relax x", "BBBBBBBBBBB"},
        {"a\\relax b", "BBBBBBBBB"},
        // words, empty groups, abbreviations and comments
        {"don't it's", "BBBBBABBCB"},
        {"Ab{}cd ef", "BBBBBBABB"},
        {"{}x", "12B"},
        {"a%b c", "BEEEE"},
        {"% b c", "EEEEE"},
        {"$x^2_i$ & #1 ~ \\\\", "3B7C8B3A4A6CADA00"},
        {"\\", "0"},
        {"\\{", "00"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Classes(c.line), c.classes) << c.line;
}

TEST_F(LexerTest, HighlightListMatchesByteAndUnicodeStrings) {
    // A PSObject holds only a pointer to its units or elements, and the module keeps the list
    // until TearDown, after the locals of the body are gone; static storage keeps those pointers
    // valid. 0x101 doesn't fit in a byte, so only a unicodestring can carry it.
    static char16_t units[] = {'G', 0x101};
    PSObject wide = PS_makeobject(kUnicodeStringType);
    wide.value.unicode = units;
    wide.length = 2;
    static PSObject elements[2];
    // Octal 344 is 0xE4, the same code as the 16-bit unit in latin, so a byte string matches by
    // code.
    elements[0] = Eval("(\\344)");
    elements[1] = wide;
    Editor.module.highlight_list = PS_makeobject(kArrayType);
    Editor.module.highlight_list.value.array = elements;
    Editor.module.highlight_list.length = 2;
    const char16_t latin[] = {0xE4}, gbar[] = {'G', 0x101}, g[] = {'G'};
    EXPECT_EQ(HilightListContains(latin, 1), 1);
    EXPECT_EQ(HilightListContains(gbar, 2), 1);
    // The whole name must match: "G" is only the start of the listed two-unit name.
    EXPECT_EQ(HilightListContains(g, 1), 0);
    Editor.module.highlight_list = {};
    EXPECT_EQ(HilightListContains(g, 1), 0);
}

TEST_F(LexerTest, CommentAtColumnZeroIsLexedWhenCommentsAreChecked) {
    SpellComments = 1;
    EXPECT_EQ(Classes("% b \\x"), "EABA00");
    EXPECT_EQ(Classes("a % b"), "BAEEE");
    SpellComments = 0;
    EXPECT_EQ(Classes("% b \\x"), "EEEEEE");
}

TEST_F(LexerTest, AbbreviationsOffEndWordsAtApostrophes) {
    SpellHandleAbbrevs = 0;
    EXPECT_EQ(Classes("don't"), "BBBCB");
}

TEST_F(LexerTest, ShortcutsAreLexedInThePatternsPlace) {
    // "a stands for an umlaut letter, "- for a hyphen mark; the bad entries are skipped.
    EditCategory[0xE4] = kCatLetter;
    // The table is indexed by the character that opens a shortcut, here 34, the double quote, and
    // each pair gives the full pattern and its replacement. The dup keeps the array on the stack
    // after put, since Eval needs exactly one object left.
    Editor.module.shortcuts =
        Eval("128 array dup 34 [ 1 [(\"x)] [() (y)] [(\"a) (\\344)] [(\"-) (-)] ] put");
    EXPECT_EQ(Classes("M\"adchen"), "BBBBBBBB");
    // Both characters of the pattern take the class of the replacement: "-" is other, so they show
    // CC and end the word, while the umlaut above continues it.
    EXPECT_EQ(Classes("a\"-b"), "BCCB");
    EXPECT_EQ(Classes("\"x"), "CB");
    EXPECT_EQ(Classes("\"a"), "BB");
    EXPECT_EQ(ParsedWord.count, 0);
}

TEST_F(LexerTest, FindModeStopsAtMarkedCommandsRightOfTheColumn) {
    // Every word is known, so that only marked commands stop the scan.
    Editor.module.spell_dictionary = Eval("<< /LookupWord { pop true } >>");
    Syntax("(\\\\label) /Mark (\\\\ref) /Skip_Brackets (\\\\begin) /*Environment* "
           "(\\\\begin{theorem}) /Theorem");
    // The end is exclusive and must lie right of the column: "\label" covers 3 to 9, so a scan
    // from 8 still finds it and one from 9 doesn't. The longer key "\begin{theorem}" wins over
    // "\begin", hence the end at 15; "\begin{proof}" falls back to the environment action, which
    // doesn't stop.
    const struct {
        const char *line;
        int32_t first;
        bool found;
        int32_t start, end;
    } cases[] = {
        {"ab \\label{x}", 0, true, 3, 9},     {"ab \\label{x}", 8, true, 3, 9},
        {"ab \\label{x}", 9, false, 0, 0},    {"\\ref[x] y", 0, false, 0, 0},
        {"\\begin{theorem}", 0, true, 0, 15}, {"\\begin{proof}", 0, false, 0, 0},
    };
    for (const auto &c : cases) {
        const uint8_t *found = LexLine(reinterpret_cast<const unsigned char *>(c.line),
                                       int32_t(strlen(c.line)), c.first, 1, nullptr);
        // In find mode a null result means a hit, and ParsedWord then tells where. A count of 0
        // marks a command rather than a misspelled word.
        EXPECT_EQ(found == nullptr, c.found) << c.line << " from " << c.first;
        if (!found && c.found) {
            EXPECT_EQ(ParsedWord.count, 0) << c.line;
            EXPECT_EQ(ParsedWord.start, c.start) << c.line;
            EXPECT_EQ(ParsedWord.end, c.end) << c.line;
        }
    }
}

TEST_F(LexerTest, CodePageModesGiveTheTextToDraw) {
    const unsigned char line[] = {'a', 0xC3, 0xA9, 'b'};
    LineInfo info = {};
    DisplayMapping[0xC3] = 0x100;
    DisplayMapping[0xA9] = 0x2A9;
    // DisplayMapping[256] selects the mode. Mode 1 keeps the low byte of each mapping, so 0x100
    // becomes 0x00 and 0x2A9 becomes 0xA9; mode 2 decodes C3 A9 into the single unit 0xE9, leaving
    // three; mode 3 keeps the full 16-bit mappings.
    const struct {
        uint16_t mode;
        int32_t kind;
        std::vector<char16_t> drawn;
    } cases[] = {
        {0, kLineTextBytes, {'a', 0xC3, 0xA9, 'b'}},
        {1, kLineTextBytes, {'a', 0x00, 0xA9, 'b'}},
        {2, kLineTextUnits, {'a', 0xE9, 'b'}},
        {3, kLineTextUnits, {'a', 0x100, 0x2A9, 'b'}},
    };
    for (const auto &c : cases) {
        DisplayMapping[256] = c.mode;
        ASSERT_TRUE(LexLine(line, 4, 0, 0, &info));
        ASSERT_EQ(info.kind, c.kind);
        ASSERT_EQ(info.count, int16_t(c.drawn.size()));
        for (size_t i = 0; i < c.drawn.size(); ++i) {
            char16_t unit = info.kind == kLineTextUnits
                                ? static_cast<const char16_t *>(info.text)[i]
                                : static_cast<const unsigned char *>(info.text)[i];
            EXPECT_EQ(unit, c.drawn[i]) << "mode " << c.mode << " at " << i;
        }
        // FillLineBuffer prepares the line without lexing it, so each class it returns is
        // kLexUnclassed.
        const uint8_t *filled = FillLineBuffer(line, 4, 0, 0, &info);
        EXPECT_EQ(std::count(filled, filled + info.count, kLexUnclassed), info.count);
    }
}

TEST_F(LexerTest, LimitsHoldForAnyLineAndTable) {
    // A 40,000-byte line is lexed up to 32,000 characters; a word of 300 letters keeps 256.
    std::string word(300, 'a');
    std::string line = word + " " + std::string(40000 - 301, 'b');
    LineInfo info = {};
    ASSERT_TRUE(LexLine(reinterpret_cast<const unsigned char *>(line.data()), int32_t(line.size()),
                        0, 0, &info));
    EXPECT_EQ(info.count, kLexMaxLine);
    // The cut at 256 applies to the stored word only: the 300th letter is still classed as part of
    // it.
    EXPECT_EQ(
        LexLine(reinterpret_cast<const unsigned char *>(word.data()), 300, 0, 0, nullptr)[299],
        kLexWord);
    EXPECT_EQ(ParsedWord.count, 0);
    // A highlight list that holds itself, an accent entry of the wrong size (warned once), a
    // long replacement, control sequences longer than any key, NUL bytes.
    Editor.module.highlight_list = Eval("[(a) 1 2] dup dup 1 exch put dup dup 2 exch put");
    Editor.module.accents_dictionary = Eval("<< (\\\\\") (short) >>");
    Editor.module.shortcuts = Eval("256 array dup 43 [ [(+) 100 string] ] put");
    // The explicit length 3 keeps the NUL bytes, at which a C string would end.
    std::string hostile = "\\b \\\"x + \\" + std::string(200, 'z') + std::string("\0\\\0", 3);
    log.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(LexLine(reinterpret_cast<const unsigned char *>(hostile.data()),
                            int32_t(hostile.size()), 0, 0, nullptr));
    EXPECT_EQ(log.count("invalid entry size in Accents dictionary"), 1) << log.all();
}

// A word is checked when it ends right of the first column: "bda" ends at 3, so it is flagged from
// column 2 but not from 4. "John's" isn't known but "John" is, so the apostrophe is left outside
// the word; "dont't" has no such known part and is flagged whole.
TEST_F(LexerTest, WordsAreCheckedRightOfTheFirstColumn) {
    Editor.module.spell_dictionary = Eval("<< /Known << (good) true (don't) true (John) true >> "
                                          "/LookupWord { Known exch known } >>");
    SpellHighlighting = 1;
    SpellMinWordLen = 2;
    Syntax("(\\\\section) /Skip_Braces");
    const struct {
        const char *line;
        int32_t first;
        const char *classes;
    } cases[] = {
        {"good bda", 0, "BBBBAFFF"},
        {"bda good", 4, "BBBABBBB"}, // left of the first column: shown as correct
        {"bda good", 2, "FFFABBBB"},
        {"\\section{bda}", 0, "DDDDDDDD16662"},
        {"don't John's", 0, "BBBBBABBBBCB"},
        {"dont't", 0, "FFFFFF"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Classes(c.line, c.first), c.classes) << c.line << " from " << c.first;
    // A comment at column 0 is checked when comments are, one after text never is.
    SpellComments = 1;
    EXPECT_EQ(Classes("% bda"), "EAFFF");
    EXPECT_EQ(Classes("x % bda"), "BAEEEEE");
    SpellHighlighting = 0;
    EXPECT_EQ(Classes("good bda"), "BBBBABBB");
}

TEST_F(LexerTest, FindModeStopsAtTheFirstMisspelledWordAndKeeps256Letters) {
    Editor.module.spell_dictionary = Eval("<< /LookupWord { pop false } >>");
    SpellMinWordLen = 2;
    std::string line = "ok " + std::string(300, 'z') + " later";
    // Starting at 2, the end of "ok", moves on to the next word. Its end, 303, covers all 300
    // letters although only kLexMaxWord are kept, so the range can't be derived from the count.
    const struct {
        int32_t first, start, end, count;
    } cases[] = {{0, 0, 2, 2}, {2, 3, 303, kLexMaxWord}};
    for (const auto &c : cases) {
        ASSERT_FALSE(LexLine(reinterpret_cast<const unsigned char *>(line.data()),
                             int32_t(line.size()), c.first, 1, nullptr));
        EXPECT_EQ(ParsedWord.start, c.start);
        EXPECT_EQ(ParsedWord.end, c.end);
        EXPECT_EQ(ParsedWord.count, c.count);
    }
}
