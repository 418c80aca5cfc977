// TeX font data on arbitrary input. The first byte chooses the reader: 0 TFM, 1 VF (its local
// fonts are looked up and loaded like any others), 2 PK (character packets decoded one after
// the other by the PK filter, from the start of the data).
#include "fuzz_interpreter.h"

#include "fonts/fonts.h"

#include <cstdint>
#include <fstream>

namespace {

constexpr int kPacketsDecoded = 64;
std::filesystem::path Folder;

void LoadFile(const uint8_t *data, size_t size, int (*load)(TeXFontRecord *, const char *)) {
    std::string path = (Folder / "font").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data), long(size));
    TeXFontRecord record = {};
    load(&record, path.c_str());
}

void DecodePackets(const uint8_t *data, size_t size) {
    if (!fuzz::Interpreter(1000)) return;
    int32_t source;
    if (PS_stringfile(data, int32_t(size), &source)) return;
    for (int i = 0; i < kPacketsDecoded && PS_fileposition(source) < int32_t(size); ++i) {
        int32_t filter;
        if (TeXPKDecode_Open(&PSFileSlots[source], &filter)) break;
        char block[4096];
        while (PS_readbytes(filter, block, sizeof block) > 0) {
        }
        (void)PS_closefile(filter); // our open slot: can't fail
    }
    (void)PS_closefile(source); // our open slot: can't fail
    fuzz::EndRun();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    return fuzz::Start(argv, "fuzz-tex-fonts", &Folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    switch (data[0]) {
    case 0:
        LoadFile(data + 1, size - 1, Load_TFM);
        break;
    case 1:
        LoadFile(data + 1, size - 1, Load_VF);
        break;
    case 2:
        DecodePackets(data + 1, size - 1);
        break;
    default:
        break;
    }
    return 0;
}
