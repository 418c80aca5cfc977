// Edit buffers: lines, the line index, views, positions and the TeX token helpers.
#include "tests/editor/editor_test.h"

#include <cstring>
#include <random>

using editor_test::EditorTest;

namespace {

// Numbers the lines of a buffer "0", "1", ... by giving each a text.
void NumberLines(EditBuffer *buffer) {
    for (int32_t i = 0; i < buffer->line_count; ++i) {
        std::string text = std::to_string(i);
        // The old line is freed before its slot is overwritten, as the slot holds the pointer to
        // it.
        line_free(buf_line(buffer, i));
        buf_line(buffer, i) = line_from_text(reinterpret_cast<const unsigned char *>(text.data()),
                                             int32_t(text.size()));
    }
}

} // namespace

TEST_F(EditorTest, LineBlocksRoundUpInEightByteSteps) {
    const struct {
        // A capacity is 8k + 2, the smallest that holds the length: 10 still fits in 10, while 11
        // needs 18.
        int32_t length, capacity;
    } cases[] = {{1, 10}, {10, 10}, {11, 18}, {18, 18}, {19, 26}, {32000, 32002}};
    for (const auto &c : cases) {
        EditLine *line = line_new(c.length);
        EXPECT_EQ(line->capacity, c.capacity) << c.length;
        line_free(line);
    }
    // An empty line takes no block of its own. All of them share one static line, so code must
    // replace the slot's pointer before it writes text there.
    EXPECT_EQ(line_new(0), &EmptyHardLine);
    const unsigned char newline[] = "\n";
    // The closing line feed is not part of a line's text, so a lone one gives the shared empty
    // line as well.
    EXPECT_EQ(line_from_text(newline, 1), &EmptyHardLine);
    EditLine *line = line_from_text(reinterpret_cast<const unsigned char *>("ab\n"), 3);
    EXPECT_EQ(line->length, 2);
    line_free(line);
}

TEST_F(EditorTest, IndexOpensAndClosesSlotsAcrossChunks) {
    // Openings of one slot, of 256 (chunk pointers only) and of other sizes, at chunk
    // boundaries and inside chunks: the old lines keep their order around the new ones.
    const struct {
        // Position 600 of 600 appends, 255 plus 1 fills a chunk to its last slot, 17 with 700
        // spreads over several chunks, and 513 lines into an empty buffer need three.
        int32_t count, at, n;
    } cases[] = {{600, 300, 1},   {600, 256, 256}, {600, 300, 256}, {600, 0, 256},
                 {600, 600, 256}, {600, 17, 700},  {255, 255, 1},   {0, 0, 513}};
    for (const auto &c : cases) {
        EditBuffer *buffer = Make("");
        ASSERT_EQ(buf_index_insert(buffer, 0, c.count), c.count > 0 ? c.count : 0);
        NumberLines(buffer);
        ASSERT_EQ(buf_index_insert(buffer, c.at, c.n), c.n);
        ASSERT_EQ(buffer->line_count, c.count + c.n);
        EXPECT_TRUE(IndexIsSound(buffer));
        std::vector<std::string> lines = Lines(buffer);
        for (int32_t i = 0; i < buffer->line_count; ++i) {
            // Lines before the opening keep their number, the opened slots are empty, and later
            // lines have moved by n. With 600, 300, 1 the line at 301 still reads "300".
            std::string expected = i < c.at         ? std::to_string(i)
                                   : i < c.at + c.n ? ""
                                                    : std::to_string(i - c.n);
            ASSERT_EQ(lines[size_t(i)], expected)
                << c.count << " " << c.at << " " << c.n << " @" << i;
        }
        // Closing them again gives the numbered lines back.
        EXPECT_EQ(buf_index_delete(buffer, c.at, c.n), c.count);
        for (int32_t i = 0; i < c.count; ++i)
            ASSERT_EQ(Lines(buffer)[size_t(i)], std::to_string(i));
        EXPECT_TRUE(IndexIsSound(buffer));
        buf_index_delete(buffer, 0, buffer->line_count);
        // Chunks without lines are given back, the first one included, so an empty buffer has no
        // chunk at all.
        EXPECT_EQ(buffer->chunk_index[0], nullptr);
        buf_kill(buffer);
    }
}

