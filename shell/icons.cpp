// Icons: images built from icon specs (files found in the TeX tree, blurred and tinted), menu
// item bitmaps, and the two check-box images of tree controls.
#include "shell/gui_internal.h"
#include "shell/icon_spec.h"
#include "tansyl/tansyl.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/filename.h>
#include <wx/imaglist.h>
#include <wx/menu.h>

namespace {

// Scales each channel in place by factor / 256, so 256 leaves it as it is and 86 takes 255 to 85.
// Pixels of the mask colour are skipped: a changed one would no longer match the mask and would
// become visible.
void Tint(wxImage &image, const int factor[3]) {
    unsigned char mr = 0, mg = 0, mb = 0;
    bool masked = image.HasMask() && image.GetOrFindMaskColour(&mr, &mg, &mb);
    unsigned char *p = image.GetData();
    for (int i = 0, n = image.GetWidth() * image.GetHeight(); i < n; ++i, p += 3) {
        if (masked && p[0] == mr && p[1] == mg && p[2] == mb) continue;
        for (int c = 0; c < 3; ++c)
            p[c] = uint8_t((int64_t(p[c]) * factor[c] / 256) & 0xFF);
    }
}

bool EndsWithBmp(const std::string &path) {
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".bmp") == 0;
}

} // namespace

// Elements work in order on the image built so far, so "-B2;a.png" loads a.png unblurred while
// "a.png;-B2" blurs it. A file that can't be found or loaded is logged and skipped, and the rest
// still apply. With no file loaded the result is an invalid image, which callers must test with
// IsOk.
wxImage LoadIconImage(const char *category, const std::string &spec) {
    wxImage image;
    for (const IconElement &e : ParseIconSpec(spec.data(), spec.size())) {
        switch (e.kind) {
        case IconElement::kBlur:
            if (image.IsOk()) image = image.Blur(e.radius);
            break;
        case IconElement::kTint:
            if (image.IsOk()) Tint(image, e.tint);
            break;
        case IconElement::kUnsupported:
            LogMessage("WARNING: Unsupported image operation: ", e.text.c_str());
            break;
        case IconElement::kFile: {
            std::string path;
            if (IconFileIsPath(e.text)) {
                path = e.text;
            } else if (const char *found = TNSearch(category, e.text.c_str())) {
                path = found;
            }
            if (path.empty() || !wxFileName::FileExists(LocalText(path))) {
                LogMessage("WARNING: Not found icon: ", e.text.c_str());
                break;
            }
            wxImage loaded;
            if (!loaded.LoadFile(LocalText(path), wxBITMAP_TYPE_ANY)) {
                LogMessage("WARNING: Not found icon: ", e.text.c_str());
                break;
            }
            if (EndsWithBmp(path)) loaded.SetMaskColour(192, 192, 192);
            if (image.IsOk()) {
                // A further file is laid over the image from its top left corner. Alpha becomes a
                // mask on both, and the lower image's mask is off during the paste, so that the
                // mask of the upper one decides which pixels are copied.
                if (image.HasAlpha()) image.ConvertAlphaToMask(127);
                if (loaded.HasAlpha()) loaded.ConvertAlphaToMask(127);
                image.SetMask(false);
                image.Paste(loaded, 0, 0);
                image.SetMask(true);
            } else {
                image = loaded;
                // Only the first image of a menu icon is squeezed to a square, 32x16 to 16x16 for
                // example; later files are pasted at their own size.
                if (strcmp(category, "MenuIcon") == 0 && image.GetWidth() > image.GetHeight())
                    image.Rescale(image.GetHeight(), image.GetHeight(), wxIMAGE_QUALITY_HIGH);
            }
            break;
        }
        }
    }
    return image;
}

void SetMenuBitmap(wxMenuItem *item, const std::string &spec) {
    wxImage image = LoadIconImage("MenuIcon", spec);
    if (!image.IsOk()) return;
    wxBitmap bitmap(image);
    item->SetBitmap(bitmap);
}

// Image 0 an empty check box, image 1 the box with a green tick.
void CheckStateImages_Init() {
    if (Gui.checkStateImages) return;
    Gui.checkStateImages = new wxImageList(16, 16, true, 2);
    for (int ticked = 0; ticked < 2; ++ticked) {
        wxBitmap bitmap(16, 16);
        {
            // The inner block ends the drawing context before Add, as a bitmap still selected into
            // one mustn't be used elsewhere.
            wxMemoryDC dc(bitmap);
            dc.SetBackground(*wxWHITE_BRUSH);
            dc.Clear();
            dc.SetPen(*wxBLACK_PEN);
            dc.SetBrush(*wxWHITE_BRUSH);
            dc.DrawRectangle(1, 1, 14, 14);
            if (ticked) {
                // The tick is drawn three times, the grey and blue shadows first, so the green one
                // ends on top.
                const wxPoint tick[] = {{0, 8}, {5, 13}, {15, 1}};
                dc.SetPen(wxPen(wxColour(128, 128, 128), 3));
                dc.DrawLines(3, tick, 1, 1);
                dc.SetPen(wxPen(wxColour(0, 0, 128), 3));
                dc.DrawLines(3, tick, 0, 1);
                dc.SetPen(wxPen(wxColour(0, 128, 0), 2));
                dc.DrawLines(3, tick);
            }
        }
        Gui.checkStateImages->Add(bitmap, wxColour(255, 0, 255));
    }
}
