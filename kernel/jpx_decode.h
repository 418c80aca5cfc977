// JPEG 2000 images of a PDF decoded into 8-bit samples through OpenJPEG, since PostScript has
// no filter for them.
#pragma once

#include <cstddef>
#include <cstdint>

// Images with more sample bytes than this are not decoded.
inline constexpr int64_t kJpxMaxSamples = int64_t(1) << 28;

// The buffer holds length bytes of JPEG 2000 data and has room for size bytes, which is at
// least 3 x width x height. Returns the sample bytes now in it (RGB or one byte a pixel), 0
// when the decoded image does not fit, or length when decoding failed (the data is left).
size_t Jpx_Decode(unsigned char *buffer, size_t length, size_t size, int32_t width, int32_t height);
