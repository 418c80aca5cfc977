// Stand-in for the named destinations of the PDF, SVG and PostScript writer: a list in memory
// that the target collection fills. Goes when the writer lands.
#include "dvi/dvi_state.h"

#include <string>
#include <vector>

namespace {

using Destination = DviDestination;
constexpr std::vector<Destination> &Destinations = Dvi.writer.destinations;

} // namespace

void PDFWrite_AddDestination(const char *name, int32_t page, float v) {
    for (const Destination &destination : Destinations)
        if (destination.name == name) return;
    Destinations.push_back({name, page, v});
}

int32_t PDFWrite_DestinationCount() {
    return int32_t(Destinations.size());
}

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
