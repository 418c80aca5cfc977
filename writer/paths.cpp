// Paths and clips in PDF and PostScript: strokes with round or elliptical pens, fills with the
// two rules and with clip parts, line parameters written when they change, and the clip path
// written lazily before each drawing.
#include "writer/writer_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kUnit = 0.072f; // points per device unit
constexpr float kPenLimit = 31000;
constexpr float kEpsilon = 0.0001f;
constexpr int kShapeLines = 16; // lines of a path written as a shape that may repeat

void PutPoint(int32_t out, float x, float y) {
    PDFWrite_CoordinateBlank(out, x);
    PDFWrite_CoordinateBlank(out, y);
}

// A point to a thousandth of a point, as text is placed.
void PutThousandths(int32_t out, float x, float y) {
    char text[64];
    PS_writebytes(out, text, PDFWrite_ThousandthsChars(x, text));
    PS_writebyte(out, ' ');
    PS_writebytes(out, text, PDFWrite_ThousandthsChars(y, text));
    PS_writebyte(out, ' ');
}

// The output point of a device point: points, y up from the page's bottom.
void ToPdf(float x, float y, float *px, float *py) {
    *px = kUnit * x;
    *py = kUnit * y + PDFWrite_PageHeight();
}

bool Differs(float a, float b) {
    return std::fabs(a - b) > kEpsilon;
}

// A sub-path at path[i] that is an upright rectangle drawn as re draws one: from its moveto
// along x, then y, back along x and closed (a lineto back to the start may stand before the
// closepath). Gives its corners in output points and the number of elements it takes, or 0.
int Rectangle(const PathElement *path, int count, int i, float corners[4][2]) {
    if (i + 4 >= count || path[i].op != kPathMoveTo) return 0;
    for (int k = 1; k <= 3; ++k)
        if (path[i + k].op != kPathLineTo) return 0;
    int length = 5;
    if (path[i + 4].op == kPathLineTo) {
        if (i + 5 >= count || path[i + 5].op != kPathClose) return 0;
        length = 6;
    } else if (path[i + 4].op != kPathClose) {
        return 0;
    }
    for (int k = 0; k < 4; ++k)
        ToPdf(path[i + k].x, path[i + k].y, &corners[k][0], &corners[k][1]);
    float(*c)[2] = corners;
    if (Differs(c[0][1], c[1][1]) || Differs(c[1][0], c[2][0]) || Differs(c[2][1], c[3][1]) ||
        Differs(c[3][0], c[0][0]) || !Differs(c[0][0], c[1][0]) || !Differs(c[1][1], c[2][1]))
        return 0;
    if (length == 6) {
        float x, y;
        ToPdf(path[i + 4].x, path[i + 4].y, &x, &y);
        if (Differs(x, c[0][0]) || Differs(y, c[0][1])) return 0;
    }
    return length;
}

void WriteStrokeParameters(int32_t out, float scale) {
    PdfGraphicsCache &cache = PdfWriter.cache;
    float width = std::fabs(GC.LineWidth) * scale;
    if (Differs(width, cache.lineWidth)) {
        PDFWrite_CoordinateBlank(out, width);
        PDFWrite_Puts(out, "w\n");
        cache.lineWidth = width;
    }
    float miter = GC.MiterLimit < 1 ? 1 : GC.MiterLimit;
    if (Differs(miter, cache.miterLimit)) {
        PDFWrite_Real(out, miter);
        PDFWrite_Puts(out, " M\n");
        cache.miterLimit = miter;
    }
    if (GC.LineCap != cache.lineCap) {
        PDFWrite_Int(out, GC.LineCap);
        PDFWrite_Puts(out, " J\n");
        cache.lineCap = GC.LineCap;
    }
    if (GC.LineJoin != cache.lineJoin) {
        PDFWrite_Int(out, GC.LineJoin);
        PDFWrite_Puts(out, " j\n");
        cache.lineJoin = GC.LineJoin;
    }
    int count = std::clamp<int>(GC.DashCount, 0, kMaxDash);
    bool dashChanged = count != cache.dashCount || Differs(GC.DashOffset * scale, cache.dashOffset);
    for (int i = 0; i < count && !dashChanged; ++i)
        dashChanged = Differs(GC.Dash[i] * scale, cache.dash[i]);
    if (dashChanged) {
        PDFWrite_Puts(out, "[");
        for (int i = 0; i < count; ++i) {
            PDFWrite_CoordinateBlank(out, GC.Dash[i] * scale);
            cache.dash[i] = GC.Dash[i] * scale;
        }
        PDFWrite_Puts(out, "]");
        PDFWrite_CoordinateBlank(out, GC.DashOffset * scale);
        PDFWrite_Puts(out, "d\n");
        cache.dashCount = int16_t(count);
        cache.dashOffset = GC.DashOffset * scale;
    }
}

