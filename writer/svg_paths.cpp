// SVG path elements: strokes with their attributes and elliptical pens, fills with the two
// rules, clip paths as nested clip groups, fills of paths that carry clip parts, glyph
// outlines and the path data of marks and specials.
#include "writer/writer_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Path coordinates times this give SVG units: 1000 become 72.
constexpr float kUnit = 0.072f;
// A miter limit equal to this is left out of the stroke, since viewers assume it.
constexpr float kSvgMiterLimit = 4;

void Body(const char *text) {
    PDFWrite_Puts(PdfWriter.stream, text);
}

// SVG's y axis points down, so y changes sign: the point (1000, 500) becomes (72, -36).
void SvgPoint(const PathElement &e, float *x, float *y) {
    *x = kUnit * e.x;
    *y = -kUnit * e.y;
}

// The letter of an element (none for a second control point, an end point or a marker).
const char *Letter(const PathElement *path, int count, int i) {
    switch (path[i].op) {
    case kPathMoveTo:
        return "M";
    case kPathLineTo:
        return "L";
    case kPathCurveControl:
        // A curve is two control points and an end point. The first control sees another control
        // after it and gets the "C"; the second sees the end point and gets nothing, so one letter
        // leads all three points.
        return i + 1 < count && path[i + 1].op == kPathCurveControl ? "C" : "";
    case kPathClose:
        return "Z";
    default:
        return "";
    }
}

// Elements as path data: each letter, then the point (by the pen's inverse when given) as
// "x y " or, with commas, "x,y ".
void WriteData(int32_t out, const PathElement *path, int count, const Matrix *inverse, bool commas,
               float box[4]) {
    for (int i = 0; i < count; ++i) {
        PDFWrite_Puts(out, Letter(path, count, i));
        // Relies on the order of the op values: those from kPathClose up carry no point to write.
        if (path[i].op >= kPathClose) continue;
        float x, y;
        SvgPoint(path[i], &x, &y);
        if (inverse) Matrix_DTransform(inverse, &x, &y);
        // The box grows by control points too, so it encloses each curve, perhaps with room to
        // spare. The caller must start it inverted, with the minima above the maxima.
        if (box) {
            box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
        }
        PDFWrite_Real(out, x);
        PDFWrite_Puts(out, commas ? "," : " ");
        PDFWrite_RealBlank(out, y);
    }
}

// Takes its id from clipNumber, which must have been advanced already. The d attribute stays open
// for WriteData until CloseClipPath ends it.
void OpenClipPath(int32_t defs) {
    PDFWrite_Puts(defs, "  <clipPath id=\"Clip");
    PDFWrite_Long(defs, PdfWriter.svg.clipNumber);
    PDFWrite_Puts(defs, "\">\n    <path d=\"");
}

void CloseClipPath(int32_t defs, bool evenOdd) {
    // The text starts with the quote that ends d and leaves its own value open; the quote on the
    // next line ends whichever came last.
    if (evenOdd) PDFWrite_Puts(defs, "\" clip-rule=\"evenodd");
    PDFWrite_Puts(defs, "\"/>\n  </clipPath>\n");
}

// The group of a fill's clip part (not counted among the clip groups).
void OpenFillGroup() {
    Body("<g clip-path=\"url(#Clip");
    PDFWrite_Long(PdfWriter.stream, PdfWriter.svg.clipNumber);
    Body(")\">");
}

// Every clip part becomes a clip path and a group nested in the groups before it: through
// PDFWrite_BeginClip for the clip, as fill groups for a fill. The first group is open
// already. Answers the groups opened.
int WriteClipParts(const PathElement *path, int count, bool fill, float box[4]) {
    // The clip paths go to the definitions while the groups go to the page's stream, so the two
    // can be written in turn without mixing.
    int32_t defs = SVGWrite_Defs();
    int groups = 1;
    OpenClipPath(defs);
    int start = 0;
    for (int i = 0; i < count; ++i) {
        // A marker ends the part before it and gives that part's rule. With 7 elements and markers
        // at 3 and 6, the parts are elements 0 to 2 and 4 to 5, and two groups are answered.
        if (path[i].op != kClipNonZero && path[i].op != kClipEvenOdd) continue;
        WriteData(defs, path + start, i - start, nullptr, false, box);
        CloseClipPath(defs, path[i].op == kClipEvenOdd);
        start = i + 1;
        // A marker as the last element leaves no further part, so no empty clip path is opened,
        // which would clip everything away.
        if (i + 1 >= count) return groups;
        if (fill) {
            // The number advances before the group and the next clip path read it, so both name
            // the same id.
            ++PdfWriter.svg.clipNumber;
            OpenFillGroup();
        } else {
            PDFWrite_BeginClip();
        }
        ++groups;
        OpenClipPath(defs);
    }
    // Elements after the last marker form a final part under the nonzero rule.
    WriteData(defs, path + start, count - start, nullptr, false, box);
    CloseClipPath(defs, false);
    return groups;
}

