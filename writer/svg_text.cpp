// SVG text: the glyphs of embedded Type 1 fonts as paths in the page's definitions, each placed
// where it is shown by a use element; other text (and all text when SVG fonts are asked for) as
// text elements with a tspan per font and colour and one per run, the glyph names' text, and the
// SVG fonts of the glyphs a page used.
#include "fonts/type1.h"
#include "graphics/text.h"
#include "writer/writer_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr float kUnit = 0.072f;
constexpr size_t kMaxGlyphUnits = 79;

void Body(const char *text) {
    PDFWrite_Puts(PdfWriter.stream, text);
}

// a first, then b.
Matrix Then(const Matrix &a, const Matrix &b) {
    Matrix m = b;
    Matrix_Concat(&m, &a);
    return m;
}

bool SameMatrix(const Matrix &a, const Matrix &b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

// The family of a font's text runs and SVG font: with SVG fonts, that of a font made inside a
// save level has its number after it, so that its SVG font stands apart from the one of the
// font of its name.
std::string RunFamily(const PdfFontRecord &font) {
    if (!PdfParams.svgFonts || !font.keptNumber) return font.family;
    return font.family + " " + std::to_string(font.keptNumber);
}

void WriteRunHead(const PdfFontRecord &font, float size) {
    int32_t out = PdfWriter.stream;
    Body("  <tspan fill=\"");
    SVGWrite_Color(out);
    Body("\" font-family=\"");
    Body(SVGWrite_EscapedText(RunFamily(font)).c_str());
    Body("\" font-weight=\"");
    PDFWrite_Long(out, font.weight);
    Body(font.italic ? "\" font-style=\"italic\" font-size=\""
                     : "\" font-style=\"normal\" font-size=\"");
    PDFWrite_Real(out, size);
    Body("\">\n    ");
}

// The glyph name of a code: the record's encoding, else the font's own.
PSNameId GlyphName(const PdfFontRecord *font, int code) {
    if (font && font->encoding) return font->encoding->names[code];
    const PSObject &encoding = GC.Font->Encoding;
    if (PS_isarray(encoding) && code < encoding.length &&
        PS_type(encoding.value.array[code]) == kNameType)
        return encoding.value.array[code].value.name;
    return PS_nameid(".notdef", kPSNameKeep);
}

// A name as a part of an XML id: letters, digits, "." and "_" kept, other bytes as _XX.
std::string IdPart(const std::string &text) {
    std::string id;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '.') {
            id += char(c);
        } else {
            char escape[4];
            snprintf(escape, sizeof escape, "_%02X", c);
            id += escape;
        }
    }
    return id;
}

// The id of a glyph's path: the font as SVG fonts tell them apart (family, weight, style), the
// number of a font made inside a save level, and the glyph's name.
std::string GlyphId(const PdfFontRecord &font, PSNameId glyph) {
    std::string kept = font.keptNumber ? std::to_string(font.keptNumber) + "-" : "";
    return "g" + IdPart(font.family) + "-" + kept + std::to_string(font.weight) +
           (font.italic ? "i-" : "n-") + IdPart(PS_nametext(glyph));
}

// Whether the current font's glyphs become paths: an embedded Type 1 font with widths, unless
// SVG fonts were asked for.
bool GlyphsAsPaths(const PdfFontRecord *font) {
    if (!font || PdfParams.svgFonts || !PdfParams.embedFonts || font->bitmap || !font->hasWidths)
        return false;
    const PSObject *type = Dict_Value(GC.Font->FontDict, "FontType");
    return type && PS_type(*type) == kIntegerType && type->value.integer == 1;
}

// The glyphs of a run as uses of their paths, from the current point along their widths in the
// text space of r (font size size).
void WriteGlyphUses(const unsigned char *chars, int length, PdfFontRecord *font, const Matrix &r,
                    float size) {
    PDFWrite_EndText();
    SVGWrite_OpenPendingLink();
    int32_t out = PdfWriter.stream;
    float x = GC.CurrentX * kUnit, y = -GC.CurrentY * kUnit;
    Matrix linear = r;
    linear.tx = linear.ty = 0;
    Matrix_IDTransform(&linear, &x, &y);
    float scale = size / font->unitsPerEm;
    for (int i = 0; i < length; ++i) {
        font->usedCodes[chars[i]] = 1;
        PSNameId glyph = GlyphName(font, chars[i]);
        if (strcmp(PS_nametext(glyph), ".notdef") != 0) {
            Body("<use xlink:href=\"#");
            Body(GlyphId(*font, glyph).c_str());
            Body("\" fill=\"");
            SVGWrite_Color(out);
            Body("\" transform=\"");
            SVGWrite_Matrix(out, Then(Matrix{scale, 0, 0, -scale, x, y}, r));
            Body("\"/>\n");
        }
        x += float(font->widths[chars[i]]) / 65536 * size;
    }
}

} // namespace

