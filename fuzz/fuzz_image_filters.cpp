// DCTDecode and CCITTFaxDecode on arbitrary data. The first byte chooses the filter (bit 0:
// fax); for the fax filter the next four bytes give K, Columns - 1 (two bytes, least
// significant first) and flags (1 EncodedByteAlign, 2 BlackIs1). The rest is the data, read
// to its end through the filter.
#include "fuzz_interpreter.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kFaxHeader = 5;
constexpr size_t kDCTHeader = 1;
constexpr int kReuse = 256; // inputs run in one interpreter, each between save and restore
constexpr const char *kRead =
    "/s exch def /b 65535 string def { %s filter /f exch def "
    "100 { f b readstring not { pop exit } if pop } repeat f closefile } stopped pop";

std::string FaxParams(const uint8_t *h) {
    char text[160];
    snprintf(text, sizeof text,
             "s << /K %d /Columns %d /EncodedByteAlign %s /BlackIs1 %s >> /CCITTFaxDecode",
             int(int8_t(h[1])), 1 + (h[2] | h[3] << 8), h[4] & 1 ? "true" : "false",
             h[4] & 2 ? "true" : "false");
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    std::filesystem::path folder;
    return fuzz::Start(argv, "fuzz-image-filters", &folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    bool fax = size > 0 && (data[0] & 1);
    size_t header = fax ? kFaxHeader : kDCTHeader;
    if (size < header || !fuzz::Interpreter(kReuse)) return 0;
    int level = PS_save();
    std::string filter = fax ? FaxParams(data) : "s /DCTDecode";
    size_t n = size - header;
    PSObject source = PS_newstring(int32_t(n > size_t(kPSMaxLength) ? size_t(kPSMaxLength) : n));
    if (PS_type(source) == kStringType && source.length) {
        memcpy(source.value.string, data + header, source.length);
    }
    if (PS_push(&source) == 0) {
        char text[512];
        snprintf(text, sizeof text, kRead, filter.c_str());
        (void)PS_runstring(text); // the input may raise any error
    }
    PS_clearstack();
    if (level >= 0) (void)PS_restore(level, 1); // the input's objects may be held; a refusal logs
    fuzz::EndRun();
    return 0;
}
