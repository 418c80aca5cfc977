// Pictures as PostScript images, and the PNG files of the picture slot.
#include "graphics/pictures.h"

#include "graphics/graphics.h"
#include "graphics/images.h"
#include "kernel/kernel.h"
#include "platform/files.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr unsigned char kOpaqueAlpha = 128; // alpha below it is transparent

// The PNG picture that was loaded last.
struct {
    // Empty means that no picture is loaded; Picture_PngSize and Picture_PlayPng test this, not
    // the sizes.
    std::vector<unsigned char> rgb;
    int width = 0, height = 0;
    bool masked = false;
    unsigned char mask[3] = {};
} Png;

// The first colour that no opaque pixel of the RGBA samples has, into mask.
void UnusedColor(const unsigned char *rgba, size_t pixels, unsigned char mask[3]) {
    // One flag for each 24-bit colour, indexed red, green, blue from the high byte down: (1, 2, 3)
    // is 0x010203.
    std::vector<bool> used(size_t(1) << 24);
    for (size_t i = 0; i < pixels * 4; i += 4)
        if (rgba[i + 3] >= kOpaqueAlpha)
            used[size_t(rgba[i]) << 16 | size_t(rgba[i + 1]) << 8 | rgba[i + 2]] = true;
    // The search starts at 1, so black is not tried. If colour 1 is used and 2 is free, the mask
    // becomes (0, 0, 2).
    size_t color = 1;
    while (color < used.size() && used[color])
        ++color;
    mask[0] = (unsigned char)(color >> 16);
    mask[1] = (unsigned char)(color >> 8);
    mask[2] = (unsigned char)color;
}

} // namespace

void Picture_Play(const unsigned char *rgb, int width, int height, const unsigned char *mask,
                  float x, float y, float w, float h) {
    if (!GC.Dev) return;
    float ux = x, uy = y;
    // The place goes into PostScript's translate, which works in user space, so the device point
    // is mapped back through the CTM first.
    Matrix_ITransform(&GC.CTM, &ux, &uy);
    LogFormat("INFO: Play_Picture - ", "Image x=%g(%g), y=%g(%g), width=%g, height=%g", ux, x, uy,
              y, w, h);
    char masking[64] = "";
    if (mask) snprintf(masking, sizeof masking, "/MaskColor [%d %d %d]", mask[0], mask[1], mask[2]);
    char place[96];
    // The image fills the unit square with row 0 at y = 0; the negative height makes later rows
    // run down from the top left corner.
    snprintf(place, sizeof place, "%g %g translate %g %g scale", ux, uy, w, -h);
    int32_t slot = -1;
    PSNameId error = PS_stringfile(rgb, int32_t(size_t(width) * size_t(height) * 3), &slot);
    if (!error) {
        // The code expects the data file on top of the stack. After << the stack is file, mark;
        // exch, the key and another exch turn it into mark, /DataSource, file, the first pair of
        // the dictionary.
        char code[512];
        snprintf(code, sizeof code,
                 "gsave %s /DeviceRGB setcolorspace << exch /DataSource exch /ImageType %d "
                 "/Width %d /Height %d /BitsPerComponent 8 /ImageMatrix [%d 0 0 %d 0 0] "
                 "/Decode [0 1 0 1 0 1] %s >> image grestore",
                 place, *masking ? 4 : 1, width, height, width, height, masking);
        PSObject file = PS_makefile(slot);
        error = PS_push(&file);
        if (!error) error = PS_runstring(code);
        if (error)
            LogFormat("ERROR: ", "%s in the page's PostScript: %s", PS_nametext(error), code);
        (void)PS_closefile(slot);
    }
    // Reached also when the string file could not be made; a red rectangle then marks the
    // picture's place.
    if (error) {
        LogMessageKind("ERROR: Play_Pictureay - can't recharge PS_image", "", 5);
        std::string fill =
            std::string("gsave ") + place + " 1 0 0 setrgbcolor 0 0 1 1 rectfill " + "grestore";
        (void)PS_runstring(fill.c_str());
    }
}

const char *Picture_LoadPng(const char *path) {
    // The slot is emptied before the checks, so after a failed load there is nothing to draw
    // rather than the previous picture.
    Png.rgb.clear();
    if (!path || !platform::file_exists(path)) return "No such file";
    PngPixels png;
    if (Png_ReadFile(path, PngLayout::kRGBA, &png) != PngRead::kRead) return "Image was not loaded";
    const auto *rgba = reinterpret_cast<const unsigned char *>(png.samples.data());
    size_t pixels = size_t(png.width) * png.height;
    Png.masked = false;
    for (size_t i = 0; i < pixels && !Png.masked; ++i)
        Png.masked = rgba[i * 4 + 3] < kOpaqueAlpha;
    if (Png.masked) UnusedColor(rgba, pixels, Png.mask);
    Png.rgb.resize(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        // Alpha is reduced to two cases: a pixel with 127 takes the mask colour and vanishes, one
        // with 128 keeps its own colour and is drawn opaque. UnusedColor ran first, so the two
        // stay distinct.
        bool clear = Png.masked && rgba[i * 4 + 3] < kOpaqueAlpha;
        for (int c = 0; c < 3; ++c)
            Png.rgb[i * 3 + c] = clear ? Png.mask[c] : rgba[i * 4 + c];
    }
    Png.width = int(png.width);
    Png.height = int(png.height);
    LogFormat("INFO: Load_Picture - ", "Image width=%d, height=%d, Alpha=%d, Mask=%d", Png.width,
              Png.height, png.alpha ? 1 : 0, 0);
    return nullptr;
}

int Picture_PngSize(int *width, int *height) {
    if (Png.rgb.empty()) return 0;
    if (width) *width = Png.width;
    // The height is reported negated: a picture of 200 rows gives -200.
    if (height) *height = -Png.height;
    return 1;
}

void Picture_PlayPng(float x, float y, float width, float height) {
    if (Png.rgb.empty()) return;
    Picture_Play(Png.rgb.data(), Png.width, Png.height, Png.masked ? Png.mask : nullptr, x, y,
                 width, height);
}