void SVGWrite_LoadGlyphText() {
    PdfWriter.glyphText.clear();
    int level = PS_save();
    if (level < 0) return;
    UnicodeMaps maps;
    if (PDFWrite_LoadUnicodeMaps(&maps)) {
        const PSDict *map = maps.map;
        for (int16_t i = 0; i < map->count; ++i) {
            const PSDictEntry &entry = map->entries[i];
            if (PS_isintkey(entry.key)) continue;
            std::u16string units;
            if (PS_type(entry.value) == kIntegerType) {
                uint32_t v = uint32_t(entry.value.value.integer);
                if (v >= 0x10000 && v < 0x110000) {
                    v -= 0x10000;
                    units += char16_t(0xD800 + (v >> 10));
                    units += char16_t(0xDC00 + (v & 0x3FF));
                } else {
                    units += char16_t(v & 0xFFFF);
                }
            } else if (PS_type(entry.value) == kStringType) {
                for (uint16_t k = 0; k + 1 < entry.value.length && units.size() < kMaxGlyphUnits;
                     k += 2)
                    units += char16_t(entry.value.value.string[k] << 8 |
                                      entry.value.value.string[k + 1]);
            } else {
                continue; // reported when the glyph is shown
            }
            PdfWriter.glyphText[uint32_t(entry.key)] = units;
        }
    }
    (void)PS_restore(level, 1); // a refused restore logs why
}

std::string SVGWrite_GlyphText(PSNameId glyph, const PdfFontRecord *font) {
    const char *name = PS_nametext(glyph);
    if (!strcmp(name, ".notdef")) return "";
    auto found = PdfWriter.glyphText.find(glyph.index());
    if (found != PdfWriter.glyphText.end()) return SVGWrite_UnitsText(found->second);
    if (uint32_t value = PDFWrite_UniValue(name))
        return SVGWrite_UnitsText(std::u16string(1, char16_t(value)));
    char reference[16];
    if (font && font->encoding) {
        int code = 255;
        while (code > 0 && font->encoding->names[code] != glyph)
            --code;
        snprintf(reference, sizeof reference, "&#x%X;", 0xE000 + code);
        LogMessage("SVG-WARNING: Not mappable glyph: ",
                   (std::string(name) + " -> " + reference).c_str());
        return reference;
    }
    LogMessage("SVG-ERROR: Not mappable glyph name: ", name);
    return "&#xFFFD;";
}

int SVGWrite_FontSwitch() {
    PDFWrite_UpdateClip();
    PDFWrite_CloseRun();
    PdfFontRecord *font = PDFWrite_RegisterFont(GC.Font);
    if (font) font->used = true;
    return 1;
}

int SVGWrite_TextOut(const unsigned char *chars, int length) {
    PDFWrite_UpdateClip();
    float g = kUnit / (GC.Font->FUnit != 0 ? GC.Font->FUnit : 0.001f);
    const Matrix flip = {1, 0, 0, -1, 0, 0}, scale = {g, 0, 0, g, 0, 0};
    Matrix r = Then(Then(Then(Then(flip, GC.FontMatrix), GC.CTM), scale), flip);
    float size = std::sqrt(std::fabs(r.a * r.d - r.b * r.c));
    if (size == 0) return 1;
    r.a /= size, r.b /= size, r.c /= size, r.d /= size;
    float tx = GC.FontMatrix.tx, ty = GC.FontMatrix.ty;
    Matrix_DTransform(&GC.CTM, &tx, &ty);
    r.tx = tx * kUnit, r.ty = -ty * kUnit;
    PdfFontRecord *font = PDFWrite_RegisterFont(GC.Font);
    if (font) font->used = true;
    if (GlyphsAsPaths(font)) {
        WriteGlyphUses(chars, length, font, r, size);
        return 1;
    }
    if (!SameMatrix(r, PdfWriter.textMatrix)) {
        PDFWrite_EndText();
        PdfWriter.textMatrix = r;
    }
    int32_t out = PdfWriter.stream;
    SvgPageState &svg = PdfWriter.svg;
    if (!PdfWriter.textOpen) {
        if (svg.linkWritten) {
            Body(" </a>\n");
            svg.linkWritten = false;
        }
        Body("<text");
        if (!SameMatrix(r, Matrix{1, 0, 0, 1, 0, 0})) {
            Body(" transform=\"");
            SVGWrite_Matrix(out, r);
            Body("\"");
        }
        Body(">\n");
        PdfWriter.textOpen = true;
        PdfWriter.runOpen = false;
    }
    PackedColor color = PDFWrite_CurrentColor();
    if (color != PdfWriter.cache.fill) {
        PDFWrite_CloseRun();
        PdfWriter.cache.fill = color;
    }
    if (!svg.pendingLink.empty() && !svg.linkWritten) {
        PDFWrite_CloseRun();
        SVGWrite_OpenPendingLink();
    }
    if (!PdfWriter.runOpen) {
        if (!font) {
            LogMessage("SVGWrite: No Current font");
            return 1;
        }
        WriteRunHead(*font, size);
        PdfWriter.runOpen = true;
    }
    float x = GC.CurrentX * kUnit, y = -GC.CurrentY * kUnit;
    Matrix linear = r;
    linear.tx = linear.ty = 0;
    Matrix_IDTransform(&linear, &x, &y);
    Body("<tspan x=\"");
    PDFWrite_Real(out, x);
    Body("\" y=\"");
    PDFWrite_Real(out, y);
    Body("\">");
    std::string text;
    for (int i = 0; i < length; ++i) {
        if (font) font->usedCodes[chars[i]] = 1;
        text += SVGWrite_GlyphText(GlyphName(font, chars[i]), font);
    }
    Body(text.c_str());
    Body("</tspan>");
    return 1;
}

