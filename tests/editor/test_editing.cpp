// Editing: insertion, deletion, re-wrapping, view adjustments, undo and redo.
#include "tansyl/tansyl.h"
#include "tests/editor/editor_test.h"

using editor_test::EditorTest;
using Lines_ = std::vector<std::string>;

TEST_F(EditorTest, InsertionBreaksLinesAsTyped) {
    const struct {
        const char *name;
        std::string before;
        int32_t line, column;
        std::string text;
        uint32_t flags;
        Lines_ after;
    } cases[] = {
        {"CR LF", "", 0, 0, "a\r\nb", 0, {"a", "b"}},
        {"CR alone", "", 0, 0, "a\rb", 0, {"a", "b"}},
        {"CR at the end", "", 0, 0, "a\r", 0, {"a", ""}},
        {"tab at 5", "", 0, 0, "12345\tx", 0, {"12345   x"}},
        {"tab at 8", "", 0, 0, "12345678\tx", 0, {"12345678        x"}},
        {"space at 72 wraps",
         "",
         0,
         0,
         std::string(72, 'a') + " b",
         kBufWrap,
         {std::string(72, 'a') + "~", "b"}},
        {"space at 71 stays",
         "",
         0,
         0,
         std::string(71, 'a') + " b",
         kBufWrap,
         {std::string(71, 'a') + " b"}},
        {"middle of a line", "abcdef\n", 0, 3, "X\nY", 0, {"abcX", "Ydef"}},
        {"end of a line", "abc\ndef\n", 0, 3, "X\nY", 0, {"abcX", "Y", "def"}},
        {"start of a line", "abc\n", 0, 0, "X\nY", 0, {"X", "Yabc"}},
        {"past the end", "abc\n", 4, 0, "X", 0, {"abc", "X"}},
        {"line too long",
         "",
         0,
         0,
         std::string(40000, 'x'),
         0,
         {std::string(32000, 'x') + "+", std::string(8000, 'x')}},
        {"too long in the middle of a character",
         "",
         0,
         0,
         std::string(31999, 'x') + "\xC3\xA9" + "\xE2\x82\xAC",
         0,
         {std::string(31999, 'x') + "+", "\xC3\xA9\xE2\x82\xAC"}},
        {"too long in the middle of a three-byte character",
         "",
         0,
         0,
         std::string(31998, 'x') + "\xE2\x82\xAC" + "yz",
         0,
         {std::string(31998, 'x') + "+", "\xE2\x82\xACyz"}},
    };
    for (const auto &c : cases) {
        EditBuffer *buffer = Make(c.before, c.flags);
        ASSERT_FALSE(Insert(buffer, c.line, c.column, c.text)) << c.name;
        EXPECT_EQ(Lines(buffer), c.after) << c.name;
        EXPECT_TRUE(IndexIsSound(buffer)) << c.name;
        EXPECT_EQ(buffer->flags & (kBufEdited | kBufModified), kBufEdited | kBufModified);
        buf_kill(buffer);
    }
}

TEST_F(EditorTest, InsertionKeepsTheMarkerOnTheFirstHalf) {
    EditBuffer *buffer = Make("abcdef\nnext\n");
    buf_line(buffer, 0)->marker = 5;
    Insert(buffer, 0, 3, "\n");
    EXPECT_EQ(buf_line(buffer, 0)->marker, 5);
    EXPECT_EQ(buf_line(buffer, 1)->marker, 0);
    EXPECT_EQ(Lines(buffer), (Lines_{"abc", "def", "next"}));
}

