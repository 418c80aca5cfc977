// Stand-in for the PDF, SVG and PostScript writer (see writer.h). Goes when the writer lands.
#include "fonts/type1.h"
#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "writer/writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Writes text and numbers to a file slot and keeps a list of named destinations in memory, without
// producing a document. The number writers format into a local buffer and pass it to
// PDFWrite_Puts, so the line-end flag below governs all text output. Writer_Register publishes
// both hook tables; destinations then arrive through the hook and are read back by index.
bool PDFWriteCRLF = true;

void PDFWrite_Puts(int32_t slot, const char *text) {
    for (const char *p = text; *p; p++) {
        if (*p == '\n' && PDFWriteCRLF) PS_writebyte(slot, '\r');
        PS_writebyte(slot, (unsigned char)*p);
    }
}

void PDFWrite_Long(int32_t slot, long value) {
    char text[24];
    snprintf(text, sizeof text, "%ld", value);
    PDFWrite_Puts(slot, text);
}

void PDFWrite_Int(int32_t slot, int value) {
    char text[16];
    snprintf(text, sizeof text, "%d", value);
    PDFWrite_Puts(slot, text);
}

// Avoids exponents by trying wider formats in turn: 100000 gives "1e+05" with %.5g, then "100000"
// with %g; 1234567 needs %f and becomes "1234567.000000". Magnitudes below 0.0001 become "0".
void PDFWrite_Real(int32_t slot, float value) {
    char text[64];
    if (std::fabs(value) < 0.0001f) {
        PDFWrite_Puts(slot, "0");
        return;
    }
    snprintf(text, sizeof text, "%.5g", double(value));
    if (strchr(text, 'e')) snprintf(text, sizeof text, "%g", double(value));
    if (strchr(text, 'e')) snprintf(text, sizeof text, "%f", double(value));
    if (strchr(text, 'e')) LogMessage("WARNING: There is invalid floating shipped to PDF");
    PDFWrite_Puts(slot, text);
}

namespace {

struct Destination {
    std::string name;
    int32_t page;
    float v;
};
std::vector<Destination> Destinations;

// No document is written: only the named destinations are kept.
const WriterHooks Hooks = {nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, PDFWrite_AddDestination};
// Holds the flag's address, so a change made through the hook also changes what PDFWrite_Puts
// writes.
const Type1WriterHooks TextOutput = {PDFWrite_Puts, PDFWrite_Long, PDFWrite_Int, PDFWrite_Real,
                                     &PDFWriteCRLF};

} // namespace

void Writer_Register() {
    WriterHook = &Hooks;
    Type1WriterHook = &TextOutput;
}

void PDFWrite_AddDestination(const char *name, int32_t page, float v) {
    // The first destination of a name wins; later ones are dropped, whatever their page.
    for (const Destination &destination : Destinations)
        if (destination.name == name) return;
    Destinations.push_back({name, page, v});
}

int32_t PDFWrite_DestinationCount() {
    return int32_t(Destinations.size());
}

// The name returned points into the list's own string, so use or copy it before destinations are
// added or cleared.
bool PDFWrite_GetDestination(int32_t index, const char **name, int32_t *page, float *v) {
    if (index < 0 || size_t(index) >= Destinations.size()) return false;
    const Destination &destination = Destinations[size_t(index)];
    *name = destination.name.c_str();
    *page = destination.page;
    *v = destination.v;
    return true;
}

void PDFWrite_ClearDestinations() {
    Destinations.clear();
}
