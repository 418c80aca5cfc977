// The export job: pages of the current document painted through an output device chosen by
// name (the PDF writer), and the page painting it shares with the page renderers.
#include "dvi/document/dvi_internal.h"
#include "fonts/tex_font_pool.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "kernel/stacks_aside.h"
#include "platform/printing.h"
#include "tansyl/tansyl.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

constexpr double kResolution = 600; // user-space units per inch while a page is drawn
constexpr double kMetresPerInch = 0.0254;
// The progress dialog's values: pages from 100 to 200, 200 completes.
constexpr int kProgressPages = 100, kProgressDone = 200;
constexpr const char *kPrinter = "Printer";

constexpr DviProgressHooks &Progress = Dvi.kept.progress;

void ProgressText(const char *text, int value) {
    if (Progress.update)
        Progress.update(text, value);
    else
        LogMessage("INFO: ", text);
}

void ProgressEnd() {
    if (Progress.finish) Progress.finish();
}

// dvipdfmx's paper names, in points.
struct PaperName {
    const char *name;
    float width, height;
};
constexpr PaperName kPapers[] = {
    {"letter", 612, 792},          {"legal", 612, 1008},       {"ledger", 1224, 792},
    {"tabloid", 792, 1224},        {"a3", 841.89f, 1190.55f},  {"a4", 595.276f, 841.89f},
    {"a5", 419.528f, 595.276f},    {"a6", 297.638f, 419.528f}, {"b4", 708.661f, 1000.63f},
    {"b5", 498.898f, 708.661f},    {"b6", 354.331f, 498.898f}, {"letterpaper", 612, 792},
    {"a4paper", 595.276f, 841.89f}};
constexpr int kConfigDepth = 4; // files included by "i" lines
constexpr const char *kConfigRequest = "<dvipdfmx>";

// The paper of dvipdfmx's configuration file name and the files it includes ("p" lines, the
// last one read wins: a name or WIDTH,HEIGHT); false when none names one.
bool ConfigPaper(const char *name, int depth, float size[2]) {
    const char *path = TNSFind((std::string(kConfigRequest) + name).c_str());
    FILE *file = path && path[0] == '/' ? fopen(path, "r") : nullptr;
    if (!file) return false;
    bool found = false;
    char line[512];
    while (fgets(line, sizeof line, file)) {
        char key = line[0], value[256] = "";
        if ((key != 'p' && key != 'i') || (line[1] != ' ' && line[1] != '\t') ||
            sscanf(line + 2, "%255s", value) != 1)
            continue;
        if (key == 'i') {
            if (depth < kConfigDepth && ConfigPaper(value, depth + 1, size)) found = true;
            continue;
        }
        for (const PaperName &paper : kPapers) {
            if (strcasecmp(paper.name, value) != 0) continue;
            size[0] = paper.width, size[1] = paper.height;
            found = true;
        }
        if (strchr(value, ',') && DVI_Paper_Size((std::string("papersize=") + value).c_str(), size))
            found = true;
    }
    fclose(file);
    return found;
}

// The paper of a document without a papersize special exported to PDF or PostScript:
// dvipdfmx's as TeX Live's configuration sets it, else US Letter (SVG pages keep US Letter,
// as dvipng draws them).
void DefaultPaper(const DviDocument *document, const char *output) {
    if (document->paperSize[0] > 0 && document->paperSize[1] > 0) return;
    if (WriterHook->svgFile && WriterHook->svgFile(output)) return;
    float size[2];
    if (!ConfigPaper("dvipdfmx.cfg", 0, size)) return;
    PageLayoutRecord &layout = *PageViewHook.layout;
    layout.size[0] = size[0], layout.size[1] = size[1];
    PageViewHook.computeLayout();
}

bool InRange(int32_t value, int32_t from, int32_t to) {
    return value >= from && value <= to;
}

// Publishes the first and last page of the range for the writer: the count of its pages.
int32_t SelectPages(const DviDocument *document, int32_t from, int32_t to, bool physical) {
    int32_t count = 0;
    Dvi.kept.exportRange = {-1, -1, -1, {-1, -1}};
    for (int32_t p = 1; p <= document->totalPages; ++p) {
        if (!InRange(DVI_Page_Number(document, p - 1, physical), from, to)) continue;
        if (Dvi.kept.exportRange.first < 0) Dvi.kept.exportRange.first = p - 1;
        Dvi.kept.exportRange.last = p - 1;
        ++count;
    }
    return count;
}

