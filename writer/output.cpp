// The writer's output primitives: text with its line ends, numbers, names, strings, text
// runs' characters, outline titles, colour operators and PostScript objects in PDF syntax.
#include "writer/writer_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <libdeflate.h>

// Turns values into PDF, PostScript or SVG bytes and sends them to an output slot. Reals go
// through RealChars and PDFWrite_FixedChars, which build digits in a caller's buffer; names and
// strings are escaped byte by byte. The shared state sits in PdfWriter: shown text gathers in
// runText until a flush, and the colour and opacity caches hold what the stream last received, so
// that an operator is written on a change. Such an operator can't stand inside an open text array,
// so the run is closed before it.
bool PDFWriteCRLF = false;

namespace {

constexpr PackedColor kNoCachedColor = 0xFF000000; // differs from every colour

// One position for all slots: where the last line feed that PDFWrite_Puts wrote ended. Line feeds
// sent straight through PS_writebyte or PS_writebytes don't move it.
int64_t LastLineEnd = 0;

// PDFDocEncoding's Unicode value of each code as outline titles convert them (0: no value).
uint16_t PdfDocValue(int code) {
    static const uint16_t kLow[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9,
                                     0x02DD, 0x02DB, 0x02DA, 0x02DC};
    static const uint16_t kHigh[32] = {
        0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2215, 0x2039, 0x203A, 0x2212,
        0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
        0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0};
    if (code >= 0x18 && code < 0x20) return kLow[code - 0x18];
    if (code >= 0x20 && code < 0x7F) return uint16_t(code);
    if (code >= 0x80 && code < 0xA0) return kHigh[code - 0x80];
    // From 0xA1 up a code is its own Unicode value except for the cases here. So U+03BC is found
    // at 0xB5, while U+00B5 matches no code.
    switch (code) {
    case 0xA0:
    case 0xAD:
        return 0;
    case 0xAF:
        return 0x02C9;
    case 0xB5:
        return 0x03BC;
    case 0xB7:
        return 0x2219;
    }
    return code > 0xA0 ? uint16_t(code) : 0;
}

// The first code whose value is the unit, or -1.
int32_t PdfDocCode(uint32_t unit) {
    // Unit 0x2022 gives 0x80. Unit 0 gives code 0, because codes without a value compare equal to
    // it, so a zero unit counts as convertible.
    for (int code = 0; code < 256; ++code)
        if (PdfDocValue(code) == unit) return code;
    return -1;
}

} // namespace

const PSObject *Dict_Value(const PSDict *dict, const char *key) {
    PSFixedName name{key};
    return PS_namedvalue(dict, name);
}

// Takes zero-terminated text and may put a carriage return before each line feed, so bytes that
// must stay exact go through PS_writebytes instead.
void PDFWrite_Puts(int32_t slot, const char *text) {
    // A line at a time, so that the line end position is taken once a line.
    for (const char *p = text; *p;) {
        const char *end = strchr(p, '\n');
        // The rest after the last line feed is written as it is and leaves the line end position
        // alone.
        if (!end) {
            PS_writebytes(slot, p, strlen(p));
            return;
        }
        PS_writebytes(slot, p, size_t(end - p));
        if (PDFWriteCRLF) PS_writebyte(slot, '\r');
        PS_writebyte(slot, '\n');
        LastLineEnd = PS_fileposition(slot);
        p = end + 1;
    }
}

int64_t PDFWrite_LastLineEnd() {
    return LastLineEnd;
}

void PDFWrite_Long(int32_t slot, long value) {
    // The longest 64-bit value, -9223372036854775808, takes 20 characters, so to_chars can't run
    // out of room and its error isn't checked.
    char text[24];
    char *end = std::to_chars(text, text + sizeof text, value).ptr;
    PS_writebytes(slot, text, size_t(end - text));
}

void PDFWrite_Int(int32_t slot, int value) {
    PDFWrite_Long(slot, value);
}

