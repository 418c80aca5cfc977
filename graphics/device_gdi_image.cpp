// Images on the Win32 driver: the rows are collected into a bottom-up DIB (palette images at
// 1, 4 or 8 bits, colour images as 24-bit BGR) and stretched onto the page through
// StretchDIBits, rotated or skewed ones through a world transform.
#include "graphics/device_gdi_internal.h"
#include "graphics/graphics_internal.h"
#include "graphics/hooks.h"
#include "graphics/images.h"
#include "graphics/matrix.h"
#include "graphics/psgraph_state.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Three driver slots share the one static Buffer, so images cannot overlap and the calls must come
// in the order begin, rows, end. Begin sizes and allocates the buffer, Data converts each row into
// it, and End draws it through Draw and Win32_StretchDIBits, then releases it. Pixels that must
// leave the page visible are handled by two raster passes, one AND and one OR. Success is judged
// by the count of rows copied; an image that falls short is marked by a red outline.
constexpr gdi::Color kRed = 0x0000FF;

struct ImageBuffer {
    // Zero when made: each row is copied as it comes, its padding and the rows that never came
    // are left so, and a large image's memory is touched once.
    platform::LargeBlock bits;
    std::vector<unsigned char> mask; // ImageType 4 colour images: 8-bit, 1 where not painted
    size_t stride = 0;
    // Rows received so far, which is also the index of the next row to fill.
    int32_t rows = 0;
};
ImageBuffer Buffer;

// Bits per pixel of the DIB. DIBs have no usual 2-bit format, so such images are widened to 4
// bits, and Win32_Image_Data must expand their rows to match.
int DIBBits(const ImageDesc &image, int components) {
    if (components > 1) return 24;
    return image.BitsPerComponent == 2 ? 4 : image.BitsPerComponent;
}

// Truncates toward zero. NaN and values outside int32_t have no defined conversion, so NaN gives 0
// and the rest is clamped first.
int32_t Whole(float v) {
    if (!(v == v)) return 0;
    return int32_t(std::clamp(v, -2e9f, 2e9f));
}

void Outline(gdi::DC &dc, const float xy[8]) {
    auto pen = gdi::CreatePen(gdi::PS_SOLID, 0, kRed);
    if (!pen) return;
    gdi::Pen previous = gdi::SelectPen(dc, *pen);
    // The corners are stored in pairs, with corner 3 opposite corner 0, so 2 and 3 change places
    // to walk round the edge instead of crossing it.
    static const int kOrder[] = {0, 1, 3, 2, 0};
    gdi::Point points[5];
    for (int i = 0; i < 5; ++i)
        points[i] = {Whole(xy[2 * kOrder[i]]), Whole(xy[2 * kOrder[i] + 1])};
    gdi::Polyline(dc, points, 5);
    gdi::SelectPen(dc, previous);
}

