// Caption scripts of owner-drawn button faces.
#include "programs/palisk/caption_script.h"

#include "kernel/log.h"
#include "platform/wx/text_lines.h"
#include "shell/dialog_template.h"
#include "shell/ps_dialog.h"

#include <wx/font.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

// Interprets a small postfix drawing language over a rectangle of a device context. Numbers gather
// in a list until a command letter reads them, and a recognised command then empties the list.
// Commands work through shared state: the font and its character width, colour, alignment, current
// point, and a scale with its origin. Since h derives the horizontal origin from the width that w
// stored, w has to come before h, and h before the commands meant to use its scale. Fonts are
// looked up as texts of the dialog, so the same script can look different under another dialog.
constexpr int kTaRight = 2, kTaCenter = 6, kTaBottom = 8, kTaBaseline = 24;
constexpr int kAcceleratorPixels = 10;

bool Separator(char c) {
    return uint8_t(c) < uint8_t('!');
}

// Draws the text with its reference point at (x, y) as the alignment places it.
void DrawAligned(wxDC &dc, const wxString &text, int x, int y, int align) {
    wxCoord width = 0, height = 0, descent = 0;
    dc.GetTextExtent(text, &width, &height, &descent);
    // Centre (6) contains the bit of right (2), so it is compared as a whole and tested first;
    // baseline (24) contains bottom (8) in the same way. An align of 30 therefore centres the text
    // on its baseline.
    if ((align & kTaCenter) == kTaCenter)
        x -= width / 2;
    else if (align & kTaRight)
        x -= width;
    // DrawText takes the top edge, so the baseline is brought to y by subtracting the part above
    // it: height 20 and descent 4 turn y 100 into 84.
    if ((align & kTaBaseline) == kTaBaseline)
        y -= height - descent;
    else if (align & kTaBottom)
        y -= height;
    dc.DrawText(text, x, y);
}

// The text of the dialog's control that a font command names: a static of the tooltip range, or
// the control of that id.
wxString FontText(PSDialog *dialog, int id) {
    if (!dialog) return wxString();
    for (const PSDialog::TooltipEntry &entry : dialog->tooltipTable)
        if (entry.id == id) return LocalText(PackWideText(entry.text));
    wxWindow *control = dialog->FindWindow(id);
    return control ? control->GetLabel() : wxString();
}

// A font from "face[,weight[,italic[,charset]]]" of the given pixel height.
wxFont ScriptFont(const wxString &text, int pixels) {
    // The text must not be empty, because the first field is read without a check; the font
    // command tests this before calling.
    wxArrayString fields = wxSplit(text, ',', '\0');
    wxFontInfo info(wxSize(0, std::max(1, pixels)));
    info.FaceName(fields[0]);
    long weight = 400, italic = 0;
    // A weight that is not a number leaves the font's default in place, as a missing one does.
    if (fields.size() > 1 && fields[1].ToLong(&weight)) info.Weight(int(weight));
    if (fields.size() > 2 && fields[2].ToLong(&italic)) info.Italic(italic != 0);
    return wxFont(info);
}

} // namespace

