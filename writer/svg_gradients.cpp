// SVG gradients: axial shadings as linear gradients across the painted region (with their
// extensions as fills), radial shadings of nested circles as radial gradients, and colour stops
// chosen by halving where the colour leaves the straight line between its ends.
#include "writer/writer_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kUnit = 0.072f;
constexpr int kMaxHalvings = 6; // at most 128 intervals

// a first, then b.
Matrix Then(const Matrix &a, const Matrix &b) {
    Matrix m = b;
    Matrix_Concat(&m, &a);
    return m;
}

// The shading's colour at a domain value, made the current colour.
SvgRgb ColorAt(const PSShading &s, float t) {
    float values[kShadingMaxComponents] = {};
    Shading_FunctionColor(&s, &t, values);
    ColorSpace space = s.Space;
    (void)PS_setcolor(&space, 0, nullptr, values); // a failing tint procedure leaves the colour
    SvgRgb rgb;
    PS_currentrgbcolor(&rgb.c[0], &rgb.c[1], &rgb.c[2]);
    return rgb;
}

void Defs(const char *text) {
    PDFWrite_Puts(SVGWrite_Defs(), text);
}

void DefsReal(float value) {
    PDFWrite_Real(SVGWrite_Defs(), value);
}

void WriteStop(float offset, const SvgRgb &color) {
    PS_setrgbcolor(color.c[0], color.c[1], color.c[2]);
    char text[64];
    snprintf(text, sizeof text, "    <stop offset=\"%d%%\" stop-color=\"",
             int(offset * 100 + 0.5f));
    Defs(text);
    SVGWrite_Color(SVGWrite_Defs());
    Defs("\"/>\n");
}

// A path of the user-space points, filled in the colour (non-zero rule).
void FillPolygon(const float (*points)[2], int n, const SvgRgb &color) {
    PathElement path[6];
    for (int i = 0; i < n; ++i) {
        float x = points[i][0], y = points[i][1];
        Matrix_Transform(&GC.CTM, &x, &y);
        path[i] = {i ? kPathLineTo : kPathMoveTo, x, y};
    }
    path[n] = {kPathClose, path[0].x, path[0].y};
    PS_setrgbcolor(color.c[0], color.c[1], color.c[2]);
    PDFWrite_Path(path, n + 1, 2, kClipNonZero);
}

