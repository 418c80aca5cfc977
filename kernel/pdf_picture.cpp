// A PDF page as a picture: the checks and box the PDF export and the other outputs share, and
// the page converter's PostScript in memory.
#include "kernel/pdf_picture.h"

#include "kernel/operands.h"
#include "kernel/pdf_fonts.h"
#include "kernel/pdf_output.h"
#include "kernel/pdf_page.h"
#include "kernel/pdf_reader.h"
#include "platform/files.h"
#include "tansyl/tansyl.h"

#include <cstdio>
#include <cstring>
#include <list>
#include <utility>

namespace {

constexpr char kEncodings[] = "Torvane.PL";

// The pages converted in this process, kept while their file is unchanged (its size and time
// of change): the page view draws a picture again at each typesetting step. The least recently
// drawn go once the programs pass kConvertedBytes.
constexpr size_t kConvertedBytes = size_t(64) << 20;
struct ConvertedPage {
    std::string path;
    int32_t page;
    platform::FileStatus status;
    float box[4];
    std::string program;
};
struct {
    std::list<ConvertedPage> pages; // the most recently drawn first
    size_t bytes = 0;
} Converted;

bool SameFile(const platform::FileStatus &a, const platform::FileStatus &b) {
    return a.size == b.size && a.modified == b.modified && a.modifiedNs == b.modifiedNs;
}

// The page's conversion when the file is as it was then, made the most recently drawn.
const ConvertedPage *FindConverted(const std::string &path, int32_t page,
                                   const platform::FileStatus &status) {
    for (auto at = Converted.pages.begin(); at != Converted.pages.end(); ++at) {
        if (at->path != path || at->page != page) continue;
        if (!SameFile(at->status, status)) {
            Converted.bytes -= at->program.size();
            Converted.pages.erase(at);
            return nullptr;
        }
        Converted.pages.splice(Converted.pages.begin(), Converted.pages, at);
        return &Converted.pages.front();
    }
    return nullptr;
}

void KeepConverted(ConvertedPage converted) {
    if (converted.program.size() > kConvertedBytes) return;
    Converted.bytes += converted.program.size();
    Converted.pages.push_front(std::move(converted));
    while (Converted.bytes > kConvertedBytes) {
        Converted.bytes -= Converted.pages.back().program.size();
        Converted.pages.pop_back();
    }
}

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
    platform::FileStatus status;
    bool known = platform::file_status(path, &status);
    if (const ConvertedPage *converted = known ? FindConverted(path, page, status) : nullptr) {
        memcpy(box, converted->box, sizeof converted->box);
        *program = converted->program;
        return nullptr;
    }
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
    if (!problem && known) {
        ConvertedPage converted{path, page, status, {box[0], box[1], box[2], box[3]}, *program};
        KeepConverted(std::move(converted));
    }
    return problem;
}
