// Rastelle's PNG input: the image decoded, the common kinds by the decoder of png_samples.h and
// every other through libpng, and sent to the raster EPS writer.
#pragma once

#include "programs/rastelle/png_samples.h"

#include <cstdio>
#include <optional>
#include <string>

// Decodes the PNG of the open file and writes it as the EPS of RasterOptions: the header and
// the image dictionary, then the samples. Alpha is composited over white, 16-bit samples are
// reduced to 8 bits. With header-only set only the bounding box is written. Returns the
// failure text ("Bad PNG File", "Out of Memory") when nothing was written.
std::optional<std::string> Png_ToEps(std::FILE *image);

// The image of the file's bytes as libpng alone decodes it, its samples held in *store; the
// failure text when it can't. The fuzz target compares the common decoder with it.
std::optional<std::string> Png_DecodeWithLibpng(const uint8_t *file, size_t size,
                                                PngSamples *samples, platform::LargeBlock *store);

// The version of the libpng in use.
const char *Png_LibraryVersion();
