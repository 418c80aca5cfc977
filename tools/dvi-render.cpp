// dvi-render [-r DPI] FILE.dvi PAGE OUT.png
//
// Draws one page of a DVI file (PAGE counts from 1) through the page interpreter, the graphics
// engine and the Win32 device over a headless page, and writes it as a PNG. The page has the
// size of the document's papersize special, else US Letter; TeX's origin lies one inch from the
// top and left edges. Exit code 0 after a clean page, 1 when the page could not be drawn or
// written, 2 for a bad option, file or page number.
#include "dvi/dvi.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "platform/gdi/gdi.h"
#include "tools/quiet_start.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr double kDefaultDpi = 72;
constexpr double kMaxDpi = 2400;
constexpr PackedColor kWhite = 0xFFFFFF;
constexpr double kLetterWidth = 612, kLetterHeight = 792; // points
constexpr double kResolution = 600; // user-space units per inch while a page is drawn
constexpr double kMetresPerInch = 0.0254;

// A TeX dimension ("8.5in", "614.295pt") in points of 1/72 inch; 0 when unreadable.
double Dimension(const std::string &text) {
    struct Unit {
        const char *name;
        double points;
    };
    static const Unit kUnits[] = {{"pt", 72 / 72.27},
                                  {"bp", 1},
                                  {"in", 72},
                                  {"cm", 72 / 2.54},
                                  {"mm", 72 / 25.4},
                                  {"pc", 12 * 72 / 72.27},
                                  {"dd", 1238.0 / 1157 * 72 / 72.27},
                                  {"sp", 72 / 72.27 / 65536}};
    char *end = nullptr;
    double value = strtod(text.c_str(), &end);
    if (end == text.c_str()) return 0;
    std::string unit(end);
    size_t start = unit.find_first_not_of(' ');
    unit = start == std::string::npos ? "" : unit.substr(start, 2);
    for (const Unit &u : kUnits)
        if (strcasecmp(u.name, unit.c_str()) == 0) return value * u.points;
    return 0;
}

// The page size of a "papersize=W,H" special on the first page.
struct PaperSpecial {
    double width = kLetterWidth, height = kLetterHeight;
    bool found = false;
};

void FindPaperSize(void *context, int32_t, const char *text, int32_t length, int32_t, int32_t) {
    auto *paper = static_cast<PaperSpecial *>(context);
    std::string special(text, size_t(length));
    if (paper->found || strncasecmp(special.c_str(), "papersize", 9) != 0) return;
    size_t equals = special.find('='), comma = special.find(',');
    if (equals == std::string::npos || comma == std::string::npos || comma < equals) return;
    double width = Dimension(special.substr(equals + 1, comma - equals - 1));
    double height = Dimension(special.substr(comma + 1));
    if (width > 0 && height > 0 && width < 20000 && height < 20000) {
        paper->width = width;
        paper->height = height;
        paper->found = true;
    }
}

int Usage(FILE *to) {
    fprintf(to, "usage: dvi-render [-r DPI] FILE.dvi PAGE OUT.png\n"
                "  -r DPI  resolution in pixels per inch (default 72)\n"
                "  PAGE    the page to draw, counted from 1\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    double dpi = kDefaultDpi;
    std::string arguments[3];
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-r") {
            if (i + 1 >= argc) return Usage(stderr);
            char *end = nullptr;
            errno = 0;
            dpi = strtod(argv[++i], &end);
            if (errno || end == argv[i] || *end || !(dpi >= 1 && dpi <= kMaxDpi)) {
                fprintf(stderr, "dvi-render: -r wants a resolution from 1 to %g, not %s\n", kMaxDpi,
                        argv[i]);
                return 2;
            }
        } else if (arg == "-h" || arg == "--help") {
            Usage(stdout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fprintf(stderr, "dvi-render: unknown option %s\n", arg.c_str());
            return Usage(stderr);
        } else if (count < 3) {
            arguments[count++] = arg;
        } else {
            return Usage(stderr);
        }
    }
    if (count != 3) return Usage(stderr);
    char *end = nullptr;
    long page = strtol(arguments[1].c_str(), &end, 10);
    if (end == arguments[1].c_str() || *end || page < 1) {
        fprintf(stderr, "dvi-render: PAGE must be a number from 1, not %s\n", arguments[1].c_str());
        return 2;
    }

    PSOperatorModule modules[] = {{},         PSGraph_Module(), TeXPKDecodeModule,
                                  PSTrueType, DVI_Module(),     {}};
    if (!tools::start_quietly("dvi-render", modules)) return 1;
    FontPool_Init();
    DviDocument *document = DVI_Open_Document(arguments[0].c_str(), nullptr, 0);
    if (!document || document->totalPages <= 0) {
        fprintf(stderr, "dvi-render: %s is not a readable DVI file\n", arguments[0].c_str());
        return 2;
    }
    if (page > document->totalPages) {
        fprintf(stderr, "dvi-render: %s has %d pages, not %ld\n", arguments[0].c_str(),
                int(document->totalPages), page);
        return 2;
    }

    PaperSpecial paper;
    DviActions find = {&paper, nullptr, nullptr, nullptr, FindPaperSize, nullptr, 0, nullptr};
    const DviActions *before = DVI_Set_Actions(&find);
    document->file = fopen(document->path, "rb");
    if (document->file) {
        DVI_Scan_Page(document, 0, kDviDraw);
        fclose(document->file);
        document->file = nullptr;
    }
    DVI_Set_Actions(before);

    Driver_Register(&Win32Driver);
    PageLayout.dpi = float(dpi);
    PageLayout.size[0] = float(paper.width);
    PageLayout.size[1] = float(paper.height);
    Compute_Page_Layout();
    DeviceDriver *device = Driver_SelectDisplay(nullptr);
    gdi::DCPtr dc =
        gdi::CreateImageDC(std::max(1, PageLayout.width), std::max(1, PageLayout.height), dpi);
    if (!device || !dc) {
        fprintf(stderr, "dvi-render: a page of %dx%d pixels can't be made\n", PageLayout.width,
                PageLayout.height);
        return 1;
    }
    Win32Driver.AttachDC(dc.get());
    Win32Driver.BeginPage(int(page - 1), 1, nullptr);
    GC_Reset(device, 0, kWhite);
    char setup[64];
    snprintf(setup, sizeof setup, "initmatrix 1000 %g div dup scale", kResolution);
    PS_runstring(setup);

    // DVI units per user-space unit, and the inch of the origin in DVI units.
    double magnification = document->mag > 0 ? document->mag / 1000.0 : 1;
    double dviUnit = double(document->num) / double(document->den) * 1e-7 * magnification;
    double inch = dviUnit > 0 ? kMetresPerInch / dviUnit : 0;
    int32_t divisor = int32_t(std::lround(inch / kResolution));
    int result = divisor > 0
                     ? DVI_Draw_Page(document, int32_t(page - 1), int32_t(std::lround(inch)),
                                     int32_t(std::lround(inch)), divisor, divisor)
                     : 0;
    Win32Driver.EndPage();
    Win32Driver.AttachDC(nullptr);
    GC_ReleaseDevice();
    LogLine_Flush();
    bool written = gdi::WritePNG(*dc, arguments[2]);
    if (!written) fprintf(stderr, "dvi-render: can't write %s\n", arguments[2].c_str());
    dc.reset();
    VM_Reset(&PSLocalVM);
    VM_Reset(&PSGlobalVM);
    return result && written ? 0 : 1;
}