// Writes a rectangle that Rectangle found, less the offset.
void PutRectangle(int32_t out, const float corners[4][2], float dx, float dy) {
    PutPoint(out, corners[0][0] - dx, corners[0][1] - dy);
    PutPoint(out, corners[1][0] - corners[0][0], corners[2][1] - corners[1][1]);
    PDFWrite_Puts(out, "re\n");
}

// Writes the clip path: each part ends with its clip operator.
void WriteClipPath(int32_t out, const std::vector<PathElement> &clip) {
    bool segments = false;
    int count = int(clip.size());
    for (int i = 0; i < count; ++i) {
        const PathElement &e = clip[size_t(i)];
        float corners[4][2];
        if (int length = Rectangle(clip.data(), count, i, corners)) {
            PutRectangle(out, corners, 0, 0);
            segments = true;
            i += length - 1;
            continue;
        }
        float x, y;
        switch (e.op) {
        case kPathMoveTo:
        case kPathLineTo:
        case kPathCurveControl:
        case kPathCurveEnd:
            ToPdf(e.x, e.y, &x, &y);
            PutPoint(out, x, y);
            PDFWrite_Puts(out, e.op == kPathMoveTo     ? "m\n"
                               : e.op == kPathLineTo   ? "l\n"
                               : e.op == kPathCurveEnd ? "c\n"
                                                       : "");
            segments = true;
            break;
        case kPathClose:
            PDFWrite_Puts(out, "h\n");
            break;
        case kClipNonZero:
        case kClipEvenOdd:
            if (!segments) PDFWrite_Puts(out, "0 0 m ");
            PDFWrite_Puts(out, e.op == kClipNonZero ? "W n\n" : "W* n\n");
            segments = false;
            break;
        default:
            break;
        }
    }
}

// Whether the element at path[i] draws nothing and is left out: a moveto that the path's end
// or another moveto follows, or a lineto to the point of the moveto before it that a segment
// follows.
bool Idle(const PathElement *path, int count, int i) {
    const PathElement &e = path[i];
    bool last = i + 1 == count;
    if (e.op == kPathMoveTo) return last || path[i + 1].op == kPathMoveTo;
    if (e.op != kPathLineTo || i == 0 || last || path[i - 1].op != kPathMoveTo) return false;
    float x0, y0, x, y;
    ToPdf(path[i - 1].x, path[i - 1].y, &x0, &y0);
    ToPdf(e.x, e.y, &x, &y);
    return std::fabs(x - x0) < 0.0005f && std::fabs(y - y0) < 0.0005f &&
           (path[i + 1].op == kPathLineTo || path[i + 1].op == kPathCurveControl);
}

} // namespace

void PDFWrite_BeginClip() {
    PDFWrite_EndText();
    if (PdfWriter.mode == kModeSVG)
        SVGWrite_BeginClip();
    else
        PDFWrite_Puts(PdfWriter.stream, "q\n");
    PdfWriter.savedCache = PdfWriter.cache;
}

