// The picture slot behind loadmetafile and playmetafile: one picture held as RGB samples with
// an optional mask colour, drawn as a PostScript image. Without the page view's loader, which
// reads what the toolkit reads, PNG files are read, by the reader the writer's images share.
#pragma once

#include <cstdint>
#include <string>

// Draws width × height RGB samples (rows from the top) with the picture's top left corner at
// the device point (x, y), w × h user units; samples of the mask colour, when one is given,
// paint nothing.
void Picture_Play(const unsigned char *rgb, int width, int height, const unsigned char *mask,
                  float x, float y, float w, float h);

// The slot's PNG reader, the page view hooks' default: null, or "No such file" or "Image was
// not loaded"; alpha below half the range becomes the mask colour.
const char *Picture_LoadPng(const char *path);
int Picture_PngSize(int *width, int *height);
void Picture_PlayPng(float x, float y, float width, float height);

// A PNG file's samples at 8 bits, rows from the top: grey or RGB (a palette expanded) followed
// by alpha when the file has it, or RGBA whatever the file holds.
enum class PngLayout { kAsStored, kRGBA };
struct PngPixels {
    std::string samples;
    uint32_t width = 0, height = 0;
    bool color = false, alpha = false; // what the file holds
    std::string message;               // libpng's, when the file can't be read
};
enum class PngRead { kRead, kUnreadable, kTooLarge };
// Reads the file; samples past kMaxImageBytes (graphics/images.h) are kTooLarge.
PngRead Png_ReadFile(const char *path, PngLayout layout, PngPixels *png);