// The corners of the painted region (the clip box, else the page) in user space.
void Region(float corners[4][2]) {
    float x0 = 0, y0 = 0, x1 = PDFWrite_PageWidth() / kUnit, y1 = -PDFWrite_PageHeight() / kUnit;
    if (GC.Clip.count > 0)
        x0 = GC.ClipBox[0], y0 = GC.ClipBox[1], x1 = GC.ClipBox[2], y1 = GC.ClipBox[3];
    const float device[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    for (int i = 0; i < 4; ++i) {
        corners[i][0] = device[i][0], corners[i][1] = device[i][1];
        Matrix_ITransform(&GC.CTM, &corners[i][0], &corners[i][1]);
    }
}

// User space to SVG coordinates.
Matrix SvgMatrix() {
    return Then(Then(GC.CTM, Matrix{kUnit, 0, 0, kUnit, 0, 0}), Matrix{1, 0, 0, -1, 0, 0});
}

void Axial(const PSShading &s, const float corners[4][2]) {
    float x0 = s.Coords[0], y0 = s.Coords[1], x1 = s.Coords[2], y1 = s.Coords[3];
    float dx = x1 - x0, dy = y1 - y0, l2 = dx * dx + dy * dy;
    float amin = 1e30f, amax = -1e30f, smin = 1e30f, smax = -1e30f;
    for (int i = 0; i < 4; ++i) {
        float qx = corners[i][0] - x0, qy = corners[i][1] - y0;
        float along = (dx * qx + dy * qy) / l2, across = (dy * qx - dx * qy) / l2;
        amin = std::min(amin, along), amax = std::max(amax, along);
        smin = std::min(smin, across), smax = std::max(smax, across);
    }
    SvgRgb start = ColorAt(s, s.Domain[0]), end = ColorAt(s, s.Domain[1]);
    float span = smax - smin;
    // The across vector and the start of the band on each end of the axis.
    float ax = span * dy, ay = -span * dx;
    if (s.Extend[0]) {
        float sx = x0 + dy * smin, sy = y0 - dx * smin;
        const float band[4][2] = {{sx, sy},
                                  {sx + ax, sy + ay},
                                  {sx + ax + amin * dx, sy + ay + amin * dy},
                                  {sx + amin * dx, sy + amin * dy}};
        FillPolygon(band, 4, start);
    }
    int32_t g = SVGWrite_LinearGradient(s, start, end);
    int32_t out = PdfWriter.stream;
    PDFWrite_Puts(out, "<rect fill=\"url(#Sh");
    PDFWrite_Long(out, g);
    PDFWrite_Puts(out, ")\" width=\"1\" height=\"1\" transform=\"");
    SVGWrite_Matrix(out, Then(Matrix{dx, dy, ax, ay, x0 + dy * smin, y0 - dx * smin}, SvgMatrix()));
    PDFWrite_Puts(out, "\"/>\n");
    if (s.Extend[1]) {
        float sx = x1 + dy * smin, sy = y1 - dx * smin, along = amax - 1;
        const float band[4][2] = {{sx, sy},
                                  {sx + ax, sy + ay},
                                  {sx + ax + along * dx, sy + ay + along * dy},
                                  {sx + along * dx, sy + along * dy}};
        FillPolygon(band, 4, end);
    }
}

void Radial(const PSShading &s, const float corners[4][2]) {
    bool reversed = s.Coords[5] <= s.Coords[2]; // circle 0 is the outer one
    const float *outer = reversed ? s.Coords : s.Coords + 3;
    const float *inner = reversed ? s.Coords + 3 : s.Coords;
    float outerT = reversed ? s.Domain[0] : s.Domain[1],
          innerT = reversed ? s.Domain[1] : s.Domain[0];
    float fx = inner[0], fy = inner[1];
    if (inner[2] > 0 && inner[2] != outer[2]) {
        float k = 1 - inner[2] / outer[2];
        fx = outer[0] + (inner[0] - outer[0]) / k;
        fy = outer[1] + (inner[1] - outer[1]) / k;
    }
    SvgRgb innerColor = ColorAt(s, innerT), outerColor = ColorAt(s, outerT);
    bool innerExtended = s.Extend[reversed ? 1 : 0], outerExtended = s.Extend[reversed ? 0 : 1];
    int32_t g = SVGWrite_RadialGradient(s, outer[0], outer[1], fx, fy, outer[2], inner[2], reversed,
                                        innerColor, outerColor, innerExtended);
    int32_t out = PdfWriter.stream;
    if (outerExtended) {
        PDFWrite_Puts(out, "<path fill=\"url(#Sh");
        PDFWrite_Long(out, g);
        PDFWrite_Puts(out, ")\" transform=\"");
        SVGWrite_Matrix(out, SvgMatrix());
        PDFWrite_Puts(out, "\" d=\"");
        for (int i = 0; i < 4; ++i) {
            PDFWrite_Puts(out, i ? "L" : "M");
            PDFWrite_RealBlank(out, corners[i][0]);
            PDFWrite_Real(out, corners[i][1]);
        }
        PDFWrite_Puts(out, "Z\"/>\n");
        return;
    }
    PDFWrite_Puts(out, "<circle fill=\"url(#Sh");
    PDFWrite_Long(out, g);
    const std::pair<const char *, float> values[] = {
        {")\" cx=\"", outer[0]}, {"\" cy=\"", outer[1]}, {"\" r=\"", outer[2]}};
    for (const auto &[key, value] : values) {
        PDFWrite_Puts(out, key);
        PDFWrite_Real(out, value);
    }
    PDFWrite_Puts(out, "\" transform=\"");
    SVGWrite_Matrix(out, SvgMatrix());
    PDFWrite_Puts(out, "\"/>\n");
}

} // namespace

