// dvi-probe: what the DVI reader and the page interpreter make of a DVI file.
//   dvi-probe index FILE        preamble, postamble, fonts and the page index
//   dvi-probe trace FILE PAGE   h and v of every character and rule of a page (from 1);
//                               characters inside virtual-font packets are indented
//   dvi-probe find FILE WORD    the first page showing WORD (case ignored): page N line L
//   dvi-probe label FILE LABEL  the page of an html anchor name, page=N or a \count0 value
//   dvi-probe source FILE SOURCE LINE [COLUMN]
//                               the page position nearest to a source line, from the source
//                               specials (latex -src-specials): page N line L before B after A
//                               (the nearest positions as LINE:COLUMN, "-" for none)
//   dvi-probe targets FILE      every html anchor name with its page and the vertical
//                               position handed to the writer
// Messages go to standard error; the exit code is 1 when the file or the page is unusable.
#include "dvi/document/dvi.h"
#include "fonts/fonts.h"
#include "kernel/kernel.h"
#include "tools/dvi_trace.h"
#include "writer/writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int PrintMessage(const char *text, const char *second) {
    fprintf(stderr, "%s%s\n", text ? text : "", second ? second : "");
    return 1;
}

int Index(const DviDocument *document) {
    printf("preamble num=%u den=%u mag=%d comment='%s'\n", document->num, document->den,
           document->mag, document->comment ? document->comment : "");
    printf("postamble offset=%d maxv=%d maxh=%d maxstackdepth=%d totalpages=%d\n",
           document->pageOffsets[document->totalPages], document->maxV, document->maxH,
           document->maxStackDepth, document->totalPages);
    for (const DviFontDef *font = document->fonts; font; font = font->next)
        printf("font %d %s scale=%d\n", font->number, font->font->name, font->scale);
    for (int32_t page = 0; page < document->totalPages; ++page)
        printf("page %d offset=%d count0=%d\n", page + 1, document->pageOffsets[page],
               document->pageCounters[page]);
    if (document->headerText && *document->headerText) printf("header %s\n", document->headerText);
    for (const DviLiteralHeader *node = document->literalHeaders; node; node = node->next)
        printf("literal %s\n", node->text);
    return 0;
}

int Trace(DviDocument *document, const char *pageText) {
    int32_t page = int32_t(strtol(pageText, nullptr, 10)) - 1;
    if (page < 0 || page >= document->totalPages) {
        fprintf(stderr, "dvi-probe: no page %s\n", pageText);
        return 1;
    }
    document->file = fopen(document->path, "rb");
    if (!document->file) return 1;
    DviActions actions = tools::TraceActions();
    int ended = DVI_Scan_Page(document, page, &actions);
    fclose(document->file);
    document->file = nullptr;
    return ended ? 0 : 1;
}

// The first page from page 1 on that shows the word: "page N line L" (N from 1, L in points).
int Find(DviDocument *document, const char *word) {
    DviSearch search = {word, int32_t(strlen(word)), 0, 0, -1, 0, 0, 0, nullptr};
    int found = DVI_Find_Text(document, &search);
    if (found != 1) {
        printf("not found\n");
        return 1;
    }
    printf("page %d line %d\n", int(search.page) + 1, int(search.line));
    return 0;
}

// The page of an html anchor name (or of page=N, counted from 0, or of a \count0 value).
int Label(DviDocument *document, const char *label) {
    DviSearch search = {label, 0, 0, 0, -1, 0, 0, 0, nullptr};
    if (!DVI_Search_Label(document, &search, 0)) {
        printf("not found\n");
        return 1;
    }
    printf("page %d\n", int(search.page) + 1);
    return 0;
}

// The source position a distance away from the wanted one, as LINE:COLUMN; "-" for none.
std::string Position(const SrcInfoResult &result, int32_t distance, bool found) {
    if (!found) return "-";
    int64_t position = int64_t(result.line) * 65536 + result.column + distance;
    return std::to_string(position / 65536) + ":" + std::to_string(position % 65536);
}

// The source search's best hit: its page (from 1), the line of the best position before
// (points), and the best positions at or before and at or after the wanted one.
int Source(DviDocument *document, char **arguments, int count) {
    char *end = nullptr;
    long line = strtol(arguments[0], &end, 10);
    long column = count > 1 ? strtol(arguments[1], nullptr, 10) : 0;
    if (*end || line < 0) {
        fprintf(stderr, "dvi-probe: LINE must be a number, not %s\n", arguments[0]);
        return 2;
    }
    const SrcInfoResult *result =
        DVI_Find_SrcInfo(document, arguments[-1], int32_t(line), int32_t(column));
    if (!result) return 1;
    if (result->page < 0) {
        printf(result->page == -2 ? "no source specials\n" : "not found\n");
        return 1;
    }
    printf("page %d line %d before %s after %s\n", int(result->page) + 1, int(result->lineBefore),
           Position(*result, result->bestBefore, result->bestBefore > -2097152000).c_str(),
           Position(*result, result->bestAfter, result->bestAfter < 2097152000).c_str());
    return 0;
}

int Targets(DviDocument *document) {
    PDFWrite_ClearDestinations();
    if (DVI_Collect_Targets(document) != 1) return 1;
    const char *name;
    int32_t page;
    float v;
    for (int32_t i = 0; PDFWrite_GetDestination(i, &name, &page, &v); ++i)
        printf("%s page %d v %.0f\n", name, int(page) + 1, double(v));
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    bool index = argc == 3 && strcmp(argv[1], "index") == 0;
    bool trace = argc == 4 && strcmp(argv[1], "trace") == 0;
    bool find = argc == 4 && strcmp(argv[1], "find") == 0;
    bool label = argc == 4 && strcmp(argv[1], "label") == 0;
    bool source = (argc == 5 || argc == 6) && strcmp(argv[1], "source") == 0;
    bool targets = argc == 3 && strcmp(argv[1], "targets") == 0;
    if (!index && !trace && !find && !label && !source && !targets) {
        fprintf(stderr, "usage: dvi-probe index FILE | trace FILE PAGE | find FILE WORD | "
                        "label FILE LABEL | source FILE SOURCE LINE [COLUMN] | targets FILE\n");
        return 2;
    }
    SetLogHook(PrintMessage);
    FontPool_Init();
    Writer_Register();
    DviDocument *document = DVI_Open_Document(argv[2], nullptr, 0);
    if (!document || !document->pageOffsets) return 1;
    if (find) return Find(document, argv[3]);
    if (label) return Label(document, argv[3]);
    if (source) return Source(document, argv + 4, argc - 4);
    if (targets) return Targets(document);
    return index ? Index(document) : Trace(document, argv[3]);
}
