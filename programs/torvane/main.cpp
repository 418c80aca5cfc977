// Torvane: turns one page of a PDF file into an EPS figure whose page description calls the
// procedure set "PDF"; a file it cannot convert gives an EPS whose page shows why.
#include "fontformats/name_text.h"
#include "kernel/kernel.h"
#include "kernel/pdf_output.h"
#include "kernel/pdf_page.h"
#include "kernel/pdf_reader.h"
#include "programs/rastelle/filter_glue.h"
#include "tansyl/tansyl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr char kProgram[] = "Torvane";
constexpr char kProlog[] = "Torvane.PL";
constexpr size_t kOptionBuffer = 128;
constexpr char kOpenHint[] = "Open the file by Acrobat and then save";
// The EPS of a page may be this many times the PDF file's size, or kEpsFloor bytes if more.
constexpr int64_t kEpsGrowth = 100;
constexpr int64_t kEpsFloor = int64_t(64) << 20;
constexpr float kLetter[4] = {0, 0, 612, 792};

// The driver's settings.
struct PdfEpsOptions {
    int level = 3;
    int encoding = 1; // 0 binary, 1 ASCIIHex, 2 ASCII85: for the usage text only
    int32_t page = 0;
    bool headerOnly = false;
    bool verbose = false;
    bool geometry = false; // the box was given with -g and stands before the page's
    std::string query;     // -f: a resource type, optionally a comma and a name
    float box[4] = {0, 0, 0, 0};
    int rotation = 0;
    std::string inputPath;
};
PdfEpsOptions Options;

// Messages go to the shared ring; warnings and errors (every message with -v) also to the
// error stream.
int TorvaneLog(const char *text, const char *second) {
    std::string line = std::string(text ? text : "") + (second ? second : "");
    if (Options.verbose || line.find("WARNING") != std::string::npos ||
        line.find("ERROR") != std::string::npos)
        fprintf(stderr, "%s\n", line.c_str());
    return LogToRing(text, second);
}

void Usage() {
    auto mark = [](int encoding) { return Options.encoding == encoding ? "(Default)" : ""; };
    fprintf(stderr,
            "Tarnel Torvane -- Vector Import Filter\n"
            "Converts a page of a PDF file into Encapsulated PostScript.\n"
            "JPEG 2000 images are decoded with the OpenJPEG library.\n"
            "\n"
            "Usage:\n   Torvane [Options] <src-file> [epsfile]\nOptions are:\n   Geometry:\n"
            "      -g#,#,#,# defines desired geometry (Bounding Box)\n"
            "      -g?\toutputs only `%%%%BoundingBox: ....' into output file\n"
            "      -p#\tspecify page to output (default is 1)\n   Output:\n"
            "      -s#\tOutput PostScript Level (Default=%d)\n"
            "      -a        ASCII85:  outputs 7 bit data in ASCII85 encoding %s\n"
            "      -h        ASCIIHex: outputs 7 bit data in ASCIIHex encoding %s\n"
            "      -b        BINARY:\t  outputs 8 bit data %s\n",
            Options.level, mark(2), mark(1), mark(0));
}

void WriteHeader() {
    time_t now = time(nullptr);
    fprintf(PdfOut,
            "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%Creator: Torvane - Tarnel TeX Portable Document "
            "Format (PDF) Import Filter.\n%%%%Title: %s\n%%%%CreationDate: %s%%%%LanguageLevel: "
            "%d\n%%%%DocumentData: Clean7Bit\n%%%%BoundingBox: %g %g %g %g\n"
            "%%%%HiResBoundingBox: %g %g %g %g\n%%%%Rotate: %d\n%%%%EndComments\n",
            Filter_CommentText(Options.inputPath).c_str(), ctime(&now), Options.level,
            std::floor(Options.box[0]), std::floor(Options.box[1]), std::ceil(Options.box[2]),
            std::ceil(Options.box[3]), Options.box[0], Options.box[1], Options.box[2],
            Options.box[3], Options.rotation);
}

