// Font embedding: the font program through PDF.LoadFont, Type 1 subsets (Type 1 text or
// CFF), TrueType fonts from their sfnts, the descriptor values and the subset-tagged names.
#include "fonts/type1.h"
#include "kernel/operands.h"
#include "writer/writer_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <zlib.h>

// Turns one font into an embedded font program and reports it as an object number, or as zero when
// nothing was embedded. PDFWrite_LoadFont lets the PDF.LoadFont hook leave a font dictionary on
// the operand stack, branches on its FontType and undoes the hook's work with a save and restore.
// Type 1 fonts are cut down to the glyphs in use, Type 42 fonts go out whole, and bitmap Type 3
// fonts are handed on. PdfSubsetTag is shared with PDFWrite_MapFontName, which puts a prefix
// before names while it is non-zero, so it has to be set before a name is mapped.
uint32_t PdfSubsetTag = 0;

namespace {

// The comma expressions store the number and yield true; with any other type *value stays unset,
// so callers must test the result first.
bool Number(const PSObject &o, float *value) {
    if (PS_type(o) == kIntegerType) return *value = float(o.value.integer), true;
    if (PS_type(o) == kRealType) return *value = o.value.real, true;
    return false;
}

void Inconsistent(const char *reason) {
    LogMessage("WARNING: Inconsistent font: ", reason);
}

// StdVW or StdHW of Private: a number or the first element of an array.
void ReadStem(PSDict *privateDict, const char *key, int32_t *stem) {
    const PSObject *value = Dict_Value(privateDict, key);
    std::string missed = std::string("WARNING: missed ") + key + " in font";
    std::string invalid = std::string("WARNING: Insvalid type of ") + key + " in font";
    if (!value) {
        LogMessage(missed.c_str());
        return;
    }
    // [85 90] gives 85. An empty array stays the object under test, so Number refuses it and the
    // invalid-type message is logged; on each failure *stem keeps what the caller put there.
    const PSObject *number = value;
    if (PS_isarray(*value) && value->length > 0) number = &value->value.array[0];
    float v;
    if (!Number(*number, &v)) {
        LogMessage(invalid.c_str());
        return;
    }
    *stem = int32_t(v);
}

void ReadBBox(PSDict *dict, const char *name, PdfDescriptor *descriptor) {
    int32_t at = PS_known(dict, PS_namekey(PS_nameid("FontBBox", kPSNameKeep)));
    if (at < 0) {
        LogMessage("Missing FontBBox in font:", name);
        return;
    }
    PSObject &box = dict->entries[at].value;
    if (!PS_isarray(box) || box.length != 4) {
        LogMessage("Invalid type or size of FontBBox in font:", name);
        return;
    }
    // box refers to the entry in the dictionary, so the flag changes in the font that is written
    // later and not in a copy.
    box.flags |= kPSExecutable;
    // Gathered apart from the descriptor, so a bad element can't leave it half filled. A box of
    // [-168 -218 1000 898] gives ascent 898 and descent -218.
    float values[4];
    for (int i = 0; i < 4; ++i) {
        if (!Number(box.value.array[i], &values[i])) {
            LogMessage("Invalid type of value in FontBBox in font:", name);
            return;
        }
    }
    memcpy(descriptor->bbox, values, sizeof values);
    descriptor->ascent = int32_t(values[3]);
    descriptor->descent = int32_t(values[1]);
}

// Whether Type 1 fonts are embedded as CFF: asked for, and only in PDF, whose readers take
// them (PostScript and SVG get the Type 1 program and outlines).
bool CffFonts() {
    return PdfParams.compressFonts && PdfWriter.mode == kModePDF;
}

// Writes the buffered font program as the font file stream; its object number.
int32_t WriteFontFile(const std::string &data, const std::string &keys) {
    int32_t number = PDFWrite_NewObject();
    PDFWrite_StreamObject(number, data, keys);
    return number;
}

// used and encodings run in parallel: used[n] has a flag for each of 256 codes, and encodings[n]
// may be null, which means the font's own Encoding. The result is 0 on failure, 1 in PostScript,
// where the program has no object, the object number for Type 1 text, and the negated number for
// CFF.
int32_t EmbedType1(PSObject font, PdfFontRecord *record, const std::vector<const uint8_t *> &used,
                   const std::vector<PdfEncodingRecord *> &encodings, PdfDescriptor *descriptor) {
    PSDict *dict = font.value.dict;
    bool recompile = PdfParams.recomputeCS || CffFonts();
    // Cleared first, so a font that fails early doesn't leave the tag of the one before it.
    PdfSubsetTag = 0;
    // These three entries together mark a multiple master font, whose charstrings are always
    // rebuilt.
    if (Dict_Value(dict, "WeightVector") && Dict_Value(dict, "Blend") && Dict_Value(dict, "$Blend"))
        recompile = true;
    const PSObject *fontName = Dict_Value(dict, "FontName");
    if (!fontName || PS_type(*fontName) != kNameType) {
        Inconsistent("No FontName");
        return 0;
    }
    auto context = std::make_unique<Type1FontContext>();
    Type1FontContext &c = *context;
    if (!Type1_OpenFont(&c, &font)) return 0;
    ReadBBox(dict, record->name.c_str(), descriptor);
    ReadStem(c.privateDict, "StdVW", &descriptor->stemV);
    ReadStem(c.privateDict, "StdHW", &descriptor->stemH);
    c.outputMode = PdfWriter.mode == kModePS ? kType1OutputPostScript : kType1OutputPDF;
    c.rebuild = recompile;
    c.compressFonts = CffFonts();
    Type1_ResetRebuild(&c);
    // The checksum runs over the names of the glyphs taken, in the order the codes reach them, so
    // equal subsets met in the same order get the same tag. Outlines play no part in it.
    uint32_t crc = uint32_t(crc32(0, nullptr, 0));
    for (size_t n = 0; n < used.size(); ++n) {
        for (int code = 0; code < 256; ++code) {
            if (!used[n][code]) continue;
            PSNameId glyph = 0;
            if (encodings[n]) {
                glyph = encodings[n]->names[code];
            } else if (PS_isarray(c.encoding) && code < c.encoding.length &&
                       PS_type(c.encoding.value.array[code]) == kNameType) {
                glyph = c.encoding.value.array[code].value.name;
                c.used.encoding[code] = true;
            }
            // A glyph reached through a second code or encoding is already in the used set and
            // must not enter the checksum twice.
            if (!glyph || c.used.glyphs.count(PS_namekey(glyph))) continue;
            // Names without a charstring are neither marked nor counted.
            if (PS_known(c.charStrings, PS_namekey(glyph)) < 0) continue;
            const char *text = PS_nametext(glyph);
            crc = uint32_t(crc32(crc, (const Bytef *)text, uInt(strlen(text))));
            Type1_MarkGlyph(&c, glyph);
        }
    }
    // SVG leaves before a tag is made, so PdfSubsetTag stays 0 and names get no prefix.
    if (PdfWriter.mode == kModeSVG) return SVGWrite_DumpFont(c, *record);
    // Marked after the loop, so .notdef is kept in each subset without changing the checksum.
    Type1_MarkGlyph(&c, c.notdefId);
    // A font made inside a save level has a tag of its own beside a font of its name.
    if (record->keptNumber) {
        std::string number = std::to_string(record->keptNumber);
        crc = uint32_t(crc32(crc, (const Bytef *)number.data(), uInt(number.size())));
    }
    // Zero means no tag, hence the 1 in its place. The tag is spelled as base 26 digits, lowest
    // first: 28 gives C, B and then four times A, so the prefix is CBAAAA+.
    PdfSubsetTag = crc ? crc : 1;
    // Has to follow the tag, which the mapping reads. The mapping keeps its last result by name
    // alone until PDFWrite_NewFontName is called.
    const char *mapped = PDFWrite_MapFontName(record->name.c_str());
    PSObject newName = PS_makename(PS_nameid(mapped, kPSNameCopy), false);
    // the font's dictionary grows; an overflow logs
    (void)PS_def(dict, PS_namekey(PS_nameid("FontName", kPSNameKeep)), &newName);
    // Either the rebuilt charstrings take the place of the font's own, or the font keeps its
    // charstrings and only its Subrs are trimmed.
    if (recompile) {
        if (!Type1_UseRebuilt(&c)) {
            Inconsistent("STRANGE No CharStrings");
            return 0;
        }
    } else {
        Type1_TrimSubrs(&c);
    }
    bool cff = CffFonts();
    // Type 1 text stays plain, since Length2 below is worked out from the size of the data and
    // deflated bytes would spoil it.
    bool compress = cff && PdfParams.compression > 0;
    int32_t buffer;
    if (PSNameId error = PDFWrite_OpenBuffer(&buffer)) {
        (void)PS_handleerror(error); // reported; the font is not embedded
        return 0;
    }
    int32_t length1 = 0;
    if (cff) {
        CFF_Write(&c, buffer);
    } else {
        length1 = Dump_Font(&c, buffer);
    }
    std::string data = PDFWrite_CloseBuffer(buffer, compress);
    // The program goes straight into the document, so the 1 returned means success and is no
    // object number.
    if (PdfWriter.mode == kModePS) {
        PS_writebytes(PdfWriter.document, data.data(), data.size());
        descriptor->fileKey = "PSFont";
        return 1;
    }
    std::string keys;
    if (cff) {
        keys = "\n/Subtype /Type1C";
        if (compress) keys += kFlateKeys;
        descriptor->fileKey = "FontFile3";
        // The minus sign tells the caller that the object holds CFF.
        return -WriteFontFile(data, keys);
    }
    // With 5000 bytes in all and length1 at 1200, Length2 is 3800. Length3 is 0 because no closing
    // block of zeros is counted.
    keys = "\n/Length1 " + std::to_string(length1) + "\n/Length2 " +
           std::to_string(int64_t(data.size()) - length1) + "\n/Length3 0";
    descriptor->fileKey = "FontFile";
    return WriteFontFile(data, keys);
}

// PostScript output: the Type 42 font defined under the name it is stored under.
void DefineType42(PSDict *dict, const char *name) {
    int32_t out = PdfWriter.document;
    std::string stored = PDFWrite_MapFontName(name);
    // The first name is the key that definefont takes, the second the FontName entry; both must be
    // the mapped name.
    PDFWrite_Name(out, stored.c_str());
    PDFWrite_Puts(out, " <<\n/FontName ");
    PDFWrite_Name(out, stored.c_str());
    for (const char *key :
         {"FontType", "PaintType", "FontMatrix", "FontBBox", "Encoding", "CharStrings", "sfnts"}) {
        const PSObject *value = Dict_Value(dict, key);
        if (!value) continue;
        // The values go out as PostScript source, where executable ones would run when the
        // document is read.
        if (!PDFWrite_InertValue(*value, true)) {
            LogMessage("PDFWrite WARNING: A font value that would run is left out: ", key);
            continue;
        }
        PDFWrite_Puts(out, "\n/");
        PDFWrite_Puts(out, key);
        PDFWrite_Puts(out, " ");
        PDFWrite_Object(value, out);
    }
    PDFWrite_Puts(out, "\n>> definefont pop\n");
}

int32_t EmbedTrueType(PSDict *dict, const char *name, PdfDescriptor *descriptor) {
    // The font is embedded whole, so its name must not carry a subset tag.
    PdfSubsetTag = 0;
    const PSObject *sfnts = Dict_Value(dict, "sfnts");
    if (!sfnts) return Inconsistent("No sfnts"), 0;
    if (!PS_isarray(*sfnts)) return Inconsistent("Invalif type of sfnts"), 0;
    if (!Dict_Value(dict, "Encoding")) return Inconsistent("No Encoding"), 0;
    if (PdfWriter.mode == kModePS) {
        DefineType42(dict, name);
        descriptor->fileKey = "PSFont";
        return 1;
    }
    std::string data;
    // The strings of sfnts are consecutive pieces of one TrueType file and are joined in array
    // order.
    for (uint16_t i = 0; i < sfnts->length; ++i) {
        const PSObject &part = sfnts->value.array[i];
        if (PS_type(part) != kStringType) {
            LogMessage("ERROR: invalid type of sfnts component.");
            continue;
        }
        data.append((const char *)part.value.string, part.length);
    }
    bool compress = PdfParams.compression > 0;
    std::string stream = compress ? PDFWrite_Deflate(data) : data;
    // Length1 is the size before compression: 60000 bytes deflated to 35000 still give 60000.
    std::string keys = "\n/Length1 " + std::to_string(data.size());
    if (compress) keys += kFlateKeys;
    descriptor->fileKey = "FontFile2";
    return WriteFontFile(stream, keys);
}

} // namespace

