// dvi-render [-v] [-r DPI] FILE.dvi PAGE OUT.png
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
#include <filesystem>
#include <string>

namespace {

constexpr double kDefaultDpi = 72;
constexpr double kMaxDpi = 2400;

int Usage(FILE *to) {
    fprintf(to, "usage: dvi-render [-v] [-r DPI] FILE.dvi PAGE OUT.png\n"
                "  -v      show every message, not only errors and warnings\n"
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
        } else if (arg == "-v") {
            tools::Verbose = true;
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
    // The reader changes to the document's folder: a relative OUT.png is the current folder's.
    std::error_code failed;
    std::filesystem::path output = std::filesystem::absolute(arguments[2], failed);
    if (failed) output = arguments[2];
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

    Driver_Register(&Win32Driver);
    PageLayoutRecord &layout = *PageViewHook.layout;
    layout.dpi = float(dpi);
    DVI_Set_Page_Size(document);
    DeviceDriver *device = Driver_SelectDisplay(nullptr);
    gdi::DCPtr dc = gdi::CreateImageDC(std::max(1, layout.width), std::max(1, layout.height), dpi);
    if (!device || !dc) {
        fprintf(stderr, "dvi-render: a page of %dx%d pixels can't be made\n", layout.width,
                layout.height);
        return 1;
    }
    Win32Driver.AttachDC(dc.get());
    GC.Dev = device;
    int result = DVI_Paint_Page(document, int32_t(page - 1));
    Win32Driver.AttachDC(nullptr);
    GC_ReleaseDevice();
    LogLine_Flush();
    bool written = gdi::WritePNG(*dc, output.string());
    if (!written) fprintf(stderr, "dvi-render: can't write %s\n", arguments[2].c_str());
    dc.reset();
    VM_Reset(&PSLocalVM);
    VM_Reset(&PSGlobalVM);
    return result && written ? 0 : 1;
}