namespace {

// The outline of a glyph of the font in its units as the current path; its advance.
float GlyphOutline(const Type1FontContext &c, PSNameId glyph) {
    const Matrix identity = {1, 0, 0, 1, 0, 0};
    GC.CTM = identity;
    PS_newpath();
    PS_moveto(0, 0, 0);
    return Font_GlyphOutline(c.fontDict, &identity, nullptr, 0, glyph) ? 0 : GC.CurrentX;
}

// The current path as a d attribute, without a last moveto.
void WriteOutline(int32_t slot) {
    int count = GC.Path.count;
    if (count > 0 && GC.Path.elements[count - 1].op == kPathMoveTo) --count;
    SVGWrite_GlyphPath(GC.Path.elements, count, slot);
}

// The glyphs a page shows of the font as paths that its use elements place.
void DumpGlyphPaths(const Type1FontContext &c, const PdfFontRecord &font) {
    int32_t defs = SVGWrite_Defs();
    if (!PS_gsave()) return;
    for (int32_t key : c.used.glyphs) {
        PSNameId glyph = PS_keyname(key);
        PDFWrite_Puts(defs, "  <path id=\"");
        PDFWrite_Puts(defs, GlyphId(font, glyph).c_str());
        PDFWrite_Puts(defs, "\" ");
        GlyphOutline(c, glyph);
        WriteOutline(defs);
        PDFWrite_Puts(defs, "/>\n");
    }
    PS_grestore();
}

} // namespace

int SVGWrite_DumpFont(const Type1FontContext &c, const PdfFontRecord &font) {
    LogMessage("SVGWrite: Dump font: ", font.name.c_str());
    if (!PdfParams.svgFonts) {
        DumpGlyphPaths(c, font);
        return 0;
    }
    int32_t defs = SVGWrite_Defs();
    std::string family = RunFamily(font);
    if (family.size() > 3 && family[0] == '_' && family[2] == '_') family.erase(0, 3);
    PDFWrite_Puts(defs, "  <font horiz-adv-x=\"1000\">\n    <font-face font-family=\"");
    PDFWrite_Puts(defs, SVGWrite_EscapedText(family).c_str());
    PDFWrite_Puts(defs, "\" font-weight=\"");
    PDFWrite_Long(defs, font.weight);
    PDFWrite_Puts(defs, font.italic ? "\" font-style=\"italic\"" : "\" font-style=\"normal\"");
    PDFWrite_Puts(defs, "\n      units-per-em=\"");
    PDFWrite_Real(defs, font.unitsPerEm);
    PDFWrite_Puts(defs, "\">\n    </font-face>\n");
    if (PS_gsave()) {
        std::vector<int32_t> keys(c.used.glyphs.begin(), c.used.glyphs.end());
        for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
            PSNameId glyph = PS_keyname(*key);
            std::string text = SVGWrite_GlyphText(glyph, &font);
            PDFWrite_Puts(defs, "    <glyph ");
            PDFWrite_Puts(defs, text.empty() ? "name=\"" : "unicode=\"");
            PDFWrite_Puts(defs, text.empty() ? SVGWrite_EscapedText(PS_nametext(glyph)).c_str()
                                             : text.c_str());
            PDFWrite_Puts(defs, "\" ");
            float advance = GlyphOutline(c, glyph);
            PDFWrite_Puts(defs, "horiz-adv-x=\"");
            PDFWrite_Real(defs, advance);
            PDFWrite_Puts(defs, "\" ");
            WriteOutline(defs);
            PDFWrite_Puts(defs, "/>\n");
        }
        PS_grestore();
    }
    PDFWrite_Puts(defs, "    <glyph unicode=\" \" d=\"M0,0\"/>\n"
                        "    <missing-glyph><path d=\"M0,0h200v200h-200z\"/></missing-glyph>\n"
                        "  </font>\n");
    return 0;
}
