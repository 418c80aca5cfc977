// psrender [-v] [--safer] [-r DPI] [-o OUT.png] FILE.ps
// psrender [-v] --carvex-face WxH [-o OUT.png] FILE.ps
//
// Runs a PostScript file with the graphics module on the Win32 device's "Display" over a
// headless page and writes each page as a PNG: OUT.png for a file of one page, OUT-1.png,
// OUT-2.png, ... when it has more. The page size is the one the file sets (setpagedevice
// /PageSize, setpagesize), else the system's paper (/etc/papersize, as Ghostscript reads it),
// else US Letter. An EPS file that ends without showpage shows its page. The file runs
// unrestricted, as the suite's own PostScript does; with --safer it runs as a document's
// PostScript: restricted, reading only its own folder and the TeX trees, in a time budget. Exit
// code 0 after a clean run, 1 when the PostScript ended in an error or a page could not be written,
// 2 for a bad option or file.
//
// With --carvex-face the file is drawn as Carvex draws a button face: by the graphics module
// and Win32 driver of its button-face build, on "Display" over a face of W x H pixels on white,
// the page (595 x 595 points unless the file calls setpagesize) filling the face with y up,
// between one BeginPage and the EndPage at the end. There are no pages: showpage erases the
// face, as it does in Carvex.
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "kernel/operands.h"
#include "platform/gdi/gdi.h"
#include "tools/page_files.h"
#include "tools/quiet_start.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <strings.h>

