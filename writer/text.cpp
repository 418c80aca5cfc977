// Text runs and the fonts they use: font and encoding records, text objects with TJ arrays
// and kerning numbers, the font objects with their widths and descriptors, and the ToUnicode
// CMaps.
#include "writer/writer_internal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Points per device unit: a device distance of 1000 becomes 72 points. PDFWrite_TextOut scales the
// font matrix by it and ToTextSpace the positions, so both must keep using the same factor.
constexpr float kUnit = 0.072f;
constexpr float kRunGap = 32; // ems of the font a run continues across
// Thousandths of an em that a string of a run may lie away from its place without a kerning
// number: the widths a reader reads are rounded, so most strings lie a little off.
constexpr long kRunDrift = 4;
// Text-space units (points for upright text) within which two strings stand on one line (Td
// moves by thousandths).
constexpr float kSameLine = 0.001f;
// Records that PDFWrite_WriteFonts puts in one group with a shared font program. Those beyond it
// stay unprocessed and form a further group: 200 records of one font give groups of 127 and 73.
constexpr int kMaxInstances = 127;
constexpr int kCMapBlock = 100; // bfchar lines a block may hold
// A font addressed by face name, and its weight and italic flag among the device fields.
constexpr int kSystemFontKind = 2;
constexpr int kDeviceFontWeight = 1, kDeviceFontItalic = 2;

// PDF readers bring these fonts themselves. Unless embedStdFonts is set, a font with one of these
// exact names is written as resident, without widths, descriptor or program.
const char *const kStandardFonts[] = {
    "Times-Roman", "Times-Bold",     "Times-Italic",      "Times-BoldItalic",
    "Helvetica",   "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique",
    "Courier",     "Courier-Bold",   "Courier-Oblique",   "Courier-BoldOblique",
    "Symbol",      "ZapfDingbats"};

// The dictionary of the font being embedded, handed to the loading code through
// PDFWrite_EmbeddingDict. It is set just before a PDFWrite_LoadFont call and cleared after it, so
// it is null at other times.
PSDict *EmbeddingDict = nullptr;

void Puts(const char *text) {
    PDFWrite_Puts(PdfWriter.stream, text);
}

// The name ids of an Encoding array (".notdef" for entries that are no names).
void EncodingNames(const PSObject &array, PSNameId names[256]) {
    PSNameId notdef = PS_nameid(".notdef", kPSNameKeep);
    for (int i = 0; i < 256; ++i) {
        const PSObject &e = array.value.array[i];
        names[i] = PS_type(e) == kNameType ? e.value.name : notdef;
    }
}

// Finds a record with the same 256 name ids, or appends one. Fonts with equal encodings therefore
// share one record, one object number and one CMap, and encodings can be compared by pointer. The
// records are held by unique_ptr, so the returned pointer survives growth of the vector.
PdfEncodingRecord *RegisterEncoding(const PSNameId names[256]) {
    PdfEncodingRecord record;
    memcpy(record.names, names, sizeof record.names);
    for (auto &existing : PdfWriter.encodings)
        if (memcmp(existing->names, record.names, sizeof record.names) == 0) return existing.get();
    // The object number is taken only here, so looking up an existing encoding uses up none.
    auto created = std::make_unique<PdfEncodingRecord>(record);
    created->object = PDFWrite_NewObject();
    PdfWriter.encodings.push_back(std::move(created));
    return PdfWriter.encodings.back().get();
}

// The codes that fonts of an encoding showed.
void UsedCodes(const PdfEncodingRecord *encoding, uint8_t used[256]) {
    // An encoding may serve several fonts, so the flags of all of them are merged; a code counts
    // as used when one font showed it.
    memset(used, 0, 256);
    for (auto &font : PdfWriter.fonts)
        if (font->encoding == encoding)
            for (int i = 0; i < 256; ++i)
                used[i] |= font->usedCodes[i];
}

// An encoding as a /Differences object (of the codes shown) or a PostScript array.
void WriteEncoding(const PdfEncodingRecord &encoding) {
    PSNameId notdef = PS_nameid(".notdef", kPSNameKeep);
    int32_t out = PdfWriter.document;
    if (PdfWriter.mode == kModePDF) {
        uint8_t used[256];
        UsedCodes(&encoding, used);
        PDFWrite_BeginObject(encoding.object);
        PDFWrite_Puts(out, "<< /Type /Encoding\n/Differences [");
        // Starts at -2 because -1 would make code 0 look like the successor of a written code, and
        // its number would be left out.
        int previous = -2;
        for (int i = 0; i < 256; ++i) {
            if (encoding.names[i] == notdef || !used[i]) continue;
            // A number is written only where a sequence of codes starts, as a reader counts on
            // from it by itself. For codes 65, 66 and 70 this gives 65 with two names, then 70
            // with one.
            if (i != previous + 1) {
                PDFWrite_Puts(out, " ");
                PDFWrite_Int(out, i);
            }
            PDFWrite_Name(out, PS_nametext(encoding.names[i]));
            previous = i;
            if (PS_fileposition(out) - PDFWrite_LastLineEnd() > 60) PDFWrite_Puts(out, "\n");
        }
        PDFWrite_Puts(out, "] >>\nendobj\n");
        return;
    }
    // The PostScript form lists all 256 names, unused ones and .notdef included, because an
    // entry's place in the array is its code. WriteFontObject refers to the array by the same Enc
    // number.
    PDFWrite_Puts(out, "/Enc");
    PDFWrite_Long(out, encoding.object);
    PDFWrite_Puts(out, " [");
    for (int i = 0; i < 256; ++i) {
        const char *name = PS_nametext(encoding.names[i]);
        // Breaks the line before a name that would reach column 80; the 1 added is for the slash
        // in front of the name.
        if (PS_fileposition(out) - PDFWrite_LastLineEnd() + int64_t(strlen(name)) + 1 >= 80)
            PDFWrite_Puts(out, "\n");
        PDFWrite_Name(out, name);
    }
    PDFWrite_Puts(out, "] def\n");
}

