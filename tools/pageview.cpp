// pageview [--size WxH] [--zoom Z] [--editable] [--cache PIXELS] FILE.dvi
//
// Opens a DVI file in the page view (through opendvifile) in a frame of its own, focused, and
// answers commands from standard input, one line each, with one line starting "ok" or "error":
//   ps TEXT            runs TEXT as an engine event; ok and the operand stack as == shows it
//   snapshot OUT.png   paints the client area into the backing bitmap and writes it; ok W H
//   pagesnap N OUT.png writes page N's rectangle (from 1; shown first when it is not);
//                      ok X0 Y0 X1 Y1
//   state              ok page P scroll X Y zoom Z pages N (P from 0)
//   selection          paints the client area; ok and the selected text (a blank at each
//                      run's end)
//   window             ok and the frame's X11 window id
//   paint              paints the client area; ok and the milliseconds it took
//   scroll N           scrolls down N lines, each shown at once; ok and the milliseconds
//   cache              ok and the pages the page cache holds (from 0), the oldest first
//   wheel ROTATION [ctrl]  a vertical wheel turn of that rotation (a notch is 120), with Ctrl
//                      held after ctrl; ok
//   wait               handles the pending events; ok
//   quit
// --cache sets the page cache's budget in pixels (a larger page is not cached; the cache holds
// up to four times the budget). An unreadable DVI file: a message and exit code 1.
#include "dvi/document/dvi_state.h"
#include "dvi/view/page_view_state.h"
#include "dvi/view/texview.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "kernel/operands.h"
#include "platform/gdi/gdi.h"
#include "platform/wx/surface_paint.h"
#include "programs/velora/velora.h"
#include "shell/program.h"
#include "shell/shell.h"
#include "tools/quiet_start.h"
#include "tools/window_commands.h"
#include "writer/writer.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct Options {
    int width = 1260, height = 900;
    double zoom = 1;
    bool editable = false;
    int32_t cache = -1;
    std::string file;
};

bool ParseOptions(int argc, wxChar **argv, Options *options) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = wxString(argv[i]).ToStdString();
        if (arg == "--size" && i + 1 < argc) {
            if (!tools::parse_size(wxString(argv[++i]).ToStdString(), &options->width,
                                   &options->height))
                return false;
        } else if (arg == "--zoom" && i + 1 < argc) {
            options->zoom = atof(wxString(argv[++i]).ToStdString().c_str());
            if (!(options->zoom > 0)) return false;
        } else if (arg == "--cache" && i + 1 < argc) {
            options->cache = atoi(wxString(argv[++i]).ToStdString().c_str());
            if (options->cache < 0) return false;
        } else if (arg == "--editable") {
            options->editable = true;
        } else if (!arg.empty() && arg[0] != '-' && options->file.empty()) {
            options->file = arg;
        } else {
            return false;
        }
    }
    return !options->file.empty();
}

std::string Milliseconds(std::chrono::steady_clock::time_point start) {
    std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return std::to_string(took.count());
}

class PageViewApp : public wxApp {
  public:
    bool OnInit() override;
    int OnExit() override;

  private:
    void Command(const std::string &verb, const std::string &rest);
    void Wait() { tools::wait_events(this, view); }
    bool WritePage(int32_t page, const std::string &path, int32_t box[4]);

    wxFrame *frame = nullptr;
    TeXView *view = nullptr;
};

bool PageViewApp::OnInit() {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        fprintf(stderr,
                "usage: pageview [--size WxH] [--zoom Z] [--editable] [--cache PIXELS] FILE.dvi\n");
        exit(2);
    }
    static PSOperatorModule modules[] = {{},
                                         PSGraph_Module(),
                                         TeXPKDecodeModule,
                                         PSTrueType,
                                         DVI_Module(),
                                         PSPreview_Module(),
                                         PSDvi_Module(PSDviRows::kEditor),
                                         Writer_Module(),
                                         {}};
    if (!tools::start_quietly("pageview", modules)) exit(1);
    SetOutlineHooks({Outline_Reset, Outline_Walk, nullptr, nullptr, nullptr});
    Driver_Register(&Win32Driver);
    Writer_Register();
    FontPool_Init();
    // Events run as in Velora: the update pass after each.
    SetProgramVariant(VeloraProgram());
    EventDispatch_Install();
    kernel::keep_host_names();
    frame = new wxFrame(nullptr, wxID_ANY, "pageview");
    view = new TeXView(frame, options.editable, wxID_ANY, wxDefaultPosition, wxDefaultSize);
    frame->SetClientSize(options.width, options.height);
    frame->Show();
    view->SetFocus();
    Wait();
    int32_t before = ps::operand_count();
    if (ps::push_string(options.file.c_str(), true) || PS_runstring("opendvifile") ||
        ps::operand_count() <= before || !ps::operand(0).value.boolean) {
        fprintf(stderr, "pageview: %s is not a readable DVI file\n", options.file.c_str());
        exit(1);
    }
    ps::pop_to(before);
    if (options.zoom != 1) Set_Zoom_Factor(float(options.zoom));
    if (options.cache >= 0) PV.pageCacheBudget = options.cache;
    Refresh_Scroll_Bars();
    view->Refresh(false);
    Wait();
    tools::read_commands(
        this, [this](const std::string &verb, const std::string &rest) { Command(verb, rest); },
        frame);
    return true;
}