void PDFWrite_EndClip() {
    PDFWrite_EndText();
    if (PdfWriter.mode == kModeSVG)
        SVGWrite_EndClip();
    else
        PDFWrite_Puts(PdfWriter.stream, "Q\n");
    PdfWriter.cache = PdfWriter.savedCache;
}

void PDFWrite_CloseClip() {
    if (PdfWriter.clip.empty()) return;
    PDFWrite_EndClip();
    PdfWriter.clip.clear();
}

void PDFWrite_UpdateClip() {
    if (!PDFWrite_DocumentOpen()) return;
    const PathElement *clip = GC.Clip.elements;
    int32_t count = GC.Clip.count;
    if (count <= 0) {
        PDFWrite_CloseClip();
        return;
    }
    std::vector<PathElement> &cached = PdfWriter.clip;
    if (size_t(count) == cached.size() &&
        memcmp(cached.data(), clip, sizeof(PathElement) * size_t(count)) == 0)
        return;
    PDFWrite_CloseClip();
    cached.assign(clip, clip + count);
    PDFWrite_BeginClip();
    if (PdfWriter.mode == kModeSVG)
        SVGWrite_ClipPath(cached.data(), int(cached.size()));
    else
        WriteClipPath(PdfWriter.stream, cached);
}

bool PDFWrite_Pen(const PathElement *path, int count, bool svg, Matrix *pen, Matrix *inverse) {
    const Matrix &m = GC.CTM;
    float a = m.a, b = m.b, c = m.c, d = m.d;
    float det = std::fabs(a * d - c * b);
    if ((d == a && -c == b) || (a == -d && b == c)) return false;
    if (det == 0) {
        LogMessage("PDFWrite_Path WARNING: ",
                   "Elliptical Pen rounded because of rudimental matrix");
        return false;
    }
    float s = std::sqrt(det);
    *pen =
        svg ? Matrix{a / s, -b / s, c / s, -d / s, 0, 0} : Matrix{a / s, b / s, c / s, d / s, 0, 0};
    *inverse = *pen;
    if (Matrix_InvertChecked(inverse) != 0) return false;
    for (int i = 0; i < count; ++i) {
        if (path[i].op >= kPathClose) continue;
        float x = path[i].x * kUnit, y = path[i].y * kUnit;
        Matrix_Transform(inverse, &x, &y);
        if (std::fabs(x) > kPenLimit || std::fabs(y) > kPenLimit) {
            LogMessage("PDFWrite_Path WARNING: ",
                       "Elliptical Pen rounded because of matrix underflow");
            return false;
        }
    }
    return true;
}

