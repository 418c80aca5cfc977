// dvi-render [-v] [-r DPI] FILE.dvi PAGES OUT.png
//
// Draws pages of a DVI file through the page interpreter, the graphics engine and the Win32
// device over a headless page, and writes each as a PNG: PAGES is a page (counted from 1), a
// range N-M or all; one page goes to OUT.png, more to OUT-N.png for page N. One process keeps
// the fonts, the glyph cache and the start-up files from page to page. A page has the size of
// the document's papersize special, else US Letter; TeX's origin lies one inch from the top and
// left edges. Exit code 0 after clean pages, 1 when a page could not be drawn or written, 2 for
// a bad option, file or page number.
#include "dvi/document/dvi.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "platform/gdi/gdi.h"
#include "tools/page_files.h"
#include "tools/quiet_start.h"

#include <cctype>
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
    fprintf(to, "usage: dvi-render [-v] [-r DPI] FILE.dvi PAGES OUT.png\n"
                "  -v      show every message, not only errors and warnings\n"
                "  -r DPI  resolution in pixels per inch (default 72)\n"
                "  PAGES   a page counted from 1, a range N-M or all; more than one page\n"
                "          writes OUT-N.png for page N\n");
    return 2;
}

// The first and last page of PAGES; last is 0 for all. False when it is none of the forms.
bool ParsePages(const std::string &text, long *first, long *last) {
    if (text == "all") {
        *first = 1, *last = 0;
        return true;
    }
    const char *at = text.c_str();
    char *end = nullptr;
    if (!isdigit(static_cast<unsigned char>(*at))) return false;
    *first = *last = strtol(at, &end, 10);
    if (*end == '-') {
        at = end + 1;
        if (!isdigit(static_cast<unsigned char>(*at))) return false;
        *last = strtol(at, &end, 10);
    }
    return *end == 0 && *first >= 1 && *last >= *first;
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
    long first = 0, last = 0;
    if (!ParsePages(arguments[1], &first, &last)) {
        fprintf(stderr, "dvi-render: PAGES must be a page from 1, a range N-M or all, not %s\n",
                arguments[1].c_str());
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
    if (last == 0) last = document->totalPages;
    if (last > document->totalPages) {
        fprintf(stderr, "dvi-render: %s has %d pages, not %ld\n", arguments[0].c_str(),
                int(document->totalPages), last);
        return 2;
    }

    Driver_Register(&Win32Driver);
    PageLayoutRecord &layout = *PageViewHook.layout;
    layout.dpi = float(dpi);
    DVI_Set_Page_Size(document);
    DeviceDriver *device = Driver_SelectDisplay(nullptr);
    int width = std::max(1, layout.width), height = std::max(1, layout.height);
    // Two pages: one is drawn while the other is written.
    gdi::DCPtr pages[2] = {gdi::CreateImageDC(width, height, dpi),
                           first < last ? gdi::CreateImageDC(width, height, dpi) : nullptr};
    if (!device || !pages[0] || (first < last && !pages[1])) {
        fprintf(stderr, "dvi-render: a page of %dx%d pixels can't be made\n", width, height);
        return 1;
    }
    bool clean = true;
    tools::PageWriter writer("dvi-render");
    for (long page = first; page <= last; ++page) {
        gdi::DC &dc = *pages[(page - first) % 2];
        if (page > first + 1) gdi::PatBlt(dc, 0, 0, width, height, gdi::WHITENESS);
        Win32Driver.AttachDC(&dc);
        GC.Dev = device;
        if (!DVI_Paint_Page(document, int32_t(page - 1))) clean = false;
        Win32Driver.AttachDC(nullptr);
        GC_ReleaseDevice();
        LogLine_Flush();
        writer.Write(dc, tools::PageFile(output.string(), first == last ? 0 : int(page)),
                     page == last);
    }
    if (!writer.Finish()) clean = false;
    VM_Reset(&PSLocalVM);
    VM_Reset(&PSGlobalVM);
    return clean ? 0 : 1;
}
