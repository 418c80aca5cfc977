// editview [--size WxH] FILE
//
// Opens FILE in an edit buffer, shows a view of it in an editor window (TeXEdit) in a frame of
// its own, focused, and answers commands from standard input, one line each, with one line
// starting "ok" or "error":
//   ps TEXT            runs TEXT as an engine event of the window's view; ok and the operand
//                      stack as == shows it
//   snapshot OUT.png   paints the client area into the backing bitmap and writes it; ok W H
//   cell               ok W H LEFTMARGIN of the character cell
//   wheel ROTATION     a vertical wheel turn of that rotation (a delta is 120) at the window
//   top LINE COLUMN    sets the view's top line and left column as given, without the update
//                      pass, and paints the window
//   clipboard hold     keeps the clipboard open, as another holder would, until
//   clipboard release  lets it go
//   window             ok and the frame's X11 window id
//   wait               handles the pending events; ok
//   quit
// An unreadable file: a message and exit code 1.
#include "editor/texedit.h"
#include "kernel/operands.h"
#include "platform/gdi/gdi.h"
#include "platform/wx/surface_paint.h"
#include "programs/velora/velora.h"
#include "shell/program.h"
#include "shell/shell.h"
#include "tools/quiet_start.h"
#include "tools/window_commands.h"

#include <wx/app.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

constexpr int kViewEntries = 16;

struct Options {
    int width = 800, height = 600;
    std::string file;
};

bool ParseOptions(int argc, wxChar **argv, Options *options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = wxString(argv[i]).ToStdString();
        if (arg == "--size" && i + 1 < argc) {
            if (!tools::parse_size(wxString(argv[++i]).ToStdString(), &options->width,
                                   &options->height))
                return false;
        } else if (!arg.empty() && arg[0] != '-' && options->file.empty()) {
            options->file = arg;
        } else {
            return false;
        }
    }
    return !options->file.empty();
}

class EditViewApp : public wxApp {
  public:
    bool OnInit() override;
    int OnExit() override;

  private:
    void Command(const std::string &verb, const std::string &rest);
    void Wait() { tools::wait_events(this, window); }

    wxFrame *frame = nullptr;
    TeXEdit *window = nullptr;
    EditView *view = nullptr;
};

bool EditViewApp::OnInit() {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        fprintf(stderr, "usage: editview [--size WxH] FILE\n");
        exit(2);
    }
    static PSOperatorModule modules[] = {{}, PSEdit_Module(), {}};
    if (!tools::start_quietly("editview", modules)) exit(1);
    GUI_Parameters_Init();
    ScrInit();
    // Events run as in Velora: the update pass after each.
    SetProgramVariant(VeloraProgram());
    EventDispatch_Install();
    kernel::keep_host_names();
    int32_t before = ps::operand_count();
    if (ps::push_string(options.file.c_str(), true) || PS_runstring("loadbuffer") ||
        ps::operand_count() <= before || !ps::operand(0).value.boolean || !CurrentBuffer) {
        fprintf(stderr, "editview: %s can't be read\n", options.file.c_str());
        exit(1);
    }
    ps::pop_to(before);
    view = view_create(CurrentBuffer, kViewEntries);
    if (!view) exit(1);
    CurrentView = view;
    frame = new wxFrame(nullptr, wxID_ANY, "editview");
    window = new TeXEdit(frame, view, wxID_ANY, wxDefaultPosition, wxDefaultSize, nullptr);
    frame->SetClientSize(options.width, options.height);
    frame->Show();
    window->SetFocus();
    Wait();
    tools::read_commands(
        this, [this](const std::string &verb, const std::string &rest) { Command(verb, rest); },
        frame);
    return true;
}

int EditViewApp::OnExit() {
    LogLine_Flush();
    return 0;
}

void EditViewApp::Command(const std::string &verb, const std::string &rest) {
    if (tools::shared_command(this, verb, rest, view, frame, window)) {
        return;
    } else if (verb == "snapshot") {
        window->Invalidate(0, 0, 0, 0);
        gdi::DC &image = window->Painted();
        if (gdi::WritePNG(image, rest))
            tools::answer("ok " + std::to_string(gdi::ImageWidth(image)) + " " +
                          std::to_string(gdi::ImageHeight(image)));
        else
            tools::answer("error can't write " + rest);
    } else if (verb == "cell") {
        tools::answer("ok " + std::to_string(CellMetrics.width) + " " +
                      std::to_string(CellMetrics.height) + " " +
                      std::to_string(CellMetrics.left_margin));
    } else if (verb == "wheel") {
        tools::send_wheel(window, atoi(rest.c_str()), false);
        tools::answer("ok " + std::to_string(view->top.line));
    } else if (verb == "clipboard" && (rest == "hold" || rest == "release")) {
        bool held = rest == "hold" ? wxTheClipboard->Open() : (wxTheClipboard->Close(), true);
        tools::answer(held ? "ok" : "error the clipboard can't be opened");
    } else if (verb == "top") {
        std::istringstream words(rest);
        int32_t line = 0, column = 0;
        if (!(words >> line >> column)) {
            tools::answer("error top LINE COLUMN");
            return;
        }
        view->top.line = line;
        view->top.column = int16_t(column);
        window->Invalidate(0, 0, 0, 0);
        window->Update();
        tools::answer("ok");
    } else {
        tools::answer("error unknown command: " + verb);
    }
}

} // namespace

wxIMPLEMENT_APP(EditViewApp);
