// Bitmap fonts: the PK glyphs of a TeX font as a Type 3 font whose glyph procedures paint
// image masks, in pixels of the PK file's resolution (FontMatrix 1/em). PDF gets a font
// object with CharProcs streams; PostScript a Type 3 font built on the prolog's
// PSWrite.BitmapChar.
#include "fonts/pk_decode.h"
#include "kernel/operands.h"
#include "writer/writer_internal.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kGlyphFields = 6;     // offset w h hoff voff dx, as the PK font's Glyphs hold them
// A PostScript string holds at most 65535 bytes, so a larger raster is split into several strings
// inside one array.
constexpr size_t kHexChunk = 32000; // raster bytes in one PostScript string
constexpr int kHexLine = 36;        // raster bytes in one line of hexadecimal text

// One glyph, with sizes and offsets in pixels, which are also the units of glyph space. ReadFont
// fills everything except the raster, and WithRaster adds that to a copy.
struct BitmapGlyph {
    int code;
    PSNameId name;
    int32_t offset, width, height, hoff, voff, dx;
    float advance;      // the width in glyph space, from the font's metrics
    std::string raster; // rows of (width + 7) / 8 bytes, top row first; read when written
    // The box in glyph space.
    int32_t llx() const { return -hoff; }
    // With width 20, height 30, hoff -2 and voff 29, the box is 2 -1 22 29.
    int32_t lly() const { return voff - height; }
    int32_t urx() const { return width - hoff; }
    int32_t ury() const { return voff; }
};

// What both writers need of the font. The matrix is the usual 1/1000 one until ReadFont finds
// another in the dictionary.
struct BitmapFont {
    std::string name;
    PSObject path = {}; // of the PK file
    float matrix[6] = {0.001f, 0, 0, 0.001f, 0, 0};
    std::vector<BitmapGlyph> glyphs; // the codes shown, in code order
};

// Leaves *value alone when the object is not an integer.
bool Integer(const PSObject &o, int32_t *value) {
    if (PS_type(o) != kIntegerType) return false;
    *value = o.value.integer;
    return true;
}

// The raster of a glyph through the PK decoding filter over the file at the glyph's packet.
bool ReadPacket(const PSObject &path, BitmapGlyph *glyph) {
    // Rows are padded to whole bytes: 10 by 5 pixels take 2 * 5 = 10 bytes. The 64-bit product
    // can't overflow, whatever sizes the font gives.
    int64_t bytes = (int64_t(glyph->width) + 7) / 8 * glyph->height;
    // A glyph without pixels, such as a space, is no error; its raster stays empty.
    if (bytes == 0) return true;
    // The limit is tested before the buffer is allocated.
    if (bytes > kMaxPKGlyphBytes) return false;
    int32_t depth = ps::operand_count();
    bool read = false;
    // With path and offset pushed, the string opens the file, moves it to the offset and puts the
    // decoding filter on top of it. That leaves two operands: the file below, the filter at
    // operand 0.
    if (!ps::push_object(path) && !ps::push_object(PS_makeint(glyph->offset)) &&
        !PS_runstring("exch (r) file dup 3 -1 roll setfileposition dup /TeXPKDecode filter") &&
        ps::operand_count() == depth + 2 && PS_type(ps::operand(0)) == kFileType) {
        if (PSFileSlot *slot = PS_fileslot(&ps::operand(0))) {
            glyph->raster.resize(size_t(bytes));
            // A short read counts as a failure, since the rest of the raster would be zeros.
            read = PS_readbytes(PS_slotindex(slot), glyph->raster.data(), size_t(bytes)) ==
                   size_t(bytes);
        }
        // Closes the filter on top first, then the file under it.
        if (PS_runstring("closefile closefile")) read = false;
    }
    // After an error the string may have left operands behind, so the stack goes back to its depth
    // at entry.
    if (ps::operand_count() > depth) ps::pop_to(depth);
    // The writers take an empty raster as a blank glyph, so a partly read one must not remain.
    if (!read) glyph->raster.clear();
    return read;
}

