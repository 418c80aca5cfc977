// Type 1 to TrueType and OpenType: the font's glyphs through the outline interpreter into
// glyf (or recompiled into a "CFF " table), and the tables that describe the font.
#include "fonts/truetype_internal.h"
#include "fonts/type1_internal.h"

#include "kernel/operands.h"
#include "tansyl/tansyl.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <unordered_map>

// Turns a Type 1 font dictionary into a TrueType or OpenType file. Convert_to_TTF checks the font,
// gathers names and blue zones and converts the glyphs before WriteTables runs, because the glyph
// step settles the font box, the glyph order and the glyph count that the other tables report. A
// Conversion carries the inputs and results of one run from step to step. The remaining state is
// global (MakeTTF, T1Outline, FontContext, OpenTypeNames and Converter), so runs must not overlap,
// and Converter has to be filled by the caller beforehand.
ConverterNames Converter;

namespace {

constexpr const char kStep[] = "Convert_to_TTF:";
constexpr int32_t kNotdefAdvance = 700;
constexpr int32_t kDefaultLowestRecPPEM = 3;
constexpr int32_t kBoldWeight = 500;
constexpr uint32_t kPostFormat2 = 0x00020000, kPostFormat3 = 0x00030000;
constexpr uint8_t kPrepProgram[] = {0xB8, 0x03, 0xFF, 0x85, 0xB8, 0x00,
                                    0x04, 0x8D, 0xB0, 0x01, 0x16, 0x18};

Type1FontContext FontContext;
Type1OpenType OpenTypeNames;

// The Unicode values of the StandardEncoding names (the published glyph list's, with the
// choices U+0020 space, U+002D hyphen, U+2215 fraction, U+2219 periodcentered, U+02C9
// macron), by code; 0 for the unused codes. Codes 32 to 126 are ASCII but for the quotes.
constexpr struct {
    uint8_t code;
    uint16_t unicode;
} kStandardUnicodes[] = {
    {39, 0x2019},  {96, 0x2018},  {161, 0x00A1}, {162, 0x00A2}, {163, 0x00A3}, {164, 0x2215},
    {165, 0x00A5}, {166, 0x0192}, {167, 0x00A7}, {168, 0x00A4}, {169, 0x0027}, {170, 0x201C},
    {171, 0x00AB}, {172, 0x2039}, {173, 0x203A}, {174, 0xFB01}, {175, 0xFB02}, {177, 0x2013},
    {178, 0x2020}, {179, 0x2021}, {180, 0x2219}, {182, 0x00B6}, {183, 0x2022}, {184, 0x201A},
    {185, 0x201E}, {186, 0x201D}, {187, 0x00BB}, {188, 0x2026}, {189, 0x2030}, {191, 0x00BF},
    {193, 0x0060}, {194, 0x00B4}, {195, 0x02C6}, {196, 0x02DC}, {197, 0x02C9}, {198, 0x02D8},
    {199, 0x02D9}, {200, 0x00A8}, {202, 0x02DA}, {203, 0x00B8}, {205, 0x02DD}, {206, 0x02DB},
    {207, 0x02C7}, {208, 0x2014}, {225, 0x00C6}, {227, 0x00AA}, {232, 0x0141}, {233, 0x00D8},
    {234, 0x0152}, {235, 0x00BA}, {241, 0x00E6}, {245, 0x0131}, {248, 0x0142}, {249, 0x00F8},
    {250, 0x0153}, {251, 0x00DF},
};

// The table is searched first because 39 and 96 lie in the ASCII range but stand for the curly
// quotes 0x2019 and 0x2018. Code 65 is not listed and gives 0x41; 176 is neither listed nor ASCII
// and gives 0.
uint16_t StandardUnicode(int code) {
    for (const auto &entry : kStandardUnicodes)
        if (entry.code == code) return entry.unicode;
    return code >= 32 && code <= 126 ? uint16_t(code) : 0;
}

PSObject *Get(PSDict *dict, const char *key) {
    return Lookup(dict, PS_nameid(key, kPSNameCopy));
}

// The text of a string or name, or fallback.
std::string TextOf(const PSObject *object, const char *fallback) {
    // The length comes from the object, not from a terminating zero.
    if (object && PS_type(*object) == kStringType)
        return std::string((const char *)object->value.string, object->length);
    if (object && PS_type(*object) == kNameType) return PS_nametext(object->value.name);
    return fallback;
}

// Leaves *value alone when the object is not a number, so callers must test the result before
// using it.
bool Number(const PSObject &object, double *value) {
    if (PS_type(object) == kIntegerType) {
        *value = object.value.integer;
    } else if (PS_type(object) == kRealType) {
        *value = object.value.real;
    } else {
        return false;
    }
    return true;
}

// An unset or empty setting gives the fallback, but text that does not start with a number gives
// 0, as strtol does.
int32_t Setting(const char *key, int32_t fallback) {
    const char *value = TNSValue("PS2TTF", key);
    return value && *value ? int32_t(strtol(value, nullptr, 10)) : fallback;
}

// The zones of one blue array: nullptr when fine, else the reason.
const char *AddZones(PSDict *priv, const char *key, bool firstIsBottom, const char *badType,
                     const char *badElement) {
    const PSObject *array = Get(priv, key);
    // A missing array is no error: the font just adds no zones of this kind.
    if (!array) return nullptr;
    if (!PS_isarray(*array)) return badType;
    // Takes the elements in pairs; an odd last one is ignored.
    for (uint16_t i = 0; i + 1 < array->length; i += 2) {
        double lower, upper;
        if (!Number(array->value.array[i], &lower) || !Number(array->value.array[i + 1], &upper))
            return badElement;
        // The first BlueValues pair is the baseline zone, a bottom zone, and later pairs are top
        // zones; OtherBlues holds bottom zones alone. In [-15 0 700 715] the pair at i = 0 gets
        // isTop 0 and the pair at i = 2 gets 1.
        int32_t isTop = firstIsBottom && i > 0;
        T1Outline.zones.push_back({GlyphUnits(upper), GlyphUnits(lower), isTop});
    }
    return nullptr;
}

// State of one conversion. The pointers own nothing: the font dictionary and the TTFFile must
// outlive it. Of the two character maps, codes serves a TrueType font with a single encoding, and
// uniMap serves Unicode pages and OpenType fonts.
struct Conversion {
    TTFFile *file;
    PSDict *font, *charStrings, *priv, *info;
    double matrix[6] = {};
    bool otf, symbol, unicodePages = false;
    std::string fontName, uniqueName, notice, version, style, fullName;
    // The position in this list is the glyph index, and post and GlyphIndexes rely on it, so a
    // glyph and its name must be added together and in the same order.
    std::vector<PSNameId> glyphNames;
    UniMap uniMap;
    int32_t codes[256] = {};
};

// The reason the font can't be converted, or nullptr.
const char *CheckFont(Conversion *c, const PSObject &font) {
    // The first check that fails decides the reason logged. Later steps use charStrings, priv and
    // info without testing them again.
    c->font = font.value.dict;
    const PSObject *charStrings = Get(c->font, "CharStrings");
    if (!charStrings || PS_type(*charStrings) != kDictType) return "No CharStrings";
    c->charStrings = charStrings->value.dict;
    const PSObject *priv = Get(c->font, "Private");
    if (!priv || PS_type(*priv) != kDictType) return "No Private";
    c->priv = priv->value.dict;
    const PSObject *matrix = Get(c->font, "FontMatrix");
    if (!matrix) return "No FontMatrix";
    if (!PS_isarray(*matrix)) return "Invalid FontMatrix";
    // Entries that are missing or not numbers count as 0 and do not refuse the font; a zero first
    // entry later leads to 1000 units per em and no slant.
    for (uint16_t i = 0; i < 6 && i < matrix->length; i++) {
        if (!Number(matrix->value.array[i], &c->matrix[i])) c->matrix[i] = 0;
    }
    const PSObject *subrs = Get(c->priv, "Subrs");
    if (!subrs || !PS_isarray(*subrs)) return "No Subrs";
    const PSObject *name = Get(c->font, "FontName");
    if (!name || (PS_type(*name) != kNameType && PS_type(*name) != kStringType))
        return "No FontName";
    c->fontName = TextOf(name, "");
    const PSObject *info = Get(c->font, "FontInfo");
    if (!info || PS_type(*info) != kDictType) return "No FontInfo";
    c->info = info->value.dict;
    // Tests presence alone: a FullName that is neither string nor name reads as empty text in
    // MakeNames.
    if (!Get(c->info, "FullName")) return "No FontInfo/FullName";
    return nullptr;
}

void MakeNames(Conversion *c) {
    const PSObject *unique = Get(c->priv, "UniqueID");
    // Without an integer UniqueID the font name, behind a fixed prefix, has to identify the font.
    c->uniqueName = unique && PS_type(*unique) == kIntegerType
                        ? std::to_string(unique->value.integer)
                        : "Tarnel:" + c->fontName;
    c->notice = TextOf(Get(c->info, "Notice"), "Unknown");
    c->version = TextOf(Get(c->info, "version"), "0.00");
    const std::string &family = Converter.family;
    std::string full = TextOf(Get(c->info, "FullName"), "");
    bool bold = Converter.weight >= kBoldWeight, italic = Converter.italicAngle != 0;
    // Keeps family, style and full name in agreement. For the family "Foo", the full name "Foo" is
    // Regular and "Foo Light" gives the style "Light". A full name that does not begin with the
    // family is replaced: weight 700 with a non-zero angle gives "Foo Bold Italic".
    if (full == family) {
        c->style = "Regular";
    } else if (full.size() > family.size() && full.compare(0, family.size(), family) == 0) {
        size_t start = family.size();
        // Skips blanks and control characters between family and style. The cast keeps bytes above
        // 127, negative where char is signed, from being skipped as well.
        while (start < full.size() && uint8_t(full[start]) < '!')
            start++;
        c->style = full.substr(start);
    } else {
        c->style = bold && italic ? "Bold Italic" : bold ? "Bold" : italic ? "Italic" : "Regular";
        full = family;
        if (bold || italic) full += " " + c->style;
        LogMessage("FullName=", full.c_str());
    }
    c->fullName = full;
}

// Zones and fuzz live in the global T1Outline, so both are set afresh and nothing of an earlier
// font remains. BlueValues come first and OtherBlues are appended.
const char *ReadZones(Conversion *c) {
    T1Outline.zones.clear();
    if (const char *bad = AddZones(c->priv, "BlueValues", true, "Invalid BlueValues type",
                                   "Invalid type in BlueValues array"))
        return bad;
    if (const char *bad = AddZones(c->priv, "OtherBlues", false, "Invalid OtherBlues type",
                                   "Invalid type in OtherBlues array"))
        return bad;
    // The Type 1 default, which holds when the font has no BlueFuzz or one of the wrong type. A
    // wrong type here only warns, while a bad blue array refuses the font.
    T1Outline.blueFuzz = 1;
    if (const PSObject *fuzz = Get(c->priv, "BlueFuzz")) {
        if (PS_type(*fuzz) == kIntegerType)
            T1Outline.blueFuzz = std::clamp(fuzz->value.integer, 0, kMaxGlyphCoordinate);
        else
            LogMessage("WARNING: Invalid BlueFuzz type in the font");
    }
    return nullptr;
}

// .notdef does not count as a name to convert: glyph 0 is made separately, and codes without a
// glyph point to it.
bool IsName(const PSObject &object, PSNameId notdef) {
    return PS_type(object) == kNameType && object.value.name != notdef;
}

// The glyph of one charstring, written with MakeTTF_Glyph.
int32_t ConvertGlyph(Conversion *c, int code, PSNameId name, const PSObject &charString) {
    if (MakeTTF.Trace & kTraceCharacters) {
        std::string text = "MakeTTF: Add code " + std::to_string(code) + " /";
        LogMessage(text.c_str(), PS_nametext(name));
    }
    T1OutlineState &s = T1Outline;
    // The outline state and the nesting depth are shared by all glyphs, so both are cleared before
    // the charstring runs; otherwise points, stems or width of the previous glyph would leak into
    // this one.
    s.reset();
    FontContext.nesting = 0;
    T1_CharPath(charString.value.string, charString.length);
    // Closes the last contour, in case the charstring left it open, before the point total is
    // taken.
    T1_CloseContour();
    // what OtherSubrs left on the operand stack
    if (ps::operand_count() > s.operandFloor) ps::pop_to(s.operandFloor);
    // The point total goes in as one extra entry after the contour ends, which is why the contour
    // count passed on is size - 1. The box of glyph 0 has the same layout: one contour of four
    // points is {3, 4}.
    s.ends.push_back(int32_t(s.points.size()));
    int32_t index = MakeTTF_Glyph(c->file, int(s.ends.size()) - 1, s.ends.data(), s.points.data(),
                                  s.hStems.data(), s.vStems.data(), RoundHalfAway(s.wx));
    // Has to stay paired with the MakeTTF_Glyph call, since names are matched to glyphs by
    // position.
    c->glyphNames.push_back(name);
    return index;
}

// The glyphs of one page of names into indexes (256 entries).
void ConvertPage(Conversion *c, const PSObject &page, int32_t *indexes) {
    PSNameId notdef = FontContext.notdefId;
    for (uint16_t slot = 0; slot < 256 && slot < page.length; slot++) {
        const PSObject &element = page.value.array[slot];
        indexes[slot] = 0;
        if (!IsName(element, notdef)) continue;
        bool met = false;
        // A name that stands twice on a page is converted once: with "space" at 32 and 160, slot
        // 160 copies the index of slot 32. The search covers this page alone, so the same name on
        // another page is converted again.
        for (uint16_t earlier = 0; earlier < slot && !met; earlier++) {
            const PSObject &e = page.value.array[earlier];
            if (PS_type(e) == kNameType && e.value.name == element.value.name) {
                indexes[slot] = indexes[earlier];
                met = true;
            }
        }
        if (met) continue;
        const PSObject *charString = Lookup(c->charStrings, element.value.name);
        // The slot keeps index 0, so a name without a usable charstring shows the box.
        if (!charString || PS_type(*charString) != kStringType) continue;
        indexes[slot] = ConvertGlyph(c, slot, element.value.name, *charString);
    }
}

void TrueTypeGlyphs(Conversion *c, const PSObject &encoding) {
    // glyph 0: a box
    GlyphPoint box[4] = {
        {1, 100, 100, -1, -1}, {1, 100, 600, -1, -1}, {1, 600, 600, -1, -1}, {1, 600, 100, -1, -1}};
    int32_t ends[2] = {3, 4};
    // Must come before the other glyphs, because index 0 is what unmapped codes show. Its name is
    // pushed at once to keep glyphNames in step.
    MakeTTF_Glyph(c->file, 1, ends, box, nullptr, nullptr, kNotdefAdvance);
    c->glyphNames.push_back(FontContext.notdefId);
    if (!c->unicodePages) {
        ConvertPage(c, encoding, c->codes);
    } else {
        for (uint16_t p = 0; p < 256; p++) {
            const PSObject &page = encoding.value.array[p];
            // Elements that are not arrays leave their page of the map null.
            if (!PS_isarray(page)) continue;
            c->uniMap[p] = std::make_unique<UniMapPage>();
            ConvertPage(c, page, c->uniMap[p]->data());
        }
    }
    // loca has one entry more than there are glyphs, and this last one is the end of glyf. It can
    // be written as 32 bits because LongLoca is on whenever TrueType outlines are made.
    TTF_PutU32(TTF_SlotTable(c->file, kTTFLoca, "loca"), c->file->slots[kTTFGlyf]->length);
}

// The glyph index of each glyph name.
std::unordered_map<uint32_t, int32_t> GlyphIndexes(const Conversion *c) {
    std::unordered_map<uint32_t, int32_t> indexes;
    for (size_t i = 0; i < c->glyphNames.size(); i++)
        indexes.emplace(c->glyphNames[i].index(), int32_t(i));
    return indexes;
}

// The high byte picks the page, made on first use, and the low byte the entry: 0xF041 goes to page
// 0xF0, entry 0x41. Setting a code again replaces its glyph.
void SetUnicode(UniMap *map, uint32_t code, int32_t glyph) {
    std::unique_ptr<UniMapPage> &page = (*map)[code >> 8];
    if (!page) page = std::make_unique<UniMapPage>();
    (*page)[code & 0xFF] = glyph;
}

// The OpenType character map: Unicode pages of glyph names, or for a single encoding the
// symbol area U+F000 + code, the codes below 32 and the Unicode value of each
// StandardEncoding name the font has.
void OpenTypeUniMap(Conversion *c, const PSObject &encoding) {
    LogMessage("PFB-OTF: ", "Make Encoding vector");
    std::unordered_map<uint32_t, int32_t> indexes = GlyphIndexes(c);
    auto glyph = [&](const PSObject &name) {
        // Elements that are not names, and names the font lacks, map to glyph 0.
        if (PS_type(name) != kNameType) return 0;
        auto found = indexes.find(name.value.name.index());
        return found == indexes.end() ? 0 : found->second;
    };
    if (c->unicodePages) {
        for (uint16_t p = 0; p < 256; p++) {
            const PSObject &page = encoding.value.array[p];
            if (!PS_isarray(page)) continue;
            uint16_t size = page.length;
            // A page has one entry for each low byte, so a longer array is cut after the message.
            if (size > 256) {
                LogFormat("ERROR-PFB-OTF: ", "Invalid size = %d of slot %d", size, p);
                size = 256;
            }
            c->uniMap[p] = std::make_unique<UniMapPage>();
            for (uint16_t slot = 0; slot < size; slot++)
                (*c->uniMap[p])[slot] = glyph(page.value.array[slot]);
        }
        return;
    }
    constexpr uint32_t kSymbolArea = 0xF000;
    for (uint16_t code = 0; code < 256 && code < encoding.length; code++) {
        int32_t index = glyph(encoding.value.array[code]);
        SetUnicode(&c->uniMap, kSymbolArea + code, index);
        // The loop below cannot reach these codes, as StandardUnicode gives 0 for them. They are
        // set only when they have a glyph, unlike the symbol area above.
        if (code < 32 && index) SetUnicode(&c->uniMap, code, index);
    }
    for (int code = 0; code < 256; code++) {
        uint16_t unicode = StandardUnicode(code);
        // Goes by glyph name, not by the code the font's own encoding gives it: a font that puts
        // "A" at code 200 still gets U+0041. Glyph 0 is left out, so missing characters stay
        // unmapped.
        auto found = indexes.find(FontContext.standardEncoding[code].index());
        if (unicode && found != indexes.end() && found->second > 0)
            SetUnicode(&c->uniMap, unicode, found->second);
    }
}

// The "CFF " table: every glyph recompiled into Type 2 and written by CFF_Write through a
// TTFTableEncode slot; hmtx and the glyph names in the CFF font's glyph order.
PSNameId Add_CFFTable(Conversion *c) {
    LogMessage("PFB-OTF: ", "Add_CFFTable begin");
    Type1OpenType &o = OpenTypeNames;
    // Starts from an empty record, so glyph order and box of an earlier run are gone.
    o = Type1OpenType();
    o.fullName = c->fullName;
    o.familyName = Converter.family;
    o.version = c->version;
    o.weight = Converter.weight;
    o.disableForceBold = MakeTTF.DisableForceBold;
    int32_t box[4] = {MakeTTF.xMin, MakeTTF.yMin, MakeTTF.xMax, MakeTTF.yMax};
    const PSObject *fontBBox = Get(c->font, "FontBBox");
    double v[4];
    // Takes FontBBox only when it is an array of exactly four numbers; otherwise the start is the
    // inverted box that resetBox set.
    if (fontBBox && PS_isarray(*fontBBox) && fontBBox->length == 4 &&
        Number(fontBBox->value.array[0], &v[0]) && Number(fontBBox->value.array[1], &v[1]) &&
        Number(fontBBox->value.array[2], &v[2]) && Number(fontBBox->value.array[3], &v[3])) {
        for (int i = 0; i < 4; i++)
            box[i] = TruncToInt(v[i]);
    }
    // box keeps the starting values, so the comparison after the rebuild can tell whether o.bbox
    // was changed.
    std::copy(box, box + 4, o.bbox);
    int32_t slot;
    if (TTFTableEncode_Open("CFF ", c->file, &slot)) {
        LogMessage("ERROR: ", "Can't create TTF Table creation filter");
        return PSErr.limitcheck;
    }
    TTFTable *hmtx = TTF_SlotTable(c->file, kTTFHmtx, "hmtx");
    Type1FontContext &t = FontContext;
    t.rebuild = t.compressFonts = true;
    t.openType = &o;
    t.outputCapacity = kType1OpenTypeOutputBufferSize;
    Type1_ResetRebuild(&t);
    // Metrics are kept by name key because the glyphs are rebuilt in dictionary order, while hmtx
    // must follow the order of the CFF font, which is read after CFF_Write.
    std::unordered_map<int32_t, std::pair<int32_t, int32_t>> metrics; // advance, side bearing
    auto rebuild = [&](int32_t index) {
        int32_t key = t.charStrings->entries[index].key;
        // insert fails for a key already in the set, so .notdef, rebuilt first, is not rebuilt
        // when the loop below meets it.
        if (!t.used.glyphs.insert(key)) return;
        // Clears the metrics of the previous glyph, so that they can't be recorded for this one.
        t.wx = t.sbx = 0;
        RecomputeGlyphToT2(&t, index);
        metrics[key] = {t.wx, t.sbx};
    };
    // Taken ahead of the others because glyph 0 of a CFF font has to be .notdef.
    int32_t notdef = PS_known(t.charStrings, PS_namekey(t.notdefId));
    if (notdef < 0)
        LogMessage("WARNING: ", "There is no `.notdef' glyph");
    else
        rebuild(notdef);
    for (int16_t i = 0; i < t.charStrings->count; i++)
        rebuild(i);
    // Works on the rebuilt glyphs, so it has to wait until the last one is done.
    EncipherRebuiltGlyphs(&t);
    if (!std::equal(box, box + 4, o.bbox)) {
        LogFormat("WARNING: Fixed FontBBox: ", "[%d %d %d %d] -> [%d %d %d %d]", box[0], box[1],
                  box[2], box[3], o.bbox[0], o.bbox[1], o.bbox[2], o.bbox[3]);
    }
    // head and OS/2 hold 16-bit values
    int32_t *font[4] = {&MakeTTF.xMin, &MakeTTF.yMin, &MakeTTF.xMax, &MakeTTF.yMax};
    for (int i = 0; i < 4; i++)
        *font[i] = std::clamp(o.bbox[i], -kMaxGlyphCoordinate, kMaxGlyphCoordinate);
    if (!Type1_UseRebuilt(&t)) {
        (void)PS_closefile(slot); // our open slot: can't fail
        return PSErr.VMerror;
    }
    CFF_Write(&t, slot);
    (void)PS_closefile(slot); // our open slot: can't fail
    t.openType = nullptr;
    c->glyphNames = o.glyphOrder;
    for (PSNameId name : c->glyphNames) {
        // A name without recorded metrics gets 0 and 0, so hmtx still has one entry per glyph.
        // hhea depends on that, as it reports the glyph count as numberOfHMetrics.
        std::pair<int32_t, int32_t> m = metrics[PS_namekey(name)];
        if (hmtx) {
            TTF_PutU16(hmtx, uint32_t(m.first));
            TTF_PutS16(hmtx, m.second);
        }
    }
    MakeTTF.MaxpValues[kMaxpNumGlyphs] = uint16_t(c->glyphNames.size());
    LogMessage("PFB-OTF: ", "Add_CFFTable End");
    return 0;
}

void WriteOS2(Conversion *c) {
    TTFTable *os2 = TTF_SlotTable(c->file, kTTFOS2, "OS/2");
    if (!os2) return;
    bool bold = Converter.weight >= kBoldWeight, italic = Converter.italicAngle != 0;
    // The version decides the length: version 1 ends after the two code page words, and version 2
    // needs the five fields written at the end for OpenType. Both places must change together.
    TTF_PutU16(os2, c->otf ? 2 : 1);
    TTF_PutS16(os2, 500); // xAvgCharWidth
    TTF_PutU16(os2, uint32_t(Converter.weight));
    TTF_PutU16(os2, 5);         // usWidthClass
    TTF_PutU16(os2, 0);         // fsType
    for (int i = 0; i < 8; i++) // subscript and superscript sizes and offsets
        TTF_PutS16(os2, 500);
    TTF_PutS16(os2, 35);  // yStrikeoutSize
    TTF_PutS16(os2, 350); // yStrikeoutPosition
    TTF_PutS16(os2, 0);   // sFamilyClass
    const uint8_t panose[10] = {2, 11, 5, 1, 1, 1, 1, 1, 1, 1};
    TTF_PutBytes(os2, panose, sizeof panose);
    for (uint32_t range : {0u, 0x10000000u, 0u, 0u})
        TTF_PutU32(os2, range);
    TTF_PutBytes(os2, " ROQ", 4);
    // Bit 5 is bold, bit 0 italic and bit 6 regular, which excludes the other two: bold italic is
    // 33 and plain 64. The same two tests set macStyle in head, and the two fields must agree.
    TTF_PutU16(os2, bold || italic ? (bold ? 32 : 0) + (italic ? 1 : 0) : 64);
    uint32_t first = 0, last = 255;
    if (c->symbol) {
        // For OpenType this is the symbol area that OpenTypeUniMap fills, U+F000 + code.
        first = c->otf ? 0xF000 : 0xF020;
        last = c->otf ? 0xF0FF : 0xF11F;
    }
    TTF_PutU16(os2, first);
    TTF_PutU16(os2, last);
    TTF_PutS16(os2, MakeTTF.yMax); // sTypoAscender
    TTF_PutS16(os2, MakeTTF.yMin); // sTypoDescender
    TTF_PutS16(os2, 0);            // sTypoLineGap
    TTF_PutU16(os2, uint32_t(MakeTTF.yMax));
    // This descent is counted downwards as an unsigned number: yMin = -250 is stored as 250, and a
    // box that stays above the baseline gives 0 instead of a wrapped value.
    TTF_PutU16(os2, MakeTTF.yMin < 0 ? uint32_t(-MakeTTF.yMin) : 0);
    // Bit 31 marks a symbol font, bit 0 the Latin 1 code page.
    TTF_PutU32(os2, c->symbol ? 0x80000000u : 1u);
    TTF_PutU32(os2, 0);
    if (c->otf) {
        TTF_PutS16(os2, 500);    // sxHeight
        TTF_PutS16(os2, 700);    // sCapHeight
        TTF_PutU16(os2, 0);      // usDefaultChar
        TTF_PutU16(os2, 0xF020); // usBreakChar
        TTF_PutU16(os2, 0);      // usMaxContext
    }
}

void WritePost(Conversion *c) {
    TTFTable *post = TTF_SlotTable(c->file, kTTFPost, "post");
    if (!post) return;
    // Format 3 carries no glyph names, since the CFF table has them; format 2 adds the name list
    // below.
    TTF_PutU32(post, c->otf ? kPostFormat3 : kPostFormat2);
    TTF_PutU32(post, uint32_t(Converter.italicAngle)); // 16.16 as given
    TTF_PutS16(post, -25);
    TTF_PutS16(post, 10);
    for (int i = 0; i < 5; i++) // isFixedPitch, the memory fields
        TTF_PutU32(post, 0);
    if (c->otf) return;
    TTF_PutU16(post, uint32_t(c->glyphNames.size()));
    // Indexes below 258 mean the standard Macintosh names, so 258 + i points to string i of this
    // table. Glyph 0 gets 258, glyph 1 gets 259, and the strings must follow in the same order.
    for (size_t i = 0; i < c->glyphNames.size(); i++)
        TTF_PutU16(post, uint32_t(258 + i));
    for (PSNameId name : c->glyphNames) {
        const char *text = PS_nametext(name);
        // The length is stored in one byte, so longer names are cut to 255 characters.
        size_t length = std::min<size_t>(strlen(text), 255);
        TTF_PutByte(post, int(length));
        TTF_PutBytes(post, text, length);
    }
}

void WriteTables(Conversion *c, int32_t slot) {
    LogMessage(kStep, "Write out header");
    bool bold = Converter.weight >= kBoldWeight, italic = Converter.italicAngle != 0;
    // The 0.1 makes up for rounding before the fraction is cut off: an inverse of 999.99995 gives
    // 1000, not 999. A zero first entry would divide by zero and gives 1000.
    int32_t unitsPerEm = c->matrix[0] != 0 ? int32_t(1 / c->matrix[0] + 0.1) : 1000;
    HeadValues head = {0x00010000,
                       3,
                       uint16_t(unitsPerEm),
                       int16_t(MakeTTF.xMin),
                       int16_t(MakeTTF.yMin),
                       int16_t(MakeTTF.xMax),
                       int16_t(MakeTTF.yMax),
                       uint16_t((bold ? 1 : 0) | (italic ? 2 : 0)),
                       uint16_t(Setting("lowestRecPPEM", kDefaultLowestRecPPEM)),
                       2,
                       int16_t(MakeTTF.LongLoca ? 1 : 0)};
    MakeTTF_Head(c->file, head, 0);
    LogMessage(kStep, "Well, hhea");
    LogMessage(kStep, "Fabricate names");
    const std::string texts[8] = {c->notice,   Converter.family, c->style,    c->uniqueName,
                                  c->fullName, c->version,       c->fontName, "Unknown"};
    // Two platforms with eight names fill the 16 records that MakeTTF_Name allows; one more name
    // would be refused. Platform outside and ID inside gives the sorted order the table needs.
    for (int platform : {1, 3}) {
        for (int id = 0; id < 8; id++) {
            MakeTTF_Name(c->file, platform, platform == 3 ? 1 : 0, platform == 3 ? 1033 : 0, id,
                         texts[id].data(), int32_t(texts[id].size()));
        }
    }
    LogMessage(kStep, "Make hhea");
    // Holds the final count only because the glyphs are converted before this function runs.
    uint16_t glyphs = MakeTTF.MaxpValues[kMaxpNumGlyphs];
    MakeTTF_Hhea(c->file, {1000, 0, int16_t(unitsPerEm), 1029, -44, -55, 1009, 1, 0, glyphs});
    LogMessage(kStep, "Make maxp");
    MakeTTF_Maxp(c->file, MakeTTF.MaxpValues);
    LogMessage(kStep, "Make cmap");
    // OpenType fonts have their map in uniMap even for a single encoding; codes is filled just for
    // TrueType with a single encoding.
    if (c->unicodePages || c->otf)
        MakeTTF_UnicodeCmap(c->file, c->uniMap);
    else
        MakeTTF_Cmap(c->file, c->codes, c->symbol);
    LogMessage(kStep, "Make OS/2");
    WriteOS2(c);
    LogMessage(kStep, "Make post");
    WritePost(c);
    // prep, cvt and fpgm belong to TrueType instructions, which CFF outlines don't use.
    if (!c->otf) {
        TTFTable *prep = TTF_SlotTable(c->file, kTTFPrep, "prep");
        if (prep) TTF_PutBytes(prep, kPrepProgram, sizeof kPrepProgram);
        TTFTable *cvt = TTF_SlotTable(c->file, kTTFCvt, "cvt ");
        // TTF_CvtIndex hands out positions in this list, so the values must be written in the
        // order they were collected.
        for (uint16_t value : MakeTTF.CvtValues)
            if (cvt) TTF_PutU16(cvt, value);
        if (!MakeTTF_Gasp(c->file)) {
            if (TTFTable *init = TTF_AddTable("init", c->file)) TTF_PutU32(init, 0);
        }
        TTF_SlotTable(c->file, kTTFFpgm, "fpgm");
    }
    // Has to be last: it sorts, pads and sums the tables registered so far, and whatever came
    // later would not reach the file.
    MakeTTF_Write(c->file, slot);
    LogMessage("MakeTTF: ", "free GlyfName");
    LogMessage("MakeTTF: ", "free UniMap's");
    LogMessage("MakeTTF: ", "The End");
}

PSNameId Inconsistent(const char *reason) {
    LogMessage("Convert to TTF ERROR: Inconsistent font: ", reason);
    return PSErr.invalidfont;
}

} // namespace