int PageViewApp::OnExit() {
    LogLine_Flush();
    return 0;
}

bool PageViewApp::WritePage(int32_t page, const std::string &path, int32_t box[4]) {
    gdi::DC &image = view->Backing();
    auto find = [&]() -> const DisplayedPageRecord * {
        for (int32_t i = 0; i < PV.displayedPageCount; ++i) {
            const DisplayedPageRecord &d = PV.displayedPages[i];
            if (d.page == page && d.x0 >= 0 && d.y0 >= 0 && d.x1 <= gdi::ImageWidth(image) &&
                d.y1 <= gdi::ImageHeight(image))
                return &d;
        }
        return nullptr;
    };
    Display_Paint(view, view->Backing());
    const DisplayedPageRecord *shown = find();
    if (!shown) {
        Jump_To(page, 0);
        Display_Paint(view, view->Backing());
        shown = find();
    }
    if (!shown) return false;
    box[0] = shown->x0, box[1] = shown->y0, box[2] = shown->x1, box[3] = shown->y1;
    gdi::DCPtr out = gdi::CreateImageDC(box[2] - box[0], box[3] - box[1], 144);
    return out &&
           gdi::BitBlt(*out, 0, 0, box[2] - box[0], box[3] - box[1], view->Backing(), box[0],
                       box[1]) &&
           gdi::WritePNG(*out, path);
}

void PageViewApp::Command(const std::string &verb, const std::string &rest) {
    const PageLayout &l = *Get_Page_Layout();
    if (tools::shared_command(this, verb, rest, nullptr, frame, view)) {
        return;
    } else if (verb == "snapshot") {
        gdi::DC &image = view->Backing();
        Display_Paint(view, image);
        if (gdi::WritePNG(image, rest))
            tools::answer("ok " + std::to_string(gdi::ImageWidth(image)) + " " +
                          std::to_string(gdi::ImageHeight(image)));
        else
            tools::answer("error can't write " + rest);
    } else if (verb == "paint") {
        auto start = std::chrono::steady_clock::now();
        Display_Paint(view, view->Backing());
        tools::answer("ok " + Milliseconds(start));
    } else if (verb == "scroll") {
        int lines = atoi(rest.c_str());
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < lines; ++i) {
            view->Scroll(0, 1, 0);
            view->Update();
        }
        tools::answer("ok " + Milliseconds(start));
    } else if (verb == "wheel") {
        std::istringstream words(rest);
        int rotation = 0;
        std::string control;
        if (!(words >> rotation) || (words >> control && control != "ctrl")) {
            tools::answer("error wheel ROTATION [ctrl]");
        } else {
            tools::send_wheel(view, rotation, control == "ctrl");
            tools::answer("ok");
        }
    } else if (verb == "pagesnap") {
        std::istringstream words(rest);
        int page = 0;
        std::string path;
        int32_t box[4];
        if (!(words >> page >> path) || !Dvi.kept.current || page < 1 ||
            page > Dvi.kept.current->totalPages)
            tools::answer("error pagesnap N OUT.png, N a page of the document");
        else if (!WritePage(page - 1, path, box))
            tools::answer("error page " + std::to_string(page) + " can't be written");
        else
            tools::answer("ok " + std::to_string(box[0]) + " " + std::to_string(box[1]) + " " +
                          std::to_string(box[2]) + " " + std::to_string(box[3]));
    } else if (verb == "cache") {
        std::string pages = "ok";
        for (int32_t i = 0; i < PageCache_Count(); ++i)
            if (PageCache_Page(i) >= 0) pages += " " + std::to_string(PageCache_Page(i));
        tools::answer(pages);
    } else if (verb == "state") {
        char text[160];
        snprintf(text, sizeof text, "ok page %d scroll %d %d zoom %g pages %d", int(l.currentPage),
                 int(l.scrollX), int(l.scrollY), double(l.zoom),
                 int(Dvi.kept.current ? Dvi.kept.current->totalPages : 0));
        tools::answer(text);
    } else if (verb == "selection") {
        // The painter places the hit of a text search when it draws its page.
        Display_Paint(view, view->Backing());
        std::string text = Selected_Page_Text();
        std::replace(text.begin(), text.end(), '\n', ' ');
        tools::answer("ok " + text);
    } else {
        tools::answer("error unknown command: " + verb);
    }
}

} // namespace

wxIMPLEMENT_APP(PageViewApp);