TEST_F(EditorTest, LongLinesNeverPassTheLimit) {
    // Text inserted into a long line (its head goes on a line of its own, joined to the rest)
    // and a deletion that would join two long lines.
    EditBuffer *buffer = Make(std::string(31990, 'a') + "\n" + std::string(20000, 'b') + "\n");
    Insert(buffer, 0, 100, std::string(50, 'x'));
    EXPECT_TRUE(IndexIsSound(buffer));
    EXPECT_EQ(Lines(buffer)[0], std::string(100, 'a') + std::string(50, 'x') + "+");
    for (int32_t l = 0; l < buffer->line_count; ++l)
        EXPECT_LE(buf_line(buffer, l)->length, kInsertLineBreak);
    EXPECT_EQ(Text(buffer).size(), 31990u + 50 + 20000 + 2); // the joined break reads as nothing
    const std::string before = Text(buffer);
    ASSERT_EQ(buffer->line_count, 3);
    EXPECT_EQ(buf_delete(buffer, 1, 20000, 2, 10), 0);
    EXPECT_TRUE(Text(buffer) == before);
    EXPECT_TRUE(log.contains("ERROR: The deletion would join lines"));
}

TEST_F(EditorTest, DeletionRemovesTheRange) {
    const struct {
        const char *name;
        int32_t l1, c1, l2, c2, sign;
        Lines_ after;
    } cases[] = {
        {"lines 2 and 3", 2, 0, 4, 3, 1, {"l0", "l1", "x"}},
        {"reversed", 4, 3, 2, 0, -1, {"l0", "l1", "x"}},
        {"joining", 0, 1, 1, 1, 1, {"l1", "l2", "l3", "l4-x"}},
        {"within a line", 4, 1, 4, 3, 1, {"l0", "l1", "l2", "l3", "lx"}},
        {"to the end", 3, 1, 99, 0, 1, {"l0", "l1", "l2", "l"}},
        {"everything", 0, 0, 5, 0, 1, {}},
    };
    for (const auto &c : cases) {
        EditBuffer *buffer = Make("l0\nl1\nl2\nl3\nl4-x\n");
        buf_line(buffer, 4)->marker = 7;
        int32_t result = buf_delete(buffer, c.l1, c.c1, c.l2, c.c2);
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_EQ(Lines(buffer), c.after) << c.name;
        EXPECT_TRUE(IndexIsSound(buffer)) << c.name;
        if (c.sign < 0) {
            EXPECT_EQ(buf_line(buffer, 2)->marker, 7);
        }
        buf_kill(buffer);
    }
    // With wrapping the result is the re-wrap's count less one, signed by the order.
    EditBuffer *forward = Make("aaa bbb ccc\n", kBufWrap, 4);
    EditBuffer *reversed = Make("aaa bbb ccc\n", kBufWrap, 4);
    ASSERT_EQ(Lines(forward), (Lines_{"aaa bbb~", "ccc"}));
    EXPECT_EQ(buf_delete(forward, 0, 0, 0, 4), 4095);
    EXPECT_EQ(buf_delete(reversed, 0, 4, 0, 0), -4095);
    EXPECT_EQ(Lines(forward), (Lines_{"bbb ccc"}));
}

TEST_F(EditorTest, ViewsFollowTheText) {
    EditBuffer *buffer = Make("abcdef\nline two\n");
    EditView *view = view_create(buffer, 0);
    view->cursor = {0, 3};
    view->region_start = {0, 1};
    view->region_end = {0, 3};
    view->x_region_start = {0, 2};
    view->x_region_end = {1, 4};
    Insert(buffer, 0, 3, "XY\nZ");
    EXPECT_EQ(view->cursor.line, 1); // a cursor at the insertion point moves with the text
    EXPECT_EQ(view->cursor.column, 1);
    EXPECT_EQ(view->region_end.line, 0); // a region end there stays
    EXPECT_EQ(view->region_end.column, 3);
    EXPECT_EQ(view->x_region_end.line, 2);
    EXPECT_TRUE(buffer->flags & kBufXRegionTouched);
    buf_delete(buffer, 0, 2, 1, 1); // back to "abcdef": the cursor was inside the range
    EXPECT_EQ(view->cursor.line, 0);
    EXPECT_EQ(view->cursor.column, 2);
    EXPECT_EQ(view->x_region_end.line, 1);
    EXPECT_EQ(view->x_region_end.column, 4);
}

