// Pens, brushes and the test switch that refuses calls; stroking and filling
// cairo's current path with them.
#include "platform/gdi/gdi_internal.h"

#include <cmath>
#include <optional>

namespace gdi {

namespace {

std::array<bool, size_t(Call::Count)> refusals{};

// GDI hatches are 8 × 8 pixel patterns aligned to the device origin.
constexpr int kHatchSize = 8;

bool hatch_pixel(HatchStyle hatch, int x, int y) {
    bool horizontal = y == kHatchSize / 2, vertical = x == kHatchSize / 2;
    bool forward = x == y, backward = x == kHatchSize - 1 - y;
    switch (hatch) {
    case HatchStyle::Horizontal:
        return horizontal;
    case HatchStyle::Vertical:
        return vertical;
    case HatchStyle::FDiagonal:
        return forward;
    case HatchStyle::BDiagonal:
        return backward;
    case HatchStyle::Cross:
        return horizontal || vertical;
    case HatchStyle::DiagCross:
        return forward || backward;
    }
    return false;
}

void set_hatch(DC &dc, const Brush &brush) {
    cairo_surface_t *tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kHatchSize, kHatchSize);
    cairo_surface_flush(tile);
    unsigned char *data = cairo_image_surface_get_data(tile);
    int stride = cairo_image_surface_get_stride(tile);
    auto argb = [](Color c) {
        return 0xFF000000u | (c & 255) << 16 | (c >> 8 & 255) << 8 | (c >> 16 & 255);
    };
    uint32_t background = dc.state.bk_mode == BkMode::Opaque ? argb(dc.state.bk_color) : 0;
    for (int y = 0; y < kHatchSize; ++y) {
        auto *row = reinterpret_cast<uint32_t *>(data + y * stride);
        for (int x = 0; x < kHatchSize; ++x)
            row[x] = hatch_pixel(brush.hatch, x, y) ? argb(brush.color) : background;
    }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(dc.cairo, pattern);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
}

cairo_line_cap_t cap_of(uint32_t style) {
    switch (style & PS_ENDCAP_MASK) {
    case PS_ENDCAP_SQUARE:
        return CAIRO_LINE_CAP_SQUARE;
    case PS_ENDCAP_FLAT:
        return CAIRO_LINE_CAP_BUTT;
    default:
        return CAIRO_LINE_CAP_ROUND;
    }
}

cairo_line_join_t join_of(uint32_t style) {
    switch (style & PS_JOIN_MASK) {
    case PS_JOIN_BEVEL:
        return CAIRO_LINE_JOIN_BEVEL;
    case PS_JOIN_MITER:
        return CAIRO_LINE_JOIN_MITER;
    default:
        return CAIRO_LINE_JOIN_ROUND;
    }
}

} // namespace

bool refused(Call call) {
    return refusals[size_t(call)];
}
void refuse(Call call, bool refused) {
    refusals[size_t(call)] = refused;
}
void refuse_none() {
    refusals.fill(false);
}

std::unique_ptr<Pen> CreatePen(uint32_t style, int32_t width, Color color) {
    uint32_t kind = style & PS_STYLE_MASK;
    if (kind != PS_SOLID && kind != PS_NULL) return nullptr;
    auto pen = std::make_unique<Pen>();
    // A wider pen is a geometric one with round ends, as GDI makes it.
    pen->style = width > 1 ? kind | PS_GEOMETRIC : kind;
    pen->width = width < 0 ? -width : width;
    pen->color = color;
    return pen;
}

std::unique_ptr<Pen> ExtCreatePen(uint32_t style, int32_t width, Color color,
                                  const std::vector<float> &dashes) {
    uint32_t kind = style & PS_STYLE_MASK;
    if (refused(Call::ExtCreatePen) || width < 0) return nullptr;
    if (kind == PS_USERSTYLE) {
        if (refused(Call::UserStylePen) || dashes.empty() || dashes.size() > 16) return nullptr;
        double sum = 0;
        for (float d : dashes) {
            if (!(d >= 0 && d < 1e9f)) return nullptr;
            sum += d;
        }
        if (sum == 0) return nullptr;
    } else if (kind != PS_SOLID && kind != PS_NULL) {
        return nullptr;
    }
    auto pen = std::make_unique<Pen>();
    pen->style = style;
    pen->width = (style & PS_GEOMETRIC) ? width : 1;
    pen->color = color;
    if (kind == PS_USERSTYLE) pen->dashes = dashes;
    return pen;
}

std::unique_ptr<Brush> CreateSolidBrush(Color color) {
    return std::make_unique<Brush>(Brush{false, HatchStyle::Horizontal, color});
}

std::unique_ptr<Brush> CreateHatchBrush(HatchStyle hatch, Color color) {
    return std::make_unique<Brush>(Brush{true, hatch, color});
}