TEST_F(EditorTest, LooseIndexKeepsTheLinesInOrderAndSettles) {
    // Random openings and closings against a list of the same lines, in a buffer of a few
    // chunks and, with small openings only, in one so near the limit that chunks soon can't
    // be split and the index settles.
    const struct {
        // The last number says how many entries of the size table below are used: 8 allows
        // openings up to 300 lines, 4 only 1, 2 and 7.
        int32_t start, steps, sizes;
    } cases[] = {{3000, 400, 8}, {kMaxLines - 2000, 40, 4}};
    for (const auto [start, steps, size_choices] : cases) {
        SCOPED_TRACE(start);
        // The fixed seed makes every run take the same steps, so a failing step number can be
        // reproduced.
        std::mt19937 random(20);
        EditBuffer *buffer = Make("");
        ASSERT_EQ(buf_index_insert(buffer, 0, start), start);
        NumberLines(buffer);
        std::vector<std::string> model = Lines(buffer);
        int next_name = start;
        bool was_loose = false;
        for (int step = 0; step < steps; ++step) {
            const int32_t count = buffer->line_count;
            const int32_t at = int32_t(random() % uint32_t(count + 1));
            const int32_t sizes[] = {1, 1, 2, 7, 128, 129, 256, 300};
            const int32_t n = sizes[random() % uint32_t(size_choices)];
            // The opening must stay below the limit: a refused one would return 0 and leave buffer
            // and model different. When it doesn't fit, the step closes lines instead.
            if (random() % 2 && count + n < kMaxLines) {
                ASSERT_EQ(buf_index_insert(buffer, at, n), n);
                for (int32_t i = at; i < at + n; ++i) {
                    std::string text = std::to_string(next_name++);
                    buf_line(buffer, i) = line_from_text(
                        reinterpret_cast<const unsigned char *>(text.data()), int32_t(text.size()));
                    model.insert(model.begin() + i, text);
                }
            } else if (at < count) {
                // The deletion may reach past the last line and is clipped there, which the model
                // copies with its min. At the very end there is nothing to close and the step does
                // nothing.
                buf_index_delete(buffer, at, n);
                model.erase(model.begin() + at, model.begin() + std::min(at + n, count));
            }
            // The index may settle by itself during a later step, so looseness is noted after each
            // one and not just at the end.
            was_loose = was_loose || buffer->index_slack;
            ASSERT_TRUE(IndexIsSound(buffer)) << "step " << step;
            // Comparing some 260,000 lines is slow, so the large buffer is compared at every tenth
            // step only; its index is still checked at each.
            if (start < 10000 || step % 10 == 0) {
                ASSERT_EQ(Lines(buffer), model) << step;
            }
        }
        EXPECT_TRUE(was_loose);
        // Settling packs the chunks and drops the slack record. It may change where lines are
        // stored, but not their order or text.
        buf_index_settle(buffer);
        EXPECT_EQ(buffer->index_slack, nullptr);
        EXPECT_TRUE(IndexIsSound(buffer));
        EXPECT_EQ(Lines(buffer), model);
        buf_kill(buffer);
    }
}

TEST_F(EditorTest, IndexRefusesMoreThan261888LinesWithTheMessage) {
    EditBuffer *buffer = Make("");
    // The buffer is filled to one line below the limit, so that the next single line reaches it
    // and the one after must fail.
    ASSERT_EQ(buf_index_insert(buffer, 0, kMaxLines - 1), kMaxLines - 1);
    EXPECT_EQ(buf_index_insert(buffer, 5, 1), 1); // 261,888 lines are accepted
    EXPECT_EQ(buffer->line_count, 261888);
    EXPECT_TRUE(editor_test::Boxes::texts().empty());
    // A refused opening returns 0 and leaves the count as it was, and the user is told in the log
    // and in one message box.
    EXPECT_EQ(buf_index_insert(buffer, 5, 1), 0);
    EXPECT_EQ(buffer->line_count, 261888);
    EXPECT_TRUE(log.contains("Error: You try insert too many lines in file, limit = 256 K lines"));
    ASSERT_EQ(editor_test::Boxes::texts().size(), 1u);
    EXPECT_EQ(editor_test::Boxes::texts()[0].substr(0, 30), "Tarnel Text Editor limitaation");
    EXPECT_TRUE(IndexIsSound(buffer));
}

