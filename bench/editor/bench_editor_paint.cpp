// Full repaints of a 1000 × 1000 editor window showing LaTeX's own source (latex.ltx) in syntax
// colours, at ten places of the file; prints the time a repaint takes against the 5 ms target.
// Runs under Xvfb.
#include "editor/texedit.h"

#include <wx/app.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kSize = 1000, kPlaces = 10, kRounds = 20;
constexpr double kTargetMs = 5;

std::string Kpsewhich(const char *name) {
    std::string command = std::string("kpsewhich ") + name;
    FILE *pipe = popen(command.c_str(), "r");
    char line[4096] = {};
    std::string path = pipe && fgets(line, sizeof line, pipe) ? line : "";
    if (pipe) pclose(pipe);
    while (!path.empty() && path.back() == '\n')
        path.pop_back();
    return path;
}

class PaintBench : public wxApp {
  public:
    bool OnInit() override {
        if (!PS_init("bench_editor_paint", nullptr, 0)) return false;
        GUI_Parameters_Init();
        ScrInit();
        std::string path = Kpsewhich("latex.ltx");
        EditBuffer *buffer = path.empty() ? nullptr : buf_open_file(path.c_str());
        if (!buffer) {
            fprintf(stderr, "bench_editor_paint: no latex.ltx\n");
            exit(1);
        }
        EditView *view = view_create(buffer, 16);
        auto *frame = new wxFrame(nullptr, wxID_ANY, "bench");
        auto *window =
            new TeXEdit(frame, view, wxID_ANY, wxDefaultPosition, wxDefaultSize, nullptr);
        frame->SetClientSize(kSize, kSize);
        frame->Show();
        for (int i = 0; i < 20; ++i)
            Yield(true);
        ScrUpdateViewSize(window, view);
        double best = 1e9, total = 0;
        int count = 0;
        for (int place = 0; place < kPlaces; ++place) {
            view->top.line = buffer->line_count * place / kPlaces;
            for (int round = 0; round < kRounds; ++round) {
                auto start = std::chrono::steady_clock::now();
                window->Invalidate(0, 0, 0, 0);
                window->Painted();
                double ms = std::chrono::duration<double, std::milli>(
                                std::chrono::steady_clock::now() - start)
                                .count();
                best = std::min(best, ms);
                total += ms;
                ++count;
            }
        }
        printf("editor repaint, %dx%d window (%d rows of %d columns), latex.ltx: mean %.2f ms, "
               "best %.2f ms (target under %.0f ms)\n",
               kSize, kSize, int(view->rows), int(view->columns), total / count, best, kTargetMs);
        frame->Destroy();
        return true;
    }
};

} // namespace

wxIMPLEMENT_APP(PaintBench);