// Sets the global switches first, then checks the font, then converts. A font refused by the
// checks leaves the output untouched, as writing starts at the end of WriteTables. The TTFFile
// belongs to this function, so an early return frees its tables.
PSNameId Convert_to_TTF(const PSObject &font, const PSObject &encoding, PSFileSlot *out,
                        bool symbol) {
    const char *label = out->label ? out->label : "";
    const char *dot = strrchr(label, '.');
    // Looks at the text after the last dot without regard to case, so "Font.OTF" counts; a label
    // without a dot means TrueType. TTF_NewFile and MakeTTF_Maxp read this flag, so it must be set
    // before them.
    MakeTTF.OTF = dot && strcasecmp(dot + 1, "otf") == 0;
    if (MakeTTF.OTF) LogMessage(" Generating OpenType (OTF) font file.");
    MakeTTF.LongLoca = !MakeTTF.OTF;
    MakeTTF.ProcessHints = Setting("ProcessHints", 1);
    MakeTTF.DisableForceBold = Setting("DisableForceBold", 1) != 0;

    Conversion c = {};
    c.otf = MakeTTF.OTF;
    c.symbol = symbol;
    if (PS_type(font) != kDictType) return Inconsistent("No CharStrings");
    if (const char *reason = CheckFont(&c, font)) return Inconsistent(reason);
    // The horizontal shear per unit of height: [0.001 0 0.0002 0.001 0 0] gives 0.2. Without a
    // usable first entry there is no slant.
    T1Outline.slant = c.matrix[2] != 0 && c.matrix[0] != 0 ? float(c.matrix[2] / c.matrix[0]) : 0;
    MakeNames(&c);
    if (const char *reason = ReadZones(&c)) return Inconsistent(reason);
    if (!Type1_OpenFont(&FontContext, &font)) return Inconsistent("No CharStrings");
    T1Outline.font = &FontContext;

    std::unique_ptr<TTFFile> file = TTF_NewFile();
    if (!file) return PSErr.VMerror;
    c.file = file.get();
    const uint16_t maxp[kMaxpValueCount] = {0, 0, 0, 0, 0, 1, 0, 101, 102, 3, 104, 3, 1, 1};
    // These values, the font box and the control values are global and gather results during a
    // run, so they are reset before the first glyph.
    std::copy(maxp, maxp + kMaxpValueCount, MakeTTF.MaxpValues);
    MakeTTF.resetBox();
    MakeTTF.CvtValues.clear();
    for (uint16_t i = 0; i < 256 && i < encoding.length; i++)
        c.unicodePages |= PS_isarray(encoding.value.array[i]);

    if (c.otf) {
        if (PSNameId error = Add_CFFTable(&c)) return error;
        // Needs glyphNames in the order of the CFF font, so it follows Add_CFFTable. The TrueType
        // branch fills its map while converting the glyphs.
        OpenTypeUniMap(&c, encoding);
    } else {
        TrueTypeGlyphs(&c, encoding);
    }
    WriteTables(&c, PS_slotindex(out));
    return 0;
}
