// dvi-export [-f FLAGS] [-r FROM:TO] [--physical] [--setup FILE.ps] [--svg-specials] FILE.dvi
//            OUT.pdf|OUT.ps|OUT.svg|OUT.svgz|OUT.html|OUT.htm
//
// Exports a DVI file through the export job on the PDFWrite device: pages whose |\count0| lies
// in FROM..TO (positions from 1 with --physical; all pages without -r). FLAGS is the device's
// AllFlags (default 0x44309; 0x4100, plain SVG files, for .svg, .html and .htm). --setup runs a
// file after the document opens, as OpenDoc would (an outline through appendoutline, say).
// --svg-specials copies the document's svg: specials into SVG pages, as they are. Exit
// code 0 when the document was written, 1 when the export failed, 2 for a bad option or an
// unreadable input.
#include "dvi/document/dvi.h"
#include "dvi/document/dvi_state.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "tools/export_flags.h"
#include "tools/quiet_start.h"
#include "writer/writer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr uint32_t kShowAnchors = 1u << 14; // html anchors become links and destinations

int Usage(FILE *to) {
    fprintf(to,
            "usage: dvi-export [-f FLAGS] [-r FROM:TO] [--physical] [--setup FILE.ps] "
            "[--svg-specials] FILE.dvi OUT.pdf|OUT.ps|OUT.svg|OUT.svgz|OUT.html|OUT.htm\n"
            "  -f FLAGS         the device's AllFlags (default 0x44309; 0x4100 for .svg, .html, "
            ".htm)\n"
            "  -r FROM:TO       pages by |\\count0| (by position with --physical)\n"
            "  --setup FILE.ps  run after the document opens\n"
            "  --svg-specials   copy the document's svg: specials (scripts and all)\n");
    return 2;
}

bool ParseRange(const char *text, long *from, long *to) {
    char *end = nullptr;
    errno = 0;
    *from = strtol(text, &end, 10);
    if (errno || end == text || *end != ':') return false;
    const char *second = end + 1;
    *to = strtol(second, &end, 10);
    return !errno && end != second && !*end && *from >= INT32_MIN && *to <= INT32_MAX;
}

} // namespace

int main(int argc, char **argv) {
    std::string setup, arguments[2];
    long flags = -1, from = 0, to = INT32_MAX;
    bool physical = false;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        bool valued = arg == "-f" || arg == "-r" || arg == "--setup";
        if (valued && i + 1 >= argc) {
            fprintf(stderr, "dvi-export: %s needs a value\n", arg.c_str());
            return Usage(stderr);
        }
        if (arg == "-f") {
            char *end = nullptr;
            errno = 0;
            flags = strtol(argv[++i], &end, 0);
            if (errno || end == argv[i] || *end || flags < 0 || flags > 0x7FFFF) {
                fprintf(stderr, "dvi-export: -f wants a number from 0 to 0x7FFFF, not %s\n",
                        argv[i]);
                return 2;
            }
        } else if (arg == "-r") {
            if (!ParseRange(argv[++i], &from, &to)) {
                fprintf(stderr, "dvi-export: -r wants FROM:TO, not %s\n", argv[i]);
                return 2;
            }
        } else if (arg == "--physical") {
            physical = true;
        } else if (arg == "--svg-specials") {
            SVGWriteRawSpecials = true;
        } else if (arg == "--setup") {
            setup = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            Usage(stdout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fprintf(stderr, "dvi-export: unknown option %s\n", arg.c_str());
            return Usage(stderr);
        } else if (count < 2) {
            arguments[count++] = arg;
        } else {
            return Usage(stderr);
        }
    }
    if (count != 2) return Usage(stderr);
    // Relative names are the caller's, whatever folder the document's code runs in.
    std::error_code ignored;
    for (std::string *name : {&arguments[1], &setup})
        if (!name->empty()) *name = std::filesystem::absolute(*name, ignored).string();
    if (!setup.empty()) {
        FILE *file = fopen(setup.c_str(), "rb");
        if (!file) {
            fprintf(stderr, "dvi-export: can't open %s: %s\n", setup.c_str(), strerror(errno));
            return 2;
        }
        fclose(file);
    }

    PSOperatorModule modules[] = {
        {}, PSGraph_Module(), TeXPKDecodeModule, PSTrueType, DVI_Module(), Writer_Module(), {}};
    if (!tools::start_quietly("dvi-export", modules)) return 1;
    FontPool_Init();
    Writer_Register();
    SetLogHook(tools::ErrorsOnly);
    FILE *input = fopen(arguments[0].c_str(), "rb");
    if (!input) {
        fprintf(stderr, "dvi-export: can't open %s: %s\n", arguments[0].c_str(), strerror(errno));
        return 2;
    }
    fclose(input);
    Dvi.kept.current = DVI_Open_Document(arguments[0].c_str(), nullptr, 0);
    if (!Dvi.kept.current || Dvi.kept.current->totalPages <= 0) {
        fprintf(stderr, "dvi-export: %s is not a DVI file that can be exported\n",
                arguments[0].c_str());
        return 1;
    }
    if (!setup.empty()) {
        if (PSNameId error = PS_runfile(setup.c_str())) {
            fprintf(stderr, "dvi-export: %s ended in %s\n", setup.c_str(), PS_nametext(error));
            return 1;
        }
    }
    if (flags < 0) flags = tools::DefaultExportFlags(arguments[1]);
    if (physical) *Dvi.kept.pageView.showFlags |= kDviPhysicalPages;
    *Dvi.kept.pageView.showFlags |= kShowAnchors;
    // The physical-page bit of FLAGS follows --physical.
    flags = physical ? flags | kExportPhysicalPages : flags & ~long(kExportPhysicalPages);
    int written = App_Export(int32_t(from), int32_t(to), int(flags), "PDF", arguments[1].c_str());
    LogLine_Flush();
    if (!written) fprintf(stderr, "dvi-export: %s was not written\n", arguments[1].c_str());
    VM_Reset(&PSLocalVM);
    VM_Reset(&PSGlobalVM);
    return written ? 0 : 1;
}
