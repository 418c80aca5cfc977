// Loads a 10 MB TeX file made from TeX Live's LaTeX sources (two source lines to a line, so
// that it stays within the editor's line limit), times the load against `cp` of the same
// file, then makes 100,000 random edits (in steps of ten, as engine events would) and saves.
#include "bench/editor/bench_tools.h"
#include "editor/editor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int kEdits = 100000;
constexpr int kEditsPerStep = 10;
constexpr double kTargetLoadRatio = 5;
constexpr double kTargetEditMicroseconds = 5;
constexpr int kRuns = 3;

} // namespace

int main() {
    if (PS_init("bench_editor", nullptr, 0) != 1) {
        fprintf(stderr, "bench_editor: the interpreter did not start\n");
        return 1;
    }
    SetLogHook([](const char *, const char *) { return 1; });
    std::string text = BigTeXSource();
    if (text.empty()) {
        fprintf(stderr, "bench_editor: no TeX Live sources (kpsewhich latex.ltx)\n");
        return 1;
    }
    auto folder =
        std::filesystem::temp_directory_path() / ("bench-editor-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string source = (folder / "big.tex").string();
    std::ofstream(source, std::ios::binary) << text;
    const size_t lines = size_t(std::count(text.begin(), text.end(), '\n'));

    double copy = 1e9, load = 1e9;
    const std::string command = "cp " + source + " " + (folder / "copy.tex").string();
    for (int run = 0; run < kRuns; ++run) {
        auto start = std::chrono::steady_clock::now();
        if (system(command.c_str()) != 0) return 1;
        copy = std::min(copy, Seconds(start));
    }
    EditBuffer *buffer = nullptr;
    for (int run = 0; run < kRuns; ++run) {
        if (buffer) buf_kill(buffer);
        auto start = std::chrono::steady_clock::now();
        buffer = buf_open_file(source.c_str());
        load = std::min(load, Seconds(start));
    }
    const double megabytes = double(text.size()) / 1e6;
    printf("editor: %.1f MB, %zu lines loaded as %d buffer lines\n", megabytes, lines,
           buffer->line_count);
    printf("editor: load %.1f ms (%.0f MB/s), cp %.1f ms: ratio %.2f (target below %.0f)\n",
           load * 1e3, megabytes / load, copy * 1e3, load / copy, kTargetLoadRatio);

    std::mt19937 random(12345);
    const char *pieces[] = {"x", " ", "\\emph{", "}", "word ", "\n", "\t", "text\nmore"};
    auto start = std::chrono::steady_clock::now();
    for (int edit = 1; edit <= kEdits; ++edit) {
        int32_t line = int32_t(random() % uint32_t(buffer->line_count));
        int32_t column = int32_t(random() % 60);
        int32_t out_line = 0, out_column = 0;
        if (random() % 3) {
            const char *piece = pieces[random() % 8];
            buf_insert_stream(buffer, line, column, reinterpret_cast<const unsigned char *>(piece),
                              int32_t(strlen(piece)), &out_line, &out_column);
        } else {
            buf_move_position(buffer, line, column, int32_t(random() % 12), &out_line, &out_column);
            buf_delete(buffer, line, column, out_line, out_column);
        }
        if (edit % kEditsPerStep == 0) buf_group_undo(buffer);
    }
    const double editing = Seconds(start);
    printf("editor: %d edits in %.1f ms: %.2f us per edit, %.0f edits/s (target below %.0f us)\n",
           kEdits, editing * 1e3, editing * 1e6 / kEdits, kEdits / editing,
           kTargetEditMicroseconds);
    BackupCopies = -1;
    start = std::chrono::steady_clock::now();
    PSNameId saved = buf_save(buffer, 1, 1);
    printf("editor: save %.1f ms (%s)\n", Seconds(start) * 1e3, saved ? PS_nametext(saved) : "ok");
    std::filesystem::remove_all(folder);
    return saved ? 1 : 0;
}
