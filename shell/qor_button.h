// The owner-drawn button of template dialogs and of the status bar's alarm button: its face is
// a bitmap rendered from its label spec (B icon, C colour swatch, S drawing script, T text), and
// a right click is reported as a click on id + 500.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/image.h>

#include <string>

using ImageFaceDrawer = wxImage (*)(const std::string &spec, int width, int height,
                                    const wxColour &background);

class QORButton : public wxBitmapButton {
  public:
    QORButton(wxWindow *parent, wxWindowID id, const wxString &spec, const wxPoint &position,
              const wxSize &size, long style);
    void SetLabelSpec(const wxString &spec);
    wxString GetLabelSpec() const { return labelSpec; }
    wxBitmap DrawFace(const wxString &spec, int width, int height);
    int Margin() const { return margin; }
    int Mnemonic() const { return mnemonic; }

    // A host's own image faces (kind B): the face its image text names over the background, or none
    // for the icons of the "Icon" search.
    static ImageFaceDrawer ImageFace;
    // A host whose right clicks first give the command 500, then id + 500.
    static bool RightClickAnnounced;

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
