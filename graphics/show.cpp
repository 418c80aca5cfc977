// The show family: show, glyphshow, ashow, widthshow, awidthshow, kshow, cshow, stringwidth
// and charpath, for outline, device and procedure fonts; PS_APPshow and the stop points of
// the DVI reader.
#include "graphics/bbox.h"
#include "graphics/device.h"
#include "graphics/glyph_cache.h"
#include "graphics/gstate.h"
#include "graphics/matrix.h"
#include "graphics/path.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "graphics/text.h"
#include "graphics/text_internal.h"
#include "kernel/kernel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Shows text by handing it to PS_show, which works on a copy of the bytes, to ShowAtCurrentPoint,
// which picks a path by font kind: outlines or cached masks, a run given to the device, a
// PostScript procedure per character, or a composite font's descendants in turn. The paths share
// GC, whose device-space current point carries the advance from glyph to glyph. Measuring takes
// the same route with painting off and no device. The operators at the end check and fetch
// operands and pass them on, while PS_APPshow is the entry for native callers and sets
// GlyphMarking around each piece it shows.
GlyphMarks GlyphMarking = {nullptr, nullptr, nullptr};

namespace {

// Line width for a stroked font whose StrokeWidth is 0.
constexpr float kGlyphLineWidth = 0.001f;
constexpr float kGlyphFlatness = 0.5f;
// In glyph units: ShowDevice scales it by FontMatrix.a when a run has no advance of its own.
constexpr float kNoWidthAdvance = 500;

// Device fonts are selected again when the CTM's linear part changes.
constexpr auto &SelectedCTM = PSGraph.show.selectedCTM;

// The mark of character i of the run PS_APPshow shows, negative for none.
int32_t Mark(int32_t i) {
    // The index counts from the start of the current piece, because PS_APPshow moves
    // GlyphMarking.index forward by the piece's offset.
    return GlyphMarking.hooks && GlyphMarking.index ? GlyphMarking.index[i] : -1;
}

// The current point in device coordinates.
void DeviceCurrentPoint(int32_t *x, int32_t *y) {
    // The point is cut to whole device units before the device converts it; with no ToDevicePoints
    // the cut values are returned as they are.
    int xy[2] = {int(GC.CurrentX), int(GC.CurrentY)};
    if (GC.Dev && GC.Dev->ToDevicePoints) GC.Dev->ToDevicePoints(xy, 1);
    *x = xy[0], *y = xy[1];
}

// Before character i and after it: its mark gets the current point.
void MarkStart(int32_t i) {
    int32_t mark = Mark(i), x, y;
    if (mark < 0 || !GlyphMarking.hooks->start) return;
    DeviceCurrentPoint(&x, &y);
    GlyphMarking.hooks->start(GlyphMarking.context, mark, x, y);
}

// Runs after the advance, so the mark gets the point where the next glyph begins.
void MarkEnd(int32_t i) {
    int32_t mark = Mark(i), x, y;
    if (mark < 0 || !GlyphMarking.hooks->end) return;
    DeviceCurrentPoint(&x, &y);
    GlyphMarking.hooks->end(GlyphMarking.context, mark, x, y);
}

// PS_moveto takes user coordinates, so the device point goes back through the inverse CTM first.
// False means the move failed, which callers turn into limitcheck.
bool MoveToDevice(float x, float y) {
    Matrix_ITransform(&GC.CTM, &x, &y);
    return PS_moveto(x, y, 0) != 0;
}

// The code of a glyph name in the Encoding of the current font, else that of '?'.
uint8_t GlyphCode(PSNameId name) {
    // Needed where a font takes only codes but glyphshow gives a name. The first matching slot
    // wins when a name is encoded more than once, and each failure is logged before '?' is used.
    const PSObject *encoding = Dict_Get(Font_CurrentDict(), "Encoding");
    if (!encoding) {
        LogMessage("WARNING-glyphshow: ", "Font has no Encoding vector.");
    } else if (!ps::is_class(*encoding, ps::kArrayLike) || encoding->length != 256) {
        LogMessage("WARNING-glyphshow: ", "Unsupported type of font Encoding vector");
    } else {
        for (int c = 0; c < 256; ++c) {
            const PSObject &e = encoding->value.array[c];
            if (PS_type(e) == kNameType && e.value.name == name) return uint8_t(c);
        }
        LogMessage("INFO-glyphshow: ", "required glyph isn't mapped in encoding.");
    }
    return '?';
}

// What the glyphs of one show need to go to the device as masks.
struct MaskShow {
    Matrix pixels; // device space to pixels
    // The matrices and font data in the key are set once per show by MasksApply; ShowMask fills in
    // glyph and phase for each character.
    GlyphCacheKey key;
    const PSObject *encoding;
};

// Glyphs go as masks to a device that paints them, unless something else than the clip and
// the colour shapes their ink on the way.
bool MasksApply(FontID *font, PSDict *dict, MaskShow *show) {
    // A StrokeWidth of 0 or more means the font is stroked, which a filled mask can't give.
    // Bounding boxes, charpath and patterns need the outline as well. A false result may leave
    // show partly filled, so it must not be used then.
    DeviceDriver *device = GC.Dev;
    if (!device || !device->PixelMatrix || !device->FillMask || font->StrokeWidth >= 0 ||
        BBoxActive || CharpathDepth || Pattern_Applies() || !device->PixelMatrix(&show->pixels))
        return false;
    // Glyph space to pixels depends on this product. Only its linear part goes into the key:
    // position is left to the phase and the paint offset, so the same glyph elsewhere on the page
    // can reuse its mask.
    Matrix linear = show->pixels;
    Matrix_Concat(&linear, &GC.CTM);
    const Matrix &f = GC.FontMatrix;
    // Yields the entry's raw value word, or 0 when it is missing, so font data is told apart by
    // that word and not by comparing contents.
    auto value = [dict](const char *key) -> uint64_t {
        const PSObject *o = Dict_Get(dict, key);
        return o ? o->value.word : 0;
    };
    // A font with no Private entry is keyed by its sfnts entry instead.
    uint64_t program = value("Private");
    show->key = {font->Serial,
                 {value("CharStrings"), program ? program : value("sfnts"), value("Metrics")},
                 0,
                 {f.a, f.b, f.c, f.d, f.tx, f.ty},
                 {linear.a, linear.b, linear.c, linear.d},
                 0};
    show->encoding = Dict_Get(dict, "Encoding");
    // A matrix with an infinite or NaN entry sends the glyphs down the outline path.
    return Matrix_IsFinite(show->pixels) && Matrix_IsFinite(linear) && Matrix_IsFinite(f);
}

// Paints one glyph as a mask at device point (x, y) and moves the point by its advance: 1 when
// done, 0 when the glyph must go as an outline (result is set on an error of the font).
int ShowMask(MaskShow &show, PSDict *dict, const uint8_t *code, PSNameId glyph, float *x, float *y,
             PSNameId *result) {
    // A reference, so the glyph and phase written here stay in show until the next character
    // overwrites them.
    GlyphCacheKey &key = show.key;
    if (glyph) {
        key.glyph = glyph;
    } else {
        // The code is checked against the Encoding length before the lookup; a code without a name
        // gets glyph 0 in the key.
        const PSObject *encoded =
            show.encoding && PS_isarray(*show.encoding) && *code < show.encoding->length
                ? &show.encoding->value.array[*code]
                : nullptr;
        key.glyph = encoded && PS_type(*encoded) == kNameType ? encoded->value.name : 0;
    }
    const Matrix &p = show.pixels;
    double px = double(p.a) * *x + double(p.c) * *y + p.tx;
    double py = double(p.b) * *x + double(p.d) * *y + p.ty;
    // Rounds the position to the nearest 1/kGlyphPhases of a pixel, then splits it into a whole
    // pixel and a phase. If kGlyphPhases were 4, px 10.3 would give sx 41, ix 10 and phaseX 1.
    // Floor keeps the phase non-negative left of the origin too: px -0.3 would give sx -1, ix -1
    // and phaseX 3.
    double sx = std::floor(px * kGlyphPhases + 0.5), sy = std::floor(py * kGlyphPhases + 0.5);
    // Written as a negated test so that NaN fails it too; the bound keeps the conversions to int
    // below in range.
    if (!(std::fabs(sx) < 1e9 && std::fabs(sy) < 1e9)) return 0;
    double ix = std::floor(sx / kGlyphPhases), iy = std::floor(sy / kGlyphPhases);
    int32_t phaseX = int32_t(sx - ix * kGlyphPhases), phaseY = int32_t(sy - iy * kGlyphPhases);
    // Both phases packed into one number, unique because phaseX is less than kGlyphPhases.
    key.phase = phaseX + kGlyphPhases * phaseY;
    const CachedGlyph *cached = GlyphCache_Find(key);
    if (!cached) {
        // The outline from the device origin: its points are offsets from the glyph origin.
        PS_newpath();
        // Set directly, not through PS_moveto, which would apply the CTM's translation.
        // ShowOutline has to move back to the glyph's position if this glyph then fails to go as a
        // mask.
        GC.CurrentX = GC.CurrentY = 0;
        *result = glyph ? Font_GlyphOutline(dict, &GC.FontMatrix, nullptr, 0, glyph)
                        : Font_GlyphOutline(dict, &GC.FontMatrix, code, 1, 0);
        if (!*result)
            cached =
                GlyphCache_Make(key, p, float(phaseX) / kGlyphPhases, float(phaseY) / kGlyphPhases);
        // The outline was only raw material for the cache entry, so the path is cleared whether or
        // not the font gave an error.
        PS_newpath();
        if (*result) return 0;
    }
    // This entry marks a glyph to be drawn as an outline; returning 0 with result unset asks the
    // caller to do so.
    if (cached->outline) return 0;
    // A glyph with no ink, such as a space, skips the device but still advances. If the device
    // refuses the mask, the point has not moved yet, so the outline path can start from the same
    // place.
    if (cached->mask.width > 0 &&
        !GC.Dev->FillMask(&cached->mask, int(ix) + cached->left, int(iy) + cached->top))
        return 0;
    *x += cached->advance[0];
    *y += cached->advance[1];
    // No outline was built to move the current point on a cache hit, and MarkEnd reads it from GC.
    GC.CurrentX = *x, GC.CurrentY = *y;
    return 1;
}

// The position lives in x and y, in device space, because each glyph clears the path and the final
// grestore brings back the old current point. Each glyph is tried as a mask first when masks
// apply, and otherwise built as an outline and filled or stroked.
PSNameId ShowOutline(FontID *font, const uint8_t *bytes, int32_t n, PSNameId glyph, bool paint) {
    float x = GC.CurrentX, y = GC.CurrentY;
    if (!PS_gsave()) return PSErr.limitcheck;
    GC.LineWidth = font->StrokeWidth > 0 ? font->StrokeWidth : kGlyphLineWidth;
    GC.Flatness = kGlyphFlatness;
    GC.DashCount = 0;
    bool stroked = font->StrokeWidth >= 0;
    // With an empty clip nothing is painted, but the outlines are still built, since their
    // advances move the point.
    paint = paint && !GC_ClipIsEmpty();
    PSDict *dict = Font_CurrentDict();
    MaskShow show;
    bool masks = paint && MasksApply(font, dict, &show);
    PSNameId result = 0;
    // A glyph given by name is a single pass, and its bytes are not read.
    for (int32_t i = 0; i < (glyph ? 1 : n) && !result; ++i) {
        PS_newpath();
        if (!MoveToDevice(x, y)) {
            result = PSErr.limitcheck;
            break;
        }
        if (!glyph) MarkStart(i);
        // ShowMask has three outcomes: done, an error in result, or 0 with no error, which falls
        // through to the outline below.
        if (masks && ShowMask(show, dict, bytes + i, glyph, &x, &y, &result)) {
            if (!glyph) MarkEnd(i);
            continue;
        }
        if (result) break;
        // A failed mask attempt may have cleared the path and left the current point at the device
        // origin, so the glyph's start is set again.
        if (masks && !MoveToDevice(x, y)) {
            result = PSErr.limitcheck;
            break;
        }
        result = glyph ? Font_GlyphOutline(dict, &GC.FontMatrix, nullptr, 0, glyph)
                       : Font_GlyphOutline(dict, &GC.FontMatrix, bytes + i, 1, 0);
        // Building the outline leaves the current point at the end of the glyph's advance; it is
        // saved here before painting and the next PS_newpath.
        if (!result) x = GC.CurrentX, y = GC.CurrentY;
        if (!result && !glyph) MarkEnd(i);
        if (!result && paint) {
            if (stroked) {
                // StrokeWidth is in glyph units, so the font matrix joins the CTM for the stroke
                // alone. Without the restore the next MoveToDevice would use the wrong matrix.
                Matrix saved = GC.CTM;
                Matrix_Concat(&GC.CTM, &GC.FontMatrix);
                PS_stroke();
                GC.CTM = saved;
            } else {
                PS_fill(kClipNonZero);
            }
        }
    }
    PS_newpath();
    PS_grestore();
    // Comes after grestore, which would undo it. It runs on an error too, so the point stands
    // after the glyphs already shown, and an earlier error is kept over limitcheck.
    if (!MoveToDevice(x, y) && !result) result = PSErr.limitcheck;
    return result;
}

// Paints through the PostScript procedure $SmartShow, which finds the text on the operand stack as
// a new string. An empty run is let through even if PS_newstring returns no string object.
PSNameId SmartShow(const uint8_t *bytes, int32_t n) {
    ps::OperatorCall *call = PSGraph_CurrentCall();
    PSObject string = PS_newstring(n);
    if (PS_type(string) != kStringType && n > 0) return PSErr.VMerror;
    if (n > 0) memcpy(string.value.string, bytes, size_t(n));
    if (PSNameId error = ps::push_object(string)) return error;
    PSObject name = PS_makename(PS_nameid("$SmartShow", kPSNameKeep), true);
    PSNameId error = call ? call->run(name, &string, 1) : PSErr.undefined;
    if (error) (void)PS_handleerror(error); // reported here; the caller gets it too
    return error;
}

const char *FontLabel() {
    const char *name = Font_GetName(Font_CurrentDict());
    return name ? name : "";
}

// Device text widens the bounding-box accumulators by its baseline and a line 0.7 em above.
void AddDeviceTextBox(const FontID *font) {
    // The line's length is 0.7 em in glyph units: an FUnit of 0.001 gives 700, which FontMatrix
    // and then the CTM turn into a device-space offset from the current point.
    if (!BBoxActive) return;
    float ux = 0, uy = 0.7f / font->FUnit;
    Matrix_DTransform(&GC.FontMatrix, &ux, &uy);
    Matrix_DTransform(&GC.CTM, &ux, &uy);
    BBox_AddPoint(GC.CurrentX, GC.CurrentY);
    BBox_AddPoint(GC.CurrentX + ux, GC.CurrentY + uy);
}

// The whole run goes to the device in one call, with an advance in user space. That advance comes
// from the given width if positive, else from the font's width table.
PSNameId ShowDevice(FontID *font, const uint8_t *bytes, int32_t n, float width, bool paint) {
    // Measuring needs only the widths: it never paints through $SmartShow.
    if (paint && (GC.Space.Pattern || font->StrokeWidth >= 0)) return SmartShow(bytes, n);
    // The translation is left out because moving the text needs no new font selection.
    const float linear[4] = {GC.CTM.a, GC.CTM.b, GC.CTM.c, GC.CTM.d};
    // While measuring, GC.Dev is null, so FontChanged stays set and the selection happens at the
    // next show with a device.
    if (GC.Dev && (FontChanged || memcmp(linear, SelectedCTM, sizeof linear) != 0)) {
        if (GC.Dev->SelectFont) GC.Dev->SelectFont();
        memcpy(SelectedCTM, linear, sizeof linear);
        FontChanged = 0;
    }
    float ax = 0, ay = 0;
    if (width > 0) {
        ax = width;
    } else if (font->Widths) {
        // Widths are fixed point with 16 fraction bits, in ems. A sum of 32768 is half an em: with
        // FUnit 0.001 it gives an advance of 500, and FontMatrix.a of 0.012 makes ax 6.
        int64_t sum = 0;
        for (int32_t i = 0; i < n; ++i)
            sum += font->Widths[bytes[i]];
        float advance = float(double(sum) / font->FUnit / 65536);
        if (sum == 0)
            LogMessage("WARNING: Zero Character widthes in width vector of: ", FontLabel());
        ax = advance * GC.FontMatrix.a;
        ay = advance * GC.FontMatrix.b;
        if (ax == 0 && ay == 0) {
            char text[160];
            snprintf(text, sizeof text, "width=%d, xx = %g, FUnit = %g, xadv=%g, yadv=%g", int(sum),
                     double(GC.FontMatrix.a), double(font->FUnit), double(ax), double(ay));
            LogMessage("WARNING: Strange: ", text);
        }
    } else {
        LogMessage("WARNING: Character widthes are missed in font: ", FontLabel());
    }
    if (paint && GC.Dev && GC.Dev->TextOut && !GC_ClipIsEmpty()) {
        GC.Dev->TextOut(GC.CurrentX, GC.CurrentY, reinterpret_cast<const char *>(bytes), n, ax, ay);
    }
    if (paint) AddDeviceTextBox(font);
    // Done after TextOut, so the device still gets the zero advance. The substitute is one step
    // for the whole run and keeps later text from landing on the same spot.
    if (ax == 0 && ay == 0) ax = kNoWidthAdvance * GC.FontMatrix.a;
    if (!PS_moveto(ax, ay, 1)) return PSErr.limitcheck;
    // The first call covered the start of the run; this one covers its end, now that the point has
    // moved.
    if (paint) AddDeviceTextBox(font);
    return 0;
}

// Takes no paint flag: the glyph procedure has to run even for measuring, because it is what sets
// CharWidth.
PSNameId ShowProcedure(FontID *font, const uint8_t *bytes, int32_t n, PSNameId glyph) {
    ps::OperatorCall *call = PSGraph_CurrentCall();
    if (!call) return PSErr.undefined;
    PSDict *dict = Font_CurrentDict();
    PSObject dictObject = PS_dictobject(dict);
    for (int32_t i = 0; i < (glyph ? 1 : n); ++i) {
        float x = GC.CurrentX, y = GC.CurrentY;
        if (!glyph) MarkStart(i);
        if (!PS_gsave()) return PSErr.limitcheck;
        // The font matrix scales and turns the glyph, but its translation is dropped and the
        // origin is put straight on the current point in device space.
        Matrix glyphMatrix = GC.FontMatrix;
        glyphMatrix.tx = glyphMatrix.ty = 0;
        Matrix_Concat(&GC.CTM, &glyphMatrix);
        GC.CTM.tx = x, GC.CTM.ty = y;
        // Cleared for each glyph, so a procedure that sets no width leaves the point where it was
        // instead of reusing the last glyph's width.
        CharWidth[0] = CharWidth[1] = 0;
        PSObject procedure = font->BuildChar;
        PSObject argument = PS_makeint(glyph ? GlyphCode(glyph) : bytes[i]);
        // BuildGlyph is preferred but needs a name, from glyphshow or a 256-entry Encoding.
        // Otherwise BuildChar runs with the character code.
        if (PS_type(font->BuildGlyph) != kNullType) {
            const PSObject *encoding = &font->Encoding;
            const PSObject *name =
                ps::is_class(*encoding, ps::kArrayLike) && encoding->length == 256 && !glyph
                    ? &encoding->value.array[bytes[i]]
                    : nullptr;
            if (glyph || (name && PS_type(*name) == kNameType)) {
                procedure = font->BuildGlyph;
                argument = PS_makename(glyph ? glyph : name->value.name, false);
            }
        }
        // The procedure finds the font dictionary below and the code or name on top; room for both
        // is checked before either is pushed.
        PSNameId error = ps::room(2);
        if (!error) {
            ps::push(dictObject);
            ps::push(argument);
            PSObject held[2] = {dictObject, procedure};
            error = call->run(procedure, held, 2);
        }
        // Comes before the error test so that the gsave is undone on both paths.
        PS_grestore();
        if (error) return error;
        // CharWidth is added to device coordinates, so it must hold a device-space offset by now.
        if (!MoveToDevice(x + CharWidth[0], y + CharWidth[1])) return PSErr.limitcheck;
        if (!glyph) MarkEnd(i);
    }
    return 0;
}

// Declared ahead because ShowComposite calls it for each character, and a descendant may itself be
// composite.
PSNameId ShowAtCurrentPoint(const uint8_t *bytes, int32_t n, PSNameId glyph, bool paint,
                            float width);

// Composite fonts nest at most this deep (a font among its own descendants ends there).
constexpr int kMaxCompositeDepth = 5;
constexpr int &CompositeDepth = PSGraph.show.compositeDepth;

// The current font of a composite font's character: its descendant font with the composite
// matrix concatenated, RootFont the composite font; null when the character is skipped.
struct FontSelection {
    PSDict *dict;
    FontID *font;
    Matrix matrix;
    PSDict *root;
};

// Saves just the font fields. A gsave and grestore around each character would also take back the
// current point, and the advance with it.
FontSelection SaveFont() {
    return {GC.FontDict, GC.Font, GC.FontMatrix, GC.RootFont};
}

// The flag makes ShowDevice select the device font again even if the CTM is the same.
void RestoreFont(const FontSelection &saved) {
    GC.FontDict = saved.dict, GC.Font = saved.font, GC.FontMatrix = saved.matrix;
    GC.RootFont = saved.root;
    FontChanged = 1;
}

// Goes from index through Encoding to an entry of FDepVector, checking type and range at each
// step. False means the character is skipped, not that the show fails.
bool SelectDescendant(FontID *composite, const FontSelection &outer, int32_t index) {
    const PSObject &encoding = composite->Encoding;
    const PSObject &vector = composite->FDepVector;
    if (index < 0 || index >= encoding.length) return false;
    const PSObject &entry = encoding.value.array[index];
    if (PS_type(entry) != kIntegerType || entry.value.integer < 0 ||
        entry.value.integer >= vector.length) {
        return false;
    }
    const PSObject &descendant = vector.value.array[entry.value.integer];
    if (PS_type(descendant) != kDictType || PS_setfont(descendant.value.dict)) return false;
    // PS_setfont has just replaced GC.FontMatrix with the descendant's own, so the composite
    // matrix is taken from outer. A descendant scale of 0.001 under a composite scale of 12 gives
    // 0.012.
    Matrix m = outer.matrix;
    Matrix_Concat(&m, &GC.FontMatrix);
    GC.FontMatrix = m;
    // In nested composites the outermost font stays the root.
    GC.RootFont = outer.root ? outer.root : composite->FontDict;
    return true;
}

// What ashow, widthshow and awidthshow add after each character: (ax, ay), and (cx, cy) more
// after a character whose code is the given one.
struct CharSpacing {
    // The default matches no character, since negative codes are skipped before the comparison.
    int32_t code = -1;
    float cx = 0, cy = 0, ax = 0, ay = 0;
};

// Each character in its descendant font; the current point moves on from glyph to glyph, and
// by the spacing after each.
PSNameId ShowComposite(FontID *font, const uint8_t *bytes, int32_t n, bool paint,
                       const CharSpacing &spacing = {}) {
    if (CompositeDepth >= kMaxCompositeDepth) return PSErr.invalidfont;
    const FontSelection outer = SaveFont();
    // Errors after this point must leave through the end of the loop, not by a return, or the
    // depth would stay raised for later shows.
    ++CompositeDepth;
    PSNameId error = 0;
    int32_t index = 0, code = -1;
    for (int32_t at = 0; at < n && !error;) {
        at = CompositeFont_NextChar(font, bytes, n, at, &index, &code);
        if (code < 0 || !SelectDescendant(font, outer, index)) continue;
        uint8_t c = uint8_t(code);
        error = ShowAtCurrentPoint(&c, 1, 0, paint, 0);
        // Runs after an error too, so the caller gets its composite font back.
        RestoreFont(outer);
        bool match = code == spacing.code;
        // A matching character gets both amounts: with ax 1 and cx 3 it moves 4 further, the
        // others 1.
        float x = spacing.ax + (match ? spacing.cx : 0), y = spacing.ay + (match ? spacing.cy : 0);
        if (!error && (x != 0 || y != 0) && !PS_moveto(x, y, 1)) error = PSErr.limitcheck;
    }
    --CompositeDepth;
    return error;
}

// Shows at the current point (which must exist); paint false only moves it.
PSNameId ShowAtCurrentPoint(const uint8_t *bytes, int32_t n, PSNameId glyph, bool paint,
                            float width) {
    FontID *font = GC.Font;
    // Composite fonts select characters by byte codes, so a glyph name can't be shown in one.
    if (glyph && font->Kind == kFontComposite) return PSErr.invalidfont;
    if (glyph && font->Kind == kFontDevice) {
        uint8_t code = GlyphCode(glyph);
        return ShowDevice(font, &code, 1, width, paint);
    }
    switch (font->Kind) {
    case kFontOutline:
        return ShowOutline(font, bytes, n, glyph, paint);
    case kFontDevice:
        return ShowDevice(font, bytes, n, width, paint);
    case kFontProcedure:
        return ShowProcedure(font, bytes, n, glyph);
    case kFontComposite:
        return ShowComposite(font, bytes, n, paint);
    default:
        // An unknown kind is logged and counts as success, with the current point unmoved.
        LogMessage("WARNING: Invalid font type: ", std::to_string(font->Kind).c_str());
        return 0;
    }
}

} // namespace

