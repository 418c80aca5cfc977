// Owner-drawn buttons.
#include "shell/qor_button.h"

#include "graphics/graphics.h"
#include "kernel/kernel.h"
#include "platform/gdi/gdi.h"
#include "shell/gui_internal.h"
#include "tansyl/tansyl.h"

#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kRightClickOffset = 500;

// An upper-case first letter other than S gives the raised button with its wider margin.
// Lower-case kinds, S and an empty spec give a flat one, which gets a hover face instead.
bool Raised(const wxString &spec) {
    wxUniChar kind = spec.empty() ? wxUniChar(' ') : spec[0];
    return kind >= 'A' && kind <= 'Z' && kind != 'S';
}

constexpr int kScriptNumbersMax = 32;
constexpr float kScriptZoom = 1000.0f / 144;
// Draw_Page fills its page with this colour and DrawFace then masks the same colour, so both uses
// must agree. Pixels a script paints in exactly this grey turn transparent too.
const wxColour kScriptGround(192, 192, 192);

// The state of one Draw_Script run.
struct FaceScriptState {
    float numbers[kScriptNumbersMax] = {}; // #1 is numbers[0]; places past count keep old values
    int count = 0;
    float s = 1, ox = 0, oy = 0, cw = 0;
    int32_t x = 0, y = 0;
    bool symbols = false;
};

// Without the cast, bytes above 127 would be negative where char is signed and would count as
// separators.
bool Separator(char c) {
    return uint8_t(c) <= 32;
}

void ScriptLog(const char *prefix, const char *text, int kind) {
    LogMessageKind(prefix, text, kind);
}

// Runs a drawing script on GC.Dev over a face of w x h pixels. The text of a "t" command is
// left in text for the caller, which draws it with the button's font and colour.
void Draw_Script(const std::string &script, int w, int h, wxString *text, wxColour *colour) {
    FaceScriptState f;
    DeviceDriver *dev = GC.Dev;
    for (size_t at = 0; at < script.size();) {
        char c = script[at];
        if (Separator(c)) {
            ++at;
            continue;
        }
        if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            float value = strtof(script.c_str() + at, nullptr);
            if (f.count < kScriptNumbersMax) f.numbers[f.count++] = value;
            // Skips the whole token, not just what strtof read: in "10w" the w is lost, so a
            // command needs a separator after its numbers. Numbers past the limit are skipped here
            // too.
            while (at < script.size() && !Separator(script[at]))
                ++at;
            continue;
        }
        ++at;
        const float *n = f.numbers;
        switch (c) {
        case 'w':
            f.cw = n[0];
            break;
        // Maps the script range n[0] to n[1] onto the face height and centres the width given by
        // w, which must therefore come first. With a face of 80 x 50, "100 w 0 100 h" gives s =
        // 0.5, oy = 0 and ox = (80 - 50) / 2 = 15.
        case 'h':
            if (n[1] == n[0]) { // no height to scale to
                ScriptLog("WARNING: Wrong Script command: ", script.c_str() + at - 1,
                          kTNSKindPlain);
                ScriptLog("WARNING: In the script: ", script.c_str(), kTNSKindPlain);
                break;
            }
            f.s = float(h) / (n[1] - n[0]);
            f.oy = -n[0] * f.s;
            f.ox = (float(w) - f.cw * f.s) / 2;
            break;
        // Sets the current point, with y negated. At s = 0.5, ox = 15 and oy = 0, "40 20 m" gives
        // x = 35 and y = -10.
        case 'm':
            f.x = int32_t(std::trunc(n[0] * f.s + f.ox));
            f.y = -int32_t(std::trunc(n[1] * f.s + f.oy));
            break;
        // The operands are extents from the current point, which stays where it is. They are
        // scaled but not offset, and the 0.5 rounds positive ones: 21 at scale 0.5 becomes 11
        // pixels.
        case 'r': {
            float x2 = float(f.x + int32_t(std::trunc(n[0] * f.s + 0.5f)));
            float y2 = float(f.y + int32_t(std::trunc(n[1] * f.s + 0.5f)));
            float x = float(f.x), y = float(f.y);
            const PathElement rectangle[] = {{kPathMoveTo, x, y},
                                             {kPathLineTo, x2, y},
                                             {kPathLineTo, x2, y2},
                                             {kPathLineTo, x, y2},
                                             {kPathClose, x, y}};
            if (dev && dev->Fill) dev->Fill(rectangle, 5, kClipNonZero);
            break;
        }
        // Each number is one character code cut to a byte, so "72 105 s" draws Hi at the current
        // point. The point does not advance.
        case 's': {
            std::string codes;
            for (int i = 0; i < f.count; ++i)
                codes += char(uint8_t(int32_t(std::trunc(n[i])) & 255));
            if (!codes.empty() && dev && dev->TextOut)
                dev->TextOut(float(f.x), float(f.y), codes.c_str(), int(codes.size()), 0, 0);
            break;
        }
        // Sets the fill colour and also the colour the caller uses for t text, so the last c
        // before t decides. Red sits in the low byte: "255 0 0 c" packs to 0x0000FF.
        case 'c': {
            int r = int(n[0]) & 255, g = int(n[1]) & 255, b = int(n[2]) & 255;
            GC.DeviceColor = PackedColor(b << 16 | g << 8 | r); // what fills paint with
            if (dev && dev->SetColor) dev->SetColor(GC.DeviceColor);
            *colour = wxColour(uint8_t(r), uint8_t(g), uint8_t(b));
            break;
        }
        case 'F':
        case 'f':
            // Fonts come from the tooltip table of a template dialog; a button elsewhere has
            // none, and the command only takes its numbers.
            if (at < script.size() && (script[at] == 's' || script[at] == 'o')) ++at;
            // Lower-case f turns the symbol range on for a later t, and F turns it off again: code
            // 0x41 becomes 0xF041 or stays 0x41.
            f.symbols = c == 'f';
            break;
        case 't':
            // After "f" the codes are in the symbol fonts' range.
            for (size_t i = at; i < script.size(); ++i)
                *text += wxUniChar(uint8_t(script[i]) + (f.symbols ? 0xF000 : 0));
            // The text took everything to the end of the script, separators and command letters
            // included, so nothing can follow a t.
            return;
        case 'a':
            ScriptLog("ERROR: Draw_Script ignores text alignment specification", "",
                      kTNSKindWarning);
            break;
        default:
            ScriptLog("WARNING: Wrong Script command: ", script.c_str() + at - 1, kTNSKindPlain);
            ScriptLog("WARNING: In the script: ", script.c_str(), kTNSKindPlain);
            continue; // the numbers stay
        }
        // Only the count goes back to 0. After "3 4 m", a lone "7 m" reads 7 and the old 4.
        f.count = 0;
    }
}