namespace {

constexpr double kPowersOfTen[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
// Indexed by the number of decimals like kPowersOfTen, so both tables must have the same length
// and decimals must stay within 0 to 8.
constexpr int64_t kUnitsOfTen[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Positions and lengths on the page are placed to this many decimals of a point at most, as
// text positions are.
constexpr int kCoordinateDecimals = 3;

// The text of a real as PDFWrite_Real writes it, with at most maxDecimals places, in text; its
// length.
size_t RealChars(float value, char (&text)[64], int maxDecimals = 8) {
    double v = double(value);
    // Tiny values become a plain 0; the rest are at least 0.0001, which eight decimals can still
    // show with five digits.
    if (std::fabs(v) < 0.0001) {
        text[0] = '0';
        return 1;
    }
    // Five significant digits (as %.5g): the places that round the value to five digits.
    double magnitude = std::fabs(v);
    int decimals = magnitude >= 1e4    ? 0
                   : magnitude >= 1e3  ? 1
                   : magnitude >= 1e2  ? 2
                   : magnitude >= 1e1  ? 3
                   : magnitude >= 1    ? 4
                   : magnitude >= 1e-1 ? 5
                   : magnitude >= 1e-2 ? 6
                   : magnitude >= 1e-3 ? 7
                                       : 8;
    double digits;
    // Corrects the first guess when rounding carries into a new digit. 9.99996 starts with 4
    // decimals and gives 100000, six digits; with 3 it gives 10000, and the text is "10". One step
    // down can't fall below 10000 again, so the loop ends.
    for (;;) {
        digits = std::nearbyint(magnitude * kPowersOfTen[decimals]);
        if (digits < 1e4 && decimals < 8) {
            ++decimals;
        } else if (digits >= 1e5 && decimals > 0) {
            --decimals;
        } else {
            break;
        }
    }
    // The limit is applied to the original value, not to the five-digit text, so nothing is
    // rounded twice: 1.23456 with at most 3 places gives 1.235.
    if (digits < 1e5) return PDFWrite_FixedChars(value, std::min(decimals, maxDecimals), text);
    // Else plain notation.
    snprintf(text, sizeof text, "%g", v);
    if (strchr(text, 'e')) snprintf(text, sizeof text, "%f", v);
    if (strchr(text, 'e')) LogMessage("WARNING: There is invalid floating shipped to PDF");
    return strlen(text);
}

} // namespace

// Writes the value rounded to the given decimals, without trailing zeros or a terminating zero,
// and returns the length. A return of 0 means that the value is too large or not a number and that
// text holds nothing. The buffer must have room for a sign, the 20 characters offered to to_chars,
// a point and eight decimals.
size_t PDFWrite_FixedChars(float value, int decimals, char *text) {
    // exact: a float's 24 bits times at most 27 bits of a power of ten
    double scaled = std::nearbyint(double(value) * kPowersOfTen[decimals]);
    // Below 9e15 a double holds each integer exactly and the conversion to int64_t is in range.
    // The negated test also catches NaN, for which a comparison is false.
    if (!(std::fabs(scaled) < 9e15)) return 0;
    int64_t units = int64_t(std::fabs(scaled));
    char *p = text;
    // Tested before the sign is written, so that a small negative value gives "0" and not "-0".
    if (units == 0) {
        *p = '0';
        return 1;
    }
    if (scaled < 0) *p++ = '-';
    int64_t unit = kUnitsOfTen[decimals];
    p = std::to_chars(p, p + 20, units / unit).ptr;
    if (int64_t fraction = units % unit) {
        *p++ = '.';
        // Goes down from the tenths and stops once nothing is left, which keeps inner zeros and
        // drops trailing ones. With 3 decimals, 12.5 is 12500 units and gives "12.5"; 5 units give
        // "0.005". With 0 decimals the fraction is 0, so digit is never 0 here.
        for (int64_t digit = unit / 10; fraction; digit /= 10) {
            *p++ = char('0' + fraction / digit);
            fraction %= digit;
        }
    }
    return size_t(p - text);
}

// Unlike the coordinate text, this keeps all three decimals of large values: 1234.567 stays as it
// is instead of being cut to five digits. The buffer must hold 64 characters.
size_t PDFWrite_ThousandthsChars(float value, char *text) {
    if (size_t length = PDFWrite_FixedChars(value, 3, text)) return length;
    // For values from about 9e12, which PDFWrite_FixedChars refuses.
    auto [end, error] = std::to_chars(text, text + 64, double(value), std::chars_format::fixed, 3);
    size_t n = error == std::errc() ? size_t(end - text) : 0;
    // Three decimals were asked for, so the point stops this loop before it can reach zeros of the
    // integer part.
    while (n > 0 && text[n - 1] == '0')
        --n;
    if (n > 0 && text[n - 1] == '.') --n;
    if (n == 0 || (n == 2 && text[0] == '-' && text[1] == '0')) {
        text[0] = '0';
        return 1;
    }
    return n;
}

std::string PDFWrite_RealText(float value) {
    char text[64];
    return std::string(text, RealChars(value, text));
}

void PDFWrite_Real(int32_t slot, float value) {
    char text[64];
    PS_writebytes(slot, text, RealChars(value, text));
}

std::string PDFWrite_NumberArray(const std::vector<float> &numbers) {
    std::string text = "[";
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i) text += " ";
        text += PDFWrite_RealText(numbers[i]);
    }
    return text + "]";
}