[[noreturn]] void PdfEps_ErrorPage(const std::string &failure, const std::string &hint) {
    std::string path = Options.inputPath;
    for (char &c : path)
        if (c == '\\') c = '/';
    fprintf(stderr, "Torvane: %s - %s.\n", path.c_str(), failure.c_str());
    fprintf(PdfOut, "\n%%%%Error: %s\n", Filter_CommentText(failure).c_str());
    const float *b = Options.box;
    std::string file = PostScriptStringText(path), text = PostScriptStringText(failure);
    fprintf(PdfOut,
            "\n%%%%Page: 1 1\nnewpath\n%g %g moveto %g %g lineto %g %g lineto %g %g lineto "
            "closepath\n1 0 0 setrgbcolor stroke\n0 0 0.5 setrgbcolor\n/Times-Roman findfont 30 "
            "scalefont setfont\n%g %g  moveto 0 90 rmoveto \ngsave (Filter:) gsave show grestore "
            "120 0 rmoveto (%s) show grestore\n0 -30 rmoveto gsave (File:) gsave show grestore "
            "120 0 rmoveto (%s) show grestore\n1 0 0 setrgbcolor\n0 -30 rmoveto gsave (Error:) "
            "gsave show grestore \n   /Times-Roman findfont 24 scalefont setfont 120 0 rmoveto "
            "(%s) show grestore\n0 0.5 0 setrgbcolor\n0 -60 rmoveto gsave (Hint:) show "
            "grestore\n/Times-Roman findfont 24 scalefont setfont\n0 -30 rmoveto gsave 20 0 "
            "rmoveto (%s) show grestore\n%%%%EndPage\n",
            b[0], b[1], b[0], b[3], b[2], b[3], b[2], b[1], b[0], (b[1] + b[3]) / 2, kProgram,
            file.c_str(), text.c_str(), PostScriptStringText(hint).c_str());
    fprintf(PdfOut, "(\\n%s Error: %s - %s\\n) print flush\n%%%%EndDocument\n", kProgram,
            file.c_str(), text.c_str());
    fflush(PdfOut);
    exit(1);
}

// Reads one option; false after the message of a bad one.
bool ReadOption(const char *argument) {
    if (strlen(argument) >= kOptionBuffer) {
        fprintf(stderr, "Torvane: Option too long: '%.40s...'\n", argument);
        return false;
    }
    char option[kOptionBuffer];
    strcpy(option, argument);
    if (Options.verbose) fprintf(stderr, "In [%s]\n", option);
    switch (option[1]) {
    case 'a':
        Options.encoding = 2;
        return true;
    case 'b':
        Options.encoding = 0;
        return true;
    case 'h':
        Options.encoding = 1;
        return true;
    case 's':
        Options.level = int(atol(option + 2));
        Options.encoding = Options.level >= 2 ? 2 : 1;
        return true;
    case 'p':
        Options.page = int32_t(atol(option + 2)) - 1;
        return true;
    case 'g':
        if (strcmp(option + 2, "?") == 0) {
            Options.headerOnly = true;
            return true;
        }
        if (sscanf(option + 2, "%g,%g,%g,%g", &Options.box[0], &Options.box[1], &Options.box[2],
                   &Options.box[3]) != 4) {
            fprintf(stderr, "Torvane: Illegal geometry: `%s'\n", option);
            return false;
        }
        Options.geometry = true;
        return true;
    case 'f':
        Options.query = option + 2;
        return true;
    case 'v':
        Options.verbose = true;
        return true;
    default:
        fprintf(stderr, "Torvane: Unknown option: '%s'\n", option);
        return false;
    }
}

// The page's box and rotation, unless -g gave the box.
void ReadPageBox() {
    PSObject box = Pdf_PageBox(Options.page);
    Options.rotation = PdfReader.rotation;
    if (Options.geometry || PS_type(box) != kArrayType || box.length != 4) return;
    float v[4];
    for (int32_t i = 0; i < 4; ++i) {
        PSObject element;
        v[i] = Pdf_ArrayGet(box, i, &element) ? Pdf_Number(element) : 0;
    }
    bool turned = Options.rotation % 180 != 0;
    Options.box[0] = turned ? v[1] : v[0];
    Options.box[1] = turned ? v[0] : v[1];
    Options.box[2] = turned ? v[3] : v[2];
    Options.box[3] = turned ? v[2] : v[3];
}

void WriteRotation() {
    int rotation = Options.rotation;
    while (rotation < 0)
        rotation += 360;
    const float *b = Options.box;
    if (rotation == 90) {
        fprintf(PdfOut, "-90 rotate %g 0 translate %% Rotate 90\n", b[1] - b[3]);
    } else if (rotation == 180) {
        fprintf(PdfOut, "180 rotate %g %g translate %% Rotate 180\n", b[0] - b[2], b[1] - b[3]);
    } else if (rotation == 270) {
        fprintf(PdfOut, "90 rotate 0 %g translate %% Rotate 270\n", b[0] - b[2]);
    }
}

void ReportResources() {
    std::string type = Options.query, name;
    size_t comma = type.find(',');
    if (comma != std::string::npos) {
        name = type.substr(comma + 1);
        type.resize(comma);
    }
    PSNameId typeId = PS_nameid(type.c_str(), kPSNameCopy);
    PSNameId nameId = name.empty() ? PSNameId(nullptr) : PS_nameid(name.c_str(), kPSNameCopy);
    fprintf(stderr, "Searching Resource Type=%s, Name=%s\n", type.c_str(),
            name.empty() ? "(any)" : name.c_str());
    for (int32_t page = 0; page < PdfReader.pageCount; ++page) {
        if (Pdf_PageHasResource(page, typeId, nameId))
            fprintf(stderr, "Page %d includes %s.%s\n", page + 1, type.c_str(), name.c_str());
    }
}

