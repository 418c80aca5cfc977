// The Win32 driver's text: a device font becomes a GDI font of the current font's size,
// aspect, angle and slant, and its characters are placed where the engine's widths put them.
// Characters of successive TextOut calls on one baseline are collected and written by one
// ExtTextOut with an advance for each character; the stop points of the DVI reader get the
// pixel position of each character drawn.
#include "graphics/device_gdi_internal.h"
#include "graphics/graphics_internal.h"
#include "graphics/gstate.h"
#include "graphics/hooks.h"
#include "graphics/matrix.h"
#include "graphics/psgraph_state.h"
#include "graphics/text.h"
#include "kernel/kernel.h"
#include "platform/text_format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// The font selected by SelectFont, with the frame its text is placed in.
struct RealizedText {
    std::unique_ptr<gdi::Font> font;
    Matrix text = {1, 0, 0, 1, 0, 0}; // device points into the baseline frame
    float offset_x = 0, offset_y = 0; // added to every text origin
    float extend = 0;                 // a width-table entry times this is device units
    int16_t height = 0;               // em height in device units
    bool world = false;               // runs are drawn under xform
    gdi::XForm xform;
};

RealizedText Text;
TextRun Run;

// Axes whose normalised dot product passes this are skewed (float matrices leave about 1e-7
// in exact rotations).
constexpr double kSkewTolerance = 1e-6;
// The em at which a font's average character width is measured.
constexpr int32_t kMeasureEm = 1000;
// The trace lines of the deltas are broken after this many characters.
constexpr size_t kTraceLine = 64;
constexpr int kTraceText = 4; // the DVI trace bit of text output

// Rounding adds 0.5 and takes the integer below, so that negative coordinates (every y on a
// page) round to the nearest unit as positive ones do.
int32_t Round(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::floor(std::clamp(v + 0.5, -2e9, 2e9)));
}

// Half away from zero.
int32_t RoundAway(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::lround(std::clamp(v, -2e9, 2e9)));
}

// The run's characters for the log; zero bytes show as '.'.
std::string RunText() {
    std::string text;
    auto shown = [](int byte) { return char(byte ? byte : 0x2E); };
    for (int i = 0; i < Run.count; ++i) {
        if (Run.wide) {
            text += shown(Run.units[i] >> 8);
            text += shown(Run.units[i] & 0xFF);
        } else {
            text += shown(Run.bytes[i]);
        }
    }
    return text;
}

void TraceRun(int mode) {
    LogMessage(
        platform::format_text("XXFlush %d(%d,%d) ", mode, Run.origin_x, Run.origin_y).c_str(),
        RunText().c_str());
    std::string line;
    for (int i = 0; i < Run.count; ++i) {
        float gap = Run.gap[i + 1];
        line += platform::format_text("%d(%g+%g) ", Run.delta[i], double(Run.advance[i] - gap),
                                      double(gap));
        if (line.size() >= kTraceLine || i + 1 == Run.count) {
            LogMessage("XXFlush-Delta: ", line.c_str());
            line.clear();
        }
    }
}

// The world transform of the font about (x0, y0): SaveDC and the advanced mode with it set;
// false, with Graph_NT -1, when the context refuses it.
bool SetTextTransform(gdi::DC &dc, int32_t x0, int32_t y0, const char *prefix) {
    if (!Text.world || Win32_GraphNT() < 0) return false;
    gdi::SaveDC(dc);
    gdi::SetGraphicsMode(dc, gdi::GraphicsMode::Advanced);
    gdi::XForm x = Text.xform;
    x.dx = float(x0 - x0 * x.m11 - y0 * x.m21);
    x.dy = float(y0 - x0 * x.m12 - y0 * x.m22);
    if (gdi::SetWorldTransform(dc, x)) return true;
    LogMessage(prefix, "can't set World Transformations");
    Win32_GraphNT() = -1;
    gdi::SetGraphicsMode(dc, gdi::GraphicsMode::Compatible);
    gdi::RestoreDC(dc, -1);
    return false;
}

void ResetTextTransform(gdi::DC &dc) {
    gdi::SetWorldTransform(dc, {});
    gdi::SetGraphicsMode(dc, gdi::GraphicsMode::Compatible);
    gdi::RestoreDC(dc, -1);
}

