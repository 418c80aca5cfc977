// The records through which the engine reaches the page view and the writer above it, with
// the page view's defaults for a host without one.
#include "graphics/hooks.h"
#include "graphics/color.h"
#include "graphics/pictures.h"

#include <cmath>

namespace {

constexpr PackedColor kBlack = 0x000000;
constexpr PackedColor kWhite = 0xFFFFFF;

PageLayoutRecord DefaultLayout = {0, 0, 0, {595, 595}, 72};
float DefaultZoom = 1;
int DefaultDrawingKind = 0;
int DefaultTraceState = 0;
int DefaultCachingDepth = 0;

int32_t ComputeLayout() {
    PageLayoutRecord &layout = *PageViewHook.layout;
    float scale = layout.dpi * *PageViewHook.zoom / 72;
    layout.width = int32_t(std::lround(layout.size[0] * scale));
    layout.height = int32_t(std::lround(layout.size[1] * scale));
    if (PageViewHook.layoutChanged) PageViewHook.layoutChanged();
    return layout.height;
}

// Slot 1 is the text colour, 5 the background and 7 the page; the others are unset.
PackedColor Color(int n) {
    if (n == 1) return kBlack;
    if (n == 5 || n == 7) return kWhite;
    return 0;
}

int32_t PagePosition(int32_t index) {
    return index + 1;
}

} // namespace

PageViewHooks PageViewHook = {
    .layout = &DefaultLayout,
    .zoom = &DefaultZoom,
    .drawingKind = &DefaultDrawingKind,
    .traceState = &DefaultTraceState,
    .cachingDepth = &DefaultCachingDepth,
    .computeLayout = ComputeLayout,
    .layoutChanged = nullptr,
    .color = Color,
    .pageNumber = PagePosition,
    .loadPicture = Picture_LoadPng,
    .pictureSize = Picture_PngSize,
    .playPicture = Picture_PlayPng,
};

namespace {
const WriterHooks NoWriter = {};
}
const WriterHooks *WriterHook = &NoWriter;