// Shows at most kShowLimit bytes and drops the rest; PS_APPshow splits longer runs itself. A
// nonzero glyph is shown instead of the bytes, which may then be null. With draw 0 nothing is
// painted, no current point is needed, and dx and dy get the advance in user space.
PSNameId PS_show(const uint8_t *bytes, int32_t length, PSNameId glyph, int draw, float *dx,
                 float *dy, float width) {
    if (!GC.Font) return PSErr.invalidfont;
    uint8_t copy[kShowLimit];
    int32_t n = std::min(length, kShowLimit);
    // Showing can run PostScript procedures, so the run is fixed in a local copy that changes to
    // the caller's string don't reach.
    if (bytes && n > 0) memcpy(copy, bytes, size_t(n));
    if (!draw) {
        // Measured: shown from the origin with no device, inside gsave.
        if (!PS_gsave()) return PSErr.limitcheck;
        DeviceDriver *device = GC.Dev;
        GC.Dev = nullptr;
        PS_newpath();
        PS_moveto(0, 0, 0);
        PSNameId error = ShowAtCurrentPoint(copy, n, glyph, false, width);
        float x = GC.CurrentX, y = GC.CurrentY;
        // Measuring began at user point (0, 0), so the end point turned back into user space is
        // the advance itself.
        Matrix_ITransform(&GC.CTM, &x, &y);
        GC.Dev = device;
        PS_grestore();
        if (dx) *dx = x;
        if (dy) *dy = y;
        return error;
    }
    if (GC.Path.count == 0) return PSErr.nocurrentpoint;
    float x0 = GC.CurrentX, y0 = GC.CurrentY;
    PSNameId error = ShowAtCurrentPoint(copy, n, glyph, true, width);
    if (dx || dy) {
        // A difference of two device points is a distance, so it goes through the inverse without
        // the translation.
        float x = GC.CurrentX - x0, y = GC.CurrentY - y0;
        Matrix_IDTransform(&GC.CTM, &x, &y);
        if (dx) *dx = x;
        if (dy) *dy = y;
    }
    return error;
}

