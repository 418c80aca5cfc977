// Text: fonts matched through fontconfig, measured through FreeType, and drawn as glyphs by
// cairo, placed at GDI's origin and advances.
#include "platform/gdi/gdi_internal.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <mutex>
#include <unordered_map>

namespace gdi {

// A LOGFONT with the face that fontconfig chose and the metrics GDI answers, in font units.
class RealizedFont {
  public:
    // Owns both cairo handles, so instances are passed by shared_ptr; a plain copy would destroy
    // the handles twice.
    ~RealizedFont() {
        if (measure) cairo_scaled_font_destroy(measure);
        if (face) cairo_font_face_destroy(face);
    }
    LogFont logfont;
    std::string family;
    cairo_font_face_t *face = nullptr;
    cairo_scaled_font_t *measure = nullptr; // at the em of one unit, for FreeType's face
    // Realize() puts 1000 in place of a zero units_per_em, so to_logical() can divide by it.
    // Descent is positive below the baseline.
    double units_per_em = 1000, ascent = 0, descent = 0, average = 0, maximum = 0;
    double em = 0;      // logical units
    // Applies to advances and glyph widths but not to heights.
    double stretch = 1; // horizontal scale of the LOGFONT's width
    // Follows the character set that was asked for, not the face that was found.
    bool symbol = false;

