// Drawing a DVI page through the graphics engine: the draw actions of the page interpreter
// gather characters into strings shown in one call each, select the PostScript fonts of TeX
// fonts, draw rules through "rectfill*", and run the page prologue, specials and epilogue.
#include "dvi/document/dvi_internal.h"
#include "fonts/fonts.h"
#include "graphics/graphics.h"
#include "kernel/operands.h"
#include "kernel/restricted.h"
#include "platform/files.h"

#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kStringGap = 1024; // DVI units a string continues across
constexpr int kTraceFontNames = 127;

constexpr DviPendingString &Pending = Dvi.draw.pending;
constexpr TeXFontRecord *&SelectedFont = Dvi.draw.selectedFont;
constexpr int32_t &SelectedScale = Dvi.draw.selectedScale;

float DeviceH(int32_t h) {
    return float(h) / float(Drawing.d);
}
float DeviceV(int32_t v) {
    return float(v) / float(Drawing.e);
}

// Whether the current device has a grid of pixels; on one without (an export) rules keep their
// sizes and PDF and PostScript pages their baselines.
bool DeviceHasPixels() {
    Matrix pixels;
    return GC.Dev && GC.Dev->PixelMatrix && GC.Dev->PixelMatrix(&pixels);
}

// An SVG page is laid on the pixels of 144 dpi (half points): its renderers then draw the
// glyphs' bottom rows and the rules crisp there and at 288 dpi, on the pixels dvipng puts them on
// (on whole points a line could sit two pixels off at 144 dpi, and a 0.4 pt rule straddled two
// pixel rows).
constexpr float kSvgPixelDpi = 144;

bool SvgWriting() {
    return WriterHook->svgWriting && WriterHook->svgWriting();
}

// The size in device units of the pixels the page's baselines and rules lie on: the device's,
// or those of 144 dpi on an SVG page; 0 on a PDF or PostScript page, which keeps its exact
// positions.
float PagePixel() {
    if (SvgWriting()) return 1000 / kSvgPixelDpi;
    if (!DeviceHasPixels()) return 0;
    return 1000 / (PageViewHook.layout->dpi * *PageViewHook.zoom);
}

// A baseline on a whole pixel of the page. On the screen a glyph's last row above the baseline
// lies on the pixel row nearest to it, as dvipng puts it, so the baseline is one pixel lower (the
// device's y runs up); elsewhere (dvi-render, SVG) it is the nearest boundary.
float PixelBaseline(float x, float y) {
    float pixel = PagePixel();
    if (pixel == 0) return y;
    float dx = x, dy = y;
    Matrix_Transform(&GC.CTM, &dx, &dy);
    bool screen = *PageViewHook.drawingKind == 1;
    dy = (std::round(dy / pixel) - (screen ? 1 : 0)) * pixel;
    Matrix_ITransform(&GC.CTM, &dx, &dy);
    return dy;
}

// One side of a rule on whole device pixels: the corner on the nearest pixel boundary, the
// length rounded up to whole pixels (at least one).
void PixelSpan(float *corner, float *other, float pixel) {
    float length = std::fabs(*other - *corner) / pixel;
    float pixels = std::max(1.0f, std::ceil(length - 0.01f));
    float snapped = std::round(*corner / pixel) * pixel;
    *other = snapped + (*other >= *corner ? pixels : -pixels) * pixel;
    *corner = snapped;
}

// A page rule as DVI drivers rasterise one: on whole pixels of the page (PagePixel). x, y: its
// bottom left corner. False under a rotated page.
bool PixelRule(float pixel, float *x, float *y, float *width, float *height) {
    if (GC.CTM.b != 0 || GC.CTM.c != 0) return false;
    float x0 = *x, y0 = *y, x1 = *x + *width, y1 = *y - *height;
    Matrix_Transform(&GC.CTM, &x0, &y0);
    Matrix_Transform(&GC.CTM, &x1, &y1);
    PixelSpan(&x0, &x1, pixel);
    PixelSpan(&y0, &y1, pixel);
    if (SvgWriting()) { // dvipng's rows: the bottom one is the one below the boundary
        y0 -= pixel;
        y1 -= pixel;
    }
    Matrix_ITransform(&GC.CTM, &x0, &y0);
    Matrix_ITransform(&GC.CTM, &x1, &y1);
    *x = x0, *y = y0, *width = x1 - x0, *height = y0 - y1;
    return true;
}