// Returns a zlib stream, or an empty string after logging an error. Even empty input gives a
// header and a checksum, so an empty result means failure. The compressors are shared between
// calls, so two threads must not be in here at once.
std::string PDFWrite_Deflate(const std::string &bytes, int level) {
    // made once for each level; compressing allocates nothing more. Never destroyed: a
    // document that quit ends is finished by a handler that runs after static destructors.
    static libdeflate_compressor *compressors[10] = {};
    // A level of 0 or less means the configured one; the clamp also keeps the index inside the
    // table.
    level = std::clamp(level > 0 ? level : PdfParams.compression, 1, 9);
    libdeflate_compressor *&compressor = compressors[level];
    if (!compressor) compressor = libdeflate_alloc_compressor(level);
    std::string out;
    if (compressor) {
        // Sized for the worst case first, so that compression can't fail for lack of room, then
        // cut to the length really written.
        out.resize(libdeflate_zlib_compress_bound(compressor, bytes.size()));
        out.resize(libdeflate_zlib_compress(compressor, bytes.data(), bytes.size(), out.data(),
                                            out.size()));
    }
    if (out.empty()) LogMessage("PDFWrite ERROR: ", "Can't compress a stream");
    return out;
}

void PDFWrite_RealBlank(int32_t slot, float value) {
    PDFWrite_Real(slot, value);
    PS_writebyte(slot, ' ');
}

size_t PDFWrite_CoordinateChars(float value, char (&text)[64]) {
    return RealChars(value, text, kCoordinateDecimals);
}

void PDFWrite_CoordinateBlank(int32_t slot, float value) {
    char text[64];
    PS_writebytes(slot, text, PDFWrite_CoordinateChars(value, text));
    PS_writebyte(slot, ' ');
}

void PDFWrite_HexByte(int32_t slot, int byte) {
    char text[4];
    // The mask keeps a negative or larger value to two digits.
    snprintf(text, sizeof text, "%02X", byte & 0xFF);
    PDFWrite_Puts(slot, text);
}

void PDFWrite_Name(int32_t slot, const char *name) {
    PS_writebyte(slot, '/');
    for (const unsigned char *p = (const unsigned char *)name; *p; ++p) {
        unsigned char c = *p;
        // Delimiters, blanks and bytes outside printable ASCII would end or garble the name, so
        // they become # and two hex digits: "A B" is written /A#20B.
        if (c <= 0x20 || c >= 0x7F || strchr("#%()/<>[]", c)) {
            PS_writebyte(slot, '#');
            PDFWrite_HexByte(slot, c);
        } else {
            PS_writebyte(slot, c);
        }
    }
}

void PDFWrite_String(int32_t slot, const unsigned char *bytes, int32_t length, bool encrypt) {
    std::string copy;
    // Encryption comes before escaping and works on a copy, as it changes the buffer in place and
    // the caller's bytes are const. It is given the current object, so the object that holds the
    // string must be the current one by now.
    if (encrypt && PDFSec_On() && length > 0) {
        copy.assign((const char *)bytes, size_t(length));
        PDFSec_EncryptBuffer(PdfWriter.currentObject, (unsigned char *)copy.data(), copy.size());
        bytes = (const unsigned char *)copy.data();
    }
    // written a run of escaped characters at a time
    char text[256];
    size_t n = 0;
    text[n++] = '(';
    for (int32_t i = 0; i < length; ++i) {
        // One step adds at most four characters, and the closing parenthesis needs one more. With
        // n at 251, an octal escape fills up to 255 and the parenthesis takes the last place.
        if (n > sizeof text - 5) {
            PS_writebytes(slot, text, n);
            n = 0;
        }
        unsigned char c = bytes[i];
        // Three octal digits each time, so that a digit after the escape isn't read as part of it:
        // 0xE9 gives \351. Line ends are escaped too, since a reader would turn a raw carriage
        // return into a line feed.
        if (c < 0x20 || c >= 0x7F) {
            text[n++] = '\\';
            text[n++] = char('0' + (c >> 6));
            text[n++] = char('0' + (c >> 3 & 7));
            text[n++] = char('0' + (c & 7));
        } else {
            if (c == '(' || c == ')' || c == '\\') text[n++] = '\\';
            text[n++] = char(c);
        }
    }
    text[n++] = ')';
    PS_writebytes(slot, text, n);
}

