// What every editor window shares: the 24 colour slots, the syntax colouring switch, the
// display font and its character cell.
#include "editor/editor_internal.h"
#include "editor/texedit.h"

#include <wx/app.h>
#include <wx/fontdlg.h>
#include <wx/settings.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr auto &S = Editor.screen;
constexpr int kDefaultPoints = 10;
constexpr int kScreenDpi = 96;
// Points to pixels, with 36 as half of 72 to round to the nearest: 960 / 72 is 13.3, so 13.
constexpr int kDefaultPixelHeight = (kDefaultPoints * kScreenDpi + 36) / 72; // 13
constexpr const char *kTeletypeFace = "monospace";

// Slots 16-23: the system's colours and the ones made from them.
constexpr int kPlainText = 16, kBackground = 17, kRegionText = 18, kRegion = 19;
constexpr int kPlainCopy = 20, kXRegion = 21, kMarks = 22, kBackgroundCopy = 23;

struct Rgb {
    uint8_t r, g, b;
};
// Indexed by slot 0 to 15. The entries of 5, 10 and 11 are not applied, because ScrDefaultColors
// skips the slots that WindowText names.
constexpr Rgb kSyntaxDefaults[16] = {{255, 0, 0}, {0, 128, 0},   {0, 128, 0}, {0, 255, 0},
                                     {0, 0, 255}, {0, 0, 0},     {0, 255, 0}, {0, 255, 0},
                                     {0, 255, 0}, {255, 255, 0}, {0, 0, 0},   {0, 0, 0},
                                     {0, 0, 128}, {128, 0, 0},   {0, 0, 128}, {255, 0, 255}};
// Slots that keep the window text colour.
constexpr bool WindowText(int slot) {
    return slot == 5 || slot == 10 || slot == 11;
}

// The font made from DisplayFont, or null until Display_Font is next called. Code that changes
// DisplayFont resets it, which ends the life of the pointer Display_Font returned earlier.
std::unique_ptr<gdi::Font> Realized;

void SetSlot(int slot, Rgb c) {
    S.colors[slot][0] = c.r, S.colors[slot][1] = c.g, S.colors[slot][2] = c.b;
}
Rgb GetSlot(int slot) {
    return {S.colors[slot][0], S.colors[slot][1], S.colors[slot][2]};
}

Rgb System(wxSystemColour which, Rgb fallback) {
    if (!wxTheApp) return fallback;
    wxColour c = wxSystemSettings::GetColour(which);
    return c.IsOk() ? Rgb{c.Red(), c.Green(), c.Blue()} : fallback;
}

} // namespace

const gdi::Font *Display_Font() {
    if (!Realized) {
        gdi::LogFont logfont;
        logfont.face_name = DisplayFont.face.empty() ? kTeletypeFace : DisplayFont.face;
        // The negative height follows the LOGFONT convention: it asks for a character height
        // rather than a cell height.
        logfont.height =
            -(DisplayFont.pixel_height > 0 ? DisplayFont.pixel_height : kDefaultPixelHeight);
        logfont.weight = DisplayFont.weight;
        logfont.italic = DisplayFont.italic;
        Realized = gdi::CreateFontIndirect(logfont);
    }
    return Realized.get();
}

gdi::Color Slot_Color(int slot) {
    return gdi::rgb(S.colors[slot][0], S.colors[slot][1], S.colors[slot][2]);
}

void ScrInit() {
    ScrDefaultColors();
    // Has to come before Calculate_Cell, which measures the font selected here.
    ScrDefaultFont();
    TeXEdit::Calculate_Cell();
    ScrInitHooks();
}

void ScrSetColor(int32_t slot, int r, int g, int b) {
    // A slot out of range is a switch, not an error: below 0 turns syntax colouring off,
    // kScreenColorSlots or above turns it on, and the colour is ignored in both cases.
    if (slot < 0) {
        S.colouring = false;
    } else if (slot >= kScreenColorSlots) {
        S.colouring = true;
    } else {
        SetSlot(slot, {uint8_t(r), uint8_t(g), uint8_t(b)});
    }
}

