#include "tests/graphics/trace_device.h"
#include "platform/text_format.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string Lines;
bool Stderr = false;

void Line(const char *format, ...) __attribute__((format(printf, 1, 2)));
void Line(const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = platform::format_text_v(format, args);
    va_end(args);
    Lines += line;
    Lines += '\n';
    if (Stderr) fprintf(stderr, "TRACE %s\n", line.c_str());
}

std::string Path(const PathElement *path, int count) {
    static const char kOps[] = "MLCcZNE"; // moveto lineto control curve-end close markers
    std::string text;
    char buffer[64];
    for (int i = 0; i < count; ++i) {
        int op = path[i].op;
        snprintf(buffer, sizeof buffer, " %c", op >= 0 && op <= 6 ? kOps[op] : '?');
        text += buffer;
        if (op <= kPathCurveEnd) {
            snprintf(buffer, sizeof buffer, " %g %g", path[i].x, path[i].y);
            text += buffer;
        }
    }
    return text;
}

int params[2] = {1, 0}; // "Clip", "Graph_NT"
const DriverParam kParams[] = {{"Clip", &params[0]}, {"Graph_NT", &params[1]}, {nullptr, nullptr}};

int AttachDC(void *context) {
    Line("AttachDC %s", context ? "context" : "null");
    return 1;
}
int StartDoc(const char *output, int pages) {
    Line("StartDoc %s %d", output ? output : "", pages);
    return 1;
}
int EndDoc() {
    Line("EndDoc");
    return 1;
}
int InitGraphics() {
    Line("InitGraphics");
    return 1;
}
int BeginPage(int page, float zoom, const int *origin) {
    Line("BeginPage %d %g %s", page, zoom, origin ? "origin" : "null");
    return 1;
}
int EndPage() {
    Line("EndPage");
    return 1;
}
int SetParam(const char *name, int value) {
    const DriverParam *row = DriverParam_Find(kParams, name);
    Line("SetParam %s %d", name, value);
    if (!row) return 0;
    *row->value = value;
    return 1;
}
int GetParam(const char *name, int *value) {
    const DriverParam *row = DriverParam_Find(kParams, name);
    if (!row) return 0;
    *value = *row->value;
    return 1;
}
int SetColor(PackedColor color) {
    Line("SetColor %06x", unsigned(color));
    return 1;
}
int Stroke(const PathElement *path, int count) {
    Line("Stroke w=%g cap=%d join=%d dash=%d:%s", GC.LineWidth, GC.LineCap, GC.LineJoin,
         GC.DashCount, Path(path, count).c_str());
    return 1;
}
int Fill(const PathElement *path, int count, int rule) {
    Line("Fill %d:%s", rule, Path(path, count).c_str());
    return 1;
}
int Clip(const PathElement *path, int count, int rule) {
    Line("Clip %d:%s", rule, Path(path, count).c_str());
    return 1;
}

const char *const kDevices[] = {"Trace", nullptr};

} // namespace

DeviceDriver TraceDriver = {
    "Trace", kDevices[0], kDevices, AttachDC, StartDoc, EndDoc,  InitGraphics, BeginPage,
    EndPage, SetParam,    GetParam, nullptr,  SetColor, nullptr, nullptr,      Stroke,
    Fill,    nullptr,     Clip,     nullptr,  nullptr,  nullptr, nullptr,      nullptr,
    nullptr, nullptr,     nullptr,  nullptr,  nullptr,  nullptr, nullptr,      0};

std::string &TraceLines() {
    return Lines;
}

void TraceToStderr(bool on) {
    Stderr = on;
}