// The glyph with its raster; a glyph whose raster can't be read is drawn as a blank.
BitmapGlyph WithRaster(const BitmapFont &font, BitmapGlyph glyph) {
    // The glyph comes by value, so the raster lives in the copy and goes with it; the font never
    // holds the rasters of its glyphs together.
    if (!ReadPacket(font.path, &glyph)) {
        LogMessage("PDFWrite ERROR: Can't read a glyph of bitmap font: ", font.name.c_str());
        // The advance is kept, so the text after the blank glyph doesn't move.
        glyph.width = glyph.height = 0;
    }
    return glyph;
}

// The glyphs of the codes the font showed, read from the font dictionary.
BitmapFont ReadFont(const PSDict *dict, const PdfFontRecord &record) {
    BitmapFont font;
    font.name = record.name;
    // Without a dictionary or an encoding the font has no glyphs, but it is still written under
    // its name.
    if (!dict || !record.encoding) return font;
    const PSObject *matrix = Dict_Value(dict, "FontMatrix");
    // An element that is neither integer nor real keeps its default.
    if (matrix && PS_isarray(*matrix) && matrix->length == 6) {
        for (int i = 0; i < 6; ++i) {
            const PSObject &v = matrix->value.array[i];
            if (PS_type(v) == kIntegerType) font.matrix[i] = float(v.value.integer);
            if (PS_type(v) == kRealType) font.matrix[i] = v.value.real;
        }
    }
    const PSObject *path = Dict_Value(dict, "PKPath");
    const PSObject *glyphs = Dict_Value(dict, "Glyphs");
    if (!path || PS_type(*path) != kStringType || !glyphs || !PS_isarray(*glyphs) ||
        glyphs->length != 256) {
        LogMessage("PDFWrite ERROR: No glyphs in bitmap font: ", record.name.c_str());
        return font;
    }
    font.path = *path;
    PSNameId notdef = PS_nameid(".notdef", kPSNameKeep);
    for (int code = 0; code < 256; ++code) {
        const PSObject &entry = glyphs->value.array[code];
        PSNameId name = record.encoding->names[code];
        // Glyphs that were not shown, have no name or lack the six fields are left out of the
        // output.
        if (!record.usedCodes[code] || name == notdef || !PS_isarray(entry) ||
            entry.length != kGlyphFields)
            continue;
        // CharProcs is keyed by glyph name, so of several codes with one name the first gives the
        // procedure.
        bool repeated = std::any_of(font.glyphs.begin(), font.glyphs.end(),
                                    [&](const BitmapGlyph &g) { return g.name == name; });
        if (repeated) continue;
        BitmapGlyph g{code, name, 0, 0, 0, 0, 0, 0, 0, {}};
        // The order must be that of the fields in a Glyphs entry.
        int32_t *fields[kGlyphFields] = {&g.offset, &g.width, &g.height, &g.hoff, &g.voff, &g.dx};
        bool valid = true;
        for (int i = 0; i < kGlyphFields; ++i)
            valid = valid && Integer(entry.value.array[i], fields[i]);
        if (!valid || g.width < 0 || g.height < 0) continue;
        // The metrics hold widths as 16.16 fixed point: 32768 is 0.5, which a FontMatrix of 0.001
        // turns into 500 units. Without widths, or with a zero matrix element to divide by, the PK
        // file's dx serves.
        g.advance = record.hasWidths && font.matrix[0] != 0
                        ? float(record.widths[code]) / 65536 / font.matrix[0]
                        : float(g.dx);
        font.glyphs.push_back(g);
    }
    return font;
}

