// Embedded font programs: Type 1 and CFF written as Type 1, TrueType as Type 42.
#include "kernel/pdf_fonts.h"

#include "fontformats/cff.h"
#include "fontformats/name_text.h"
#include "fontformats/type1_cipher.h"
#include "fontformats/type1_program.h"
#include "kernel/operands.h"
#include "kernel/pdf_output.h"
#include "kernel/pdf_page.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Turns the font programs embedded in a PDF into PostScript fonts written to PdfOut.
// Pdf_EmbedFontProgram picks the route by the key in the font descriptor: FontFile is parsed and
// written again as Type 1, FontFile2 is wrapped as Type 42, and FontFile3 is converted from CFF to
// Type 1. Both Type 1 routes share the T1_ writers, whose cipher key and hexadecimal column live
// in T1, so the parts of a font must be written in order and one font at a time.
void (*Pdf_FatalExit)(int code) = exit;

namespace {

// ---------------------------------------------------------------------------------------------
// The Type 1 writer: the clear part, the eexec part as hexadecimal, charstrings

constexpr int kEexecLineDigits = 64;
// Must match the name of the /RD procedure that T1_BeginPrivate defines.
constexpr char kRD[] = "RD";
constexpr size_t kSfntsStringBytes = 16384; // bytes of one string of sfnts

// The state of the eexec part. r is the running cipher key, which depends on the bytes enciphered
// before, so bytes must be enciphered in exactly the order they are written. column carries the
// position in the hexadecimal line from one call to the next.
struct Type1Writer {
    bool eexec = false;
    uint16_t r = kEexecKey;
    int column = 0;
} T1;

// Bytes as they are outside eexec mode, inside as hexadecimal at 64 digits a line.
void T1_OutBytes(const unsigned char *bytes, size_t n) {
    if (T1.eexec) {
        Eps_Hex(bytes, n, kEexecLineDigits / 2, &T1.column);
    } else {
        fwrite(bytes, 1, n, PdfOut);
    }
}

// Also moves T1.r on to the key of the next byte, so it must be called once for each byte written.
unsigned char T1_EexecByte(unsigned char plain) {
    return Type1Encipher(plain, T1.r);
}

// Bytes enciphered in eexec mode, then written.
void T1_PutBytes(const std::string &bytes) {
    std::string out = bytes;
    if (T1.eexec)
        for (char &c : out)
            c = char(T1_EexecByte((unsigned char)c));
    T1_OutBytes(reinterpret_cast<const unsigned char *>(out.data()), out.size());
}

void T1_PutString(const char *format, ...) __attribute__((format(printf, 1, 2)));
// The whole text, however long (a font's Notice can pass any buffer).
void T1_PutString(const char *format, ...) {
    va_list args, again;
    va_start(args, format);
    // The measuring call below uses up args, so the second vsnprintf needs its own copy.
    va_copy(again, args);
    int n = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // One byte more than the text, for the terminator that vsnprintf writes and pop_back removes.
    // A failed measurement gives empty text.
    std::string text(size_t(std::max(n, 0)) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    text.pop_back();
    T1_PutBytes(text);
}

// Starts the key and the column afresh for each font. The flag is set before the first bytes go
// out, so that they are enciphered too.
void T1_BeginEexec() {
    T1.column = 0;
    T1.eexec = true;
    T1.r = kEexecKey;
    // A reader of eexec data deciphers the first four bytes and throws them away, so the real text
    // must come after them.
    T1_PutBytes(std::string(4, '\0'));
}

void T1_EndEexec() {
    // Ends the last hexadecimal line. From here on the text goes straight to PdfOut, unenciphered.
    fputc('\n', PdfOut);
    T1.eexec = false;
    // Eight lines of 64 make the 512 zeros that close an eexec part; cleartomark then removes the
    // mark that T1_EndFont pushed.
    for (int i = 0; i < 8; ++i)
        fprintf(PdfOut, "%s\n", std::string(kEexecLineDigits, '0').c_str());
    fputs("cleartomark\n", PdfOut);
}

// Type 1 code enciphered behind lenIV zero bytes and written as "length RD bytes".
void T1_WriteCharstring(std::string_view code) {
    std::string buffer(kT1LenIV, '\0');
    buffer.append(code);
    // The limit covers the lenIV bytes as well as the code.
    if (buffer.size() > size_t(kT1CharstringLimit)) {
        fprintf(stderr, "error: charstring_buf full (%d bytes)\n", kT1CharstringLimit);
        Pdf_FatalExit(1);
        // Pdf_FatalExit is a variable and may point to a function that returns, so the charstring
        // is still given up here.
        return;
    }
    // The charstring key starts over for each charstring, apart from the running eexec key.
    uint16_t key = kCharstringKey;
    for (char &c : buffer)
        c = char(Type1Encipher((unsigned char)c, key));
    // The length includes the lenIV bytes, so with 4 of them a 10-byte code is announced as 14.
    // Exactly one space follows RD, because readstring takes the data from the byte right after
    // it.
    T1_PutString("%d %s ", int(buffer.size()), kRD);
    // The buffer is enciphered a second time here with the eexec key, as the Type 1 format wants.
    T1_PutBytes(buffer);
}

// Gives the string's text in the form that goes between the parentheses the caller writes.
std::string Literal(CffFont *font, int32_t sid) {
    return PostScriptStringText(CFF_String(font, sid));
}

// Numbers of a CFF array up to its end mark, each "%g ".
void PutNumbers(const float *values, int most) {
    // A full array may have no end mark, so most bounds the loop as well.
    for (int i = 0; i < most && values[i] != kCffArrayEnd; ++i)
        T1_PutString("%g ", double(values[i]));
}

// The clear part from the font's name to its FontBBox.
void T1_PutFontHead(const char *name, int paintType, double strokeWidth, const double matrix[6],
                    const double bbox[4]) {
    T1_PutString("/FontName %s def\n", PostScriptName(name).c_str());
    T1_PutString("/PaintType %d def\n/StrokeWidth %g def\n/FontType 1 def\n/FontMatrix [",
                 paintType, strokeWidth);
    for (int i = 0; i < 6; ++i)
        T1_PutString(i < 5 ? "%g " : "%g] def\n", matrix[i]);
    T1_PutString("/FontBBox {");
    for (int i = 0; i < 4; ++i)
        T1_PutString(i < 3 ? "%g " : "%g} readonly def\n", bbox[i]);
}

// The end of the clear part and the eexec part up to the Private dictionary's first entry.
void T1_BeginPrivate() {
    // currentdict end leaves the font dictionary as an operand while taking it off the dictionary
    // stack. The enciphered text then duplicates it to put Private into it.
    T1_PutString("currentdict end\ncurrentfile eexec\n");
    T1_BeginEexec();
    // The later entries rely on these three procedures: RD reads the bytes, ND ends a definition
    // and NP ends a Subrs element.
    T1_PutString("dup /Private 20 dict dup begin\n/RD{string currentfile exch readstring "
                 "pop}executeonly def\n/ND{noaccess def}executeonly def\n/NP{noaccess "
                 "put}executeonly def\n");
}

// The Private dictionary's last entries before its Subrs: the standard OtherSubrs when the
// charstrings call any.
void T1_PutPrivateTail(bool otherSubrs, int32_t subrs) {
    T1_PutString("/MinFeature {16 16} def\n/password 5839 def\n");
    if (otherSubrs) T1_PutString("/OtherSubrs %s ND\n", kType1StandardOtherSubrs);
    // The array stays open on the operand stack; the ND that T1_BeginCharStrings writes completes
    // the definition after the T1_PutSubr calls.
    T1_PutString("/Subrs %d array\n", subrs);
}

void T1_PutSubr(int32_t index, std::string_view code) {
    T1_PutString("dup %d ", index);
    T1_WriteCharstring(code);
    T1_PutString(" NP\n");
}

void T1_BeginCharStrings(size_t glyphs) {
    // ND completes the Subrs array. 2 index then reaches past the Private dictionary and its name
    // to the font dictionary that CharStrings is put into.
    T1_PutString("ND\n2 index /CharStrings %d dict dup begin\n", int(glyphs));
}

void T1_PutGlyph(std::string_view name, std::string_view code) {
    T1_PutString("%s ", PostScriptName(name).c_str());
    T1_WriteCharstring(code);
    T1_PutString(" ND\n");
}

// The code of a converted charstring, after the "QOR:" head where lenIV bytes go.
std::string_view WithoutHead(const std::string &converted) {
    // T1_WriteCharstring adds its own lenIV bytes, so the head must go. Input shorter than the
    // head gives an empty view, and the view is valid only as long as converted is.
    return std::string_view(converted).substr(std::min<size_t>(kT1LenIV, converted.size()));
}

void T1_EndFont() {
    // The two ends close CharStrings and Private; the first put stores CharStrings in the font and
    // the second stores Private. The font dictionary left over is what definefont takes.
    T1_PutString("end\nend\nreadonly put\nnoaccess put\ndup/FontName get exch definefont pop\n"
                 "mark currentfile closefile\n");
    T1_EndEexec();
    // Matches the SaveStacks written before the font, and has to come after the eexec part is
    // closed.
    fputs("RestoreStacks\n", PdfOut);
}

// ---------------------------------------------------------------------------------------------
// TrueType tables

// A big-endian reader over the program: a read past its end marks it truncated and gives 0.
struct TtfReader {
    const unsigned char *data;
    size_t length;
    size_t at = 0;
    bool truncated = false;

    void seek(size_t position) { at = position; }
    uint32_t read(int n) {
        // seek accepts any position, so at is compared with length first; the subtraction then
        // can't wrap around.
        if (at > length || length - at < size_t(n)) {
            truncated = true;
            // Staying at the end makes further reads fail as well until the next seek, and
            // truncated remains set even after one.
            at = length;
            return 0;
        }
        uint32_t v = 0;
        // The first byte is the highest: 0x12 0x34 read as two bytes gives 0x1234.
        for (int i = 0; i < n; ++i)
            v = v << 8 | data[at++];
        return v;
    }
    uint16_t TTF_ReadU16() { return uint16_t(read(2)); }
    uint32_t TTF_ReadU32() { return read(4); }
};

struct T42State {
    // Offsets of the tables from the start of the program; 0 stands for a table that isn't there.
    size_t maxp = 0, name = 0, cmap = 0, post = 0, head = 0;
    uint16_t numGlyphs = 0, unitsPerEm = 1000;
    float bbox[4] = {0, 0, 0, 0};
    std::map<std::string, uint16_t> charStrings; // name to glyph index
    std::vector<std::string> encoding;           // 256 names
};

void TTF_ReadDirectory(TtfReader &r, T42State &s) {
    r.TTF_ReadU32();
    uint16_t tables = r.TTF_ReadU16();
    // Entries start after the 12-byte header and take 16 bytes each: tag, checksum, offset and
    // length.
    r.seek(12);
    for (uint16_t i = 0; i < tables && !r.truncated; ++i) {
        uint32_t tag = r.TTF_ReadU32();
        r.TTF_ReadU32();
        uint32_t offset = r.TTF_ReadU32(), length = r.TTF_ReadU32();
        // a table past the end of the program: it was cut
        if (uint64_t(offset) + length > r.length) r.truncated = true;
        size_t *slot = tag == 0x6D617870   ? &s.maxp
                       : tag == 0x6E616D65 ? &s.name
                       : tag == 0x636D6170 ? &s.cmap
                       : tag == 0x706F7374 ? &s.post
                       : tag == 0x68656164 ? &s.head
                                           : nullptr;
        // Other tables are passed over; for a repeated tag the last entry counts.
        if (slot) *slot = offset;
    }
}

void TTF_ReadMaxp(TtfReader &r, T42State &s) {
    r.seek(s.maxp);
    // A read past the end gives 0 as well, so the version warning is held back when the program is
    // truncated. A wrong version alone doesn't stop the reading.
    if (r.TTF_ReadU32() != 0x00010000 && !r.truncated)
        LogMessage("WARNING: wrong version of maxp table");
    s.numGlyphs = r.TTF_ReadU16();
}

void TTF_ReadHead(TtfReader &r, T42State &s) {
    r.seek(s.head);
    if (r.TTF_ReadU32() != 0x00010000 && !r.truncated)
        LogMessage("WARNING: wrong version of head table");
    r.TTF_ReadU32(); // fontRevision
    r.TTF_ReadU32(); // checkSumAdjustment
    r.TTF_ReadU32(); // magicNumber
    r.TTF_ReadU16(); // flags
    s.unitsPerEm = r.TTF_ReadU16();
    for (int i = 0; i < 4; ++i)
        r.TTF_ReadU32(); // created, modified
    // An em of 0 would divide by zero below, so 1000 stands in.
    float em = s.unitsPerEm ? float(s.unitsPerEm) : 1000;
    // The box is in units of the em because WriteT42 writes an identity FontMatrix. The values are
    // signed: 0xFF38 is -200, which an em of 1000 turns into -0.2.
    for (float &v : s.bbox)
        v = float(int16_t(r.TTF_ReadU16())) / em;
}

// An Encoding resource of 256 names, or false after a message.
bool T42_FindEncoding(const char *resource, std::vector<std::string> *names) {
    // The depth before the call; each exit pops back to it, so the running program finds its
    // operand stack as it was.
    int32_t base = ps::operand_count();
    if (ps::push_name(PS_nameid(resource, kPSNameCopy), false) ||
        ps::push_name(PS_nameid("Encoding", kPSNameCopy), false)) {
        ps::pop_to(base);
        return false;
    }
    if (PS_runstring("findresource")) {
        ps::pop_to(base);
        return false;
    }
    // findresource must have replaced the name and the category with a single object.
    if (ps::operand_count() != base + 1) {
        LogMessage("ERROR: Improper resource engine work");
        ps::pop_to(base);
        return false;
    }
    PSObject array = ps::operand(0);
    // The array object was copied out, so the operand can go before its elements are read.
    ps::pop_to(base);
    if (!PS_isarray(array) || array.length != 256) {
        LogMessage("ERROR: Invalid Type of encoding ", resource);
        return false;
    }
    names->assign(256, ".notdef");
    for (int i = 0; i < 256; ++i) {
        const PSObject &element = array.value.array[i];
        // Elements that aren't names keep .notdef.
        if (PS_type(element) == kNameType) (*names)[size_t(i)] = PS_nametext(element.value.name);
    }
    return true;
}

// Codes below 256 take their name from the encoding when it has one, others are named by number:
// 0x20AC gives uni20AC.
std::string T42_GlyphName(const std::vector<std::string> &unicode, uint32_t code) {
    if (code < 256 && unicode[code] != ".notdef") return unicode[code];
    char text[16];
    snprintf(text, sizeof text, "uni%04X", code);
    return text;
}

// The Macintosh Roman subtable (format 0 or 6) at the offset: the encoding and the glyphs.
int ReadMacCmap(TtfReader &r, T42State &s, size_t offset) {
    std::vector<std::string> mac;
    if (!T42_FindEncoding("MacRomanEncoding", &mac)) return 0;
    s.charStrings.clear();
    s.encoding.assign(256, ".notdef");
    r.seek(offset);
    uint16_t format = r.TTF_ReadU16();
    uint32_t first = 0, count = 0;
    bool wide = format == 6;
    // Format 6 covers a run of codes from first on, with two bytes for each glyph index; format 0
    // starts at code 0 and uses one byte.
    if (format == 6) {
        r.TTF_ReadU16(); // length
        r.TTF_ReadU16(); // language
        first = r.TTF_ReadU16();
        count = r.TTF_ReadU16();
    } else if (format == 0) {
        uint16_t length = r.TTF_ReadU16();
        r.TTF_ReadU16(); // language
        // The length counts the 6 header bytes, so the usual 262 gives 256 entries; a length of 6
        // or less gives none.
        count = length > 6 ? length - 6u : 0;
    } else {
        LogFormat("ERROR: There is unsupported Mac CMAP format ", "%d", format);
        return 0;
    }
    for (uint32_t k = 0; k < count && !r.truncated; ++k) {
        uint32_t code = first + k;
        uint16_t glyph = uint16_t(wide ? r.TTF_ReadU16() : r.read(1));
        // Skipped only after the glyph was read, so the reader stays in step with the table.
        if (code > 255) continue; // the Encoding has 256 entries
        std::string name = mac[code];
        // A glyph whose code has no Mac Roman name is named for the code, so that it can still be
        // reached: code 200 would give cid200.
        if (glyph && name == ".notdef") name = "cid" + std::to_string(code);
        s.encoding[code] = name;
        // Codes without a glyph keep their name in the encoding but get no CharStrings entry.
        if (glyph) s.charStrings[name] = glyph;
    }
    s.charStrings[".notdef"] = 0;
    return 1;
}

// Takes glyph names and indexes from a format 4 Unicode subtable, then the encoding from the
// Macintosh subtable at mac, where 0 means there is none.
int ReadUnicodeCmap(TtfReader &r, T42State &s, size_t offset, size_t mac) {
    r.seek(offset);
    uint16_t format = r.TTF_ReadU16();
    if (format != 4) {
        LogFormat("ERROR: There is unsupported Unicode CMAP format ", "%d", format);
        return 0;
    }
    std::vector<std::string> unicode;
    if (!T42_FindEncoding("UnicodeEncoding", &unicode)) return 0;
    s.charStrings.clear();
    r.TTF_ReadU16(); // length
    r.TTF_ReadU16(); // language
    // The table stores twice the number of segments.
    int segments = r.TTF_ReadU16() / 2;
    r.TTF_ReadU16(); // searchRange
    r.TTF_ReadU16(); // entrySelector
    r.TTF_ReadU16(); // rangeShift
    if (segments > kTtfMaxSegments) {
        LogFormat("WARNING: There are too many segments in CMAP: ", " %d > %d", segments,
                  kTtfMaxSegments);
        LogMessage("NOTE:    ", "Extra segments will be just ignored.");
    }
    // Four parallel arrays of 16-bit values follow, with 2 bytes of padding after the first: 3
    // segments put starts 8 bytes after ends. The offsets need the full segment count, even when
    // fewer segments are kept.
    size_t ends = r.at, starts = ends + 2 * size_t(segments) + 2;
    size_t deltas = starts + 2 * size_t(segments), ranges = deltas + 2 * size_t(segments);
    int kept = std::min(segments, kTtfMaxSegments);
    // Counts codes over all segments, since overlapping segments could otherwise repeat a large
    // range many times.
    int64_t mapped = 0;
    for (int i = 0; i < kept && !r.truncated; ++i) {
        r.seek(ends + 2 * size_t(i));
        uint32_t end = r.TTF_ReadU16();
        r.seek(starts + 2 * size_t(i));
        uint32_t start = r.TTF_ReadU16();
        r.seek(deltas + 2 * size_t(i));
        uint16_t delta = r.TTF_ReadU16();
        size_t rangeAt = ranges + 2 * size_t(i);
        r.seek(rangeAt);
        uint16_t range = r.TTF_ReadU16();
        for (uint32_t c = start; c <= end && !r.truncated; ++c) {
            if (++mapped > kTtfMaxMappedCodes) {
                LogMessage("WARNING: ", "The cmap maps too many codes; the rest are ignored");
                // Ends the outer loop too, as break leaves only the inner one.
                i = kept;
                break;
            }
            uint16_t glyph;
            if (!range) {
                // The sum wraps at 65536: code 0x41 with a delta of 0xFFE4 gives glyph 0x25.
                glyph = uint16_t(c + delta);
            } else {
                // The range offset counts from the place where it is stored: with an offset of 6,
                // the second code of the segment is read at rangeAt + 8.
                r.seek(rangeAt + range + 2 * size_t(c - start));
                uint16_t value = r.TTF_ReadU16();
                // A stored 0 means no glyph, so the delta isn't added to it.
                glyph = value ? uint16_t(value + delta) : 0;
            }
            // When two codes lead to one name, the later code decides the glyph.
            s.charStrings[T42_GlyphName(unicode, c)] = glyph;
        }
    }
    s.charStrings[".notdef"] = 0;
    s.encoding.assign(256, ".notdef");
    // With no Macintosh subtable the encoding stays all .notdef, and WriteT42 writes
    // StandardEncoding instead.
    if (!mac) return 1;
    r.seek(mac);
    uint16_t macFormat = r.TTF_ReadU16();
    if (macFormat != 0) {
        LogFormat("WARNING: There is unsupported Mac CMAP format ", "%d", macFormat);
        // Not a failure: the names from the Unicode subtable are still good, only the encoding
        // stays empty.
        return 1;
    }
    r.TTF_ReadU16(); // length
    r.TTF_ReadU16(); // language
    // Turns the map round to find a name for a glyph. emplace keeps the first name in map order,
    // so of hyphen and uni00AD for one glyph, hyphen is used.
    std::map<uint16_t, std::string> byGlyph;
    for (const auto &[name, glyph] : s.charStrings)
        byGlyph.emplace(glyph, name);
    for (int code = 0; code < 256 && !r.truncated; ++code) {
        uint16_t glyph = uint16_t(r.read(1));
        if (!glyph) continue;
        auto found = byGlyph.find(glyph);
        if (found == byGlyph.end()) {
            LogFormat("WARNING: Assume Notdef instead of unmappable char: ", "%d", code);
            continue;
        }
        s.encoding[size_t(code)] = found->second;
    }
    return 1;
}

// Looks for the Unicode subtable (platform 3, encoding 1) and the Macintosh one (platform 1,
// encoding 0), and stops once it has both. Subtable offsets count from the start of cmap.
int TTF_ReadCmap(TtfReader &r, T42State &s) {
    r.seek(s.cmap);
    r.TTF_ReadU16();
    uint16_t tables = r.TTF_ReadU16();
    size_t unicode = 0, mac = 0;
    for (uint16_t i = 0; i < tables && !r.truncated && !(unicode && mac); ++i) {
        uint16_t platform = r.TTF_ReadU16(), encoding = r.TTF_ReadU16();
        uint32_t offset = r.TTF_ReadU32();
        if (platform == 3 && encoding == 1) unicode = s.cmap + offset;
        if (platform == 1 && encoding == 0) mac = s.cmap + offset;
    }
    if (r.truncated) return 0;
    if (!unicode && !mac) {
        LogMessage("ERROR: There is no acceptable CMAP Table, try use `post'");
        return 0;
    }
    // The Unicode subtable is preferred because it can name more than 256 glyphs; the Macintosh
    // one then serves for the encoding.
    return unicode ? ReadUnicodeCmap(r, s, unicode, mac) : ReadMacCmap(r, s, mac);
}

// Words of a line of at most 72 characters: a newline before one that would pass it.
class LineFill {
  public:
    explicit LineFill(int column) : column_(column) {}
    void put(const std::string &word) {
        // A word longer than a whole line is written anyway, on a line of its own.
        if (column_ + int(word.size()) > 72) {
            fputc('\n', PdfOut);
            column_ = 0;
        }
        // No space goes between words, so a word must begin with a character that ends the token
        // before it, as the slash of a name does.
        fputs(word.c_str(), PdfOut);
        column_ += int(word.size());
    }
    bool fits(int n) const { return column_ + n <= 72; }

  private:
    int column_;
};

// Writes the font dictionary and puts the whole program, unchanged, into sfnts as hexadecimal
// strings. For a CIDFont it adds the CID entries and a map from CID to glyph index.
void WriteT42(const unsigned char *data, size_t length, const char *name, const T42State &s,
              const T42CidMap &cid) {
    fprintf(PdfOut, "SaveStacks\n15 dict begin \n/FontType 42 def\n/FontName /%s def\n", name);
    fprintf(PdfOut,
            "/FontMatrix [1 0 0 1 0 0] def\n/FontBBox [%g %g %g %g] def\n/PaintType 0 def\n",
            double(s.bbox[0]), double(s.bbox[1]), double(s.bbox[2]), double(s.bbox[3]));
    bool any = std::any_of(s.encoding.begin(), s.encoding.end(),
                           [](const std::string &n) { return n != ".notdef"; });
    if (any) {
        fputs("/Encoding [", PdfOut);
        // The line already holds the 11 characters of "/Encoding [".
        LineFill line(11);
        for (const std::string &n : s.encoding)
            line.put(PostScriptName(n));
        if (!line.fits(6)) fputc('\n', PdfOut);
        fputs("] def\n", PdfOut);
    } else {
        fputs("/Encoding StandardEncoding def\n", PdfOut);
    }
    // A font needs at least .notdef, so an empty map still gives a dictionary with that one glyph.
    if (s.charStrings.empty()) {
        fputs("/CharStrings 1 dict begin\n/.notdef 0 def\ncurrentdict end def\n", PdfOut);
    } else {
        fprintf(PdfOut, "/CharStrings %d dict begin\n", int(s.charStrings.size()));
        LineFill line(0);
        for (const auto &[glyph, index] : s.charStrings)
            line.put(PostScriptName(glyph) + " " + std::to_string(index) + " def");
        fputs("\ncurrentdict end def\n", PdfOut);
    }
    if (cid.cid) {
        // A map from the PDF has two bytes for each CID; without one, each CID is its own glyph
        // index, up to the number of glyphs.
        size_t count = cid.map ? cid.mapLength / 2 : s.numGlyphs;
        fprintf(PdfOut,
                "/CIDFontType 2 def\n/CIDSystemInfo<</Supplement 0/Ordering(Identity)/Registry("
                "Adobe)>> def\n/CIDFontName /%s def\n/CIDCount %d def\n/GDBytes %d def\n/CIDMap "
                "[<\n",
                name, int(count), 2);
        int column = 0;
        for (size_t k = 0; k < count; ++k) {
            // Starts a new string after 8192 entries of 2 bytes, which is 16384 bytes, because a
            // PostScript string can't pass 65535.
            if (k && k % 8192 == 0) fputs(">\n<", PdfOut);
            // The map stores the high byte first: 0x01 0x2C is glyph 300.
            unsigned glyph =
                cid.map ? unsigned(cid.map[2 * k] << 8 | cid.map[2 * k + 1]) : unsigned(k);
            const unsigned char entry[2] = {(unsigned char)(glyph >> 8), (unsigned char)glyph};
            Eps_Hex(entry, 2, 32, &column);
        }
        fputs(">] def\n", PdfOut);
    }
    fputs("/sfnts [<\n", PdfOut);
    int column = 0;
    // A font can be longer than a PostScript string may be, so it is cut into an array of strings.
    for (size_t i = 0; i < length; i += kSfntsStringBytes) {
        if (i) fputs(">\n<", PdfOut);
        Eps_Hex(data + i, std::min(length - i, kSfntsStringBytes), 32, &column);
    }
    // A string of odd length ends in a byte that readers drop: the font's own last byte stays.
    if (length % 2) {
        const unsigned char padding = 0;
        Eps_Hex(&padding, 1, 32, &column);
    }
    fputs(">] def\ncurrentdict end\n dup /FontName get exch definefont pop\nRestoreStacks\n",
          PdfOut);
}

// ---------------------------------------------------------------------------------------------
// Font programs of the PDF

// The decoded bytes of a stream: through its filter chain, or as they stand in the file.
bool ReadProgram(const PSObject &stream, int64_t limit, std::vector<unsigned char> *bytes) {
    int64_t offset;
    int32_t length;
    if (!Pdf_StreamPlace(stream, &offset, &length)) return false;
    PSObject filter;
    if (!Pdf_DictGet(stream, PdfName.Filter, &filter)) {
        // Without a filter the length is known beforehand, so getting fewer bytes than asked for
        // is a failure.
        bytes->resize(size_t(std::min<int64_t>(length, limit)));
        return PS_setfileposition(PdfReader.slot, offset) &&
               PS_readbytes(PdfReader.slot, bytes->data(), bytes->size()) == bytes->size();
    }
    PdfFilterChain chain(stream);
    if (chain.slot() < 0) return false;
    bytes->clear();
    unsigned char buffer[4096];
    // The decoded size isn't known in advance, so the limit is what bounds the memory. Data that
    // ends early is accepted as it is, and the callers check what they got.
    while (int64_t(bytes->size()) < limit) {
        size_t want = size_t(std::min<int64_t>(sizeof buffer, limit - int64_t(bytes->size())));
        size_t n = PS_readbytes(chain.slot(), buffer, want);
        if (!n) break;
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    return true;
}

// A subroutine the font left out: return.
constexpr std::string_view kReturnOnly = "\x0b";

// A Type 1 program written again from what it draws with (Type1_ReadProgram), so that none of
// the program's own PostScript reaches the EPS; a program that can't be read is left out.
int EmbedType1(const PSObject &stream, const char *name) {
    int32_t l1, l2, l3;
    if (!Pdf_IntegerKey(stream, PdfName.Length1, &l1) ||
        !Pdf_IntegerKey(stream, PdfName.Length2, &l2) ||
        !Pdf_IntegerKey(stream, PdfName.Length3, &l3))
        return 0;
    // the lengths count the decoded program
    std::vector<unsigned char> bytes;
    if (!ReadProgram(stream, kFontProgramLimit, &bytes)) return 0;
    // The sum is taken in 64 bits so that large lengths can't wrap. A negative Length3 counts as
    // 0, since that part isn't read.
    if (l1 < 0 || l2 < 0 || int64_t(l1) + l2 + std::max(l3, 0) > int64_t(bytes.size())) {
        LogMessage("WARNING: ", "The lengths of a Type 1 font program pass its data");
        return 0;
    }
    Type1Program font;
    std::string error;
    if (!Type1_ReadProgram(bytes.data(), size_t(l1), bytes.data() + l1, size_t(l2), &font,
                           &error)) {
        LogFormat("WARNING: ", "The Type 1 font program of %s is left out: %s", name,
                  error.c_str());
        return 0;
    }
    // Nothing is written before the program has been read in full, so a font that is left out
    // leaves no trace in the output.
    fputs("SaveStacks\n", PdfOut);
    T1_PutString("10 dict begin\n");
    T1_PutFontHead(name, font.paintType, font.strokeWidth, font.fontMatrix, font.fontBBox);
    if (font.encoding.empty()) {
        T1_PutString("/Encoding StandardEncoding def\n");
    } else {
        // Fills all 256 codes with .notdef first, because the font's list names only some of them.
        T1_PutString("/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n");
        for (const auto &[code, glyph] : font.encoding)
            T1_PutString("dup %d %s put\n", code, PostScriptName(glyph).c_str());
        T1_PutString("readonly def\n");
    }
    T1_BeginPrivate();
    if (font.forceBold) T1_PutString("/ForceBold true def\n");
    bool blues = false;
    for (const auto &[key, numbers] : font.hints) {
        blues = blues || key == "BlueValues";
        // These five keys take a single number and the others an array, so the text is "/BlueFuzz
        // 1 def" but "/BlueValues [ -15 0 ] def".
        bool array = key != "BlueScale" && key != "BlueShift" && key != "BlueFuzz" &&
                     key != "ExpansionFactor" && key != "LanguageGroup";
        T1_PutString(array ? "/%s [ " : "/%s ", key.c_str());
        for (double number : numbers)
            T1_PutString("%g ", number);
        T1_PutString(array ? "] def\n" : "def\n");
    }
    // BlueValues is a required entry of a Type 1 Private dictionary, so an empty one is written
    // when the font gave none.
    if (!blues) T1_PutString("/BlueValues [ ] def\n");
    T1_PutPrivateTail(font.otherSubrs, int32_t(std::max<size_t>(font.subrs.size(), 1)));
    // An empty subroutine is filled with a bare return and not skipped, so the numbers that
    // charstrings call keep their meaning.
    for (size_t i = 0; i < font.subrs.size(); ++i)
        T1_PutSubr(int32_t(i), font.subrs[i].empty() ? kReturnOnly : font.subrs[i]);
    T1_BeginCharStrings(font.charStrings.size());
    for (const auto &[glyph, code] : font.charStrings)
        T1_PutGlyph(glyph, code);
    T1_EndFont();
    return 1;
}

int EmbedTrueType(const PSObject &font, const PSObject &stream, const char *name) {
    LogMessage("Embed TTF");
    int32_t length1;
    int64_t offset;
    int32_t length;
    if (!Pdf_StreamPlace(stream, &offset, &length)) return 0;
    // LuaTeX leaves Length1 out: the program is the whole decoded stream then
    int64_t limit = kFontProgramLimit;
    if (Pdf_IntegerKey(stream, PdfName.Length1, &length1)) {
        if (length1 < 0) return 0;
        // Length1 can only lower the limit, never raise it.
        limit = std::min<int64_t>(length1, limit);
    }
    std::vector<unsigned char> program;
    if (!ReadProgram(stream, limit, &program)) return 0;
    T42CidMap cid;
    std::vector<unsigned char> map;
    PSObject subtype, gidmap;
    if (Pdf_DictGet(font, PdfName.Subtype, &subtype) && PS_type(subtype) == kNameType) {
        LogMessage("Loading font SubType=", PS_nametext(subtype.value.name));
        if (subtype.value.name == PdfName.CIDFontType2) {
            cid.cid = true;
            // The map may also be a name instead of a stream; cid.map then stays unset and
            // WriteT42 uses the CIDs as glyph indexes.
            if (Pdf_DictGet(font, PdfName.CIDToGIDMap, &gidmap) && PS_type(gidmap) == kDictType &&
                ReadProgram(gidmap, kFontProgramLimit, &map)) {
                // Points into the local vector, which must stay unchanged until TTF_to_T42
                // returns.
                cid.map = map.data();
                cid.mapLength = map.size();
            }
        }
    }
    int result = TTF_to_T42(program.data(), program.size(), name, cid);
    // A truncated program ends the run, while an unsuitable one only makes the function return 0.
    if (result == kT42Truncated) Pdf_FatalExit(1);
    return result == 1;
}

// The CID of a glyph of a CID-keyed font (0 for glyph 0), or -1 where its charset gives none
// that the Identity CMaps reach.
int32_t GlyphCid(const CffFontRecord &font, int32_t glyph) {
    constexpr int32_t kMostCids = 65536;
    if (glyph == 0) return 0;
    int32_t cid = size_t(glyph) < font.charsetTable.size() ? font.charsetTable[size_t(glyph)] : -1;
    // CID 0 belongs to glyph 0 alone, so another glyph that claims it is treated as having none.
    return cid > 0 && cid < kMostCids ? cid : -1;
}

// The Font DICTs of a CID-keyed font's glyphs that the Identity CMaps reach: glyph 0's first,
// then the others in their order. None for a font without Font DICTs.
std::vector<int32_t> FontDictsUsed(const CffFontRecord &f) {
    std::vector<int32_t> dicts;
    if (f.fontDictOf(0) < 0) return dicts;
    std::vector<bool> used(f.fdArray.size());
    used[size_t(f.fontDictOf(0))] = true;
    // Only glyphs with a usable CID count, so a Font DICT that nothing can reach doesn't become a
    // font.
    for (int32_t glyph = 1; glyph < f.charStrings.count; ++glyph)
        if (int32_t fd = f.fontDictOf(glyph); fd >= 0 && GlyphCid(f, glyph) >= 0)
            used[size_t(fd)] = true;
    // If glyph 0 uses DICT 2 and other glyphs use 0, 2 and 5, the result is 2, 0, 5.
    dicts.push_back(f.fontDictOf(0));
    for (size_t k = 0; k < used.size(); ++k)
        if (used[k] && int32_t(k) != dicts[0]) dicts.push_back(int32_t(k));
    return dicts;
}

// Writes a Type 1 font of the first font of a CFF program: all its glyphs, or with fontDict >= 0
// glyph 0 and those of that Font DICT, drawn with its FontMatrix and Private DICT. others are
// the fonts of the other Font DICTs, written before it.
void WriteType1(CffFont *font, const std::string &name, int32_t fontDict,
                const std::vector<std::string> &others) {
    // Fills font->walk with the converted glyphs and subroutines used below, so it must run again
    // for each Font DICT and before anything reads the walk.
    CFF_ConvertFont(font, 0, fontDict);
    CffFontRecord &f = font->fonts[0];
    // The names and the general entries come from f; the hints of the Private dictionary come from
    // p.
    const CffFontRecord &p = fontDict < 0 ? f : f.fdArray[size_t(fontDict)];
    fputs("SaveStacks\n", PdfOut);
    T1_PutString("13 dict begin\n/FontInfo 9 dict dup begin\n");
    if (f.version) T1_PutString("/version (%s) readonly def\n", Literal(font, f.version).c_str());
    if (f.Notice) T1_PutString("/Notice (%s) readonly def\n", Literal(font, f.Notice).c_str());
    if (f.FullName)
        T1_PutString("/FullName (%s) readonly def\n", Literal(font, f.FullName).c_str());
    if (f.FamilyName)
        T1_PutString("/FamilyName (%s) readonly def\n", Literal(font, f.FamilyName).c_str());
    T1_PutString("/Weight (%s) readonly def\n",
                 f.Weight ? Literal(font, f.Weight).c_str() : "Regular");
    T1_PutString("/ItalicAngle %g def\n", double(f.ItalicAngle));
    T1_PutString("/isFixedPitch %s def\n", f.isFixedPitch ? "true" : "false");
    T1_PutString("/UnderlinePosition %g def\n", double(f.UnderlinePosition));
    T1_PutString("/UnderlineThickness %g def\nend readonly def\n", double(f.UnderlineThickness));
    double matrix[6], bbox[4];
    CFF_FontMatrix(f, fontDict, matrix);
    std::copy(f.FontBBox, f.FontBBox + 4, bbox);
    T1_PutFontHead(name.c_str(), 0, 0, matrix, bbox);
    // A font without /Encoding in the PDF (dvipdfmx's subsets) is drawn by its own encoding.
    std::vector<std::pair<int, int32_t>> codes;
    if (CFF_CustomEncoding(font, 0, &codes)) {
        T1_PutString("/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n");
        for (auto [code, glyph] : codes)
            T1_PutString("dup %d %s put\n", code,
                         PostScriptName(CFF_GlyphName(font, 0, glyph)).c_str());
        T1_PutString("readonly def\n");
    } else {
        T1_PutString("/Encoding StandardEncoding def\n");
    }
    // A CID-keyed font's glyphs are named for their CIDs; the procedure set draws them by CID.
    int32_t cids = 0;
    if (f.cidKeyed) {
        for (const CffConvertedGlyph &glyph : font->walk.glyphs)
            cids = std::max(cids, GlyphCid(f, glyph.glyph) + 1);
        T1_PutString("/CIDCount %d def\n", cids);
    }
    if (!others.empty()) {
        // findfont runs when the output is executed, so the other fonts have to stand before this
        // one.
        T1_PutString("/FDFonts [");
        for (const std::string &other : others)
            T1_PutString(" %s findfont", PostScriptName(other).c_str());
        T1_PutString(" ] def\n");
    }
    T1_BeginPrivate();
    if (p.ForceBold) T1_PutString("/ForceBold true def\n");
    T1_PutString("/BlueValues [ ");
    PutNumbers(p.BlueValues, kCffArraySlots);
    T1_PutString("] def\n/OtherBlues [ ");
    PutNumbers(p.OtherBlues, kCffArraySlots);
    T1_PutString("] def\n");
    if (p.FamilyBlues[0] != kCffArrayEnd) {
        T1_PutString("/FamilyBlues [ ");
        PutNumbers(p.FamilyBlues, kCffArraySlots);
        T1_PutString("] def\n");
    }
    if (p.FamilyOtherBlues[0] != kCffArrayEnd) {
        T1_PutString("/FamilyOtherBlues [ ");
        PutNumbers(p.FamilyOtherBlues, kCffArraySlots);
        T1_PutString("] def\n");
    }
    T1_PutString("/BlueScale %g def\n/BlueShift %g def\n/BlueFuzz %g def\n", double(p.BlueScale),
                 double(p.BlueShift), double(p.BlueFuzz));
    // A width that isn't positive is left out.
    if (p.StdHW > 0) T1_PutString("/StdHW [%g] def\n", double(p.StdHW));
    if (p.StdVW > 0) T1_PutString("/StdVW [%g] def\n", double(p.StdVW));
    T1_PutString("/StemSnapH [ ");
    PutNumbers(p.StemSnapH, 12);
    T1_PutString("] def\n/StemSnapV [ ");
    PutNumbers(p.StemSnapV, 12);
    T1_PutString("] def\n");
    const CffGlyphWalk &w = font->walk;
    // Flex and hint replacement are what call the OtherSubrs. The array size comes from the last
    // subroutine's index, so the list must end with the highest one.
    T1_PutPrivateTail(w.flexCount || w.hintReplacements,
                      w.subrs.empty() ? 1 : w.subrs.back().index + 1);
    for (const CffGeneratedSubr &subr : w.subrs)
        T1_PutSubr(subr.index, WithoutHead(subr.bytes));
    T1_BeginCharStrings(w.glyphs.size());
    for (const CffConvertedGlyph &glyph : w.glyphs) {
        if (!f.cidKeyed) {
            T1_PutGlyph(CFF_GlyphName(font, 0, glyph.glyph), WithoutHead(glyph.bytes));
        } else if (int32_t cid = GlyphCid(f, glyph.glyph); cid >= 0) {
            std::string glyphName = cid ? "cid" + std::to_string(cid) : ".notdef";
            T1_PutGlyph(glyphName, WithoutHead(glyph.bytes));
        }
    }
    T1_EndFont();
}

int EmbedCff(const PSObject &stream, const char *name) {
    std::vector<unsigned char> program;
    if (!ReadProgram(stream, kFontProgramLimit, &program)) return 0;
    return CFF_to_Type1(program.data(), program.size(), name);
}

} // namespace

int CFF_to_Type1(const unsigned char *data, size_t length, const char *name) {
    CffFont font;
    // The reader's messages go nowhere, for as long as the font's names are read too.
    std::unique_ptr<FILE, int (*)(FILE *)> sink(fopen("/dev/null", "w"), fclose);
    if (sink) font.errors = font.trace = sink.get();
    if (!CFF_Scan(&font, data, length) || font.fontCount < 1) {
        LogMessage("WARNING: ", "The CFF font program can't be read");
        return 0;
    }
    // Each Font DICT's glyphs need its Private DICT and FontMatrix, so a CID-keyed font of
    // several becomes a Type 1 font for each: the others first, named in FDFonts of the one of
    // glyph 0.
    std::vector<int32_t> dicts = FontDictsUsed(font.fonts[0]);
    std::vector<std::string> others;
    // Starts at 1 because dicts[0], the one of glyph 0, becomes the main font.
    for (size_t k = 1; k < dicts.size(); ++k) {
        // For a font named ABC with the dicts 2, 0, 5 this writes ABC-FD0 and ABC-FD5, and ABC
        // itself comes last.
        others.push_back(std::string(name) + "-FD" + std::to_string(dicts[k]));
        WriteType1(&font, others.back(), dicts[k], {});
    }
    // -1 asks for all glyphs, for a font without Font DICTs.
    WriteType1(&font, name, dicts.empty() ? -1 : dicts[0], others);
    return 1;
}

int TTF_to_T42(const unsigned char *data, size_t length, const char *name, const T42CidMap &cid) {
    TtfReader r{data, length};
    T42State s;
    TTF_ReadDirectory(r, s);
    // A cut directory may simply not have reached maxp, so a missing table is reported only when
    // the program isn't truncated. The later steps test truncated in the same way and fall through
    // to the common exit.
    if (!r.truncated && !s.maxp) {
        fputs("TTF_to_T42: there is no MAXP table\n", stderr);
        return 0;
    }
    if (!r.truncated) TTF_ReadMaxp(r, s);
    if (!r.truncated && !s.head) {
        fputs("TTF_to_T42: there is no HEAD table\n", stderr);
        return 0;
    }
    if (!r.truncated) TTF_ReadHead(r, s);
    if (!r.truncated && cid.cid) {
        // the procedure set names the glyphs of a CIDFont from its CIDMap
        s.encoding.assign(256, ".notdef");
        s.charStrings[".notdef"] = 0;
    } else if (!r.truncated) {
        if (s.cmap) {
            // An unusable cmap gives up the font; one that was cut goes on to the truncation
            // result below.
            if (!TTF_ReadCmap(r, s) && !r.truncated) return 0;
        } else {
            s.encoding.assign(256, ".notdef");
            // Without a cmap the first 256 glyphs are encoded at their own index, so code 5 shows
            // glyph 5 under the name cid5.
            for (int i = 0; i < s.numGlyphs && i < 256; ++i) {
                std::string glyph = i ? "cid" + std::to_string(i) : ".notdef";
                s.encoding[size_t(i)] = glyph;
                s.charStrings[glyph] = uint16_t(i);
            }
        }
    }
    if (r.truncated) {
        LogMessage("TTF-Load-ERROR: ", "Unexpected EOF");
        return kT42Truncated;
    }
    // Output starts only here, after the checks, so a failure leaves PdfOut untouched.
    WriteT42(data, length, name, s, cid);
    return 1;
}

int Pdf_EmbedFontProgram(const PSObject &font, const char *name) {
    PSObject descriptor, program;
    if (!Pdf_DictGet(font, PdfName.FontDescriptor, &descriptor) || PS_type(descriptor) != kDictType)
        return 0;
    // The first key present decides: if its program can't be embedded, the other keys aren't
    // tried.
    if (Pdf_DictGet(descriptor, PdfName.FontFile, &program))
        return PS_type(program) == kDictType && EmbedType1(program, name);
    if (Pdf_DictGet(descriptor, PdfName.FontFile2, &program))
        return PS_type(program) == kDictType && EmbedTrueType(font, program, name);
    if (Pdf_DictGet(descriptor, PdfName.FontFile3, &program))
        return PS_type(program) == kDictType && EmbedCff(program, name);
    return 0;
}