    // For example, 1000 font units at an em of 20 with 2000 units per em are 10 logical units.
    double to_logical(double font_units) const { return font_units * em / units_per_em; }
};

namespace {

// The em of a LOGFONT height of 0.
constexpr double kDefaultEm = 12;
// Negative, so Realize() takes it as the em itself and not as the cell height.
constexpr int32_t kStockHeight = -16;

// Windows-1252 in 0x80..0x9F; the other bytes are Latin-1.
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Fontconfig answers the nearest face, so an unknown name still gives a font. Null means no match
// at all or a face that FreeType could not open.
std::shared_ptr<const RealizedFont> Realize(const LogFont &logfont) {
    static std::once_flag started;
    std::call_once(started, [] { FcInit(); });
    FcPattern *pattern = logfont.face_name.empty()
                             ? FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif"))
                             : FcPatternCreate();
    if (!logfont.face_name.empty()) {
        FcPatternAddString(pattern, FC_FAMILY,
                           reinterpret_cast<const FcChar8 *>(logfont.face_name.c_str()));
    }
    // A weight of 0 or less means normal, 400, and larger ones stop at 1000. Fontconfig has its
    // own scale, hence the conversion.
    int weight = logfont.weight > 0 ? std::min(logfont.weight, 1000) : 400;
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
    FcPatternAddInteger(pattern, FC_SLANT, logfont.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // FcFontMatch expects both substitutions to have been made: first the configured aliases and
    // rules, then defaults for whatever is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    auto font = std::make_shared<RealizedFont>();
    font->logfont = logfont;
    FcChar8 *family = nullptr;
    // The string belongs to the match, so it is copied before the match is destroyed.
    if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
        font->family = reinterpret_cast<const char *>(family);
    }
    font->face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    cairo_matrix_t unit, identity;
    cairo_matrix_init_identity(&unit);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t *options = cairo_font_options_create();
    // The size does not matter, because the metrics are read in font units; the scaled font is
    // there to give access to FreeType's face.
    font->measure = cairo_scaled_font_create(font->face, &unit, &identity, options);
    cairo_font_options_destroy(options);
    // The face stays locked while its tables and glyphs are read, and Glyphs() locks it again
    // later, so it must be unlocked before the font is handed out.
    FT_Face ft = cairo_ft_scaled_font_lock_face(font->measure);
    if (!ft) return nullptr;
    font->units_per_em = ft->units_per_EM ? ft->units_per_EM : 1000;
    auto *os2 = static_cast<TT_OS2 *>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    // The Windows ascent and descent define the cell that GDI heights refer to. Version 0xFFFF is
    // how FreeType marks a missing OS/2 table.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        font->ascent = os2->usWinAscent;
        font->descent = os2->usWinDescent;
        font->average = os2->xAvgCharWidth;
    } else {
        font->ascent = ft->ascender;
        // FreeType's descender is negative below the baseline, unlike usWinDescent, so the sign is
        // turned.
        font->descent = -ft->descender;
        // Without the table, the width of x stands for the average. If there is no such glyph the
        // average stays 0 and the stretch stays 1.
        FT_UInt x = FT_Get_Char_Index(ft, 'x');
        if (x && FT_Load_Glyph(ft, x, FT_LOAD_NO_SCALE) == 0) {
            font->average = ft->glyph->metrics.horiAdvance;
        }
    }
    // Falls back to the bounding box so that the cell has a height to divide by.
    if (font->ascent + font->descent <= 0) {
        font->ascent = ft->bbox.yMax;
        font->descent = -ft->bbox.yMin;
    }
    font->maximum = ft->max_advance_width;
    font->symbol = logfont.char_set == SYMBOL_CHARSET;
    cairo_ft_scaled_font_unlock_face(font->measure);
    double cell = font->ascent + font->descent;
    // A negative height is the em, a positive one the whole cell. With ascent 1900, descent 500
    // and 2000 units per em, a height of 24 gives an em of 24 * 2000 / 2400 = 20.
    if (logfont.height < 0) {
        font->em = -double(logfont.height);
    } else if (logfont.height > 0 && cell > 0) {
        font->em = logfont.height * font->units_per_em / cell;
    } else {
        font->em = kDefaultEm;
    }
    // Needs the em set above. An average of 1000 units out of 2000 at em 20 is 10 logical units,
    // so a width of 5 stretches by 0.5. The sign of the width is ignored.
    double average = font->to_logical(font->average);
    if (logfont.width != 0 && average > 0) font->stretch = std::fabs(logfont.width) / average;
    return font;
}

// The selected font, else the stock font; null only when fontconfig has no face at all.
const RealizedFont *Current(DC &dc) {
    if (dc.state.font.realized) return dc.state.font.realized.get();
    // Realized once, at the first call without a selected font; the outcome is kept, even a null
    // one.
    static std::shared_ptr<const RealizedFont> stock = [] {
        LogFont logfont;
        logfont.height = kStockHeight;
        return Realize(logfont);
    }();
    return stock.get();
}

// Characters as Unicode code points: bytes through the font's character set, or UTF-16
// units as they are.
std::vector<uint32_t> FromBytes(const RealizedFont &font, const char *text, int count) {
    std::vector<uint32_t> codes(count);
    for (int i = 0; i < count; ++i) {
        // Goes through uint8_t because char may be signed, and a negative value would spoil the
        // ranges below. Byte 0x80 becomes 0x20AC, 0xE9 stays as it is, and in a symbol font 0x41
        // becomes 0xF041.
        uint8_t byte = uint8_t(text[i]);
        codes[i] = font.symbol                    ? 0xF000u + byte
                   : byte >= 0x80 && byte <= 0x9F ? kWindows1252[byte - 0x80]
                                                  : byte;
    }
    return codes;
}

// One code for each unit keeps the codes in step with the caller's dx array.
std::vector<uint32_t> FromUnits(const char16_t *text, int count) {
    return std::vector<uint32_t>(text, text + count);
}

// Glyph indexes and advances (logical units) of the codes.
void Glyphs(const RealizedFont &font, const std::vector<uint32_t> &codes,
            std::vector<unsigned long> *indexes, std::vector<double> *advances) {
    // If the face cannot be locked, every glyph is 0 with no advance. Otherwise a code the font
    // lacks takes glyph 0, the missing-glyph shape, along with that glyph's own advance.
    FT_Face ft = cairo_ft_scaled_font_lock_face(font.measure);
    indexes->resize(codes.size());
    advances->resize(codes.size());
    for (size_t i = 0; i < codes.size(); ++i) {
        FT_UInt index = ft ? FT_Get_Char_Index(ft, codes[i]) : 0;
        // A symbol font without the U+F000 block takes the byte itself.
        if (!index && ft && font.symbol) index = FT_Get_Char_Index(ft, codes[i] - 0xF000u);
        (*indexes)[i] = index;
        double advance = 0;
        // Unscaled loading gives the design advance without hinting, so widths grow evenly with
        // the em.
        if (ft && FT_Load_Glyph(ft, index, FT_LOAD_NO_SCALE) == 0) {
            advance = ft->glyph->metrics.horiAdvance;
        }
        (*advances)[i] = font.to_logical(advance) * font.stretch;
    }
    if (ft) cairo_ft_scaled_font_unlock_face(font.measure);
}

// The range includes both ends, so widths needs last - first + 1 entries. A range that is refused
// writes nothing.
bool CharWidths(DC &dc, uint32_t first, uint32_t last, int32_t *widths, bool bytes) {
    const RealizedFont *selected = Current(dc);
    if (!selected || last < first || (bytes && last > 255) || last > 0xFFFF) return false;
    const RealizedFont &font = *selected;
    std::vector<uint32_t> codes;
    for (uint32_t code = first; code <= last; ++code) {
        if (bytes) {
            // Each byte takes the same route as in ExtTextOutA, so the widths belong to the glyphs
            // that would be drawn.
            char byte = char(code);
            codes.push_back(FromBytes(font, &byte, 1)[0]);
        } else {
            codes.push_back(code);
        }
    }
    std::vector<unsigned long> indexes;
    std::vector<double> advances;
    Glyphs(font, codes, &indexes, &advances);
    // Each width is rounded by itself, whereas Draw() adds up unrounded advances: ten characters
    // of 7.4 answer 7 each, 70 in all, yet span 74 when drawn.
    for (size_t i = 0; i < advances.size(); ++i)
        widths[i] = int32_t(std::lround(advances[i]));
    return true;
}

// Selects the font at the matrix, unhinted, so that glyphs keep their outlines' advances.
void SetUnhintedFont(cairo_t *cairo, const RealizedFont &font, const cairo_matrix_t &matrix) {
    // The size, stretch and rotation all come from the matrix; the face has none of its own.
    cairo_set_font_face(cairo, font.face);
    cairo_set_font_matrix(cairo, &matrix);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cairo, options);
    cairo_font_options_destroy(options);
}

