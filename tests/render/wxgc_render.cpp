// wxgc_render -r DPI -o OUT.png FILE.ps: the first page of a PostScript file drawn by the WXGC
// driver, registered before the Win32 driver, on a wxMemoryDC; written as a PNG. The page size
// is the one the file sets, else US Letter. Runs under an X display.
#include "fonts/fonts.h"
#include "graphics/device_wxgc.h"
#include "graphics/graphics.h"
#include "kernel/operands.h"
#include "tools/quiet_start.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

namespace {

struct Page {
    std::unique_ptr<wxBitmap> bitmap;
    std::unique_ptr<wxMemoryDC> dc;
    bool open = false, shown = false, written = false;
};
Page State;
std::string Output;

void OpenPage() {
    const PageLayoutRecord &layout = *PageViewHook.layout;
    State.dc.reset();
    State.bitmap =
        std::make_unique<wxBitmap>(std::max(1, layout.width), std::max(1, layout.height), 24);
    State.dc = std::make_unique<wxMemoryDC>(*State.bitmap);
    State.dc->SetBackground(*wxWHITE_BRUSH);
    WXGCDriver.AttachDC(State.dc.get());
    State.open = WXGCDriver.BeginPage(0, 1, nullptr) != 0;
}

void ClosePage() {
    if (!State.open) return;
    WXGCDriver.EndPage();
    State.open = false;
}

void LayoutChanged() {
    if (!State.open) return;
    ClosePage();
    OpenPage();
}

// .outputpage: the first page is written; the rest are not drawn.
PSNameId OutputPage() {
    if (State.shown) return 0;
    ClosePage();
    State.shown = true;
    State.dc->SelectObject(wxNullBitmap);
    State.written = State.bitmap->ConvertToImage().SaveFile(Output, wxBITMAP_TYPE_PNG);
    return 0;
}

const PSOperatorEntry kOperators[] = {{0, ".outputpage"}, {0, nullptr}};

int InitRender() {
    return 0;
}

PSNameId DispatchRender(int code, const PSExecNode *node, const PSObject *op) {
    return ps::dispatch(node, op, [code](ps::OperatorCall &) {
        return code == 0 ? OutputPage() : PSErr.unregistered;
    });
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 6 || std::string(argv[1]) != "-r" || std::string(argv[3]) != "-o") {
        fprintf(stderr, "usage: wxgc_render -r DPI -o OUT.png FILE.ps\n");
        return 2;
    }
    double dpi = atof(argv[2]);
    Output = argv[4];
    const char *input = argv[5];
    wxApp::SetInstance(new wxApp);
    if (!wxEntryStart(argc, argv)) return 2;
    wxImage::AddHandler(new wxPNGHandler);
    PSOperatorModule modules[] = {
        {},
        PSGraph_Module(),
        PSTrueType,
        {kOperators, InitRender, DispatchRender, nullptr, nullptr, nullptr},
        {}};
    if (!tools::start_quietly("wxgc_render", modules)) return 1;
    Driver_Register(&WXGCDriver);
    Driver_Register(&Win32Driver);
    PageLayoutRecord &layout = *PageViewHook.layout;
    layout.dpi = float(dpi);
    layout.size[0] = 612;
    layout.size[1] = 792;
    PageViewHook.computeLayout();
    PageViewHook.layoutChanged = LayoutChanged;
    DeviceDriver *device = Driver_SelectDisplay(nullptr);
    if (device != &WXGCDriver) {
        fprintf(stderr, "wxgc_render: \"Display\" is not drawn by WXGC\n");
        return 1;
    }
    OpenPage();
    if (!State.open) return 1;
    GC_Reset(device, 0, 0xFFFFFF);
    PSNameId result = PS_runstring(".pagesizeentry .pagesetup");
    if (!result) result = PS_runfile(input);
    ClosePage();
    GC_ReleaseDevice();
    PageViewHook.layoutChanged = nullptr;
    LogLine_Flush();
    if (!State.written) fprintf(stderr, "wxgc_render: no page of %s was written\n", input);
    State.dc.reset();
    State.bitmap.reset();
    wxEntryCleanup();
    return result || !State.written ? 1 : 0;
}
