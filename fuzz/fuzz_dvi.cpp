// DVI files on arbitrary input: the reader's scan of the whole file (preamble, postamble,
// fonts, global specials, page index, first-page headers), then every page interpreted with
// action hooks that look at what they are given, and the source search and target collection
// over the pages.
#include "fuzz_interpreter.h"

#include "dvi/document/dvi.h"
#include "fonts/fonts.h"
#include "writer/writer.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int32_t kPagesScanned = 16;
std::filesystem::path Folder;
int64_t Seen;

void Char(void *, TeXFontRecord *font, int32_t scale, int32_t code, int32_t page, int32_t h,
          int32_t v, int depth) {
    Seen += int64_t(font->name[0]) + scale + code + page + h + v + depth;
}

void Rule(void *, int32_t h, int32_t v, int32_t height, int32_t width, int depth) {
    Seen += int64_t(h) + v + height + width + depth;
}

void Special(void *, int32_t offset, const char *text, int32_t length, int32_t h, int32_t v) {
    Seen += int64_t(offset) + h + v + (length ? text[length - 1] : 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv) {
    if (!fuzz::Start(argv, "fuzz-dvi", &Folder)) return 1;
    FontPool_Init();
    Writer_Register();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    FILE *file = fmemopen(const_cast<uint8_t *>(data), size, "rb");
    if (!file) return 0;
    DviDocument document = {};
    char path[] = "fuzz.dvi";
    document.path = path;
    if (DVI_Scan_Global_Specials(&document, file)) {
        DviActions actions = {};
        actions.setChar = Char;
        actions.setRule = Rule;
        actions.special = Special;
        for (int32_t page = 0; page < document.totalPages && page < kPagesScanned; ++page)
            DVI_Scan_Page(&document, page, &actions);
        // The searches read the document's file by its path.
        std::string copy = (Folder / "fuzz.dvi").string();
        if (FILE *out = fopen(copy.c_str(), "wb")) {
            bool written = fwrite(data, 1, size, out) == size;
            if (fclose(out) == 0 && written && document.totalPages <= kPagesScanned) {
                document.path = copy.data();
                DVI_Find_SrcInfo(&document, "a.tex", 5, 0);
                PDFWrite_ClearDestinations();
                DVI_Collect_Targets(&document);
                document.path = path;
            }
        }
    }
    DVI_Release_Tables(&document);
    document.file = nullptr;
    fclose(file);
    return 0;
}