// The previous flag is put back instead of false, so a call made while widthsOnly is already on
// leaves it on.
PSNameId PS_stringadvance(const uint8_t *bytes, int32_t length, float *dx, float *dy) {
    bool &widthsOnly = PSGraph.fonts.widthsOnly;
    bool outer = widthsOnly;
    widthsOnly = true;
    PSNameId error = PS_show(bytes, length, 0, 0, dx, dy, 0);
    widthsOnly = outer;
    return error;
}

// Measures many single characters inside one gsave, each from the origin, and keeps only the x
// advance. It stops at the first error; entries of dx after the failing one are not written.
PSNameId PS_charadvances(const uint8_t *codes, int32_t count, float *dx) {
    if (!GC.Font) return PSErr.invalidfont;
    if (!PS_gsave()) return PSErr.limitcheck;
    bool &widthsOnly = PSGraph.fonts.widthsOnly;
    bool outer = widthsOnly;
    widthsOnly = true;
    DeviceDriver *device = GC.Dev;
    GC.Dev = nullptr;
    PSNameId error = 0;
    for (int32_t i = 0; i < count && !error; ++i) {
        PS_newpath();
        PS_moveto(0, 0, 0);
        uint8_t code = codes[i];
        error = ShowAtCurrentPoint(&code, 1, 0, false, 0);
        float x = GC.CurrentX, y = GC.CurrentY;
        Matrix_ITransform(&GC.CTM, &x, &y);
        dx[i] = x;
    }
    GC.Dev = device;
    widthsOnly = outer;
    PS_grestore();
    return error;
}

