// The test host of the graphics PostScript cases: the kernel and PSGraph, a page of the
// Trace device, messages on standard error.
//     psgraph_host [--trace] FILE
#include "fonts/fonts.h"
#include "tests/graphics/trace_device.h"

#include <cstdio>
#include <cstring>

namespace {

int Print(const char *text, const char *second) {
    fprintf(stderr, "%s%s\n", text ? text : "", second ? second : "");
    return 1;
}

} // namespace

int main(int argc, char **argv) {
    bool trace = argc > 1 && strcmp(argv[1], "--trace") == 0;
    if (argc != 2 + trace) {
        fprintf(stderr, "usage: psgraph_host [--trace] FILE\n");
        return 2;
    }
    SetLogHook(Print);
    PSOperatorModule modules[] = {{}, PSGraph_Module(), PSTrueType, {}};
    if (!PS_init("TestHost", modules, 0)) return 1;
    Driver_Register(&TraceDriver);
    TraceToStderr(trace);
    DeviceDriver *device = Driver_Select("Trace");
    device->BeginPage(0, 1, nullptr);
    GC_Reset(device, 0, 0xFFFFFF);
    PSNameId result = PS_runfile(argv[1 + trace]);
    device->EndPage();
    GC_ReleaseDevice();
    LogLine_Flush();
    VM_Reset(&PSLocalVM);
    VM_Reset(&PSGlobalVM);
    return result ? 1 : 0;
}
