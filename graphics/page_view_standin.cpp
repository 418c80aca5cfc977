// Stand-in for the page view of the DVI subsystem: its layout, zoom, drawing kind, trace
// bits and colour slots, as the devices and setpagesize use them. Goes when the page view
// lands.
#include "graphics/graphics_internal.h"

#include <sys/stat.h>

#include <cmath>

PageLayoutRecord PageLayout = {0, 0, 0, {595, 595}, 72};
float PageZoom = 1;
int DrawingKind = 0;
int DviTraceState = 0;
PageLayoutHook PageLayoutChanged = nullptr;

namespace {

constexpr PackedColor kBlack = 0x000000;
constexpr PackedColor kWhite = 0xFFFFFF;

} // namespace

int32_t Compute_Page_Layout() {
    float scale = PageLayout.dpi * PageZoom / 72;
    PageLayout.width = int32_t(std::lround(PageLayout.size[0] * scale));
    PageLayout.height = int32_t(std::lround(PageLayout.size[1] * scale));
    if (PageLayoutChanged) PageLayoutChanged();
    return PageLayout.height;
}

PackedColor Get_DVI_Color(int n) {
    // Slot 1 is the text colour, 5 the background and 7 the page; the others are unset.
    if (n == 1) return kBlack;
    if (n == 5 || n == 7) return kWhite;
    return 0;
}

// Pictures need the toolkit's image readers, which come with the page view: a picture is never
// loaded.
const char *Load_Picture(const char *path) {
    struct stat info;
    if (!path || stat(path, &info) != 0) return "No such file";
    return "Image was not loaded";
}

int Get_Picture_Size(int *, int *) {
    return 0;
}

void Play_Picture(float, float, float, float) {}
