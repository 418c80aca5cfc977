// The WXGC driver: pages drawn through a wxGraphicsContext made on the attached wxDC. The
// context starts with the page's own mapping (device units to pixels, as the Win32 driver
// maps them): the DC's mapping it inherits is dropped from its Cairo matrix. Clips go through
// cairo_clip; strokes take the width alone (no caps, joins or dashes).
#include "graphics/device_wxgc.h"

#include "graphics/color.h"
#include "graphics/graphics_internal.h"
#include "graphics/gstate.h"
#include "graphics/hooks.h"
#include "graphics/images.h"
#include "graphics/matrix.h"
#include "graphics/psgraph_state.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cairo.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/fontenum.h>
#include <wx/graphics.h>
#include <wx/image.h>

namespace {

// Draws pages by keeping one wxGraphicsContext in the shared State between BeginPage and EndPage,
// and reaching the cairo_t beneath it for clips, images and the page mapping. AttachDC has to
// supply the DC before BeginPage, and without a context the drawing calls return 0. Paths arrive
// in device units, which the context's transform turns into pixels; text and images add the CTM
// for one draw and then put the transform back. An image is collected by Image_Begin and one
// Image_Data call per row, and is painted and released in Image_End.
constexpr int kTraceKind = 2;
constexpr int kErrorKind = 5;

// SetParam writes here through the table's pointer; the new value reaches the context at the next
// BeginPage or Shading call.
int ParamAntialiasing = 1;
const DriverParam WXGCParams[] = {{"Antialiasing", &ParamAntialiasing}, {nullptr, nullptr}};

// The data and alpha pointers lead into buffers that the wxImage owns, so they are valid only as
// long as image is. Assigning a fresh ImageState drops the pixels and the pointers together. A
// null data means no image is being collected, which Image_Data and Image_End test.
struct ImageState {
    wxImage image;
    unsigned char *data = nullptr;
    unsigned char *alpha = nullptr; // imagemasks and ImageType 4: 0 where nothing is painted
    size_t stride = 0;              // Width x 3
    size_t size = 0;
    const unsigned char *palette = nullptr; // 256 entries blue, green, red, 0
    int32_t rows = 0;
};

// The dc is borrowed and never deleted here, while the context is owned: BeginPage and EndPage
// delete it. The one State serves both devices, so only one page can be open at a time.
struct WXGCState {
    wxDC *dc = nullptr;
    wxGraphicsContext *context = nullptr;
    wxColour color{0, 0, 0};
    wxFont font;
    ImageState image;
    // ToDevicePoints: pixels of the page over its device units.
    int64_t pixels[2] = {1, 1}, units[2] = {1, 1};
};
WXGCState State;

void Trace(const char *text, const char *second = "") {
    LogMessageKind(text, second, kTraceKind);
}

void Fail(const char *text, const char *second) {
    LogMessageKind(text, second, kErrorKind);
}

// Needs an open page. The cast holds because BeginPage keeps only contexts made by the Cairo
// renderer.
cairo_t *Cairo() {
    return static_cast<cairo_t *>(State.context->GetNativeContext());
}

// Walks the elements [from, to) of a path: moveto, lineto, closepath and curves (a control
// element, the second and the end); clip markers are skipped.
template <class Sink> void WalkPath(const PathElement *path, int from, int to, Sink &sink) {
    // The sink supplies move, line, curve and close, so one walk serves both wx and Cairo paths.
    for (int i = from; i < to; ++i) {
        const PathElement &e = path[i];
        switch (e.op) {
        case kPathMoveTo:
            sink.move(e.x, e.y);
            break;
        case kPathLineTo:
            sink.line(e.x, e.y);
            break;
        case kPathCurveControl:
            // A curve takes elements i, i + 1 and i + 2, and all three must lie before to. With to
            // = 5 a control at 2 is drawn from 2, 3 and 4, while one at 3 is dropped. The index
            // moves on by two either way, so the rest of a curve is not read as separate elements.
            if (i + 2 < to)
                sink.curve(e.x, e.y, path[i + 1].x, path[i + 1].y, path[i + 2].x, path[i + 2].y);
            i += 2;
            break;
        case kPathClose:
            sink.close();
            break;
        default:
            break;
        }
    }
}

struct WxPathSink {
    wxGraphicsPath path;
    void move(double x, double y) { path.MoveToPoint(x, y); }
    void line(double x, double y) { path.AddLineToPoint(x, y); }
    void curve(double x1, double y1, double x2, double y2, double x3, double y3) {
        path.AddCurveToPoint(x1, y1, x2, y2, x3, y3);
    }
    void close() { path.CloseSubpath(); }
};

// Appends to the context's current path, so the caller has to start a new path first.
struct CairoPathSink {
    cairo_t *cairo;
    void move(double x, double y) { cairo_move_to(cairo, x, y); }
    void line(double x, double y) { cairo_line_to(cairo, x, y); }
    void curve(double x1, double y1, double x2, double y2, double x3, double y3) {
        cairo_curve_to(cairo, x1, y1, x2, y2, x3, y3);
    }
    void close() { cairo_close_path(cairo); }
};

wxGraphicsPath WXGC_BuildPath(const PathElement *path, int n) {
    WxPathSink sink{State.context->CreatePath()};
    WalkPath(path, 0, n, sink);
    return sink.path;
}

wxGraphicsMatrix ToWx(const Matrix &m) {
    return State.context->CreateMatrix(m.a, m.b, m.c, m.d, m.tx, m.ty);
}

// The null test matters because WXGC_Shading calls this without checking for an open page.
void ApplyAntialiasing(bool on) {
    if (State.context) State.context->SetAntialiasMode(on ? wxANTIALIAS_DEFAULT : wxANTIALIAS_NONE);
}

// The pointer must have been a wxDC pointer before it became void, as the static_cast can't adjust
// it from another class. The DC stays with the caller and has to outlive the page drawn on it.
// Driver_Select passes null, which detaches the previous DC.
int WXGC_AttachDC(void *context) {
    State.dc = static_cast<wxDC *>(context);
    return 1;
}

int WXGC_StartDoc(const char *output, int) {
    Trace("INFO: WXGC_StartDoc ", output ? output : "");
    return 1;
}

int WXGC_EndDoc() {
    Trace("INFO: WXGC_EndDoc ");
    return 1;
}

int WXGC_InitGraphics() {
    Trace("INFO: WXGC_InitGraphics ");
    return 1;
}

// The page's mapping: device units (thousandths of an inch, y up from the top edge) to the
// page's pixels, from the origin when one is given.
void PageMapping(const int *origin) {
    const PageLayoutRecord &layout = *PageViewHook.layout;
    State.pixels[0] = std::max(1, layout.width);
    State.pixels[1] = std::max(1, layout.height);
    // Points become thousandths of an inch: a 612 by 792 page gives 8500 by -11000 units. On 816
    // by 1056 pixels the scales are then 0.096 and -0.096, the minus sign turning the upward y
    // axis into downward pixels.
    State.units[0] = int64_t(layout.size[0] * 1000 / 72);
    State.units[1] = int64_t(-layout.size[1] * 1000 / 72);
    // A page size that truncates to 0 would otherwise divide by zero, both in the scale below and
    // in WXGC_ToDevicePoints.
    if (State.units[0] == 0) State.units[0] = 1;
    if (State.units[1] == 0) State.units[1] = -1;
    cairo_t *cairo = Cairo();
    // The transform and clip start clean here, since the calls below multiply onto whatever matrix
    // is current.
    cairo_identity_matrix(cairo);
    cairo_reset_clip(cairo);
    // Translating before scaling keeps the origin in pixels; after the scale it would be taken as
    // device units.
    State.context->Translate(origin ? origin[0] : 0, origin ? origin[1] : 0);
    State.context->Scale(double(State.pixels[0]) / double(State.units[0]),
                         double(State.pixels[1]) / double(State.units[1]));
}

int WXGC_BeginPage(int, float, const int *origin) {
    // A page left open by a missing EndPage is dropped here, before the DC is cleared and a new
    // context is made on it.
    delete State.context;
    State.context = nullptr;
    wxDC *dc = State.dc;
    if (dc) dc->Clear();
    if (auto *memory = wxDynamicCast(dc, wxMemoryDC)) {
        Trace("INFO: WXGC_BeginPage ", "MemoryDC");
        memory->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        State.context = wxGraphicsContext::Create(*memory);
    } else if (auto *window = wxDynamicCast(dc, wxWindowDC)) {
        Trace("INFO: WXGC_BeginPage ", "WindowDC");
        window->SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        State.context = wxGraphicsContext::Create(*window);
    } else {
        Fail("ERROR: WXGC_BeginPage ", "Unknown DC Type");
    }
    // Cairo() casts the native context to cairo_t, which would be wrong for another renderer, so
    // such a context is discarded and the page fails below.
    if (State.context && State.context->GetRenderer() != wxGraphicsRenderer::GetCairoRenderer()) {
        delete State.context;
        State.context = nullptr;
    }
    *PageViewHook.zoom = 1;
    if (!State.context) {
        Fail("ERROR: WXGC_BeginPage ", "Graphics Context was not created.");
        return 0;
    }
    PageMapping(origin);
    ApplyAntialiasing(ParamAntialiasing != 0);
    return 1;
}

// Returns 0 when no page is open, which includes a BeginPage that failed.
int WXGC_EndPage() {
    Trace("INFO: WXGC_EndPage ");
    if (!State.context) return 0;
    delete State.context;
    State.context = nullptr;
    return 1;
}

int WXGC_SetParam(const char *name, int value) {
    Trace("INFO: WXGC_SetParam ", name ? name : "");
    const DriverParam *row = DriverParam_Find(WXGCParams, name);
    if (!row) {
        LogMessage("ERROR: WXGC_SetParam - no parameter name - ", name ? name : "");
        return 0;
    }
    *row->value = value;
    return 1;
}

int WXGC_GetParam(const char *name, int *value) {
    Trace("INFO: WXGC_GetParam ", name ? name : "");
    const DriverParam *row = DriverParam_Find(WXGCParams, name);
    if (!row) {
        LogMessage("ERROR: WXGC_GetParam - no parameter name - ", name ? name : "");
        return 0;
    }
    if (value) *value = *row->value;
    return 1;
}

int WXGC_SelectFont() {
    const FontID *font = GC.Font;
    if (!font) return 0;
    std::string face = font->FaceName ? font->FaceName : "";
    Trace("INFO: WXGC_SelectFont ", face.c_str());
    // Drops a prefix set between underscores: _AB_Sans becomes Sans. With no second underscore, as
    // in _Sans, the name becomes empty.
    if (!face.empty() && face[0] == '_') {
        size_t second = face.find('_', 1);
        face = second == std::string::npos ? std::string() : face.substr(second + 1);
    }
    if (wxFontEnumerator::IsValidFacename(wxString::FromUTF8(face)))
        LogMessage("WARNING: Valid family name: ", face.c_str());
    else
        LogMessage("ERROR: Invalid family name: ", face.c_str());
    State.font = wxFont(1000, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL);
    Trace("INFO: Selected font: ", State.font.GetNativeFontInfoDesc().utf8_str());
    Trace("INFO: Selected font: ", State.font.GetNativeFontInfoUserDesc().utf8_str());
    return 1;
}

// Red is the low byte, then green, then blue: 0x336699 gives red 0x99, green 0x66, blue 0x33. The
// color is also kept in State because Stroke builds its own pen and TextOut passes it with the
// font. Without an open page the color is not remembered.
int WXGC_SetColor(PackedColor color) {
    if (!State.context) return 0;
    State.color = wxColour(color & 255, color >> 8 & 255, color >> 16 & 255, 255);
    State.context->SetBrush(wxBrush(State.color, wxBRUSHSTYLE_SOLID));
    State.context->SetPen(wxPen(State.color, 1, wxPENSTYLE_SOLID));
    return 1;
}

// The glyphs are drawn in text space, but x and y come in device units. So the combined matrix
// goes onto the context, and its inverse takes the point back into text space; the two cancel and
// the text lands at x, y.
int WXGC_TextOut(float x, float y, const char *chars, int length, float, float) {
    if (!State.context || !State.font.IsOk()) return 0;
    wxString text = wxString::From8BitData(chars, size_t(std::max(length, 0)));
    State.context->SetFont(State.font, State.color);
    wxGraphicsMatrix saved = State.context->GetTransform();
    // Concat applies its operand first: text space, the font matrix, then the CTM.
    wxGraphicsMatrix m = ToWx(GC.CTM);
    m.Concat(ToWx(GC.FontMatrix));
    // wx draws text with y growing downward, so the flip keeps the glyphs upright in a text space
    // whose y grows upward.
    m.Scale(1, -1);
    State.context->ConcatTransform(m);
    wxDouble px = x, py = y;
    // The inversion must follow ConcatTransform, which needs the matrix in its forward form.
    m.Invert();
    m.TransformPoint(&px, &py);
    State.context->DrawText(text, px, py);
    State.context->SetTransform(saved);
    return 1;
}

// Converts in place, x and y alternating, and truncates toward zero. With 816 by 1056 pixels over
// 8500 by -11000 units, the point 4250, -5500 becomes 408, 528. The 64-bit product keeps large
// coordinates from overflowing before the division.
int WXGC_ToDevicePoints(int *points, int count) {
    for (int i = 0; i < count; ++i) {
        points[2 * i] = int(int64_t(points[2 * i]) * State.pixels[0] / State.units[0]);
        points[2 * i + 1] = int(int64_t(points[2 * i + 1]) * State.pixels[1] / State.units[1]);
    }
    return 1;
}

int WXGC_Stroke(const PathElement *path, int count) {
    if (!State.context) return 0;
    const Matrix &m = GC.CTM;
    // The square root of the determinant is the CTM's mean scale, whatever its rotation. For a =
    // 2, d = -2 and no skew it is 2, so a LineWidth of 3 gives a pen of 6 device units.
    double scale = std::sqrt(std::fabs(double(m.a) * m.d - double(m.b) * m.c));
    double width = std::fabs(std::trunc(scale * GC.LineWidth));
    // Widths below 1, and NaN, which fails both comparisons, get a pen of 1. The upper bound keeps
    // the conversion to int within range.
    int pen = width >= 1 && width < 1e9 ? int(width) : 1;
    State.context->SetPen(wxPen(State.color, pen, wxPENSTYLE_SOLID));
    State.context->StrokePath(WXGC_BuildPath(path, count));
    return 1;
}

int WXGC_Fill(const PathElement *path, int count, int rule) {
    if (!State.context) return 0;
    State.context->FillPath(WXGC_BuildPath(path, count),
                            rule == kClipEvenOdd ? wxODDEVEN_RULE : wxWINDING_RULE);
    return 1;
}

int WXGC_Shading(const PSShading *shading) {
    Trace("INFO: WXGC_Shading ");
    // A shading turns antialiasing off, and a call with null puts back what the parameter asks
    // for. The result is 0 in both cases.
    ApplyAntialiasing(!shading && ParamAntialiasing != 0);
    return 0;
}

// The intersection of the clip's paths, each ended by its marker; what follows the last
// marker takes the rule.
int WXGC_Clip(const PathElement *path, int count, int rule) {
    Trace("INFO: WXGC_Clip ");
    if (!State.context) return 0;
    cairo_t *cairo = Cairo();
    // Cairo can only narrow a clip, so the old one is removed first; the new paths then replace it
    // instead of intersecting with it.
    cairo_reset_clip(cairo);
    CairoPathSink sink{cairo};
    auto clip = [&](int from, int to, int marker) {
        cairo_new_path(cairo);
        WalkPath(path, from, to, sink);
        cairo_set_fill_rule(cairo, marker == kClipEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                          : CAIRO_FILL_RULE_WINDING);
        // Intersects with the clip so far and empties the current path. An empty path clips
        // everything away, so a marker with no elements before it leaves nothing visible.
        cairo_clip(cairo);
    };
    int start = 0;
    for (int i = 0; i < count; ++i) {
        if (path[i].op != kClipNonZero && path[i].op != kClipEvenOdd) continue;
        clip(start, i, path[i].op);
        start = i + 1;
    }
    // With no elements at all, no clip is set and the whole surface stays open to drawing.
    if (start < count) clip(start, count, rule);
    cairo_new_path(cairo);
    return 1;
}

int WXGC_Image_Begin(ImageDesc *image, int, PSFileSlot **, unsigned char *palette) {
    Trace("INFO: WXGC_Image_Begin ");
    State.image = ImageState{};
    image->ImageFlags = 3;
    size_t width = size_t(std::max(image->Width, 0)), height = size_t(std::max(image->Height, 0));
    // Dividing the limit by height avoids a product that could overflow. An image refused here
    // leaves data null, so the later rows and Image_End return 0.
    if (width == 0 || height == 0 || width > INT32_MAX / 3 || width * 3 > kMaxImageBytes / height)
        return 0;
    ImageState &s = State.image;
    s.image.Create(int(width), int(height), true);
    if (!s.image.IsOk()) return 0;
    bool masked = image->ImageMask || image->ImageType == 4;
    if (masked) {
        s.image.SetAlpha();
        // Everything starts transparent, so rows that never arrive are not painted.
        memset(s.image.GetAlpha(), 0, width * height);
    }
    // The pointers are taken after Create and SetAlpha, once both buffers exist.
    s.data = s.image.GetData();
    s.alpha = masked ? s.image.GetAlpha() : nullptr;
    s.stride = width * 3;
    s.size = s.stride * height;
    s.palette = palette;
    return 0;
}

int WXGC_Image_Data(ImageDesc *image, const unsigned char *row, int bytes) {
    Trace("INFO: WXGC_Image_Data ");
    ImageState &s = State.image;
    if (!s.data || bytes < 0) return 0;
    // Rows beyond Height are accepted and ignored, since writing them would run past the buffers.
    if (s.rows >= image->Height) return 1;
    size_t width = size_t(image->Width), y = size_t(s.rows++);
    unsigned char *out = s.data + y * s.stride;
    unsigned char *alpha = s.alpha ? s.alpha + y * width : nullptr;
    size_t n = size_t(bytes);
    int components = image->ImageMask ? 1 : image->Space.Components[0];
    if (components > 1) {
        // Rows of several components are copied as three bytes a pixel, limited by both the row
        // and the image width. Pixels missing from a short row stay black, or transparent when
        // there is alpha.
        size_t pixels = std::min(n / 3, width);
        memcpy(out, row, pixels * 3);
        for (size_t x = 0; alpha && x < pixels; ++x)
            alpha[x] = image->RowMask && image->RowMask[x] ? 0 : 255;
        return 1;
    }
    int bits = std::clamp<int>(image->BitsPerComponent, 1, 8);
    unsigned mask = (1u << bits) - 1;
    for (size_t x = 0; x < width; ++x) {
        size_t bit = x * size_t(bits);
        if (bit / 8 >= n) break;
        // Samples are packed from the high bit down. With 4 bits, x = 2 starts at bit 8 and shifts
        // byte 1 right by 4, taking its high half; x = 3 starts at bit 12 and shifts by 0, taking
        // the low half.
        unsigned index = unsigned(row[bit / 8]) >> (8 - bits - bit % 8) & mask;
        // Entries are four bytes each, so index 5 starts at byte 20. The copy reverses blue,
        // green, red into the red, green, blue order of wxImage.
        const unsigned char *entry = s.palette + 4 * index;
        out[3 * x] = entry[2];
        out[3 * x + 1] = entry[1];
        out[3 * x + 2] = entry[0];
        // Imagemask rows paint their 0 samples (the engine inverts them for Polarity).
        if (alpha)
            alpha[x] =
                (image->ImageMask ? index != 0 : Image_MaskedIndex(*image, int(index))) ? 0 : 255;
    }
    return 1;
}

// The image's pixels over the unit cells of image space, sharp unless it interpolates.
void PaintImage(bool interpolate) {
    const ImageState &s = State.image;
    int width = s.image.GetWidth(), height = s.image.GetHeight();
    cairo_surface_t *surface = cairo_image_surface_create(
        s.alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    // Cairo asks for a flush before its pixels are touched directly, and for mark_dirty afterwards
    // so that it doesn't use stale copies.
    cairo_surface_flush(surface);
    unsigned char *bits = cairo_image_surface_get_data(surface);
    size_t stride = size_t(cairo_image_surface_get_stride(surface));
    for (size_t y = 0; y < size_t(height); ++y) {
        auto *out = reinterpret_cast<uint32_t *>(bits + y * stride);
        const unsigned char *in = s.data + y * s.stride;
        for (size_t x = 0; x < size_t(width); ++x, in += 3) {
            // Opaque pixels pack as alpha, red, green, blue in one native 32-bit word: 16, 32, 48
            // becomes 0xFF102030.
            uint32_t a = s.alpha ? s.alpha[y * size_t(width) + x] : 255;
            // premultiplied: alpha is 0 or 255
            out[x] = a ? 0xFF000000u | uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2] : 0;
        }
    }
    cairo_surface_mark_dirty(surface);
    cairo_t *cairo = Cairo();
    cairo_save(cairo);
    cairo_set_source_surface(cairo, surface, 0, 0);
    // The filter belongs to the source pattern, so it has to be set after cairo_set_source_surface
    // installs that pattern.
    cairo_pattern_set_filter(cairo_get_source(cairo),
                             interpolate ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    // The current path is not part of what cairo_save keeps, so anything left in it would be
    // filled together with the rectangle.
    cairo_new_path(cairo);
    cairo_rectangle(cairo, 0, 0, width, height);
    cairo_fill(cairo);
    cairo_restore(cairo);
    cairo_surface_destroy(surface);
}

int WXGC_Image_End(ImageDesc *image, unsigned char *, int, int, int) {
    Trace("INFO: CAIRO_Image_End ");
    ImageState &s = State.image;
    if (!s.data) {
        State.image = ImageState{};
        return 0;
    }
    Matrix inverse = image->ImageMatrix;
    // ImageMatrix maps user space to image space, so its inverse places the pixels. For a 100 by
    // 50 image with [100 0 0 -50 0 50], pixel corner 100, 50 goes to 1, 0 in the unit square. A
    // matrix that can't be inverted draws nothing, yet the call still returns 1.
    if (State.context && Matrix_InvertChecked(&inverse) == 0) {
        wxGraphicsContext &gc = *State.context;
        wxGraphicsMatrix saved = gc.GetTransform();
        wxGraphicsMatrix m = ToWx(GC.CTM); // image space, user space, then the device
        m.Concat(ToWx(inverse));
        gc.ConcatTransform(m);
        PaintImage(image->Interpolate != 0);
        gc.SetTransform(saved);
    }
    State.image = ImageState{};
    return 1;
}

int WXGC_Emphasize(PackedColor) {
    Trace("INFO: WXGC_Emphasize ");
    return 1;
}

int WXGC_SetIcon(float, float, const char *, int, int) {
    Trace("INFO: WXGC_SetIcon ");
    return 1;
}

const char *const WXGCDevices[] = {"Display", "Printer", nullptr};

} // namespace

// The entries are matched to DeviceDriver's fields by position, so a change of order or a new
// field there has to be repeated here. The registry tests AttachDC, SetParam and GetParam for null
// before calling them.
DeviceDriver WXGCDriver = {
    "WXGC",
    WXGCDevices[0],
    WXGCDevices,
    WXGC_AttachDC,
    WXGC_StartDoc,
    WXGC_EndDoc,
    WXGC_InitGraphics,
    WXGC_BeginPage,
    WXGC_EndPage,
    WXGC_SetParam,
    WXGC_GetParam,
    WXGC_SelectFont,
    WXGC_SetColor,
    WXGC_TextOut,
    WXGC_ToDevicePoints,
    WXGC_Stroke,
    WXGC_Fill,
    WXGC_Shading,
    WXGC_Clip,
    WXGC_Image_Begin,
    WXGC_Image_Data,
    WXGC_Image_End,
    WXGC_Emphasize,
    WXGC_SetIcon,
    nullptr,
    nullptr,
    &State,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    0,
};
