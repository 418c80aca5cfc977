// The Win32 driver: the devices "Display" and "Printer" drawn through the GDI-like layer
// (platform/gdi). Strokes go to geometric pens over GDI paths, with the driver's own
// flattening and dash walk where a pen cannot carry the dashes; fills and clips go through
// GDI paths and regions, with polygons where a path is refused.
#include "graphics/color.h"
#include "graphics/device.h"
#include "graphics/device_gdi_internal.h"
#include "graphics/gstate.h"
#include "graphics/hooks.h"
#include "graphics/images.h"
#include "graphics/matrix.h"
#include "graphics/path.h"
#include "graphics/psgraph_state.h"
#include "graphics/shading.h"
#include "kernel/kernel.h"
#include "platform/gdi/gdi.h"
#include "platform/message_box.h"
#include "platform/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using gdi::Point;

// The driver's parameters.
int ParamClip = 1;
int ParamTextOutMode = 1;
int ParamGraphNT = 0;
int ParamGraphWarn = 1;
int ParamMaxChars = 4;
int ParamPrintViaBitmap = 0;
int ParamPrintMirror = 0;
int ParamPrintNegative = 0;

// The parameters by build: the button-face build has the rows not marked for page views only.
struct Win32Param {
    DriverParam param;
    bool page_view_only;
};
constexpr Win32Param Win32ParamRows[] = {
    {{"Clip", &ParamClip}, false},
    {{"TextOutMode", &ParamTextOutMode}, false},
    {{"Graph_NT", &ParamGraphNT}, false},
    {{"Graph_Warn", &ParamGraphWarn}, false},
    {{"MaxChars", &ParamMaxChars}, true},
    {{"Print_via_Bitmap", &ParamPrintViaBitmap}, true},
    {{"Print_Mirror", &ParamPrintMirror}, true},
    {{"Print_Negative", &ParamPrintNegative}, true},
    {{"FromPage", &Win32Print.fromPage}, false},
    {{"ToPage", &Win32Print.toPage}, false},
    {{"PrintSetup", &Win32Print.printSetup}, false},
};
constexpr size_t kWin32ParamCount = std::size(Win32ParamRows);

PSGraphVariant ParamVariant = PSGraphVariant::kPageView;

// The current build's table, ended by a null name.
const DriverParam *Win32Params() {
    static DriverParam table[kWin32ParamCount + 1];
    static std::optional<PSGraphVariant> built;
    if (built != ParamVariant) {
        size_t n = 0;
        for (const Win32Param &row : Win32ParamRows)
            if (ParamVariant == PSGraphVariant::kPageView || !row.page_view_only)
                table[n++] = row.param;
        table[n] = {nullptr, nullptr};
        built = ParamVariant;
    }
    return table;
}

constexpr gdi::Color kRed = 0x0000FF;
constexpr const char *kStrokePrefix = "WARNING:GDI_strokefill: ";
constexpr const char *kClipFillPrefix = "WARNING:GDI_clipfill: ";
// A pen pattern shorter than this, in device units, would dash nothing: the stroke is solid.
constexpr double kMinDashPattern = 1;
// Segments this short do not advance the dash pattern.
constexpr double kDashStep = 1.5;
// The dash walk of one stroke ends after this many dashes; the rest of the stroke is solid.
constexpr long kMaxDashesPerStroke = 200000;
// A pen wider than this (device units) is made this wide: wider ones only cover the page.
constexpr double kMaxPenWidth = 1e8;

gdi::DC *Context() {
    return static_cast<gdi::DC *>(Win32Driver.hDC);
}

void Warn(const char *prefix, const std::string &text) {
    LogMessage(prefix, text.c_str());
}

// Device coordinates as the layer's integers; the engine keeps them within kMaxDevice.
int32_t Whole(float v) {
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, -2e9f, 2e9f));
}

Point At(const PathElement &e) {
    return {Whole(e.x), Whole(e.y)};
}

const char *DeviceName() {
    return Win32Driver.Device ? Win32Driver.Device : "";
}

// ---------------------------------------------------------------------------------------
// Flattening into FlatPoints (own flattening and the polygon way of regions).