// Nested groups intersect their clips, so one rectangle over the box of all parts, painted inside
// them, fills just the area common to the parts. Elements after the last marker follow as a plain
// path with the fill's own rule.
void ClippedFill(const PathElement *path, int count, int rule) {
    int last = 0;
    for (int i = 0; i < count; ++i)
        if (path[i].op == kClipNonZero || path[i].op == kClipEvenOdd) last = i;
    ++PdfWriter.svg.clipNumber;
    OpenFillGroup();
    float box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    int groups = WriteClipParts(path, last + 1, true, box);
    int32_t out = PdfWriter.stream;
    // No point was written, so the box is still inverted; an empty rectangle avoids a negative
    // size.
    if (box[0] > box[2]) box[0] = box[1] = box[2] = box[3] = 0;
    Body("\n   <rect fill=\"");
    SVGWrite_Color(out);
    // Each key begins with the quote that ends the attribute before it, so the order of the pieces
    // matters.
    const std::pair<const char *, float> values[] = {{"\" x=\"", box[0]},
                                                     {"\" y=\"", box[1]},
                                                     {"\" width=\"", box[2] - box[0]},
                                                     {"\" height=\"", box[3] - box[1]}};
    for (const auto &[key, value] : values) {
        Body(key);
        PDFWrite_Real(out, value);
    }
    Body("\"/>\n");
    for (int i = 0; i < groups; ++i)
        Body("</g>");
    Body("\n");
    if (last + 1 >= count) return;
    Body("<path fill=\"");
    SVGWrite_Color(out);
    Body(rule == kClipEvenOdd ? "\" fill-rule=\"evenodd\" d=\"" : "\" d=\"");
    WriteData(out, path + last + 1, count - last - 1, nullptr, false, nullptr);
    Body("\"/>\n");
}

// The attribute of a constant opacity below 1.
void Opacity(int32_t out, const char *attribute, float alpha) {
    // Opaque is SVG's default and needs no attribute. The slot given must be the page's stream,
    // because Body writes the attribute's name there.
    if (alpha >= 1) return;
    Body(attribute);
    PDFWrite_Real(out, alpha);
    Body("\" ");
}

// Attributes equal to SVG's defaults are left out: width 1, butt caps, miter joins. The scale
// takes user space lengths to SVG units, so at 0.9 a line width of 10 is written as 9.
void StrokeAttributes(int32_t out, float scale) {
    static const char *const kCaps[] = {"butt", "round", "square"};
    static const char *const kJoins[] = {"miter", "round", "bevel"};
    Body("stroke=\"");
    SVGWrite_Color(out);
    Body("\" ");
    Opacity(out, "stroke-opacity=\"", GC.StrokeAlpha);
    float width = std::fabs(GC.LineWidth) * scale;
    if (width == 0) {
        // The thinnest line a device can draw: one pixel wide at any zoom.
        Body("stroke-width=\"1\" vector-effect=\"non-scaling-stroke\" ");
    } else if (width != 1.0f) {
        Body("stroke-width=\"");
        PDFWrite_Real(out, width);
        Body("\" ");
    }
    if (GC.LineCap > 0 && GC.LineCap < 3) {
        Body("stroke-linecap=\"");
        Body(kCaps[GC.LineCap]);
        Body("\" ");
    }
    if (GC.LineJoin > 0 && GC.LineJoin < 3) {
        Body("stroke-linejoin=\"");
        Body(kJoins[GC.LineJoin]);
        Body("\" ");
    }
    // SVG's own default limit is 4, PostScript's 10.
    if (GC.MiterLimit != kSvgMiterLimit) {
        Body("stroke-miterlimit=\"");
        // SVG allows no miter limit below 1.
        PDFWrite_Real(out, GC.MiterLimit < 1 ? 1 : GC.MiterLimit);
        Body("\" ");
    }
    // The count is held to the size of the dash array before it is read.
    int dashes = std::clamp<int>(GC.DashCount, 0, kMaxDash);
    if (dashes > 0) {
        Body("stroke-dasharray=\"");
        for (int i = 0; i < dashes; ++i) {
            if (i) Body(",");
            PDFWrite_Real(out, GC.Dash[i] * scale);
        }
        Body("\" stroke-dashoffset=\"");
        PDFWrite_Real(out, GC.DashOffset * scale);
        Body("\" ");
    }
}

} // namespace

