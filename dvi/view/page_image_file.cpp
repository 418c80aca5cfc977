// The window's writer of page images: the toolkit's image, saved in the format of the file
// name's extension, cropped to the pixels that differ from the background when asked.
#include "dvi/view/page_view_state.h"
#include "dvi/view/texview.h"
#include "kernel/kernel.h"
#include "platform/files.h"

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

bool IsBackground(const unsigned char *pixel, PackedColor background) {
    return pixel[0] == (background & 255) && pixel[1] == (background >> 8 & 255) &&
           pixel[2] == (background >> 16 & 255);
}

// The box of the pixels that differ from the background, (0, 0, 1, 1) when none does.
void InkBox(const wxImage &image, PackedColor background, int32_t box[4]) {
    int32_t w = image.GetWidth(), h = image.GetHeight();
    int32_t x0 = w, x1 = -1, y0 = -1, y1 = -1;
    const unsigned char *data = image.GetData();
    for (int32_t y = 0; y < h; ++y) {
        const unsigned char *row = data + size_t(y) * size_t(w) * 3;
        int32_t first = 0;
        while (first < w && IsBackground(row + 3 * first, background))
            ++first;
        if (first == w) continue;
        int32_t last = w - 1;
        while (IsBackground(row + 3 * last, background))
            --last;
        x0 = std::min(x0, first), x1 = std::max(x1, last);
        if (y0 < 0) y0 = y;
        y1 = y;
    }
    if (y0 < 0) {
        box[0] = 0, box[1] = 0, box[2] = 1, box[3] = 1;
    } else {
        box[0] = x0, box[1] = y0, box[2] = x1 + 1, box[3] = y1 + 1;
    }
    LogFormat("Save_Bitmap: ", "BBox: %d,%d .. %d,%d", int(box[0]), int(box[1]), int(box[2]),
              int(box[3]));
}

wxString FileName(const char *file) {
    wxString name = wxString::FromUTF8(file);
    return name.empty() && *file ? wxString(file, wxConvISO8859_1) : name;
}

// Writes the image in the given format under a temporary name that replaces the file once the
// picture is whole, so that nobody reads half of it and a failure leaves the old file.
bool SaveWhole(const wxImage &image, const char *file, wxBitmapType type) {
    wxMemoryOutputStream encoded;
    if (!image.SaveFile(encoded, type)) return false;
    std::vector<char> bytes(encoded.GetSize());
    encoded.CopyTo(bytes.data(), bytes.size());
    platform::ReplacingFile out(file);
    std::string problem;
    return out.open(&problem) && out.write(bytes.data(), bytes.size()) &&
           out.commit(false, &problem);
}

// The part of the image that differs from the background, in the format of the extension.
bool Save_Bitmap_Cropped(const wxImage &image, const char *file, PackedColor background,
                         int32_t box[4]) {
    InkBox(image, background, box);
    wxImage ink = image.GetSubImage(wxRect(box[0], box[1], box[2] - box[0], box[3] - box[1]));
    wxImageHandler *handler =
        wxImage::FindHandler(wxFileName(FileName(file)).GetExt().Lower(), wxBITMAP_TYPE_ANY);
    return handler && SaveWhole(ink, file, handler->GetType());
}

bool SavePageImage(gdi::DC &bitmap, const char *file, bool crop, PackedColor background,
                   int32_t box[4]) {
    std::vector<uint8_t> pixels = gdi::GetRGBPixels(bitmap);
    int32_t w = gdi::ImageWidth(bitmap), h = gdi::ImageHeight(bitmap);
    if (pixels.empty() || w <= 0 || h <= 0) return false;
    auto *data = static_cast<unsigned char *>(malloc(pixels.size()));
    if (!data) return false;
    memcpy(data, pixels.data(), pixels.size());
    wxImage image(w, h, data); // takes data
    box[0] = 0, box[1] = 0, box[2] = w, box[3] = h;
    wxLogNull quiet; // a file that can't be written is the answer, not a toolkit box
    if (crop) return Save_Bitmap_Cropped(image, file, background, box);
    return SaveWhole(image, file, wxBITMAP_TYPE_PNG);
}

} // namespace

void PageImageFile_Install() {
    wxInitAllImageHandlers();
    Set_Page_Image_Writer(SavePageImage);
}
