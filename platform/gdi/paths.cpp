// Lines, curves, polygons and the path bracket: figures are recorded in device
// pixels while a bracket is open and drawn at once otherwise.
#include "platform/gdi/gdi_internal.h"

#include <algorithm>
#include <cmath>

namespace gdi {

namespace {

// Device coordinates are kept inside what cairo's fixed-point numbers hold;
// points farther out are moved onto that border.
constexpr double kCoordinateLimit = 1 << 22;

// Limits each axis on its own: x = 5,000,000 becomes 4,194,304 while y keeps its value, so a line
// to a point far outside may change its slope.
DevicePoint clamp(DevicePoint p) {
    auto one = [](double v) {
        // std::clamp hands a NaN back unchanged, since every comparison with it is false, so it
        // has to be caught first.
        if (std::isnan(v)) return 0.0;
        return std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
    };
    return {one(p.x), one(p.y)};
}

// Uses the mapping in force at the time of the call, so points already recorded stay where they
// are when the mapping changes later. Taking doubles lets Ellipse pass fractional points and
// PatBlt a corner beyond the int32 range.
DevicePoint device_point(const DC &dc, double x, double y) {
    cairo_matrix_t m = dc.transform();
    cairo_matrix_transform_point(&m, &x, &y);
    return clamp({x, y});
}

// A lone Move already counts as an open figure, so a LineTo after MoveToEx adds no second Move.
bool figure_open(const DC &dc) {
    return !dc.path.empty() && dc.path.back().kind != SegmentKind::Close;
}

void record(DC &dc, SegmentKind kind, DevicePoint p) {
    dc.path.push_back({kind, p});
}

// A line or curve in a bracket without an open figure starts one at the
// current position.
void open_figure(DC &dc) {
    if (!figure_open(dc))
        record(dc, SegmentKind::Move, device_point(dc, dc.state.position.x, dc.state.position.y));
}

// Leaves dc.recording alone; BeginPath and AbortPath set it themselves.
void discard_path(DC &dc) {
    dc.path.clear();
    dc.path_ready = false;
}

// Closed figures from logical points: a polygon per count.
std::vector<Segment> polygon_segments(const DC &dc, const Point *points, const int *counts,
                                      int polygons) {
    std::vector<Segment> segments;
    // The step moves at past polygon k before k goes up: with counts {3, 4} the second polygon
    // reads points[3] to points[6].
    for (int k = 0, at = 0; k < polygons; at += counts[k++]) {
        for (int i = 0; i < counts[k]; ++i)
            segments.push_back({i ? SegmentKind::Line : SegmentKind::Move,
                                device_point(dc, points[at + i].x, points[at + i].y)});
        // A count of zero adds nothing, not even a Close without a figure. The point of a Close is
        // never read.
        if (counts[k] > 0) segments.push_back({SegmentKind::Close, {}});
    }
    return segments;
}

// With fill set, the outline closes open figures too, so it follows the edge of the filled area; a
// stroke alone leaves them open.
void draw_path(DC &dc, const std::vector<Segment> &segments, bool fill, bool stroke) {
    draw_clipped(dc, [&](cairo_t *cairo) {
        if (fill) {
            append_path(cairo, segments, true);
            fill_with_brush(dc, dc.state.fill_mode);
        }
        // The fill has used up cairo's path, so the pen gets the segments and not what is left in
        // cairo. Stroking second puts the outline on top of the fill.
        if (stroke) stroke_with_pen(dc, segments, fill);
    });
}

// A call that fails here keeps the path, so the caller can still try another way of drawing it; a
// successful one uses it up, and a second call then answers false.
bool take_path(DC &dc, bool fill, bool stroke, Call call) {
    if (refused(call) || dc.recording || !dc.path_ready) return false;
    draw_path(dc, dc.path, fill, stroke);
    discard_path(dc);
    return true;
}

} // namespace

void append_path(cairo_t *cairo, const std::vector<Segment> &path, bool close_all) {
    bool open = false;
    for (size_t i = 0; i < path.size(); ++i) {
        const Segment &s = path[i];
        switch (s.kind) {
        case SegmentKind::Move:
            // cairo_close_path acts on the current subpath only, so the figure before must be
            // closed before the move starts a new one.
            if (open && close_all) cairo_close_path(cairo);
            cairo_move_to(cairo, s.point.x, s.point.y);
            open = true;
            break;
        case SegmentKind::Line:
            cairo_line_to(cairo, s.point.x, s.point.y);
            break;
        case SegmentKind::Bezier:
            // A curve that lacks some of its three points at the end of the path is left out, so
            // nothing is read past the vector's end.
            if (i + 2 < path.size()) {
                cairo_curve_to(cairo, s.point.x, s.point.y, path[i + 1].point.x,
                               path[i + 1].point.y, path[i + 2].point.x, path[i + 2].point.y);
            }
            // Together with the loop's own step this passes all three points: a curve at index 1
            // is followed by the segment at index 4.
            i += 2;
            break;
        case SegmentKind::Close:
            cairo_close_path(cairo);
            open = false;
            break;
        }
    }
    if (open && close_all) cairo_close_path(cairo);
}

// A bracket already open starts over, and a finished path not yet used is lost. When refused, both
// stay as they were.
bool BeginPath(DC &dc) {
    if (refused(Call::BeginPath)) return false;
    discard_path(dc);
    dc.recording = true;
    return true;
}

bool EndPath(DC &dc) {
    if (refused(Call::EndPath) || !dc.recording) return false;
    dc.recording = false;
    dc.path_ready = true;
    return true;
}

bool AbortPath(DC &dc) {
    dc.recording = false;
    discard_path(dc);
    return true;
}

// Needs an open figure, so closing twice in a row fails the second time.
bool CloseFigure(DC &dc) {
    if (!dc.recording || !figure_open(dc)) return false;
    // The current position goes back to the figure's start.
    for (size_t i = dc.path.size(); i-- > 0;) {
        if (dc.path[i].kind == SegmentKind::Move) {
            cairo_matrix_t m = dc.transform();
            // The path holds device pixels only, so the start is mapped back through the current
            // transform and rounded to whole logical units. The position stays as it was when the
            // transform has no inverse.
            if (cairo_matrix_invert(&m) == CAIRO_STATUS_SUCCESS) {
                double x = dc.path[i].point.x, y = dc.path[i].point.y;
                cairo_matrix_transform_point(&m, &x, &y);
                dc.state.position = {int32_t(std::lround(std::clamp(x, -2e9, 2e9))),
                                     int32_t(std::lround(std::clamp(y, -2e9, 2e9)))};
            }
            break;
        }
    }
    // After this no figure is open: the next LineTo starts a new one with a Move at the position
    // just set.
    record(dc, SegmentKind::Close, {});
    return true;
}

bool StrokePath(DC &dc) {
    return take_path(dc, false, true, Call::StrokePath);
}
bool FillPath(DC &dc) {
    return take_path(dc, true, false, Call::FillPath);
}
// Shares FillPath's switch, so refusing FillPath refuses this call as well.
bool StrokeAndFillPath(DC &dc) {
    return take_path(dc, true, true, Call::FillPath);
}

RegionPtr PathToRegion(DC &dc) {
    if (refused(Call::PathToRegion) || dc.recording || !dc.path_ready) return nullptr;
    cairo_t *cairo = dc.cairo;
    cairo_save(cairo);
    // With the identity matrix the copied path comes out in device pixels, as it was recorded, and
    // curves are flattened at that scale.
    cairo_identity_matrix(cairo);
    cairo_new_path(cairo);
    append_path(cairo, dc.path, true);
    cairo_path_t *flat = cairo_copy_path_flat(cairo);
    // cairo_save and cairo_restore do not cover the current path, so it is cleared by hand.
    cairo_new_path(cairo);
    cairo_restore(cairo);
    std::vector<DevicePoint> points;
    std::vector<int> counts;
    // Each element is a header followed by its points, and header.length counts both, so the end
    // point of a move or line is at i + 1.
    for (int i = 0; i < flat->num_data; i += flat->data[i].header.length) {
        const cairo_path_data_t &d = flat->data[i];
        if (d.header.type == CAIRO_PATH_MOVE_TO) counts.push_back(0);
        if ((d.header.type == CAIRO_PATH_MOVE_TO || d.header.type == CAIRO_PATH_LINE_TO) &&
            !counts.empty()) {
            points.push_back({flat->data[i + 1].point.x, flat->data[i + 1].point.y});
            ++counts.back();
        }
    }
    cairo_path_destroy(flat);
    discard_path(dc);
    // The fill mode counts as it is now, not as it was when the path was recorded.
    return polygon_region(std::move(points), std::move(counts), dc.state.fill_mode);
}

bool MoveToEx(DC &dc, int32_t x, int32_t y, Point *previous) {
    if (previous) *previous = dc.state.position;
    dc.state.position = {x, y};
    if (dc.recording) record(dc, SegmentKind::Move, device_point(dc, x, y));
    return true;
}

bool LineTo(DC &dc, int32_t x, int32_t y) {
    if (refused(Call::LineTo)) return false;
    if (dc.recording) {
        // Must come before the position changes, as a new figure starts at the old one.
        open_figure(dc);
        record(dc, SegmentKind::Line, device_point(dc, x, y));
    } else {
        Point from = dc.state.position;
        draw_path(dc,
                  {{SegmentKind::Move, device_point(dc, from.x, from.y)},
                   {SegmentKind::Line, device_point(dc, x, y)}},
                  false, true);
    }
    dc.state.position = {x, y};
    return true;
}

bool PolyBezierTo(DC &dc, const Point *points, int count) {
    // Six points make two curves and move the position to points[5]; a count of 0 is accepted and
    // leaves the position alone.
    if (count < 0 || count % 3) return false;
    std::vector<Segment> segments;
    Point from = dc.state.position;
    if (!dc.recording)
        segments.push_back({SegmentKind::Move, device_point(dc, from.x, from.y)});
    else
        open_figure(dc);
    for (int i = 0; i < count; ++i)
        segments.push_back({SegmentKind::Bezier, device_point(dc, points[i].x, points[i].y)});
    if (dc.recording)
        dc.path.insert(dc.path.end(), segments.begin(), segments.end());
    else
        draw_path(dc, segments, false, true);
    if (count) dc.state.position = points[count - 1];
    return true;
}

// Starts a figure of its own and neither reads nor moves the current position, unlike LineTo.
bool Polyline(DC &dc, const Point *points, int count) {
    if (count < 2) return false;
    std::vector<Segment> segments;
    for (int i = 0; i < count; ++i)
        segments.push_back({i ? SegmentKind::Line : SegmentKind::Move,
                            device_point(dc, points[i].x, points[i].y)});
    if (dc.recording)
        dc.path.insert(dc.path.end(), segments.begin(), segments.end());
    else
        draw_path(dc, segments, false, true);
    return true;
}

bool PolyPolygon(DC &dc, const Point *points, const int *counts, int polygons) {
    if (polygons < 1) return false;
    // All counts are checked before anything is recorded, so a failed call leaves an open bracket
    // unchanged.
    for (int k = 0; k < polygons; ++k)
        if (counts[k] < 2) return false;
    std::vector<Segment> segments = polygon_segments(dc, points, counts, polygons);
    if (dc.recording)
        dc.path.insert(dc.path.end(), segments.begin(), segments.end());
    else
        draw_path(dc, segments, true, true);
    return true;
}

bool Polygon(DC &dc, const Point *points, int count) {
    return PolyPolygon(dc, points, &count, 1);
}

bool Ellipse(DC &dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // Four quarter curves in logical units, mapped point by point.
    double cx = (double(left) + right) / 2, cy = (double(top) + bottom) / 2;
    // Swapped edges give negative radii, which only mirror the points onto the same ellipse.
    // Doubles keep halves: edges 0 and 5 give centre and radius 2.5.
    double rx = (double(right) - left) / 2, ry = (double(bottom) - top) / 2;
    constexpr double k = 0.5522847498;
    const double unit[13][2] = {{1, 0},   {1, k},   {k, 1},  {0, 1},  {-k, 1}, {-1, k}, {-1, 0},
                                {-1, -k}, {-k, -1}, {0, -1}, {k, -1}, {1, -k}, {1, 0}};
    std::vector<Segment> segments;
    // One start point and four curves of three points each; the last point repeats the first.
    for (int i = 0; i < 13; ++i)
        segments.push_back({i ? SegmentKind::Bezier : SegmentKind::Move,
                            device_point(dc, cx + rx * unit[i][0], cy + ry * unit[i][1])});
    segments.push_back({SegmentKind::Close, {}});
    if (dc.recording)
        dc.path.insert(dc.path.end(), segments.begin(), segments.end());
    else
        draw_path(dc, segments, true, true);
    return true;
}

bool SetPixel(DC &dc, int32_t x, int32_t y, Color color) {
    DevicePoint p = device_point(dc, x, y);
    draw_clipped(dc, [&](cairo_t *cairo) {
        // Rounding down picks the pixel that holds the point, also left of the origin: 10.7 gives
        // 10 and -0.3 gives -1.
        cairo_rectangle(cairo, std::floor(p.x), std::floor(p.y), 1, 1);
        set_color(cairo, color);
        cairo_fill(cairo);
    });
    return true;
}

bool PatBlt(DC &dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
    if (rop != WHITENESS && rop != BLACKNESS) return false;
    DevicePoint a = device_point(dc, x, y),
                b = device_point(dc, double(x) + width, double(y) + height);
    draw_clipped(dc, [&](cairo_t *cairo) {
        // The corners may come in either order, from a negative size or a flipped axis: in a plain
        // pixel mapping x = 20 with width -10 paints from 10 to 20.
        cairo_rectangle(cairo, std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x),
                        std::fabs(b.y - a.y));
        set_color(cairo, rop == WHITENESS ? rgb(255, 255, 255) : 0);
        cairo_fill(cairo);
    });
    return true;
}

} // namespace gdi
