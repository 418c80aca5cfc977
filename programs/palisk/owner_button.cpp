// Palisk's owner-drawn push buttons.
#include "programs/palisk/owner_button.h"

#include "kernel/log.h"
#include "platform/wx/text_lines.h"
#include "programs/palisk/caption_script.h"
#include "programs/palisk/image_spec.h"
#include "shell/dialog_template.h"
#include "shell/ps_dialog.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/stdpaths.h>

#include <cstdio>
#include <filesystem>

namespace {

// Paints owner-drawn buttons and turns mouse and key input into wxEVT_BUTTON events. The input
// handlers change the button's flags and call Refresh; the paint event then reduces the flags to a
// state of -1, 0 or 1 in PaintState and hands it to draw_owner_button, which fills the background,
// draws an edge and picks the face by the first character of the label. Clicks leave through
// Click, after the flags are settled. ThemesOn, FlatButtons and HoveredButton are shared by the
// buttons, so one button's input can make another repaint.
constexpr uint32_t kBsLeft = 0x100, kBsRight = 0x200, kBsCenter = 0x300;
constexpr int kRightClickCommand = 500;
constexpr size_t kLabelMax = 1024;

// Does not own the button. The destructor clears it, or the next mouse move would call Refresh on
// a button that is gone.
OwnerButton *HoveredButton; // the owner-drawn "Button" the mouse moved over last

wxColour System(wxSystemColour colour) {
    return wxSystemSettings::GetColour(colour);
}

uint32_t Packed(const wxColour &colour) {
    return uint32_t(colour.Red()) << 16 | uint32_t(colour.Green()) << 8 | colour.Blue();
}

// The two-line edge of a classic raised (or sunken) button around the rectangle.
void DrawEdge(wxDC &dc, const wxRect &r, bool sunken) {
    // DrawLine leaves out its end point, so the bottom line runs to one pixel left of the box to
    // fill the corner.
    auto frame = [&dc](const wxRect &box, const wxColour &topLeft, const wxColour &bottomRight) {
        dc.SetPen(wxPen(topLeft));
        dc.DrawLine(box.GetLeft(), box.GetBottom(), box.GetLeft(), box.GetTop());
        dc.DrawLine(box.GetLeft(), box.GetTop(), box.GetRight(), box.GetTop());
        dc.SetPen(wxPen(bottomRight));
        dc.DrawLine(box.GetRight(), box.GetTop(), box.GetRight(), box.GetBottom());
        dc.DrawLine(box.GetRight(), box.GetBottom(), box.GetLeft() - 1, box.GetBottom());
    };
    wxRect inner = r;
    inner.Deflate(1);
    if (sunken) {
        frame(r, System(wxSYS_COLOUR_3DSHADOW), System(wxSYS_COLOUR_3DHIGHLIGHT));
        frame(inner, System(wxSYS_COLOUR_3DDKSHADOW), System(wxSYS_COLOUR_3DLIGHT));
    } else {
        frame(r, System(wxSYS_COLOUR_3DLIGHT), System(wxSYS_COLOUR_3DDKSHADOW));
        frame(inner, System(wxSYS_COLOUR_3DHIGHLIGHT), System(wxSYS_COLOUR_3DSHADOW));
    }
}

// The inset of a face kind from the button's edge, drawn over a theme or not.
int Inset(char kind, bool themed) {
    // Small letters get 0 and fill the whole button. A themed 'C' on a 20 by 20 button keeps 5
    // pixels free on each side, which leaves a 10 by 10 colour field.
    switch (kind) {
    case 'B':
        return 2;
    case 'C':
        return themed ? 5 : 3;
    case 'S':
        return themed ? 4 : 2;
    default:
        return 0;
    }
}

// An image text's picture over what the dc shows there: drawn once over white and once over
// black, the pixels that differ are its transparent ones.
void DrawImageFace(wxDC &dc, const wxRect &r, const std::string &spec, bool disabled, bool themed) {
    const wxColour face = System(wxSYS_COLOUR_BTNFACE);
    // Without a theme the background is one flat colour, so filling the picture with it first
    // makes the transparent parts look right and no mask is needed.
    if (!themed) {
        wxImage picture(r.width, r.height);
        picture.SetRGB(wxRect(r.GetSize()), face.Red(), face.Green(), face.Blue());
        if (draw_image_spec(picture, 0, 0, r.width - 1, r.height - 1, spec, disabled, Packed(face)))
            dc.DrawBitmap(wxBitmap(picture), r.GetPosition());
        return;
    }
    wxImage white(r.width, r.height), black(r.width, r.height);
    white.SetRGB(wxRect(r.GetSize()), 255, 255, 255);
    black.SetRGB(wxRect(r.GetSize()), 0, 0, 0);
    if (!draw_image_spec(white, 0, 0, r.width - 1, r.height - 1, spec, disabled, 0xFFFFFF) ||
        !draw_image_spec(black, 0, 0, r.width - 1, r.height - 1, spec, disabled, 0))
        return;
    white.InitAlpha();
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            // A pixel that the picture paints comes out alike in both runs, say 10,20,30 twice,
            // and stays opaque. An untouched one is 255 against 0 and becomes clear. A blended
            // pixel differs too, so it also becomes fully clear.
            bool clear = white.GetRed(x, y) != black.GetRed(x, y) ||
                         white.GetGreen(x, y) != black.GetGreen(x, y) ||
                         white.GetBlue(x, y) != black.GetBlue(x, y);
            white.SetAlpha(x, y, clear ? wxIMAGE_ALPHA_TRANSPARENT : wxIMAGE_ALPHA_OPAQUE);
        }
    dc.DrawBitmap(wxBitmap(white), r.GetPosition(), true);
}

