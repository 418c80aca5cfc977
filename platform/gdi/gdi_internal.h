// The insides of the drawing layer: the context record, the region terms and
// the helpers the files of the layer share.
#pragma once

#include "platform/gdi/gdi.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace gdi {

bool refused(Call call);

// A picture stamp no context has had before.
inline uint64_t new_stamp() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

struct SurfaceRelease {
    void operator()(cairo_surface_t *surface) const { cairo_surface_destroy(surface); }
};
using SurfaceHandle = std::shared_ptr<cairo_surface_t>;

// One term of a region: polygons under a fill rule, or an A8 mask placed at
// (mask_x, mask_y). Terms never change once made, so regions share them.
struct RegionTerm {
    std::vector<DevicePoint> points;
    std::vector<int> counts;
    FillMode mode = FillMode::Alternate;
    SurfaceHandle mask;
    int mask_x = 0, mask_y = 0;
};

class Region {
  public:
    // The region is the intersection of its terms; no terms is the empty region.
    std::vector<std::shared_ptr<const RegionTerm>> terms;
    bool has_mask() const;
    // Box that holds the region (the intersection of the terms' boxes).
    void bounds(double &x0, double &y0, double &x1, double &y1) const;
    // Intersects cairo's clip with the polygon terms under cairo's matrix;
    // the empty region clips everything away.
    void clip_polygons(cairo_t *cairo) const;
    // The whole region as one mask over its bounds; null when it is empty or
    // its mask would pass kMaskMaxPixels.
    std::shared_ptr<const RegionTerm> to_mask() const;
};

// Masks larger than this are refused (the combination fails, as GDI's does
// when memory runs out).
inline constexpr double kMaskMaxPixels = double(1 << 26);

RegionPtr polygon_region(std::vector<DevicePoint> points, std::vector<int> counts, FillMode mode);

struct ContextState {
    MapMode map_mode = MapMode::Text;
    Point window_org, window_ext{1, 1}, viewport_org, viewport_ext{1, 1};
    GraphicsMode graphics_mode = GraphicsMode::Compatible;
    XForm world;
    Pen pen;
    Brush brush{false, HatchStyle::Horizontal, rgb(255, 255, 255)};
    FillMode fill_mode = FillMode::Alternate;
    float miter_limit = 10;
    Color text_color = 0, bk_color = rgb(255, 255, 255);
    BkMode bk_mode = BkMode::Opaque;
    StretchMode stretch_mode = StretchMode::BlackOnWhite;
    uint32_t text_align = 0;
    Font font;
    Point position;
    std::shared_ptr<const Region> clip;
    // The clip as one mask, when it holds mask terms.
    std::shared_ptr<const RegionTerm> clip_mask;
};

class DC {
  public:
    cairo_t *cairo = nullptr;
    cairo_surface_t *image = nullptr;
    int width = 0, height = 0;
    double dpi = 96;
    // A pattern cell: lines thinner than a pixel are drawn one pixel wide without anti-aliasing.
    bool cell = false;
    ContextState state;
    std::vector<ContextState> saved;
    // The path bracket.
    bool recording = false, path_ready = false;
    std::vector<Segment> path;
    // Taken anew by every drawing call before it touches the pixels.
    uint64_t stamp = new_stamp();

    ~DC();
    void changed() { stamp = new_stamp(); }
    // Logical to device pixels: world transform, then the page mapping.
    cairo_matrix_t transform() const;
    DevicePoint to_device(int32_t x, int32_t y) const;
};

// A cleared image surface (as cairo_image_surface_create makes one); a large one in memory of
// its own, mapped in large pages where the system gives them.
cairo_surface_t *create_image_surface(cairo_format_t format, int width, int height);

// The part of (x, y, w, h) that lies on an image of width × height; false when none does.
inline bool clip_to_image(int32_t &x, int32_t &y, int32_t &w, int32_t &h, int width, int height) {
    int64_t x0 = std::max<int64_t>(x, 0), y0 = std::max<int64_t>(y, 0);
    int64_t x1 = std::min<int64_t>(int64_t(x) + w, width),
            y1 = std::min<int64_t>(int64_t(y) + h, height);
    if (x1 <= x0 || y1 <= y0) return false;
    x = int32_t(x0), y = int32_t(y0), w = int32_t(x1 - x0), h = int32_t(y1 - y0);
    return true;
}

inline uint32_t *image_row(cairo_surface_t *image, int32_t y) {
    return reinterpret_cast<uint32_t *>(cairo_image_surface_get_data(image) +
                                        size_t(y) * size_t(cairo_image_surface_get_stride(image)));
}

// A colour as an RGB24 pixel.
inline uint32_t rgb24_of(Color color) {
    return uint32_t(color & 255) << 16 | (color >> 8 & 255) << 8 | (color >> 16 & 255);
}

// Sets the source of cairo to a colour or a brush.
void set_color(cairo_t *cairo, Color color);
void set_brush(DC &dc, const Brush &brush);
// Runs draw with cairo under dc's clip and an identity matrix; draw builds and
// paints its own path.
template <typename Draw> void draw_clipped(DC &dc, Draw draw);
// Appends the segments to cairo's path (identity matrix); closes open figures
// when close_all.
void append_path(cairo_t *cairo, const std::vector<Segment> &path, bool close_all);
// Strokes the path with dc's pen (closing open figures when close_all); fills cairo's current
// path with dc's brush, which takes the path.
void stroke_with_pen(DC &dc, const std::vector<Segment> &path, bool close_all);
void fill_with_brush(DC &dc, FillMode mode);
void apply_clip(DC &dc, cairo_t *cairo);
void finish_clip(DC &dc, cairo_t *cairo, bool grouped);
bool clip_needs_group(const DC &dc);

template <typename Draw> void draw_clipped(DC &dc, Draw draw) {
    dc.changed();
    cairo_t *cairo = dc.cairo;
    cairo_save(cairo);
    cairo_identity_matrix(cairo);
    cairo_new_path(cairo);
    apply_clip(dc, cairo);
    bool grouped = clip_needs_group(dc);
    if (grouped) cairo_push_group(cairo);
    draw(cairo);
    finish_clip(dc, cairo, grouped);
    cairo_restore(cairo);
}

} // namespace gdi