TEST_F(EditorTest, RewrapStopsAtTheWrapWidth) {
    EditBuffer *buffer = Make("", kBufWrap, 4);
    Insert(buffer, 0, 0, "abcd efgh ij");
    ASSERT_EQ(Lines(buffer), (Lines_{"abcd~", "efgh~", "ij"}));
    // A line of exactly the wrap width stops the re-wrap even with a soft break after it.
    EXPECT_EQ(buf_rewrap(buffer, 0), 1);
    EXPECT_EQ(Lines(buffer), (Lines_{"abcd~", "efgh~", "ij"}));
    buffer->wrap_width = 20;
    EXPECT_EQ(buf_rewrap(buffer, 0), 4096);
    EXPECT_EQ(Lines(buffer), (Lines_{"abcd efgh ij"}));
    buffer->wrap_width = 6;
    EXPECT_EQ(buf_rewrap(buffer, 0), 4096);
    EXPECT_EQ(Lines(buffer), (Lines_{"abcd efgh~", "ij"}));
}

TEST_F(EditorTest, UndoAfterARewrapDeletesTheInsertedText) {
    // The margin was narrowed: inserting at the end of a long line splits the line, and
    // the inserted word goes to the next line. Undo must remove exactly that word.
    EditBuffer *buffer = Make("one two three four five\n", kBufWrap | kBufUndo, 72);
    buffer->wrap_width = 8;
    int32_t line = 0, column = 0;
    ASSERT_FALSE(Insert(buffer, 0, 23, " six", &line, &column));
    ASSERT_GT(buffer->line_count, 1);
    EXPECT_EQ(Text(buffer), "one two three four five six\n");
    buf_group_undo(buffer);
    ASSERT_EQ(buf_undo(buffer, &line, &column), 1);
    EXPECT_EQ(Text(buffer), "one two three four five\n");
    ASSERT_EQ(buf_redo(buffer, &line, &column), 1);
    EXPECT_EQ(Text(buffer), "one two three four five six\n");
}

TEST_F(EditorTest, UndoOfADeletionRemakesLongSoftLines) {
    // A logical line longer than an inserted line may be (32000 bytes), made of soft-broken
    // lines: undoing a deletion across it gives back the same lines, not a split at 32000.
    const std::string x(76, 'x'), y(31990, 'y');
    const struct {
        int32_t l1, c1, l2, c2;
    } cases[] = {{0, 10, 1, 5}, {0, 0, 2, 0}, {1, 0, 2, 10}, {0, 5, 2, 3}};
    for (const auto &c : cases) {
        EditBuffer *buffer = Make(x + " " + y + " " + x + "\n", kBufWrap | kBufUndo, 72);
        const Lines_ before = Lines(buffer);
        ASSERT_EQ(before, Lines_({x + "~", y + "~", x}));
        ASSERT_EQ(buf_delete(buffer, c.l1, c.c1, c.l2, c.c2), 0);
        const Lines_ deleted = Lines(buffer);
        buf_group_undo(buffer);
        int32_t line = 0, column = 0;
        ASSERT_EQ(buf_undo(buffer, &line, &column), 1);
        EXPECT_EQ(Lines(buffer), before) << c.l1 << " " << c.c1;
        ASSERT_EQ(buf_redo(buffer, &line, &column), 1);
        EXPECT_EQ(Lines(buffer), deleted) << c.l1 << " " << c.c1;
        buf_kill(buffer);
    }
}

