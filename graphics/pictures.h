// The picture slot behind loadmetafile and playmetafile: one picture held as RGB samples with
// an optional mask colour, drawn as a PostScript image. Without the page view's loader, which
// reads what the toolkit reads, PNG files are read.
#pragma once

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