// An executable name, as a procedure's body holds it.
PSObject Word(const char *name) {
    return PS_makename(PS_nameid(name, kPSNameCopy), true);
}

// The pending string as objects of the procedure the scanner collects (what a document draws
// between "ps: {" and "ps: }", as psfrag's labels): its font found and scaled, then moveto and
// show, so that it is drawn wherever and as often as the procedure runs.
void CollectString() {
    const PSObject *find = kernel::host_procedure(".dvihost", "findDVIfont");
    PSObject matrix = PS_newarray(6), text = PS_newstring(Pending.count);
    if (!find || PS_type(matrix) != kArrayType || PS_type(text) != kStringType) return;
    float size = DeviceV(Pending.scale);
    const float values[6] = {size, 0, 0, -size, 0, 0};
    for (int i = 0; i < 6; ++i)
        matrix.value.array[i] = PS_makereal(values[i]);
    memcpy(text.value.string, Pending.chars, size_t(Pending.count));
    const PSObject objects[] = {PS_makename(PS_nameid(Pending.font->name, kPSNameCopy), false),
                                *find,
                                Word("exec"),
                                matrix,
                                Word("makefont"),
                                Word("setfont"),
                                PS_makereal(DeviceH(Pending.start)),
                                PS_makereal(DeviceV(Pending.v)),
                                Word("moveto"),
                                text,
                                Word("show")};
    for (const PSObject &object : objects)
        if (ps::push_object(object)) {
            LogMessage("ERROR: ", "No room for the text of a procedure the page collects");
            return;
        }
}

void StartString(TeXFontRecord *font, int32_t scale, int32_t h, int32_t v) {
    Pending.font = font;
    Pending.scale = scale;
    Pending.start = Pending.pen = h;
    Pending.v = v;
    Pending.count = 0;
}

// The hooks of a draw scan.
void BeginPage(void *, const int32_t counts[10]) {
    DVI_Background_Special(Drawing.document, Drawing.page, counts[0]);
}

void SetChar(void *, TeXFontRecord *font, int32_t scale, int32_t code, int32_t codePage, int32_t h,
             int32_t v, int) {
    if (font->localFonts) return; // a virtual character: its packet's characters come next
    if (codePage != 0) return;    // no 8-bit code of a PostScript font
    if (DVI_Pdf_Form_Mark({font, scale, code, codePage, h, v, 0, 0})) return;
    int32_t c = code;
    if (Dvi.kept.pageView.addStopPoints)
        Dvi.kept.pageView.addStopPoints(font, scale, &c, 1, codePage, h, v);
    else
        DVI_Set_Chars(font, scale, &c, 1, codePage, h, v, -1, v);
    Drawing.specialX = Drawing.specialY = kNoSpecialPosition;
}

void SetRule(void *, int32_t h, int32_t v, int32_t height, int32_t width, int depth) {
    if (DVI_Pdf_Form_Mark({nullptr, 0, 0, 0, h, v, height, width})) return;
    // A page's rule lies on whole pixels of the page (under a rotated page on a device with
    // pixels it is rounded up to whole user-space units); a VF rule, and any rule of a PDF or
    // PostScript page, keeps its size.
    int32_t d = Drawing.d, e = Drawing.e;
    float pixel = PagePixel();
    if (depth > 0 || pixel == 0 || SvgWriting()) DVI_Set_String(); // a file keeps the page's order
    if (depth > 0 || pixel == 0) {
        DVI_Rule(DeviceH(h), DeviceV(v), DeviceH(width), DeviceV(height));
    } else {
        float x = DeviceH(h), y = DeviceV(v), ruleWidth = DeviceH(width),
              ruleHeight = DeviceV(height);
        if (width > 0 && height > 0 && !PixelRule(pixel, &x, &y, &ruleWidth, &ruleHeight) &&
            !SvgWriting()) {
            ruleWidth = float((int64_t(width) + d - 1) / d);
            ruleHeight = float((int64_t(height) + e - 1) / e);
        }
        DVI_Rule(x, y, ruleWidth, ruleHeight);
    }
    Drawing.specialX = Drawing.specialY = kNoSpecialPosition;
}