// The path into FlatPoints and FlatSubPaths; the surplus past the buffers is dropped, as
// logged. For regions (the polygon way) single-point sub-paths are dropped too.
void Flatten(const PathElement *path, int n, bool for_regions) {
    const char *prefix = for_regions ? kClipFillPrefix : kStrokePrefix;
    const char *too_many_points =
        for_regions ? "Too many points used in path" : "Too many points in path";
    const char *too_many_subpaths =
        for_regions ? "Too many Sub Pathes in path" : "Too many subpathes in path";
    bool drop_points = for_regions;
    FlatTolerance = Flat_ToleranceFor(GC.Flatness);
    FlatPointCount = 0;
    FlatSubPathCount = 0;
    bool warned_points = false, warned_paths = false;
    auto close_subpath = [&]() {
        if (drop_points && FlatSubPathCount > 0 &&
            FlatPointCount - FlatSubPaths[FlatSubPathCount - 1] < 2) {
            FlatPointCount = FlatSubPaths[--FlatSubPathCount];
        }
    };
    auto add = [&](float x, float y) {
        if (FlatPointCount >= kMaxFlatPoints) {
            if (!warned_points) Warn(prefix, too_many_points);
            warned_points = true;
            return;
        }
        FlatPoints[FlatPointCount++] = {Whole(x), Whole(y)};
    };
    float x = 0, y = 0;
    for (int i = 0; i < n; ++i) {
        const PathElement &e = path[i];
        switch (e.op) {
        case kPathMoveTo:
            close_subpath();
            if (FlatSubPathCount >= kMaxFlatSubPaths) {
                if (!warned_paths) Warn(prefix, too_many_subpaths);
                warned_paths = true;
                i = n;
                break;
            }
            FlatSubPaths[FlatSubPathCount++] = FlatPointCount;
            add(e.x, e.y);
            break;
        case kPathLineTo:
        case kPathClose:
            if (FlatSubPathCount == 0) FlatSubPaths[FlatSubPathCount++] = FlatPointCount;
            add(e.x, e.y);
            break;
        case kPathCurveControl:
            if (i + 2 < n && FlatSubPathCount > 0) {
                int before = FlatPointCount;
                Bezier_Flatten(x, y, e.x, e.y, path[i + 1].x, path[i + 1].y, path[i + 2].x,
                               path[i + 2].y);
                if (FlatPointCount >= kMaxFlatPoints && !warned_points && before < kMaxFlatPoints) {
                    Warn(prefix, too_many_points);
                    warned_points = true;
                }
                FlatPointCount = std::min(FlatPointCount, kMaxFlatPoints);
            }
            i += 2;
            if (i < n) x = path[i].x, y = path[i].y;
            continue;
        default:
            continue;
        }
        x = e.x, y = e.y;
    }
    close_subpath();
    FlatSubPaths[FlatSubPathCount] = FlatPointCount;
}

// ---------------------------------------------------------------------------------------
// Stroking

struct StrokeSetup {
    double scale;
    int32_t width;
    std::vector<float> dashes; // device units
    double offset;             // device units
    bool skewed;
    gdi::Color color;
};

enum class PenShape { Round, Shaped, Refused };

// A skewed CTM shapes the pen through a world transform of its linear part over s (the path
// is already in device units); the first refusal is kept in "Graph_NT".
PenShape ShapePen(gdi::DC &dc, const StrokeSetup &s) {
    const Matrix &m = GC.CTM;
    if (!s.skewed || ParamGraphNT < 0) return PenShape::Round;
    gdi::SetGraphicsMode(dc, gdi::GraphicsMode::Advanced);
    gdi::XForm shape;
    if (s.scale != 0 && std::isfinite(s.scale)) {
        shape = {float(m.a / s.scale),
                 float(m.b / s.scale),
                 float(m.c / s.scale),
                 float(m.d / s.scale),
                 0,
                 0};
    } else {
        Warn(kStrokePrefix, platform::format_text("Rudimental matrix [%g %g %g %g %g %g]",
                                                  double(m.a), double(m.b), double(m.c),
                                                  double(m.d), double(m.tx), double(m.ty)));
        shape = {m.a + 0.0001f, m.b + 0.0001f, m.c + 0.0001f, m.d + 0.0001f, 0, 0};
    }
    if (!gdi::SetWorldTransform(dc, shape)) {
        Warn(kStrokePrefix, "unsupported World Transform -- pen ellipcity ignored.");
        ParamGraphNT = -1;
        gdi::SetGraphicsMode(dc, gdi::GraphicsMode::Compatible);
        return PenShape::Refused;
    }
    ParamGraphNT = 1;
    return PenShape::Shaped;
}

void UnshapePen(gdi::DC &dc, PenShape shape) {
    if (shape != PenShape::Shaped) return;
    gdi::SetWorldTransform(dc, {});
    gdi::SetGraphicsMode(dc, gdi::GraphicsMode::Compatible);
}

uint32_t PenStyle(bool dashed) {
    static const uint32_t caps[] = {gdi::PS_ENDCAP_FLAT, gdi::PS_ENDCAP_ROUND,
                                    gdi::PS_ENDCAP_SQUARE};
    static const uint32_t joins[] = {gdi::PS_JOIN_MITER, gdi::PS_JOIN_ROUND, gdi::PS_JOIN_BEVEL};
    return gdi::PS_GEOMETRIC | caps[std::min<int>(GC.LineCap, 2)] |
           joins[std::min<int>(GC.LineJoin, 2)] | (dashed ? gdi::PS_USERSTYLE : gdi::PS_SOLID);
}

