// The TeX structure scanner on small texts and on TeX Live's own sources.
#include "tests/editor/editor_test.h"

using editor_test::EditorTest;
using editor_test::ReadFile;

namespace {

// Columns count from 0 and the end is exclusive: in "Some \textbf{bold words} here." the range
// 0,5-0,24 runs from the backslash through the closing brace at column 23.
struct Range {
    int32_t l1, c1, l2, c2;
    bool operator==(const Range &) const = default;
};

// It has to stand in the namespace of Range, where argument-dependent lookup finds it; without it
// a failed EXPECT_EQ would print raw bytes instead of positions.
std::ostream &operator<<(std::ostream &out, const Range &r) {
    return out << r.l1 << "," << r.c1 << "-" << r.l2 << "," << r.c2;
}

} // namespace

// The expected depth is not always opens minus closes. "a}{" nets to zero but gives -1, because a
// close without its open settles the result and the later open can't repair it. The binary search
// in TeXLiveSourcesAreBalanced rests on this.
TEST_F(EditorTest, GroupDepthCountsTeXGroups) {
    const struct {
        std::string text;
        int32_t depth;
    } cases[] = {
        {"{a}{b}", 0},
        {"{{a}", 1},
        {"a}{", -1},
        {"\\{ \\} {", 1},
        {"\\begin{itemize}", 1},
        {"\\end{itemize}", -1},
        {"\\left( x", 1},
        {"\\leftarrow", 0},
        {"\\left. x \\right)", 0},
        {"\\( x \\)", 0},
        {"% } comment", 0},
        {"\\% }", -1},
        {"\\\\{", 1},
        {"\\begin{x", 1}, // too short: its brace is a plain group
    };
    for (const auto &c : cases) {
        EditBuffer *buffer = Make(c.text + "\n");
        EXPECT_EQ(buf_group_depth(buffer, 0, 0, 1, 0), c.depth) << c.text;
        buf_kill(buffer);
    }
}

// Results of buf_enclosing_group as the cases show them: 1 grows to the inside of the braces, 2 to
// the group with its braces and command, 3 to the whole environment, and 0 leaves the range as it
// was. Growing twice from 0,14-0,18 gives 0,13-0,23 and then 0,5-0,24.
TEST_F(EditorTest, EnclosingGroupsAndBalancedRegions) {
    EditBuffer *buffer = Make("Some \\textbf{bold words} here.\n"
                              "\\begin{itemize}\n"
                              "\\item one {xa}\n"
                              "\\end{itemize}\n"
                              "after\n");
    const struct {
        const char *name;
        Range in;
        int result;
        Range out;
    } enclosing[] = {
        {"exact inside of \\textbf", {0, 13, 0, 23}, 2, {0, 5, 0, 24}},
        {"inside the braces", {0, 14, 0, 18}, 1, {0, 13, 0, 23}},
        {"inside the environment", {2, 1, 2, 3}, 3, {1, 0, 3, 13}},
        {"outside everything", {4, 0, 4, 2}, 0, {4, 0, 4, 2}},
    };
    for (const auto &c : enclosing) {
        // The range is passed by pointers and changed in place, so each case works on a copy and
        // c.in stays as the table has it.
        Range r = c.in;
        EXPECT_EQ(buf_enclosing_group(buffer, &r.l1, &r.c1, &r.l2, &r.c2), c.result) << c.name;
        EXPECT_EQ(r, c.out) << c.name;
    }
    // Balancing moves only the end that lacks its partner. "a}" at 2,12-2,14 closes a brace opened
    // at column 10, so the start moves back to 10; "\textbf{" at 0,5-0,13 opens one, so the end
    // moves on to 24.
    const struct {
        const char *name;
        Range in;
        int32_t result;
        Range out;
    } balance[] = {
        {"balanced already", {0, 0, 0, 30}, 0, {0, 0, 0, 30}},
        {"spans the environment's end", {2, 0, 4, 2}, 0, {1, 0, 4, 2}},
        {"the last two characters of {xa}", {2, 12, 2, 14}, 0, {2, 10, 2, 14}},
        {"opens to the end", {0, 5, 0, 13}, 0, {0, 5, 0, 24}},
    };
    for (const auto &c : balance) {
        Range r = c.in;
        EXPECT_EQ(buf_balance_region(buffer, &r.l1, &r.c1, &r.l2, &r.c2), c.result) << c.name;
        EXPECT_EQ(r, c.out) << c.name;
    }
    // No "{" exists anywhere in this buffer, so no larger range could balance the brace: the
    // result is negative and the warning is logged.
    EditBuffer *broken = Make("a } b\n");
    Range r = {0, 0, 0, 5};
    EXPECT_LT(buf_balance_region(broken, &r.l1, &r.c1, &r.l2, &r.c2), 0);
    EXPECT_TRUE(log.contains("WARNING: Selected region can't be balanced."));
}

