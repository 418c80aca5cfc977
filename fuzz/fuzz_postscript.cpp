// The scanner, the execution loop and the graphics module on arbitrary PostScript text, each
// input in a freshly started interpreter of the fuzz frame, painting a small page of the
// Win32 device. Built twice: fuzz_postscript runs the input as the suite's own PostScript,
// fuzz_postscript_restricted (FUZZ_RESTRICTED=1) as document content in restricted mode.
#include "fuzz_interpreter.h"
#include "graphics/graphics.h"
#include "platform/gdi/gdi.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// A page of 72 x 72 points at 36 dpi: 36 x 36 pixels.
constexpr float kPagePoints = 72;
constexpr float kPageDpi = 36;
constexpr bool kRestricted = FUZZ_RESTRICTED;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    std::filesystem::path folder;
    return fuzz::Start(argv, kRestricted ? "fuzz-postscript-restricted" : "fuzz-postscript",
                       &folder)
               ? 0
               : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static PSOperatorModule modules[] = {{}, PSGraph_Module(), {}};
    if (!fuzz::Interpreter(1, modules, kRestricted)) return 0;
    Driver_Register(&Win32Driver);
    PageLayout.dpi = kPageDpi;
    PageLayout.size[0] = PageLayout.size[1] = kPagePoints;
    Compute_Page_Layout();
    gdi::DCPtr page = gdi::CreateImageDC(PageLayout.width, PageLayout.height, kPageDpi);
    DeviceDriver *device = Driver_SelectDisplay(page.get());
    device->BeginPage(0, 1, nullptr);
    GC_Reset(device, 0, 0xFFFFFF);
    PS_runstring(".pagesetup");
    std::string text(reinterpret_cast<const char *>(data), size);
    for (char &c : text) {
        if (c == 0) c = ' ';
    }
    PS_setrestricted(kRestricted);
    PS_runstring(text.c_str());
    PS_setrestricted(false);
    device->EndPage();
    GC_ReleaseDevice();
    device->AttachDC(nullptr);
    fuzz::EndRun();
    return 0;
}
