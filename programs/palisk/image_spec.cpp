// Image texts drawn from cached BMP files.
#include "programs/palisk/image_spec.h"

#include "kernel/log.h"
#include "tansyl/tansyl.h"

#include <wx/artprov.h>
#include <wx/settings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <strings.h>
#include <vector>

namespace {

// Turns an image text into pixels of a wxImage. The text is parsed into a file name and options,
// the BMP is taken from a cache or read, and the chosen part is fitted or stretched into the
// rectangle while the transparent colour is replaced by the background. The cache is shared by all
// callers and ordered by last use. Its entries stay in place when they are reordered, but a
// pointer from bmp_cache_load ends with the eviction of its entry or a clear, so it should be used
// at once and not stored.
std::list<BmpCacheEntry> Cache; // most recently used first

bool IsPath(const std::string &file) {
    return (!file.empty() && file[0] == '/') ||
           (file.size() > 1 && (file[1] == ':' || file[1] == '/' || file[1] == '\\'));
}

uint32_t Packed(const wxColour &colour) {
    // Colours are handled as 0xRRGGBB throughout, the layout that Blend and the pixel loop take
    // apart again.
    return uint32_t(colour.Red()) << 16 | uint32_t(colour.Green()) << 8 | colour.Blue();
}

uint32_t Blend(uint32_t face, uint32_t entry, uint32_t shadow) {
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t f = face >> shift & 255, e = entry >> shift & 255, s = shadow >> shift & 255;
        // The weights 2, 1 and 2 add up to 5, so a channel cannot exceed 255. Face 200, entry 0
        // and shadow 100 give (400 + 0 + 200) / 5 = 120.
        result |= (2 * f + e + 2 * s) / 5 << shift;
    }
    return result;
}

// One axis of an unstretched draw: the source part and the destination of equal length,
// the longer one cut to the shorter, centred.
void Fit(int32_t *source, int32_t *source_length, int32_t *dest, int32_t *dest_length) {
    // A source of 100 in a destination of 40 skips 30 and shows 40; a source of 16 in 20 moves the
    // destination by 2 and draws 16.
    if (*dest_length < *source_length) {
        *source += (*source_length - *dest_length) / 2;
        *source_length = *dest_length;
    } else {
        *dest += (*dest_length - *source_length) / 2;
        *dest_length = *source_length;
    }
}

} // namespace

ImageSpec ParseImageSpec(const std::string &text) {
    ImageSpec spec;
    size_t semicolon = text.find(';');
    spec.file = text.substr(0, semicolon);
    if (semicolon == std::string::npos) return spec;
    const char *p = text.c_str() + semicolon + 1;
    auto number = [&p]() -> int32_t {
        char *end = nullptr;
        // Without digits strtol leaves p where it was and the value is 0; the option loop still
        // ends, because it steps over a letter each time round. Negative values become 0 and large
        // ones 1048576.
        long value = strtol(p, &end, 10);
        p = end;
        return int32_t(std::clamp<long>(value, 0, 1 << 20));
    };
    while (*p) {
        // Options may be in either case and need no separator; blanks and unknown characters fall
        // through to the default and are skipped.
        char option = char(toupper((unsigned char)*p++));
        switch (option) {
        case 'A':
            number();
            break;
        case 'H':
            spec.height = number();
            break;
        case 'W':
            spec.width = number();
            break;
        case 'X':
            spec.x = number();
            break;
        case 'Y':
            spec.y = number();
            break;
        case 'S':
            spec.stretch = true;
            break;
        case 'T': {
            // Parts left out repeat the last one given: T192 is the grey 0xC0C0C0, and T255.128 is
            // 0xFF8080.
            int32_t r = std::min(number(), 255), g = r, b = r;
            if (*p == '.') {
                ++p;
                g = b = std::min(number(), 255);
                if (*p == '.') {
                    ++p;
                    b = std::min(number(), 255);
                }
            }
            spec.transparent = uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
            break;
        }
        default:
            break;
        }
    }
    return spec;
}

void BmpCache_Clear() {
    // This invalidates every entry pointer handed out before.
    Cache.clear();
}