// StretchDIBits of a whole bottom-up DIB with a retry: a short copy, as when the layer has no
// memory for a large DIB, is drawn again as two halves, each of which may split again.
// Answers the rows copied.
int Win32_StretchDIBits(gdi::DC &dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t srcW,
                        int32_t srcH, const unsigned char *bits, gdi::BitmapInfo *info,
                        uint32_t rop) {
    int rows =
        gdi::StretchDIBits(dc, x, y, w, h, 0, 0, srcW, srcH, bits, info, gdi::DIB_RGB_COLORS, rop);
    if (rows == srcH) return rows;
    char text[160];
    snprintf(text, sizeof text, "%d of %d(%d)", rows, int(srcH), int(srcW));
    gdi::BitmapInfoHeader &header = info->bmiHeader;
    if (srcH < 2) {
        LogMessage("ERROR: GDI copies low scanlines: ", text);
    } else {
        LogMessage("WARNING: Split miscopied image: ", text);
        // The header belongs to the caller, who may draw with it again in a second pass, so both
        // fields are put back after the halves are drawn.
        int32_t saved_height = header.biHeight;
        uint32_t saved_size = header.biSizeImage;
        // Must equal the row size the buffer was filled with, as it finds the upper half's first
        // row. Ten 24-bit pixels are 240 bits, giving 8 words or 32 bytes.
        size_t stride = (size_t(header.biWidth) * header.biBitCount + 31) / 32 * 4;
        int32_t lower = srcH / 2; // the first rows in memory are the bottom ones
        header.biHeight = lower;
        header.biSizeImage = 0;
        rows = Win32_StretchDIBits(dc, x, y + h / 2, w, h / 2, srcW, lower, bits, info, rop);
        header.biHeight = srcH - lower;
        rows += Win32_StretchDIBits(dc, x, y, w, h - h / 2, srcW, srcH - lower,
                                    bits + size_t(lower) * stride, info, rop);
        header.biHeight = saved_height;
        header.biSizeImage = saved_size;
    }
    if (rows != srcH) {
        snprintf(text, sizeof text, "(%x,%d,%d,%d,%d,%d,%d,%d,%d,%x,%x,%d,%x);",
                 unsigned(uintptr_t(&dc)), int(x), int(y), int(w), int(h), 0, 0, int(srcW),
                 int(srcH), unsigned(uintptr_t(bits)), unsigned(uintptr_t(info)),
                 int(gdi::DIB_RGB_COLORS), unsigned(rop));
        LogMessage("StretchDIBits", text);
        snprintf(text, sizeof text, "[%d]: W=%d, H=%d, Planes=%d, BPP=%d, Size=%d, Clr=%d",
                 int(header.biSize), int(header.biWidth), int(header.biHeight),
                 int(header.biPlanes), int(header.biBitCount), int(header.biSizeImage),
                 int(header.biClrUsed));
        LogMessage("BITMAPINFO", text);
    }
    return rows;
}

// The rows drawn: the DIB onto the device rectangle or, through a world transform, onto
// the unit square.
int Draw(gdi::DC &dc, const ImageDesc &image, const float xy[8], gdi::BitmapInfo *info,
         uint32_t rop, const unsigned char *bits) {
    int32_t w = image.Width, h = image.Height;
    const Matrix &ctm = GC.CTM;
    // Only unrotated images pass, mirrored ones included; a quarter turn has large b and c and
    // needs the transform. The tolerance absorbs float residue.
    if (std::fabs(ctm.b) < 0.0001f && std::fabs(ctm.c) < 0.0001f) {
        int32_t x0 = Whole(xy[0]), y0 = Whole(xy[1]), x1 = Whole(xy[6]), y1 = Whole(xy[7]);
        // Corners (10,200) and (110,50) give x 10, y 50, width 100, height 150. Corners are made
        // whole before subtracting, so images with a common edge meet on the same pixel.
        return Win32_StretchDIBits(dc, x0, y1, x1 - x0, y0 - y1, w, h, bits, info, rop);
    }
    int &graph_nt = Win32_GraphNT();
    if (graph_nt >= 0) {
        // Concatenated matrices apply last first: unit square to image space, image space to user
        // space, then the CTM. For a 200 by 100 image, unit sends (0,0) to (0,100) and (1,1) to
        // (200,0); the flip puts the first row received, at the bottom of the DIB, at image y 0.
        Matrix total = ctm, inverse = image.ImageMatrix,
               unit = {float(w), 0, 0, float(-h), 0, float(h)};
        Matrix_InvertChecked(&inverse);
        Matrix_Concat(&total, &inverse);
        Matrix_Concat(&total, &unit);
        gdi::SetGraphicsMode(dc, gdi::GraphicsMode::Advanced);
        if (gdi::SetWorldTransform(dc, {total.a, total.b, total.c, total.d, total.tx, total.ty})) {
            graph_nt = 1;
            int rows = Win32_StretchDIBits(dc, 0, 0, 1, 1, w, h, bits, info, rop);
            // The transform is reset before the mode, since Win32 does not leave advanced mode
            // while a world transform is in force.
            gdi::SetWorldTransform(dc, {});
            gdi::SetGraphicsMode(dc, gdi::GraphicsMode::Compatible);
            return rows;
        }
        LogMessage("WARNING-PS_image: ",
                   "no image rotation/skewing, because of unsupported World Transform.");
        // The refusal is remembered in state shared with the text code, so later images and fonts
        // do not try again.
        graph_nt = -1;
        gdi::SetGraphicsMode(dc, gdi::GraphicsMode::Compatible);
    }
    // Without a transform the image is drawn upright over the bounding box of its corners; the
    // outline below can show its true position.
    float x0 = std::min({xy[0], xy[2], xy[4], xy[6]}), x1 = std::max({xy[0], xy[2], xy[4], xy[6]});
    float y0 = std::min({xy[1], xy[3], xy[5], xy[7]}), y1 = std::max({xy[1], xy[3], xy[5], xy[7]});
    int rows = Win32_StretchDIBits(dc, Whole(x0), Whole(y0), Whole(x1) - Whole(x0),
                                   Whole(y1) - Whole(y0), w, h, bits, info, rop);
    if (*PageViewHook.drawingKind == 1 && Win32_GraphWarn()) Outline(dc, xy);
    return rows;
}

