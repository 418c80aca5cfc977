// tex-link [--format FMT] FILE.tex STEP...
//
// Typesets FILE from an edit buffer (never saved) through the PSTeX operators and the TeX
// engine library, running the steps in order; each prints one result line (trace, errors and
// console print more). Messages go to standard error.
//   insert LINE COL TEXT   inserts TEXT (\n for a line end) into the buffer, 1-based: ok
//   start                  tex.start: start true|false pages N paused 0|1
//   continue N             tex.continue: lastpage N paused 0|1
//   touch                  tex.touch: pages N
//   restart                tex.restart, carried out as at the end of an event: pages N
//   trace P                page P, then dvi-probe trace's lines for page P (from 1)
//   source LINE COL        the first character typeset from that line of FILE, else from the
//                          nearest line after it: page P x X y Y (big points from the page's
//                          top left), or none
//   edit P X Y             the source of the character nearest to the point:
//                          line L column C file F, or none
//   errors                 error CONSOLELINE FILE LINE COLUMN for each recorded error
//   console                the lines of the "* Console *" buffer
//   interrupt-after SECONDS  a thread interrupts the engine then: ok
//   view                   the calls the link made of the page view's hooks since the last view
//                          step, one a line: view HOOK ARGUMENTS
// Exit code 0 after the steps, 1 when the engine or the file can't be loaded, 2 for bad usage.
#include "dvi/document/dvi_state.h"
#include "dvi/link/tex_link.h"
#include "editor/editor.h"
#include "fonts/fonts.h"
#include "kernel/kernel.h"
#include "kernel/operands.h"
#include "platform/folders.h"
#include "tools/dvi_trace.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kBigPointsPerSp = 72.0 / 72.27 / 65536;
constexpr double kInchSp = 72.27 * 65536; // TeX's origin lies one inch in

int Usage() {
    fprintf(stderr, "usage: tex-link [--format FMT] FILE.tex STEP...\n"
                    "  steps: insert LINE COL TEXT | start | continue N | touch | restart |\n"
                    "         trace P | source LINE COL | edit P X Y | errors | console |\n"
                    "         interrupt-after SECONDS | view\n");
    return 2;
}

int PrintMessage(const char *text, const char *second) {
    fprintf(stderr, "%s%s\n", text ? text : "", second ? second : "");
    return 1;
}

std::string PostScriptString(const std::string &text) {
    std::string out = "(";
    for (char c : text) {
        if (c == '(' || c == ')' || c == '\\') out += '\\';
        out += c;
    }
    return out + ")";
}

// Runs PostScript and gives the top operand's text as == prints it, "" for an empty stack.
std::string Run(const std::string &text) {
    PS_clearstack();
    if (PS_runstring(text.c_str())) return "error";
    return ps::operand_count() > 0 ? PS_objtext(&ps::operand(0)) : "";
}

int32_t Pages() {
    return Dvi.kept.current ? Dvi.kept.current->totalPages : 0;
}

int Paused() {
    return TeXLink.buffer && TeXLink.buffer->paused ? 1 : 0;
}