TEST_F(EditorTest, UndoStepsRingAndRedo) {
    EditBuffer *buffer = Make("", kBufUndo);
    int32_t line = 0, column = 0;
    // Three edits in one step are undone at once; a second undo finds nothing.
    Insert(buffer, 0, 0, "abc");
    Insert(buffer, 0, 3, "\ndef");
    buf_delete(buffer, 0, 0, 0, 1);
    EXPECT_EQ(buf_group_undo(buffer), 1);
    EXPECT_EQ(buf_group_undo(buffer), 0);
    EXPECT_EQ(buf_undo(buffer, &line, &column), 1);
    EXPECT_EQ(buffer->line_count, 0); // the empty buffer it was
    EXPECT_EQ(buf_undo(buffer, &line, &column), 0);
    // Redo after two undos redoes the second undone step only.
    Insert(buffer, 0, 0, "1");
    buf_group_undo(buffer);
    Insert(buffer, 0, 1, "2");
    buf_group_undo(buffer);
    buf_undo(buffer, &line, &column);
    buf_undo(buffer, &line, &column);
    EXPECT_EQ(Text(buffer), "");
    EXPECT_EQ(buf_redo(buffer, &line, &column), 1);
    EXPECT_EQ(Text(buffer), "1\n");
    EXPECT_EQ(buf_redo(buffer, &line, &column), 0);
    // 33 steps in a ring of 32: the first can no longer be undone.
    EditBuffer *ring = Make("", kBufUndo);
    for (int i = 0; i < 33; ++i) {
        Insert(ring, 0, 0, "x");
        buf_group_undo(ring);
    }
    int undone = 0;
    while (buf_undo(ring, &line, &column))
        ++undone;
    EXPECT_EQ(undone, 32);
    EXPECT_EQ(Text(ring), "x\n");
}

TEST_F(EditorTest, DeletingATeXRegionKeepsControlWordsApart) {
    EditBuffer *buffer = Make("\\alpha b\n\\alpha{}b\n");
    EXPECT_EQ(buf_delete_tex_region(buffer, 0, 6, 0, 7), 0);
    EXPECT_EQ(Lines(buffer)[0], "\\alpha b");
    buf_delete_tex_region(buffer, 1, 6, 1, 8);
    EXPECT_EQ(Lines(buffer)[1], "\\alpha b");
    EXPECT_EQ(buf_delete_tex_region(buffer, 1, 0, 1, 3), 0); // an unbalanced range... none here
    EditBuffer *group = Make("a{b}c\n");
    EXPECT_EQ(buf_delete_tex_region(group, 0, 0, 0, 2), 0); // depth 1: refused
    EXPECT_EQ(Lines(group)[0], "a{b}c");
    int32_t line = 0, column = 0;
    EditBuffer *merged = Make("\\alphabeta\n");
    buf_split_merged_token(merged, 0, 6, &line, &column);
    EXPECT_EQ(Lines(merged)[0], "\\alpha beta");
    EXPECT_EQ(column, 7);
}

TEST_F(EditorTest, DuplicatesAndWritesRanges) {
    EditBuffer *source = Make("one\ntwo three\n", kBufWrap, 3);
    EditBuffer *target = Make("old\n");
    EXPECT_EQ(buf_dup(source, target), 1);
    EXPECT_EQ(Lines(target), Lines(source));
    EXPECT_TRUE(log.contains("ERROR: buf_dup extra lines"));
    EXPECT_FALSE(target->flags & kBufModified);
    std::string text;
    EXPECT_EQ(buf_text_range(source, 1, 1, 99, 0, 1, &text), 10);
    EXPECT_EQ(text, "wo three\r\n");
    text.clear();
    EXPECT_EQ(buf_text_range(source, 1, 3, 1, 1, 0, &text), 0);
}

TEST_F(EditorTest, CursorAlignmentKeepsTheScrollMargins) {
    EditBuffer *buffer = Make("a\nb\nc\n");
    EditView *view = view_create(buffer, 0);
    view->rows = 10;
    view->columns = 20;
    view->top = {5, 3};
    view->cursor = {5, 3};
    EXPECT_EQ(view_align_cursor(view), 3);
    EXPECT_EQ(view->cursor.line, 7);
    EXPECT_EQ(view->cursor.column, 8);
    view->cursor = {30, 40};
    EXPECT_EQ(view_align_cursor(view), 3);
    EXPECT_EQ(view->cursor.line, 12);
    EXPECT_EQ(view->cursor.column, 17);
    view_align_cursor_clamped(view);
    EXPECT_EQ(view->cursor.column, 0); // line 12 is past the text
}