// The pixel of a logical point.
gdi::Point Pixel(gdi::DC &dc, int32_t x, int32_t y) {
    gdi::Point p{x, y};
    gdi::LPtoDP(dc, &p, 1);
    return p;
}

// The height of the font in pixels, the extent of its stop points.
uint16_t StopExtent(gdi::DC &dc) {
    int32_t extent = std::abs(Pixel(dc, 0, Text.height).y - Pixel(dc, 0, 0).y);
    return uint16_t(std::min(extent, 0xFFFF));
}

// GDI's widths of the run's characters in the selected font; false when no call answers.
bool GdiWidths(gdi::DC &dc, int32_t *widths) {
    int32_t table[256];
    if (!Run.wide) {
        if (!gdi::GetCharWidth32A(dc, 0, 255, table) && !gdi::GetCharWidthA(dc, 0, 255, table))
            return false;
        for (int i = 0; i < Run.count; ++i)
            widths[i] = table[Run.bytes[i]];
        return true;
    }
    int block = -1;
    for (int i = 0; i < Run.count; ++i) {
        int high = Run.units[i] >> 8;
        if (high != block) {
            uint32_t first = uint32_t(high) << 8;
            if (!gdi::GetCharWidth32W(dc, first, first + 255, table) &&
                !gdi::GetCharWidthW(dc, first, first + 255, table))
                return false;
            block = high;
        }
        widths[i] = table[Run.units[i] & 0xFF];
    }
    return true;
}

bool WriteRun(gdi::DC &dc) {
    if (Run.wide) {
        return gdi::ExtTextOutW(dc, Run.origin_x, Run.origin_y, gdi::ETO_IGNORELANGUAGE, nullptr,
                                Run.units, Run.count, Run.delta);
    }
    return gdi::ExtTextOutA(dc, Run.origin_x, Run.origin_y, 0, nullptr,
                            reinterpret_cast<const char *>(Run.bytes), Run.count, Run.delta);
}

// The marks of the run's characters: the pixel each begins at and the one it ends at.
void RunMarks(gdi::DC &dc) {
    uint16_t extent = StopExtent(dc);
    int32_t x = Run.origin_x;
    for (int i = 0; i < Run.count; ++i) {
        if (Run.stop_index[i] >= 0 && Run.marks.hooks->drawn) {
            gdi::Point p = Pixel(dc, x, Run.origin_y);
            float gap = i + 1 < Run.count ? Run.gap[i + 1] : 0;
            gdi::Point q = Pixel(dc, int32_t(x + Run.delta[i] - gap), Run.origin_y);
            Run.marks.hooks->drawn(Run.marks.context, Run.stop_index[i], p.x, p.y, q.x, q.y,
                                   extent);
        }
        x += Run.delta[i];
    }
}

// Writes the pending run and empties it; next_gap becomes gap[0] of the next run.
void XXFlush(gdi::DC &dc, float next_gap) {
    if (Run.count == 0) return;
    int mode = Win32_TextOutMode();
    int32_t widths[kTextRunLength];
    if (mode == 2 && !GdiWidths(dc, widths)) {
        LogMessage("XXFlush-WARNING: ", Run.wide ? "GetCharWidthW failed. Use Accurate mode."
                                                 : "GetCharWidthA failed. Use Accurate mode.");
        mode = 1;
    }
    TextRun_Deltas(Run, mode, widths);
    if (Text.font) gdi::SelectFont(dc, *Text.font);
    bool collected =
        std::any_of(Run.stop_index, Run.stop_index + Run.count, [](int32_t k) { return k >= 0; });
    bool written = false;
    for (int attempt = 0; attempt < 2 && !written; ++attempt) {
        if (attempt > 0) gdi::GdiFlush();
        bool transformed = SetTextTransform(dc, Run.origin_x, Run.origin_y, "XXFlush-WARNING: ");
        written = WriteRun(dc);
        if (collected) RunMarks(dc);
        if (transformed) ResetTextTransform(dc);
    }
    if (!written) {
        LogMessage("XXFlush-ERROR: ",
                   platform::format_text("ExtTextOut(%x,%d,%d,0,NULL,%s,%d,<Delta>) -> %X ", 0,
                                         Run.origin_x, Run.origin_y, RunText().c_str(), Run.count,
                                         0)
                       .c_str());
    }
    if (!written || (*PageViewHook.traceState & kTraceText)) TraceRun(mode);
    Run.gap[0] = next_gap;
    Run.count = 0;
}