// The pen for the stroke, with the fallbacks of a refused geometric pen; own_dashes is set
// when the dashes must be walked by the driver.
std::unique_ptr<gdi::Pen> MakePen(const StrokeSetup &s, bool &own_dashes) {
    bool dashed = !s.dashes.empty();
    std::unique_ptr<gdi::Pen> pen;
    // A pen has no dash phase: a pattern that starts inside is walked by the driver.
    if (!(dashed && s.offset != 0))
        pen = gdi::ExtCreatePen(PenStyle(dashed), s.width, s.color, s.dashes);
    if (pen) return pen;
    if (dashed && s.offset == 0) {
        std::string text = platform::format_text(
            "Try own flattenning for: width=%d(C/J=%d/%d), dash=%d: ", s.width, int(GC.LineCap),
            int(GC.LineJoin), int(s.dashes.size()));
        for (size_t i = 0; i < s.dashes.size(); ++i)
            text += platform::format_text("%d(%g), ", int(s.dashes[i]), double(GC.Dash[i]));
        Warn(kStrokePrefix, text);
    }
    if (dashed) {
        pen = gdi::ExtCreatePen(PenStyle(false), s.width, s.color);
        if (pen) {
            own_dashes = true;
            return pen;
        }
        Warn(kStrokePrefix, "ExtCreatePen(dashed) failed - use simple Pen.");
    } else {
        Warn(kStrokePrefix,
             platform::format_text("ExtCreatePen(%x,width=%d,dash=%d,Cap=%d,Join=%d) failed - use "
                                   "simple Pen.",
                                   PenStyle(false), s.width, 0, int(GC.LineCap), int(GC.LineJoin)));
    }
    pen = gdi::CreatePen(gdi::PS_SOLID, s.width, s.color);
    if (!pen) Warn(kStrokePrefix, "ExtCreatePen failed - use default Pen.");
    return pen;
}

void AddFigure(gdi::DC &dc, const PathElement *path, int n) {
    for (int i = 0; i < n; ++i) {
        const PathElement &e = path[i];
        switch (e.op) {
        case kPathMoveTo:
            gdi::MoveToEx(dc, Whole(e.x), Whole(e.y));
            break;
        case kPathLineTo:
            gdi::LineTo(dc, Whole(e.x), Whole(e.y));
            break;
        case kPathCurveControl:
            if (i + 2 < n) {
                Point curve[3] = {At(e), At(path[i + 1]), At(path[i + 2])};
                gdi::PolyBezierTo(dc, curve, 3);
            }
            i += 2;
            break;
        case kPathClose:
            gdi::CloseFigure(dc);
            break;
        default:
            break;
        }
    }
}

// The dash walk of the driver's own flattening: one bracket per stroke, a figure per "on"
// dash. The pattern's phase comes from the offset, taken modulo the pattern's period, and
// split points stay in floating point, so every step moves on.
void WalkDashes(gdi::DC &dc, const StrokeSetup &s) {
    const std::vector<float> &dash = s.dashes;
    size_t n = dash.size();
    double period = 0;
    for (float d : dash)
        period += d;
    if (n % 2) period *= 2; // an odd pattern repeats with on and off exchanged
    if (*PageViewHook.traceState & 16) {
        std::string text = platform::format_text(
            "%d points, %d pathes/ %d,%d...", FlatPointCount, FlatSubPathCount,
            FlatPointCount ? FlatPoints[0].x : 0, FlatPointCount ? FlatPoints[0].y : 0);
        text += platform::format_text("%d,%d / %g[0]..%g[%d]",
                                      FlatPointCount ? FlatPoints[FlatPointCount - 1].x : 0,
                                      FlatPointCount ? FlatPoints[FlatPointCount - 1].y : 0,
                                      double(dash[0]), double(dash[n - 1]), int(n - 1));
        LogMessage("Draw dashed path of ", text.c_str());
    }
    long dashes_left = kMaxDashesPerStroke;
    std::vector<Point> run;
    auto draw_run = [&](double x, double y, bool dot) {
        Point end{int32_t(std::lround(x)), int32_t(std::lround(y))};
        if (dot) {
            gdi::MoveToEx(dc, end.x, end.y);
            if (!gdi::LineTo(dc, end.x, end.y)) {
                LogMessage("WARNING: ", "use Ellipse to draw dotted line");
                gdi::Ellipse(dc, end.x - 1, end.y - 1, end.x + 1, end.y + 1);
            }
            gdi::SetPixel(dc, end.x, end.y, s.color);
        } else {
            run.push_back(end);
            if (run.size() >= 2) gdi::Polyline(dc, run.data(), int(run.size()));
        }
        run.clear();
    };
    if (!gdi::BeginPath(dc)) return;
    for (int k = 0; k < FlatSubPathCount; ++k) {
        int from = FlatSubPaths[k], to = FlatSubPaths[k + 1];
        if (to - from < 1) continue;
        // The phase at the sub-path's start.
        double offset = std::fmod(std::max(s.offset, 0.0), period);
        size_t index = 0;
        bool on = true;
        for (size_t guard = 0; guard < 2 * n && offset > dash[index]; ++guard) {
            offset -= dash[index];
            index = (index + 1) % n;
            on = !on;
        }
        double left = dash[index] - offset;
        double x = FlatPoints[from].x, y = FlatPoints[from].y;
        run.clear();
        if (on) run.push_back({int32_t(x), int32_t(y)});
        bool solid = false;
        for (int i = from + 1; i < to; ++i) {
            double qx = FlatPoints[i].x, qy = FlatPoints[i].y;
            double length = std::hypot(qx - x, qy - y);
            if (solid || length <= kDashStep) {
                if (on || solid) run.push_back({int32_t(qx), int32_t(qy)});
                x = qx, y = qy;
                continue;
            }
            while (length > left) {
                double t = left / length;
                double sx = x + t * (qx - x), sy = y + t * (qy - y);
                if (on) draw_run(sx, sy, left == dash[index] && dash[index] == 0);
                length -= left;
                x = sx, y = sy;
                index = (index + 1) % n;
                on = !on;
                left = dash[index];
                if (on) run.push_back({int32_t(std::lround(x)), int32_t(std::lround(y))});
                if (--dashes_left <= 0) {
                    // Dashes too many to draw: the rest of the stroke is solid.
                    solid = true;
                    if (!on) run.push_back({int32_t(std::lround(x)), int32_t(std::lround(y))});
                    break;
                }
            }
            if (on || solid) run.push_back({int32_t(qx), int32_t(qy)});
            if (!solid) left -= length;
            x = qx, y = qy;
        }
        if ((on || solid) && run.size() >= 2) gdi::Polyline(dc, run.data(), int(run.size()));
    }
    gdi::EndPath(dc);
    PenShape shape = ShapePen(dc, s);
    if (!gdi::StrokePath(dc)) Warn(kStrokePrefix, "Win98-dash-StrokePath failed.");
    UnshapePen(dc, shape);
}