void draw_caption_script(wxDC &dc, int left, int top, int right, int bottom,
                         const std::string &script, PSDialog *dialog, const wxColour &background,
                         bool themed, int accelerator) {
    // Both edges belong to the face: left 0 and right 15 make a width of 16.
    const int width = right - left + 1, height = bottom - top + 1;
    if (width <= 0 || height <= 0) return;
    wxDCClipper clip(dc, wxRect(left, top, width, height));
    if (!themed) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(background));
        dc.DrawRectangle(left, top, width, height);
    }
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    if (accelerator) {
        // Lower-case ASCII letters are raised by subtracting 32, so 97 becomes 65; other
        // characters are drawn as they are.
        wxUniChar letter(accelerator >= 'a' && accelerator <= 'z' ? accelerator - 32 : accelerator);
        dc.SetFont(wxFont(wxFontInfo(wxSize(0, kAcceleratorPixels)).Family(wxFONTFAMILY_SWISS)));
        dc.SetTextForeground(wxColour(0, 0, 255));
        wxSize extent = dc.GetTextExtent(wxString(letter));
        dc.DrawText(wxString(letter), right + 1 - extent.x, bottom + 1 - extent.y);
    }
    // Until h runs, script units are pixels counted from the top left corner.
    double scale = 1, ox = 0, oy = 0, scriptWidth = 0;
    int x = left, y = top, align = kTaBaseline;
    wxColour colour = *wxBLACK;
    bool wide = false;
    dc.SetTextForeground(colour);
    std::vector<double> n;
    // A missing operand reads as 0, so commands need no check of how many numbers came before
    // them.
    auto number = [&n](size_t i) { return i < n.size() ? n[i] : 0.0; };
    for (size_t at = 0; at < script.size();) {
        char c = script[at];
        if (Separator(c)) {
            ++at;
            continue;
        }
        if (c == '-' || c == '.' || (c >= '0' && c <= '9')) {
            n.push_back(strtod(script.c_str() + at, nullptr));
            // The rest of the word is skipped whatever strtod made of it, so a command letter must
            // be separated from the number before it.
            while (at < script.size() && !Separator(script[at]))
                ++at;
            continue;
        }
        ++at;
        switch (c) {
        case 'F':
        case 'f': {
            if (at < script.size() && (script[at] == 's' || script[at] == 'o')) ++at;
            int id = int(number(0));
            wxString text = FontText(dialog, id);
            if (text.empty()) {
                LogMessage("ERROR: Unspecified Font: ", std::to_string(id).c_str());
                LogMessage("ERROR: In the script: ", script.c_str());
                break;
            }
            // The height is in script units: 12 at a scale of 2 asks for 24 pixels. When the text
            // or the font is missing, the previous font and character width stay in force.
            wxFont font = ScriptFont(text, int(std::lround(number(1) * scale)));
            if (!font.IsOk()) {
                LogMessage("ERROR: Can't create font: ", LocalBytes(text).c_str());
                break;
            }
            dc.SetFont(font);
            wide = c == 'F';
            break;
        }
        case 'a':
            align = int(number(0));
            break;
        case 'c':
            colour = wxColour(uint8_t(int(number(0)) & 255), uint8_t(int(number(1)) & 255),
                              uint8_t(int(number(2)) & 255));
            dc.SetTextForeground(colour);
            break;
        case 'h':
            // Equal bounds would divide by zero below; the earlier scale and origin are kept.
            if (number(1) == number(0)) { // no height to scale to
                LogMessage("WARNING: Wrong Script command: ", script.c_str() + at - 1);
                LogMessage("WARNING: In the script: ", script.c_str());
                break;
            }
            // With "-2 10 h" on a face 24 high the scale is 24 / 12 = 2 and oy is 4, so script y
            // -2 lands on the top edge and 10 on 24. A script width of 10 on a face 40 wide gives
            // ox 20 - 10 = 10, which centres it.
            scale = height / (number(1) - number(0));
            oy = -number(0) * scale;
            ox = width / 2.0 - scale * scriptWidth / 2;
            break;
        case 'm':
            x = left + int(ox + scale * number(0));
            y = top + int(oy + scale * number(1));
            break;
        case 'r': {
            int w = int(scale * number(0)), h = int(scale * number(1));
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(colour));
            // A wxRect made from two points includes both corners, so a scaled width of 4 paints 5
            // pixels.
            dc.DrawRectangle(wxRect(wxPoint(x, y), wxPoint(x + w, y + h)));
            break;
        }
        case 's': {
            wxString text;
            // Each gathered number is one character code, cut to 16 bits after F and to 8 after f:
            // "65 66 s" draws AB.
            for (double code : n)
                text += wxUniChar(unsigned(int(code)) & (wide ? 0xFFFF : 0xFF));
            DrawAligned(dc, text, x, y, align);
            break;
        }
        case 't': {
            // Everything after the letter is literal text, so this command ends the script. It
            // centres on the face in pixels and ignores scale, current point and alignment.
            wxString text = LocalText(script.substr(at));
            wxSize extent = dc.GetTextExtent(text);
            dc.DrawText(text, left + (width - extent.x) / 2, top + (height - extent.y) / 2);
            return;
        }
        case 'w':
            scriptWidth = number(0);
            break;
        default:
            LogMessage("WARNING: Wrong Script command: ", script.c_str() + at - 1);
            LogMessage("WARNING: In the script: ", script.c_str());
            // Skipping the clear below lets the next command read these numbers first: in "5 q 7
            // w" the width becomes 5.
            continue; // the numbers stay
        }
        n.clear();
    }
}