// A width (16.16 of the em) as a Widths entry of a Type 1 font: thousandths of the em, rounded
// (truncated, a run's glyphs would fall ever further behind their places).
int WidthsEntry(int32_t width) {
    // For example 32768 gives 500, and 36438 gives 556 where truncation would give 555. Going
    // through double keeps the product from overflowing 32 bits for very large widths.
    return int(std::lround(double(width) * 1000 / 65536));
}

// The width of a code that a reader takes from the font object, in ems: the
// Widths entry as written.
float ReaderWidth(const PdfFontRecord &font, int code) {
    // A bitmap font keeps its unrounded width, while other fonts get the rounded entry that
    // WriteWidths writes. The positions PDFWrite_TextOut predicts are only right while this agrees
    // with what ends up in the font object.
    if (font.bitmap) return float(font.widths[code]) / 65536;
    return float(WidthsEntry(font.widths[code])) / 1000;
}

// The program of a font made inside a save level: the copy and number of another record of
// that program (of another encoding), else a copy of its own and the next number.
void KeepProgram(PdfFontRecord *font, uint64_t program, const PSDict *dict) {
    // The font is not yet in PdfWriter.fonts when FindFont calls this, so the search cannot meet
    // the record itself. The number given here later decides which records may share an embedded
    // program, since two fonts of one name can have different programs.
    font->program = program;
    for (auto &other : PdfWriter.fonts) {
        if (other->program != program || other->name != font->name) continue;
        font->dict = other->dict;
        font->keptNumber = other->keptNumber;
        return;
    }
    font->dict = PDFWrite_KeepFont(dict, font->name.c_str());
    font->keptNumber = ++PdfWriter.keptFonts;
}

// The record of a font name and encoding, made when there is none; a font made inside a save
// level only of the same program.
PdfFontRecord *FindFont(FontID *id, const std::string &label, PdfEncodingRecord *encoding) {
    PSDict *dict = id->FontDict;
    // Zero stands for a dictionary of save level 0, which no restore discards. For a deeper one
    // the program value becomes part of the lookup, so that a later font of the same name but
    // another program gets its own record.
    uint64_t program = dict->level != 0 ? PDFWrite_FontProgram(dict) : 0;
    for (auto &font : PdfWriter.fonts)
        if (font->name == label && font->encoding == encoding && font->program == program)
            return font.get();
    auto font = std::make_unique<PdfFontRecord>();
    font->resource = PdfWriter.nextFont++;
    font->object = PDFWrite_NewObject();
    font->encoding = encoding;
    font->name = label;
    const PSObject *fontName = Dict_Value(dict, "FontName");
    font->fontName =
        fontName && PS_type(*fontName) == kNameType ? PS_nametext(fontName->value.name) : label;
    if (id->Widths) {
        memcpy(font->widths, id->Widths, sizeof font->widths);
        font->hasWidths = true;
    } else if (id->header.level != 0) {
        LogMessage("PDFWrite ERROR: No metrics of font: ", label.c_str());
    }
    // The inverse of the font unit: 0.001 gives 1000 units per em. A zero unit counts as 0.001,
    // the same fallback as in PDFWrite_TextOut.
    font->unitsPerEm = id->FUnit != 0 ? 1 / id->FUnit : 1000;
    const PSObject *type = Dict_Value(dict, "FontType");
    // FontType 3 alone is not enough: the dictionary must also have both PKPath and Glyphs.
    font->bitmap = type && PS_type(*type) == kIntegerType && type->value.integer == 3 &&
                   Dict_Value(dict, "PKPath") && Dict_Value(dict, "Glyphs");
    // Must come after the bitmap flag is set, because ReaderWidth chooses between exact and
    // rounded widths by it.
    if (font->hasWidths)
        for (int code = 0; code < 256; ++code)
            font->readerWidths[code] = ReaderWidth(*font, code);
    // A font from inside a save level gets a kept copy, as its own dictionary would go with the
    // restore. Otherwise the dictionary itself is referenced, and only if the identifier too is of
    // level 0.
    if (program) {
        KeepProgram(font.get(), program, dict);
    } else if (id->header.level == 0) {
        font->dict = dict;
    }
    font->family = label;
    if (id->Kind == kSystemFontKind && id->FaceName) {
        std::string face = id->FaceName;
        // Drops a three-character prefix of the form underscore, character, underscore, then turns
        // the remaining underscores into hyphens: "_b_My_Face" becomes "My-Face". The size test
        // keeps a name that consists of the prefix alone from becoming empty.
        if (face.size() > 3 && face[0] == '_' && face[2] == '_') face.erase(0, 3);
        std::replace(face.begin(), face.end(), '_', '-');
        font->family = face;
        font->weight = id->Device[kDeviceFontWeight];
        font->italic = id->Device[kDeviceFontItalic] != 0;
    }
    LogMessage("PDFWrite: Register font: ", label.c_str());
    PdfWriter.fonts.push_back(std::move(font));
    return PdfWriter.fonts.back().get();
}