int GDI_strokefill(const PathElement *path, int n) {
    gdi::DC *dc = Context();
    if (!dc) return 1;
    const Matrix &m = GC.CTM;
    StrokeSetup s;
    s.skewed = !((m.a == m.d && m.b == -m.c) || (m.a == -m.d && m.b == m.c));
    s.scale = std::sqrt(std::fabs(double(m.a) * m.d - double(m.b) * m.c));
    double width = std::fabs(s.scale * GC.LineWidth);
    s.width = int32_t(std::isfinite(width) ? std::min(width, kMaxPenWidth) : 0);
    // Dash entries in device units; a pattern that sums to nothing is drawn solid.
    double sum = 0;
    for (int i = 0; i < GC.DashCount && i < kMaxDash; ++i) {
        double d = s.scale * GC.Dash[i];
        d = std::isfinite(d) ? std::clamp(d, 0.0, kMaxPenWidth) : 0;
        s.dashes.push_back(float(d));
        sum += s.dashes.back();
    }
    if (sum < kMinDashPattern) s.dashes.clear();
    double offset = s.scale * GC.DashOffset;
    s.offset = s.dashes.empty() || !std::isfinite(offset) ? 0 : offset;
    bool screen = *PageViewHook.drawingKind == 1;
    bool restarted = false;
    for (;;) {
        s.color = GC.DeviceColor;
        if (screen && ParamGraphWarn && s.skewed && ParamGraphNT < 0) s.color = kRed;
        if (GC.LineJoin == 0) gdi::SetMiterLimit(*dc, GC.MiterLimit);
        bool own = false;
        std::unique_ptr<gdi::Pen> pen = MakePen(s, own);
        gdi::Pen previous;
        if (pen) {
            pen->adjust = GC.StrokeAdjust != 0;
            previous = gdi::SelectPen(*dc, *pen);
        }
        auto put_back = [&]() {
            if (pen) gdi::SelectPen(*dc, previous);
        };
        if (own) {
            // Own flattening: the dashes the pen can't carry are walked here.
            Flatten(path, n, false);
            WalkDashes(*dc, s);
            put_back();
            return 1;
        }
        gdi::BeginPath(*dc);
        AddFigure(*dc, path, n);
        gdi::EndPath(*dc);
        PenShape shape = ShapePen(*dc, s);
        if (shape == PenShape::Refused && screen && ParamGraphWarn && !restarted) {
            // Again, now in red.
            gdi::AbortPath(*dc);
            put_back();
            restarted = true;
            continue;
        }
        if (!gdi::StrokePath(*dc)) Warn(kStrokePrefix, "StrokePath failed.");
        UnshapePen(*dc, shape);
        put_back();
        return 1;
    }
}

// ---------------------------------------------------------------------------------------
// Filling and clipping

