// Image texts: a BMP file part and options (";X0Y0W16H16S T192.192.192") that say which part of
// the file is drawn into a face's rectangle, cropped and centred or stretched, with one
// transparent colour. The files are read once per name and transparent colour and kept.
#pragma once

#include "programs/palisk/bmp_reader.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include <cstdint>
#include <memory>
#include <string>

struct ImageSpec {
    std::string file;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool stretch = false;
    uint32_t transparent = 0xC0C0C0;
};
ImageSpec ParseImageSpec(const std::string &spec);

struct BmpCacheEntry {
    std::string name;
    uint32_t key = 0;
    std::unique_ptr<BmpImage> image; // none when reading the file failed
    int transparent_index = 0;
};
inline constexpr size_t kBmpCacheEntries = 64;

// The image of a file part (a path when it begins with "/" or its second character is ":",
// "/" or "\"; else a name of the "Bitmap" search), or none, with its failure logged.
const BmpCacheEntry *bmp_cache_load(const std::string &file, uint32_t key);
void BmpCache_Clear();

// Draws the image text's picture into the rectangle (right and bottom included) of the target,
// whose pixels there are the face already drawn: 1 drawn, 0 not. The transparent colour shows the
// background; disabled blends the picture into the button face.
int draw_image_spec(wxImage &target, int left, int top, int right, int bottom,
                    const std::string &spec, bool disabled, uint32_t background);

// The picture of a menu item's image text: the menu's image size, white where the picture is
// transparent; none when the file is not found.
wxBitmap menu_bitmap(const std::string &spec);