// Whether the font is as it was when its identifier's record was registered.
bool Unchanged(const PdfWriterState::FontOfId &cached, const FontID *id) {
    // An equal store count means that no counted PostScript store happened since, so the
    // dictionary need not be looked into. A name that comes from a string is compared by its bytes
    // as well. A record without an encoding never passes.
    if (!cached.record || !cached.record->encoding || cached.stores != PS_storecount() ||
        cached.dict != id->FontDict) {
        return false;
    }
    const PSObject &source = cached.nameSource;
    return PS_type(source) != kStringType ||
           memcmp(source.value.string, cached.nameBytes.data(), source.length) == 0;
}

// Notes what the record was registered from.
void KeepFontOfId(PdfWriterState::FontOfId &entry, PdfFontRecord *record, PSDict *dict,
                  const PSObject &array) {
    // Refreshes everything that Unchanged and the element comparison in PDFWrite_RegisterFont rely
    // on, so it must run whenever a record is accepted for an identifier. The array must have 256
    // elements, which the caller has checked, because the copy has a fixed size.
    entry.record = record;
    memcpy(entry.elements.data(), array.value.array, sizeof entry.elements);
    entry.stores = PS_storecount();
    entry.dict = dict;
    const PSObject *source = Font_NameSource(dict);
    // For a source that is no string, nameBytes may keep old text; Unchanged looks at the type
    // first and then never reads it.
    entry.nameSource = source && PS_type(*source) == kStringType ? *source : PSObject{};
    if (source && PS_type(*source) == kStringType)
        entry.nameBytes.assign(reinterpret_cast<const char *>(source->value.string),
                               source->length);
}

} // namespace

// Makes the record of a font identifier current and returns it. The checks go from cheap to
// costly: nothing stored since the last call, the same array elements, the same names after
// conversion, and at last a search through all encodings and fonts. Without an identifier or
// dictionary it returns null and leaves PdfWriter.font as it was.
PdfFontRecord *PDFWrite_RegisterFont(FontID *id) {
    if (!id || !id->FontDict) {
        LogMessage("Invalid FID");
        return nullptr;
    }
    auto cached = PdfWriter.fontsById.find(id->Serial);
    if (cached != PdfWriter.fontsById.end() && Unchanged(cached->second, id))
        return PdfWriter.font = cached->second.record;
    PSDict *dict = id->FontDict;
    PdfEncodingRecord *encoding = nullptr;
    static PSFixedName encodingKey{"Encoding"};
    const PSObject *array = PS_namedvalue(dict, encodingKey);
    const char *name = Font_GetName(dict);
    std::string label = name ? name : "";
    // A missing or malformed Encoding is logged but does not stop the registration: the font gets
    // a record with a null encoding.
    if (!array) {
        LogMessage("ERROR: There is no Encoding in font: ", label.c_str());
    } else if (!PS_isarray(*array)) {
        LogMessage("ERROR: Invalid type of Encoding in font: ", label.c_str());
    } else if (array->length != 256) {
        LogMessage("ERROR: Invalid size of Encoding in font: ", label.c_str());
    } else {
        PSNameId names[256];
        // The record this identifier registered last, while its name and encoding stay. The
        // elements it was registered with give the names it has without looking at each.
        bool known = cached != PdfWriter.fontsById.end() && cached->second.record->encoding;
        PdfFontRecord *record = known ? cached->second.record : nullptr;
        if (known && memcmp(cached->second.elements.data(), array->value.array,
                            sizeof cached->second.elements) == 0) {
            if (record->name == label) {
                KeepFontOfId(cached->second, record, dict, *array);
                return PdfWriter.font = record;
            }
            // The elements are the same but the font's name has changed, so the names already
            // converted can be reused for the new record.
            memcpy(names, record->encoding->names, sizeof names);
        } else {
            EncodingNames(*array, names);
            if (known && record->name == label &&
                memcmp(record->encoding->names, names, sizeof names) == 0) {
                KeepFontOfId(cached->second, record, dict, *array);
                return PdfWriter.font = record;
            }
        }
        encoding = RegisterEncoding(names);
    }
    PdfFontRecord *found = FindFont(id, label, encoding);
    // Only fonts with an encoding are remembered by identifier, since the shortcuts above compare
    // against the encoding. Others go through FindFont on each call.
    if (encoding) KeepFontOfId(PdfWriter.fontsById[id->Serial], found, dict, *array);
    return PdfWriter.font = found;
}