void SetEntries(gdi::BitmapInfo *info, const ImageDesc &image, uint8_t value) {
    for (int i = 0; i < 256; ++i) {
        if (!Image_MaskedIndex(image, i)) continue;
        info->bmiColors[i] = {value, value, value, 0};
    }
}

} // namespace

int Win32_Image_Begin(ImageDesc *image, int, PSFileSlot **, unsigned char *) {
    int components = image->ImageMask ? 1 : image->Space.Components[0];
    Buffer = ImageBuffer{};
    size_t width = size_t(std::max(image->Width, 0)), height = size_t(std::max(image->Height, 0));
    // Both forms round up to 4 bytes, as DIB rows require. Ten 2-bit pixels are stored as 40 bits,
    // 5 bytes, so the stride is 8.
    Buffer.stride = components == 1 ? ((width * size_t(DIBBits(*image, 1)) + 7) / 8 + 3) / 4 * 4
                                    : (width * 24 + 31) / 32 * 4;
    // Dividing the limit avoids overflow in stride times height. A refused size leaves the buffer
    // null: Data then answers 0 and End draws only the outline.
    if (height > 0 && Buffer.stride <= kMaxImageBytes / height)
        Buffer.bits = platform::LargeBlock(Buffer.stride * height);
    if (!Buffer.bits.data()) LogMessage("ERROR: Not enought memory for processing Image ...");
    image->ImageFlags = 3;
    return 0;
}

