// The PDF writer on arbitrary PostScript text: each input, in a freshly started interpreter of
// the fuzz frame, draws one page of a PDF document on the PDFWrite device, which is then
// finished (fonts embedded, outline and destinations written). The input may redefine the
// writer's hooks and fonts, so what they hand back reaches the writer.
#include "fuzz_interpreter.h"
#include "graphics/graphics.h"
#include "writer/writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::filesystem::path Folder;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    return fuzz::Start(argv, "fuzz-pdfwrite", &Folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static PSOperatorModule modules[] = {{}, PSGraph_Module(), Writer_Module(), {}};
    if (!fuzz::Interpreter(1, modules, false)) return 0;
    Writer_Register();
    PageLayoutRecord &layout = *PageViewHook.layout;
    layout.size[0] = layout.size[1] = 200;
    PageViewHook.computeLayout();
    std::string output = (Folder / "out.pdf").string();
    DeviceDriver *device = Driver_Select("PDF");
    if (device && device->SetParam("AllFlags", 0x4109) >= 0 &&
        device->StartDoc(output.c_str(), 1)) {
        if (device->BeginPage(0, 1, nullptr)) {
            GC_Reset(device, 0, 0xFFFFFF);
            if (PS_runstring(".pagesetup")) abort(); // a broken harness, not a bad input
            std::string text(reinterpret_cast<const char *>(data), size);
            for (char &c : text) {
                if (c == 0) c = ' ';
            }
            (void)PS_runstring(text.c_str()); // the input may raise any error
            device->EndPage();
            GC_ReleaseDevice();
        }
        GC.Dev = device;
        device->EndDoc();
        GC.Dev = nullptr;
    }
    fuzz::EndRun();
    return 0;
}
