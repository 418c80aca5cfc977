// FlateEncode and FlateDecode with the TIFF and PNG predictors.
#include "kernel/filter_internal.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Compresses and expands zlib data for file slots. The decoder inflates a block ahead of need,
// undoes any predictor in place and copies the result to the slot's window in pieces; input that
// zlib did not use stays in the source. The encoder runs the other way: each flush feeds the
// window to deflate, and its output block goes to the target slot whenever it is full and once
// more on closing. Both keep their state in handle.pointer from opening to closing, and the close
// callbacks free it.
int32_t PSFlateLevel = 1;

namespace {

inline constexpr int kPredictorNone = 1;
inline constexpr int kPredictorTIFF = 2;
inline constexpr int kPredictorPNG = 10;
inline constexpr int kPredictorPNGLast = 15;

// The predictor of a FlateDecode filter: one row in work, the row above in previous.
struct Predictor {
    int predictor, columns, colors, bits;
    // pixelBytes is the distance back to the matching byte on the left, at least 1 even when
    // several pixels share a byte.
    int rowBytes, pixelBytes;
    int algorithm; // of the current row (10 + PNG tag, or 2)
    int column;    // next byte of the current row; -1 while a PNG tag byte is due
    unsigned char *previous, *work;
};

// Bytes are decoded ahead into a block of the decoder's own, with room for zlib's fast path
// (which wants room for a whole match), and handed to the window a buffer at a time.
inline constexpr int kDecodeAhead = 16384;

// Allocated as zeroed memory, so ahead equals aheadEnd at first and the first fill decodes.
struct FlateDecoder {
    z_stream stream;
    Predictor *predictor;
    int ahead, aheadEnd; // the decoded bytes not yet in the window: decoded[ahead, aheadEnd)
    bool finished;       // the stream ended: no bytes come after these
    bool failed;         // it ended with a data error, raised with the last of these bytes
    unsigned char decoded[kDecodeAhead];
};

// Picks the neighbour closest to a + b - c, where a is left, b above and c above left; ties prefer
// a, then b. For 10, 20, 15 the estimate is 15 and c wins with distance 0.
int Paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = abs(p - a), pb = abs(p - b), pc = abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// TIFF prediction of one byte of components narrower than a byte: each component adds the one
// Colors components to its left in the row; earlier bytes of the row are already decoded in work.
int TiffSubByte(const Predictor *p, int at, int raw) {
    int perByte = 8 / p->bits, mask = (1 << p->bits) - 1, decoded = 0;
    for (int j = 0; j < perByte; j++) {
        int shift = 8 - p->bits * (j + 1);
        // Index in the row of the component to add, counted in components; negative for the first
        // pixel, which has nothing to its left.
        int k = at * perByte + j - p->colors;
        int left = 0;
        if (k >= 0) {
            // The left component may be in this same byte, which Predict stores in work only after
            // the return.
            int byte = k / perByte == at ? decoded : p->work[k / perByte];
            left = byte >> (8 - p->bits * (k % perByte + 1));
        }
        // Bits of neighbouring components may still be above the wanted ones in raw and left; the
        // mask removes them along with the carry.
        decoded |= (((raw >> shift) + left) & mask) << shift;
    }
    return decoded;
}

// Decodes bytes in place; returns how many remain after the tag bytes are taken out.
int Predict(Predictor *p, unsigned char *bytes, int n) {
    int out = 0;
    for (int i = 0; i < n; i++) {
        int x = bytes[i];
        if (p->column < 0) {
            // The tag chooses the method for its row, whichever PNG predictor the dictionary
            // named: tag 2 gives 12, which adds the byte above. Tag 0 and tags beyond 4 match no
            // case and leave the bytes as they are.
            p->algorithm = kPredictorPNG + x;
            p->column = 0;
            continue;
        }
        int at = p->column;
        int step = p->pixelBytes;
        // Bytes left of the row count as 0, and so does the row above the first one, as previous
        // starts cleared.
        int left = at >= step ? p->work[at - step] : 0;
        int up = p->previous[at];
        int corner = at >= step ? p->previous[at - step] : 0;
        switch (p->algorithm) {
        case kPredictorTIFF:
            x = p->bits == 8 ? x + left : TiffSubByte(p, at, x);
            break;
        case kPredictorPNG + 1:
            x += left;
            break;
        case kPredictorPNG + 2:
            x += up;
            break;
        case kPredictorPNG + 3:
            x += (left + up) / 2;
            break;
        case kPredictorPNG + 4:
            x += Paeth(left, up, corner);
            break;
        default:
            break;
        }
        // The cast keeps the sum modulo 256, as the predictors require: 200 + 100 is stored as 44.
        p->work[at] = (unsigned char)x;
        if (++p->column == p->rowBytes) {
            // Swapping the buffers makes this row the one above without a copy. The old contents
            // of work need no clearing, since bytes are read there only after they are written.
            unsigned char *done = p->work;
            p->work = p->previous;
            p->previous = done;
            p->column = p->predictor == kPredictorTIFF ? 0 : -1;
        }
        bytes[out++] = (unsigned char)x;
    }
    return out;
}

// Decodes the next bytes into decoded: as many as fit, taking more of the source than its
// current window only while none are decoded yet.
void DecodeAhead(FlateDecoder *decoder, PSFileSlot *source) {
    z_stream &z = decoder->stream;
    z.next_out = decoder->decoded;
    z.avail_out = kDecodeAhead;
    while (z.avail_out > 0) {
        if (source->cur >= source->end) {
            // Bytes already decoded are handed out before the source is asked for more, which
            // might have to wait for input.
            if (z.avail_out < uInt(kDecodeAhead)) break;
            if (FilterByte(source) < 0) {
                decoder->finished = true;
                break;
            }
            // FilterByte was called only to refill the window; the byte goes back so that inflate
            // sees it.
            FilterUnread(source);
        }
        z.next_in = source->cur;
        z.avail_in = uInt(source->end - source->cur);
        int result = inflate(&z, Z_NO_FLUSH);
        // What inflate did not take stays in the source, so data after the end of the stream can
        // be read from there.
        source->cur = z.next_in;
        if (result == Z_STREAM_END) {
            decoder->finished = true;
            break;
        }
        // Z_BUF_ERROR only means that no progress was possible with this input or room; the loop
        // supplies more or ends.
        if (result == Z_OK || result == Z_BUF_ERROR) continue;
        const char *text = result == Z_NEED_DICT      ? "dict request is unsupported"
                           : result == Z_MEM_ERROR    ? "out of memory"
                           : result == Z_DATA_ERROR   ? "input data corrupted"
                           : result == Z_STREAM_ERROR ? "inconsistent stream structure"
                                                      : "unknown ZLIB error code";
        LogMessage("ERROR: FlateDecode_Read ", text);
        // Bytes inflated before the error are kept, and the fault waits until they have been
        // handed out.
        decoder->finished = decoder->failed = true;
        break;
    }
    int n = kDecodeAhead - int(z.avail_out);
    decoder->ahead = 0;
    // Fewer bytes than n can remain, as Predict removes the tags.
    decoder->aheadEnd = decoder->predictor ? Predict(decoder->predictor, decoder->decoded, n) : n;
}

int FlateDecode_Fill(PSFileSlot *slot) {
    FilterEmptyWindow(slot);
    PSFileSlot *source = FilterSource(slot);
    if (!source) return -1;
    FlateDecoder *decoder = static_cast<FlateDecoder *>(slot->handle.pointer);
    // One call may yield nothing without being at the end, for instance when the only byte decoded
    // was a PNG tag.
    while (decoder->ahead == decoder->aheadEnd && !decoder->finished)
        DecodeAhead(decoder, source);
    int n = std::min(kPSFileBufferSize, decoder->aheadEnd - decoder->ahead);
    memcpy(slot->buffer, decoder->decoded + decoder->ahead, size_t(n));
    decoder->ahead += n;
    // The end is reported together with the last bytes, once nothing is left in decoded.
    if (decoder->ahead == decoder->aheadEnd && decoder->finished) {
        slot->ended = 1;
        if (decoder->failed) PS_setslotfault(slot);
    }
    return FilterDeliver(slot, n);
}

int FlateDecode_Close(PSFileSlot *slot) {
    FlateDecoder *decoder = static_cast<FlateDecoder *>(slot->handle.pointer);
    if (!decoder) return 0;
    inflateEnd(&decoder->stream);
    if (decoder->predictor) {
        xfree(decoder->predictor->previous, "Pred");
        xfree(decoder->predictor->work, "Pred");
        xfree(decoder->predictor, "Pred");
    }
    xfree(decoder, "z_stream(Decode)");
    slot->handle.pointer = nullptr;
    return 0;
}

// Starts from the defaults, then reads and checks the dictionary. The ranges hold for predictor 1
// too, although it uses none of the other values.
PSNameId PredictorParameters(const PSObject *dict, Predictor *p) {
    *p = {kPredictorNone, 1, 1, 8, 0, 0, 0, 0, nullptr, nullptr};
    PSNameId error = Filter_DictInt(dict, "Predictor", &p->predictor);
    if (!error) error = Filter_DictInt(dict, "Columns", &p->columns);
    if (!error) error = Filter_DictInt(dict, "Colors", &p->colors);
    if (!error) error = Filter_DictInt(dict, "BitsPerComponent", &p->bits);
    if (error) return error;
    bool predictor = p->predictor == kPredictorNone || p->predictor == kPredictorTIFF ||
                     (p->predictor >= kPredictorPNG && p->predictor <= kPredictorPNGLast);
    bool bits = p->bits == 1 || p->bits == 2 || p->bits == 4 || p->bits == 8 || p->bits == 16;
    // The limits keep rowBytes within an int: 2^24 columns of 4 colors at 16 bits are 134217728
    // bytes. TiffSubByte handles components narrower than a byte, so 16-bit TIFF prediction is
    // refused.
    if (!predictor || p->columns < 1 || p->columns > (1 << 24) || p->colors < 1 || p->colors > 4 ||
        !bits || (p->predictor == kPredictorTIFF && p->bits == 16)) {
        return PSErr.rangecheck;
    }
    return 0;
}

// FlateEncode: handle.pointer holds the deflate stream and its target.
struct FlateEncoder {
    z_stream stream;
    // Index of the target slot; the generation beside it tells whether that slot still holds the
    // same file.
    int32_t target;
    uint16_t targetGeneration;
    // Set once data has come; without it closing writes nothing at all.
    bool written;
    unsigned char output[kPSFileBufferSize];
};

// Sends the compressed bytes to the target and empties the block. If the target was closed or its
// slot reused, the bytes are dropped and this slot gets the fault; the block is emptied even so,
// because deflate needs room to go on.
void FlateEncode_Write(FlateEncoder *encoder, PSFileSlot *slot) {
    z_stream &z = encoder->stream;
    size_t n = kPSFileBufferSize - z.avail_out;
    PSFileSlot &target = PSFileSlots[encoder->target];
    if (n && target.saveLevel >= 0 && target.generation == encoder->targetGeneration) {
        PS_writebytes(encoder->target, encoder->output, n);
    } else if (n) {
        PS_setslotfault(slot);
    }
    z.next_out = encoder->output;
    z.avail_out = kPSFileBufferSize;
}

// Gives the whole window to deflate. Compressed bytes may stay in zlib or in output until a later
// flush or the close.
int FlateEncode_Flush(PSFileSlot *slot) {
    FlateEncoder *encoder = static_cast<FlateEncoder *>(slot->handle.pointer);
    z_stream &z = encoder->stream;
    int n = int(slot->cur - slot->buffer);
    if (n > 0) {
        encoder->written = true;
        z.next_in = slot->buffer;
        z.avail_in = uInt(n);
        // Emptying a full block inside the loop leaves room for the next deflate call, here or in
        // a later flush.
        while (z.avail_in > 0) {
            deflate(&z, Z_NO_FLUSH);
            if (z.avail_out == 0) FlateEncode_Write(encoder, slot);
        }
    }
    Filter_ResetWriteWindow(slot);
    return n;
}

int FlateEncode_Close(PSFileSlot *slot) {
    FlateEncoder *encoder = static_cast<FlateEncoder *>(slot->handle.pointer);
    if (!encoder) return 0;
    z_stream &z = encoder->stream;
    if (encoder->written) {
        // Z_FINISH may need many calls, each with room for output, until Z_STREAM_END says that
        // the trailer is out.
        for (;;) {
            int result = deflate(&z, Z_FINISH);
            if (z.avail_out == 0) FlateEncode_Write(encoder, slot);
            if (result == Z_STREAM_END) break;
            if (result != Z_OK && result != Z_BUF_ERROR) {
                LogMessage("ERROR:", "Error in deflate algorithm");
                break;
            }
        }
        // The loop sends only full blocks; this sends the rest.
        FlateEncode_Write(encoder, slot);
    } else {
        LogMessage("WARNING: Closing null filled FlateEncode filter");
    }
    deflateEnd(&z);
    xfree(encoder, "PSFILEBUFFER(FlateEncode)");
    slot->handle.pointer = nullptr;
    return 0;
}

} // namespace