TEST_F(EditorTest, TabularRowsAndColumnSpecifications) {
    // A table with nested groups, an inner tabular, escaped ampersands and a comment.
    EditBuffer *buffer = Make("\\hline\n"
                              "Name & Size \\\\ \\hline\n"
                              "{a & b} & \\& 3 \\\\\n"
                              "\\begin{tabular}{c}x\\\\y\\end{tabular} & 4 \\\\ % & \\\\\n"
                              "last & 5\n");
    PSObject rows = PS_makeobject(kNullType);
    {
        // The row procedure finds a mark and a line and column for each position, so counttomark 2
        // idiv is the number of positions: six integers give 3. It appends that number by copying
        // Rows into an array one longer and storing the number in the last slot.
        ASSERT_FALSE(
            PS_runstring("/Rows [] def { counttomark 2 idiv Rows length 1 add array dup 0 Rows "
                         "putinterval dup dup length 1 sub 4 -1 roll put /Rows exch def }"));
        rows = *PS_pop("test");
    }
    ASSERT_FALSE(Scan_Tabular(buffer, 0, 0, 99, 0, &rows));
    ASSERT_FALSE(PS_runstring("Rows length Rows 0 get Rows 1 get Rows 2 get Rows 3 get"));
    // The number of rows, then for each row the positions pushed: its start, one after each
    // top-level "&" and its end.
    std::vector<int32_t> counts;
    // Values come off the operand stack last first, so each is inserted at the front to restore
    // the order of pushing: the length, then rows 0 to 3.
    for (int i = 0; i < 5; ++i)
        counts.insert(counts.begin(), PS_pop("test")->value.integer);
    EXPECT_EQ(counts, (std::vector<int32_t>{4, 3, 3, 3, 3})); // three top-level \\\\ end rows
    // A row procedure that executes exit stops the scan without an error.
    ASSERT_FALSE(PS_runstring("/Calls 0 def { /Calls Calls 1 add def exit }"));
    PSObject stopping = *PS_pop("test");
    // Two things are checked together: exit is no error to the caller, and the remaining rows are
    // not visited, as Calls stays at 1.
    EXPECT_FALSE(Scan_Tabular(buffer, 0, 0, 99, 0, &stopping));
    ASSERT_FALSE(PS_runstring("Calls"));
    EXPECT_EQ(PS_pop("test")->value.integer, 1);
    // Column specifications: p{3cm} is one column, its braces hold none.
    EditBuffer *spec = Make("{l|p{3cm}c}\n");
    const struct {
        int32_t skip;
        PSNameId result;
        int32_t column;
    } columns[] = {{0, 0, 1}, {1, 0, 2}, {2, 0, 9}, {3, 0, 10}, {4, PSErr.rangecheck, -1}};
    for (const auto &c : columns) {
        int32_t line = -1, column = -1;
        EXPECT_EQ(Scan_Tabular_ColSpec(spec, 0, 0, 1, 0, c.skip, &line, &column), c.result)
            << c.skip;
        // The column is compared for successful calls alone; the -1 in the rangecheck case is a
        // filler.
        if (!c.result) {
            EXPECT_EQ(column, c.column) << c.skip;
        }
    }
}

