// Fontrel's reader and its whole report on arbitrary files, the report kept in memory.
#include "programs/fontrel/report.h"

#include <cstdint>
#include <cstdio>

namespace {

FILE *Diagnostics = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    Diagnostics = fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    for (bool metrics_only : {false, true}) {
        std::unique_ptr<fontrel::TTFFont> font =
            fontrel::ttf_init_bytes(std::vector<uint8_t>(data, data + size), "fuzz", Diagnostics);
        fontrel::ReportOptions options;
        options.metricsOnly = metrics_only;
        std::string report;
        fontrel::write_report(*font, options, &report);
    }
    return 0;
}