void set_color(cairo_t *cairo, Color color) {
    cairo_set_source_rgb(cairo, (color & 255) / 255.0, (color >> 8 & 255) / 255.0,
                         (color >> 16 & 255) / 255.0);
}

void set_brush(DC &dc, const Brush &brush) {
    if (brush.hatched)
        set_hatch(dc, brush);
    else
        set_color(dc.cairo, brush.color);
}

namespace {

// Stroke adjustment moves the points of horizontal and vertical segments so that a pen of a
// whole number of pixels covers whole pixels; a segment that drifts less than this across is
// taken as one of them.
constexpr double kAxisSlack = 0.2;

bool along_axis(double across, double along) {
    return across <= along && across < kAxisSlack;
}

// The centre of the line of width pixels (a whole number) nearest v whose edges fall on pixel
// edges.
double snap(double v, double width) {
    return std::floor(v - width / 2 + 0.5) + width / 2;
}

// The path of lines with its horizontal and vertical segments snapped for a pen of width
// pixels; none for a path with curves, which is drawn as it is: snapped lines would no longer
// meet its curves smoothly.
std::optional<std::vector<Segment>> adjusted_path(const std::vector<Segment> &path, double width) {
    std::vector<Segment> adjusted = path;
    auto line = [&](size_t from, size_t to) {
        const DevicePoint &a = path[from].point, &b = path[to].point;
        double dx = std::fabs(a.x - b.x), dy = std::fabs(a.y - b.y);
        if (along_axis(dy, dx))
            adjusted[from].point.y = adjusted[to].point.y = snap((a.y + b.y) / 2, width);
        else if (along_axis(dx, dy))
            adjusted[from].point.x = adjusted[to].point.x = snap((a.x + b.x) / 2, width);
    };
    size_t start = 0, last = 0;
    bool open = false;
    for (size_t i = 0; i < path.size(); ++i) {
        switch (path[i].kind) {
        case SegmentKind::Move:
            start = last = i;
            open = true;
            break;
        case SegmentKind::Line:
            if (open) line(last, i);
            last = i;
            open = true;
            break;
        case SegmentKind::Bezier:
            return std::nullopt;
        case SegmentKind::Close:
            if (open && last != start) line(last, start);
            last = start;
            break;
        }
    }
    return adjusted;
}

} // namespace

void stroke_with_pen(DC &dc, const std::vector<Segment> &path, bool close_all) {
    cairo_t *cairo = dc.cairo;
    const Pen &pen = dc.state.pen;
    uint32_t kind = pen.style & PS_STYLE_MASK;
    if (kind == PS_NULL) return;
    set_color(cairo, pen.color);
    cairo_matrix_t m = dc.transform();
    double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
    bool geometric = pen.style & PS_GEOMETRIC;
    // Nothing is drawn thinner than one pixel.
    double width = pen.width * scale;
    bool thin = !(geometric && width >= 1 && std::isfinite(scale));
    double pixels = thin ? 1 : std::round(width);
    // A cell paints every pixel it touches, as a device without anti-aliasing: it is not
    // adjusted.
    std::optional<std::vector<Segment>> adjusted;
    if (pen.adjust && !dc.cell) adjusted = adjusted_path(path, pixels);
    append_path(cairo, adjusted ? *adjusted : path, close_all);
    std::vector<double> dashes(pen.dashes.begin(), pen.dashes.end());
    cairo_set_line_cap(cairo, geometric ? cap_of(pen.style) : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cairo, geometric ? join_of(pen.style) : CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cairo, dc.state.miter_limit);
    if (!thin) {
        // The pen is shaped by the transform at the time of the stroke.
        cairo_set_matrix(cairo, &m);
        cairo_set_line_width(cairo, adjusted ? pen.width * pixels / width : pen.width);
    } else {
        cairo_set_line_width(cairo, 1);
        if (dc.cell) cairo_set_antialias(cairo, CAIRO_ANTIALIAS_NONE);
        if (geometric)
            for (double &d : dashes)
                d *= scale;
    }
    if (kind == PS_USERSTYLE) cairo_set_dash(cairo, dashes.data(), int(dashes.size()), 0);
    cairo_stroke(cairo);
    cairo_identity_matrix(cairo);
    cairo_set_antialias(cairo, CAIRO_ANTIALIAS_DEFAULT);
}

void fill_with_brush(DC &dc, FillMode mode) {
    cairo_set_fill_rule(dc.cairo, mode == FillMode::Winding ? CAIRO_FILL_RULE_WINDING
                                                            : CAIRO_FILL_RULE_EVEN_ODD);
    set_brush(dc, dc.state.brush);
    cairo_fill(dc.cairo);
}

} // namespace gdi
