// Owner-drawn buttons.
#include "shell/qor_button.h"

#include "kernel/kernel.h"
#include "shell/gui_internal.h"

#include <wx/dcmemory.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRightClickOffset = 500;

bool Raised(const wxString &spec) {
    wxUniChar kind = spec.empty() ? wxUniChar(' ') : spec[0];
    return kind >= 'A' && kind <= 'Z' && kind != 'S';
}

wxBitmap WithTransparent(const wxBitmap &bitmap, const wxColour &colour) {
    wxImage image = bitmap.ConvertToImage();
    image.SetMaskColour(colour.Red(), colour.Green(), colour.Blue());
    return wxBitmap(image);
}

} // namespace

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
    faceWidth = std::max(1, size.GetWidth() - 2 * margin);
    faceHeight = std::max(1, size.GetHeight() - 2 * margin);
    SetLabel(spec);
    wxBitmap face = DrawFace(spec, faceWidth, faceHeight);
    SetBitmapLabel(face);
    if (!Raised(spec)) {
        wxBitmap over(face.GetWidth(), face.GetHeight());
        {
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

void QORButton::SetLabelSpec(const wxString &spec) {
    labelSpec = spec;
    SetLabel(spec);
    SetBitmapLabel(DrawFace(spec, faceWidth, faceHeight));
}

wxBitmap QORButton::DrawFace(const wxString &spec, int width, int height) {
    wxBitmap bitmap(std::max(1, width), std::max(1, height));
    std::string bytes = LocalBytes(spec);
    size_t amp = bytes.find('&');
    mnemonic = amp != std::string::npos && amp + 1 < bytes.size() ? uint8_t(bytes[amp + 1]) : 0;
    std::string line = bytes.substr(0, bytes.find('\n'));
    char kind = line.empty() ? 0 : line[0];
    std::string parameter = line.empty() ? std::string() : line.substr(1);
    wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    switch (kind) {
    case 'B':
    case 'b': {
        wxImage icon = LoadIconImage("Icon", parameter.substr(0, parameter.find("...")));
        if (!icon.IsOk()) return bitmap;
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
                dc.SetTextForeground(wxColour(0, 0, 127));
                dc.DrawText(text, 1, 1);
                dc.SetTextForeground(wxColour(0, 0, 255));
                dc.DrawText(text, 0, 0);
            }
        }
        return WithTransparent(bitmap, face);
    }
    default:
        // Drawing scripts (kind S) run through the graphics engine with the template dialogs.
        LogMessage("ERROR: Unknown OWNERDRAW Button: ", bytes.c_str());
    }
    return bitmap;
}

void QORButton::OnMouseEvent(wxMouseEvent &event) {
    if (event.RightDown()) {
        LogMessage("INFO: QORButton::OnMouseEvent ", "RBUTTONDOWN");
        return;
    }
    if (event.RightUp()) {
        LogMessage("INFO: QORButton::OnMouseEvent ", "RBUTTONUP");
        wxCommandEvent click(wxEVT_BUTTON, GetId() + kRightClickOffset);
        click.SetEventObject(this);
        ProcessWindowEvent(click);
        return;
    }
    event.Skip();
}

int BlendChannel(int channel, int target, double factor) {
    return std::clamp(int(target + (channel - target) * factor), 0, 255);
}

wxColour ScaleColour(const wxColour &colour, int percent) {
    if (percent == 100) return colour;
    percent = std::clamp(percent, 0, 200);
    int target = percent < 100 ? 0 : 255;
    double factor = percent < 100 ? percent / 100.0 : (200 - percent) / 100.0;
    return wxColour(uint8_t(BlendChannel(colour.Red(), target, factor)),
                    uint8_t(BlendChannel(colour.Green(), target, factor)),
                    uint8_t(BlendChannel(colour.Blue(), target, factor)));
}