// The sign of the page mapping's y axis: -1 when logical y grows up the page.
double PageYDirection(const DC &dc) {
    const ContextState &s = dc.state;
    switch (s.map_mode) {
    case MapMode::Text:
        return 1;
    case MapMode::HiEnglish:
        return -1;
    case MapMode::Isotropic:
    case MapMode::Anisotropic:
        break;
    }
    // The axis flips when exactly one of the two extents is negative; two negative ones cancel
    // out.
    return (s.viewport_ext.y < 0) != (s.window_ext.y < 0) ? -1 : 1;
}

// Works in three steps: a matrix that shapes the glyphs, a device origin that honours the
// alignment, and a pen that walks the baseline. The glyph matrix has no translation, because each
// glyph's position carries it.
bool Draw(DC &dc, const RealizedFont &font, int32_t x, int32_t y,
          const std::vector<uint32_t> &codes, const int32_t *dx) {
    if (refused(Call::ExtTextOut)) return false;
    if (codes.empty()) return true;
    std::vector<unsigned long> indexes;
    std::vector<double> advances;
    Glyphs(font, codes, &indexes, &advances);

    cairo_matrix_t page = dc.transform();
    // Escapement is in tenths of a degree, counter-clockwise: 900 is a quarter turn, which in
    // compatible mode runs the baseline up the device.
    double angle = font.logfont.escapement / 10.0 * M_PI / 180;
    double c = std::cos(angle), s = std::sin(angle);
    double em = font.em;
    // Glyph space (cairo's, y down, one em) onto the device, and the device distance of one
    // logical unit along the baseline.
    cairo_matrix_t glyphs;
    double step_x, step_y;
    if (dc.state.graphics_mode == GraphicsMode::Advanced) {
        // Builds the baseline and down vectors in logical space, then sends them through the page
        // matrix, so rotation and shear reach the glyphs. With y growing upwards ydir is -1, which
        // cancels the page's flip and keeps letters upright.
        double ydir = PageYDirection(dc);
        double bx = c, by = -ydir * s, downx = s, downy = ydir * c;
        double xx = em * font.stretch * bx, yx = em * font.stretch * by;
        double xy = em * downx, yy = em * downy;
        cairo_matrix_init(&glyphs, page.xx * xx + page.xy * yx, page.yx * xx + page.yy * yx,
                          page.xx * xy + page.xy * yy, page.yx * xy + page.yy * yy, 0, 0);
        // Leaves out em and stretch: the advances are already in logical units with the stretch
        // included.
        step_x = page.xx * bx + page.xy * by;
        step_y = page.yx * bx + page.yy * by;
    } else {
        // Takes just the axis lengths of the page matrix, so text is scaled but neither turned nor
        // mirrored by it. Scales of 2 and -2 both give 2, and the escapement alone sets the
        // direction.
        double sx = std::hypot(page.xx, page.yx), sy = std::hypot(page.xy, page.yy);
        cairo_matrix_init(&glyphs, em * font.stretch * sx * c, -em * font.stretch * sx * s,
                          em * sy * s, em * sy * c, 0, 0);
        step_x = sx * c;
        step_y = -sx * s;
    }
    double ox = x, oy = y;
    cairo_matrix_transform_point(&page, &ox, &oy);
    // Align the text's top or bottom with the origin instead of its baseline.
    double shift = 0;
    // TA_BASELINE includes the bit of TA_BOTTOM, so it also serves as the mask for the vertical
    // choice.
    uint32_t vertical = dc.state.text_align & TA_BASELINE;
    // The shift is a fraction of the em along the glyphs' own down axis, so it follows rotated
    // text. An ascent of 1900 out of 2000 puts the baseline 0.95 em below the origin; TA_BOTTOM
    // raises it by the descent.
    if (vertical == TA_TOP) shift = font.ascent / font.units_per_em;
    if (vertical == TA_BOTTOM) shift = -font.descent / font.units_per_em;
    ox += glyphs.xy * shift;
    oy += glyphs.yy * shift;

    std::vector<cairo_glyph_t> placed(codes.size());
    double pen = 0;
    // The pen stays in logical units and each position is computed from the origin, so nothing is
    // rounded between glyphs. If dx is given it replaces the advances and needs an entry for each
    // code.
    for (size_t i = 0; i < codes.size(); ++i) {
        placed[i] = {indexes[i], ox + pen * step_x, oy + pen * step_y};
        pen += dx ? dx[i] : advances[i];
    }
    Color color = dc.state.text_color;
    draw_clipped(dc, [&](cairo_t *cairo) {
        SetUnhintedFont(cairo, font, glyphs);
        set_color(cairo, color);
        cairo_show_glyphs(cairo, placed.data(), int(placed.size()));
    });
    // A cairo context keeps its first error, so an earlier failure on it is reported here too.
    return cairo_status(dc.cairo) == CAIRO_STATUS_SUCCESS;
}

} // namespace