namespace {

// Opens a text object when none is open.
void OpenText() {
    // BT sets the reader's text matrix and line position back to the identity and origin, and the
    // tracked state is reset to match. Clearing tfFont makes the first string write a Tf, and
    // upright text needs no Tm because the identity is already in force.
    if (PdfWriter.textOpen) return;
    Puts("BT\n");
    PdfWriter.tdX = PdfWriter.tdY = 0;
    PdfWriter.tfFont = nullptr;
    PdfWriter.textOpen = true;
    PdfWriter.runOpen = false;
    PdfWriter.textMatrix = {1, 0, 0, 1, 0, 0};
}

// Registers the current font; its Tf follows with the first string's size.
bool SelectCurrent() {
    PdfFontRecord *font = PDFWrite_RegisterFont(GC.Font);
    if (!font) return false;
    // Marks the record as selected, which happens even if no string follows.
    font->used = true;
    return true;
}

// The text-space point of a device point under the linear part of T.
void ToTextSpace(const Matrix &t, float x, float y, float *tx, float *ty) {
    // Scales to points and moves the origin by the page height: on a page 792 points high, the
    // device point (1000, -1000) becomes (72, 720). The inverse transform then gives the
    // coordinates Td needs under the current Tm.
    float px = kUnit * x, py = kUnit * y + PDFWrite_PageHeight();
    Matrix linear = t;
    // The translation is left out on purpose. It stays in Tm, so the glyphs end up shifted from
    // the current point by the offset of the font matrix.
    linear.tx = linear.ty = 0;
    Matrix_IDTransform(&linear, &px, &py);
    *tx = px, *ty = py;
}

bool SameMatrix(const Matrix &a, const Matrix &b) {
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.tx == b.tx && a.ty == b.ty;
}

bool IsStandardFont(const std::string &name) {
    for (const char *standard : kStandardFonts)
        if (name == standard) return true;
    return false;
}

} // namespace

// Runs the hook, which must leave exactly two dictionaries: the map from names to text and, on top
// of it, the names readers know. The operand stack is cut back to its former depth on success and
// failure alike. The maps only point at PostScript dictionaries and do not own them.
bool PDFWrite_LoadUnicodeMaps(UnicodeMaps *maps) {
    int32_t depth = ps::operand_count();
    PSNameId error = PDFWrite_RunHook("PDF.LoadToUnicodeMap");
    int32_t left = ps::operand_count() - depth;
    if (!error && left == 2 && PS_type(ps::operand(0)) == kDictType &&
        PS_type(ps::operand(1)) == kDictType) {
        maps->map = ps::operand(1).value.dict;
        maps->known = ps::operand(0).value.dict;
        ps::pop_to(depth);
        return true;
    }
    if (!error && left == 2)
        LogMessage("ERROR: `PDF.LoadToUnicodeMap' returns wrong argument type",
                   " - Can't generate ToUnicode CMAP.");
    else
        LogMessage("ERROR: `PDF.LoadToUnicodeMap' returns wrong number of arguments",
                   " - Can't generate ToUnicode CMAP.");
    if (ps::operand_count() > depth) ps::pop_to(depth);
    return false;
}

// Accepts exactly "uni" and four uppercase hex digits: "uni0041" gives 65, while "uni004a" and
// longer names give 0. Zero means no value, so "uni0000" counts as unmapped too.
uint32_t PDFWrite_UniValue(const char *name) {
    if (strlen(name) != 7 || strncmp(name, "uni", 3) != 0) return 0;
    uint32_t value = 0;
    for (int i = 3; i < 7; ++i) {
        char c = name[i];
        if (c >= '0' && c <= '9')
            value = value * 16 + uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + uint32_t(c - 'A' + 10);
        else
            return 0;
    }
    return value;
}

