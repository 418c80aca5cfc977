// pswrite [--setup FILE.ps] IN.ps OUT.pdf|OUT.ps|OUT.svg|OUT.svgz|OUT.html|OUT.htm [FLAGS]
//
// Runs a PostScript file with the graphics module and the fonts on the PDFWrite device and
// writes its pages as a PDF, DSC PostScript or SVG document (a file per page, with an HTML
// index for .html and .htm): each showpage ends one page. The page
// size is the one the file sets, else US Letter. --setup runs a file first, as a start-up file
// would (to put /Encrypt into statusdict, say). FLAGS is the device's AllFlags (default 0x44309,
// 0x4100 for plain SVG files unless OUT is .svgz).
// Exit code 0 when the document was written, 1 when the PostScript or the document failed, 2
// for a bad option or an unreadable input.
#include "dvi/document/dvi.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "kernel/operands.h"
#include "tools/export_flags.h"
#include "tools/quiet_start.h"
#include "writer/writer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr float kLetterWidth = 612, kLetterHeight = 792;

bool DocumentOpen = false;
bool PageOpen = false;
bool PageFailed = false;
int Pages = 0;

void OpenPage() {
    PageOpen = PDFWriteDriver.BeginPage(Pages, 1, nullptr) != 0;
    if (!PageOpen) PageFailed = true;
}

bool ClosePage() {
    if (!PageOpen) return true;
    PageOpen = false;
    if (!PDFWriteDriver.EndPage()) PageFailed = true;
    return !PageFailed;
}

// .outputpage: the page ends and the next begins.
PSNameId OutputPage() {
    ClosePage();
    ++Pages;
    OpenPage();
    return PageFailed ? PSErr.ioerror : 0;
}

// Ends the document: the page begun after the last showpage stays empty and is left out; a
// file that never showed a page (an EPS file) has its page written. With failed, or when a page
// failed, nothing is kept. 0 when it was not written.
int FinishDocument(bool failed) {
    if (!DocumentOpen) return 0;
    DocumentOpen = false;
    bool pageWritten = Pages == 0 ? ClosePage() : !PageFailed;
    DeviceDriver *device = GC.Dev ? GC.Dev : &PDFWriteDriver;
    GC_ReleaseDevice();
    GC.Dev = device;
    ExportFailed = failed || !pageWritten;
    int ended = PDFWriteDriver.EndDoc();
    ExportFailed = false;
    GC.Dev = nullptr;
    return ended && pageWritten;
}

// quit ends the process: the pages shown before it are written, as they are when the file ends.
void FinishAtExit() {
    FinishDocument(false);
}

const PSOperatorEntry kWriteOperators[] = {{0, ".outputpage", kPSDoc}, {0, nullptr}};

int InitWrite() {
    return 0;
}

PSNameId DispatchWrite(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(node, op, [code](ps::OperatorCall &) {
        return code == 0 ? OutputPage() : PSErr.unregistered;
    });
}

int Usage(FILE *to) {
    fprintf(to,
            "usage: pswrite [--setup FILE.ps] IN.ps "
            "OUT.pdf|OUT.ps|OUT.svg|OUT.svgz|OUT.html|OUT.htm [FLAGS]\n"
            "  --setup FILE.ps  run before the document starts\n"
            "  FLAGS            the device's AllFlags (default 0x44309; 0x4100 for .svg, .html, "
            ".htm)\n");
    return 2;
}

bool Readable(const std::string &path) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) {
        fprintf(stderr, "pswrite: can't open %s: %s\n", path.c_str(), strerror(errno));
        return false;
    }
    fclose(file);
    return true;
}

} // namespace

int main(int argc, char **argv) {
    std::string setup, input, output;
    long flags = -1;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--setup") {
            if (i + 1 >= argc) return Usage(stderr);
            setup = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            Usage(stdout);
            return 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fprintf(stderr, "pswrite: unknown option %s\n", arg.c_str());
            return Usage(stderr);
        } else if (positional == 0) {
            input = arg, ++positional;
        } else if (positional == 1) {
            output = arg, ++positional;
        } else if (positional == 2) {
            char *end = nullptr;
            errno = 0;
            flags = strtol(arg.c_str(), &end, 0);
            if (errno || end == arg.c_str() || *end || flags < 0 || flags > 0x7FFFF) {
                fprintf(stderr, "pswrite: FLAGS must be a number from 0 to 0x7FFFF, not %s\n",
                        arg.c_str());
                return 2;
            }
            ++positional;
        } else {
            return Usage(stderr);
        }
    }
    if (positional < 2) return Usage(stderr);
    if (!Readable(input) || (!setup.empty() && !Readable(setup))) return 2;

    PSOperatorModule modules[] = {
        {},
        PSGraph_Module(),
        PSTrueType,
        Writer_Module(),
        {kWriteOperators, InitWrite, DispatchWrite, nullptr, nullptr, nullptr},
        {}};
    if (!tools::start_quietly("pswrite", modules)) return 1;
    Writer_Register();
    SetLogHook(tools::ErrorsOnly);
    PageLayoutRecord &layout = *PageViewHook.layout;
    layout.size[0] = kLetterWidth;
    layout.size[1] = kLetterHeight;
    PageViewHook.computeLayout();
    PSNameId result = 0;
    if (!setup.empty()) result = PS_runfile(setup.c_str());
    if (result) {
        fprintf(stderr, "pswrite: %s ended in %s\n", setup.c_str(), PS_nametext(result));
        return 1;
    }
    DeviceDriver *device = Driver_Select("PDF");
    if (!device) return 1;
    if (flags < 0) flags = tools::DefaultExportFlags(output);
    if (flags) PDFWriteDriver.SetParam("AllFlags", int(flags));
    if (!PDFWriteDriver.StartDoc(output.c_str(), 0)) {
        fprintf(stderr, "pswrite: Can't initialize device. (%s)\n", output.c_str());
        return 1;
    }
    DocumentOpen = true;
    atexit(FinishAtExit);
    OpenPage();
    GC_Reset(device, 0, 0xFFFFFF);
    result = PS_runstring(".pagesizeentry .pagesetup");
    if (!result) result = PS_runfile(input.c_str());
    bool written = FinishDocument(result != 0) != 0;
    LogLine_Flush();
    if (result) fprintf(stderr, "pswrite: %s ended in %s\n", input.c_str(), PS_nametext(result));
    if (!written) fprintf(stderr, "pswrite: %s was not written\n", output.c_str());
    VM_Reset(&PSLocalVM);
    VM_Reset(&PSGlobalVM);
    return result || !written ? 1 : 0;
}