int Run(int argc, char **argv) {
    SetLogHook(TorvaneLog);
    kernel::use_thin_memory(true);
    PSOperatorModule modules[] = {{}, {}};
    if (!PS_init(kProgram, modules, 0)) {
        fputs("ERROR: Interpreter Initialization error.\n", stderr);
        return 1;
    }
    if (const char *found = TNSearch("VM", kProlog)) {
        std::string prolog = found;
        if (PS_runfile(prolog.c_str())) {
            fprintf(stderr, "ERROR: Problems with prolog execution '%s'.\n", prolog.c_str());
            LogMessage("ERROR: Problem with executing prolog: ", prolog.c_str());
            return 1;
        }
    } else {
        fputs("WARNING: Can't locate prolog 'Torvane.pl'.\n", stderr);
        LogMessage("ERROR: Can't locate prolog: ", "<VM>Torvane.PL");
    }
    Pdf_InternNames();
    if (const char *level = getenv("PSLevel")) {
        Options.level = int(atol(level));
        fprintf(stderr, "Env PSLevel=%d\n", Options.level);
    }
    if (argc < 2) {
        Usage();
        return 1;
    }
    int next = 1;
    for (; next < argc && argv[next][0] == '-'; ++next)
        if (!ReadOption(argv[next])) return 1;
    if (next >= argc) {
        fputs("Torvane: Missing input file name.\n", stderr);
        return 1;
    }
    const char *input = argv[next++];
    if (next < argc) {
        PdfOut = fopen(argv[next], "wb");
        if (!PdfOut) {
            fprintf(stderr, "Torvane: cannot open output file %s.\n", argv[next]);
            return 2;
        }
    }
    if (!Options.geometry) std::copy(kLetter, kLetter + 4, Options.box);
    std::string failure, hint = kOpenHint;
    if (std::optional<std::string> path = Filter_LocateFile(input, "graphic/figure")) {
        Options.inputPath = *path;
        if (const char *problem = Pdf_Open(path->c_str())) {
            failure = problem;
        } else if (Options.page < 0 || Options.page >= PdfReader.pageCount) {
            failure = "The document has no page " + std::to_string(int64_t(Options.page) + 1);
            hint = "Choose a page from 1 to " + std::to_string(PdfReader.pageCount);
        } else {
            ReadPageBox();
        }
    } else {
        Options.inputPath = input;
        failure = "Can't find image";
    }
    if (!std::all_of(Options.box, Options.box + 4, [](float v) { return std::isfinite(v); })) {
        std::copy(kLetter, kLetter + 4, Options.box);
        if (failure.empty()) {
            failure = "The bounding box is not finite";
            hint = "Give the box as four numbers";
        }
    }
    WriteHeader();
    if (!failure.empty()) PdfEps_ErrorPage(failure, hint);
    if (!Options.headerOnly) {
        if (Options.level < 2)
            PdfEps_ErrorPage("Import PDF into PostScript Level 1 is impossible",
                             "Choose PostScript Level 2, in PostScript generation dialog.");
        if (PS_known(PdfReader.trailer.value.dict, PS_namekey(PdfName.Encrypt)) >= 0)
            PdfEps_ErrorPage("Import of Encrypted PDF is impossible",
                             "Open PDF by Acrobat, disable encryption, and save");
        std::string transparency = Pdf_PageTransparency(Options.page);
        if (!transparency.empty()) {
            LogMessage("WARNING: Transparency PostScript cannot draw: ", transparency.c_str());
            PdfEps_ErrorPage("Import of transparent PDF is impossible",
                             "Flatten the transparency, e.g. by Ghostscript's eps2write");
        }
        int64_t limit = std::max(kEpsFloor, PdfReader.fileSize * kEpsGrowth);
        if (!Eps_BeginSpool(limit))
            PdfEps_ErrorPage("The page can't be spooled", "Free space for temporary files");
        WriteRotation();
        std::string problem = Pdf_WritePage(Options.page);
        if (Eps_SpoolFull())
            problem = "The EPS would be larger than " + std::to_string(limit >> 20) + " MB";
        bool written = Eps_EndSpool(problem.empty());
        if (!problem.empty()) PdfEps_ErrorPage(problem, kOpenHint);
        if (!written)
            PdfEps_ErrorPage("The page can't be spooled", "Free space for temporary files");
    }
    if (!Options.query.empty()) ReportResources();
    Pdf_Close();
    return fflush(PdfOut) == 0 ? 0 : 2;
}

} // namespace

int main(int argc, char **argv) {
    return Run(argc, argv);
}