// Only gathers the characters, so that neighbouring pieces come out as one string;
// PDFWrite_FlushRunText must run before anything else goes into the text array. The codes are
// marked in the font that is current now, so the font must be set before its text.
void PDFWrite_TextChars(const unsigned char *bytes, int32_t length) {
    if (PdfWriter.font)
        for (int32_t i = 0; i < length; ++i)
            PdfWriter.font->usedCodes[bytes[i]] = 1;
    PdfWriter.runText.append((const char *)bytes, size_t(length));
}

void PDFWrite_FlushRunText() {
    if (PdfWriter.runText.empty()) return;
    PDFWrite_String(PdfWriter.stream, (const unsigned char *)PdfWriter.runText.data(),
                    int32_t(PdfWriter.runText.size()));
    PdfWriter.runText.clear();
}

// Text that starts with a UTF-16 byte order mark is written as single-byte codes if each unit has
// one, else as a hex string of the original bytes, mark included. FE FF 20 22 00 41 becomes the
// codes 0x80 and 0x41, written (\200A) when not encrypted. Text without the mark is taken as
// single-byte already.
void PDFWrite_TextString(int32_t slot, const unsigned char *bytes, int32_t length) {
    constexpr int32_t kMaxTitle = 512;
    bool bigEndian = length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    bool littleEndian = length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    if (bigEndian || littleEndian) {
        std::string codes;
        bool converts = true;
        // Starts after the mark; an odd byte at the end is ignored.
        for (int32_t i = 2; i + 1 < length; i += 2) {
            uint32_t unit =
                bigEndian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]);
            int32_t code = PdfDocCode(unit);
            if (code < 0) {
                converts = false;
                break;
            }
            // Scanning goes on past the limit, because a later unit without a code still has to
            // switch the whole title to the hex form.
            if (int32_t(codes.size()) < kMaxTitle) codes += char(code);
        }
        if (converts) {
            PDFWrite_String(slot, (const unsigned char *)codes.data(), int32_t(codes.size()), true);
            return;
        }
        std::string copy((const char *)bytes, size_t(length));
        PDFSec_EncryptBuffer(PdfWriter.currentObject, (unsigned char *)copy.data(), copy.size());
        PS_writebyte(slot, '<');
        for (unsigned char c : copy)
            PDFWrite_HexByte(slot, c);
        PS_writebyte(slot, '>');
        return;
    }
    PDFWrite_String(slot, bytes, std::min(length, kMaxTitle), true);
}

void PDFWrite_CloseRun() {
    if (!PdfWriter.runOpen) return;
    if (PdfWriter.mode == kModeSVG) {
        PDFWrite_Puts(PdfWriter.stream, "\n  </tspan>\n");
    } else {
        // The gathered characters belong inside the array, so they go out before its closing
        // bracket.
        PDFWrite_FlushRunText();
        PDFWrite_Puts(PdfWriter.stream, "]TJ\n");
    }
    PdfWriter.runOpen = false;
}

// Closes from the inside out: the run, then an SVG link, then the text element or object. Calling
// it with nothing open writes nothing, so callers needn't check first.
void PDFWrite_EndText() {
    PDFWrite_CloseRun();
    bool svg = PdfWriter.mode == kModeSVG;
    if (svg && PdfWriter.svg.linkWritten) {
        PDFWrite_Puts(PdfWriter.stream, "</a>");
        PdfWriter.svg.linkWritten = false;
    }
    if (!PdfWriter.textOpen) return;
    PDFWrite_Puts(PdfWriter.stream, svg ? "</text>\n" : "ET\n");
    PdfWriter.textOpen = false;
}