// The expected row count comes from a second, simpler scan written here over plain strings, so the
// test doesn't measure Scan_Tabular against itself. That scan drops comments, finds each body and
// counts its double backslashes.
TEST_F(EditorTest, RowsOfTeXLiveTablesFollowTheirDoubleBackslashes) {
    // Every tabular of two KOMA-Script manuals: one row per "\\\\" of its body, and the last.
    const std::string manuals =
        editor_test::Kpsewhich("-var-value TEXMFDIST") + "/source/latex/koma-script/doc/";
    const std::string typearea = manuals + "typearea-en.tex", jura = manuals + "scrjura-en.tex";
    // Missing manuals skip the test on a developer's machine but fail it where CI is set, so the
    // check can't vanish there unnoticed.
    if (!std::filesystem::exists(typearea) || !std::filesystem::exists(jura)) {
        if (std::getenv("CI")) FAIL() << "no KOMA-Script manual sources in " << manuals;
        GTEST_SKIP() << "no KOMA-Script manual sources in " << manuals;
    }
    EditBufferDefaults.flags = 0;
    ASSERT_FALSE(PS_runstring("{ /Rows Rows 1 add def }"));
    PSObject count_row = *PS_pop("test");
    const std::string begin = "\\begin{tabular}", end = "\\end{tabular}";
    int tables = 0;
    for (const std::string &path : {typearea, jura}) {
        EditBuffer *buffer = buf_open_file(path.c_str());
        ASSERT_TRUE(buffer);
        std::vector<std::string> lines;
        for (int32_t i = 0; i < buffer->line_count; ++i) {
            const EditLine *line = buf_line_at(buffer, i);
            lines.emplace_back(reinterpret_cast<const char *>(line->text), size_t(line->length));
            // The comment of the line is dropped (an unescaped "%").
            for (size_t at = 0; at < lines.back().size(); ++at) {
                // Stepping over the character after a backslash keeps "\%" as text, while in "\\%"
                // the two backslashes pair up and the percent sign does start a comment. Cutting
                // at that point also ends the loop, since the index is no longer below the size.
                if (lines.back()[at] == '\\')
                    ++at;
                else if (lines.back()[at] == '%')
                    lines.back().resize(at);
            }
        }
        for (int32_t l = 0; l < int32_t(lines.size()); ++l) {
            size_t found = lines[size_t(l)].find(begin);
            if (found == std::string::npos) continue;
            // The body starts after the column specification, ends before \end{tabular}.
            size_t c = found + begin.size();
            const std::string &first = lines[size_t(l)];
            // An optional position argument such as "[t]" comes before the column specification; c
            // moves past its "]" so that the next loop starts on the opening brace.
            if (c < first.size() && first[c] == '[') c = first.find(']', c) + 1;
            int depth = 0;
            // The test comes after the step because depth is still 0 before the first brace is
            // read. For "{l|p{3cm}}" depth goes 1, 2, 1, 0, and the increment in the condition
            // leaves c just past the last brace.
            do {
                depth += first[c] == '{' ? 1 : first[c] == '}' ? -1 : 0;
            } while (++c < first.size() && depth > 0);
            // On the first line the search starts at c, on later lines at column 0. Afterwards
            // last and end_at are the position of the end command, which is also the end of the
            // range given to Scan_Tabular.
            int32_t last = l;
            size_t end_at = std::string::npos;
            while (last < int32_t(lines.size()) &&
                   (end_at = lines[size_t(last)].find(end, last == l ? c : 0)) == std::string::npos)
                ++last;
            ASSERT_LT(last, int32_t(lines.size())) << path << ":" << l + 1;
            int doubles = 0;
            // Only the body is counted: from c on the first line, up to end_at on the last, and at
            // + 1 keeps both characters of a pair inside that limit.
            for (int32_t i = l; i <= last; ++i) {
                const std::string &text = lines[size_t(i)];
                for (size_t at = i == l ? c : 0; at + 1 < (i == last ? end_at : text.size());
                     ++at) {
                    if (text[at] != '\\') continue;
                    doubles += text[at + 1] == '\\';
                    // The character after a backslash is used up with it. In "\\\&" this counts
                    // one row end and then an escaped ampersand; without the step the second and
                    // third backslash would count as another pair.
                    ++at;
                }
            }
            // count_row adds to the Rows of all tables alike, so the counter goes back to zero
            // before each scan.
            ASSERT_FALSE(PS_runstring("/Rows 0 def"));
            ASSERT_FALSE(Scan_Tabular(buffer, l, int32_t(c), last, int32_t(end_at), &count_row));
            ASSERT_FALSE(PS_runstring("Rows"));
            // n double backslashes split the body into n + 1 rows, the last being what follows the
            // final one, even if that is just a blank or a rule.
            EXPECT_EQ(PS_pop("test")->value.integer, doubles + 1) << path << ":" << l + 1;
            ++tables;
        }
        buf_kill(buffer);
    }
    // Without a lower bound the test would pass when the search found no tables at all.
    EXPECT_GE(tables, 5);
}