// Moves to (x, y) in user space and shows the text, in one of three ways: as tokens for a
// procedure being collected, through a redefined show, or directly. A negative length counts as 0.
int PS_APPshow(float x, float y, const uint8_t *string, int32_t length, float width,
               const GlyphMarks *marks) {
    length = std::max(length, 0);
    static PSFixedName showName{"show", kPSNameKeep};
    PSObject show = PS_makename(PS_fixedname(showName), true);
    PSGraphNativeCall native(&show);
    // Inside a procedure body nothing is shown now: the five objects that would do it, x y moveto
    // string show, are pushed to become part of the body.
    bool collecting = PSProcLevel > 0;
    if (collecting || ShowRedefined) {
        // Checked once for the larger need of the two cases: five tokens, or the string alone.
        if (ps::room(collecting ? 5 : 1)) {
            LogMessage("ERROR: PS_APPshow: ", "no room on the operand stack");
            return 0;
        }
        PSObject text = PS_newstring(length);
        if (PS_type(text) != kStringType && length > 0) return 0;
        if (length > 0) memcpy(text.value.string, string, size_t(length));
        if (collecting) {
            PSObject items[5] = {PS_makereal(x), PS_makereal(y),
                                 PS_makename(PS_nameid("moveto", kPSNameKeep), true), text, show};
            for (const PSObject &item : items)
                ps::push(item);
            return 1;
        }
        if (!PS_moveto(x, y, 0)) return 0;
        ps::push(text);
        if (PSNameId error = native.call.run(show, &text, 1))
            (void)PS_handleerror(error); // reported; the text goes on
        return 1;
    }
    if (!PS_moveto(x, y, 0)) return 0;
    // Longer runs are shown in pieces that show takes whole; the given width goes with the first.
    PSNameId error = 0;
    // The current point carries over from piece to piece, so the pieces join up. The first error
    // ends the text.
    for (int32_t at = 0; at < length && !error; at += kShowLimit) {
        if (marks && marks->index) GlyphMarking = {marks->hooks, marks->context, marks->index + at};
        error = PS_show(string + at, std::min(kShowLimit, length - at), 0, 1, nullptr, nullptr,
                        at == 0 ? width : 0);
        // Cleared after each piece, error or not, so that a later show doesn't report marks
        // through this caller's hooks.
        GlyphMarking = {nullptr, nullptr, nullptr};
    }
    if (error && error != PSErr.limitcheck)
        (void)PS_handleerror(error); // reported; the caller sees it as 0
    // An error other than limitcheck has been reported above and still returns 1; limitcheck
    // returns 0 without a report here.
    return error == PSErr.limitcheck ? 0 : 1;
}

