// Printing on the Win32 driver's device "Printer": the print dialog with its page range, the
// printer set-up behind "PrintSetup", and the printer document, whose pages go into a PDF file
// in a folder only the user may enter and which is handed to the spooler when the job ends
// (or written where TARNEL_PRINT_FILE says, for tests).
#include "graphics/device.h"
#include "graphics/device_gdi_internal.h"
#include "graphics/hooks.h"
#include "kernel/kernel.h"
#include "platform/printing.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <strings.h>

Win32PrintParams Win32Print;

namespace {

// Printer pages are drawn at this resolution; the file holds them at the page's size in points.
constexpr double kPrinterDpi = 600;
constexpr double kMillimetresPerPoint = 25.4 / 72;

// The printer chosen in the dialogs, kept for the program's run.
platform::PrintSettings Settings;

// The running job: its document and where its file lies.
struct PrintDocument {
    gdi::DCPtr dc;
    std::string title;
    platform::PrintFile file;
};
PrintDocument Job;

void RemoveJobFiles() {
    Job.file.discard();
    Job = PrintDocument{};
}

void LogPair(const char *what, long a, long b) {
    LogFormat(what, "%ldx%ld", a, b);
}

// Page ranges name pages by the page view's numbers: the current page's, and the smallest and
// largest of the document's.
platform::PrintRange OfferedRange(int pages) {
    platform::PrintRange range;
    auto number = [](int32_t index) { return PageViewHook.pageNumber(index); };
    int32_t current = std::clamp<int32_t>(PageViewHook.layout->page, 0, std::max(pages - 1, 0));
    range.from = range.to = number(current);
    range.min = range.max = number(0);
    for (int32_t i = 1; i < pages; ++i) {
        range.min = std::min(range.min, number(i));
        range.max = std::max(range.max, number(i));
    }
    return range;
}

} // namespace

void Win32_PrintSetup() {
    (void)platform::print_dialog(&Settings, nullptr, true);
}

gdi::DC *Win32_PrintContext() {
    return Job.dc.get();
}

int Win32_StartDoc(const char *output, int pages) {
    if (strcasecmp(Win32Driver.Device ? Win32Driver.Device : "", "Printer") != 0) {
        LogMessage("ERROR: Win32_StartDoc - ", "no document on the device Display");
        return 0;
    }
    RemoveJobFiles();
    platform::PrintRange range = OfferedRange(pages);
    Win32Print.fromPage = range.from;
    Win32Print.toPage = range.to;
    if (!platform::print_dialog(&Settings, &range, false)) return 0;
    Win32Print.fromPage = range.from;
    Win32Print.toPage = range.to;
    if (!Job.file.make()) {
        LogMessage("Printing: ", "Can't StartDoc");
        return 0;
    }
    const float *size = PageViewHook.layout->size;
    Job.dc = gdi::CreatePdfDC(Job.file.file, size[0], size[1], kPrinterDpi);
    if (!Job.dc) {
        LogMessage("Printing: ", "Can't StartDoc");
        RemoveJobFiles();
        return 0;
    }
    Job.title = output ? output : "";
    LogPair("Size of page (in pixels): ", std::lround(size[0] * kPrinterDpi / 72),
            std::lround(size[1] * kPrinterDpi / 72));
    LogPair("Resolutions (pixels per logical inch): ", long(kPrinterDpi), long(kPrinterDpi));
    LogPair("Size of page (in millimeters): ", std::lround(size[0] * kMillimetresPerPoint),
            std::lround(size[1] * kMillimetresPerPoint));
    LogPair("Printing Offset: ", 0, 0);
    Win32_AttachDC(Job.dc.get());
    return 1;
}

// The file is spooled only when every page was drawn; a job that failed leaves no file.
int Win32_EndDoc() {
    if (!Job.dc) return 1;
    if (Win32Driver.hDC == Job.dc.get()) Win32_AttachDC(nullptr);
    bool written = gdi::FinishDocument(*Job.dc);
    Job.dc.reset();
    if (!written) {
        LogMessage("ERROR: EnDoc - ", "the print file could not be written");
        RemoveJobFiles();
        return 0;
    }
    if (ExportFailed) {
        RemoveJobFiles();
        return 0;
    }
    std::string error;
    bool spooled = Job.file.spool(Settings, Job.title, &error);
    Job = PrintDocument{};
    if (!spooled) {
        LogMessage("ERROR: EnDoc - ", error.c_str());
        ShowMessageBox(error.c_str(), "Printing", 0, 0, kIconError);
        return 0;
    }
    return 1;
}