bool Cancelled() {
    return Progress.cancelled && Progress.cancelled();
}

// The end of a job that failed, or that the user cancelled.
int Failed(uint32_t showFlags, const char *why = "ERROR: Print/Export Job ended with an error") {
    ProgressEnd();
    PrintingFlag = 0;
    *Dvi.kept.pageView.showFlags = showFlags;
    GC.Dev = nullptr;
    LogMessage(why);
    return 0;
}

} // namespace

void DVI_Set_Progress_Hooks(const DviProgressHooks &hooks) {
    Progress = hooks;
}

int32_t DVI_Page_Number(const DviDocument *document, int32_t index, bool positions) {
    if (positions || !document->pageCounters) return index + 1;
    int32_t counter = document->pageCounters[index];
    return counter == INT32_MIN ? INT32_MAX : std::abs(counter);
}

void DVI_Set_Page_Size(const DviDocument *document) {
    PageLayoutRecord &layout = *PageViewHook.layout;
    layout.size[0] = document->paperSize[0] > 0 ? document->paperSize[0] : kDviLetterWidth;
    layout.size[1] = document->paperSize[1] > 0 ? document->paperSize[1] : kDviLetterHeight;
    PageViewHook.computeLayout();
}

int DVI_Paint_Page(DviDocument *document, int32_t page, const int *origin) {
    DeviceDriver *device = GC.Dev;
    if (!device || !document || page < 0 || page >= document->totalPages) return 0;
    if (device->BeginPage && !device->BeginPage(page, 1, origin)) return 0;
    // The page starts on empty stacks (GC_Reset clears them) and gives its caller's back.
    kernel::StacksAside aside;
    GC_Reset(device, PageViewHook.color(1), PageViewHook.color(7));
    char setup[64];
    snprintf(setup, sizeof setup, "initmatrix 1000 %g div dup scale", kResolution);
    int result = PS_runstring(setup) == 0;
    // DVI units per user-space unit, and the inch of the origin in DVI units.
    double magnification = document->mag > 0 ? document->mag / 1000.0 : 1;
    double dviUnit = double(document->num) / double(document->den) * 1e-7 * magnification;
    double inch = dviUnit > 0 ? kMetresPerInch / dviUnit : 0;
    int32_t divisor = int32_t(std::lround(inch / (kResolution * Dvi.kept.placement.magnification)));
    // The margins from points × 65536 into the document's DVI units.
    auto margin = [&](int i) {
        return int32_t(std::lround(inch * Dvi.kept.placement.margins[i] / (72.0 * 65536)));
    };
    if (result)
        result =
            divisor > 0 && DVI_Draw_Page(document, page, margin(0), margin(1), divisor, divisor);
    if (device->EndPage && !device->EndPage()) result = 0;
    return result;
}