// Writes the union of the glyph boxes and the matrix. Boxes 2 -1 22 29 and -1 0 15 33 give -1 -1
// 22 33; a font without inked glyphs gives four zeros.
void FontBBox(int32_t out, const BitmapFont &font) {
    int32_t box[4] = {0, 0, 0, 0};
    bool first = true;
    for (const BitmapGlyph &g : font.glyphs) {
        // A blank glyph has no ink, and its box would stretch the union towards its offsets.
        if (g.width == 0 || g.height == 0) continue;
        const int32_t glyph[4] = {g.llx(), g.lly(), g.urx(), g.ury()};
        for (int i = 0; i < 4; ++i)
            box[i] = first   ? glyph[i]
                     : i < 2 ? std::min(box[i], glyph[i])
                             : std::max(box[i], glyph[i]);
        first = false;
    }
    PDFWrite_Puts(out, "/FontBBox [");
    for (int i = 0; i < 4; ++i) {
        if (i) PDFWrite_Puts(out, " ");
        PDFWrite_Long(out, box[i]);
    }
    PDFWrite_Puts(out, "]\n/FontMatrix [");
    for (int i = 0; i < 6; ++i) {
        if (i) PDFWrite_Puts(out, " ");
        PDFWrite_Real(out, font.matrix[i]);
    }
    PDFWrite_Puts(out, "]\n");
}

// The glyph procedure: its width and box, and the raster as an inline image mask, inverted so
// that its 0 bits paint as the mask's default Decode has them.
std::string CharProc(const BitmapGlyph &g) {
    std::string text = PDFWrite_RealText(g.advance) + " 0 ";
    // A blank glyph needs just its advance and an empty box.
    if (g.raster.empty()) return text + "0 0 0 0 d1\n";
    // The cm operator stretches the unit square, in which PDF paints an image, to width by height
    // pixels with its lower left corner at llx, lly.
    text += std::to_string(g.llx()) + " " + std::to_string(g.lly()) + " " +
            std::to_string(g.urx()) + " " + std::to_string(g.ury()) + " d1\nq " +
            std::to_string(g.width) + " 0 0 " + std::to_string(g.height) + " " +
            std::to_string(g.llx()) + " " + std::to_string(g.lly()) + " cm\nBI /W " +
            std::to_string(g.width) + " /H " + std::to_string(g.height) + " /IM true /BPC 1 ID\n";
    std::string mask = g.raster;
    // The byte 0xA0 becomes 0x5F; padding bits flip too, but lie beyond the /W pixels of the row.
    for (char &byte : mask)
        byte = char(~byte);
    return text + mask + "\nEI Q\n";
}

// The procedures are written as objects of their own before the font object begins, because
// objects can't nest. procs runs parallel to font.glyphs.
void WritePdfFont(const BitmapFont &font, const PdfFontRecord &record) {
    int32_t out = PdfWriter.document;
    bool compress = PdfParams.compression > 0;
    std::vector<int32_t> procs;
    for (const BitmapGlyph &glyph : font.glyphs) {
        std::string text = CharProc(WithRaster(font, glyph));
        procs.push_back(PDFWrite_NewObject());
        if (compress)
            PDFWrite_StreamObject(procs.back(), PDFWrite_Deflate(text), kFlateKeys);
        else
            PDFWrite_StreamObject(procs.back(), text, "");
    }
    PDFWrite_BeginObject(record.object);
    PDFWrite_Puts(out, "<<\n/Type /Font\n/Subtype /Type3\n/Name /F");
    PDFWrite_Long(out, record.resource);
    PDFWrite_Puts(out, "\n");
    FontBBox(out, font);
    PDFWrite_Puts(out, "/CharProcs <<");
    for (size_t i = 0; i < font.glyphs.size(); ++i) {
        PDFWrite_Puts(out, "\n");
        PDFWrite_Name(out, PS_nametext(font.glyphs[i].name));
        PDFWrite_Puts(out, " ");
        PDFWrite_Long(out, procs[i]);
        PDFWrite_Puts(out, " 0 R");
    }
    PDFWrite_Puts(out, "\n>>\n");
    PDFWrite_EncodingKeys(out, record.encoding);
    // The glyphs are in code order, so the first and the last one bound the range.
    int first = font.glyphs.empty() ? 0 : font.glyphs.front().code;
    int last = font.glyphs.empty() ? 0 : font.glyphs.back().code;
    PDFWrite_Puts(out, "/FirstChar ");
    PDFWrite_Int(out, first);
    PDFWrite_Puts(out, "\n/LastChar ");
    PDFWrite_Int(out, last);
    PDFWrite_Puts(out, "\n/Widths [");
    // Walks the glyphs along with the codes; a code in the range without a glyph gets width 0.
    auto glyph = font.glyphs.begin();
    for (int code = first; code <= last; ++code) {
        bool shown = glyph != font.glyphs.end() && glyph->code == code;
        PDFWrite_Real(out, shown ? glyph->advance : 0);
        if (shown) ++glyph;
        // Breaks the line once it has reached 77 characters.
        PDFWrite_Puts(out, PS_fileposition(out) - PDFWrite_LastLineEnd() >= 77 ? "\n" : " ");
    }
    PDFWrite_Puts(out, "]\n/Resources << /ProcSet [/PDF /ImageB] >>\n>>\nendobj\n");
}

