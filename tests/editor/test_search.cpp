// Buffer search: bytes within lines and 16-bit units between positions.
#include "tests/editor/editor_test.h"

using editor_test::EditorTest;

using Lines_ = std::vector<std::string>;

namespace {

const unsigned char *Bytes(const std::string &text) {
    return reinterpret_cast<const unsigned char *>(text.data());
}

struct Found {
    int32_t result, line, column;
    bool operator==(const Found &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Found &f) {
    return out << f.result << " @" << f.line << "," << f.column;
}

Found InLines(const EditBuffer *buffer, int32_t line, int32_t column, const std::string &pattern,
              int flags) {
    Found f = {0, -1, -1};
    f.result = buf_search_lines(buffer, line, column, Bytes(pattern), int32_t(pattern.size()),
                                flags, &f.line, &f.column);
    return f;
}

// A search of buf_search_lines from a position and what it finds.
struct LinesCase {
    int32_t line, column;
    std::string pattern;
    int flags;
    Found found;
};

void ExpectInLines(const EditBuffer *buffer, const std::vector<LinesCase> &cases) {
    for (const auto &c : cases) {
        EXPECT_EQ(InLines(buffer, c.line, c.column, c.pattern, c.flags), c.found)
            << c.pattern << " from " << c.line << "," << c.column << " flags " << c.flags;
    }
}

Found Units(const EditBuffer *buffer, int32_t l1, int32_t c1, int32_t l2, int32_t c2,
            const std::string &pattern, int flags, const uint16_t *map = nullptr, int utf8 = 0) {
    Found f = {0, -1, -1};
    f.result = buf_search_text(buffer, l1, c1, l2, c2, Bytes(pattern), int32_t(pattern.size()),
                               flags, &f.line, &f.column, map, utf8);
    return f;
}

} // namespace

TEST_F(EditorTest, SearchLinesOverSoftBreaksAndWholeWords) {
    EditBuffer *buffer =
        Make("say foo bar baz\nfoo\nbar a cat. concatenate cats cat\n", kBufWrap, 7);
    // "say foo~", "bar baz", "foo", "bar a cat.~", "concatenate~", "cats cat".
    ASSERT_EQ(buf_line(buffer, 0)->soft_break, 1);
    const std::vector<LinesCase> cases = {
        {0, 0, "foo bar", 0, {-7, 1, 3}},              // over the soft break
        {0, 5, "foo bar", 0, {0, -1, -1}},             // not over the hard end of line 2
        {9, 0, "foo bar", kSearchBackward, {7, 0, 4}}, // backward over the soft break
        {3, 0, "cat", kSearchWholeWords, {-3, 3, 9}},  // "a cat."
        {4, 4, "cat", kSearchWholeWords, {-3, 5, 8}},  // passes concatenate and cats
        {9, 0, "cats", kSearchBackward | kSearchWholeWords, {4, 5, 0}},
        {0, 0, "zzz", 0, {0, -1, -1}},
        {-4, 0, "say", 0, {-3, 0, 3}},
        {-4, 0, "say", kSearchBackward, {0, -1, -1}},
    };
    ExpectInLines(buffer, cases);
    // A search map makes the comparison case-blind; a NUL in the text never matches.
    unsigned char lower[256];
    for (int i = 0; i < 256; ++i)
        lower[i] = uint8_t(i >= 'A' && i <= 'Z' ? i + 32 : i);
    SearchMap = lower;
    EXPECT_EQ(InLines(buffer, 0, 0, "SAY", 0), (Found{-3, 0, 3}));
    SearchMap = nullptr;
    EditBuffer *empty = Make("");
    EXPECT_EQ(InLines(empty, -1, 0, "a", 0).result, 0); // found by the fuzz target
    EditBuffer *nul = Make(std::string("a\0b\n", 4));
    EXPECT_EQ(InLines(nul, 0, 0, std::string("\0b", 2), 0).result, 0);
}

// A line of more than 32000 bytes without a blank goes on past a joined break that reads as
// nothing: a word over the break is found as the file has it, and the break is no word's end.
TEST_F(EditorTest, SearchOverAJoinedBreak) {
    std::string wide(40000, 'x');
    wide.replace(31997, 6, "needle");
    EditBuffer *buffer = Make(wide + "\nend\n");
    ASSERT_EQ(Lines(buffer), (Lines_{wide.substr(0, 32000) + "+", wide.substr(32000), "end"}));
    const std::vector<LinesCase> cases = {
        {0, 0, "needle", 0, {-6, 1, 3}},
        {0, 0, "needlex", 0, {-7, 1, 4}},
        {9, 0, "needle", kSearchBackward, {6, 0, 31997}},
        {1, 2, "needle", kSearchBackward, {0, -1, -1}}, // the match must end by the start
        {0, 0, "needle", kSearchWholeWords, {0, -1, -1}},
        {0, 0, "e x", 0, {0, -1, -1}},
    };
    ExpectInLines(buffer, cases);
    EXPECT_EQ(Units(buffer, 0, 0, 9, 0, "needle", 0), (Found{-6, 1, 3}));
    EXPECT_EQ(Units(buffer, 9, 0, 0, 0, "needle", 0), (Found{6, 0, 31997}));
}

TEST_F(EditorTest, SearchTextReadsUnitsBetweenPositions) {
    EditBuffer *buffer = Make("alpha beta\ngamma ALPHA\ndelta x\n", kBufWrap, 4);
    // "alpha beta" wraps: "alpha~", "beta"; then "gamma~", "ALPHA", "delta~", "x".
    ASSERT_EQ(buffer->line_count, 6);
    const struct {
        int32_t l1, c1, l2, c2;
        std::string pattern;
        int flags;
        Found found;
    } cases[] = {
        {0, 0, 9, 0, "beta\n", 0, {-5, 2, 0}},      // a line feed unit only at a hard end
        {0, 0, 9, 0, "alpha\n", 0, {0, -1, -1}},    // the soft break is a space unit
        {0, 0, 9, 0, "alpha beta", 0, {-10, 1, 4}}, // a space matches the soft break
        {3, 5, 3, 5, "A", 0, {0, -1, -1}},          // equal positions
        {9, 0, 0, 0, "alpha", 0, {5, 0, 0}},        // backward when swapped
        {0, 0, 9, 0, "lph", kSearchWholeWords, {0, -1, -1}},
        {9, 0, 0, 0, "delta", kSearchWholeWords, {5, 4, 0}},
        {0, 0, 0, 4, "alpha", 0, {0, -1, -1}}, // the range ends inside the word
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Units(buffer, c.l1, c.c1, c.l2, c.c2, c.pattern, c.flags), c.found)
            << c.pattern << " " << c.l1 << "," << c.c1 << " to " << c.l2 << "," << c.c2;
    }
    // With the lower-case map as code map, Alpha finds ALPHA.
    static uint16_t lower[65536];
    for (int i = 0; i < 65536; ++i)
        lower[i] = uint16_t(i >= 'A' && i <= 'Z' ? i + 32 : i);
    EXPECT_EQ(Units(buffer, 2, 0, 9, 0, "Alpha", 0, lower), (Found{-5, 3, 5}));
    // Overlapping starts are found: "aab" in "aaab".
    EditBuffer *overlap = Make("aaab\n");
    EXPECT_EQ(Units(overlap, 0, 0, 1, 0, "aab", 0), (Found{-3, 0, 4}));
    // In UTF-8 mode a two-byte character is one unit.
    EditBuffer *utf8 = Make("x\xC3\xA9y \xC3\xA9\n");
    EXPECT_EQ(Units(utf8, 0, 0, 1, 0, "\xC3\xA9y", 0, lower, 1), (Found{-3, 0, 4}));
    EXPECT_EQ(Units(utf8, 1, 0, 0, 0, "\xC3\xA9", 0, lower, 1), (Found{2, 0, 5}));
}