TEST_F(EditorTest, ArgumentsAndControlSequences) {
    EditBuffer *buffer = Make("  {a{b}c} x [opt{]}] \\section*\n\\\n\\&\n");
    int32_t line = 0, column = 0;
    EXPECT_EQ(buf_skip_argument(buffer, 0, 0, 9, 0, &line, &column), 1);
    EXPECT_EQ(column, 9);
    // An argument without braces is one character: from column 9 the blank is passed, "x" is taken
    // and the position is 11, with result 0 instead of the 1 of a braced group.
    EXPECT_EQ(buf_skip_argument(buffer, 0, 9, 9, 0, &line, &column), 0);
    EXPECT_EQ(column, 11);
    // The "]" at column 17 is inside braces and doesn't close the argument; the one at 19 does,
    // which gives 20.
    EXPECT_EQ(buf_skip_optarg(buffer, 0, 11, 9, 0, "[]", &line, &column), 1);
    EXPECT_EQ(column, 20);
    EXPECT_EQ(buf_skip_optarg(buffer, 0, 0, 9, 0, "[]", &line, &column), 0);
    const unsigned char *text = nullptr;
    int32_t length = 0;
    ASSERT_EQ(buf_scan_command(buffer, 0, 20, 9, 0, &line, &column, &text, &length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text), size_t(length)), "\\section");
    ASSERT_EQ(buf_scan_command(buffer, 1, 0, 9, 0, &line, &column, &text, &length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text), size_t(length)), "\\ ");
    EXPECT_EQ(line, 2);
    ASSERT_EQ(buf_scan_command(buffer, 2, 0, 9, 0, &line, &column, &text, &length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text), size_t(length)), "\\&");
    EXPECT_EQ(buf_command_before(buffer, 0, 30, &text, &length), 0); // "*" is no letter
    // Column 29 is just after the "n" of "\section", so the command ends exactly at the given
    // position.
    EXPECT_EQ(buf_command_before(buffer, 0, 29, &text, &length), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(text), size_t(length)), "\\section");
}

TEST_F(EditorTest, TeXLiveSourcesAreBalanced) {
    TEXLIVE_FILE(sample, "sample2e.tex");
    const std::string base = std::filesystem::path(sample).parent_path().string() + "/";
    for (const char *file : {"sample2e.tex", "small2e.tex", "lppl.tex", "ltxcheck.tex",
                             "ltluatex.tex", "fontmath.ltx", "fonttext.ltx", "preload.ltx"}) {
        EditBuffer *buffer = buf_open_file((base + file).c_str());
        // The length check comes first because an empty buffer would count as balanced and hide a
        // file that was not read.
        ASSERT_GT(buffer->line_count, 10) << file;
        EXPECT_EQ(buf_group_depth(buffer, 0, 0, buffer->line_count, 0), 0) << file;
        Range r = {0, 0, buffer->line_count, 0};
        EXPECT_EQ(buf_balance_region(buffer, &r.l1, &r.c1, &r.l2, &r.c2), 0) << file;
        buf_kill(buffer);
    }
    // A damaged copy: a stray "}" before \begin{document}. The first prefix that goes
    // below zero ends at that brace.
    std::string text = ReadFile(sample);
    size_t at = text.find("\\begin{document}");
    ASSERT_NE(at, std::string::npos);
    // The insertion puts the brace at the index held in at, so at can still be used below to work
    // out its line.
    text.insert(at, "}");
    editor_test::WriteFile(Path("damaged.tex"), text);
    EditBuffer *damaged = buf_open_file(Path("damaged.tex").c_str());
    EXPECT_LT(buf_group_depth(damaged, 0, 0, damaged->line_count, 0), 0);
    // Bisection works here because the depth of a prefix stays negative once it has gone below
    // zero: the lines before low end at zero or above, and the line high, if it exists, ends
    // below.
    int32_t low = 0, high = damaged->line_count; // the first line whose end goes negative
    while (low < high) {
        int32_t middle = (low + high) / 2;
        // The position middle + 1, 0 is the end of line middle, so a negative depth means the
        // stray brace is on that line or before it.
        if (buf_group_depth(damaged, 0, 0, middle + 1, 0) < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    // The line feeds before the brace give its line number counted from 0, the same numbering as
    // the buffer's.
    const int32_t expected_line = int32_t(std::count(text.begin(), text.begin() + long(at), '\n'));
    EXPECT_EQ(low, expected_line);
    EXPECT_EQ(buf_group_depth(damaged, 0, 0, low, 0), 0);
    // One column further takes in the brace itself, so together with the check before it the fault
    // is pinned to column 0 of this line.
    EXPECT_EQ(buf_group_depth(damaged, 0, 0, low, 1), -1);
}