namespace {

PSNameId ShowOperand(const PSObject &string) {
    return PS_show(string.value.string, string.length, 0, 1, nullptr, nullptr, 0);
}

// Shows each character alone, moving by (ax, ay) after it and by (cx, cy) more after code.
PSNameId WidthShow(const PSObject &string, int32_t code, float cx, float cy, float ax, float ay) {
    int32_t n = std::min<int32_t>(string.length, kShowLimit);
    const uint8_t *bytes = string.value.string;
    if (GC.Font && GC.Font->Kind == kFontComposite) {
        // The characters span bytes by the font's mapping, so they are spaced one by one.
        if (GC.Path.count == 0) return PSErr.nocurrentpoint;
        // ShowComposite is called directly here, so the current point check and the copy that
        // PS_show would make are done by hand.
        uint8_t copy[kShowLimit];
        if (n > 0) memcpy(copy, bytes, size_t(n));
        return ShowComposite(GC.Font, copy, n, true, {code, cx, cy, ax, ay});
    }
    // With no spacing for every character, text is cut only after each match, which keeps runs
    // whole. For "abcab" with the code of b, "ab" is shown, then a move by (cx, cy), then "cab"
    // and another move.
    if (ax == 0 && ay == 0) {
        int32_t start = 0;
        for (int32_t i = 0; i < n; ++i) {
            // The last character always closes its run, even without a match, so the tail is
            // shown.
            if (bytes[i] != code && i + 1 < n) continue;
            if (PSNameId e = PS_show(bytes + start, i + 1 - start, 0, 1, nullptr, nullptr, 0))
                return e;
            if (bytes[i] == code && !PS_moveto(cx, cy, 1)) return PSErr.limitcheck;
            start = i + 1;
        }
        return 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        if (PSNameId e = PS_show(bytes + i, 1, 0, 1, nullptr, nullptr, 0)) return e;
        bool match = bytes[i] == code;
        if (!PS_moveto(ax + (match ? cx : 0), ay + (match ? cy : 0), 1)) return PSErr.limitcheck;
    }
    return 0;
}

// The procedure runs between characters, so n characters give n - 1 calls: for "abc" it gets a and
// b, then b and c. Bytes are read from the string as the loop goes, so changes the procedure makes
// to it are seen.
PSNameId KShow(ps::OperatorCall &call, const PSObject &procedure, const PSObject &string) {
    int32_t n = string.length;
    const uint8_t *bytes = string.value.string;
    PSObject held[2] = {procedure, string};
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) {
            // Checked on each pass, since the procedure may leave objects on the stack.
            if (PSNameId e = ps::room(2)) return e;
            ps::push(PS_makeint(bytes[i - 1]));
            ps::push(PS_makeint(bytes[i]));
            if (PSNameId e = call.run(procedure, held, 2)) return e;
        }
        if (PSNameId e = PS_show(bytes + i, 1, 0, 1, nullptr, nullptr, 0)) return e;
    }
    return 0;
}