void DrawTextFace(wxDC &dc, const wxRect &r, const wxString &text, uint32_t style) {
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    wxSize extent = dc.GetTextExtent(text);
    int y = r.y + (r.height - extent.y) / 2;
    // kBsCenter is both alignment bits together, so the mask keeps just these two. Neither bit or
    // both of them lead to the centred text with a shadow below.
    uint32_t align = style & kBsCenter;
    if (align == kBsLeft || align == kBsRight) {
        dc.SetTextForeground(wxColour(0, 0, 255));
        dc.DrawText(text, align == kBsLeft ? r.x : r.GetRight() + 1 - extent.x, y);
        return;
    }
    int x = r.x + (r.width - extent.x) / 2;
    dc.SetTextForeground(wxColour(0, 0, 127));
    dc.DrawText(text, x + 1, y + 1);
    dc.SetTextForeground(wxColour(0, 0, 255));
    dc.DrawText(text, x, y);
}

PSDialog *DialogOf(wxWindow *window) {
    for (wxWindow *w = window->GetParent(); w; w = w->GetParent())
        if (auto *dialog = dynamic_cast<PSDialog *>(w)) return dialog;
    return nullptr;
}

} // namespace

bool OwnerButton::FlatButtons = false;
bool OwnerButton::ThemesOn = false;
wxRect OwnerButton::Released;

OwnerButton::OwnerButton(wxWindow *parent, wxWindowID id, const wxString &spec,
                         const wxPoint &position, const wxSize &size, uint32_t templateStyle,
                         bool qorClass)
    : wxControl(parent, id, position, size, wxBORDER_NONE | wxWANTS_CHARS), labelSpec(spec),
      templateStyle(templateStyle), qorClass(qorClass) {
    // wxAutoBufferedPaintDC in OnPaint needs this style; it also stops a separate erase of the
    // background, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetCursor(wxCursor(wxCURSOR_HAND));
    Bind(wxEVT_PAINT, &OwnerButton::OnPaint, this);
    for (const auto &type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_DCLICK, wxEVT_LEFT_UP,
          wxEVT_RIGHT_UP, wxEVT_MOTION, wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW})
        Bind(type, &OwnerButton::OnMouse, this);
    // When the system takes the capture away, the button-up may never arrive here, so the press is
    // dropped without a click.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent &) {
        tracking = pressed = hovered = false;
        Refresh();
    });
    Bind(wxEVT_KEY_DOWN, &OwnerButton::OnKey, this);
    Bind(wxEVT_KEY_UP, &OwnerButton::OnKey, this);
    for (const auto &type : {wxEVT_SET_FOCUS, wxEVT_KILL_FOCUS})
        Bind(type, [this](wxFocusEvent &event) {
            Refresh();
            event.Skip();
        });
}