TEST_F(EditorTest, VeditCountEqualsGrep) {
    TEXLIVE_FILE(sample, "sample2e.tex");
    const char *vedit = std::getenv("VEDIT");
    ASSERT_TRUE(vedit);
    const std::string base = std::filesystem::path(sample).parent_path().string() + "/";
    // Words whose neighbours are never digits or "_" in these files: grep counts those as
    // parts of words, TeX's categories do not.
    const char *words[] = {"the", "of", "is", "and", "text", "section", "document", "file"};
    auto output = [](const std::string &command) {
        FILE *pipe = popen(command.c_str(), "r");
        char line[64] = {};
        std::string text = pipe && fgets(line, sizeof line, pipe) ? line : "";
        if (pipe) pclose(pipe);
        return std::atoll(text.c_str());
    };
    for (const char *file :
         {"sample2e.tex", "small2e.tex", "lppl.tex", "ltxcheck.tex", "testpage.tex"}) {
        const std::string path = base + file;
        for (const char *word : words) {
            for (const char *option : {"-w", "-w -i"}) {
                long long ours =
                    output(std::string(vedit) + " count " + option + " " + word + " " + path);
                long long grep = output(std::string("LC_ALL=C grep -o -F ") + option + " " + word +
                                        " " + path + " | wc -l");
                EXPECT_EQ(ours, grep) << file << " " << option << " " << word;
            }
        }
    }
}