// cshow in a composite font: each character's descendant is current while the procedure runs.
PSNameId CShowComposite(ps::OperatorCall &call, const PSObject &procedure, const PSObject &string) {
    PSObject held[2] = {procedure, string};
    FontID *font = GC.Font;
    // One restore at the end is enough: SelectDescendant works from outer's matrix and root, not
    // from the font left current by the character before.
    const FontSelection outer = SaveFont();
    PSNameId error = 0;
    int32_t index = 0, code = -1;
    for (int32_t at = 0; at < string.length && !error;) {
        at = CompositeFont_NextChar(font, string.value.string, string.length, at, &index, &code);
        if (code < 0 || !SelectDescendant(font, outer, index)) continue;
        uint8_t c = uint8_t(code);
        float wx, wy;
        error = PS_show(&c, 1, 0, 0, &wx, &wy, 0);
        if (!error) error = ps::room(3);
        // Leaves by break, not return, so that RestoreFont still runs.
        if (error) break;
        ps::push(PS_makeint(code));
        ps::push(PS_makereal(wx));
        ps::push(PS_makereal(wy));
        error = call.run(procedure, held, 2);
    }
    RestoreFont(outer);
    return error;
}

// Paints nothing itself: each character is only measured, then its code, wx and wy are pushed for
// the procedure. No current point is needed, as measuring starts from the origin.
PSNameId CShow(ps::OperatorCall &call, const PSObject &procedure, const PSObject &string) {
    if (GC.Font && GC.Font->Kind == kFontComposite) return CShowComposite(call, procedure, string);
    PSObject held[2] = {procedure, string};
    for (int32_t i = 0; i < string.length; ++i) {
        float wx, wy;
        if (PSNameId e = PS_show(string.value.string + i, 1, 0, 0, &wx, &wy, 0)) return e;
        if (PSNameId e = ps::room(3)) return e;
        ps::push(PS_makeint(string.value.string[i]));
        ps::push(PS_makereal(wx));
        ps::push(PS_makereal(wy));
        if (PSNameId e = call.run(procedure, held, 2)) return e;
    }
    return 0;
}

