// Shared pieces of the editor tests: a started interpreter, buffers made from text, the
// buffer's lines read back, a check of the line index, and answers for the message box.
#pragma once

#include "editor/editor.h"
#include "tests/support/interpreter_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace editor_test {

// The message box: every question is recorded and answered with the set answer.
struct Boxes {
    static std::vector<std::string> &texts() {
        static std::vector<std::string> list;
        return list;
    }
    static int &answer() {
        static int value = 0;
        return value;
    }
    static int Hook(const char *text, const char *caption, int, int, int) {
        texts().push_back(std::string(caption ? caption : "") + "|" + (text ? text : ""));
        return answer();
    }
};

inline std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string WithoutCR(std::string text) {
    std::erase(text, '\r');
    return text;
}

// The random source of a randomised test: a fresh seed each run, EDITOR_SEED repeats one.
struct SeededRandom {
    unsigned seed = std::getenv("EDITOR_SEED") ? unsigned(std::atoi(std::getenv("EDITOR_SEED")))
                                               : std::random_device{}();
    std::mt19937 engine{seed};
    int pick(int n) { return int(engine() % unsigned(n)); }
    std::string trace() const {
        return "seed " + std::to_string(seed) + " (set EDITOR_SEED to repeat)";
    }
};

// A TeX Live file, or "" after failing (under CI) or skipping the test.
#define TEXLIVE_FILE(var, name)                                                                    \
    std::string var = editor_test::Kpsewhich(name);                                                \
    if (var.empty()) {                                                                             \
        if (std::getenv("CI")) FAIL() << "kpsewhich can't find " << name;                          \
        GTEST_SKIP() << "no TeX Live file " << name;                                               \
    }

inline std::string Kpsewhich(const std::string &name) {
    std::string command = "kpsewhich " + name + " 2>/dev/null";
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return "";
    char line[4096] = {};
    std::string path = fgets(line, sizeof line, pipe) ? line : "";
    pclose(pipe);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r'))
        path.pop_back();
    return path;
}

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool started = StartInterpreter({}, "EditorTest");
        ASSERT_TRUE(started);
        edit_reset_state();
        kernel::set_message_box_hook(&Boxes::Hook);
        Boxes::texts().clear();
        Boxes::answer() = 0;
        folder = std::filesystem::temp_directory_path() /
                 ("editor-test-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        kernel::fail_allocations(0, 0);
        while (BufferList)
            buf_kill(BufferList);
        kernel::set_message_box_hook(nullptr);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        std::filesystem::remove_all(folder);
    }

    std::string Path(const std::string &name) const { return (folder / name).string(); }

    // A scratch buffer holding the text, with the flags (undo on by default, no wrapping).
    static EditBuffer *Make(const std::string &text, uint32_t flags = kBufUndo, int width = 72) {
        static int serial = 0;
        EditBuffer *buffer = buf_create(("*test" + std::to_string(++serial)).c_str());
        buffer->flags = flags & ~kBufUndo;
        buffer->wrap_width = width;
        int32_t line = 0, column = 0;
        if (!text.empty()) Insert(buffer, 0, 0, text, &line, &column);
        if (buffer->line_count > 0 && buf_line(buffer, buffer->line_count - 1)->length == 0 &&
            !text.empty() && text.back() == '\n')
            buf_index_delete(buffer, buffer->line_count - 1, 1);
        buffer->flags = flags;
        return buffer;
    }
    static PSNameId Insert(EditBuffer *buffer, int32_t line, int32_t column,
                           const std::string &text, int32_t *out_line = nullptr,
                           int32_t *out_column = nullptr) {
        int32_t l = 0, c = 0;
        PSNameId error = buf_insert_stream(buffer, line, column,
                                           reinterpret_cast<const unsigned char *>(text.data()),
                                           int32_t(text.size()), &l, &c);
        if (out_line) *out_line = l;
        if (out_column) *out_column = c;
        return error;
    }
    // The whole text with a line feed after every line, a space for each soft break and
    // nothing for a joined one.
    static std::string Text(const EditBuffer *buffer) {
        std::string text;
        buf_text_range(buffer, 0, 0, buffer->line_count, 0, 0, &text);
        return text;
    }
    // The lines, a soft break shown as "~" at the end, a joined one as "+".
    static std::vector<std::string> Lines(const EditBuffer *buffer) {
        std::vector<std::string> lines;
        for (int32_t i = 0; i < buffer->line_count; ++i) {
            const EditLine *line = buf_line_at(buffer, i);
            lines.emplace_back(reinterpret_cast<const char *>(line->text), size_t(line->length));
            if (line->soft_break) lines.back() += line->soft_break == kJoinedBreak ? "+" : "~";
        }
        return lines;
    }

    // The index's invariants: chunks exist exactly up to the last line, every slot holds a
    // line that fits its block, shared lines stay empty.
    // A loose index has its chunks in use, each with 1 to 256 lines, and none beyond.
    static ::testing::AssertionResult IndexIsSound(const EditBuffer *buffer) {
        const EditIndexSlack *slack = buffer->index_slack;
        const int32_t last = slack ? slack->chunks - 1 : (buffer->line_count - 1) >> kChunkShift;
        for (int k = 0; k < kChunkPointers; ++k) {
            if ((k <= last) != (buffer->chunk_index[k] != nullptr))
                return ::testing::AssertionFailure() << "chunk " << k << " of " << last;
        }
        if (slack &&
            (slack->first_line[0] != 0 || slack->first_line[slack->chunks] != buffer->line_count))
            return ::testing::AssertionFailure() << "loose index does not cover the lines";
        for (int k = 0; slack && k < slack->chunks; ++k) {
            int32_t fill = slack->first_line[k + 1] - slack->first_line[k];
            if (fill < 1 || fill > kLinesPerChunk)
                return ::testing::AssertionFailure() << "chunk " << k << " holds " << fill;
        }
        for (int32_t i = 0; i < buffer->line_count; ++i) {
            const EditLine *line = buf_line_at(buffer, i);
            if (!line) return ::testing::AssertionFailure() << "no line " << i;
            if (line->length < 0 || line->length > line->capacity || line->length > kMaxLineLength)
                return ::testing::AssertionFailure() << "line " << i << " length " << line->length;
        }
        if (EmptyHardLine.length || EmptySoftLine.length || EmptyJoinedLine.length ||
            EmptyHardLine.soft_break || EmptySoftLine.soft_break != kSoftBreak ||
            EmptyJoinedLine.soft_break != kJoinedBreak || EmptyHardLine.marker ||
            EmptySoftLine.marker || EmptyJoinedLine.marker)
            return ::testing::AssertionFailure() << "a shared empty line was written";
        return ::testing::AssertionSuccess();
    }

    std::filesystem::path folder;
    LogCapture log;
};

} // namespace editor_test