namespace {

// The bfchar line of a code, or "" when its name maps to nothing.
std::string CMapLine(const UnicodeMaps &maps, int code, PSNameId name) {
    char text[16];
    snprintf(text, sizeof text, "<%02x> <", code);
    std::string line = text;
    // An entry in the map goes before the value spelled in a uniXXXX name, which is only tried
    // when the map lacks the name.
    int32_t at = PS_known(maps.map, PS_namekey(name));
    if (at >= 0) {
        const PSObject &value = maps.map->entries[at].value;
        if (PS_type(value) == kIntegerType) {
            // An integer is one 16-bit value: code 65 mapped to 65 gives "<41> <0041>". Higher
            // bits are cut off to keep four digits.
            snprintf(text, sizeof text, "%04x", uint32_t(value.value.integer) & 0xFFFF);
            return line + text + ">\n";
        }
        if (PS_type(value) == kStringType) {
            // A string is written byte by byte, so one code can stand for several characters: the
            // bytes 00 66 00 69 give "<00660069>", the letters f and i.
            for (uint16_t i = 0; i < value.length; ++i) {
                snprintf(text, sizeof text, "%02x", value.value.string[i]);
                line += text;
            }
            return line + ">\n";
        }
        LogMessage("WARNING: Unsupported type in Map dictionary");
        return "";
    }
    if (uint32_t value = PDFWrite_UniValue(PS_nametext(name))) {
        snprintf(text, sizeof text, "%04x", value);
        return line + text + ">\n";
    }
    LogMessage("ToUnicode CMAP: not mapped glyph: ", PS_nametext(name));
    return "";
}

// Whether a reader gets the maps' text of every name of the encoding by itself: each name
// that maps to text is among the known names.
bool ReaderKnowsNames(const UnicodeMaps &maps, const PdfEncodingRecord &encoding) {
    // Looks at all names of the encoding, not only at those of shown codes. A name that maps to
    // nothing does not count against the reader, since a CMap could not help there either.
    PSNameId notdef = PS_nameid(".notdef", kPSNameKeep);
    for (PSNameId name : encoding.names) {
        if (name == notdef || PS_known(maps.known, PS_namekey(name)) >= 0) continue;
        if (PS_known(maps.map, PS_namekey(name)) >= 0 || PDFWrite_UniValue(PS_nametext(name)))
            return false;
    }
    return true;
}

// Collects the lines first, because each block must state its count ahead of them. Only codes that
// were shown and have a name get a line.
void WriteCMap(const UnicodeMaps &maps, PdfEncodingRecord *encoding) {
    PSNameId notdef = PS_nameid(".notdef", kPSNameKeep);
    uint8_t used[256];
    UsedCodes(encoding, used);
    std::vector<std::string> lines;
    for (int code = 0; code < 256; ++code) {
        if (encoding->names[code] == notdef || !used[code]) continue;
        std::string line = CMapLine(maps, code, encoding->names[code]);
        if (!line.empty()) lines.push_back(line);
    }
    // With nothing to map, no object is made and cmap stays unset, so PDFWrite_EncodingKeys leaves
    // out the /ToUnicode key.
    if (lines.empty()) return;
    std::string text = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
                       "/CIDSystemInfo\n<< /Registry (Tarnel)\n/Ordering (Attend)\n"
                       "/Supplement 0\n>> def\n/CMapName /CMap" +
                       std::to_string(encoding->object) +
                       " def\n/CMapType 2 def\n1 begincodespacerange\n<00> <FF>\n"
                       "endcodespacerange\n";
    // Splits the lines into blocks within the limit: 250 lines become blocks of 100, 100 and 50.
    for (size_t first = 0; first < lines.size(); first += kCMapBlock) {
        size_t end = std::min(lines.size(), first + kCMapBlock);
        text += std::to_string(end - first) + " beginbfchar\n";
        for (size_t i = first; i < end; ++i)
            text += lines[i];
        text += "endbfchar\n";
    }
    text += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    // Each LF gets a CR in front. The step of 2 passes both characters; a smaller one would find
    // the same LF again without end. This must happen before the compression.
    for (size_t at = 0; PDFWriteCRLF && (at = text.find('\n', at)) != std::string::npos; at += 2)
        text.insert(at, 1, '\r');
    bool compress = PdfParams.compression > 0;
    std::string data = compress ? PDFWrite_Deflate(text) : text;
    // Setting cmap is what makes fonts refer to the CMap and keeps PDFWrite_ToUnicodeCMaps from
    // writing it twice.
    encoding->cmap = PDFWrite_NewObject();
    PDFWrite_StreamObject(encoding->cmap, data, compress ? kFlateKeys : "");
}

void WriteWidths(int32_t out, const PdfFontRecord &font) {
    if (!font.hasWidths) {
        PDFWrite_Puts(out, "/FirstChar 0\n/LastChar 255\n");
        return;
    }
    // Trims the range to the used codes whose rounded width is not zero. With only 65 and 70 used,
    // FirstChar is 65, LastChar is 70, and the six entries have 0 for the unused codes between.
    int first = -1, last = -1;
    int widths[256];
    for (int i = 0; i < 256; ++i) {
        widths[i] = font.usedCodes[i] ? WidthsEntry(font.widths[i]) : 0;
        if (widths[i] != 0) {
            if (first < 0) first = i;
            last = i;
        }
    }
    // Without a nonzero width the array still gets one entry, a 0 for code 0.
    if (first < 0) first = last = 0;
    PDFWrite_Puts(out, "/FirstChar ");
    PDFWrite_Int(out, first);
    PDFWrite_Puts(out, "\n/LastChar ");
    PDFWrite_Int(out, last);
    PDFWrite_Puts(out, "\n/Widths [");
    for (int i = first; i <= last; ++i) {
        PDFWrite_Int(out, widths[i]);
        PDFWrite_Puts(out, PS_fileposition(out) - PDFWrite_LastLineEnd() >= 77 ? "\n" : " ");
    }
    PDFWrite_Puts(out, "]\n");
}

// Writes one record as a MakeFont line in PostScript mode or as a font dictionary in PDF mode.
// Records of one group differ here in resource number, encoding and widths, but share base name,
// descriptor and font file.
void WriteFontObject(const PdfFontRecord &font, const std::string &baseName, bool resident,
                     const PdfDescriptor &descriptor, int32_t fontFile) {
    int32_t out = PdfWriter.document;
    if (PdfWriter.mode == kModePS) {
        PDFWrite_Puts(out, "/F");
        PDFWrite_Long(out, font.resource);
        PDFWrite_Name(out, baseName.c_str());
        if (font.encoding) {
            PDFWrite_Puts(out, " Enc");
            PDFWrite_Long(out, font.encoding->object);
        } else {
            PDFWrite_Puts(out, " null");
        }
        PDFWrite_Puts(out, " MakeFont\n");
        return;
    }
    // FontFile2 is the PDF key for TrueType programs; FontFile and FontFile3 have no 2 in them.
    bool trueType = strchr(descriptor.fileKey, '2') != nullptr;
    PDFWrite_BeginObject(font.object);
    PDFWrite_Puts(out, trueType ? "<<\n/Type /Font\n/Subtype /TrueType\n/Name /F"
                                : "<<\n/Type /Font\n/Subtype /Type1\n/Name /F");
    PDFWrite_Long(out, font.resource);
    PDFWrite_Puts(out, "\n/BaseFont ");
    PDFWrite_Name(out, baseName.c_str());
    PDFWrite_Puts(out, "\n");
    PDFWrite_EncodingKeys(out, font.encoding);
    // A resident font needs neither widths nor a descriptor, as the reader has its own for the
    // standard fonts.
    if (!resident) {
        WriteWidths(out, font);
        // A TrueType font is nonsymbolic, so that readers find its glyphs by the names of the
        // /Differences (a symbolic one they would look up by code).
        PDFWrite_Puts(out, trueType ? "/FontDescriptor <<\n/Type /FontDescriptor\n/Flags 32\n"
                                    : "/FontDescriptor <<\n/Type /FontDescriptor\n/Flags 4\n");
        PDFWrite_Puts(out, "/ItalicAngle 0\n/FontName ");
        PDFWrite_Name(out, baseName.c_str());
        PDFWrite_Puts(out, "\n/FontBBox [");
        for (int i = 0; i < 4; ++i) {
            if (i) PDFWrite_Puts(out, " ");
            PDFWrite_Real(out, descriptor.bbox[i]);
        }
        PDFWrite_Puts(out, "]\n");
        // Zero means that no program was embedded, and the descriptor is then written without a
        // file key. Otherwise the object number is the value without its sign.
        if (fontFile != 0) {
            PDFWrite_Puts(out, "/");
            PDFWrite_Puts(out, descriptor.fileKey);
            PDFWrite_Puts(out, " ");
            PDFWrite_Long(out, std::labs(fontFile));
            PDFWrite_Puts(out, " 0 R\n");
        }
        // The first key has no line break in front because the line before has already ended. The
        // others bring their own, and the last value is ended by the closing text.
        const std::pair<const char *, int32_t> values[] = {
            {"/CapHeight ", descriptor.capHeight}, {"\n/XHeight ", descriptor.xHeight},
            {"\n/Ascent ", descriptor.ascent},     {"\n/Descent ", descriptor.descent},
            {"\n/StemV ", descriptor.stemV},       {"\n/StemH ", descriptor.stemH}};
        for (const auto &[key, value] : values) {
            PDFWrite_Puts(out, key);
            PDFWrite_Long(out, value);
        }
        PDFWrite_Puts(out, "\n>>\n");
    }
    PDFWrite_Puts(out, ">>\nendobj\n");
}

// The fonts a page used, one SVG font for the instances of a family, weight and style.
void WriteSvgFonts() {
    // The processed flags are cleared on each call, since they only serve to group the records
    // within one pass.
    for (auto &font : PdfWriter.fonts)
        font->processed = false;
    for (auto &first : PdfWriter.fonts) {
        if (first->processed) continue;
        std::vector<const uint8_t *> used;
        std::vector<PdfEncodingRecord *> encodings;
        bool any = false;
        for (auto &other : PdfWriter.fonts) {
            if (other->processed || other->family != first->family ||
                other->weight != first->weight || other->italic != first->italic ||
                other->keptNumber != first->keptNumber)
                continue;
            other->processed = true;
            // The two vectors run in parallel: entry i of each belongs to the same record.
            used.push_back(other->usedCodes);
            encodings.push_back(other->encoding);
            for (uint8_t code : other->usedCodes)
                any = any || code;
        }
        // A group that showed no code is skipped, though its records have already been marked as
        // processed.
        if (!any || !PdfParams.embedFonts) continue;
        PdfDescriptor descriptor;
        EmbeddingDict = first->dict;
        PDFWrite_LoadFont(first.get(), used, encodings, &descriptor);
        EmbeddingDict = nullptr;
    }
}

} // namespace