// The glyph outlines of a string appended to the current path.
PSNameId CharPath(const PSObject &string) {
    if (!GC.Font) return PSErr.invalidfont;
    if (GC.Path.count == 0) return PSErr.nocurrentpoint;
    int32_t n = std::min<int32_t>(string.length, kShowLimit);
    if (GC.Font->Kind == kFontOutline) {
        // Called directly because ShowOutline clears the path for each glyph, which would lose the
        // path being extended.
        return Font_GlyphOutline(Font_CurrentDict(), &GC.FontMatrix, string.value.string, n, 0);
    }
    // The raised count keeps MasksApply from sending glyphs as masks when a composite font has
    // outline descendants. It is lowered again on an error too.
    ++CharpathDepth;
    PSNameId error = ShowAtCurrentPoint(string.value.string, n, 0, true, 0);
    --CharpathDepth;
    return error;
}

} // namespace

// The string is popped only after success, so a failed show leaves it on the stack.
PSNameId OpShow(int, ps::OperatorCall &) {
    if (PSNameId e = ps::check({kStringType})) return e;
    if (PSNameId e = ShowOperand(ps::operand(0))) return e;
    ps::pop(1);
    return 0;
}

// The null bytes are never read here: the name picks the glyph, and a length of 1 stands for the
// single glyph.
PSNameId OpGlyphShow(int, ps::OperatorCall &) {
    if (PSNameId e = ps::check({kNameType})) return e;
    if (PSNameId e = PS_show(nullptr, 1, ps::operand(0).value.name, 1, nullptr, nullptr, 0))
        return e;
    ps::pop(1);
    return 0;
}

