// The export job: pages of the current document painted through an output device chosen by
// name (the PDF writer), and the page painting it shares with the page renderers.
#include "dvi/document/dvi_internal.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"

#include <cmath>
#include <cstdlib>

DviDocument *CurrentDocument = nullptr;
DviExportRange ExportRange = {-1, -1, -1, {-1, -1}};
DviPagePlacement PagePlacement = {{72 << 16, 72 << 16}, 1};
SvgNavBar SvgBar;
bool ExportFailed = false;

namespace {

constexpr double kResolution = 600; // user-space units per inch while a page is drawn
constexpr double kMetresPerInch = 0.0254;

bool InRange(int32_t value, int32_t from, int32_t to) {
    return value >= from && value <= to;
}

int32_t Counter(const DviDocument *document, int32_t index) {
    return document->pageCounters ? std::abs(document->pageCounters[index]) : index + 1;
}

void Failed() {
    PrintingFlag = 0;
    LogMessage("ERROR: Print/Export Job ended with an error");
}

} // namespace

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
    GC_Reset(device, PageViewHook.color(1), PageViewHook.color(7));
    char setup[64];
    snprintf(setup, sizeof setup, "initmatrix 1000 %g div dup scale", kResolution);
    int result = PS_runstring(setup) == 0;
    // DVI units per user-space unit, and the inch of the origin in DVI units.
    double magnification = document->mag > 0 ? document->mag / 1000.0 : 1;
    double dviUnit = double(document->num) / double(document->den) * 1e-7 * magnification;
    double inch = dviUnit > 0 ? kMetresPerInch / dviUnit : 0;
    int32_t divisor = int32_t(std::lround(inch / (kResolution * PagePlacement.magnification)));
    // The margins from points × 65536 into the document's DVI units.
    auto margin = [&](int i) {
        return int32_t(std::lround(inch * PagePlacement.margins[i] / (72.0 * 65536)));
    };
    if (result)
        result =
            divisor > 0 && DVI_Draw_Page(document, page, margin(0), margin(1), divisor, divisor);
    if (device->EndPage && !device->EndPage()) result = 0;
    return result;
}

int App_Export(int32_t from, int32_t to, int flags, const char *device, const char *output) {
    DviDocument *document = CurrentDocument;
    if (!document) return 0;
    if (GC.Dev) {
        LogMessage("ERROR: Export document error - ", "GC is already locked ...");
        LogMessage("ERROR: Saving file: ", output);
        return 0;
    }
    PrintingFlag = 1;
    *DviPageView.collectMode = 0;
    LogFormat("INFO: App_Export - ", "FromPage=%d, ToPage=%d, Flags=0x%x, Device='%s', out='%s'",
              int(from), int(to), unsigned(flags), device, output);
    bool physical = (*DviPageView.showFlags & kDviPhysicalPages) != 0;
    if (flags) {
        PS_setdevparam(device, "AllFlags", flags);
        physical = (flags & kExportPhysicalPages) != 0;
        if (flags & kExportFlateLevel) PSFlateLevel = flags & kExportFlateLevel;
    }
    int32_t n = document->totalPages;
    GC.Dev = Driver_Select(device);
    if (!GC.Dev) {
        LogMessage("ERROR: Can't find output device ", device);
        Failed();
        return 0;
    }
    int32_t count = 0;
    ExportRange = {-1, -1, -1, {-1, -1}};
    for (int32_t p = 1; p <= n; ++p) {
        if (!InRange(physical ? p : Counter(document, p - 1), from, to)) continue;
        if (ExportRange.first < 0) ExportRange.first = p - 1;
        ExportRange.last = p - 1;
        ++count;
    }
    if (count == 0) {
        LogMessage("ERROR: No page lies in the export range; nothing is written: ", output);
        GC.Dev = nullptr;
        Failed();
        return 0;
    }
    DVI_Set_Page_Size(document);
    ExportFailed = false;
    DeviceDriver *driver = GC.Dev;
    if (!driver->StartDoc || !driver->StartDoc(output, n)) {
        LogMessage("ERROR: Can't initialize device. ", device);
        GC.Dev = nullptr;
        Failed();
        return 0;
    }
    int32_t done = 0;
    bool ok = true;
    for (int32_t p = 1; p <= n && ok; ++p) {
        if (!InRange(physical ? p : Counter(document, p - 1), from, to)) continue;
        ExportRange.next = p;
        LogFormat("INFO: ", "Exporting Page %d (%d of %d) ", int(p - 1), int(done), int(count));
        GC.Dev = driver;
        ok = DVI_Paint_Page(document, p - 1) != 0;
        GC_ReleaseDevice();
        ++done;
    }
    LogMessage("INFO: ", "Finishing ...");
    ExportFailed = !ok;
    GC.Dev = driver;
    if (!driver->EndDoc || !driver->EndDoc()) ok = false;
    ExportFailed = false;
    GC.Dev = nullptr;
    if (!ok) {
        Failed();
        return 0;
    }
    LogMessage("INFO: ", "Completed.");
    PrintingFlag = 0;
    LogMessage("INFO: Successgull end of print/export job.");
    return 1;
}