PSNameId FlateDecode_Open(PSFileSlot *slot) {
    const PSObject *dict;
    PSNameId error = Filter_PopSource(slot, "FlateDecode", &dict);
    Predictor parameters;
    if (!error) error = PredictorParameters(dict, &parameters);
    if (error) {
        if (slot->closeSource)
            (void)PS_closefile(slot->closeSource - 1); // our source slot: can't fail
        return error;
    }
    FlateDecoder *decoder =
        static_cast<FlateDecoder *>(xmalloc(sizeof(FlateDecoder), "z_stream(Decode)"));
    if (!decoder) return PSErr.VMerror;
    // The zeros also give zlib null allocator pointers, which select its default ones, and no
    // input yet.
    memset(decoder, 0, sizeof *decoder);
    if (inflateInit(&decoder->stream) != Z_OK) {
        xfree(decoder, "z_stream(Decode)");
        return PSErr.VMerror;
    }
    if (parameters.predictor > kPredictorNone) {
        if (Filter_DictValue(dict, "Predictor")) {
            char text[96];
            snprintf(text, sizeof text, "Predictor=%d, Cols=%d, Colors=%d, BPC=%d",
                     parameters.predictor, parameters.columns, parameters.colors, parameters.bits);
            LogMessage("INFO: Filter ", text);
        }
        Predictor *p = static_cast<Predictor *>(xmalloc(sizeof(Predictor), "Pred"));
        *p = parameters;
        // Rounded up to whole bytes: 10 columns of 3 colors at 1 bit are 30 bits, so 4 bytes.
        // pixelBytes is then 1, and 3 for 3 colors at 8 bits.
        p->rowBytes = int((int64_t(p->bits) * p->columns * p->colors + 7) / 8);
        p->pixelBytes = (p->colors * p->bits + 7) / 8;
        // PNG rows start with a tag byte, TIFF rows with data. TIFF rows therefore keep the
        // algorithm set below, while a PNG tag replaces it before the first data byte.
        p->column = p->predictor == kPredictorTIFF ? 0 : -1;
        p->algorithm = kPredictorTIFF;
        p->previous = static_cast<unsigned char *>(xmalloc(size_t(p->rowBytes), "Pred"));
        p->work = static_cast<unsigned char *>(xmalloc(size_t(p->rowBytes), "Pred"));
        memset(p->previous, 0, size_t(p->rowBytes));
        memset(p->work, 0, size_t(p->rowBytes));
        decoder->predictor = p;
    }
    slot->handle.pointer = decoder;
    Filter_SetReader(slot, FlateDecode_Fill, FlateDecode_Close);
    return 0;
}