wxBitmap WithTransparent(const wxBitmap &bitmap, const wxColour &colour) {
    wxImage image = bitmap.ConvertToImage();
    image.SetMaskColour(colour.Red(), colour.Green(), colour.Blue());
    return wxBitmap(image);
}

} // namespace

ImageFaceDrawer QORButton::ImageFace = nullptr;

// clang-format off
wxBEGIN_EVENT_TABLE(QORButton, wxBitmapButton)
    EVT_MOUSE_EVENTS(QORButton::OnMouseEvent)
wxEND_EVENT_TABLE()
    // clang-format on

    QORButton::QORButton(wxWindow *parent, wxWindowID id, const wxString &spec,
                         const wxPoint &position, const wxSize &size, long style)
    : wxBitmapButton(parent, id,
                     wxBitmap(std::max(1, size.GetWidth()), std::max(1, size.GetHeight())),
                     position, size, style | (Raised(spec) ? wxBU_AUTODRAW : wxBORDER_NONE)),
      labelSpec(spec), margin(Raised(spec) ? 4 : 2), style(style) {
    // The face is what the margins leave: 32 pixels give 24 on a raised button and 28 on a flat
    // one. The lower bound of 1 keeps the bitmap valid for tiny or default sizes.
    faceWidth = std::max(1, size.GetWidth() - 2 * margin);
    faceHeight = std::max(1, size.GetHeight() - 2 * margin);
    SetLabel(spec);
    // Must be set before DrawFace, because a script face draws its mnemonic letter with this font.
    mnemonicFont = *wxSMALL_FONT;
    wxBitmap face = DrawFace(spec, faceWidth, faceHeight);
    SetBitmapLabel(face);
    if (!Raised(spec)) {
        wxBitmap over(face.GetWidth(), face.GetHeight());
        {
            // The inner block destroys the DC, which releases the bitmap, before SetBitmapCurrent
            // uses it.
            wxMemoryDC dc(over);
            wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
            dc.SetPen(wxPen(highlight, 1));
            dc.SetBrush(wxBrush(ScaleColour(highlight, 170)));
            dc.DrawRectangle(0, 0, face.GetWidth(), face.GetHeight());
            dc.DrawBitmap(face, 0, 0, true);
        }
        SetBitmapCurrent(over);
    }
    SetCursor(wxCursor(wxCURSOR_HAND));
}