std::string Unescape(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The source position of the characters of a page, from its compact source specials.
struct SourceScan {
    const char *file; // the wanted file, or null
    int32_t line = 0, column = 0;
    std::string name; // the file the last naming special gave
    bool inFile = false;
    std::function<void(int32_t h, int32_t v, int32_t width)> character;
};

void ScanSpecial(void *context, int32_t, const char *text, int32_t, int32_t, int32_t) {
    auto &scan = *static_cast<SourceScan *>(context);
    if (*text != ':' && *text != ';') return;
    int column = 0, line = 0, used = 0;
    if (sscanf(text + 1, "%d:%d%n", &column, &line, &used) != 2) return;
    scan.line = line;
    scan.column = column + 1;
    const char *file = text + 1 + used;
    if (*file != ':') return;
    scan.name = file + 1;
    scan.inFile = !scan.file || Compare_Source_Names(scan.file, file + 1) == 0;
}

void ScanChar(void *context, TeXFontRecord *font, int32_t scale, int32_t code, int32_t codePage,
              int32_t h, int32_t v, int depth) {
    auto &scan = *static_cast<SourceScan *>(context);
    if (depth == 0 && scan.inFile)
        scan.character(h, v, DVI_Char_Width(font, scale, code, codePage));
    ++scan.column; // each character steps a column on, as the page view counts them
}

bool ScanPage(SourceScan *scan, int32_t page) {
    DviActions actions = {};
    actions.context = scan;
    actions.special = ScanSpecial;
    actions.setChar = ScanChar;
    int ended = DVI_Scan_Page(Dvi.kept.current, page, &actions);
    return ended != 0;
}

double BigPoints(int32_t sp) {
    return (sp + kInchSp) * kBigPointsPerSp;
}

// The first character typeset from the line, else from the nearest line after it.
void Source(const char *file, int32_t line) {
    int32_t bestLine = INT32_MAX, bestPage = -1, h = 0, v = 0;
    for (int32_t page = 0; page < Pages() && bestLine != line; ++page) {
        SourceScan scan;
        scan.file = file;
        scan.character = [&](int32_t ch, int32_t cv, int32_t) {
            if (scan.line >= line && scan.line < bestLine) {
                bestLine = scan.line;
                bestPage = page;
                h = ch;
                v = cv;
            }
        };
        ScanPage(&scan, page);
    }
    if (bestPage < 0)
        printf("none\n");
    else
        printf("page %d x %.2f y %.2f\n", int(bestPage + 1), BigPoints(h), BigPoints(v));
}

void Edit(int32_t page, double x, double y) {
    if (page < 0 || page >= Pages()) {
        printf("none\n");
        return;
    }
    SourceScan scan;
    scan.file = nullptr;
    double best = INFINITY;
    int32_t line = 0, column = 0;
    std::string name;
    scan.character = [&](int32_t h, int32_t v, int32_t width) {
        // The distance to the character's advance along its baseline; a line's characters
        // come before the lines near it.
        double left = BigPoints(h), right = BigPoints(int32_t(int64_t(h) + width));
        double dx = x < left ? left - x : x > right ? x - right : 0, dy = BigPoints(v) - y;
        double distance = dx * dx + 4 * dy * dy;
        if (distance < best) {
            best = distance;
            line = scan.line;
            column = scan.column;
            name = scan.name;
        }
    };
    ScanPage(&scan, page);
    if (line <= 0) {
        printf("none\n");
        return;
    }
    printf("line %d column %d file %s\n", int(line), int(column), name.c_str());
}

// The page view's hooks, called by the link: each call recorded for the step "view".
std::vector<std::string> ViewCalls;

void Called(const char *hook, const std::string &arguments = "") {
    ViewCalls.push_back(std::string("view ") + hook + (arguments.empty() ? "" : " ") + arguments);
}

void Install_View_Hooks() {
    TeX_Set_View_Hooks({
        .pageField =
            [] {
                Called("pageField");
                return "the page field";
            },
        .setPageField = [](const char *text) { Called("setPageField", text); },
        .savePosition = [] { Called("savePosition"); },
        .showDocument =
            [](DviDocument *document) {
                Called("showDocument", document == TeXLink.engineDocument ? "engine" : "other");
            },
        .jumpTo =
            [](int32_t page, float top) {
                Called("jumpTo", std::to_string(page) + " " + std::to_string(int(top)));
            },
        .newPage = [](const char *label) { Called("newPage", label); },
        .pagesChanged =
            [](const char *reason, int32_t from) {
                Called("pagesChanged", std::string(reason) + " " + std::to_string(from));
            },
        .updatePreview = [] { Called("updatePreview"); },
        .pagesCounted = [] { Called("pagesCounted", std::to_string(Pages())); },
        .engineStarted = [] { Called("engineStarted"); },
    });
}

EditBuffer *Console() {
    for (EditBuffer *b = BufferList; b; b = b->next)
        if (strcmp(b->name, kConsoleBufferName) == 0) return b;
    return nullptr;
}

} // namespace