namespace {

// The colour packed, the last one kept: text runs mostly keep theirs.
PackedColor Packed(const float rgb[3]) {
    auto &last = PdfWriter.lastColor;
    // Compares the bits of the floats, which at worst recomputes an equal colour. Components are
    // rounded to 255ths, so 0.5 gives 128, and colours closer than that may pack alike and count
    // as unchanged.
    if (!last.known || memcmp(rgb, last.rgb, sizeof last.rgb) != 0) {
        last.packed =
            PackedColor_Make(int(std::lround(rgb[0] * 255)), int(std::lround(rgb[1] * 255)),
                             int(std::lround(rgb[2] * 255)));
        memcpy(last.rgb, rgb, sizeof last.rgb);
        last.known = true;
    }
    return last.packed;
}

} // namespace

PackedColor PDFWrite_CurrentColor() {
    float rgb[3];
    PS_currentrgbcolor(&rgb[0], &rgb[1], &rgb[2]);
    return Packed(rgb);
}

void SVGWrite_TitleText(int32_t slot, const unsigned char *bytes, int32_t length) {
    bool bigEndian = length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    bool littleEndian = length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    if (!bigEndian && !littleEndian) {
        PDFWrite_Puts(slot, SVGWrite_EscapedText(
                                std::string((const char *)bytes, size_t(std::max(length, 0))))
                                .c_str());
        return;
    }
    std::u16string units;
    for (int32_t i = 2; i + 1 < length; i += 2)
        units +=
            char16_t(bigEndian ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]));
    PDFWrite_Puts(slot, SVGWrite_UnitsText(units).c_str());
}

// Gives pure ASCII: markup characters are escaped and anything above 126 becomes a numeric
// reference.
std::string SVGWrite_UnitsText(const std::u16string &units) {
    std::string text;
    char reference[16];
    for (size_t i = 0; i < units.size(); ++i) {
        uint32_t unit = units[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // Joins a surrogate pair and skips its second half: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600, written &#x1f600;.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            unit = 0xFFFD; // a lone surrogate
        }
        // Tab and line feed are moved as well, and a zero unit becomes U+E000, so the result has
        // no zero that would cut it short in PDFWrite_Puts.
        if (unit < 32) unit += 0xE000; // control characters are not XML text
        switch (unit) {
        case '&':
            text += "&amp;";
            // Goes on with the next unit of the outer loop, past the general case below.
            continue;
        case '<':
            text += "&lt;";
            continue;
        case '>':
            text += "&gt;";
            continue;
        case '"':
            text += "&#34;";
            continue;
        }
        if (unit > 126 || unit == 0xFFFE || unit == 0xFFFF) {
            snprintf(reference, sizeof reference, "&#x%x;",
                     unit == 0xFFFE || unit == 0xFFFF ? 0xFFFD : unit);
            text += reference;
        } else {
            text += char(unit);
        }
    }
    return text;
}

namespace {

// "/GSn gs" of the graphics state's opacities, its ExtGState written when first used.
void AlphaOps() {
    PdfGraphicsCache &cache = PdfWriter.cache;
    if (PdfWriter.mode != kModePDF ||
        (cache.fillAlpha == GC.FillAlpha && cache.strokeAlpha == GC.StrokeAlpha))
        return;
    // A record's place plus one is its number in /GSn, here and in PDFWrite_AlphaResources, so
    // records must not be reordered or removed while those names are in use.
    auto &alphas = PdfWriter.alphas;
    auto record = std::find_if(alphas.begin(), alphas.end(), [](const PdfAlphaRecord &r) {
        return r.fill == GC.FillAlpha && r.stroke == GC.StrokeAlpha;
    });
    if (record == alphas.end()) {
        alphas.push_back({GC.FillAlpha, GC.StrokeAlpha, PDFWrite_NewObject(), false});
        record = alphas.end() - 1;
        // The object goes to the document, while the operator that names it goes to the content
        // stream further down.
        int32_t out = PdfWriter.document;
        PDFWrite_BeginObject(record->object);
        PDFWrite_Puts(out, "<< /Type /ExtGState /ca ");
        PDFWrite_Real(out, record->fill);
        PDFWrite_Puts(out, " /CA ");
        PDFWrite_Real(out, record->stroke);
        PDFWrite_Puts(out, " >>\nendobj\n");
    }
    record->used = true;
    // Characters already gathered must be shown with the old opacity.
    PDFWrite_CloseRun();
    PDFWrite_Puts(PdfWriter.stream, "/GS");
    PDFWrite_Long(PdfWriter.stream, long(record - alphas.begin() + 1));
    PDFWrite_Puts(PdfWriter.stream, " gs\n");
    cache.fillAlpha = GC.FillAlpha;
    cache.strokeAlpha = GC.StrokeAlpha;
}

} // namespace