void Special(void *, int32_t offset, const char *text, int32_t, int32_t h, int32_t v) {
    if (text[0] == ':' || text[0] == ';') { // a compact source special: it draws nothing
        DVI_Compact_Source_Special(offset, text);
        return;
    }
    DVI_Set_String();
    SelectedFont = nullptr;
    Drawing.specialH = h;
    Drawing.specialV = v;
    DVI_Special(Drawing.document, offset, text, h, v, Drawing.d, Drawing.e);
    ++Drawing.specials;
    if (Drawing.specials == 1 && !Drawing.marked && Drawing.background[0] &&
        Drawing.background != Drawing.paintedBackground) {
        LogMessage("Fill Background with Color: ", Drawing.background.c_str());
        DVI_Fill_Background(Drawing.background.c_str());
        Drawing.paintedBackground = Drawing.background;
    }
}

void EndPage(void *, int32_t h, int32_t v) {
    DVI_Set_String();
    DVI_End_Of_Page(Drawing.document, Drawing.page, h, v);
}

void RunFull(void *) {
    DVI_Set_String();
}

} // namespace

void DVI_Draw_Mark(const DviMark &mark) {
    if (mark.font)
        SetChar(nullptr, mark.font, mark.scale, mark.code, mark.codePage, mark.h, mark.v, 0);
    else
        SetRule(nullptr, mark.h, mark.v, mark.height, mark.width, 0);
}

int32_t DVI_Set_Chars(TeXFontRecord *font, int32_t scale, const int32_t *chars, int32_t count,
                      int32_t codePage, int32_t h, int32_t v, int32_t stop, int32_t) {
    if (!font) {
        LogMessage("ERROR: There is no current DVI font");
        return h;
    }
    if (*PageViewHook.traceState & 2) {
        std::string text = std::string(font->name) + " -> ";
        for (int32_t i = 0; i < count && int(text.size()) < kTraceFontNames; ++i)
            text += char(chars[i]);
        LogMessage("Fonts: ", text.c_str());
    }
    int32_t gap = h - Pending.pen;
    if (Pending.count == 0 || font != Pending.font || scale != Pending.scale || v != Pending.v ||
        gap > kStringGap || gap < -kStringGap) {
        if (Pending.count > 0 && (*PageViewHook.traceState & 2) &&
            (gap > kStringGap || gap < -kStringGap))
            LogMessage("Split Char String At X Delta =", std::to_string(gap).c_str());
        DVI_Set_String();
        StartString(font, scale, h, v);
    }
    Pending.pen = h;
    int32_t advanced = 0;
    for (int32_t i = 0; i < count; ++i) {
        int32_t code = chars[i] & 0xFF;
        if (Pending.count >= kDviPendingMax) {
            Pending.pen += advanced;
            advanced = 0;
            DVI_Set_String();
            StartString(font, scale, Pending.pen, v);
        }
        Pending.chars[Pending.count] = uint8_t(code);
        Pending.stops[Pending.count] = stop >= 0 ? stop + i : -1;
        ++Pending.count;
        advanced += DVI_Char_Width(font, scale, code, codePage);
        if (font->widths && font->widths[code] <= 1) {
            if (*PageViewHook.traceState & 2)
                LogMessage("WARNING: Split glyph stream after ZERO width character in font: ",
                           font->name);
            Pending.pen += advanced;
            advanced = 0;
            DVI_Set_String();
            StartString(font, scale, Pending.pen, v);
        }
    }
    Pending.pen += advanced;
    return Pending.pen;
}