// In PDF and PostScript modes this ends a run that is still open, so that strings of two fonts
// never share a TJ array. No Tf is written here, because the size is only worked out in
// PDFWrite_TextOut.
int PDFWrite_SelectFont() {
    if (!PDFWrite_DocumentOpen()) return 1;
    if (PdfWriter.mode == kModeSVG) return SVGWrite_FontSwitch();
    PDFWrite_UpdateClip();
    if (PdfWriter.textOpen) {
        PDFWrite_CloseRun();
    } else {
        OpenText();
    }
    SelectCurrent();
    return 1;
}

// Shows a string at the current point. It brings the reader's state up to date in the order Tm,
// Tf, then a kerning number or Td, each only when needed, and then adds the characters to the open
// run. The advance (ax, ay) is used only for fonts without widths; if it is zero, that is logged
// and the string is shown anyway.
int PDFWrite_TextOut(float, float, const char *chars, int length, float ax, float ay) {
    if (!PDFWrite_DocumentOpen() || !GC.Font || length <= 0) return 1;
    if (ax == 0 && ay == 0)
        LogMessage("WARNING: no string width: ", std::string(chars, size_t(length)).c_str());
    if (PdfWriter.mode == kModeSVG) return SVGWrite_TextOut((const unsigned char *)chars, length);
    // Clip and color go before the test of textOpen, so that what they write precedes a new BT,
    // and a text object they might end is opened again below.
    PDFWrite_UpdateClip();
    PDFWrite_ColorOps(2);
    if (!PdfWriter.textOpen) {
        OpenText();
        if (!SelectCurrent()) return 1;
    } else if (!PdfWriter.font) {
        if (!SelectCurrent()) return 1;
    }
    // Takes glyph units to points: a font unit of 0.001 gives 72. With a font matrix scale of
    // 0.012 and a CTM scale of 1000/72, the product 0.1667 times 72 is the size 12.
    float f = kUnit / (GC.Font->FUnit != 0 ? GC.Font->FUnit : 0.001f);
    Matrix t = GC.CTM;
    Matrix_Concat(&t, &GC.FontMatrix);
    t.a *= f, t.b *= f, t.c *= f, t.d *= f;
    // The offset of the font matrix is in user space, not in glyph units, so it goes through the
    // CTM and is scaled by kUnit alone.
    float tx = GC.FontMatrix.tx, ty = GC.FontMatrix.ty;
    Matrix_DTransform(&GC.CTM, &tx, &ty);
    t.tx = tx * kUnit, t.ty = ty * kUnit;
    // The size goes to Tf, the rest of the matrix (none for upright text) to Tm.
    float size = std::sqrt(std::fabs(t.a * t.d - t.b * t.c));
    // A flat matrix gives 0 and a broken one NaN or infinity; size 1 keeps the divisions below
    // defined. The negated comparison catches NaN as well.
    if (!(size > 0) || !std::isfinite(size)) size = 1;
    t.a /= size, t.b /= size, t.c /= size, t.d /= size;
    int32_t out = PdfWriter.stream;
    if (!SameMatrix(t, PdfWriter.textMatrix)) {
        // Operators cannot stand inside a TJ array, so the run must be closed before Tm, and
        // likewise before Tf and Td below.
        PDFWrite_CloseRun();
        PdfWriter.textMatrix = t;
        const float values[6] = {t.a, t.b, t.c, t.d, t.tx, t.ty};
        for (float v : values)
            PDFWrite_RealBlank(out, v);
        Puts("Tm\n");
        // Tm also resets the line position, so the next Td counts from the origin of the new
        // matrix.
        PdfWriter.tdX = PdfWriter.tdY = PdfWriter.expectedX = PdfWriter.runY = 0;
    }
    if (PdfWriter.font != PdfWriter.tfFont || size != PdfWriter.tfSize) {
        PDFWrite_CloseRun();
        std::string &sizeText = PdfWriter.sizeText;
        // The text of the last size is kept, so going back and forth between fonts of one size
        // does not format the number again.
        if (size != PdfWriter.sizeOfText) sizeText = PDFWrite_RealText(PdfWriter.sizeOfText = size);
        char text[96] = "/F";
        char *end = std::to_chars(text + 2, text + 32, PdfWriter.font->resource).ptr;
        *end++ = ' ';
        // The cap of 48 characters makes the operator fit the buffer: at most 2 + 30 + 1 + 48 + 5
        // = 86 of 96 bytes. The 5 copied next include the terminating zero.
        memcpy(end, sizeText.data(), std::min<size_t>(sizeText.size(), 48));
        end += std::min<size_t>(sizeText.size(), 48);
        memcpy(end, " Tf\n", 5);
        Puts(text);
        PdfWriter.tfFont = PdfWriter.font, PdfWriter.tfSize = size;
    }
    float px, py;
    ToTextSpace(t, GC.CurrentX, GC.CurrentY, &px, &py);
    if (PdfWriter.runOpen) {
        if (std::fabs(PdfWriter.runY - py) < kSameLine &&
            std::fabs(PdfWriter.expectedX - px) <= kRunGap * size) {
            // TJ numbers are subtracted from the position, in thousandths of the size. At size 12,
            // with the reader at 100 and the string at 103, k is -250, which moves the reader 3 to
            // the right.
            long k = std::lround((PdfWriter.expectedX - px) * 1000 / size);
            if (std::labs(k) >= kRunDrift) {
                // The pending characters must be written first, or the number would come ahead of
                // glyphs it should follow.
                PDFWrite_FlushRunText();
                PDFWrite_Long(out, k);
                // Uses the rounded k, as the reader does. Drift too small for a number likewise
                // stays in expectedX, so small errors add up visibly and are corrected once they
                // reach kRunDrift.
                PdfWriter.expectedX -= float(k) * size / 1000;
            }
        } else {
            PDFWrite_CloseRun();
        }
    }
    // Also reached when the string did not fit the open run, which has just been closed above.
    if (!PdfWriter.runOpen) {
        // Td moves by whole thousandths, and the reader's point is kept, not the string's.
        float dx = std::round((px - PdfWriter.tdX) * 1000) / 1000;
        float dy = std::round((py - PdfWriter.tdY) * 1000) / 1000;
        char text[160];
        size_t n = 0;
        // A string that starts where the last Td led needs no new one, only the opening bracket.
        if (dx != 0 || dy != 0) {
            n = PDFWrite_ThousandthsChars(dx, text);
            text[n++] = ' ';
            n += PDFWrite_ThousandthsChars(dy, text + n);
            memcpy(text + n, " Td", 3);
            n += 3;
            PdfWriter.tdX += dx, PdfWriter.tdY += dy;
        }
        text[n++] = '[';
        PS_writebytes(out, text, n);
        PdfWriter.runOpen = true;
        // Starts from the rounded position the reader has, not from px, so that the rounding of Td
        // is not lost from the reckoning.
        PdfWriter.expectedX = PdfWriter.tdX;
        PdfWriter.runY = PdfWriter.tdY;
    }
    // Where a reader is after the string: past the widths it reads, when the font has them,
    // so that the next string's kerning number takes it to the string's own position.
    if (PdfWriter.font->hasWidths) {
        const float *widths = PdfWriter.font->readerWidths;
        for (int i = 0; i < length; ++i)
            PdfWriter.expectedX += widths[(unsigned char)chars[i]] * size;
    } else {
        // Without widths the end is predicted from the string's advance: it is turned into a
        // device distance, added to the current point and taken to text space.
        float dx = ax, dy = ay;
        Matrix_DTransform(&GC.CTM, &dx, &dy);
        float ex, ey;
        ToTextSpace(t, GC.CurrentX + dx, GC.CurrentY + dy, &ex, &ey);
        PdfWriter.expectedX = ex;
    }
    PDFWrite_TextChars((const unsigned char *)chars, length);
    return 1;
}