PSNameId FlateEncode_Open(PSFileSlot *slot) {
    if (PSNameId error = ps::need(1)) return error;
    int32_t target, closeSource;
    PSNameId error = Prepare_FilterTarget(&ps::operand(0), &target, &closeSource, "FlateEncode");
    if (error) return error;
    FlateEncoder *encoder =
        static_cast<FlateEncoder *>(xmalloc(sizeof(FlateEncoder), "PSFILEBUFFER(FlateEncode)"));
    if (encoder) memset(encoder, 0, sizeof *encoder);
    // A level outside 0 to 9 falls back to zlib's default instead of failing.
    int level = PSFlateLevel < 0 || PSFlateLevel > 9 ? Z_DEFAULT_COMPRESSION : PSFlateLevel;
    if (!encoder || deflateInit(&encoder->stream, level) != Z_OK) {
        if (encoder) xfree(encoder, "PSFILEBUFFER(FlateEncode)");
        if (closeSource) (void)PS_closefile(closeSource - 1); // a slot made here
        return PSErr.VMerror;
    }
    // The operand is popped only after the last step that can fail, so it is still on the stack
    // after an error.
    ps::pop(1);
    encoder->target = target;
    // Remembered so that FlateEncode_Write notices when the slot has passed to another file.
    encoder->targetGeneration = PSFileSlots[target].generation;
    // The output block must be in place before the first flush, as deflate writes there at once.
    encoder->stream.next_out = encoder->output;
    encoder->stream.avail_out = kPSFileBufferSize;
    slot->handle.pointer = encoder;
    Filter_SetWriter(slot, FlateEncode_Flush, FlateEncode_Close);
    slot->source = &PSFileSlots[target];
    slot->sourceGeneration = PSFileSlots[target].generation;
    slot->closeSource = closeSource;
    return 0;
}