void DVI_Set_String() {
    if (Pending.count == 0 || !Pending.font) {
        Pending.count = 0;
        return;
    }
    if (PSProcLevel > 0) { // a procedure collected: the string joins its body
        CollectString();
        Pending.count = 0;
        return;
    }
    if (Pending.font != SelectedFont || Pending.scale != SelectedScale) {
        DVI_Select_Font(Pending.font, DeviceV(Pending.scale));
        SelectedFont = Pending.font;
        SelectedScale = Drawing.fontScale = Pending.scale;
    }
    if (Pending.font->psFont) {
        float x = DeviceH(Pending.start), y = PixelBaseline(x, DeviceV(Pending.v));
        uint32_t active = DVI_Anchor_Text_Begin(y);
        // A link's text gathers the TFM boxes of its characters, as dvipdfmx's link boxes do,
        // in place of the glyphs' box the show would add.
        uint32_t textSlots = uint32_t(BBoxActive);
        int32_t height = 0, depth = 0;
        if (textSlots != active) {
            for (int32_t i = 0; i < Pending.count; ++i) {
                height = std::max(height, Pending.font->heightFixWords[Pending.chars[i]]);
                depth = std::max(depth, Pending.font->depthFixWords[Pending.chars[i]]);
            }
        }
        bool metricBox = height > 0 || depth > 0;
        if (metricBox) BBoxActive = 0;
        void *context = Dvi.kept.pageView.glyphMarks && Dvi.kept.pageView.glyphContext
                            ? Dvi.kept.pageView.glyphContext()
                            : nullptr;
        GlyphMarks marks = {Dvi.kept.pageView.glyphMarks, context, Pending.stops};
        PS_APPshow(x, y, Pending.chars, Pending.count, DeviceH(Pending.pen - Pending.start),
                   context ? &marks : nullptr);
        if (metricBox) {
            BBoxActive = int32_t(textSlots);
            float x1 = DeviceH(Pending.pen);
            float top = y - DeviceV(int32_t((int64_t(height) * Pending.scale) >> 20));
            float bottom = y + DeviceV(int32_t((int64_t(depth) * Pending.scale) >> 20));
            const float corners[4][2] = {{x, top}, {x1, top}, {x1, bottom}, {x, bottom}};
            for (const auto &corner : corners) {
                float dx = corner[0], dy = corner[1];
                Matrix_Transform(&GC.CTM, &dx, &dy);
                BBox_AddPoint(dx, dy);
            }
        }
        DVI_Anchor_Text_End(active);
        Drawing.marked = true;
    }
    if (*PageViewHook.traceState & 4)
        LogMessage("String: ",
                   std::string(reinterpret_cast<const char *>(Pending.chars), size_t(Pending.count))
                       .c_str());
    Pending.count = 0;
}

int32_t DVI_Drawn_Page() {
    return Drawing.document ? Drawing.page : -1;
}

void DVI_Select_Font(TeXFontRecord *font, float size) {
    if (!font->psFont) {
        FontID *before = GC.Font;
        GC.Font = nullptr;
        int32_t count = ps::operand_count();
        DVI_Run_Host(".dvisetfont", {PS_makename(PS_nameid(font->name, kPSNameCopy), false)});
        if (ps::operand_count() > count) ps::pop_to(count);
        if (!GC.Font) {
            GC.Font = before;
            return;
        }
        font->psFont = GC.Font;
        const Matrix &m = GC.FontMatrix;
        float values[6] = {m.a, m.b, m.c, m.d, m.tx, m.ty};
        memcpy(font->fontMatrix, values, sizeof values);
    }
    const float *f = font->fontMatrix;
    Matrix m = {f[0] * size, -f[1] * size, f[2] * size, -f[3] * size, f[4] * size, -f[5] * size};
    PS_APPsetfont(font->psFont, m);
}