TEST_F(EditorTest, RandomEditsUndoToTheOriginalAndRedo) {
    TEXLIVE_FILE(sample, "sample2e.tex");
    editor_test::SeededRandom random;
    SCOPED_TRACE(random.trace());
    auto pick = [&](int n) { return random.pick(n); };
    const std::string alphabet = "abc def\n\t xyz{}\\";
    auto random_text = [&] {
        std::string text;
        for (int n = 1 + pick(12); n > 0; --n)
            text += alphabet[size_t(pick(int(alphabet.size())))];
        return text;
    };
    const int margins[] = {20, 40, 72, 100};
    // First in steps of 80 edits (25 steps, all in the ring), then all in one step.
    for (int steps : {25, 1}) {
        EditBufferDefaults.undo_steps = 32;
        EditBuffer *buffer = buf_open_file(sample.c_str());
        ASSERT_TRUE(buffer);
        const std::string original = Text(buffer);
        std::vector<std::string> snapshots = {original};
        for (int edit = 1; edit <= 2000; ++edit) {
            int32_t line = pick(buffer->line_count + 1), column = pick(90);
            int32_t out_line = 0, out_column = 0;
            switch (pick(5)) {
            case 0:
                buffer->wrap_width = margins[pick(4)];
                [[fallthrough]];
            case 1:
            case 2:
                ASSERT_FALSE(Insert(buffer, line, column, random_text(), &out_line, &out_column));
                break;
            default:
                buf_move_position(buffer, line, column, pick(200), &out_line, &out_column);
                buf_delete(buffer, line, column, out_line, out_column);
            }
            ASSERT_TRUE(IndexIsSound(buffer)) << "edit " << edit;
            if (edit % (2000 / steps) == 0) {
                buf_group_undo(buffer);
                snapshots.push_back(Text(buffer));
            }
        }
        int32_t line = 0, column = 0;
        for (int step = steps; step > 0; --step) {
            ASSERT_EQ(buf_undo(buffer, &line, &column), 1) << "step " << step;
            ASSERT_TRUE(Text(buffer) == snapshots[size_t(step - 1)]) << "undoing step " << step;
        }
        EXPECT_EQ(buf_undo(buffer, &line, &column), 0);
        EXPECT_TRUE(Text(buffer) == original);
        ASSERT_EQ(buf_redo(buffer, &line, &column), 1);
        EXPECT_TRUE(Text(buffer) == snapshots[1]); // the whole edited text when it was one step
        EXPECT_TRUE(IndexIsSound(buffer));
        buf_kill(buffer);
    }
}

namespace {

// Whether the shared message ring holds a message with the text.
bool RingHas(const std::string &text) {
    const char *texts[kTNSRingCapacity];
    int count = TNSGetMessages(texts, kTNSRingCapacity);
    for (int i = 0; i < count; ++i) {
        if (std::string(texts[i]).find(text) != std::string::npos) return true;
    }
    return false;
}

const std::string kRetryBox = "Can't Allocate memory for. Do you want retry ?|";

} // namespace