// The origin of text at a logical point.
void SetOrigin(float x, float y) {
    Run.origin_x = Round(x + Text.offset_x);
    Run.origin_y = Round(y + Text.offset_y);
}

// Characters of a font with widths join the pending run, each at the position the widths
// give; a character left of the run's last one or off its baseline starts a new run.
void BufferText(gdi::DC &dc, const FontID &font, float x, float y, const uint8_t *chars, int n,
                float extend) {
    float bx = x, by = y;
    Matrix_Transform(&Text.text, &bx, &by);
    const float x0 = bx;
    int32_t baseline = Round(by);
    if (Run.count > 0 &&
        (baseline != Run.baseline_y || bx + Run.advance[Run.count - 1] - Run.end_x <= 0)) {
        XXFlush(dc, 0);
    }
    Run.wide = font.CharMap16 ? 1 : 0;
    bool hooked = GlyphMarking.hooks && GlyphMarking.index;
    if (hooked) Run.marks = GlyphMarking;
    for (int i = 0; i < n; ++i) {
        if (Run.count == kTextRunLength) {
            LogMessage("WARNING: XXtextOut ", "flush too long string");
            XXFlush(dc, 0);
        }
        uint8_t code = chars[i];
        float w = float(font.Widths[code]) * extend;
        if (Run.count == 0) {
            // The character's own position: along the baseline from the call's point.
            float along = bx - x0;
            SetOrigin(x + along * Text.text.a, y + along * Text.text.c);
            Run.start_x = bx;
            Run.baseline_y = baseline;
        } else {
            float gap = bx - Run.end_x;
            Run.gap[Run.count] = gap;
            Run.advance[Run.count - 1] += gap;
        }
        if (font.CharMap16) {
            Run.units[Run.count] = font.CharMap16[code];
        } else {
            Run.bytes[Run.count] = font.CharMap8 ? font.CharMap8[code] : code;
        }
        Run.stop_index[Run.count] = hooked ? GlyphMarking.index[i] : -1;
        Run.advance[Run.count] = w;
        bx += w;
        Run.end_x = bx;
        ++Run.count;
    }
}

// Text of a font without widths goes out at once; its stop points are spaced by half the
// font's height.
void DrawText(gdi::DC &dc, const FontID &font, float x, float y, const uint8_t *chars, int n) {
    int32_t ox = Round(x + Text.offset_x), oy = Round(y + Text.offset_y);
    bool transformed = SetTextTransform(dc, ox, oy, "XXTextOut-WARNING: ");
    if (GlyphMarking.hooks && GlyphMarking.hooks->placed && GlyphMarking.index &&
        GlyphMarking.index[0] >= 0) {
        uint16_t extent = StopExtent(dc);
        for (int i = 0; i < n; ++i) {
            if (GlyphMarking.index[i] < 0) continue;
            gdi::Point p = Pixel(dc, ox + Text.height * i / 2, oy);
            GlyphMarking.hooks->placed(GlyphMarking.context, GlyphMarking.index[i], p.x, p.y,
                                       extent);
        }
    }
    if (font.CharMap16) {
        std::u16string units(size_t(n), u'\0');
        for (int i = 0; i < n; ++i)
            units[size_t(i)] = font.CharMap16[chars[i]];
        gdi::TextOutW(dc, ox, oy, units.data(), n);
    } else {
        std::string bytes(reinterpret_cast<const char *>(chars), size_t(n));
        if (font.CharMap8) {
            for (int i = 0; i < n; ++i)
                bytes[size_t(i)] = char(font.CharMap8[chars[i]]);
        }
        gdi::TextOutA(dc, ox, oy, bytes.data(), n);
    }
    if (transformed) ResetTextTransform(dc);
}