TEST_F(EditorTest, BuffersAreFoundByNameWithoutCase) {
    EditBuffer *a = buf_create("Some/File.tex");
    // Asking for a name in another case returns the existing buffer, so buf_create finds as well
    // as creates.
    EXPECT_EQ(buf_create("some/file.TEX"), a);
    EXPECT_EQ(a->flags, (EditBufferDefaults.flags & ~kBufUndo) | kBufNoFile);
    EXPECT_EQ(a->wrap_width, 72);
    EXPECT_EQ(a->undo_ring_size, 32);
    EXPECT_EQ(a->dictionary.capacity, 16);
    // The defaults are read when a buffer is created, so they have to change before the call. With
    // no undo steps the ring still gets one slot, but undo stays off.
    EditBufferDefaults.undo_steps = 0;
    EditBuffer *b = buf_create("other");
    EXPECT_EQ(b->undo_ring_size, 1);
    EXPECT_FALSE(b->flags & kBufUndo);
    // New buffers go to the head of the list.
    EXPECT_EQ(BufferList, b);
}

TEST_F(EditorTest, ViewsAreLinkedFreedAndReused) {
    EditBuffer *buffer = Make("text\n");
    EditView *first = view_create(buffer, 4);
    EditView *second = view_create(buffer, 4);
    EXPECT_EQ(buffer->first_view, second);
    EXPECT_EQ(view_is_attached(first), 1);
    EXPECT_EQ(view_free(first), 0);
    // A freed view is kept for reuse, which is why it can still be asked about here and freed a
    // second time for the answer 1.
    EXPECT_EQ(view_is_attached(first), 0);
    EXPECT_EQ(view_free(first), 1); // no buffer any more
    EditView stray = {};
    stray.buffer = buffer;
    // This view names a buffer but is not in its list. Freeing it must answer 2 and leave the list
    // alone.
    EXPECT_EQ(view_free(&stray), 2);
    EXPECT_EQ(buffer->first_view, second);
    EXPECT_EQ(second->next, nullptr);
    EXPECT_EQ(view_create(buffer, 2), first); // from the free list
}

TEST_F(EditorTest, MovingAndMeasuringPositions) {
    EditBuffer *buffer = Make("abc\nde\n\nfghij\n");
    const struct {
        int32_t line, column, n, result, out_line, out_column;
    } moves[] = {
        {0, 0, -5, -5, 0, 0}, {3, 5, 1, 0, 4, 0},  {3, 5, 2, 1, 4, 0},  {0, 1, 3, 0, 1, 0},
        {0, 1, 6, 0, 2, 0},   {2, 0, -1, 0, 1, 2}, {4, 0, -7, 0, 2, 0}, {1, 1, -4, 0, 0, 1},
        {1, 1, -6, -1, 0, 0}, {-3, 9, 2, 0, 0, 2}, {9, 0, -1, 0, 3, 5}, {0, 99, 1, 0, 1, 0},
    };
    for (const auto &m : moves) {
        int32_t line = -1, column = -1;
        EXPECT_EQ(buf_move_position(buffer, m.line, m.column, m.n, &line, &column), m.result)
            << m.line << "," << m.column << " by " << m.n;
        EXPECT_EQ(line, m.out_line) << m.line << "," << m.column << " by " << m.n;
        EXPECT_EQ(column, m.out_column) << m.line << "," << m.column << " by " << m.n;
    }
    // The terms are "bc", its break, "de", its break, the empty line's break and "fg", 9 in all.
    // Swapping the ends changes only the sign.
    EXPECT_EQ(buf_distance(buffer, 0, 1, 3, 2), 2 + 1 + 2 + 1 + 1 + 2);
    EXPECT_EQ(buf_distance(buffer, 3, 2, 0, 1), -9);
    EXPECT_EQ(buf_distance(buffer, 1, 1, 1, 1), 0);
}