void SVGWrite_Color(int32_t slot) {
    PackedColor color = PDFWrite_CurrentColor();
    // Room for "#", six digits and the closing null.
    char text[8];
    snprintf(text, sizeof text, "#%02X%02X%02X", PackedColor_Red(color), PackedColor_Green(color),
             PackedColor_Blue(color));
    PDFWrite_Puts(slot, text);
}

void SVGWrite_Matrix(int32_t slot, const Matrix &m) {
    PDFWrite_Puts(slot, "matrix(");
    const float values[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
    for (int i = 0; i < 6; ++i) {
        if (i) PDFWrite_Puts(slot, " ");
        PDFWrite_Real(slot, values[i]);
    }
    PDFWrite_Puts(slot, ")");
}

// Opens the group before its clip path exists; SVGWrite_ClipPath then writes the path under the
// same clipNumber.
void SVGWrite_BeginClip() {
    SvgPageState &svg = PdfWriter.svg;
    ++svg.clipNumber;
    // A link opened outside the group must end first, or the elements would overlap instead of
    // nest.
    if (svg.linkWritten) {
        Body(" </a>\n");
        svg.linkWritten = false;
    }
    OpenFillGroup();
    Body("\n");
    ++svg.openClips;
}

void SVGWrite_EndClip() {
    SvgPageState &svg = PdfWriter.svg;
    if (svg.linkWritten) {
        Body(" </a>\n");
        svg.linkWritten = false;
    }
    // Closes all the open clip groups, not just the innermost. The clipNumber is kept, so later
    // ids stay unique.
    for (; svg.openClips > 0; --svg.openClips)
        Body("</g>\n");
}

// Expects the group of the first part to be open, from SVGWrite_BeginClip. The count of groups can
// be dropped because openClips tracks them.
void SVGWrite_ClipPath(const PathElement *path, int count) {
    WriteClipParts(path, count, false, nullptr);
}

// An op of 1 strokes; other values fill by the rule.
int SVGWrite_Path(const PathElement *path, int count, int op, int rule) {
    SVGWrite_OpenPendingLink();
    const Matrix &m = GC.CTM;
    // The square root of the determinant is the mean scale of the matrix: axis scales of 2 and 8
    // give 4, times kUnit 0.288.
    float scale = std::sqrt(std::fabs(m.a * m.d - m.c * m.b)) * kUnit;
    Matrix pen, inverse;
    bool elliptical = op == 1 && PDFWrite_Pen(path, count, true, &pen, &inverse);
    int marker = 0;
    for (int i = 0; i < count; ++i)
        if (path[i].op == kClipNonZero || path[i].op == kClipEvenOdd) marker = i;
    if (op == 2 && marker > 0) {
        LogMessage("SVGwrite-Warning: ", "Complex Path is unsupported yet");
        ClippedFill(path, count, rule);
        return 1;
    }
    int32_t out = PdfWriter.stream;
    Body("<path ");
    if (op == 1) {
        StrokeAttributes(out, scale);
        Body("fill=\"none\" ");
    } else {
        Body("stroke=\"none\" fill=\"");
        SVGWrite_Color(out);
        Body(rule == kClipEvenOdd ? "\" fill-rule=\"evenodd\" " : "\" ");
        Opacity(out, "fill-opacity=\"", GC.FillAlpha);
    }
    // The points were taken through the pen's inverse, so this transform puts them back in place
    // while it stretches the round stroke into the ellipse.
    if (elliptical) {
        Body("transform=\"");
        SVGWrite_Matrix(out, pen);
        Body("\" ");
    }
    Body("d=\"");
    WriteData(out, path, count, elliptical ? &inverse : nullptr, false, nullptr);
    Body("\"/>\n");
    return 1;
}

// Writes the whole d attribute with the coordinates as they are, neither scaled nor flipped; for
// glyph paths the matrix of the use element does both.
void SVGWrite_GlyphPath(const PathElement *path, int count, int32_t slot) {
    PDFWrite_Puts(slot, "d=\"");
    for (int i = 0; i < count; ++i) {
        PDFWrite_Puts(slot, Letter(path, count, i));
        if (path[i].op >= kPathClose) continue;
        PDFWrite_RealBlank(slot, path[i].x);
        PDFWrite_RealBlank(slot, path[i].y);
    }
    PDFWrite_Puts(slot, "\"");
}

// Writes the bare data, without the d attribute around it, in page coordinates.
void SVGWrite_PathData(const PathElement *path, int count, int32_t slot) {
    WriteData(slot, path, count, nullptr, true, nullptr);
}

// The same scaling and flip as SvgPoint, so the point agrees with written path data.
void SVGWrite_CurrentPoint(float *x, float *y) {
    *x = GC.CurrentX * kUnit;
    *y = -GC.CurrentY * kUnit;
}