int main(int argc, char **argv) {
    std::string format = "latex";
    int at = 1;
    if (at + 1 < argc && strcmp(argv[at], "--format") == 0) {
        format = argv[at + 1];
        at += 2;
    }
    if (at >= argc) return Usage();
    std::string file = argv[at++];
    if (file[0] != '/') file = platform::current_folder() + "/" + file;

    SetLogHook(PrintMessage);
    PSOperatorModule modules[] = {{}, PSTeX_Module(), {}};
    if (PS_init("tex-link", modules, 0) != 1) {
        fprintf(stderr, "tex-link: the interpreter did not start\n");
        return 1;
    }
    FontPool_Init();
    EditBuffer *source = buf_open_file(file.c_str());
    if (!source || (source->flags & kBufNewFile)) {
        fprintf(stderr, "tex-link: can't load %s\n", file.c_str());
        return 1;
    }
    CurrentBuffer = source;
    CurrentView = view_create(source, 16);
    buf_create(kConsoleBufferName);
    Install_View_Hooks();
    if (Run(PostScriptString(kTeXEngineLibrary) + " tex.processor") == "error") return 1;

    std::vector<std::thread> interrupters;
    for (; at < argc; ++at) {
        std::string step = argv[at];
        auto number = [&](int n) { return at + n < argc ? strtod(argv[at + n], nullptr) : 0.0; };
        if (step == "insert" && at + 3 < argc) {
            int32_t line = 0, column = 0;
            std::string text = Unescape(argv[at + 3]);
            PSNameId error =
                buf_insert_stream(source, int32_t(number(1)) - 1, int32_t(number(2)) - 1,
                                  reinterpret_cast<const unsigned char *>(text.data()),
                                  int32_t(text.size()), &line, &column);
            printf(error ? "error %s\n" : "ok\n", error ? PS_nametext(error) : "");
            at += 3;
        } else if (step == "start") {
            std::string result =
                Run(PostScriptString(file) + " () " + PostScriptString(format) + " tex.start");
            printf("start %s pages %d paused %d\n", result.c_str(), int(Pages()), Paused());
        } else if (step == "continue" && at + 1 < argc) {
            std::string result = Run(std::string(argv[++at]) + " tex.continue");
            printf("lastpage %s paused %d\n", result.c_str(), Paused());
        } else if (step == "touch") {
            CurrentBuffer = source;
            Run("tex.touch");
            printf("pages %d\n", int(Pages()));
        } else if (step == "restart") {
            Run("tex.restart");
            if (TeXLink.restartRequest) Restart_TeX_Engine();
            printf("pages %d\n", int(Pages()));
        } else if (step == "trace" && at + 1 < argc) {
            int32_t page = int32_t(number(1));
            ++at;
            printf("page %d\n", int(page));
            if (page < 1 || page > Pages()) continue;
            DviActions actions = tools::TraceActions();
            DVI_Scan_Page(Dvi.kept.current, page - 1, &actions);
        } else if (step == "source" && at + 2 < argc) {
            Source(source->name, int32_t(number(1)));
            at += 2;
        } else if (step == "edit" && at + 3 < argc) {
            Edit(int32_t(number(1)) - 1, number(2), number(3));
            at += 3;
        } else if (step == "errors") {
            for (int32_t i = 0; i < TeXLink.errorCount; ++i) {
                const TeXErrorRecord &e = TeXLink.errors[i];
                printf("error %d %s %d %d\n", int(e.consoleLine),
                       e.buffer ? Strip_TeX_Dir(e.buffer->name) : "-", int(e.line), int(e.column));
            }
        } else if (step == "console") {
            if (EditBuffer *console = Console())
                for (int32_t i = 0; i < console->line_count; ++i) {
                    const EditLine *line = buf_line_at(console, i);
                    printf("%.*s\n", int(line->length), reinterpret_cast<const char *>(line->text));
                }
        } else if (step == "interrupt-after" && at + 1 < argc) {
            double seconds = number(1);
            ++at;
            interrupters.emplace_back([seconds] {
                std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
                Interrupt_TeX_Engine();
            });
            printf("ok\n");
        } else if (step == "view") {
            for (const std::string &call : ViewCalls)
                printf("%s\n", call.c_str());
            ViewCalls.clear();
        } else {
            fprintf(stderr, "tex-link: unknown step %s\n", step.c_str());
            return Usage();
        }
        fflush(stdout);
    }
    for (std::thread &thread : interrupters)
        thread.join();
    return 0;
}
