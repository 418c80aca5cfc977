// The TrueType reader on arbitrary files: the glyph names and widths (from the post table, or
// from the character map with no names, an Encoding or Unicode pages), the font information,
// and the raw tables of ttf_load renamed and written again through MakeTTF_Write.
#include "fuzz_interpreter.h"

#include "fonts/fonts.h"
#include "fonts/truetype.h"

#include <cstdint>
#include <fstream>

namespace {

constexpr int kRuns = 10; // each load makes dictionaries of up to one entry a glyph
std::filesystem::path Folder;

// A names array of each kind: an Encoding (elements 0 and 240 names), or pages.
PSObject Names(bool pages) {
    PSObject names = PS_newarray(256);
    PSObject notdef = PS_makename(PS_nameid(".notdef", kPSNameCopy), false);
    PSObject page = pages ? PS_newarray(256) : names;
    for (int i = 0; i < 256; ++i) {
        names.value.array[i] = notdef;
        page.value.array[i] = PS_makename(PS_nameid("A", kPSNameCopy), false);
    }
    if (pages) names.value.array[0] = page;
    return names;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    return fuzz::Start(argv, "fuzz-truetype", &Folder) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzz::Interpreter(kRuns)) return 0;
    std::string path = (Folder / "font.ttf").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(data), long(size));
    PSObject encoding = Names(false), pages = Names(true);
    ttf_loadmetrics(path.c_str(), nullptr, true);
    ttf_loadmetrics(path.c_str(), &encoding, false);
    ttf_loadmetrics(path.c_str(), &pages, false);
    ttf_loadinfo(path.c_str());
    if (std::unique_ptr<TTFFile> font = ttf_load(path.c_str())) {
        if (TTFTable *name = font->find(TTF_Tag("name"))) {
            uint8_t buffer[64];
            TTF_GetNameString(name, 1, buffer, sizeof buffer);
            TTF_RenameFamily(name, "Fuzz Family");
        }
        int32_t slot;
        if (!PS_file((Folder / "rewritten.ttf").c_str(), "w", &slot)) {
            MakeTTF_Write(font.get(), slot);
            (void)PS_closefile(slot); // our open slot: can't fail
        }
    }
    fuzz::EndRun();
    return 0;
}