const BmpCacheEntry *bmp_cache_load(const std::string &file, uint32_t key) {
    for (auto it = Cache.begin(); it != Cache.end(); ++it) {
        // The colour is part of the key because the stored transparent index depends on it; one
        // file used with two colours takes two entries. Names are compared without regard to case.
        if (it->key == key && strcasecmp(it->name.c_str(), file.c_str()) == 0) {
            Cache.splice(Cache.begin(), Cache, it);
            // An entry without an image records an earlier final failure, so the file is neither
            // read nor reported again.
            return Cache.front().image ? &Cache.front() : nullptr;
        }
    }
    std::string path = file;
    if (!IsPath(file)) {
        const char *found = TNSearch("Bitmap", file.c_str());
        if (!found) {
            LogMessage("Read BMP ERROR: file not found ", file.c_str());
            return nullptr;
        }
        path = found;
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        LogMessage("Read BMP ERROR: can't open file ", file.c_str());
        return nullptr;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                               std::istreambuf_iterator<char>());
    auto image = std::make_unique<BmpImage>();
    BmpStatus status = ReadBmp(bytes.data(), bytes.size(), image.get());
    if (status != BmpStatus::kOk) {
        LogMessage(BmpStatusText(status), file.c_str());
        // A failure that is not final is not cached, and the next call reads the file again. A
        // final one is stored below without its image.
        if (!BmpStatusIsFinal(status)) return nullptr;
        image.reset();
    }
    // The last entry is the one unused for longest. Removing it before the insert keeps the cache
    // within its limit.
    if (Cache.size() >= kBmpCacheEntries) Cache.pop_back();
    Cache.push_front(BmpCacheEntry{file, key, std::move(image), 0});
    BmpCacheEntry &entry = Cache.front();
    if (!entry.image) return nullptr;
    if (entry.image->bit_count == 24) LogMessage("WARNING: TrueColor bitmap: ", file.c_str());
    if (entry.image->truncated) LogMessage("Read BMP WARNING: File corrupt ", file.c_str());
    entry.transparent_index = entry.image->TransparentIndex(key);
    return &entry;
}

int draw_image_spec(wxImage &target, int left, int top, int right, int bottom,
                    const std::string &text, bool disabled, uint32_t background) {
    ImageSpec spec = ParseImageSpec(text);
    const BmpCacheEntry *entry = bmp_cache_load(spec.file, spec.transparent);
    if (!entry) return 0;
    const BmpImage &image = *entry->image;
    // A start outside the picture falls back to 0, and a width or height of 0 means the full size.
    // The part is then cut at the picture's edge: x 10 and width 16 in a picture 16 wide leave 6
    // columns.
    int32_t sx = spec.x < image.width ? spec.x : 0, sy = spec.y < image.height ? spec.y : 0;
    int32_t sw = spec.width ? spec.width : image.width;
    int32_t sh = spec.height ? spec.height : image.height;
    sw = std::min(sw, image.width - sx);
    sh = std::min(sh, image.height - sy);
    int32_t dx = left, dy = top, dw = right - left + 1, dh = bottom - top + 1;
    if (dw <= 0 || dh <= 0) return 0;
    if (!spec.stretch) {
        Fit(&sx, &sw, &dx, &dw);
        Fit(&sy, &sh, &dy, &dh);
    }
    if (image.bit_count == 24) LogMessage("WARNING: TrueColor Bitmap: ", spec.file.c_str());

    // The recolouring is done on a copy, since the cached palette serves later draws with other
    // backgrounds or states.
    uint32_t palette[256];
    std::copy(std::begin(image.palette), std::end(image.palette), palette);
    if (image.bit_count != 24) {
        if (disabled) {
            uint32_t face = Packed(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
            uint32_t shadow = Packed(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
            for (uint32_t &colour : palette)
                colour = Blend(face, colour, shadow);
            // Set after the blending, so that transparent pixels show the plain button face and
            // not a mixture with the shadow.
            palette[entry->transparent_index] = face;
        } else {
            palette[entry->transparent_index] = background;
        }
    }
    for (int32_t y = 0; y < dh; ++y) {
        int32_t ty = dy + y;
        // The rectangle may reach beyond the target; pixels outside it are skipped because SetRGB
        // needs valid coordinates.
        if (ty < 0 || ty >= target.GetHeight()) continue;
        int32_t iy = sy + (spec.stretch ? int32_t(int64_t(y) * sh / dh) : y);
        for (int32_t x = 0; x < dw; ++x) {
            int32_t tx = dx + x;
            if (tx < 0 || tx >= target.GetWidth()) continue;
            int32_t ix = sx + (spec.stretch ? int32_t(int64_t(x) * sw / dw) : x);
            size_t at = size_t(iy) * size_t(image.width) + size_t(ix);
            uint32_t colour;
            if (image.bit_count == 24) {
                colour = image.rgb[at];
                // Pictures of 24 bits have no palette entry to replace, so each pixel is compared
                // with the transparent colour itself.
                if (colour == spec.transparent) colour = background;
            } else {
                colour = palette[image.indexes[at]];
            }
            target.SetRGB(tx, ty, uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour));
        }
    }
    return 1;
}

wxBitmap menu_bitmap(const std::string &spec) {
    const ImageSpec parsed = ParseImageSpec(spec);
    const std::string &file = parsed.file;
    std::error_code error;
    bool found = IsPath(file) ? std::filesystem::exists(file, error)
                              : TNSearch("Bitmap", file.c_str()) != nullptr;
    // Testing for the file first gives the caller no bitmap at all, where drawing would leave a
    // blank white square and log an error.
    if (!found) return wxNullBitmap;
    wxSize size = wxArtProvider::GetSizeHint(wxART_MENU);
    wxImage picture(size.x, size.y);
    // The whole picture is whitened first because a BMP smaller than the menu size is centred and
    // leaves its margins untouched.
    picture.SetRGB(wxRect(size), 255, 255, 255);
    draw_image_spec(picture, 0, 0, size.x - 1, size.y - 1, spec, false, 0xFFFFFF);
    return wxBitmap(picture);
}