namespace {

constexpr double kDefaultDpi = 72;
constexpr double kMaxDpi = 2400;
constexpr PackedColor kWhite = 0xFFFFFF;

struct PaperSize {
    const char *name;
    float width, height; // points
};
// The paper names of /etc/papersize that the default paper can come from.
constexpr PaperSize kPapers[] = {
    {"letter", 612, 792},  {"legal", 612, 1008}, {"executive", 522, 756}, {"tabloid", 792, 1224},
    {"ledger", 1224, 792}, {"a3", 842, 1191},    {"a4", 595, 842},        {"a5", 420, 595},
    {"b4", 709, 1001},     {"b5", 499, 709},     {"note", 540, 720},      {"statement", 396, 612},
};
constexpr PaperSize kLetter = kPapers[0];

struct Render {
    std::string output; // OUT.png
    double dpi = kDefaultDpi;
    int face_width = 0, face_height = 0; // --carvex-face, 0 without
    gdi::DCPtr page;                     // the page being drawn
    gdi::DCPtr pending; // the first page, kept until it is known whether a second comes
    int pages = 0;      // pages finished
    bool page_open = false;
    bool write_failed = false;
};
Render State;
PaperSize DefaultPaper() {
    // PAPERSIZE wins over the file, as for the paper library that Ghostscript uses.
    std::string name;
    if (const char *variable = getenv("PAPERSIZE")) name = variable;
    if (name.empty()) {
        const char *path = getenv("PAPERCONF");
        std::ifstream file(path && *path ? path : "/etc/papersize");
        std::string line;
        while (name.empty() && std::getline(file, line)) {
            size_t start = line.find_first_not_of(" \t\r");
            if (start == std::string::npos || line[start] == '#') continue;
            size_t end = line.find_first_of(" \t\r", start);
            name = line.substr(start, end == std::string::npos ? end : end - start);
        }
    }
    for (const PaperSize &paper : kPapers)
        if (strcasecmp(paper.name, name.c_str()) == 0) return paper;
    return kLetter;
}

void WritePage(gdi::DC &dc, int number) {
    std::string path = tools::PageFile(State.output, number);
    if (!gdi::WritePNG(dc, path)) {
        fprintf(stderr, "psrender: can't write %s\n", path.c_str());
        State.write_failed = true;
    }
}

// A white page of the layout's size on the device, its page begun.
bool OpenPage() {
    const PageLayoutRecord &layout = *PageViewHook.layout;
    int width = std::max(1, layout.width), height = std::max(1, layout.height);
    State.page = gdi::CreateImageDC(width, height, State.dpi);
    if (!State.page) {
        fprintf(stderr, "psrender: a page of %dx%d pixels can't be made\n", width, height);
        return false;
    }
    Win32Driver.AttachDC(State.page.get());
    Win32Driver.BeginPage(State.pages, 1, nullptr);
    State.page_open = true;
    return true;
}

void ClosePage() {
    if (!State.page_open) return;
    Win32Driver.EndPage();
    Win32Driver.AttachDC(nullptr);
    State.page_open = false;
}

// setpagesize changed the layout: the page starts again at the new size.
void LayoutChanged() {
    if (!State.page_open) return;
    ClosePage();
    OpenPage();
}

// .outputpage: the finished page is written and a new one begins.
PSNameId OutputPage() {
    ClosePage();
    ++State.pages;
    if (State.pages == 1) {
        State.pending = std::move(State.page);
    } else {
        if (State.pending) WritePage(*State.pending, 1);
        State.pending.reset();
        WritePage(*State.page, State.pages);
    }
    return OpenPage() ? 0 : PSErr.VMerror;
}

// quit ends the process: the pages shown before it are written, as they are when the file ends.
void WriteShownPages() {
    if (State.pending) WritePage(*State.pending, 0);
    State.pending.reset();
}

const PSOperatorEntry kRenderOperators[] = {{0, ".outputpage", kPSDoc}, {0, nullptr}};

int InitRender() {
    return 0;
}

PSNameId DispatchRender(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(node, op, [code](ps::OperatorCall &) {
        return code == 0 ? OutputPage() : PSErr.unregistered;
    });
}

// The face of --carvex-face: the page size is the one at BeginPage, so setpagesize begins the
// face again over the pixels drawn so far.
PSNameId BeginFace() {
    if (State.page_open) Win32Driver.EndPage();
    Win32Driver.BeginPage(0, 1, nullptr);
    State.page_open = true;
    return 0;
}

const PSOperatorEntry kFaceOperators[] = {{0, ".beginface", kPSDoc}, {0, nullptr}};

PSNameId DispatchFace(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(node, op, [code](ps::OperatorCall &) {
        return code == 0 ? BeginFace() : PSErr.unregistered;
    });
}

int RenderFace(const std::string &input) {
    PSOperatorModule modules[] = {
        {},
        PSGraph_Module(PSGraphVariant::kButtonFaces),
        PSTrueType,
        {kFaceOperators, InitRender, DispatchFace, nullptr, nullptr, nullptr},
        {}};
    if (!tools::start_quietly("psrender", modules)) return 1;
    Win32Driver_SelectVariant(PSGraphVariant::kButtonFaces);
    Driver_Register(&Win32Driver);
    PageLayoutRecord &layout = *PageViewHook.layout;
    layout.width = State.face_width;
    layout.height = State.face_height;
    State.page = gdi::CreateImageDC(State.face_width, State.face_height,
                                    kDefaultDpi * State.face_width / layout.size[0]);
    DeviceDriver *device = State.page ? Driver_SelectDisplay(State.page.get()) : nullptr;
    if (!device) {
        fprintf(stderr, "psrender: a face of %dx%d pixels can't be made\n", State.face_width,
                State.face_height);
        return 1;
    }
    GC_Reset(device, 0, kWhite);
    BeginFace();
    PSNameId result = PS_runstring("/setpagesize { setpagesize .beginface .pagesetup } bind def "
                                   ".pagesetup");
    if (!result) result = PS_runfile(input.c_str());
    ClosePage();
    GC_ReleaseDevice();
    WritePage(*State.page, 0);
    LogLine_Flush();
    State.page.reset();
    VM_Reset(&PSLocalVM);
    VM_Reset(&PSGlobalVM);
    return result || State.write_failed ? 1 : 0;
}

// WxH of --carvex-face, each from 1 to 16384.
bool ParseFace(const char *text) {
    int width = 0, height = 0;
    char end = 0;
    if (sscanf(text, "%dx%d%c", &width, &height, &end) != 2 || width < 1 || height < 1 ||
        width > 16384 || height > 16384)
        return false;
    State.face_width = width, State.face_height = height;
    return true;
}

int Usage(FILE *to) {
    fprintf(to, "usage: psrender [-v] [--safer] [-r DPI] [-o OUT.png] FILE.ps\n"
                "       psrender [-v] --carvex-face WxH [-o OUT.png] FILE.ps\n"
                "  -v          show every message, not only errors and warnings\n"
                "  --safer     run FILE as a document's PostScript: no files written, no\n"
                "              programs started, reads only in its folder and the TeX trees\n"
                "  -r DPI      resolution in pixels per inch (default 72)\n"
                "  -o OUT.png  the page's PNG; OUT-1.png, OUT-2.png, ... for several pages\n"
                "              (default: FILE's name with .png, in the current folder)\n"
                "  --carvex-face WxH  draw FILE as Carvex draws a button face of W x H pixels\n");
    return 2;
}

// An EPS file (its first line "%!PS-Adobe-N.N EPSF-N.N") may end without showpage: its page is
// shown at the end, as Ghostscript does.
bool IsEPS(const std::string &input) {
    std::ifstream file(input, std::ios::binary);
    std::string line;
    std::getline(file, line);
    return line.rfind("%!PS-Adobe-", 0) == 0 && line.find(" EPSF-") != std::string::npos;
}

std::string DefaultOutput(const std::string &input) {
    std::string name =
        input.substr(input.rfind('/') == std::string::npos ? 0 : input.rfind('/') + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + ".png";
}

} // namespace

int main(int argc, char **argv) {
    std::string input;
    bool safer = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "-r" || arg == "-o" || arg == "--carvex-face") && i + 1 >= argc) {
            fprintf(stderr, "psrender: %s needs a value\n", arg.c_str());
            return Usage(stderr);
        }
        if (arg == "-r") {
            char *end = nullptr;
            errno = 0;
            State.dpi = strtod(argv[++i], &end);
            if (errno || end == argv[i] || *end || !(State.dpi >= 1 && State.dpi <= kMaxDpi)) {
                fprintf(stderr, "psrender: -r wants a resolution from 1 to %g, not %s\n", kMaxDpi,
                        argv[i]);
                return 2;
            }
        } else if (arg == "--carvex-face") {
            if (!ParseFace(argv[++i])) {
                fprintf(stderr,
                        "psrender: --carvex-face wants WxH from 1x1 to 16384x16384, not %s\n",
                        argv[i]);
                return 2;
            }
        } else if (arg == "-o") {
            State.output = argv[++i];
        } else if (arg == "-v") {
            tools::Verbose = true;
        } else if (arg == "--safer") {
            safer = true;
        } else if (arg == "-h" || arg == "--help") {
            Usage(stdout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fprintf(stderr, "psrender: unknown option %s\n", arg.c_str());
            return Usage(stderr);
        } else if (input.empty()) {
            input = arg;
        } else {
            fprintf(stderr, "psrender: one file at a time (%s and %s)\n", input.c_str(), argv[i]);
            return Usage(stderr);
        }
    }
    if (input.empty()) return Usage(stderr);
    if (FILE *file = fopen(input.c_str(), "rb")) {
        fclose(file);
    } else {
        fprintf(stderr, "psrender: can't open %s: %s\n", input.c_str(), strerror(errno));
        return 2;
    }
    if (State.output.empty()) State.output = DefaultOutput(input);
    if (State.face_width) return RenderFace(input);

    PSOperatorModule modules[] = {
        {},
        PSGraph_Module(),
        PSTrueType,
        {kRenderOperators, InitRender, DispatchRender, nullptr, nullptr, nullptr},
        {}};
    if (!tools::start_quietly("psrender", modules)) return 1;
    atexit(WriteShownPages);
    Driver_Register(&Win32Driver);
    PaperSize paper = DefaultPaper();
    PageLayoutRecord &layout = *PageViewHook.layout;
    layout.dpi = float(State.dpi);
    layout.size[0] = paper.width;
    layout.size[1] = paper.height;
    PageViewHook.computeLayout();
    PageViewHook.layoutChanged = LayoutChanged;
    DeviceDriver *device = Driver_SelectDisplay(nullptr);
    if (!device || !OpenPage()) return 1;
    GC_Reset(device, 0, kWhite);
    PSNameId result = PS_runstring(".pagesizeentry .pagesetup");
    if (!result) {
        std::optional<kernel::DocumentRun> document;
        if (safer) document.emplace(kernel::DocumentRun::kShareStacks, input.c_str());
        result = PS_runfile(input.c_str());
    }
    ClosePage();
    if (!result && State.pages == 0 && IsEPS(input)) {
        State.pages = 1;
        State.pending = std::move(State.page);
    }
    GC_ReleaseDevice();
    PageViewHook.layoutChanged = nullptr;
    WriteShownPages();
    if (State.pages == 0) fprintf(stderr, "psrender: %s showed no page\n", input.c_str());
    LogLine_Flush();
    State.page.reset();
    State.pending.reset();
    VM_Reset(&PSLocalVM);
    VM_Reset(&PSGlobalVM);
    return result || State.write_failed ? 1 : 0;
}
