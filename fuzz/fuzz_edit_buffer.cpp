// Edit scripts on a buffer: each input is a list of edits (insertions with line breaks and
// tabs, deletions across lines, undo, redo, margins, wrapping, searches and group checks).
// After every step the line index must be sound, and undoing every step must give back
// the text the buffer started with.
#include "editor/editor.h"
#include "fuzz_interpreter.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr const char *kStart = "\\documentclass{article}\n\\begin{document}\nSome text, "
                               "a {group} and \\emph{more}.\n\n\\end{document}\n";

struct Script {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    int next() { return at < size ? data[at++] : 0; }
};

bool IndexIsSound(const EditBuffer *buffer) {
    const EditIndexSlack *slack = buffer->index_slack;
    const int32_t last = slack ? slack->chunks - 1 : (buffer->line_count - 1) >> kChunkShift;
    for (int k = 0; k < kChunkPointers; ++k) {
        if ((k <= last) != (buffer->chunk_index[k] != nullptr)) return false;
    }
    if (slack &&
        (slack->first_line[0] != 0 || slack->first_line[slack->chunks] != buffer->line_count))
        return false;
    for (int k = 0; slack && k < slack->chunks; ++k) {
        int32_t fill = slack->first_line[k + 1] - slack->first_line[k];
        if (fill < 1 || fill > kLinesPerChunk) return false;
    }
    for (int32_t i = 0; i < buffer->line_count; ++i) {
        const EditLine *line = buf_line_at(buffer, i);
        if (!line || line->length < 0 || line->length > line->capacity) return false;
    }
    return EmptyHardLine.length == 0 && EmptySoftLine.length == 0 && EmptyJoinedLine.length == 0 &&
           !EmptyHardLine.soft_break;
}

std::string Text(const EditBuffer *buffer) {
    std::string text;
    buf_text_range(buffer, 0, 0, buffer->line_count, 0, 0, &text);
    return text == "\n" ? "" : text; // one empty line and no lines hold the same text
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string StartFile; // the starting text, loaded so that its lines are carved as a file's

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    std::filesystem::path folder;
    if (!fuzz::Start(argv, "fuzz-edit-buffer", &folder)) return 1;
    // More than a chunk of lines, so that edits near the top make the index loose.
    std::string text = kStart;
    for (int i = 0; i < 300; ++i)
        text += "% line\n";
    StartFile = (folder / "start.tex").string();
    FILE *file = fopen(StartFile.c_str(), "wb");
    if (!file) return 1;
    fwrite(text.data(), 1, text.size(), file);
    return fclose(file) == 0 ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::Interpreter(100000)) return 0;
    EditBufferDefaults.undo_steps = 64;
    EditBufferDefaults.flags = kBufWrap;
    EditBuffer *buffer = buf_open_file(StartFile.c_str());
    if (!buffer) return 0;
    buffer->flags |= kBufUndo;
    int32_t line = 0, column = 0;
    const std::string start = Text(buffer);
    Script script{data, size};
    int closes = 0; // steps closed into the ring: while fewer than its size, none is dropped
    while (script.more()) {
        int op = script.next() % 8;
        int32_t l = script.next() % (buffer->line_count + 2) - 1;
        int32_t c = script.next() % 40;
        switch (op) {
        case 0: {
            std::string text;
            for (int n = script.next() % 24; n > 0 && script.more(); --n)
                text += char(script.next());
            if (!text.empty())
                buf_insert_stream(buffer, l, c,
                                  reinterpret_cast<const unsigned char *>(text.data()),
                                  int32_t(text.size()), &line, &column);
            break;
        }
        case 1:
            buf_move_position(buffer, l, c, script.next() * 2 - 200, &line, &column);
            buf_delete(buffer, l, c, line, column);
            break;
        case 2:
            closes += buf_group_undo(buffer);
            break;
        case 3:
            buf_undo(buffer, &line, &column);
            break;
        case 4:
            closes += buf_redo(buffer, &line, &column);
            break;
        case 5:
            buffer->wrap_width = 1 + script.next() % 100;
            break;
        case 6:
            buffer->flags ^= script.next() & 1 ? kBufWrap : kBufUtf8;
            break;
        default: {
            unsigned char pattern[3] = {uint8_t(script.next()), uint8_t(script.next()), 0};
            buf_search_lines(buffer, l, c, pattern, 2, script.next() & 3, &line, &column);
            buf_search_text(buffer, l, c, l + 3, 0, pattern, 2, 2, &line, &column, nullptr, 1);
            int32_t l1 = l, c1 = c, l2 = l + 2, c2 = 0;
            buf_balance_region(buffer, &l1, &c1, &l2, &c2);
            buf_group_depth(buffer, l, c, l + 5, 0);
        }
        }
        Check(IndexIsSound(buffer));
    }
    // Every step back: the starting text, when the ring kept them all.
    closes += buf_group_undo(buffer);
    if (closes < buffer->undo_ring_size) {
        while (buf_undo(buffer, &line, &column)) {
        }
        Check(Text(buffer) == start);
    }
    buf_kill(buffer);
    fuzz::EndRun();
    return 0;
}