std::unique_ptr<Font> CreateFontIndirect(const LogFont &logfont) {
    std::shared_ptr<const RealizedFont> realized = Realize(logfont);
    if (!realized) return nullptr;
    return std::make_unique<Font>(Font{realized});
}

// The returned font keeps its realized face alive. It may hold none, and selecting it again then
// brings back the stock font.
Font SelectFont(DC &dc, const Font &font) {
    Font previous = dc.state.font;
    dc.state.font = font;
    return previous;
}

bool GetTextMetrics(DC &dc, TextMetric *metric) {
    const RealizedFont *selected = Current(dc);
    if (!selected) return false;
    const RealizedFont &font = *selected;
    metric->ascent = int32_t(std::lround(font.to_logical(font.ascent)));
    metric->descent = int32_t(std::lround(font.to_logical(font.descent)));
    // Added from the rounded parts so that the three agree: 15.4 and 4.4 give 15 + 4 = 19, though
    // the exact sum would round to 20.
    metric->height = metric->ascent + metric->descent;
    metric->ave_char_width = int32_t(std::lround(font.to_logical(font.average) * font.stretch));
    metric->max_char_width = int32_t(std::lround(font.to_logical(font.maximum) * font.stretch));
    return true;
}

// Answers the family that was matched, which can differ from the name in the LOGFONT.
std::string GetTextFace(DC &dc) {
    const RealizedFont *font = Current(dc);
    return font ? font->family : std::string();
}