int32_t PDFWrite_LoadFont(PdfFontRecord *record, const std::vector<const uint8_t *> &used,
                          const std::vector<PdfEncodingRecord *> &encodings,
                          PdfDescriptor *descriptor) {
    descriptor->fileKey = "FontFile";
    // The restore at the end takes back what the hook and the embedding changed in the
    // interpreter, such as the new FontName.
    int level = PS_save();
    if (level < 0) return 0;
    // Taken before the name is pushed, so that whatever the hook leaves above it can be counted
    // and removed.
    int32_t depth = ps::operand_count();
    int32_t result = 0;
    const char *reason = nullptr;
    PSNameId error = ps::push_name(PS_nameid(record->fontName.c_str(), kPSNameCopy), false);
    if (!error) error = PDFWrite_RunHook("PDF.LoadFont");
    if (error || ps::operand_count() <= depth) {
        reason = "Can't load font";
    } else if (PS_type(ps::operand(0)) != kDictType) {
        reason = "Not a dictionary";
    } else {
        PSObject font = ps::operand(0);
        // The font is on top; an operand below it, if the hook left one, should be the file name
        // string. Another type is only logged.
        if (ps::operand_count() > depth + 1 && PS_type(ps::operand(1)) != kStringType)
            LogMessage("PDFWrite WARNING: Unknown file name, assume: ",
                       (record->name + (CffFonts() ? ".cff" : ".pfa")).c_str());
        const PSObject *type = Dict_Value(font.value.dict, "FontType");
        if (!type) {
            reason = "Unknown font type";
        } else if (PS_type(*type) != kIntegerType) {
            reason = "Invalid type of Type entry";
        } else if (type->value.integer == 1) {
            result = EmbedType1(font, record, used, encodings, descriptor);
        } else if (type->value.integer == 3 && record->bitmap) {
            PDFWrite_BitmapFont(font.value.dict, *record);
            result = 1;
        } else if (type->value.integer == 42) {
            // A Type 3 font that isn't a bitmap record falls through to the unsupported case,
            // which logs and keeps result at 0.
            result = EmbedTrueType(font.value.dict, record->name.c_str(), descriptor);
        } else {
            LogMessage("ERROR: Unsupported Font Type = ",
                       std::to_string(type->value.integer).c_str());
        }
    }
    // The operands go first, because a restore is refused while the stack holds composite objects
    // newer than the save.
    if (ps::operand_count() > depth) ps::pop_to(depth);
    (void)PS_restore(level, 1); // a refused restore logs why
    if (reason) Inconsistent(reason);
    return result;
}
