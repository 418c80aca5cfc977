// JPEG 2000 decoding with OpenJPEG: a memory stream, the library's messages into the log, the
// colour specification of the JP2 header, and the samples as bytes.
#include "kernel/jpx_decode.h"

#include "kernel/kernel.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The colour specification box of a JP2 file.
struct JpxColour {
    // Set only when a colour box with at least 3 content bytes was read; until then the other
    // fields are just their zero defaults.
    bool found = false;
    int method = 0, precedence = 0, approximation = 0;
    // Stays 0 unless the method is 1 and the box has the four further bytes that hold it.
    uint32_t enumerated = 0;
};

// Reads four bytes, highest first: 00 00 00 2D gives 45. Each high byte is widened before its
// shift, since a byte promoted to int would overflow at 24 bits.
uint32_t Big32(const unsigned char *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// The first "colr" box inside the boxes of data[begin, end), looking into the header box.
bool FindColour(const unsigned char *data, size_t begin, size_t end, int depth, JpxColour *out) {
    size_t at = begin;
    // Depth 0 is the file and depth 1 the header box, so nesting stops there. The subtraction
    // can't wrap, because each step has checked that its box ends at or before end.
    while (depth < 2 && end - at >= 8) {
        uint64_t length = Big32(data + at);
        size_t header = 8;
        // A length of 1 means the real length follows the type as 64 bits, which makes the box
        // header 16 bytes instead of 8.
        if (length == 1) {
            if (end - at < 16) return false;
            length = uint64_t(Big32(data + at + 8)) << 32 | Big32(data + at + 12);
            header = 16;
        } else if (length == 0) {
            // A length of 0 means the box runs to the end of the enclosing range.
            length = end - at;
        }
        // The length counts the header too, so 5 is refused here, for instance. This also
        // guarantees that at moves forward and that the reads below stay inside the range.
        if (length < header || length > end - at) return false;
        const unsigned char *type = data + at + 4;
        // The result from the header box is final: boxes after it are not searched, even when it
        // holds no colour box.
        if (memcmp(type, "jp2h", 4) == 0)
            return FindColour(data, at + header, at + size_t(length), depth + 1, out);
        if (memcmp(type, "colr", 4) == 0 && length - header >= 3) {
            const unsigned char *box = data + at + header;
            out->found = true;
            out->method = box[0];
            out->precedence = box[1];
            out->approximation = box[2];
            // Three bytes of fields plus a four-byte number make 7; a shorter box still counts as
            // found, with enumerated left at 0.
            if (out->method == 1 && length - header >= 7) out->enumerated = Big32(box + 3);
            return true;
        }
        at += size_t(length);
    }
    return false;
}

// The user data of the three stream callbacks. It borrows the bytes, and the callbacks keep
// position at or below length, so length - position never wraps.
struct MemoryStream {
    const unsigned char *data;
    size_t length, position;
};

OPJ_SIZE_T Read(void *buffer, OPJ_SIZE_T n, void *user) {
    MemoryStream *m = static_cast<MemoryStream *>(user);
    // OpenJPEG takes -1, not 0, as the end of the stream.
    if (m->position >= m->length) return OPJ_SIZE_T(-1);
    size_t count = std::min<size_t>(n, m->length - m->position);
    memcpy(buffer, m->data + m->position, count);
    m->position += count;
    return count;
}

OPJ_OFF_T Skip(OPJ_OFF_T n, void *user) {
    MemoryStream *m = static_cast<MemoryStream *>(user);
    // A skip past the end stops at the end and reports the bytes really passed: at 90 of 100, a
    // skip of 20 returns 10.
    if (n < 0 || size_t(n) > m->length - m->position) {
        OPJ_OFF_T left = OPJ_OFF_T(m->length - m->position);
        m->position = m->length;
        return n < 0 ? -1 : left;
    }
    m->position += size_t(n);
    return n;
}

OPJ_BOOL Seek(OPJ_OFF_T n, void *user) {
    MemoryStream *m = static_cast<MemoryStream *>(user);
    // Seeking to exactly length is allowed, and the next Read then reports the end. A refused seek
    // leaves the position as it was.
    if (n < 0 || size_t(n) > m->length) return OPJ_FALSE;
    m->position = size_t(n);
    return OPJ_TRUE;
}

// Drops the newlines that end the library's messages and turns a null message into an empty text.
std::string Trimmed(const char *message) {
    std::string text = message ? message : "";
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

void Jpx_ErrorHandler(const char *message, void *) {
    // The temporary string lives until LogMessage returns, so passing its c_str() is enough here.
    LogMessage("ERROR: JPXDecode ", Trimmed(message).c_str());
}
void Jpx_WarningHandler(const char *message, void *) {
    LogMessage("WARNING: JPXDecode ", Trimmed(message).c_str());
}
void Jpx_InfoHandler(const char *message, void *) {
    LogMessage("INFO: JPXDecode ", Trimmed(message).c_str());
}

// Divides by 2 to the power factor, rounding up: 5 with factor 1 gives (5 + 2 - 1) >> 1 = 3. The
// sum is made in 64 bits so that values near INT32_MAX don't overflow.
int32_t Jpx_CeilDivPow2(int32_t value, uint32_t factor) {
    if (factor > 30) return 0;
    return int32_t((int64_t(value) + (int64_t(1) << factor) - 1) >> factor);
}

// The result is either a literal or the caller's buffer, so it must not outlive that buffer. The
// longest number, "<-2147483648>", takes 14 bytes with its end.
const char *SpaceText(int space, char *buffer, size_t size) {
    switch (space) {
    case OPJ_CLRSPC_UNKNOWN:
        return "Unknown";
    case OPJ_CLRSPC_SRGB:
        return "sRGB";
    case OPJ_CLRSPC_GRAY:
        return "GRAY";
    case OPJ_CLRSPC_SYCC:
        return "SYCC (YUV)";
    default:
        snprintf(buffer, size, "<%d>", space);
        return buffer;
    }
}

// A sample as a byte: signed samples moved up by half their range, precisions other than 8
// scaled to it.
unsigned char SampleByte(const opj_image_comp_t &c, int64_t at) {
    int64_t v = c.data[at];
    // The sign offset comes before the scaling, because it is in units of the original precision:
    // for 8 signed bits, -128 becomes 0 and 127 becomes 255.
    if (c.sgnd && c.prec >= 1 && c.prec <= 31) v += int64_t(1) << (c.prec - 1);
    if (c.prec > 8 && c.prec <= 31) v >>= c.prec - 8;
    // Higher precisions drop their low bits (12 bits: 4095 >> 4 = 255), while lower ones are
    // stretched so that their maximum reaches 255 (4 bits: 7 * 255 / 15 = 119).
    if (c.prec >= 1 && c.prec < 8) v = v * 255 / ((int64_t(1) << c.prec) - 1);
    return (unsigned char)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Limits the value before the cast, since converting a double outside the byte's range is
// undefined; fractions are cut off.
unsigned char Clamp(double value) {
    return (unsigned char)(value < 0 ? 0 : value > 255 ? 255 : value);
}

size_t Jpx_ImageToSamples(const opj_image_t *image, unsigned char *buffer, size_t size,
                          int32_t width, int32_t height) {
    char space[16];
    LogFormat("JPX: ", "x=%u..%u, y=%u..%u, comps=%u, CS=%s", image->x0, image->x1, image->y0,
              image->y1, image->numcomps, SpaceText(image->color_space, space, sizeof space));
    for (uint32_t i = 0; i < image->numcomps; ++i) {
        const opj_image_comp_t &c = image->comps[i];
        LogFormat("JPX: ", " %u: dx=%u, dy=%u, w=%u, h=%u, bpp=%u, sgnd=%u, p=%u, f=%u, ", i, c.dx,
                  c.dy, c.w, c.h, c.prec, c.sgnd, c.prec, c.factor);
    }
    if (image->numcomps < 1) return 0;
    const opj_image_comp_t *c = image->comps;
    // Rows lie a full component width apart even when factor makes the used width smaller.
    int64_t stride = c[0].w;
    int64_t w = Jpx_CeilDivPow2(int32_t(c[0].w), c[0].factor);
    int64_t h = Jpx_CeilDivPow2(int32_t(c[0].h), c[0].factor);
    // A difference in size is only logged; the loop below goes by the decoded size, not by the
    // caller's.
    if (w != width || h != height)
        LogFormat("WARNING: JPXImage has not matched size: ", "PS %d x %d, JPX: %d(%d) x %d(%d)",
                  width, height, int(w), int(stride), int(h), int(c[0].h));
    // Samples of the three components are combined at the same index, which needs equal
    // subsampling and precision.
    bool rgb = image->numcomps == 3 && c[1].dx == c[0].dx && c[2].dx == c[0].dx &&
               c[1].dy == c[0].dy && c[2].dy == c[0].dy && c[1].prec == c[0].prec &&
               c[2].prec == c[0].prec;
    int used = rgb ? 3 : 1;
    for (int k = 0; k < used; ++k) {
        // Each component that is read must have samples and cover w x h, or the index below would
        // run past its data.
        if (!c[k].data || int64_t(c[k].w) < w || int64_t(c[k].h) < h) return 0;
    }
    int64_t pixels = w * h;
    // Three components that fail the rgb test still give three bytes a pixel, the first component
    // repeated as grey. Any other count gives one byte, from the first component alone.
    int bytes = image->numcomps == 3 ? 3 : 1;
    if (pixels * bytes > int64_t(size)) return 0;
    for (int64_t i = 0; i < pixels; ++i) {
        // With w = 51 and stride = 101, pixel 52 is row 1, column 1, so sample 102.
        int64_t at = (i / w) * stride + i % w;
        unsigned char *out = buffer + i * bytes;
        if (!rgb) {
            unsigned char v = SampleByte(c[0], at);
            std::fill(out, out + bytes, v);
        } else if (image->color_space == OPJ_CLRSPC_SYCC) {
            double cr = SampleByte(c[0], at) - 128.0, cb = SampleByte(c[1], at) - 128.0;
            double y = 1.164 * (SampleByte(c[2], at) - 16.0);
            out[0] = Clamp(y + 1.596 * cr);
            out[1] = Clamp(y - 0.813 * cr - 0.391 * cb);
            out[2] = Clamp(y + 2.018 * cb);
        } else {
            for (int k = 0; k < 3; ++k)
                out[k] = SampleByte(c[k], at);
        }
    }
    return size_t(pixels * bytes);
}

} // namespace

size_t Jpx_Decode(unsigned char *buffer, size_t length, size_t size, int32_t width,
                  int32_t height) {
    // The start of a bare codestream: the SOC marker followed by the SIZ marker. Anything else is
    // given to the JP2 decoder.
    static const unsigned char kCodestream[] = {0xFF, 0x4F, 0xFF, 0x51};
    bool codestream = length >= 4 && memcmp(buffer, kCodestream, 4) == 0;
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_codec_t *codec = opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
    if (!codec) return length;
    // The handlers go in before the decoder is set up, so messages from setup and header reading
    // reach the log too.
    opj_set_error_handler(codec, Jpx_ErrorHandler, stderr);
    opj_set_warning_handler(codec, Jpx_WarningHandler, stderr);
    opj_set_info_handler(codec, Jpx_InfoHandler, stderr);
    // Lives on this stack frame, so the stream gets no function to free it and must be destroyed
    // before the return.
    MemoryStream memory = {buffer, length, 0};
    opj_stream_t *stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_image_t *image = nullptr;
    bool decoded = false;
    if (stream && opj_setup_decoder(codec, &parameters)) {
        opj_stream_set_user_data(stream, &memory, nullptr);
        opj_stream_set_user_data_length(stream, length);
        opj_stream_set_read_function(stream, Read);
        opj_stream_set_skip_function(stream, Skip);
        opj_stream_set_seek_function(stream, Seek);
        // Each step runs only if the one before it succeeded. A failure after the header was read
        // can leave an image behind, which the failure branch frees.
        decoded = opj_read_header(stream, codec, &image) && opj_decode(codec, stream, image) &&
                  opj_end_decompress(codec, stream);
    }
    if (stream) opj_stream_destroy(stream);
    if (!decoded) {
        fputs("ERROR -> j2k_to_image: failed to decode image!\n", stderr);
        if (image) opj_image_destroy(image);
        opj_destroy_codec(codec);
        return length;
    }
    JpxColour colour;
    // Must run before the samples are written, because they overwrite the file data in the same
    // buffer. A bare codestream has no boxes to search.
    if (!codestream && FindColour(buffer, 0, length, 0, &colour)) {
        LogFormat("JP2: ", "meth=%d, prec=%d, approx=%d, enumcs=%u", colour.method,
                  colour.precedence, colour.approximation, colour.enumerated);
        if (colour.method == 1) {
            // Only these three enumerated values replace the colour space that OpenJPEG set; with
            // another value or method, its choice stands.
            if (colour.enumerated == 16) image->color_space = OPJ_CLRSPC_SRGB;
            if (colour.enumerated == 17) image->color_space = OPJ_CLRSPC_GRAY;
            if (colour.enumerated == 18) image->color_space = OPJ_CLRSPC_SYCC;
        }
    }
    size_t n = Jpx_ImageToSamples(image, buffer, size, width, height);
    opj_image_destroy(image);
    opj_destroy_codec(codec);
    return n;
}