bool GetCharWidth32A(DC &dc, uint32_t first, uint32_t last, int32_t *widths) {
    return !refused(Call::GetCharWidth32) && CharWidths(dc, first, last, widths, true);
}
bool GetCharWidthA(DC &dc, uint32_t first, uint32_t last, int32_t *widths) {
    return !refused(Call::GetCharWidth) && CharWidths(dc, first, last, widths, true);
}
bool GetCharWidth32W(DC &dc, uint32_t first, uint32_t last, int32_t *widths) {
    return !refused(Call::GetCharWidth32) && CharWidths(dc, first, last, widths, false);
}
bool GetCharWidthW(DC &dc, uint32_t first, uint32_t last, int32_t *widths) {
    return !refused(Call::GetCharWidth) && CharWidths(dc, first, last, widths, false);
}

bool TextOutA(DC &dc, int32_t x, int32_t y, const char *text, int count) {
    return ExtTextOutA(dc, x, y, 0, nullptr, text, count, nullptr);
}
bool TextOutW(DC &dc, int32_t x, int32_t y, const char16_t *text, int count) {
    return ExtTextOutW(dc, x, y, 0, nullptr, text, count, nullptr);
}
bool ExtTextOutA(DC &dc, int32_t x, int32_t y, uint32_t, const Rect *, const char *text, int count,
                 const int32_t *dx) {
    const RealizedFont *font = Current(dc);
    // The order matters: a negative count is turned away before FromBytes sizes a vector with it.
    return font && count >= 0 && Draw(dc, *font, x, y, FromBytes(*font, text, count), dx);
}
bool ExtTextOutW(DC &dc, int32_t x, int32_t y, uint32_t, const Rect *, const char16_t *text,
                 int count, const int32_t *dx) {
    const RealizedFont *font = Current(dc);
    return font && count >= 0 && Draw(dc, *font, x, y, FromUnits(text, count), dx);
}

bool GdiFlush() {
    return true;
}

namespace {

// The coverage masks of one font at one cell size.
struct CellMasks {
    // Holding a reference keeps the address in use, so the pointer comparison in DrawCells()
    // cannot take a new font for the old one.
    std::shared_ptr<const RealizedFont> font;
    int32_t width = 0, height = 0;
    std::unordered_map<char16_t, std::vector<uint8_t>> masks; // width × height bytes each
};

// Draws a character on first use and answers from the map afterwards. References into an
// unordered_map survive later insertions, so the result holds until DrawCells() clears the cache.
const std::vector<uint8_t> &CellMask(CellMasks &cache, char16_t unit) {
    auto found = cache.masks.find(unit);
    if (found != cache.masks.end()) return found->second;
    std::vector<uint8_t> &mask = cache.masks[unit];
    // Starts without coverage, so if the surface gives no pixels the character shows as
    // background.
    mask.assign(size_t(cache.width) * size_t(cache.height), 0);
    const RealizedFont &font = *cache.font;
    std::vector<unsigned long> indexes;
    std::vector<double> advances;
    Glyphs(font, {unit}, &indexes, &advances);
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, cache.width);
    cairo_surface_t *surface =
        cairo_image_surface_create(CAIRO_FORMAT_A8, cache.width, cache.height);
    cairo_t *cairo = cairo_create(surface);
    cairo_matrix_t matrix;
    cairo_matrix_init_scale(&matrix, font.em * font.stretch, font.em);
    SetUnhintedFont(cairo, font, matrix);
    // Puts the baseline one ascent below the top of the cell. Whatever reaches outside the cell is
    // cut off by the surface.
    cairo_glyph_t glyph = {indexes[0], 0, font.to_logical(font.ascent)};
    cairo_show_glyphs(cairo, &glyph, 1);
    cairo_destroy(cairo);
    cairo_surface_flush(surface);
    const uint8_t *data = cairo_image_surface_get_data(surface);
    // Copies row by row because cairo pads its rows: a width of 9 has a stride of 12, while the
    // mask is packed tightly.
    for (int32_t row = 0; row < cache.height && data; ++row)
        std::copy_n(data + size_t(row) * size_t(stride), cache.width,
                    mask.begin() + size_t(row) * size_t(cache.width));
    cairo_surface_destroy(surface);
    return mask;
}