PSNameId OpAShow(int, ps::OperatorCall &) {
    if (PSNameId e = ps::check({ps::kNumber, ps::kNumber, kStringType})) return e;
    PSObject string = ps::operand(0);
    // Operands are counted from the top of the stack, so ax, pushed before ay, has the higher
    // index. They are popped before the show, and so are gone even if it fails.
    float ax = OperandFloat(2), ay = OperandFloat(1);
    ps::pop(3);
    // Code 0 may match a character, but its extra move is (0, 0), so it adds nothing.
    return WidthShow(string, 0, 0, 0, ax, ay);
}

PSNameId OpWidthShow(int, ps::OperatorCall &) {
    if (PSNameId e = ps::check({ps::kNumber, ps::kNumber, kIntegerType, kStringType})) return e;
    PSObject string = ps::operand(0);
    int32_t c = ps::operand(1).value.integer;
    float cx = OperandFloat(3), cy = OperandFloat(2);
    ps::pop(4);
    return WidthShow(string, c, cx, cy, 0, 0);
}

PSNameId OpAWidthShow(int, ps::OperatorCall &) {
    if (PSNameId e = ps::check(
            {ps::kNumber, ps::kNumber, kIntegerType, ps::kNumber, ps::kNumber, kStringType}))
        return e;
    PSObject string = ps::operand(0);
    float ax = OperandFloat(2), ay = OperandFloat(1);
    int32_t c = ps::operand(3).value.integer;
    // From the bottom the stack holds cx, cy, the code, ax, ay and the string, which makes cx
    // operand 5.
    float cx = OperandFloat(5), cy = OperandFloat(4);
    ps::pop(6);
    return WidthShow(string, c, cx, cy, ax, ay);
}

PSNameId OpKShowOrCShow(int code, ps::OperatorCall &call) {
    if (PSNameId e = ps::check({ps::kProc, kStringType})) return e;
    PSObject procedure = ps::operand(1), string = ps::operand(0);
    // Popped before running, so the procedure's pushes land on what was below the operands.
    ps::pop(2);
    return code == kOpKShow ? KShow(call, procedure, string) : CShow(call, procedure, string);
}

PSNameId OpStringWidth(int, ps::OperatorCall &) {
    if (PSNameId e = ps::check({kStringType})) return e;
    float wx, wy;
    if (PSNameId e = PS_show(ps::operand(0).value.string, ps::operand(0).length, 0, 0, &wx, &wy, 0))
        return e;
    // wx takes the string's place and wy goes on top, so just one more slot is used. On an earlier
    // error the string stays where it was.
    ps::replace(1, PS_makereal(wx));
    return ps::push_real(wy);
}

// string .stringadvance -> wx wy: what stringwidth gives, a Type 1 glyph's advance taken from
// the width its charstring sets first.
PSNameId OpStringAdvance(int, ps::OperatorCall &) {
    if (PSNameId e = ps::check({kStringType})) return e;
    float wx, wy;
    if (PSNameId e = PS_stringadvance(ps::operand(0).value.string, ps::operand(0).length, &wx, &wy))
        return e;
    ps::replace(1, PS_makereal(wx));
    return ps::push_real(wy);
}

// The operands stay on the stack until the outlines are in the path, so an error leaves both in
// place.
PSNameId OpCharPath(int, ps::OperatorCall &) {
    if (PSNameId e = ps::check({kStringType, kBooleanType})) return e;
    PSObject string = ps::operand(1);
    if (PSNameId e = CharPath(string)) return e;
    ps::pop(2);
    return 0;
}