int XXTextOut(gdi::DC &dc, float x, float y, const char *chars, int n, float extend) {
    if (*PageViewHook.traceState & kTraceText) {
        LogMessage(
            platform::format_text("INFO: XXTextOut - hDC=0x%x, fx=%g, fy=%g, Extend=%g, Str=", 0,
                                  double(x), double(y), double(extend))
                .c_str(),
            std::string(chars, size_t(std::max(n, 0))).c_str());
    }
    const FontID *font = GC.Font;
    if (!Text.font || !font || n <= 0) return n;
    gdi::SelectFont(dc, *Text.font);
    const uint8_t *codes = reinterpret_cast<const uint8_t *>(chars);
    bool hooked = GlyphMarking.hooks && GlyphMarking.index;
    if (font->Widths && (Win32_TextOutMode() != 0 || hooked)) {
        BufferText(dc, *font, x, y, codes, n, extend);
    } else {
        DrawText(dc, *font, x, y, codes, n);
    }
    return n;
}

// The average character width of a face at an em of 1000; 0 when no context can measure it.
int32_t MeasureAverageWidth(const gdi::LogFont &shape) {
    gdi::DCPtr memory = gdi::CreateImageDC(1, 1, 96);
    gdi::LogFont logfont = shape;
    logfont.height = -kMeasureEm;
    logfont.width = 0;
    logfont.escapement = 0;
    std::unique_ptr<gdi::Font> font = memory ? gdi::CreateFontIndirect(logfont) : nullptr;
    gdi::TextMetric metric;
    if (!font || (gdi::SelectFont(*memory, *font), !gdi::GetTextMetrics(*memory, &metric))) {
        LogMessage("Can't determine average width of font:", shape.face_name.c_str());
        return 0;
    }
    return metric.ave_char_width;
}

// Builds the GDI font of the current font: its em size, aspect and angle in device units, a
// world transform for slanted and mirrored fonts where the context takes one.
bool Win32_RealizeFont() {
    FontID *id = GC.Font;
    if (!id) return false;
    float ex_x = 1000, ex_y = 0, ey_x = 0, ey_y = 1000;
    Matrix_DTransform(&GC.FontMatrix, &ex_x, &ex_y);
    Matrix_DTransform(&GC.CTM, &ex_x, &ex_y);
    Matrix_DTransform(&GC.FontMatrix, &ey_x, &ey_y);
    Matrix_DTransform(&GC.CTM, &ey_x, &ey_y);
    double len = std::hypot(double(ex_x), double(ex_y));
    double cross = double(ex_x) * ey_y - double(ex_y) * ey_x;
    double h = len > 0 ? std::fabs(cross) / len : 0;
    double theta = std::atan2(double(ex_y), double(ex_x));
    double escapement = theta * 180 / M_PI * 10;
    float c = float(std::cos(theta)), s = float(std::sin(theta));
    float ox = GC.FontMatrix.tx, oy = GC.FontMatrix.ty;
    Matrix_DTransform(&GC.CTM, &ox, &oy);
    Text.text = {c, -s, s, c, ox, oy};
    Text.offset_x = ox, Text.offset_y = oy;

    double ey_len = std::hypot(double(ey_x), double(ey_y));
    double dot = double(ex_x) * ey_x + double(ex_y) * ey_y;
    bool skewed = len > 0 && ey_len > 0 && std::fabs(dot) / (len * ey_len) > kSkewTolerance;
    bool mirrored = cross < 0;
    Text.world = false;
    int &graph_nt = Win32_GraphNT();
    if (graph_nt >= 0 && (skewed || mirrored) && len > 0 && h > 0) {
        // Glyphs of em len x h drawn unrotated, then mapped onto the font's own axes.
        Matrix m;
        Matrix_Identity(&m);
        Matrix_Concat(&m, &GC.CTM);
        Matrix_Concat(&m, &GC.FontMatrix);
        Matrix em = {float(len / 1000), 0, 0, float(h / 1000), 0, 0};
        Matrix_Invert(&em);
        Matrix_Concat(&m, &em);
        Text.xform = {m.a, m.b, m.c, m.d, 0, 0};
        gdi::DC *dc = Win32_Context();
        if (graph_nt == 0 && dc) {
            gdi::SaveDC(*dc);
            gdi::SetGraphicsMode(*dc, gdi::GraphicsMode::Advanced);
            graph_nt = gdi::SetWorldTransform(*dc, Text.xform) ? 1 : -1;
            gdi::SetGraphicsMode(*dc, gdi::GraphicsMode::Compatible);
            gdi::RestoreDC(*dc, -1);
        }
        if (graph_nt == 1) {
            Text.world = true;
            escapement = 0;
        }
    }
    Text.extend = float(len / 65536);
    Text.height = int16_t(std::clamp(h, -32768.0, 32767.0));

    gdi::LogFont logfont;
    logfont.weight = id->Device[1];
    logfont.italic = uint8_t(id->Device[2]);
    logfont.char_set = uint8_t(id->Device[3]);
    logfont.out_precision = uint8_t(id->Device[4]);
    logfont.clip_precision = uint8_t(id->Device[5]);
    logfont.quality = uint8_t(id->Device[6]);
    logfont.pitch_and_family = uint8_t(id->Device[7]);
    logfont.face_name = id->FaceName ? id->FaceName : "";
    if (skewed && !Text.world) logfont.italic = 1;
    if (id->Device[0] == 0) id->Device[0] = MeasureAverageWidth(logfont);
    logfont.height = -int32_t(std::min(h, 2e9));
    logfont.width = int32_t(std::min(double(id->Device[0]) * len / 1000, 2e9));
    // The layer's escapement turns counterclockwise on the page, as the angle does in device
    // space (y up).
    logfont.escapement = int32_t(escapement);
    logfont.orientation = 0;
    Text.font = gdi::CreateFontIndirect(logfont);
    if (gdi::DC *dc = Win32_Context(); dc && Text.font) gdi::SelectFont(*dc, *Text.font);
    return bool(Text.font);
}

} // namespace