// Mixes three 8-bit channels and leaves the top byte 0. Adding 127 rounds to the nearest: 255 over
// 0 at coverage 128 gives 32767 / 255 = 128. Coverage 0 and 255 return bg and fg exactly.
uint32_t Blend(uint32_t fg, uint32_t bg, uint32_t a) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t f = fg >> shift & 255, b = bg >> shift & 255;
        out |= ((f * a + b * (255 - a) + 127) / 255) << shift;
    }
    return out;
}

} // namespace

// Writes opaque cells straight into the image. x and y are pixels of that image; the page mapping
// and the selected clip are not consulted.
bool DrawCells(DC &dc, const Font &font, int32_t x, int32_t y, int32_t cellWidth,
               int32_t cellHeight, const char16_t *text, int count, Color fg, Color bg) {
    if (!dc.image || !font.realized || cellWidth <= 0 || cellHeight <= 0 || count < 0) return false;
    // Keeps one font at one cell size for all contexts, so a change of either starts the masks
    // afresh.
    static CellMasks cache;
    if (cache.font != font.realized || cache.width != cellWidth || cache.height != cellHeight) {
        cache.masks.clear();
        cache.font = font.realized;
        cache.width = cellWidth, cache.height = cellHeight;
    }
    dc.changed();
    // Cairo has to finish pending drawing before the pixels are touched directly, and must be told
    // of the change afterwards with mark_dirty.
    cairo_surface_flush(dc.image);
    uint8_t *data = cairo_image_surface_get_data(dc.image);
    size_t stride = size_t(cairo_image_surface_get_stride(dc.image));
    // A Color has red in its low byte, the pixels have it in bits 16 to 23: 0x0000FF becomes
    // 0xFF0000.
    uint32_t fgp = uint32_t(fg & 255) << 16 | (fg >> 8 & 255) << 8 | (fg >> 16 & 255);
    uint32_t bgp = uint32_t(bg & 255) << 16 | (bg >> 8 & 255) << 8 | (bg >> 16 & 255);
    int32_t y0 = std::max(y, 0), y1 = std::min(y + cellHeight, dc.height);
    for (int i = 0; i < count; ++i) {
        // Computed in 64 bits so that a long run cannot overflow. Cells left of the image are
        // skipped, and the first one beyond the right edge ends the run.
        int64_t left = int64_t(x) + int64_t(i) * cellWidth;
        if (left >= dc.width) break;
        if (left + cellWidth <= 0) continue;
        int32_t x0 = int32_t(std::max<int64_t>(left, 0));
        int32_t x1 = int32_t(std::min<int64_t>(left + cellWidth, dc.width));
        // A space needs no mask and is painted as plain background.
        bool blank = text[i] == ' ';
        const uint8_t *mask = blank ? nullptr : CellMask(cache, text[i]).data();
        for (int32_t row = y0; row < y1; ++row) {
            auto *pixels = reinterpret_cast<uint32_t *>(data + size_t(row) * stride);
            // Counts from the cell's own top, not from the clipped y0: with y = -3, image row 0
            // reads mask row 3.
            size_t base = size_t(row - y) * size_t(cellWidth);
            for (int32_t column = x0; column < x1; ++column) {
                uint32_t a = mask ? mask[base + size_t(column - left)] : 0;
                pixels[column] = a == 0 ? bgp : a == 255 ? fgp : Blend(fgp, bgp, a);
            }
        }
    }
    cairo_surface_mark_dirty(dc.image);
    return true;
}

} // namespace gdi