TEST_F(EditorTest, RefusedAllocationsAskToRetryAndFailSafely) {
    using editor_test::Boxes;
    // The retry box: Yes tries again, No gives nothing; the label names the block.
    Boxes::answer() = 1;
    kernel::fail_allocations(0, 2);
    EditLine *line = line_new(20);
    ASSERT_NE(line, nullptr);
    line_free(line);
    EXPECT_EQ(Boxes::texts(), std::vector<std::string>(2, kRetryBox + "line body"));
    Boxes::texts().clear();
    Boxes::answer() = 0;
    kernel::fail_allocations(0, 1);
    EXPECT_EQ(line_new(20), nullptr);
    EXPECT_EQ(Boxes::texts(), std::vector<std::string>{kRetryBox + "line body"});

    // A line that can't be built: the text read so far stays, no undo record, limitcheck.
    EditBuffer *buffer = Make("abc\n");
    kernel::fail_allocations(0, 1); // the first line
    EXPECT_EQ(Insert(buffer, 0, 1, "xy\nzw"), PSErr.limitcheck);
    EXPECT_TRUE(RingHas("ERROR-Insert: Not enought memory"));
    EXPECT_EQ(buffer->pending_undo, nullptr);
    EXPECT_TRUE(buffer->flags & kBufModified);
    EXPECT_TRUE(IndexIsSound(buffer));

    // A refused undo record leaves the edit unrecorded.
    kernel::fail_allocations(0, 1);
    EXPECT_FALSE(Insert(buffer, 0, 0, "q"));
    EXPECT_EQ(buffer->pending_undo, nullptr);
    EXPECT_EQ(Lines(buffer)[0].substr(0, 1), "q");

    // Re-wrapping and duplicating report "Out of memory" and return 0.
    EditBuffer *wrapped = Make("aaaa bbbb cccc dddd\n", kBufUndo, 10);
    kernel::fail_allocations(0, 1);
    EXPECT_EQ(buf_rewrap(wrapped, 0), 0);
    EXPECT_TRUE(RingHas("ERROR buf_rewrap() Out of memory"));
    EXPECT_EQ(Lines(wrapped), Lines_{"aaaa bbbb cccc dddd"});
    EditBuffer *copy = Make("");
    kernel::fail_allocations(1, 1); // the index chunk, then the first line
    EXPECT_EQ(buf_dup(wrapped, copy), 0);
    EXPECT_TRUE(RingHas("ERROR buf_dup() Out of memory"));
    EXPECT_EQ(copy->line_count, 0);
    EXPECT_TRUE(IndexIsSound(copy));

    // A loose index whose chunk can't be split refuses the line and stays as it was.
    EditBuffer *big = Make("");
    ASSERT_EQ(buf_index_insert(big, 0, 600), 600);
    kernel::fail_allocations(1, 1); // the loose record, then the new chunk
    EXPECT_EQ(buf_index_insert(big, 10, 1), 0);
    EXPECT_EQ(big->line_count, 600);
    EXPECT_TRUE(IndexIsSound(big));

    // Lines that could not be put into the index are dropped, and the views do not move
    // for them.
    EditBuffer *short_of_chunks = Make("0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n");
    EditView *view = view_create(short_of_chunks, 0);
    view->cursor = {5, 0};
    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "y\n";
    kernel::fail_allocations(256, 1); // the 256 lines of a batch, then the chunk they need
    EXPECT_EQ(Insert(short_of_chunks, 2, 0, many), PSErr.limitcheck);
    EXPECT_EQ(short_of_chunks->line_count, 10);
    EXPECT_EQ(view->cursor.line, 5);
    EXPECT_TRUE(IndexIsSound(short_of_chunks));

    // A load refused a block of lines or a chunk part way keeps the lines it read, read-only,
    // and gives all its memory back when killed.
    std::string file;
    for (int i = 0; i < 3000; ++i)
        file += "line " + std::to_string(i) + " of the file\n";
    editor_test::WriteFile(Path("big.tex"), file);
    const size_t memory = kernel::tracked_bytes();
    for (int32_t after : {5, 8, 11, 14}) {
        Boxes::texts().clear();
        kernel::fail_allocations(after, 1);
        EditBuffer *loaded = buf_open_file(Path("big.tex").c_str());
        kernel::fail_allocations(0, 0);
        ASSERT_TRUE(loaded) << after;
        EXPECT_TRUE(loaded->flags & kBufReadOnly) << after;
        EXPECT_EQ(Boxes::texts().back(), "I can't load entire file|" + Path("big.tex")) << after;
        EXPECT_TRUE(IndexIsSound(loaded)) << after;
        EXPECT_LT(loaded->line_count, 3000) << after;
        EXPECT_EQ(file.compare(0, Text(loaded).size(), Text(loaded)), 0) << after;
        buf_kill(loaded);
        EXPECT_EQ(kernel::tracked_bytes(), memory) << after;
    }
}