int32_t SVGWrite_GradientStops(const PSShading &s, float a, const SvgRgb &atA, float c,
                               const SvgRgb &atC, int depth, bool reversed, float inner) {
    if (depth <= kMaxHalvings) {
        float t = (a + c) / 2;
        float t0 = s.Domain[0], t1 = s.Domain[1];
        float value = reversed ? t * t0 + (1 - t) * t1 : (1 - t) * t0 + t * t1;
        SvgRgb middle = ColorAt(s, value);
        bool bends = false;
        for (int i = 0; i < 3; ++i)
            bends = bends || std::fabs(middle.c[i] - (atA.c[i] + atC.c[i]) / 2) > GC.Smoothness;
        if (bends)
            return SVGWrite_GradientStops(s, a, atA, t, middle, depth + 1, reversed, inner) +
                   SVGWrite_GradientStops(s, t, middle, c, atC, depth + 1, reversed, inner);
    }
    WriteStop(inner + (1 - inner) * c, atC);
    return 1;
}

int32_t SVGWrite_LinearGradient(const PSShading &s, const SvgRgb &start, const SvgRgb &end) {
    int32_t g = ++PdfWriter.nextShading;
    char text[96];
    // The unit square of the rect it fills, in the rect's own units: readers that take the box
    // of the transformed rect get the same gradient.
    snprintf(text, sizeof text,
             "  <linearGradient id=\"Sh%d\" gradientUnits=\"userSpaceOnUse\" x2=\"1\">\n", int(g));
    Defs(text);
    WriteStop(0, start);
    SVGWrite_GradientStops(s, 0, start, 1, end, 0, false, 0);
    Defs("  </linearGradient>\n");
    return g;
}

int32_t SVGWrite_RadialGradient(const PSShading &s, float cx, float cy, float fx, float fy,
                                float radius, float innerRadius, bool reversed, const SvgRgb &inner,
                                const SvgRgb &outer, bool innerExtended) {
    int32_t g = ++PdfWriter.nextShading;
    char text[80];
    snprintf(text, sizeof text, "  <radialGradient id=\"Sh%d\" gradientUnits=\"userSpaceOnUse\"",
             int(g));
    Defs(text);
    const std::pair<const char *, float> values[] = {
        {" cx=\"", cx}, {"\" cy=\"", cy}, {"\" r=\"", radius}, {"\" fx=\"", fx}, {"\" fy=\"", fy}};
    for (const auto &[key, value] : values) {
        Defs(key);
        DefsReal(value);
    }
    Defs("\">\n");
    float offset = radius > 0 ? innerRadius / radius : 0;
    bool transparent = innerRadius > 0 && !innerExtended;
    if (transparent) {
        Defs("    <stop offset=\"0%\" stop-opacity=\"0\"/>\n    <stop offset=\"");
        DefsReal(100 * offset);
        Defs("%\" stop-opacity=\"0\"/>\n");
    }
    PS_setrgbcolor(inner.c[0], inner.c[1], inner.c[2]);
    Defs("    <stop offset=\"");
    DefsReal(100 * offset);
    Defs("%\" stop-color=\"");
    SVGWrite_Color(SVGWrite_Defs());
    Defs(transparent ? "\" stop-opacity=\"1\"/>\n" : "\"/>\n");
    SVGWrite_GradientStops(s, 0, inner, 1, outer, 0, reversed, offset);
    Defs("  </radialGradient>\n");
    return g;
}

int SVGWrite_Shading(const PSShading *shading) {
    const PSShading &s = *shading;
    if (s.ShadingType == 3) {
        float dr = s.Coords[2] - s.Coords[5], dx = s.Coords[0] - s.Coords[3],
              dy = s.Coords[1] - s.Coords[4];
        if (dr * dr < dx * dx + dy * dy) return 0;
    } else if (s.ShadingType != 2) {
        return 0;
    }
    if (s.ShadingType == 2 && s.Coords[0] == s.Coords[2] && s.Coords[1] == s.Coords[3]) return 0;
    PDFWrite_EndText();
    PDFWrite_UpdateClip();
    SVGWrite_OpenPendingLink();
    float corners[4][2];
    Region(corners);
    if (!PS_gsave()) return 0;
    if (s.ShadingType == 2)
        Axial(s, corners);
    else
        Radial(s, corners);
    PS_grestore();
    return 1;
}