// Lists the states used since the last call, such as /ExtGState << /GS1 7 0 R /GS3 12 0 R >>, and
// writes nothing if there are none.
void PDFWrite_AlphaResources(int32_t slot) {
    bool any = false;
    for (size_t i = 0; i < PdfWriter.alphas.size(); ++i) {
        PdfAlphaRecord &record = PdfWriter.alphas[i];
        if (!record.used) continue;
        PDFWrite_Puts(slot, any ? " /GS" : "/ExtGState << /GS");
        any = true;
        PDFWrite_Long(slot, long(i + 1));
        PDFWrite_Puts(slot, " ");
        PDFWrite_Long(slot, record.object);
        PDFWrite_Puts(slot, " 0 R");
        // Cleared so that the next resource list starts afresh; the record and its object stay for
        // reuse.
        record.used = false;
    }
    if (any) PDFWrite_Puts(slot, " >>\n");
}

// Bit 2 of flags asks for the fill colour and bit 1 for the stroke colour; 3 asks for both.
void PDFWrite_ColorOps(int flags) {
    if (PdfWriter.mode == kModeSVG) return;
    // Comes before the early return, since the opacity can change while the colour stays the same.
    AlphaOps();
    float rgb[3];
    PS_currentrgbcolor(&rgb[0], &rgb[1], &rgb[2]);
    PackedColor packed = Packed(rgb);
    if ((!(flags & 2) || PdfWriter.cache.fill == packed) &&
        (!(flags & 1) || PdfWriter.cache.stroke == packed))
        return;
    // Done after packing, so the cache holds the colour as PostScript has it, not as it is
    // written.
    if (PdfParams.negative)
        for (float &v : rgb)
            v = 1 - v;
    float cmyk[4] = {};
    if (PdfParams.cmyk) {
        // A CMYK colour keeps its own four values, as a trip through RGB could change them.
        if (!PdfParams.negative && GC.Space.Family[0] == kFamilyDeviceCMYK) {
            for (int i = 0; i < 4; ++i)
                cmyk[i] = GC.Space.Values[i];
        } else {
            // The part common to all three inks moves to black: RGB 0.5 0.25 0.25 gives 0.5 0.75
            // 0.75, then 0 0.25 0.25 with black 0.5.
            cmyk[0] = 1 - rgb[0], cmyk[1] = 1 - rgb[1], cmyk[2] = 1 - rgb[2];
            cmyk[3] = std::min({cmyk[0], cmyk[1], cmyk[2]});
            for (int i = 0; i < 3; ++i)
                cmyk[i] -= cmyk[3];
        }
    }
    int32_t out = PdfWriter.stream;
    for (int flag : {2, 1}) {
        if (!(flags & flag)) continue;
        PackedColor &cached = flag == 2 ? PdfWriter.cache.fill : PdfWriter.cache.stroke;
        // Checked again for each colour, as with both asked for just one may have changed.
        if (cached == packed) continue;
        PDFWrite_CloseRun();
        if (PdfParams.cmyk) {
            for (float v : cmyk)
                PDFWrite_RealBlank(out, v);
            PDFWrite_Puts(out, flag == 2 ? " k\n" : " K\n");
        } else if (rgb[0] == rgb[1] && rgb[1] == rgb[2]) {
            PDFWrite_Real(out, rgb[0]);
            PDFWrite_Puts(out, flag == 2 ? " g\n" : " G\n");
        } else {
            for (float v : rgb)
                PDFWrite_RealBlank(out, v);
            PDFWrite_Puts(out, flag == 2 ? " rg\n" : " RG\n");
        }
        cached = packed;
        // PostScript has one current colour for both.
        if (PdfWriter.mode == kModePS)
            (flag == 2 ? PdfWriter.cache.stroke : PdfWriter.cache.fill) = kNoCachedColor;
    }
}