void DVI_Rule(float x, float y, float width, float height) {
    Drawing.marked = true;
    if (width <= 0 || height <= 0) return;
    if (PSProcLevel > 0) { // a page collected as a procedure: the rule joins its body
        char text[96];
        snprintf(text, sizeof text, "%.9g %.9g %.9g %.9g rectfill*", x, y, width, -height);
        if (PSNameId error = PS_runstringpart(text, 1))
            LogFormat("ERROR: ", "%s in the page's PostScript: %s", PS_nametext(error), text);
        return;
    }
    DVI_Run_Host("rectfill*",
                 {PS_makereal(x), PS_makereal(y), PS_makereal(width), PS_makereal(-height)});
}

int DVI_Draw_Page(DviDocument *document, int32_t page, int32_t originH, int32_t originV, int32_t d,
                  int32_t e) {
    DVI_Reread_Changed(document);
    if (!document || page < 0 || page >= document->totalPages || !document->pageOffsets) return 0;
    FILE *file = nullptr; // the engine's pages are read from its buffer
    if (document->engineBuffer) {
        DVI_Take_In_Engine_Pages(document);
    } else if (!(file = platform::open_regular_file(document->path))) {
        LogMessage("ERROR: Can't open DVI-file: ", document->path);
        return 0;
    }
    DviSavedReader savedReader;
    DVI_Save_Reader(&savedReader);
    DviDrawState saved = Drawing;
    FILE *savedFile = document->file;
    int32_t savedPage = document->currentPage;
    document->file = file;
    document->currentPage = page;
    DVI_Prescan_Color_Stacks(document, page);
    int32_t maxChars = 4;
    if (GC.Dev && GC.Dev->GetParam) GC.Dev->GetParam("MaxChars", &maxChars);
    DviActions actions = {nullptr, BeginPage, SetChar, SetRule, Special,
                          EndPage, maxChars,  RunFull, false};
    int result = 0;
    // The whole page runs as document code: what the document planted for the host's
    // procedures, fonts or graphics state runs restricted whoever calls it; and the graphics
    // state it set (a transfer function, a colour space's tint transform) ends with the page.
    kernel::DocumentRun run(kernel::DocumentRun::kShareStacks, document->path);
    int saves = PSSaveLevel();
    int32_t gsaves = GSaveDepth;
    PS_gsave();
    // The page runs in TeXDict, where the document's headers left their procedures.
    int32_t dicts = PSDictCount;
    DVI_Run("TeXDict begin");
    for (int pass = 0; pass < 2; ++pass) {
        Drawing = DviDrawState();
        Drawing.document = document;
        Drawing.page = page;
        Drawing.d = d > 0 ? d : 1;
        Drawing.e = e > 0 ? e : 1;
        Drawing.originH = originH;
        Drawing.originV = originV;
        Pending.count = 0;
        SelectedFont = nullptr;
        result = 0;
        if (DVI_Seek(file, document->engineBuffer, document->pageOffsets[page]))
            result = DVI_Interpret_Page(document, originH, originV, &actions);
        if (!result || Drawing.background.empty() ||
            Drawing.background == Drawing.paintedBackground || pass > 0)
            break;
        LogMessage("WARNING: Redraw Page for rescanned Background: ", Drawing.background.c_str());
    }
    // A save the page left open ends with it: grestore stops at its level.
    if (PSSaveLevel() > saves && PS_restore(saves, 1))
        LogMessage("ERROR: The page's save can't be undone: ", document->path);
    while (PSDictCount > dicts)
        if (PS_end()) break;
    while (GSaveDepth > gsaves)
        if (PS_grestore() != 1) break;
    if (file) fclose(file);
    document->file = savedFile;
    document->currentPage = savedPage;
    Drawing = saved;
    DVI_Restore_Reader(&savedReader);
    return result;
}
