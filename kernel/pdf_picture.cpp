// A PDF page as a picture: the checks and box the PDF export and the other outputs share, and
// the page converter's PostScript in memory.
#include "kernel/pdf_picture.h"

#include "kernel/operands.h"
#include "kernel/pdf_fonts.h"
#include "kernel/pdf_output.h"
#include "kernel/pdf_page.h"
#include "kernel/pdf_reader.h"
#include "tansyl/tansyl.h"

#include <cstdio>
#include <utility>

namespace {

constexpr char kEncodings[] = "Torvane.PL";

// Where the converter would end Torvane, the picture's conversion ends.
struct Unconvertible {};
[[noreturn]] void Stop(int) {
    throw Unconvertible{};
}

// The Encoding resources that TrueType fonts are converted with, from Torvane's prolog when
// the interpreter lacks them.
void LoadEncodings() {
    int32_t base = ps::operand_count();
    bool known = !PS_runstring("/MacRomanEncoding /Encoding resourcestatus dup { 3 1 roll pop "
                               "pop } if") &&
                 PS_popbool();
    if (ps::operand_count() > base) ps::pop_to(base);
    if (known) return;
    if (const char *found = TNSearch("VM", kEncodings)) {
        std::string prolog = found;
        if (PS_runfile(prolog.c_str())) LogMessage("ERROR: Problem with executing prolog: ", found);
    } else {
        LogMessage("ERROR: Can't locate prolog: ", "<VM>Torvane.PL");
    }
}

// The converter's output into the program: the page, or why it was not written.
std::string WritePage(int32_t index, std::string *program) {
    char *bytes = nullptr;
    size_t size = 0;
    FILE *memory = open_memstream(&bytes, &size);
    if (!memory) return "no memory is left for the page's PostScript";
    FILE *output = std::exchange(PdfOut, memory);
    void (*fatal)(int) = std::exchange(Pdf_FatalExit, Stop);
    std::string failure;
    if (!Eps_BeginSpool(kPdfPictureProgramLimit)) {
        failure = "the page's PostScript can't be spooled";
    } else {
        try {
            failure = Pdf_WritePage(index);
        } catch (const Unconvertible &) {
            failure = "a font of the page can't be converted";
        }
        if (Eps_SpoolFull()) failure = "the page's PostScript is too large";
        if (!Eps_EndSpool(failure.empty()) && failure.empty())
            failure = "the page's PostScript can't be spooled";
    }
    Pdf_FatalExit = fatal;
    PdfOut = output;
    bool written = fclose(memory) == 0;
    if (failure.empty() && !written) failure = "no memory is left for the page's PostScript";
    if (failure.empty()) program->assign(bytes, size);
    free(bytes);
    return failure;
}

} // namespace

const char *Pdf_PicturePage(int32_t index, PSObject *page, float box[4]) {
    if (PS_known(PdfReader.trailer.value.dict, PS_namekey(PdfName.Encrypt)) >= 0)
        return "an encrypted PDF file is not drawn";
    if (index < 0 || index >= PdfReader.pageCount) return "the PDF file has no such page";
    *page = Pdf_PageDict(index);
    if (PS_type(*page) != kDictType) return "the page can't be read";
    // the page tree's MediaBox is the page's own once the pages are collected
    PSObject corners;
    if (!Pdf_DictGet(*page, PdfName.CropBox, &corners))
        (void)Pdf_DictGet(*page, PdfName.MediaBox, &corners);
    if (PS_type(corners) != kArrayType || corners.length != 4) return "the page has no MediaBox";
    for (int i = 0; i < 4; ++i) {
        PSObject corner;
        if (!Pdf_ArrayGet(corners, i, &corner)) return "the page's MediaBox is not four numbers";
        box[i] = Pdf_Number(corner);
    }
    if (box[2] < box[0]) std::swap(box[0], box[2]);
    if (box[3] < box[1]) std::swap(box[1], box[3]);
    return nullptr;
}

const char *Pdf_PictureProgram(const char *path, int32_t page, float box[4], std::string *program) {
    static std::string failure;
    if (!PdfName.stream) Pdf_InternNames(); // outlives the save
    int level = PS_save();
    if (level < 0) return "no save level is left for the PDF file";
    int32_t operands = ps::operand_count();
    LoadEncodings();
    const char *problem = Pdf_Open(path);
    PSObject dict;
    if (!problem) problem = Pdf_PicturePage(page - 1, &dict, box);
    if (!problem) {
        failure = WritePage(page - 1, program);
        if (!failure.empty()) problem = failure.c_str();
    }
    Pdf_Close();
    if (ps::operand_count() > operands) ps::pop_to(operands);
    (void)PS_restore(level, 1); // our own level: a refusal logs
    return problem;
}
