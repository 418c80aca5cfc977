// A decoded PNG as Rastelle's EPS writer takes it, and the decoder of the common PNG: whole,
// not interlaced, without a transparent colour outside a palette. Every other file is left to
// libpng (png_input.cpp).
#pragma once

#include "platform/large_blocks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

// The decoded image is held whole; a larger one is refused as out of memory.
inline constexpr size_t kMaxImageBytes = size_t{1} << 30;

// Rows of components colour samples a pixel, followed by one alpha sample when alpha is set,
// or of palette indexes; samples of 16 bits come only with alpha. The bits that pad a row are 0.
struct PngSamples {
    uint32_t width = 0;
    uint32_t height = 0;
    int bits = 0;
    int components = 0;
    bool alpha = false;
    int entries = 0; // palette entries; 0 for an image without a palette
    uint8_t palette[3 * 256] = {};
    size_t row_bytes = 0;
    size_t stride = 0; // from the start of one row to the next
    uint8_t *first_row = nullptr;
};

// The palette's entries of the file (count triplets), each composited over white with its
// opacity: the first opacities hold those of the first entries, the others are opaque.
void Png_SetPalette(PngSamples *samples, const uint8_t *triplets, int count, const uint8_t *opacity,
                    int opacities);

// Decodes the PNG of the file's bytes when it is a kind the decoder reads and every length,
// CRC, chunk order and the image data's zlib stream are whole and right; the samples stay in
// *store. False leaves the file to libpng, which reads the other kinds and tells what is wrong
// with a broken file.
// reader, when given, runs on a thread of its own while the rows are decoded: done counts the
// rows from the first that are ready, and is the image's height once all are.
using PngRowReader =
    std::function<void(const PngSamples &samples, const std::atomic<uint32_t> &done)>;
bool Png_DecodeCommon(const uint8_t *file, size_t size, PngSamples *samples,
                      platform::LargeBlock *store, const PngRowReader &reader = {});