int PDFWrite_Path(const PathElement *path, int count, int op, int rule) {
    if (!PDFWrite_DocumentOpen()) return 0;
    int32_t out = PdfWriter.stream;
    PDFWrite_CloseRun();
    PDFWrite_UpdateClip();
    PDFWrite_EndText();
    if (PdfWriter.mode == kModeSVG) return SVGWrite_Path(path, count, op, rule);
    const Matrix &m = GC.CTM;
    float det = std::fabs(m.a * m.d - m.c * m.b);
    Matrix pen = {1, 0, 0, 1, 0, 0};
    Matrix inverse = pen;
    bool elliptical = op == 1 && PDFWrite_Pen(path, count, false, &pen, &inverse);
    // what is written: rectangles as re, the segments of the rest
    int marker = 0, lines = 0;
    bool curves = false, draws = false;
    for (int i = 0; i < count; ++i) {
        float corners[4][2];
        if (int length = elliptical ? 0 : Rectangle(path, count, i, corners)) {
            draws = true;
            i += length - 1;
            continue;
        }
        if (path[i].op == kClipNonZero || path[i].op == kClipEvenOdd) marker = i;
        if (path[i].op > kPathClose || Idle(path, count, i)) continue;
        curves = curves || path[i].op == kPathCurveEnd;
        lines += path[i].op == kPathLineTo;
        draws = true;
    }
    if (!draws) return 1;
    int64_t start = PS_fileposition(out);
    PDFWrite_ColorOps(op == 2 ? 2 : 1);
    bool parts = marker > 0 && op == 2;
    // A path of curves or of a few lines is written from its first point, moved there by cm:
    // shapes that repeat on a page (circles, rounded boxes, arrow heads, symbols) then repeat
    // in the stream and compress to little. Longer polylines (plots) seldom repeat.
    bool moved = !parts && (curves || (lines >= 2 && lines <= kShapeLines));
    float startX = 0, startY = 0;
    if (moved) ToPdf(path[0].x, path[0].y, &startX, &startY);
    if (op == 1) WriteStrokeParameters(out, std::sqrt(det) * kUnit);
    if (elliptical || parts || moved) PDFWrite_Puts(out, "q\n");
    if (elliptical) {
        const float values[4] = {pen.a, pen.b, pen.c, pen.d};
        for (float v : values)
            PDFWrite_RealBlank(out, v);
    } else if (moved) {
        PDFWrite_Puts(out, "1 0 0 1 ");
    }
    if (elliptical || moved) {
        PutThousandths(out, startX, startY);
        PDFWrite_Puts(out, "cm\n");
    }
    float box[4] = {1e30f, 1e30f, -1e30f, -1e30f};
    int drawn = 0;
    for (int i = 0; i < count; ++i) {
        const PathElement &e = path[i];
        float corners[4][2];
        if (int length = elliptical ? 0 : Rectangle(path, count, i, corners)) {
            PutRectangle(out, corners, startX, startY);
            for (const float *corner : corners) {
                box[0] = std::min(box[0], corner[0]), box[1] = std::min(box[1], corner[1]);
                box[2] = std::max(box[2], corner[0]), box[3] = std::max(box[3], corner[1]);
            }
            ++drawn;
            i += length - 1;
            continue;
        }
        if (Idle(path, count, i)) continue;
        if (e.op < kPathClose) {
            float x, y;
            ToPdf(e.x, e.y, &x, &y);
            box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
            // from the first point in device space: the same shape gives the same numbers
            if (moved) x = kUnit * (e.x - path[0].x), y = kUnit * (e.y - path[0].y);
            if (elliptical) Matrix_DTransform(&inverse, &x, &y);
            PutPoint(out, x, y);
        }
        switch (e.op) {
        case kPathMoveTo:
            PDFWrite_Puts(out, "m\n");
            ++drawn;
            break;
        case kPathLineTo:
            PDFWrite_Puts(out, "l\n");
            ++drawn;
            break;
        case kPathCurveEnd:
            PDFWrite_Puts(out, "c\n");
            ++drawn;
            break;
        case kPathClose:
            PDFWrite_Puts(out, "h\n");
            ++drawn;
            break;
        case kClipNonZero:
        case kClipEvenOdd:
            if (!parts) break;
            PDFWrite_Puts(out, e.op == kClipNonZero ? "W n\n" : "W* n\n");
            if (i == marker) {
                PutPoint(out, box[0], box[1]);
                PDFWrite_Puts(out, "m ");
                PutPoint(out, box[2], box[1]);
                PDFWrite_Puts(out, "l ");
                PutPoint(out, box[2], box[3]);
                PDFWrite_Puts(out, "l ");
                PutPoint(out, box[0], box[3]);
                PDFWrite_Puts(out, "l h f\nQ\n");
            }
            drawn = 0;
            break;
        default:
            break;
        }
    }
    if (drawn > 0) PDFWrite_Puts(out, op == 1 ? "S\n" : rule == kClipEvenOdd ? "f*\n" : "f\n");
    if (elliptical || moved) PDFWrite_Puts(out, "Q\n");
    PDFWrite_MarkDrawing(start, PS_fileposition(out));
    return 1;
}
