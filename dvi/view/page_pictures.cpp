// The picture slot behind the graphics module's loadmetafile and playmetafile: one image file
// (PNG, JPEG, GIF, BMP, whatever the toolkit reads) held as RGB samples with an optional mask
// colour, and drawn as a PostScript image.
#include "dvi/document/dvi_state.h"
#include "dvi/view/texview.h"
#include "graphics/graphics.h"
#include "graphics/pictures.h"
#include "kernel/kernel.h"
#include "platform/files.h"

#include <wx/image.h>
#include <wx/log.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr unsigned char kOpaqueAlpha = 128; // alpha below it is transparent
constexpr size_t kHeaderBytes = 64 * 1024;  // where a JPEG's frame header is looked for
constexpr size_t kFolderMax = 4096;

wxImage Picture;

uint32_t Big16(const unsigned char *p) {
    return uint32_t(p[0]) << 8 | p[1];
}
uint32_t Big32(const unsigned char *p) {
    return Big16(p) << 16 | Big16(p + 2);
}
uint32_t Little16(const unsigned char *p) {
    return uint32_t(p[1]) << 8 | p[0];
}
uint32_t Little32(const unsigned char *p) {
    return Little16(p + 2) << 16 | Little16(p);
}

// The size a PNG, GIF, BMP or JPEG file's header gives, so that a picture too large to draw is
// refused before it is decoded; false when the header names none.
bool HeaderSize(const std::string &path, uint64_t *width, uint64_t *height) {
    FILE *file = fopen(path.c_str(), "rb");
    if (!file) return false;
    std::string head(kHeaderBytes, '\0');
    head.resize(fread(head.data(), 1, head.size(), file));
    fclose(file);
    const auto *b = reinterpret_cast<const unsigned char *>(head.data());
    size_t n = head.size();
    if (n >= 24 && head.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        *width = Big32(b + 16), *height = Big32(b + 20);
        return true;
    }
    if (n >= 10 && head.compare(0, 3, "GIF") == 0) {
        *width = Little16(b + 6), *height = Little16(b + 8);
        return true;
    }
    if (n >= 26 && head.compare(0, 2, "BM") == 0) {
        int32_t h = int32_t(Little32(b + 22));
        *width = Little32(b + 18), *height = uint64_t(h < 0 ? -int64_t(h) : h);
        return true;
    }
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        // Markers after the start of image: a frame header (SOF0..SOF15 but DHT, JPG, DAC)
        // holds the height and the width.
        for (size_t at = 2; at + 9 <= n && b[at] == 0xFF;) {
            unsigned char marker = b[at + 1];
            bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                         marker != 0xCC;
            if (frame) {
                *height = Big16(b + at + 5), *width = Big16(b + at + 7);
                return true;
            }
            at += 2 + Big16(b + at + 2);
        }
    }
    return false;
}

// A name is taken from the document's folder unless it is absolute; "\" separates as "/".
std::string PicturePath(const char *name) {
    std::string path = name;
    for (char &c : path)
        if (c == '\\') c = '/';
    bool absolute = path[0] == '/' || (path.size() > 1 && path[1] == ':');
    if (absolute) return path;
    char folder[kFolderMax] = "";
    if (!Dvi.kept.current || !DVI_Document_Folder(Dvi.kept.current, folder, sizeof folder))
        return path;
    std::string base = folder;
    if (!base.empty() && base.back() != '/') base += '/';
    return base + path;
}

const char *ReadPicture(const char *name) {
    if (!name || !*name) return "No such file";
    std::string path = PicturePath(name);
    if (!platform::file_exists(path)) return "No such file";
    if (PS_checkread(path.c_str())) {
        LogMessage("ERROR: Load_Picture - the document may not read ", path.c_str());
        return "Image was not loaded";
    }
    uint64_t width = 0, height = 0;
    if (HeaderSize(path, &width, &height) &&
        (width == 0 || height == 0 || width * height * 3 > kMaxImageBytes)) {
        LogMessage("ERROR: Load_Picture - too large to draw: ", path.c_str());
        return "Image was not loaded";
    }
    wxImage image;
    {
        wxLogNull quiet; // a file the toolkit can't read is our message, not a dialog
        if (!image.LoadFile(wxString::FromUTF8(path.c_str()), wxBITMAP_TYPE_ANY) || !image.IsOk() ||
            size_t(image.GetWidth()) * size_t(image.GetHeight()) * 3 > kMaxImageBytes)
            return "Image was not loaded";
    }
    LogFormat("INFO: Load_Picture - ", "Image width=%d, height=%d, Alpha=%d, Mask=%d",
              image.GetWidth(), image.GetHeight(), image.HasAlpha() ? 1 : 0,
              image.HasMask() ? 1 : 0);
    if (image.HasAlpha()) image.ConvertAlphaToMask(kOpaqueAlpha);
    Picture = image;
    return nullptr;
}

// Loads the picture; the message of a failure is also logged with the file's name (without its
// folder, which the ring's line may not hold).
const char *LoadPicture(const char *name) {
    const char *message = ReadPicture(name);
    if (message) {
        std::string text = std::string("ERROR: ") + message + ": ";
        const char *slash = name ? strrchr(name, '/') : nullptr;
        LogMessage(text.c_str(), slash ? slash + 1 : name ? name : "");
    }
    return message;
}

int PictureSize(int *width, int *height) {
    if (!Picture.IsOk()) return 0;
    if (width) *width = Picture.GetWidth();
    if (height) *height = -Picture.GetHeight();
    return 1;
}

// The picture at the device point (x, y), its top left corner, width × height user units.
void PlayPicture(float x, float y, float width, float height) {
    if (!Picture.IsOk()) return;
    unsigned char mask[3] = {Picture.GetMaskRed(), Picture.GetMaskGreen(), Picture.GetMaskBlue()};
    Picture_Play(Picture.GetData(), Picture.GetWidth(), Picture.GetHeight(),
                 Picture.HasMask() ? mask : nullptr, x, y, width, height);
}

} // namespace

void PagePictures_Install() {
    wxInitAllImageHandlers();
    PageViewHook.loadPicture = LoadPicture;
    PageViewHook.pictureSize = PictureSize;
    PageViewHook.playPicture = PlayPicture;
}