// Writes nothing for a font without an encoding. The /ToUnicode reference depends on cmap, so the
// CMaps must be made before the fonts are written.
void PDFWrite_EncodingKeys(int32_t out, const PdfEncodingRecord *encoding) {
    if (!encoding) return;
    PDFWrite_Puts(out, "/Encoding ");
    PDFWrite_Long(out, encoding->object);
    PDFWrite_Puts(out, " 0 R\n");
    if (encoding->cmap) {
        PDFWrite_Puts(out, "/ToUnicode ");
        PDFWrite_Long(out, encoding->cmap);
        PDFWrite_Puts(out, " 0 R\n");
    }
}

PSDict *PDFWrite_EmbeddingDict() {
    return EmbeddingDict;
}

// The dictionaries from the hook live inside this save level, so the maps must not be used after
// the restore. If the save or the hook fails, no CMaps are written and the fonts simply go
// without.
void PDFWrite_ToUnicodeCMaps() {
    int level = PS_save();
    if (level < 0) return;
    UnicodeMaps maps;
    if (PDFWrite_LoadUnicodeMaps(&maps))
        for (auto &encoding : PdfWriter.encodings)
            if (!encoding->cmap && !ReaderKnowsNames(maps, *encoding))
                WriteCMap(maps, encoding.get());
    (void)PS_restore(level, 1); // a refused restore logs why
}