// Writes the font as a dictionary whose CharProcs entries are arrays of data, not procedures:
// advance, box, then an array of raster strings.
void WritePostScriptFont(const BitmapFont &font, const PdfFontRecord &record) {
    int32_t out = PdfWriter.document;
    PDFWrite_Puts(out, "/F");
    PDFWrite_Long(out, record.resource);
    PDFWrite_Puts(out, " <<\n/FontType 3\n");
    FontBBox(out, font);
    if (record.encoding) {
        // PDFWrite_EndDoc writes the encodings before the fonts, so this name is defined when the
        // interpreter gets here.
        PDFWrite_Puts(out, "/Encoding Enc");
        PDFWrite_Long(out, record.encoding->object);
        PDFWrite_Puts(out, "\n");
    } else {
        PDFWrite_Puts(out, "/Encoding 256 array\n");
    }
    PDFWrite_Puts(out, "/CharProcs <<\n");
    for (const BitmapGlyph &glyph : font.glyphs) {
        BitmapGlyph g = WithRaster(font, glyph);
        PDFWrite_Name(out, PS_nametext(g.name));
        PDFWrite_Puts(out, " [");
        PDFWrite_RealBlank(out, g.advance);
        int32_t box[4] = {0, 0, 0, 0};
        if (!g.raster.empty())
            box[0] = g.llx(), box[1] = g.lly(), box[2] = g.urx(), box[3] = g.ury();
        for (int32_t v : box) {
            PDFWrite_Long(out, v);
            PDFWrite_Puts(out, " ");
        }
        PDFWrite_Puts(out, "[");
        for (size_t at = 0; at < g.raster.size(); ++at) {
            // The string break goes before the line break. As 32000 is no multiple of 36, the
            // first line of a second string has 4 bytes, up to 32004.
            if (at % kHexChunk == 0)
                PDFWrite_Puts(out, "\n<");
            else if (at % kHexLine == 0)
                PDFWrite_Puts(out, "\n");
            PDFWrite_HexByte(out, (unsigned char)g.raster[at]);
            // 70000 bytes make strings of 32000, 32000 and 6000 bytes; an empty raster makes none
            // and leaves an empty array.
            if ((at + 1) % kHexChunk == 0 || at + 1 == g.raster.size()) PDFWrite_Puts(out, ">");
        }
        PDFWrite_Puts(out, "]]\n");
    }
    PDFWrite_Puts(out, ">>\n/BuildChar /PSWrite.BitmapChar load\n>> MakeBitmapFont\n");
}

} // namespace

// Both writers work from the same BitmapFont, so which glyphs are kept doesn't depend on the
// output format.
void PDFWrite_BitmapFont(const PSDict *dict, const PdfFontRecord &record) {
    BitmapFont font = ReadFont(dict, record);
    if (PdfWriter.mode == kModePS)
        WritePostScriptFont(font, record);
    else
        WritePdfFont(font, record);
}