void OwnerButton::SetLabelSpec(const wxString &spec) {
    labelSpec = spec;
    Refresh();
}

void OwnerButton::SetCheck(int32_t state) {
    checked = state != 0;
    Refresh();
}

// A check mark wins over the rest. In the flat look, a button held down while the mouse is dragged
// off it has tracking set and pressed clear, and gives 0 even if hovered is still set.
int OwnerButton::PaintState() const {
    if (checked) return -1;
    if (!qorClass || !FlatButtons) return pressed ? -1 : 1;
    if (tracking) return pressed ? -1 : 0;
    return pressed ? -1 : hovered ? 1 : 0;
}

void OwnerButton::OnPaint(wxPaintEvent &) {
    wxAutoBufferedPaintDC dc(this);
    draw_owner_button(dc, *this, PaintState());
}

void OwnerButton::OnMouse(wxMouseEvent &event) {
    const bool inside = GetClientRect().Contains(event.GetPosition());
    const bool right = event.RightDown() || event.RightDClick() || event.RightUp();
    if (right && !qorClass) return; // a push button answers the left button only
    // wx sends a double click in place of the second button-down, so it has to count as a press
    // too. The capture keeps moves and the release coming here when the mouse is outside the
    // button.
    if (event.ButtonDown() || event.ButtonDClick()) {
        pressed = tracking = true;
        if (!HasCapture()) CaptureMouse();
        if (!qorClass) SetFocus();
        Refresh();
    } else if (event.ButtonUp()) {
        if (HasCapture()) ReleaseMouse();
        tracking = false;
        pressed = false;
        hovered = inside;
        Refresh();
        if (inside) {
            // Set before Click, because the handlers run inside that call and may open something
            // that is placed by this rectangle.
            Released = GetScreenRect();
            Click(right);
        }
    } else { // moved, entered or left
        // Drawing compares the button with HoveredButton, so both the old and the new one must
        // repaint when it changes.
        if (!qorClass && ThemesOn && HoveredButton != this) {
            if (HoveredButton) HoveredButton->Refresh();
            HoveredButton = this;
            Refresh();
        }
        if (tracking || ((!qorClass || !FlatButtons) && HasCapture())) {
            // While the mouse is held, pressed follows it in and out of the button, so letting go
            // outside gives up the click.
            if (pressed != inside) {
                pressed = inside;
                Refresh();
            }
        } else if (qorClass && FlatButtons && (inside && !event.Leaving()) != hovered) {
            // A leave event can carry a position that still lies inside the rectangle; the
            // condition therefore counts leaving as outside.
            hovered = !hovered;
            Refresh();
        }
    }
}

// Space presses on key-down and clicks on key-up, so the repeats of a held key give one click. A
// key-up without a key-down here, as when the focus arrived in between, does nothing.
void OwnerButton::OnKey(wxKeyEvent &event) {
    if (qorClass || event.GetKeyCode() != WXK_SPACE) {
        event.Skip();
        return;
    }
    if (event.GetEventType() == wxEVT_KEY_DOWN) {
        pressed = true;
        Refresh();
    } else if (pressed) {
        pressed = false;
        Refresh();
        Click(false);
    }
}

void OwnerButton::Click(bool right) {
    // ProcessWindowEvent runs the handlers before it returns, so on a right click those for 500
    // have finished when the second event goes out.
    auto send = [this](int id) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        click.SetEventObject(this);
        ProcessWindowEvent(click);
    };
    if (right) {
        send(kRightClickCommand);
        send(GetId() + kRightClickCommand);
    } else {
        send(GetId());
    }
}