int ScrGetColor(int32_t slot, int *r, int *g, int *b) {
    if (slot < 0 || slot >= kScreenColorSlots) return 0;
    *r = S.colors[slot][0], *g = S.colors[slot][1], *b = S.colors[slot][2];
    return 1;
}

void ScrSystemColors() {
    SetSlot(kPlainText, System(wxSYS_COLOUR_WINDOWTEXT, {0, 0, 0}));
    SetSlot(kBackground, System(wxSYS_COLOUR_WINDOW, {255, 255, 255}));
    SetSlot(kRegionText, System(wxSYS_COLOUR_HIGHLIGHTTEXT, {255, 255, 255}));
    SetSlot(kRegion, System(wxSYS_COLOUR_HIGHLIGHT, {51, 153, 255}));
    // The slots from here on are made from the four above, so those must be set first.
    SetSlot(kPlainCopy, GetSlot(kPlainText));
    Rgb h = GetSlot(kRegion), w = GetSlot(kBackground);
    // One part highlight to five parts background. With the fallback colours red is (51 + 5 * 255)
    // / 6 = 221, and the whole is (221, 238, 255).
    SetSlot(kXRegion, {uint8_t((h.r + 5 * w.r) / 6), uint8_t((h.g + 5 * w.g) / 6),
                       uint8_t((h.b + 5 * w.b) / 6)});
    SetSlot(kMarks, GetSlot(kRegion));
    SetSlot(kBackgroundCopy, GetSlot(kBackground));
}

void ScrDefaultColors() {
    // The window text colour fills every slot first; the later steps overwrite the others, and
    // slots 5, 10 and 11 keep it.
    Rgb text = System(wxSYS_COLOUR_WINDOWTEXT, {0, 0, 0});
    for (int slot = 0; slot < kScreenColorSlots; ++slot)
        SetSlot(slot, text);
    ScrSystemColors();
    for (int slot = 0; slot < 16; ++slot)
        if (!WindowText(slot)) SetSlot(slot, kSyntaxDefaults[slot]);
}

void ScrDefaultFont() {
    DisplayFont = {};
    Realized.reset();
}

void ScrSetDisplayFont(const char *face, int32_t size, int32_t, int32_t weight, int32_t italic) {
    // The face's bytes are ISO-8859-1; fontconfig takes UTF-8.
    std::string name;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(face ? face : ""); *c;
         ++c) {
        if (*c < 0x80) {
            name += char(*c);
        } else {
            // One byte of 0x80 or more becomes two: 0xE9 gives 0xC3 and 0xA9.
            name += char(0xC0 | *c >> 6), name += char(0x80 | (*c & 63));
        }
    }
    DisplayFont.face = name;
    // The sign is dropped, so -13 and 13 both mean 13 pixels; 0 is stored and later read as the
    // default height.
    DisplayFont.pixel_height = size < 0 ? -size : size;
    DisplayFont.weight = weight;
    DisplayFont.italic = italic != 0;
    // The cached font goes before Calculate_Cell, which would otherwise measure the old one.
    Realized.reset();
    TeXEdit::Calculate_Cell();
}