// Redraws at the face size fixed by the constructor. Border and margin also stay as the first spec
// chose them, even if the new kind would choose differently.
void QORButton::SetLabelSpec(const wxString &spec) {
    labelSpec = spec;
    SetLabel(spec);
    SetBitmapLabel(DrawFace(spec, faceWidth, faceHeight));
}

wxBitmap QORButton::DrawFace(const wxString &spec, int width, int height) {
    wxBitmap bitmap(std::max(1, width), std::max(1, height));
    std::string bytes = LocalBytes(spec);
    size_t amp = bytes.find('&');
    // Taken from the whole spec, before the kind is looked at, and set anew on every call. A & as
    // the last byte gives 0, meaning no mnemonic. Only Draw_Page paints the letter.
    mnemonic = amp != std::string::npos && amp + 1 < bytes.size() ? uint8_t(bytes[amp + 1]) : 0;
    // Icon names, colours and scripts end at the first newline, while a text face draws the full
    // spec after its kind letter.
    std::string line = bytes.substr(0, bytes.find('\n'));
    char kind = line.empty() ? 0 : line[0];
    std::string parameter = line.empty() ? std::string() : line.substr(1);
    wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    switch (kind) {
    case 'B':
    case 'b': {
        if (ImageFace) return wxBitmap(ImageFace(parameter, width, height, face));
        wxImage icon = LoadIconImage("Icon", parameter.substr(0, parameter.find("...")));
        if (!icon.IsOk()) return bitmap;
        // An icon up to 8 pixels larger than the face is kept as it is. A larger one shrinks in
        // proportion to fit 4 pixels inside: on a 24 x 24 face, 40 x 20 becomes 20 x 10.
        if (icon.GetWidth() > width + 8 || icon.GetHeight() > height + 8) {
            double f = std::min(double(width - 4) / icon.GetWidth(),
                                double(height - 4) / icon.GetHeight());
            icon.Rescale(std::max(1, int(icon.GetWidth() * f)),
                         std::max(1, int(icon.GetHeight() * f)), wxIMAGE_QUALITY_HIGH);
        }
        return wxBitmap(icon);
    }
    case 'C':
    case 'c': {
        // These stay for the parts sscanf cannot read: "200,10" gives 200, 10, 128.
        int r = 128, g = 128, b = 128;
        sscanf(parameter.c_str(), "%d,%d,%d", &r, &g, &b);
        wxMemoryDC dc(bitmap);
        dc.Clear();
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(wxBrush(wxColour(uint8_t(r), uint8_t(g), uint8_t(b))));
        dc.DrawRectangle(0, 0, width, height);
        break;
    }
    case 'T':
    case 't': {
        {
            wxMemoryDC dc(bitmap);
            dc.SetBackground(wxBrush(face));
            dc.Clear();
            dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
            dc.SetFont(GetFont());
            wxString text = spec.Mid(1);
            if (style & 0x100) {
                dc.SetTextForeground(wxColour(0, 0, 255));
                dc.DrawText(text, 0, 0);
            } else if (style & 0x200) {
                dc.SetTextForeground(wxColour(0, 0, 255));
                dc.DrawText(text, width - dc.GetTextExtent(text).GetWidth(), 0);
            } else {
                // The darker copy goes first, one pixel right and down, so that the bright text
                // drawn over it leaves it showing as a shadow.
                dc.SetTextForeground(wxColour(0, 0, 127));
                dc.DrawText(text, 1, 1);
                dc.SetTextForeground(wxColour(0, 0, 255));
                dc.DrawText(text, 0, 0);
            }
        }
        return WithTransparent(bitmap, face);
    }
    case 'S':
    case 's': {
        {
            wxMemoryDC dc(bitmap);
            // Draw_Page can return without touching the bitmap. With this ground already in place
            // the mask then makes the whole face transparent.
            dc.SetBackground(wxBrush(kScriptGround));
            dc.Clear();
        }
        Draw_Page(bitmap, 0, 0, width, height, parameter,
                  wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        return WithTransparent(bitmap, kScriptGround);
    }
    default:
        LogMessage("ERROR: Unknown OWNERDRAW Button: ", bytes.c_str());
    }
    return bitmap;
}

void QORButton::Draw_Page(wxBitmap &bitmap, int x1, int y1, int x2, int y2,
                          const std::string &script, const wxColour &background) {
    int w = x2 - x1, h = y2 - y1;
    // The engine has a single current device, so selecting the page here would replace one that is
    // in use. The bitmap is left unchanged.
    if (GC.Dev) {
        LogMessageKind("ERROR: QORButton::Draw_Page - ", "unsharable graphical resource busy",
                       kTNSKindPlain);
        return;
    }
    // The script draws on an image of the drawing layer, which then goes onto the face.
    gdi::DCPtr page = gdi::CreateImageDC(std::max(1, w), std::max(1, h), 144);
    if (!page) return;
    gdi::FillPixels(*page, 0, 0, w, h,
                    gdi::rgb(kScriptGround.Red(), kScriptGround.Green(), kScriptGround.Blue()));
    PageLayoutRecord &layout = *PageViewHook.layout;
    // layout refers to the engine's own record, so the copy must be put back after the run. Keep
    // early returns out of the stretch between.
    PageLayoutRecord kept = layout;
    layout.size[0] = 72.0f * float(w) / 1000, layout.size[1] = 72.0f * float(h) / 1000;
    layout.width = w, layout.height = h;
    wxString text;
    wxColour colour = *wxBLACK;
    GC.Dev = Driver_SelectDisplay(page.get());
    if (GC.Dev) {
        if (GC.Dev->BeginPage) GC.Dev->BeginPage(0, kScriptZoom, nullptr);
        Draw_Script(script, w, h, &text, &colour);
        if (GC.Dev->EndPage) GC.Dev->EndPage();
        if (GC.Dev->AttachDC) GC.Dev->AttachDC(nullptr);
    }
    GC_ReleaseDevice();
    layout = kept;
    wxImage image = bitmap.ConvertToImage();
    for (int y = 0; y < h && y1 + y < image.GetHeight(); ++y)
        for (int x = 0; x < w && x1 + x < image.GetWidth(); ++x) {
            gdi::Color p = gdi::GetPixel(*page, x, y);
            image.SetRGB(x1 + x, y1 + y, uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16));
        }
    // This replaces the caller's bitmap, so the DC below has to be created after it. The letter
    // and text come last because the pixel copy would overwrite them.
    bitmap = wxBitmap(image);
    wxMemoryDC dc(bitmap);
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    dc.SetTextBackground(background);
    if (mnemonic) {
        wxString letter(wxUniChar(mnemonic >= 'a' && mnemonic <= 'z' ? mnemonic - 32 : mnemonic));
        dc.SetFont(mnemonicFont);
        dc.SetTextForeground(wxColour(0, 0, 255));
        wxSize extent = dc.GetTextExtent(letter);
        // Right-aligned in the bottom corner. A letter 20 pixels high starts 18 above y2, so its
        // lowest tenth falls outside the rectangle.
        dc.DrawText(letter, x2 - extent.GetWidth(), y2 - 9 * extent.GetHeight() / 10);
    }
    dc.SetTextForeground(colour);
    dc.SetFont(GetFont());
    if (!text.empty()) dc.DrawText(text, 0, 0);
}