// Used codes are read here, so all text must have been shown before.
void PDFWrite_WriteEncodings() {
    for (auto &encoding : PdfWriter.encodings)
        WriteEncoding(*encoding);
}

// Groups the records by name and program number, embeds one program for each group and writes a
// font object for each record in it. The records of a group differ in encoding.
void PDFWrite_WriteFonts() {
    LogMessage("PDFWrite: ", "Embed Fonts");
    if (PdfWriter.mode == kModeSVG) {
        WriteSvgFonts();
        return;
    }
    for (auto &font : PdfWriter.fonts)
        font->processed = false;
    for (auto &first : PdfWriter.fonts) {
        if (first->processed) continue;
        std::vector<PdfFontRecord *> instances;
        for (auto &other : PdfWriter.fonts) {
            if (other->processed || other->name != first->name ||
                other->keptNumber != first->keptNumber)
                continue;
            if (int(instances.size()) >= kMaxInstances) {
                LogMessage("PDFWrite WARNING: Too many instances of one font: ",
                           first->name.c_str());
                break;
            }
            other->processed = true;
            instances.push_back(other.get());
        }
        // Bitmap fonts are loaded one record at a time with that record's own codes and encoding;
        // PDFWrite_BitmapFont takes over when the load returns zero.
        if (first->bitmap) {
            for (PdfFontRecord *instance : instances) {
                EmbeddingDict = instance->dict;
                PdfDescriptor descriptor;
                if (!PDFWrite_LoadFont(instance, {instance->usedCodes}, {instance->encoding},
                                       &descriptor))
                    PDFWrite_BitmapFont(nullptr, *instance);
                EmbeddingDict = nullptr;
            }
            continue;
        }
        const std::string &name = first->name;
        bool embed = true, resident = false;
        size_t underscore = name.find('_');
        // For a name with an underscore only the prefix matters, and the standard names are not
        // tried. Fonts with the two MM prefixes are not embedded but are not resident either, so
        // they still get widths and a descriptor.
        if (underscore != std::string::npos) {
            std::string prefix = name.substr(0, underscore + 1);
            embed = prefix != "AdobeSerifMM_" && prefix != "AdobeSansMM_";
        } else if (PdfParams.embedStdFonts) {
            LogMessage("Embed SM: ", name.c_str());
        } else if (IsStandardFont(name)) {
            LogMessage("Resident SM: ", name.c_str());
            embed = false, resident = true;
        } else {
            LogMessage("Embed SM: ", name.c_str());
        }
        PdfDescriptor descriptor;
        PdfSubsetTag = 0;
        PDFWrite_NewFontName();
        int32_t fontFile = 0;
        if (embed && PdfParams.embedFonts) {
            std::vector<const uint8_t *> used;
            std::vector<PdfEncodingRecord *> encodings;
            for (PdfFontRecord *instance : instances) {
                used.push_back(instance->usedCodes);
                encodings.push_back(instance->encoding);
            }
            // The first record's dictionary can serve the whole group, since the records share
            // name and program number; the vectors tell the loader which codes of which encoding
            // are needed.
            EmbeddingDict = first->dict;
            fontFile = PDFWrite_LoadFont(first.get(), used, encodings, &descriptor);
            EmbeddingDict = nullptr;
        }
        // The mapped name is used only when a program was embedded; otherwise the font keeps its
        // plain name, by which a reader can look for it.
        std::string baseName = fontFile != 0 ? PDFWrite_MapFontName(name.c_str()) : name;
        if (PdfWriter.mode == kModePS && !fontFile && !resident) baseName = name;
        for (PdfFontRecord *instance : instances)
            WriteFontObject(*instance, baseName, resident, descriptor, fontFile);
    }
}
