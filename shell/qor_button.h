// The owner-drawn button of template dialogs and of the status bar's alarm button: its face is
// a bitmap rendered from its label spec (B icon, C colour swatch, S drawing script, T text), and
// a right click is reported as a click on id + 500.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/image.h>

#include <cstdint>
#include <string>

using ImageFaceDrawer = wxImage (*)(const std::string &spec, int width, int height,
                                    const wxColour &background);

// What the control operators reach of an owner-drawn button, the shell's or a host's own: its
// label spec and its check state (a button without one: 0, and setting it does nothing).
class OwnerDrawnFace {
  public:
    virtual ~OwnerDrawnFace() = default;
    virtual void SetLabelSpec(const wxString &spec) = 0;
    virtual wxString GetLabelSpec() const = 0;
    virtual void SetCheck(int32_t) {}
    virtual int32_t GetCheck() const { return 0; }
};

class QORButton : public wxBitmapButton, public OwnerDrawnFace {
  public:
    QORButton(wxWindow *parent, wxWindowID id, const wxString &spec, const wxPoint &position,
              const wxSize &size, long style);
    void SetLabelSpec(const wxString &spec) override;
    wxString GetLabelSpec() const override { return labelSpec; }
    wxBitmap DrawFace(const wxString &spec, int width, int height);
    int Margin() const { return margin; }
    int Mnemonic() const { return mnemonic; }

    // A host's own image faces (kind B): the face its image text names over the background, or none
    // for the icons of the "Icon" search.
    static ImageFaceDrawer ImageFace;

    // Runs a drawing script (kind S) through the graphics engine's display device onto the
    // rectangle of the bitmap; nothing while the engine draws a page.
    void Draw_Page(wxBitmap &bitmap, int x1, int y1, int x2, int y2, const std::string &script,
                   const wxColour &background);

  private:
    void OnMouseEvent(wxMouseEvent &event);

    wxString labelSpec;
    int margin;
    long style;
    int faceWidth, faceHeight;
    int mnemonic = 0;
    wxFont mnemonicFont;
    wxDECLARE_EVENT_TABLE();
};

// The colour scaled toward black (p below 100) or white (p above 100); 100 keeps it.
wxColour ScaleColour(const wxColour &colour, int percent);
int BlendChannel(int channel, int target, double factor);