int Win32_Image_Data(ImageDesc *image, const unsigned char *row, int bytes) {
    if (!Buffer.bits.data() || bytes < 0) return 0;
    // Surplus rows are accepted but dropped, which keeps the writes inside the buffer.
    if (Buffer.rows >= image->Height) return 1;
    unsigned char *out = Buffer.bits.data() + size_t(Buffer.rows++) * Buffer.stride;
    size_t n = size_t(bytes);
    int components = image->ImageMask ? 1 : image->Space.Components[0];
    if (components > 1) {
        size_t pixels = std::min(n / 3, size_t(image->Width));
        for (size_t x = 0; x < pixels; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
        if (image->RowMask) {
            // Not painted: white in the mask (kept by SRCAND), black in the colours (SRCPAINT).
            size_t mask_stride = (size_t(image->Width) + 3) / 4 * 4;
            // Made at the first row that has a mask; earlier rows stay 0, meaning painted. A
            // non-empty mask also selects the masked drawing in Win32_Image_End.
            if (Buffer.mask.empty()) Buffer.mask.assign(mask_stride * size_t(image->Height), 0);
            unsigned char *m = Buffer.mask.data() + size_t(Buffer.rows - 1) * mask_stride;
            for (size_t x = 0; x < pixels; ++x) {
                m[x] = image->RowMask[x] ? 1 : 0;
                if (m[x]) out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = 0;
            }
        }
    } else if (image->BitsPerComponent == 2) {
        // Each byte of four 2-bit pixels becomes two bytes of 4-bit ones: 0xE4, pixels 3 2 1 0,
        // gives 0x32 0x10. The bound keeps both output bytes within the row.
        for (size_t i = 0; i < n && 2 * i + 1 < Buffer.stride; ++i) {
            unsigned b = row[i];
            out[2 * i] = uint8_t((b >> 6) << 4 | (b >> 4 & 3));
            out[2 * i + 1] = uint8_t((b & 0x0C) << 2 | (b & 3));
        }
    } else {
        memcpy(out, row, std::min(n, Buffer.stride));
    }
    return 1;
}

int Win32_Image_End(ImageDesc *image, unsigned char *paletteBlock, int components, int, int) {
    gdi::DC *dc = Win32_Context();
    float xy[8];
    bool placed = Image_DeviceCorners(*image, xy);
    if (!dc || !placed) {
        Buffer = ImageBuffer{};
        return 1;
    }
    auto *info = reinterpret_cast<gdi::BitmapInfo *>(paletteBlock);
    gdi::BitmapInfoHeader &h = info->bmiHeader;
    h = gdi::BitmapInfoHeader{};
    h.biWidth = image->Width;
    h.biHeight = image->Height;
    // The depth must agree with the one Begin used for the stride, or the rows would be read
    // askew.
    h.biBitCount = uint16_t(DIBBits(*image, components));
    h.biSizeImage = uint32_t(std::min(Buffer.bits.size(), size_t(UINT32_MAX)));
    h.biXPelsPerMeter = h.biYPelsPerMeter = 300;
    // A 2-bit image declares 4 colours though its DIB has 4 bits, as its indexes stay within 0 to
    // 3.
    h.biClrUsed = components == 1 ? 1u << image->BitsPerComponent : 0;

    bool drawn = false;
    if (Buffer.bits.data()) {
        bool two_pass = image->ImageMask || (components == 1 && image->ImageType == 4);
        gdi::SetStretchBltMode(*dc, image->ImageMask     ? gdi::StretchMode::BlackOnWhite
                                    : image->Interpolate ? gdi::StretchMode::Halftone
                                                         : gdi::StretchMode::ColorOnColor);
        const unsigned char *bits = Buffer.bits.data();
        int rows;
        if (!Buffer.mask.empty()) {
            gdi::BitmapInfo mask = *info;
            mask.bmiHeader.biBitCount = 8;
            mask.bmiHeader.biClrUsed = 2;
            mask.bmiHeader.biSizeImage = uint32_t(std::min(Buffer.mask.size(), size_t(UINT32_MAX)));
            mask.bmiColors[0] = {0, 0, 0, 0};
            mask.bmiColors[1] = {255, 255, 255, 0};
            // AND clears the painted pixels and OR then fills them. With page 0x30 and colour
            // 0xC1, a painted byte goes to 0 and then 0xC1; an unpainted one stays 0x30 through
            // both.
            rows = Draw(*dc, *image, xy, &mask, gdi::SRCAND, Buffer.mask.data());
            if (rows == image->Height) rows = Draw(*dc, *image, xy, info, gdi::SRCPAINT, bits);
        } else if (!two_pass) {
            rows = Draw(*dc, *image, xy, info, gdi::SRCCOPY, bits);
        } else {
            // Here one set of bits serves both passes and only the palette changes. Unpainted
            // entries are black for OR and white for AND, so the page survives both; a painted
            // 0xC1 over 0x30 becomes 0xF1, then 0xC1. For an image mask, entry 1 must arrive black
            // in the palette block.
            if (!image->ImageMask) SetEntries(info, *image, 0);
            rows = Draw(*dc, *image, xy, info, gdi::SRCPAINT, bits);
            if (image->ImageMask)
                info->bmiColors[1] = {255, 255, 255, 0};
            else
                SetEntries(info, *image, 255);
            // Skipped after a short first pass, whose row count then marks the image as not drawn.
            if (rows == image->Height) rows = Draw(*dc, *image, xy, info, gdi::SRCAND, bits);
        }
        drawn = rows == image->Height;
    }
    if (!drawn) {
        LogMessage("REASON: ", "Potentially, memory is low");
        Outline(*dc, xy);
    }
    Buffer = ImageBuffer{};
    return 1;
}