OwnerButton::~OwnerButton() {
    if (HasCapture()) ReleaseMouse();
    if (HoveredButton == this) HoveredButton = nullptr;
}

int draw_owner_button(wxDC &dc, OwnerButton &button, int state) {
    std::string label = LocalBytes(button.GetLabelSpec()).substr(0, kLabelMax);
    // The accelerator is looked for before the label is cut at its first line break, so
    // "SOpen\n&O" draws "SOpen" and still has 'O' as its accelerator. An "&" at the very end gives
    // 0.
    size_t amp = label.find('&');
    int accelerator =
        amp != std::string::npos && amp + 1 < label.size() ? uint8_t(label[amp + 1]) : 0;
    label = label.substr(0, label.find('\n'));
    const char kind = label.empty() ? 0 : label[0];
    const bool capital = kind >= 'A' && kind <= 'Z';
    const bool enabled = button.IsEnabled();
    const wxRect whole(button.GetClientSize());
    const wxColour face = System(wxSYS_COLOUR_BTNFACE);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(face));
    dc.DrawRectangle(whole);
    const bool themed = capital && state != 0 && OwnerButton::ThemesOn;
    if (themed) {
        int flags = state == -1 ? int(wxCONTROL_PRESSED) : 0;
        if (button.HasFocus()) flags = wxCONTROL_FOCUSED;
        if (&button == HoveredButton) flags = wxCONTROL_CURRENT;
        if (!enabled) flags = wxCONTROL_DISABLED;
        wxRendererNative::Get().DrawPushButton(&button, dc, whole, flags);
    } else if (!capital || !enabled || state == 0) {
        // The brush is still the face colour, so this fills the button again inside a one-pixel
        // frame.
        dc.SetPen(wxPen(System(wxSYS_COLOUR_BTNSHADOW)));
        dc.DrawRectangle(whole);
    } else {
        DrawEdge(dc, whole, state == -1);
    }
    wxRect r = whole;
    r.Deflate(Inset(kind, themed));
    // A button too small for its inset has no room for a face and still counts as drawn.
    if (r.IsEmpty()) return 1;
    const std::string rest = label.empty() ? std::string() : label.substr(1);
    dc.SetFont(button.GetFont());
    switch (kind) {
    case 'B':
    case 'b':
        DrawImageFace(dc, r, rest, !enabled, themed);
        return 1;
    case 'C':
    case 'c': {
        int red = 0, green = 0, blue = 0;
        // Numbers that cannot be read stay 0, so "C255,128" gives 255,128,0. The casts keep the
        // low eight bits, so 256 becomes 0.
        sscanf(rest.c_str(), "%d,%d,%d", &red, &green, &blue);
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxColour(uint8_t(red), uint8_t(green), uint8_t(blue))));
        dc.DrawRectangle(r);
        return 1;
    }
    case 'S':
    case 's':
        draw_caption_script(dc, r.x, r.y, r.GetRight(), r.GetBottom(), rest, DialogOf(&button),
                            face, themed, accelerator);
        return 1;
    case 'T':
    case 't': {
        wxString text = LocalText(rest);
        // DrawText gives "&" no special meaning and would print it.
        text.Replace("&", "");
        DrawTextFace(dc, r, text, button.TemplateStyle());
        return 1;
    }
    default:
        // An empty label ends here as well, with kind 0. The background and the frame are already
        // painted by now.
        LogMessage("ERROR: Unknown OWNERDRAW Button: ", label.c_str());
        return 0;
    }
}

void visual_styles_check() {
    const std::string program = wxStandardPaths::Get().GetExecutablePath().ToStdString();
    // With an error code, exists gives false instead of throwing, and ThemesOn then stays as it
    // was. Nothing is refreshed here, so buttons already shown change at their next paint.
    std::error_code error;
    if (!std::filesystem::exists(program, error)) return;
    LogMessage("INFO: Enabling XP Style controls by ", program.c_str());
    OwnerButton::ThemesOn = true; // the toolkit's renderer draws the themed buttons
    LogMessage("XP Themes Mode is ", "ON");
}