int App_Export(int32_t from, int32_t to, int flags, const char *device, const char *output) {
    DviDocument *document = Dvi.kept.current;
    if (!document) return 0;
    if (GC.Dev) {
        LogMessage("ERROR: Export document error - ", "GC is already locked ...");
        LogMessage("ERROR: Saving file: ", output);
        return 0;
    }
    uint32_t showFlags = *Dvi.kept.pageView.showFlags;
    PrintingFlag = 1;
    *Dvi.kept.pageView.collectMode = 0;
    LogFormat("INFO: App_Export - ", "FromPage=%d, ToPage=%d, Flags=0x%x, Device='%s', out='%s'",
              int(from), int(to), unsigned(flags), device, output);
    bool physical = (showFlags & kDviPhysicalPages) != 0;
    if (flags) {
        PS_setdevparam(device, "AllFlags", flags);
        physical = (flags & kExportPhysicalPages) != 0;
        if (flags & kExportFlateLevel) PSFlateLevel = flags & kExportFlateLevel;
    }
    int32_t n = document->totalPages;
    DeviceDriver *driver = Driver_Select(device);
    if (!driver) {
        ShowMessageBox(device, "Can't find output device", 0, 0, 0);
        return Failed(showFlags);
    }
    GC.Dev = driver;
    bool printing = !from && !to && !flags;
    if (!printing && Progress.start) {
        char title[128];
        snprintf(title, sizeof title, "Exporting %s", device);
        Progress.start(title);
    }
    // An export's range is known: one without pages is refused before anything is written.
    if (!printing && SelectPages(document, from, to, physical) == 0) {
        LogMessage("ERROR: No page lies in the export range; nothing is written: ", output);
        return Failed(showFlags);
    }
    DVI_Set_Page_Size(document);
    if (!printing) DefaultPaper(document, output);
    ExportFailed = false;
    std::string file = DVI_In_Document_Folder(document, output);
    if (!driver->StartDoc || !driver->StartDoc(file.c_str(), n)) {
        LogMessage("ERROR: Can't initialize device. ", device);
        ShowMessageBox(device, "Can't initialize device.", 0, 0, 0);
        return Failed(showFlags);
    }
    if (printing) {
        int value = 0;
        if (PS_getdevparam(device, "FromPage", &value)) from = value;
        if (PS_getdevparam(device, "ToPage", &value)) to = value;
        if (Progress.start) Progress.start("Printing ...");
        ProgressText("Printing ...", -1);
    }
    int32_t count = SelectPages(document, from, to, physical);
    bool ok = count > 0;
    if (!ok) LogMessage("ERROR: No page lies in the print range; nothing is printed: ", output);
    // The fonts the screen selected are not the writer's: each is selected anew while the
    // document is written, and again for the screen afterwards.
    FontPool_Forget_PostScript_Fonts();
    int32_t done = 0;
    bool cancelled = false;
    for (int32_t p = 1; p <= n && ok && !cancelled; ++p) {
        if (!InRange(DVI_Page_Number(document, p - 1, physical), from, to)) continue;
        Dvi.kept.exportRange.next = p;
        char text[96];
        snprintf(text, sizeof text, "Exporting Page %d (%d of %d) ", int(p - 1), int(done),
                 int(count));
        ProgressText(text, kProgressPages + kProgressPages * done / count);
        GC.Dev = driver;
        ok = DVI_Paint_Page(document, p - 1) != 0;
        GC_ReleaseDevice();
        ++done;
        cancelled = Cancelled();
    }
    ProgressText("Finishing ...", kProgressPages);
    // A cancelled job, like a failed one, leaves no document and sends nothing to the printer.
    ExportFailed = !ok || cancelled;
    GC.Dev = driver;
    if (!driver->EndDoc || !driver->EndDoc()) ok = false;
    ExportFailed = false;
    FontPool_Forget_PostScript_Fonts();
    if (cancelled) return Failed(showFlags, "INFO: Print/Export Job cancelled");
    if (!ok) return Failed(showFlags);
    ProgressText("Completed.", kProgressDone);
    ProgressEnd();
    GC.Dev = nullptr;
    PrintingFlag = 0;
    *Dvi.kept.pageView.showFlags = showFlags;
    LogMessage("INFO: Successgull end of print/export job.");
    return 1;
}

int Print_Document() {
    if (!Dvi.kept.current) return 0;
    std::string output = std::string(Dvi.kept.current->path) + ".prt";
    return App_Export(0, 0, 0, kPrinter, output.c_str());
}

int Print_Document_As_PDF() {
    DviDocument *document = Dvi.kept.current;
    if (!document) return 0;
    platform::PrintFile file;
    if (!file.make()) {
        LogMessage("Printing: ", "Can't StartDoc");
        return 0;
    }
    if (!App_Export(0, INT32_MAX, kExportDefaultFlags, "PDF", file.file.c_str())) {
        file.discard();
        return 0;
    }
    std::string error;
    if (file.spool(platform::PrintSettings{}, document->path, &error)) return 1;
    LogMessage("ERROR: EnDoc - ", error.c_str());
    ShowMessageBox(error.c_str(), "Printing", 0, 0, kIconError);
    return 0;
}

void Printer_Setup() {
    PS_setdevparam(kPrinter, "PrintSetup", 0);
}