void QORButton::OnMouseEvent(wxMouseEvent &event) {
    if (event.RightDown()) {
        LogMessage("INFO: QORButton::OnMouseEvent ", "RBUTTONDOWN");
        return;
    }
    if (event.RightUp()) {
        LogMessage("INFO: QORButton::OnMouseEvent ", "RBUTTONUP");
        // The click is sent on release, the press being only logged. Button 12 reports 512, so ids
        // in a dialog must leave room for the shifted ones.
        wxCommandEvent click(wxEVT_BUTTON, GetId() + kRightClickOffset);
        click.SetEventObject(this);
        ProcessWindowEvent(click);
        return;
    }
    // Passes other mouse events on to the native button, which needs them for left clicks and
    // hovering.
    event.Skip();
}

int BlendChannel(int channel, int target, double factor) {
    return std::clamp(int(target + (channel - target) * factor), 0, 255);
}

// Below 100 the percentage is the share of each channel kept; above 100 the distance to white
// shrinks. A channel of 100 becomes 50 at 50 percent, and 255 - 155 * 0.3 = 208 at 170.
// Percentages outside 0 to 200 are clamped.
wxColour ScaleColour(const wxColour &colour, int percent) {
    if (percent == 100) return colour;
    percent = std::clamp(percent, 0, 200);
    int target = percent < 100 ? 0 : 255;
    double factor = percent < 100 ? percent / 100.0 : (200 - percent) / 100.0;
    return wxColour(uint8_t(BlendChannel(colour.Red(), target, factor)),
                    uint8_t(BlendChannel(colour.Green(), target, factor)),
                    uint8_t(BlendChannel(colour.Blue(), target, factor)));
}
