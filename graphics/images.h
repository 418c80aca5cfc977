// Sampled images: the descriptor of one image being read, and reading and drawing it.
#pragma once

#include "graphics/color.h"
#include "graphics/matrix.h"
#include "kernel/file_slots.h"

#include <cstddef>
#include <cstdint>

// One image being read: from the operands or an image dictionary, held by the caller.
struct ImageDesc {
    int32_t ImageType; // 1 image and colorimage, 4 colour-key masked, 0 imagemask
    int32_t InterleaveType;
    int32_t ImageMask;
    int32_t Polarity; // imagemask: true paints the samples that are 1
    int32_t Width, Height;
    int32_t BitsPerComponent;
    int32_t SourceCount;
    int32_t Sources[4]; // file slots
    int32_t Opened[4];  // non-zero: made for this image, closed after it
    Matrix ImageMatrix;
    ColorSpace Space; // a copy of the colour space of the samples
    PSObject MaskColor;
    PSFileSlot *SourceSlot;
    // Set by the device in Image_Begin: non-zero applies the Decode tables to colour rows;
    // bit 2 turns CMYK rows into RGB, bit 4 stores those blue first.
    int32_t ImageFlags;
    float Decode[8];
    int32_t Interpolate;
    // ImageType 4 colour rows: during each Image_Data one byte a pixel, non-zero where the
    // samples match MaskColor (not painted); null otherwise.
    const uint8_t *RowMask;
};

// The palette block handed to Image_End: 40 bytes for the device's bitmap header, then 256
// entries blue, green, red, 0.
inline constexpr size_t kImagePaletteHeader = 40;
inline constexpr size_t kImagePaletteSize = kImagePaletteHeader + 256 * 4;
// An image whose samples or pixels would pass this many bytes is refused with limitcheck.
inline constexpr size_t kMaxImageBytes = size_t(1) << 28;

// Reads and draws one image whose descriptor is complete and whose sources are prepared.
PSNameId PS_image(ImageDesc *image, const PSExecNode *node);
// Fills the descriptor from an image dictionary and prepares its sources.
PSNameId Parse_ImageDict(PSDict *dict, ImageDesc *image);
void Image_CloseSources(ImageDesc *image);
// The image modes: decoded rows through Image_Data, or the undecoded input of the single
// source, a DCTDecode or CCITTFaxDecode filter, copied to the slot the device sets in
// Image_PassThrough (kernel/state.h) during Image_Begin while the rows are read.
inline constexpr int kImageModeRows = kPassThroughNone;
inline constexpr int kImageModeDCT = kPassThroughDCT;
inline constexpr int kImageModeFax = kPassThroughFax;
// Image_PassThroughParams (psgraph_state.h): the fax parameters in PDF dictionary syntax while
// the fax mode is offered, else empty.