void TextRun_Deltas(TextRun &run, int mode, const int32_t *gdi_widths) {
    int n = run.count;
    if (mode == 2 && !gdi_widths) mode = 1;
    if (mode == 1) {
        double sum = 0;
        int32_t previous = 0;
        for (int i = 0; i < n; ++i) {
            sum += run.advance[i];
            int32_t reached = Round(sum);
            run.delta[i] = reached - previous;
            previous = reached;
        }
    } else if (mode == 2) {
        run.gap[n] = 0;
        double wanted = 0, natural = 0, spaces = 0;
        for (int i = 0; i < n; ++i) {
            run.delta[i] = gdi_widths[i];
            natural += run.delta[i];
            wanted += run.advance[i];
        }
        for (int i = 0; i < n; ++i) {
            float gap = run.gap[i + 1];
            if (gap >= run.advance[i] / 10) {
                spaces += gap;
            } else if (gap <= -1) {
                natural += RoundAway(run.advance[i]) - run.delta[i];
            }
        }
        double ratio = spaces >= 1 ? (wanted - natural) / spaces : 1;
        for (int i = 0; i < n; ++i) {
            float gap = run.gap[i + 1];
            if (gap >= run.advance[i] / 10) {
                run.delta[i] = int32_t(std::clamp(run.delta[i] + gap * ratio + 0.5, -2e9, 2e9));
            } else if (gap <= -1) {
                run.delta[i] = RoundAway(run.advance[i]);
            }
        }
    } else {
        for (int i = 0; i < n; ++i)
            run.delta[i] = Round(run.advance[i]);
    }
    run.delta[n] = 0;
}

int Win32_SelectFont() {
    Win32_FlushText();
    Win32_RealizeFont();
    return 1;
}

int Win32_TextOut(float x, float y, const char *chars, int length, float, float) {
    if (gdi::DC *dc = Win32_Context()) XXTextOut(*dc, x, y, chars, length, Text.extend);
    return 1;
}

void Win32_FlushText() {
    if (gdi::DC *dc = Win32_Context()) {
        XXFlush(*dc, 0);
    } else {
        Win32_DropText();
    }
}

void Win32_DropText() {
    Run.count = 0;
    Run.gap[0] = 0;
}