const char *ScrGetDisplayFont(int32_t *pixel_height, int32_t *zero1, int32_t *weight,
                              int32_t *italic, int32_t *zero2) {
    // The returned pointer leads into this string, so it holds until the next call.
    static std::string face;
    face.clear();
    // Back to ISO-8859-1; characters beyond it become "?".
    for (size_t i = 0; i < DisplayFont.face.size(); ++i) {
        unsigned char c = DisplayFont.face[i];
        if (c < 0x80) {
            face += char(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < DisplayFont.face.size()) {
            // The bytes 0xC3 0xA9 give 3 << 6 | 0x29 = 0xE9, and ++i consumes the second one.
            unsigned value = (c & 31u) << 6 | (DisplayFont.face[++i] & 63u);
            face += value < 256 ? char(value) : '?';
        } else if ((c & 0xC0) != 0x80) {
            // The lead byte of a longer sequence gives the one "?"; its continuation bytes match
            // no branch and are skipped.
            face += '?';
        }
    }
    *pixel_height = DisplayFont.pixel_height > 0 ? DisplayFont.pixel_height : kDefaultPixelHeight;
    *zero1 = 0, *zero2 = 0;
    *weight = DisplayFont.weight;
    *italic = DisplayFont.italic ? 1 : 0;
    return face.c_str();
}

int ScrChooseDisplayFont() {
    if (!wxTheApp) return 0;
    wxFontData data;
    int32_t height = DisplayFont.pixel_height > 0 ? DisplayFont.pixel_height : kDefaultPixelHeight;
    wxFont initial(wxFontInfo(wxSize(0, height))
                       .Family(wxFONTFAMILY_TELETYPE)
                       .FaceName(wxString::FromUTF8(DisplayFont.face))
                       .Italic(DisplayFont.italic));
    initial.SetNumericWeight(DisplayFont.weight);
    data.SetInitialFont(initial);
    wxFontDialog dialog(wxTheApp->GetTopWindow(), data);
    dialog.SetTitle("Choose font for displaying source files.");
    // A cancelled dialog leaves DisplayFont, the cached font and the cell as they were.
    if (dialog.ShowModal() != wxID_OK) return 0;
    wxFont font = dialog.GetFontData().GetChosenFont();
    DisplayFont.face = font.GetFaceName().ToStdString(wxConvUTF8);
    wxSize pixels = font.GetPixelSize();
    // When the font reports no pixel height, it is worked out from the points: 12 gives (1152 +
    // 36) / 72 = 16.
    DisplayFont.pixel_height =
        pixels.GetHeight() > 0 ? pixels.GetHeight() : (font.GetPointSize() * kScreenDpi + 36) / 72;
    DisplayFont.weight = font.GetNumericWeight();
    DisplayFont.italic = font.GetStyle() == wxFONTSTYLE_ITALIC;
    Realized.reset();
    TeXEdit::Calculate_Cell();
    LogMessage("INFO: Selected font: ",
               font.GetNativeFontInfoDesc().ToStdString(wxConvUTF8).c_str());
    LogMessage("INFO: Selected font: ",
               font.GetNativeFontInfoUserDesc().ToStdString(wxConvUTF8).c_str());
    return 1;
}

void TeXEdit::Calculate_Cell() {
    gdi::DCPtr dc = gdi::CreateImageDC(1, 1, kScreenDpi);
    const gdi::Font *font = Display_Font();
    // A failure here or below returns before CellMetrics is written, so the earlier cell stays in
    // use.
    if (!dc || !font) return;
    gdi::SelectFont(*dc, *font);
    int32_t widths[2] = {};
    gdi::TextMetric metric;
    if (!gdi::GetCharWidth32W(*dc, 'M', 'M', &widths[0]) ||
        !gdi::GetCharWidth32W(*dc, 'i', 'i', &widths[1]) || !gdi::GetTextMetrics(*dc, &metric))
        return;
    // In a fixed-pitch font "M" and "i" have the same width and the sum is 2 * w. Another sum only
    // earns a warning; the width of "M" is used anyway.
    int32_t w = widths[0], w2 = widths[0] + widths[1];
    if (2 * w != w2) {
        char text[48];
        snprintf(text, sizeof text, " w=%d, w2=%d", int(w), int(w2));
        edit_message("WARNING: TeXEdit::Calculate_Cell() - ", text, 4);
    }
    if (w <= 0 || metric.height <= 0) return;
    CellMetrics.width = w;
    CellMetrics.height = metric.height;
    CellMetrics.half_width = w / 2;
    // For w = 8 the margin is 8 + 8 + 2 = 18, and for w = 7 it is 6 + 7 + 2 = 15, as the halving
    // rounds down.
    CellMetrics.left_margin = 2 * (w / 2) + w + 2;
}