// Mode 2 of the worker, a fill with a one-pixel outline, made up for GDI's fills leaving out
// the pixels of the right and bottom edges; the layer's fills cover every pixel by its
// area, so the Fill slot fills without an outline (an outline would widen fills by half a
// pixel).
enum ClipFillMode { kModeClip = 0, kModeFill = 1 };

gdi::FillMode RuleMode(int rule) {
    return rule == kClipEvenOdd ? gdi::FillMode::Alternate : gdi::FillMode::Winding;
}

std::unique_ptr<gdi::Brush> MakeBrush() {
    if (GC.HatchType >= 0 && GC.HatchType <= int(gdi::HatchStyle::DiagCross))
        return gdi::CreateHatchBrush(gdi::HatchStyle(GC.HatchType), GC.DeviceColor);
    return gdi::CreateSolidBrush(GC.DeviceColor);
}

// The region of path elements [from, to) the path way. ok is cleared when the layer refused
// the path (the caller turns to polygons); null with ok set drops the component.
gdi::RegionPtr PathRegion(gdi::DC &dc, const PathElement *path, int from, int to, int rule,
                          bool &ok) {
    ok = true;
    if (!gdi::BeginPath(dc)) {
        Warn(kClipFillPrefix, "BeginPath failed.");
        ok = false;
        return nullptr;
    }
    // Regions close their open figures.
    AddFigure(dc, path + from, to - from);
    if (!gdi::EndPath(dc)) {
        Warn(kClipFillPrefix, "Win32 EndPath, ignore subpath ...");
        gdi::AbortPath(dc);
        return nullptr;
    }
    gdi::SetPolyFillMode(dc, RuleMode(rule));
    gdi::RegionPtr region = gdi::PathToRegion(dc);
    if (!region) {
        Warn(kClipFillPrefix, "Win32 PathToRegion has been failed, try to use Win16 API...");
        static const char letters[] = "MLpCHWEX";
        for (int i = from; i < to; ++i) {
            int op = std::clamp<int>(path[i].op, 0, 7);
            Warn(kClipFillPrefix,
                 platform::format_text("Pnt %d: %g %g ", i, double(path[i].x), double(path[i].y)) +
                     std::string(1, letters[op]) + platform::format_text(" / %d,%d", 0, rule));
        }
        ok = false;
    }
    return region;
}

// The same region the polygon way, in device pixels; null drops the component.
gdi::RegionPtr PolygonRegion(gdi::DC &dc, const PathElement *path, int from, int to, int rule) {
    Flatten(path + from, to - from, true);
    if (FlatSubPathCount > 0 &&
        FlatSubPaths[FlatSubPathCount] - FlatSubPaths[FlatSubPathCount - 1] <= 2) {
        Warn(kClipFillPrefix, "Remove last rudimental poligon.");
        FlatPointCount = FlatSubPaths[--FlatSubPathCount];
    }
    if (FlatSubPathCount == 0) return gdi::CreateRectRgn(0, 0, 0, 0);
    std::vector<Point> points(reinterpret_cast<Point *>(FlatPoints),
                              reinterpret_cast<Point *>(FlatPoints) + FlatPointCount);
    std::vector<int> counts;
    for (int k = 0; k < FlatSubPathCount; ++k)
        counts.push_back(FlatSubPaths[k + 1] - FlatSubPaths[k]);
    if (!gdi::LPtoDP(dc, points.data(), int(points.size()))) return nullptr;
    gdi::RegionPtr region =
        gdi::CreatePolyPolygonRgn(points.data(), counts.data(), int(counts.size()), RuleMode(rule));
    if (!region) {
        Warn(kClipFillPrefix, platform::format_text("CreatePolyPolygonRgn(...,%d,...) -> %x",
                                                    int(counts.size()), 0));
        for (size_t k = 0; k < counts.size(); ++k)
            Warn(kClipFillPrefix, platform::format_text("SubPath %d: %d", int(k), counts[k]));
    }
    return region;
}

// A fill of a plain path: GDI's path fill, or polygons when it is refused.
void FillPlain(gdi::DC &dc, const PathElement *path, int n, int rule) {
    std::unique_ptr<gdi::Brush> brush = MakeBrush();
    std::unique_ptr<gdi::Pen> pen = gdi::CreatePen(gdi::PS_NULL, 0, GC.DeviceColor);
    gdi::Brush old_brush = gdi::SelectBrush(dc, *brush);
    gdi::Pen old_pen = gdi::SelectPen(dc, *pen);
    gdi::SetPolyFillMode(dc, RuleMode(rule));
    bool filled = false;
    if (gdi::BeginPath(dc)) {
        AddFigure(dc, path, n);
        gdi::EndPath(dc);
        filled = gdi::FillPath(dc);
        if (!filled) {
            gdi::AbortPath(dc);
            Warn(kClipFillPrefix, "Win32 FillPath has been failed, try to use Win16 API...");
        }
    }
    if (!filled) {
        Flatten(path, n, true);
        const Point *points = reinterpret_cast<const Point *>(FlatPoints);
        std::vector<int> counts;
        for (int k = 0; k < FlatSubPathCount; ++k)
            counts.push_back(FlatSubPaths[k + 1] - FlatSubPaths[k]);
        if (counts.size() == 1)
            gdi::Polygon(dc, points, counts[0]);
        else if (!counts.empty())
            gdi::PolyPolygon(dc, points, counts.data(), int(counts.size()));
    }
    gdi::SelectBrush(dc, old_brush);
    gdi::SelectPen(dc, old_pen);
}