TEST_F(EditorTest, LogicalLinesJoinSoftBreaks) {
    EditBuffer *buffer = Make("zero\none two three four\nfive\n", kBufWrap, 3);
    // "one two three four" wraps into four soft-broken lines.
    ASSERT_EQ(Lines(buffer),
              (std::vector<std::string>{"zero", "one~", "two~", "three~", "four", "five"}));
    int32_t first = 0, end = 0;
    ASSERT_EQ(buf_logical_range(buffer, 1, &first, &end), 1);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(end, 5);
    EXPECT_EQ(buf_logical_range(buffer, 3, &first, &end), 0);
    EXPECT_EQ(buf_logical_range(buffer, -1, &first, &end), 0);
    EXPECT_EQ(buf_logical_line_of(buffer, 4), 1);
    EXPECT_EQ(buf_logical_line_of(buffer, 5), 2);
    int32_t count = 0, column = 0;
    buf_to_logical(buffer, 0, 3, 2, &count, &column);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(column, 4 + 4 + 2);
    int32_t line = 0;
    ASSERT_EQ(buf_logical_to_position(buffer, 1, 10, &line, &column), 1);
    EXPECT_EQ(line, 3);
    EXPECT_EQ(column, 2);
}

TEST_F(EditorTest, CharacterColumnsCountUtf8LeadBytes) {
    EditBuffer *buffer = Make("\xC3\xA9t\xE2\x82\xACx\n");
    EXPECT_EQ(buf_char_column(buffer, 0, 2), 2); // byte columns outside UTF-8 mode
    // The code page is a global setting, and from here on the same calls count characters. The
    // line has four in 7 bytes: two for the first, one for "t", three for the next and one for
    // "x".
    DisplayMapping[256] = kCodePageUtf8;
    EXPECT_EQ(buf_char_column(buffer, 0, 2), 1);
    EXPECT_EQ(buf_char_column(buffer, 0, 6), 3);
    EXPECT_EQ(buf_byte_column(buffer, 0, 3), 6);
    // A column past the end gives the line's length in bytes, and a line that doesn't exist gives
    // 0.
    EXPECT_EQ(buf_byte_column(buffer, 0, 99), 7);
    EXPECT_EQ(buf_byte_column(buffer, 5, 1), 0);
    int32_t line = 0, column = 0;
    EXPECT_EQ(buf_move_chars(buffer, 0, 0, 3, &line, &column), 0);
    EXPECT_EQ(column, 6);
    EXPECT_EQ(buf_move_chars(buffer, 0, 6, -2, &line, &column), 0);
    EXPECT_EQ(column, 2);
    // A stray continuation byte and a lead byte at the line's end never run past the line.
    const unsigned char broken[] = {0x80, 'a', 0xE2};
    // A broken byte counts as one character, so three bytes give three and the offset stays within
    // the line.
    EXPECT_EQ(text_char_count(broken, 3, 3), 3);
    EXPECT_EQ(text_byte_offset(broken, 3, 3), 3);
}

TEST_F(EditorTest, TokenHelpers) {
    const std::string text = "\\section*{x} \\\\ \\alpha1 ab";
    const auto *begin = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = begin + text.size();
    // The match starts after the backslash and needs the whole word: "sect" fails because a letter
    // follows, while the star after "section" and the digit after "alpha" end the word.
    EXPECT_EQ(tex_match_control_word(begin + 1, end, "section"), 1);
    EXPECT_EQ(tex_match_control_word(begin + 1, end, "sect"), 0);
    EXPECT_EQ(tex_match_control_word(begin + 17, end, "alpha"), 1);
    // The end is set inside "alpha", after "alp", so the match must fail and not read on.
    EXPECT_EQ(tex_match_control_word(begin + 17, begin + 20, "alpha"), 0);
    EXPECT_EQ(tex_skip_token(begin, end) - begin, 8);       // \section
    EXPECT_EQ(tex_skip_token(begin + 12, end) - begin, 15); // blank, then the symbol \\ .
    EXPECT_EQ(tex_skip_token(begin + 8, end) - begin, 9);   // *
}
