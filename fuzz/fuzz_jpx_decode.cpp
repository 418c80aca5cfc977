// Torvane's JPEG 2000 decoding on arbitrary data: OpenJPEG's JP2 and code-stream readers and
// the conversion into samples for an image of a size the first two bytes give.
#include "kernel/jpx_decode.h"

#include "kernel/kernel.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

int Quiet(const char *, const char *) {
    return 1;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    SetLogHook(Quiet);
    freopen("/dev/null", "w", stderr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    int32_t width = 1 + data[0] % 64, height = 1 + data[1] % 64;
    std::vector<unsigned char> buffer(std::max<size_t>(size_t(width) * height * 3, size));
    memcpy(buffer.data(), data, size);
    static_cast<void>(Jpx_Decode(buffer.data(), size, buffer.size(), width, height));
    return 0;
}