// The region of the clip list last selected, through its last marker. A clip adds its
// components behind the ones before it, so the next list usually starts with this one: only
// the components behind it are made and intersected, and nested clips cost the same at any
// depth. The regions are in pixels: a new page or context forgets it.
struct ClipMemo {
    gdi::DC *dc = nullptr;
    std::vector<PathElement> path;
    gdi::RegionPtr region;
};
ClipMemo LastClip;

void ForgetClip() {
    LastClip = {};
}

// How many elements at the start of path LastClip's region stands for: its length when the
// path starts with its elements, else 0 (and then the memo goes).
int RememberedClip(gdi::DC *dc, const PathElement *path, int n) {
    size_t kept = LastClip.path.size();
    if (LastClip.region && LastClip.dc == dc && kept <= size_t(n) &&
        memcmp(LastClip.path.data(), path, kept * sizeof(PathElement)) == 0)
        return int(kept);
    ForgetClip();
    return 0;
}

int GDI_clipfill(const PathElement *path, int n, int mode, int rule) {
    gdi::DC *dc = Context();
    if (!dc) return 1;
    if (n == 0) {
        if (mode == kModeClip) gdi::SelectClipRgn(*dc, nullptr);
        return 1;
    }
    bool markers = std::any_of(path, path + n, [](const PathElement &e) {
        return e.op == kClipNonZero || e.op == kClipEvenOdd;
    });
    if (!markers && mode != kModeClip) {
        FillPlain(*dc, path, n, rule);
        return 1;
    }
    int remembered = mode == kModeClip ? RememberedClip(dc, path, n) : 0;
    int resume = remembered;
    gdi::RegionPtr combined;
    bool polygons = false;
    auto add = [&](gdi::RegionPtr region, gdi::CombineMode how) {
        if (!region) return;
        if (!combined) {
            combined = std::move(region);
        } else if (!gdi::CombineRgn(*combined, *combined, region.get(), how)) {
            Warn(kClipFillPrefix, "CombineRgn failed in clip or fill of clippath");
        }
    };
    for (;;) {
        int start = resume;
        combined = resume ? std::move(LastClip.region) : nullptr;
        resume = 0;
        bool restart = false;
        for (int i = start; i < n && !restart; ++i) {
            if (path[i].op != kClipNonZero && path[i].op != kClipEvenOdd) continue;
            bool ok = true;
            gdi::RegionPtr region = polygons ? PolygonRegion(*dc, path, start, i, path[i].op)
                                             : PathRegion(*dc, path, start, i, path[i].op, ok);
            if (!ok) restart = true;
            add(std::move(region), gdi::CombineMode::And);
            start = i + 1;
        }
        if (!restart && start < n) {
            if (rule != kClipNonZero && rule != kClipEvenOdd)
                Warn(kClipFillPrefix, "There is strange path without filling mode");
            bool ok = true;
            int trailing = rule == kClipEvenOdd ? kClipEvenOdd : kClipNonZero;
            gdi::RegionPtr region = polygons ? PolygonRegion(*dc, path, start, n, trailing)
                                             : PathRegion(*dc, path, start, n, trailing, ok);
            if (!ok) {
                restart = true;
            } else if (region) {
                if (combined) Warn(kClipFillPrefix, "Info Combine with previous region");
                add(std::move(region),
                    mode == kModeClip ? gdi::CombineMode::And : gdi::CombineMode::Or);
            }
        }
        if (restart && !polygons) {
            polygons = true;
            continue;
        }
        break;
    }
    if (!combined) combined = gdi::CreateRectRgn(0, 0, 0, 0);
    if (mode == kModeClip) {
        gdi::SelectClipRgn(*dc, combined.get());
        bool closed = path[n - 1].op == kClipNonZero || path[n - 1].op == kClipEvenOdd;
        if (closed) {
            LastClip.dc = dc;
            LastClip.path.insert(LastClip.path.end(), path + remembered, path + n);
            LastClip.region = std::move(combined);
        }
        return 1;
    }
    Warn(kClipFillPrefix, "Info FillRegion");
    std::unique_ptr<gdi::Brush> brush = MakeBrush();
    // Regions are in pixels: fill under the identity mapping.
    gdi::SaveDC(*dc);
    gdi::SetMapMode(*dc, gdi::MapMode::Text);
    gdi::SetViewportOrgEx(*dc, 0, 0);
    gdi::SetWindowOrgEx(*dc, 0, 0);
    if (!gdi::FillRgn(*dc, *combined, *brush)) Warn(kClipFillPrefix, "FillRgn has been failed...");
    gdi::RestoreDC(*dc, -1);
    return 1;
}

