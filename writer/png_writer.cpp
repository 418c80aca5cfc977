// PNG files of device-independent bitmaps through libpng: in the bitmap's own format, or as
// 8-bit RGBA with a range of colours or palette indices transparent.
#include "writer/writer_internal.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <png.h>

namespace {

// The rows of a bitmap, first row first, and the file; what both writers share.
struct PngJob {
    // The row count is positive even when the header's height is negative.
    int32_t width = 0, rows = 0, bits = 0;
    // Bytes from one stored row to the next, padding included.
    size_t stride = 0;
    // Pointers into the caller's samples; only the table itself belongs to the job.
    png_bytepp table = nullptr;
    FILE *file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Releases whatever Start got hold of, so it must run after a failed Start as well as after a
// writer. Members not reached are still null.
void Finish(PngJob *job) {
    if (job->png) png_destroy_write_struct(&job->png, job->info ? &job->info : nullptr);
    free(job->table);
    if (job->file) fclose(job->file);
}

// Checks the header, makes the row table, opens the file and libpng's structures: 0 or the
// result code.
int Start(PngJob *job, const gdi::BitmapInfo *bitmap, const unsigned char *samples,
          const char *path) {
    const gdi::BitmapInfoHeader &h = bitmap->bmiHeader;
    // These checks come before the file is opened, so a bitmap refused here leaves a file already
    // at that path untouched.
    if (h.biPlanes != 1 || h.biCompression != 0 || h.biWidth <= 0 || h.biHeight == 0 || !samples)
        return kPngBadHeader;
    int bits = h.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return kPngBadDepth;
    job->width = h.biWidth, job->bits = bits;
    job->rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, rounded up to 4 words or 16
    // bytes.
    job->stride = (size_t(bits) * size_t(job->width) + 31) / 32 * 4;
    job->table = static_cast<png_bytepp>(malloc(sizeof(png_bytep) * size_t(job->rows)));
    if (!job->table) return kPngNoMemory;
    for (int32_t y = 0; y < job->rows; ++y) {
        // With 10 rows and a positive height, output row 0 is stored row 9; a negative height
        // means the rows are already top first.
        int32_t stored = h.biHeight > 0 ? job->rows - 1 - y : y; // bottom-up rows are reversed
        job->table[y] = const_cast<png_bytep>(samples + size_t(stored) * job->stride);
    }
    job->file = fopen(path, "wb");
    if (!job->file) return kPngNoFile;
    // With no error handler given, libpng's default one jumps to the setjmp of the writer, which
    // has to be set before further libpng calls.
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (job->png) job->info = png_create_info_struct(job->png);
    if (!job->png || !job->info) return kPngNoStruct;
    return 0;
}

// The palette entries a bitmap of bits per pixel uses.
int PaletteSize(const gdi::BitmapInfoHeader &h, int bits) {
    // At 4 bits, a biClrUsed of 10 gives 10 entries; 0 or 16 and up gives 16.
    int most = 1 << bits;
    return h.biClrUsed > 0 && int(h.biClrUsed) < most ? int(h.biClrUsed) : most;
}

// libpng's errors return here through longjmp: nothing with a destructor lives in these.
int WritePlain(PngJob *job, const gdi::BitmapInfo *bitmap) {
    // Volatile because it is assigned after setjmp and read after a longjmp; otherwise its value
    // there would be indeterminate.
    png_colorp volatile palette = nullptr;
    if (setjmp(png_jmpbuf(job->png))) {
        if (palette) png_free(job->png, palette);
        return kPngFailed;
    }
    png_init_io(job->png, job->file);
    int bits = job->bits;
    // In PNG terms depth is per channel, so 24 bits become 8-bit RGB; 1, 4 and 8 bits stay palette
    // indices, packed as in the bitmap.
    png_set_IHDR(job->png, job->info, png_uint_32(job->width), png_uint_32(job->rows),
                 bits == 24 ? 8 : bits, bits == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (bits != 24) {
        int count = PaletteSize(bitmap->bmiHeader, bits);
        palette = static_cast<png_colorp>(png_malloc(job->png, 256 * sizeof(png_color)));
        for (int i = 0; i < count; ++i) {
            const gdi::RGBQuad &q = bitmap->bmiColors[i];
            palette[i] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
        }
        // libpng keeps its own copy of the entries, so ours is still to be freed below.
        png_set_PLTE(job->png, job->info, palette, count);
    }
    png_write_info(job->png, job->info);
    // 24-bit rows hold blue first, where PNG wants red; palette indices are not affected by this.
    png_set_bgr(job->png);
    png_write_image(job->png, job->table);
    png_write_end(job->png, job->info);
    png_free(job->png, palette);
    return kPngWritten;
}

// Expands each row to RGBA in one reused buffer. low and high are inclusive, and mean a colour
// range at 24 bits but a range of palette indices at the lower depths.
int WriteMasked(PngJob *job, const gdi::BitmapInfo *bitmap, uint32_t low, uint32_t high) {
    // Volatile for the same reason as the palette in WritePlain: the error path frees it after a
    // longjmp.
    png_bytep volatile out = nullptr;
    if (setjmp(png_jmpbuf(job->png))) {
        free(out);
        return kPngFailed;
    }
    png_init_io(job->png, job->file);
    png_set_IHDR(job->png, job->info, png_uint_32(job->width), png_uint_32(job->rows), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    out = static_cast<png_bytep>(malloc(4 * size_t(job->width)));
    // Doesn't return: it jumps to the setjmp above, where freeing the null buffer does nothing.
    if (!out) png_error(job->png, "no memory for a row");
    int bits = job->bits;
    for (int32_t y = 0; y < job->rows; ++y) {
        const unsigned char *row = job->table[y];
        for (int32_t x = 0; x < job->width; ++x) {
            png_bytep o = out + 4 * x;
            if (bits == 24) {
                const unsigned char *p = row + 3 * x;
                // Blue, green, red in the bitmap becomes red, green, blue.
                o[0] = p[2], o[1] = p[1], o[2] = p[0];
                bool inside = true;
                for (int c = 0; c < 3; ++c) {
                    // The bounds carry red in the lowest byte: 0x102030 means red 0x30, green
                    // 0x20, blue 0x10. Each channel is compared by itself, so a pixel is
                    // transparent only when all three lie within their bounds.
                    uint32_t v = o[c], lo = (low >> (8 * c)) & 0xFF, hi = (high >> (8 * c)) & 0xFF;
                    inside = inside && v >= lo && v <= hi;
                }
                o[3] = inside ? 0 : 255;
                continue;
            }
            // The leftmost pixel is in the highest bits. At 4 bits, x = 5 is the low half of byte
            // 2; at 1 bit, x = 10 is byte 1 shifted right by 5.
            uint32_t index = bits == 8   ? row[x]
                             : bits == 4 ? (row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F
                                         : (row[x / 8] >> (7 - x % 8)) & 1;
            const gdi::RGBQuad &q = bitmap->bmiColors[index];
            o[0] = q.rgbRed, o[1] = q.rgbGreen, o[2] = q.rgbBlue;
            // The index decides, not its colour: two entries of equal colour can differ in
            // transparency.
            o[3] = index >= low && index <= high ? 0 : 255;
        }
        png_bytep row_pointer = out;
        png_write_rows(job->png, &row_pointer, 1);
    }
    png_write_end(job->png, job->info);
    free(out);
    return kPngWritten;
}

} // namespace

// A nonzero result of Start is passed on as it is; Finish runs either way, since the writers free
// only their own buffers.
int PNG_WriteDIB(const gdi::BitmapInfo *bitmap, const unsigned char *samples, const char *path) {
    PngJob job;
    int result = Start(&job, bitmap, samples, path);
    if (result == 0) result = WritePlain(&job, bitmap);
    Finish(&job);
    return result;
}

int PNG_WriteDIBMasked(const gdi::BitmapInfo *bitmap, const unsigned char *samples, uint32_t low,
                       uint32_t high, const char *path) {
    PngJob job;
    int result = Start(&job, bitmap, samples, path);
    if (result == 0) result = WriteMasked(&job, bitmap, low, high);
    Finish(&job);
    return result;
}