// Nested values are written by recursion without a depth count, so the object must not contain
// itself. Strings are encrypted for the current object.
void PDFWrite_Object(const PSObject *object, int32_t slot) {
    switch (PS_type(*object)) {
    case kBooleanType:
        PDFWrite_Puts(slot, object->value.boolean ? "true" : "false");
        break;
    case kIntegerType:
        PDFWrite_Long(slot, object->value.integer);
        break;
    case kRealType:
        PDFWrite_Real(slot, object->value.real);
        break;
    case kNameType:
        // An executable name is an instruction and stands bare; a literal one gets its slash and
        // escapes.
        if (PS_isexecutable(*object)) {
            PDFWrite_Puts(slot, PS_nametext(object->value.name));
        } else {
            PDFWrite_Name(slot, PS_nametext(object->value.name));
        }
        break;
    case kOperatorType: {
        const char *name = PS_operatorname(object);
        PDFWrite_Puts(slot, name ? name : "null");
        break;
    }
    case kNullType:
        PDFWrite_Puts(slot, "null");
        break;
    case kStringType:
        PDFWrite_String(slot, object->value.string, object->length, true);
        PDFWrite_Puts(slot, " ");
        break;
    case kArrayType:
    case kPackedArrayType: {
        bool procedure = PS_isexecutable(*object);
        PDFWrite_Puts(slot, procedure ? "{" : "[");
        for (uint16_t i = 0; i < object->length; ++i) {
            if (i) PDFWrite_Puts(slot, " ");
            PDFWrite_Object(&object->value.array[i], slot);
        }
        PDFWrite_Puts(slot, procedure ? "}" : "]");
        break;
    }
    case kDictType: {
        const PSDict *dict = object->value.dict;
        PDFWrite_Puts(slot, "<<");
        for (int16_t i = 0; i < dict->count; ++i) {
            const PSDictEntry &entry = dict->entries[i];
            // Keys must be names in the output, so the integer key 12 is written /12.
            if (PS_isintkey(entry.key)) {
                PDFWrite_Puts(slot, "/");
                PDFWrite_Long(slot, PS_keyint(entry.key));
            } else {
                PDFWrite_Name(slot, PS_nametext(PSNameId(entry.key)));
            }
            PDFWrite_Puts(slot, " ");
            PDFWrite_Object(&entry.value, slot);
            PDFWrite_Puts(slot, "\n");
        }
        PDFWrite_Puts(slot, ">>");
        break;
    }
    case kExtendedType:
        break;
    default: {
        char code[16];
        snprintf(code, sizeof code, "%x", PS_type(*object));
        LogMessage("Strange object inside font", code);
        break;
    }
    }
}

// Tells whether a value is plain data that runs nothing: [1 [2 3]] passes and {1 add} doesn't,
// while {0 0 1} passes if numberProcedures is set. Null, operators and other types are refused.
bool PDFWrite_InertValue(const PSObject &value, bool numberProcedures, int depth) {
    switch (PS_type(value)) {
    case kBooleanType:
    case kIntegerType:
    case kRealType:
    case kStringType:
        return true;
    case kNameType:
        return !PS_isexecutable(value);
    case kArrayType:
    case kPackedArrayType: {
        bool procedure = PS_isexecutable(value);
        // The depth limit also ends the recursion for an array that contains itself.
        if ((procedure && !numberProcedures) || depth > 4) return false;
        for (uint16_t i = 0; i < value.length; ++i) {
            const PSObject &element = value.value.array[i];
            int type = PS_type(element);
            // A procedure may hold numbers alone, with no nesting, while the elements of an array
            // are tested by the full rules.
            if (procedure ? type != kIntegerType && type != kRealType
                          : !PDFWrite_InertValue(element, numberProcedures, depth + 1))
                return false;
        }
        return true;
    }
    case kDictType:
        if (depth > 4) return false;
        for (int16_t i = 0; i < value.value.dict->count; ++i) {
            const PSDictEntry &entry = value.value.dict->entries[i];
            if (PS_isintkey(entry.key) ||
                !PDFWrite_InertValue(entry.value, numberProcedures, depth + 1))
                return false;
        }
        return true;
    default:
        return false;
    }
}