// ---------------------------------------------------------------------------------------
// The slots

} // namespace

int Win32_AttachDC(void *context) {
    Win32_FlushText();
    ForgetClip();
    Win32Driver.hDC = context;
    return 1;
}

namespace {

int Win32_InitGraphics() {
    return 1;
}

void PageAttributes(gdi::DC &dc, PackedColor text) {
    gdi::SetMapMode(dc, gdi::MapMode::HiEnglish);
    gdi::SetTextAlign(dc, gdi::TA_BASELINE);
    gdi::SetBkMode(dc, gdi::BkMode::Transparent);
    gdi::SetTextColor(dc, text);
    gdi::SetBkColor(dc, PageViewHook.color(5));
}

int Win32_BeginPage(int, float, const int *origin) {
    Win32_DropText();
    ForgetClip();
    gdi::DC *dc = Context();
    std::string device = DeviceName();
    if (strcasecmp(device.c_str(), "Display") == 0) {
        if (!dc) return 1;
        gdi::SaveDC(*dc);
        PageAttributes(*dc, 0);
        gdi::SetMapMode(*dc, gdi::MapMode::Anisotropic);
        gdi::SetWindowOrgEx(*dc, 0, 0);
        gdi::SetViewportOrgEx(*dc, origin ? origin[0] : 0, origin ? origin[1] : 0);
        const PageLayoutRecord &layout = *PageViewHook.layout;
        gdi::SetWindowExtEx(*dc, int32_t(layout.size[0] * 1000 / 72),
                            int32_t(-layout.size[1] * 1000 / 72));
        gdi::SetViewportExtEx(*dc, layout.width, layout.height);
        *PageViewHook.zoom = 1;
        return 1;
    }
    if (strcasecmp(device.c_str(), "Printer") == 0) {
        LogMessage("INFO: Win32_BeginPage - Printer - ", "StartPage");
        // The job's document, whatever the screen attached between its pages.
        if (gdi::DC *document = Win32_PrintContext()) Win32_AttachDC(document);
        dc = Context();
        if (!dc || !gdi::StartPage(*dc)) {
            platform::message_box("The printer refused the page.", "ERROR: Can't Start Page",
                                  platform::MessageIcon::kError);
            return 0;
        }
        LogMessage("INFO: Win32_BeginPage - Printer - ", "End");
        LogMessage("INFO: Win32_BeginPage - ", "Begin");
        PageAttributes(*dc, PageViewHook.color(1));
        return 1;
    }
    LogMessage("ERROR: Win32_BeginPage - incoorect device - ", device.c_str());
    return 0;
}

int Win32_EndPage() {
    Win32_FlushText();
    ForgetClip();
    gdi::DC *dc = Context();
    std::string device = DeviceName();
    if (strcasecmp(device.c_str(), "Display") == 0) {
        if (dc) gdi::RestoreDC(*dc, -1);
        return 1;
    }
    if (strcasecmp(device.c_str(), "Printer") == 0) {
        LogMessage("INFO: Win32_EndPage - Printer - ", "EndPage");
        if (!dc || !gdi::EndPage(*dc)) {
            platform::message_box("The printer refused the page.", "ERROR: Can't End Page",
                                  platform::MessageIcon::kError);
            return 0;
        }
        return 1;
    }
    LogMessage("ERROR: Win32_EndPage - incoorect device - ", device.c_str());
    return 1;
}

int Win32_SetParam(const char *name, int value) {
    const DriverParam *row = DriverParam_Find(Win32Params(), name);
    if (!row) {
        LogMessage("ERROR: Win32_SetParam - no parameter name - ", name ? name : "");
        return 0;
    }
    *row->value = value;
    if (row->value == &Win32Print.printSetup) Win32_PrintSetup();
    return 1;
}

int Win32_GetParam(const char *name, int *value) {
    const DriverParam *row = DriverParam_Find(Win32Params(), name);
    if (!row) {
        LogMessage("ERROR: Win32_GetParam - no parameter name - ", name ? name : "");
        return 0;
    }
    if (value) *value = *row->value;
    return 1;
}

int Win32_SetColor(PackedColor color) {
    Win32_FlushText();
    if (gdi::DC *dc = Context()) gdi::SetTextColor(*dc, color);
    return 1;
}

int Win32_ToDevicePoints(int *points, int count) {
    gdi::DC *dc = Context();
    if (!dc || count <= 0) return 1;
    std::vector<Point> converted(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        converted[i] = {points[2 * i], points[2 * i + 1]};
    gdi::LPtoDP(*dc, converted.data(), count);
    for (int i = 0; i < count; ++i) {
        points[2 * i] = converted[i].x;
        points[2 * i + 1] = converted[i].y;
    }
    return 1;
}

int Win32_Stroke(const PathElement *path, int count) {
    return GDI_strokefill(path, count);
}

int Win32_Fill(const PathElement *path, int count, int rule) {
    return GDI_clipfill(path, count, kModeFill, rule);
}

int Win32_PixelMatrix(Matrix *matrix) {
    gdi::DC *dc = Context();
    if (!dc) return 0;
    gdi::XForm f = gdi::GetLogicalToDevice(*dc);
    *matrix = {f.m11, f.m12, f.m21, f.m22, f.dx, f.dy};
    return 1;
}

// Hatched brushes take the outline.
int Win32_FillMask(const GlyphMask *mask, int x, int y) {
    Win32_FlushText();
    gdi::DC *dc = Context();
    if (!dc) return 1;
    if (GC.HatchType >= 0 && GC.HatchType <= int(gdi::HatchStyle::DiagCross)) return 0;
    if (mask->stride != gdi::MaskStride(mask->width)) return 0;
    gdi::MaskBlt(*dc, x, y, mask->bits, mask->width, mask->height, GC.DeviceColor);
    return 1;
}

// The page's context while a pattern cell is drawn, and the cell.
gdi::DC *CellPage = nullptr;
gdi::DCPtr CellContext;

int Win32_BeginCell(int x, int y, int width, int height) {
    gdi::DC *dc = Context();
    if (!dc || CellContext) return 0;
    CellContext = gdi::CreateCellDC(*dc, x, y, width, height);
    if (!CellContext) return 0;
    CellPage = dc;
    Win32_AttachDC(CellContext.get());
    return 1;
}

void *Win32_EndCell() {
    if (!CellContext) return nullptr;
    Win32_AttachDC(CellPage);
    CellPage = nullptr;
    gdi::SolidifyCell(*CellContext);
    return CellContext.release();
}

int Win32_PaintCell(void *cell, int x, int y) {
    Win32_FlushText();
    gdi::DC *dc = Context();
    return dc && cell && gdi::CellBlt(*dc, x, y, *static_cast<gdi::DC *>(cell)) ? 1 : 0;
}

int Win32_FreeCell(void *cell) {
    gdi::DCPtr owned(static_cast<gdi::DC *>(cell));
    return 1;
}

int Win32_Shading(const PSShading *) {
    return 0;
}

int Win32_Clip(const PathElement *path, int count, int rule) {
    Win32_FlushText();
    if (ParamClip > 0) GDI_clipfill(path, count, kModeClip, rule);
    return 1;
}

int Win32_Emphasize(PackedColor color) {
    Win32_FlushText();
    gdi::DC *dc = Context();
    if (!dc) return 1;
    if (color) {
        gdi::SetBkColor(*dc, color);
        gdi::SetBkMode(*dc, gdi::BkMode::Opaque);
    } else {
        gdi::SetBkMode(*dc, gdi::BkMode::Transparent);
    }
    return 1;
}

// Text before the image is written first.
int ImageEndAfterText(ImageDesc *image, unsigned char *paletteBlock, int components, int a, int b) {
    Win32_FlushText();
    return Win32_Image_End(image, paletteBlock, components, a, b);
}

const char *const Win32Devices[] = {"Display", "Printer", nullptr};

} // namespace

gdi::DC *Win32_Context() {
    return Context();
}

void Win32Driver_SelectVariant(PSGraphVariant variant) {
    ParamVariant = variant;
}

int &Win32_GraphNT() {
    return ParamGraphNT;
}

int Win32_GraphWarn() {
    return ParamGraphWarn;
}

int Win32_TextOutMode() {
    return ParamTextOutMode;
}

DeviceDriver Win32Driver = {
    "Win32",
    Win32Devices[0],
    Win32Devices,
    Win32_AttachDC,
    Win32_StartDoc,
    Win32_EndDoc,
    Win32_InitGraphics,
    Win32_BeginPage,
    Win32_EndPage,
    Win32_SetParam,
    Win32_GetParam,
    Win32_SelectFont,
    Win32_SetColor,
    Win32_TextOut,
    Win32_ToDevicePoints,
    Win32_Stroke,
    Win32_Fill,
    Win32_Shading,
    Win32_Clip,
    Win32_Image_Begin,
    Win32_Image_Data,
    ImageEndAfterText,
    Win32_Emphasize,
    nullptr,
    Win32_PixelMatrix,
    Win32_FillMask,
    nullptr,
    Win32_BeginCell,
    Win32_EndCell,
    Win32_PaintCell,
    Win32_FreeCell,
    kDevicePaintsBitmap,
};
