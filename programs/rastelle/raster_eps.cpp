#include "programs/rastelle/raster_eps.h"

#include "fontformats/name_text.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text_format.h"
#include "programs/rastelle/filter_glue.h"

#include <bit>
#include <cstring>

RasterEpsOptions RasterOptions;

namespace {

// Encoded lines end when their column reaches this.
constexpr int kLineWidth = 70;
// A literal run holds at most 128 bytes, a repeat run at most 128 repeats.
constexpr int kMaxDistinct = 127;
constexpr int kMaxRepeat = 128;
// Past this many distinct bytes a new repeat starts a block of its own.
constexpr int kMaxDistinctBeforeRepeat = 119;
constexpr uint8_t kEndOfData = 128;

// The run-length blocks are gathered before they are encoded, so that the encoding runs over
// long stretches.
constexpr size_t kPackedSize = 1 << 14;

// The writer's state: the output buffer, the line column, the ASCII85 group, the run-length
// block (distinct bytes, the last one repeated repeat times) and the blocks waiting for the
// encoding.
struct RasterWriterState {
    char buffer[1 << 16];
    size_t used = 0;
    bool failed = false;
    int column = 1;
    uint32_t group = 0;
    int group_count = 0;
    uint8_t block[kMaxDistinct + 1];
    int distinct = 0;
    int repeat = 0;
    uint8_t packed[kPackedSize];
    size_t packed_used = 0;
};

RasterWriterState state;

void flush_buffer() {
    if (state.used && std::fwrite(state.buffer, 1, state.used, RasterOptions.output) != state.used)
        state.failed = true;
    state.used = 0;
}

void put(const char *bytes, size_t count) {
    if (count > sizeof(state.buffer) - state.used) {
        flush_buffer();
        if (count > sizeof(state.buffer)) {
            if (std::fwrite(bytes, 1, count, RasterOptions.output) != count) state.failed = true;
            return;
        }
    }
    std::memcpy(state.buffer + state.used, bytes, count);
    state.used += count;
}

void put(const std::string &text) {
    put(text.data(), text.size());
}

void put_char(char c) {
    if (state.used == sizeof(state.buffer)) flush_buffer();
    state.buffer[state.used++] = c;
}

const char *color_space(int components) {
    return components == 4 ? "/DeviceCMYK" : components == 3 ? "/DeviceRGB" : "/DeviceGray";
}

void end_line_at_width() {
    if (state.column >= kLineWidth) {
        put_char('\n');
        state.column = 0;
    }
}

// Room for count more bytes at the end of the output buffer, which count must fit.
char *reserve(size_t count) {
    if (sizeof(state.buffer) - state.used < count) flush_buffer();
    return state.buffer + state.used;
}

// The base-85 digits of the numbers below 85², two characters each.
struct Base85Pairs {
    char pairs[85 * 85][2];
    constexpr Base85Pairs() : pairs() {
        for (int i = 0; i < 85 * 85; ++i) {
            pairs[i][0] = static_cast<char>('!' + i / 85);
            pairs[i][1] = static_cast<char>('!' + i % 85);
        }
    }
};
constexpr Base85Pairs kBase85;

// The five base-85 digits of a group, most significant first, of which the first characters
// count: out has room for five.
char *put_85_group(char *out, uint32_t group, int characters) {
    uint32_t high = group / (85 * 85), low = group - high * (85 * 85);
    uint32_t top = high / 85;
    std::memcpy(out, kBase85.pairs[top], 2);
    out[2] = static_cast<char>('!' + (high - top * 85));
    std::memcpy(out + 3, kBase85.pairs[low], 2);
    return out + characters;
}

// Writes the bytes in the current encoding, a chunk at a time into the output buffer.
void encode(const uint8_t *bytes, size_t count) {
    static const char kHexDigits[] = "0123456789ABCDEF";
    constexpr size_t kChunk = 4096;
    if (RasterOptions.encoding == kEncodingBinary) {
        put(reinterpret_cast<const char *>(bytes), count);
        return;
    }
    int column = state.column;
    uint32_t group = state.group;
    int group_count = state.group_count;
    while (count) {
        size_t chunk = count < kChunk ? count : kChunk;
        // At most three characters a byte in hexadecimal, six for four bytes in ASCII85.
        char *out = reserve(3 * chunk + 6), *start = out;
        if (RasterOptions.encoding == kEncodingHex) {
            for (size_t i = 0; i < chunk; ++i) {
                *out++ = kHexDigits[bytes[i] >> 4];
                *out++ = kHexDigits[bytes[i] & 15];
                column += 2;
                if (column >= kLineWidth) {
                    *out++ = '\n';
                    column = 0;
                }
            }
        } else {
            auto put_group = [&](uint32_t whole) {
                out = put_85_group(out, whole, 5);
                column += 5;
                if (column >= kLineWidth) {
                    *out++ = '\n';
                    column = 0;
                }
            };
            size_t i = 0;
            for (; group_count && group_count < 4 && i < chunk; ++i, ++group_count)
                group = group << 8 | bytes[i];
            if (group_count == 4) {
                put_group(group);
                group = 0;
                group_count = 0;
            }
            if (!group_count) {
                // Whole groups straight from the bytes, up to a line end at a time; the last few
                // bytes wait for more.
                while (i + 4 <= chunk) {
                    size_t groups = static_cast<size_t>((kLineWidth - column + 4) / 5);
                    if (groups > (chunk - i) / 4) groups = (chunk - i) / 4;
                    for (size_t end = i + 4 * groups; i < end; i += 4) {
                        uint32_t whole;
                        std::memcpy(&whole, bytes + i, 4);
                        out = put_85_group(out, __builtin_bswap32(whole), 5);
                    }
                    column += 5 * static_cast<int>(groups);
                    if (column >= kLineWidth) {
                        *out++ = '\n';
                        column = 0;
                    }
                }
                for (; i < chunk; ++i, ++group_count)
                    group = group << 8 | bytes[i];
            }
        }
        state.used += static_cast<size_t>(out - start);
        bytes += chunk;
        count -= chunk;
    }
    state.column = column;
    state.group = group;
    state.group_count = group_count;
}

// Ends the encoding; the last line stays within the line width.
void finish_encoding() {
    if (RasterOptions.encoding == kEncodingHex) {
        put_char('>');
    } else if (RasterOptions.encoding == kEncoding85) {
        int tail = state.group_count ? state.group_count + 1 : 0;
        if (state.column + tail + 2 > kLineWidth) {
            put_char('\n');
            state.column = 0;
        }
        char *out = reserve(5 + 2), *start = out;
        if (tail) out = put_85_group(out, state.group << (8 * (4 - state.group_count)), tail);
        *out++ = '~';
        *out++ = '>';
        state.used += static_cast<size_t>(out - start);
        state.group = 0;
        state.group_count = 0;
    }
}

// Encodes the run-length blocks that wait.
void encode_packed() {
    encode(state.packed, state.packed_used);
    state.packed_used = 0;
}

void pack_byte(uint8_t byte) {
    state.packed[state.packed_used++] = byte;
}

void pack(const uint8_t *bytes, size_t count) {
    std::memcpy(state.packed + state.packed_used, bytes, count);
    state.packed_used += count;
}

// Writes the run-length block: one literal run, or the literals before the repeated byte and a
// repeat run; the end-of-data byte follows when final is set.
void flush_block(bool final) {
    // A block and the end-of-data byte take at most this many bytes.
    constexpr size_t kMaxPacked = kMaxDistinct + 5;
    if (sizeof(state.packed) - state.packed_used < kMaxPacked) encode_packed();
    if (state.distinct) {
        if (state.repeat < 3) {
            int length = state.distinct;
            if (state.repeat == 2) {
                state.block[length] = state.block[length - 1];
                ++length;
            }
            pack_byte(static_cast<uint8_t>(length - 1));
            pack(state.block, static_cast<size_t>(length));
        } else {
            if (state.distinct > 1) {
                pack_byte(static_cast<uint8_t>(state.distinct - 2));
                pack(state.block, static_cast<size_t>(state.distinct - 1));
            }
            pack_byte(static_cast<uint8_t>(257 - state.repeat));
            pack_byte(state.block[state.distinct - 1]);
        }
    }
    state.distinct = 0;
    state.repeat = 0;
    if (final) {
        pack_byte(kEndOfData);
        encode_packed();
    }
}

// Eight bytes as one word, in the processor's order.
uint64_t load_word(const uint8_t *bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// How many bytes of a word that is not 0 come before its first byte that is not 0, counted from
// the byte read first.
size_t bytes_before_set(uint64_t word) {
    int zeros =
        std::endian::native == std::endian::little ? __builtin_ctzll(word) : __builtin_clzll(word);
    return static_cast<size_t>(zeros) / 8;
}

// How many bytes of a word come before its first byte that is 0; 8 when none is.
size_t bytes_before_zero(uint64_t word) {
    constexpr uint64_t kLow = 0x0101010101010101, kHigh = 0x8080808080808080;
    // Borrows reach only past the first zero byte, so its flag is right.
    uint64_t flags = (word - kLow) & ~word & kHigh;
    return flags ? bytes_before_set(flags) : 8;
}

// Copies the bytes from `from` on that are each unlike the one before, at most limit of them,
// to out; returns how many. The byte before `from` is one of the bytes.
size_t copy_literals(const uint8_t *bytes, size_t from, size_t limit, uint8_t *out) {
    const uint8_t *previous = bytes + from - 1;
    size_t n = 0;
    for (; n + 8 <= limit; n += 8) {
        uint64_t word = load_word(previous + n + 1);
        std::memcpy(out + n, &word, sizeof word);
        size_t before = bytes_before_zero(word ^ load_word(previous + n));
        if (before < 8) return n + before;
    }
    for (; n < limit && previous[n + 1] != previous[n]; ++n)
        out[n] = previous[n + 1];
    return n;
}

// The first place from `from` on, before end, whose byte is not byte, or end.
size_t run_end(const uint8_t *bytes, size_t from, size_t end, uint8_t byte) {
    const uint64_t repeated = uint64_t{0x0101010101010101} * byte;
    for (; from + 8 <= end; from += 8)
        if (uint64_t other = load_word(bytes + from) ^ repeated)
            return from + bytes_before_set(other);
    while (from < end && bytes[from] == byte)
        ++from;
    return from;
}

// Adds the bytes to the run-length blocks: a byte unlike the last one joins the block as a
// literal, one like it adds a repeat; a block ends at a new byte after three repeats or more,
// past kMaxDistinctBeforeRepeat literals, and at kMaxRepeat repeats.
void add_bytes(const uint8_t *bytes, size_t count) {
    if (RasterOptions.compression != kCompressionRunLength) {
        encode(bytes, count);
        return;
    }
    // The block's counts stay in registers while the bytes are read.
    int distinct = state.distinct, repeat = state.repeat;
    uint8_t *block = state.block;
    size_t at = 0;
    while (at < count) {
        uint8_t byte = bytes[at];
        bool same = distinct && byte == block[distinct - 1];
        if (same && repeat < kMaxRepeat) {
            size_t room = static_cast<size_t>(kMaxRepeat - repeat);
            size_t stop = run_end(bytes, at, count - at < room ? count : at + room, byte);
            repeat += static_cast<int>(stop - at);
            at = stop;
            continue;
        }
        if (!distinct || same || repeat > 2 || distinct > kMaxDistinctBeforeRepeat) {
            if (distinct) {
                state.distinct = distinct;
                state.repeat = repeat;
                flush_block(false);
            }
            block[0] = byte;
            distinct = 1;
        } else {
            // Two of a kind before a new byte stay literals.
            if (repeat == 2) {
                block[distinct] = block[distinct - 1];
                ++distinct;
            }
            block[distinct++] = byte;
        }
        repeat = 1;
        ++at;
        if (distinct <= kMaxDistinctBeforeRepeat && at < count) {
            size_t room = static_cast<size_t>(kMaxDistinctBeforeRepeat + 1 - distinct);
            size_t copied =
                copy_literals(bytes, at, count - at < room ? count - at : room, block + distinct);
            distinct += static_cast<int>(copied);
            at += copied;
        }
    }
    state.distinct = distinct;
    state.repeat = repeat;
}

} // namespace

void Raster_Start() {
    state.used = 0;
    state.failed = false;
    state.column = 1;
    state.group = 0;
    state.group_count = 0;
    state.distinct = 0;
    state.repeat = 0;
    state.packed_used = 0;
}

bool Raster_WriteHeader(int width, int height) {
    RasterEpsOptions &o = RasterOptions;
    if (o.resolution <= 0) o.resolution = kDefaultResolution;
    double *box = o.box;
    double box_width = box[2] - box[0], box_height = box[3] - box[1];
    if (box_width > 0 && box_height <= 0) {
        box[3] = box[1] + height * box_width / width;
    } else if (box_height > 0 && box_width <= 0) {
        box[2] = box[0] + width * box_height / height;
    } else if (box_width <= 0) {
        box[2] = box[0] + width * 72 / o.resolution;
        box[3] = box[1] + height * 72 / o.resolution;
    }
    if (o.header_only) {
        put(platform::format_text("%%%%BoundingBox: %g %g %g %g\n", box[0], box[1], box[2],
                                  box[3]));
        return false;
    }
    put(platform::format_text(
        "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%Creator: Tarnel Portable Raster Import Filter "
        "%s.\n%%%%Title: %s\n%%%%CreationDate: %s%%%%BoundingBox: %g %g %g "
        "%g\n%%%%DocumentData: %s\n%%%%LanguageLevel: %d\n%%%%EndComments\n",
        kRastelle, Filter_CommentText(o.image_path).c_str(), platform::local_time_text(), box[0],
        box[1], box[2], box[3], o.encoding == kEncodingBinary ? "Binary" : "Clean7Bit", o.level));
    if (!o.preamble_path.empty()) {
        put(platform::format_text("%%%%BeginProlog %s\n",
                                  Filter_CommentText(o.preamble_path).c_str()));
        if (std::FILE *preamble = platform::open_regular_file(o.preamble_path)) {
            char chunk[4096];
            size_t got;
            while ((got = std::fread(chunk, 1, sizeof chunk, preamble)) > 0)
                put(chunk, got);
            std::fclose(preamble);
        } else {
            std::fprintf(stderr, "ERROR: Can't open prolog: `%s'\n", o.preamble_path.c_str());
        }
        put("%%EndProlog\n");
    }
    put("%%Page: 1 1\n");
    return true;
}

bool Raster_BeginImage(int width, int height, int bits, int components, int entries,
                       const uint8_t *palette) {
    state.column = 1;
    if (!Raster_WriteHeader(width, height)) return false;
    const RasterEpsOptions &o = RasterOptions;
    std::fprintf(stderr, "(W=%d, H=%d, D=%d, C=%d, R=%g)", width, height, bits,
                 palette ? entries : components, o.resolution);
    std::string name = PostScriptStringText(o.image_path);
    put(platform::format_text(
        "[\n/Name (%s)\n/BBox [%g %g %g %g]\n/Width %d\n/Height %d\n/BitsPerComponent "
        "%d\n",
        name.c_str(), o.box[0], o.box[1], o.box[2], o.box[3], width, height, bits));
    const char *filters = kEncodingFilters[o.encoding];
    const char *compression = kCompressionFilters[o.compression];
    if (palette) {
        put(platform::format_text("/Decode [0 %d]\n/Filter [%s%s]\n", (1 << bits) - 1, filters,
                                  compression));
        std::string space = platform::format_text("/ColorSpace [/Indexed %s %d <",
                                                  color_space(components), entries - 1);
        put(space);
        state.column = static_cast<int>(space.size()) + 1;
        static const char kHexDigits[] = "0123456789abcdef";
        for (int i = 0; i < entries * components; ++i) {
            put_char(kHexDigits[palette[i] >> 4]);
            put_char(kHexDigits[palette[i] & 15]);
            state.column += 2;
            end_line_at_width();
        }
        put(">]\n");
        state.column = 1;
    } else {
        put("/Decode ");
        for (int i = 0; i < components; ++i)
            put(i ? " 0 1" : "[0 1");
        put(platform::format_text("]\n/Filter [%s%s]\n/ColorSpace %s\n", filters, compression,
                                  color_space(components)));
    }
    put("QORImage\n");
    return true;
}

void Raster_PutRow(const uint8_t *bytes, size_t count) {
    add_bytes(bytes, count);
}

void Raster_DropAlpha(uint8_t *row, size_t row_bytes, int components, int bits) {
    size_t out = 0;
    if (bits == 16) {
        // Big-endian samples, composited at 16 bits and then rounded to 8.
        auto sample = [&](size_t at) { return static_cast<uint32_t>(row[at] << 8 | row[at + 1]); };
        size_t pixel = 2 * (static_cast<size_t>(components) + 1);
        for (size_t at = 0; at + pixel <= row_bytes; at += pixel) {
            uint32_t alpha = sample(at + 2 * components);
            for (int c = 0; c < components; ++c) {
                uint32_t value = (sample(at + 2 * c) * alpha + 32767) / 65535 + 65535 - alpha;
                row[out++] = static_cast<uint8_t>((value + 128) / 257);
            }
        }
    } else {
        size_t pixel = static_cast<size_t>(components) + 1;
        for (size_t at = 0; at + pixel <= row_bytes; at += pixel) {
            unsigned alpha = row[at + components];
            for (int c = 0; c < components; ++c)
                row[out++] = Raster_OverWhite(row[at + c], alpha);
        }
    }
    Raster_PutRow(row, out);
}

void Raster_EndImage() {
    if (RasterOptions.compression == kCompressionRunLength) flush_block(true);
    finish_encoding();
    put("\n%%EndQORImage\n");
}

void Raster_ErrorEps(const std::string &text) {
    const RasterEpsOptions &o = RasterOptions;
    const double *box = o.box;
    std::fprintf(stderr, "%s: %s - %s.\n", kRastelle, o.image_path.c_str(), text.c_str());
    put(platform::format_text(
        "%%!PS-Adobe-3.0 EPSF-3.0\n%%%%Creator: Tarnel Portable Raster Import Filter "
        "%s.\n%%%%Title: %s\n%%%%Error: %s\n%%%%CreationDate: %s\n%%%%BoundingBox: %g %g "
        "%g %g\n%%%%DocumentData: Clean7Bit\n%%%%LanguageLevel: %d\n%%%%EndComments\n",
        kRastelle, Filter_CommentText(o.image_path).c_str(), Filter_CommentText(text).c_str(),
        platform::local_time_text(), box[0], box[1], box[2], box[3], o.level));
    std::string path = PostScriptStringText(o.image_path), message = PostScriptStringText(text);
    put(platform::format_text(
        "\n%%%%Page: 1 1\nnewpath\n%g %g moveto %g %g lineto %g %g lineto %g %g lineto "
        "closepath\n1 0 0 setrgbcolor stroke\n/Times-Roman findfont 10 scalefont "
        "setfont\n%g %g  moveto gsave (%s) show 20 0 rmoveto (%s) show grestore\n0 -10 "
        "rmoveto (ERROR:) show 20 0 rmoveto (%s) show\n%%%%EndPage\n",
        box[0], box[1], box[0], box[3], box[2], box[3], box[2], box[1], box[0],
        (box[1] + box[3]) / 2, kRastelle, path.c_str(), message.c_str()));
    put(platform::format_text("(\\n%s Error: %s - %s\\n) print flush\n%%%%EndDocument\n", kRastelle,
                              path.c_str(), message.c_str()));
}

bool Raster_Flush() {
    flush_buffer();
    if (std::fflush(RasterOptions.output) != 0) state.failed = true;
    return !state.failed;
}
