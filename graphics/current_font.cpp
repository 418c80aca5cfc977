// The current font: FontID records made by makefontID, setfont, currentfont, rootfont,
// currentfontdict, .app.setfont and the character maps of device fonts.
#include "graphics/gstate.h"
#include "graphics/matrix.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "graphics/text.h"
#include "graphics/text_internal.h"
#include "kernel/kernel.h"
#include "platform/system_fonts.h"

#include <cstring>
#include <string>

namespace {

// Builds FontID records from font dictionaries and keeps the graphics state's font in step with
// the operators that set, query or remap it. MakeFontID fills a record according to its kind;
// PS_setfont later finds that record under the dictionary's FID key. A font set through a
// dictionary leaves GC.FontDict filled, while one set as a bare FontID through Font_SetCurrent
// leaves it null, and CurrentFont then makes up a dictionary with the matrix in use. Both ways of
// setting raise FontChanged when they store a new font.
constexpr float kDefaultFUnit = 0.001f;
// MakeFontID copies these in before DeviceOperands runs, so fields that the operands don't reach
// keep these values.
constexpr int32_t kDeviceDefaults[kDeviceFontFields] = {0, 400, 0, 1, 0, 0x31, 0, 0};
constexpr int kMatrixSize = 6;

// References into PSGraph: assigning to them changes the shared state, not a local copy.
constexpr int32_t &NextSerial = PSGraph.fonts.nextSerial;
constexpr PSDict *&CurrentFontCopy = PSGraph.fonts.currentFontCopy;

// Leaves the value untouched on failure. DeviceUnits and MakeFontID rely on this to keep the value
// they set beforehand.
bool Number(const PSObject *o, float *value) {
    if (!o || !ps::is_number(*o)) return false;
    *value = PS_type(*o) == kIntegerType ? float(o->value.integer) : o->value.real;
    return true;
}

const char *FontNameText(PSDict *dict) {
    const PSObject *name = Dict_Get(dict, "FontName");
    return name && PS_type(*name) == kNameType ? PS_nametext(name->value.name) : "Unknown";
}

// The object takes over the record's global flag, so that it agrees with the memory the record
// lives in.
PSObject FontObject(FontID *font) {
    PSObject object = PS_makeobject(kExtendedType, font->header.flags & kPSGlobal);
    object.value.extended = &font->header;
    return object;
}

// Null for anything but a FontID. The type in the header is tested before the cast, and the cast
// needs the header to stay at the start of FontID.
FontID *AsFont(const PSObject &o) {
    if (PS_type(o) != kExtendedType || !o.value.extended) return nullptr;
    if (o.value.extended->type != FontTypeId) return nullptr;
    return reinterpret_cast<FontID *>(o.value.extended);
}

// Widths[c] from Metrics and Encoding: metric x FUnit as 16.16.
void MakeWidths(FontID *font, PSDict *dict) {
    const PSObject *metrics = Dict_Get(dict, "Metrics");
    const PSObject *encoding = Dict_Get(dict, "Encoding");
    // Without a Metrics dictionary and a 256-entry Encoding, Widths stays null, as the zero fill
    // in MakeFontID left it. Only device fonts are warned about.
    if (!metrics || PS_type(*metrics) != kDictType || !encoding ||
        !ps::is_class(*encoding, ps::kArrayLike) || encoding->length != 256) {
        if (font->Kind == kFontDevice) {
            LogMessage("WARNING: undefined metrics of font: /", FontNameText(dict));
        }
        return;
    }
    font->Widths = static_cast<int32_t *>(PS_alloc(sizeof(int32_t), 256));
    if (!font->Widths) return;
    PSNameId notdef = PS_nameid(".notdef", kPSNameKeep);
    for (int c = 0; c < 256; ++c) {
        font->Widths[c] = 0;
        const PSObject &name = encoding->value.array[c];
        // Codes without a glyph name, or mapped to .notdef, keep the width 0.
        if (PS_type(name) != kNameType || name.value.name == notdef) continue;
        // The result is an index into the dictionary's entries, negative when the glyph has no
        // metric.
        int32_t at = PS_known(metrics->value.dict, PS_namekey(name.value.name));
        if (at < 0) continue;
        float metric;
        if (!Number(&metrics->value.dict->entries[at].value, &metric)) {
            LogMessage("Invalid metrics type for glyph: ", PS_nametext(name.value.name));
            continue;
        }
        // A metric of 500 with an FUnit of 0.001 gives 0.5, stored as 32768.
        double w = double(metric) * font->FUnit * 65536;
        // The bound keeps the conversion within 32 bits; a NaN fails the comparison too and
        // becomes 0.
        font->Widths[c] = std::abs(w) < 2e9 ? int32_t(w) : 0;
    }
}

// The device font's operands below kind and dict: face, then integers down to a mark.
PSNameId DeviceOperands(FontID *font, int32_t *used) {
    // Operands count from the top of the stack: 0 is the dictionary, 1 the kind, 2 the face.
    int32_t n = 2;
    if (ps::operand_count() <= n) return PSErr.stackunderflow;
    const PSObject &face = ps::operand(n);
    if (PS_type(face) != kStringType) return PSErr.typecheck;
    ++n;
    int32_t integers[kDeviceFontFields];
    int taken = 0;
    // Reads downwards, so the integer pushed last comes first. For mark 5 700 face kind dict,
    // integers starts with 700, then 5; the mark is operand 5 and used becomes 6.
    for (;; ++n) {
        if (ps::operand_count() <= n) return PSErr.stackunderflow;
        const PSObject &o = ps::operand(n);
        if (PS_type(o) == kMarkType) break;
        if (PS_type(o) != kIntegerType) return PSErr.typecheck;
        // Integers beyond the known fields are still type-checked and counted as used, but their
        // values are dropped.
        if (taken < kDeviceFontFields) integers[taken++] = o.value.integer;
    }
    // A PostScript string carries a length and no terminator, hence the extra byte. The record
    // gets its own copy, independent of later changes to the operand.
    char *name = static_cast<char *>(PS_alloc(1, face.length + 1u));
    if (!name) return PSErr.VMerror;
    memcpy(name, face.value.string, face.length);
    name[face.length] = 0;
    font->FaceName = name;
    for (int i = 0; i < taken; ++i)
        font->Device[i] = integers[i];
    *used = n + 1;
    return 0;
}

// Takes FUnit from the first element of the FontMatrix inside FontInfo, not from the font's own
// FontMatrix. Problems are only logged, since a default follows.
void DeviceUnits(FontID *font, PSDict *dict) {
    const PSObject *info = Dict_Get(dict, "FontInfo");
    if (!info) {
        LogMessage("WARNING: No FontInfo dictionary");
    } else if (PS_type(*info) != kDictType) {
        LogMessage("WARNING: Wrong type of FontInfo dictionary");
    } else {
        const PSObject *matrix = Dict_Get(info->value.dict, "FontMatrix");
        if (!matrix) {
            LogMessage("WARNING: No FontMatrix in FontInfo");
        } else if (!ps::is_class(*matrix, ps::kArrayLike) || matrix->length != kMatrixSize ||
                   !Number(&matrix->value.array[0], &font->FUnit)) {
            LogMessage("WARNING: Wrong FontMatrix type in FontInfo");
        }
        const PSObject *file = Dict_Get(info->value.dict, "TTFFile");
        if (file && PS_type(*file) == kStringType) font->TTFFile = *file;
    }
    // FUnit is still 0 when no usable matrix was found, or when its first element is 0. Left that
    // way, it would make every entry of Widths 0.
    if (font->FUnit == 0) {
        LogMessage("WARNING: Can't resolve Units (assume=0.001) of font ", FontNameText(dict));
        font->FUnit = kDefaultFUnit;
    }
}

PSNameId MakeFontID() {
    if (PSNameId error = ps::check({kIntegerType, ps::kAny})) return error;
    int32_t kind = ps::operand(1).value.integer;
    if (kind < 0 || kind > 3) return PSErr.rangecheck;
    if (PS_type(ps::operand(0)) != kDictType) return PSErr.typecheck;
    PSDict *dict = ps::operand(0).value.dict;
    FontID *font = static_cast<FontID *>(PS_alloc(sizeof(FontID), 1));
    if (!font) return PSErr.VMerror;
    // Other code depends on the zero fill: null Widths and character maps mean "none", and an
    // FUnit of 0 means "not resolved yet".
    memset(static_cast<void *>(font), 0, sizeof(FontID));
    font->header.type = FontTypeId;
    font->header.flags = PSGlobalMode ? kPSGlobal : 0;
    // Global records belong to level 0, local ones to the save level in force now.
    font->header.level = uint8_t(PSGlobalMode ? 0 : PSSaveLevel());
    font->Serial = ++NextSerial;
    font->FontDict = dict;
    font->Kind = int16_t(kind);
    // -1 stands for a font that is not stroked. With PaintType 2 the value starts at 0 and stays
    // there if StrokeWidth is missing or not a number.
    font->StrokeWidth = -1;
    const PSObject *paint = Dict_Get(dict, "PaintType");
    if (paint && PS_type(*paint) == kIntegerType && paint->value.integer == 2) {
        font->StrokeWidth = 0;
        Number(Dict_Get(dict, "StrokeWidth"), &font->StrokeWidth);
    }
    // The dictionary and the kind; DeviceOperands raises the count to take in everything down to
    // the mark.
    int32_t used = 2;
    switch (kind) {
    case kFontDevice: {
        memcpy(font->Device, kDeviceDefaults, sizeof font->Device);
        DeviceUnits(font, dict);
        if (PSNameId error = DeviceOperands(font, &used)) return error;
        break;
    }
    case kFontOutline: {
        const PSObject *charStrings = Dict_Get(dict, "CharStrings");
        const PSObject *encoding = Dict_Get(dict, "Encoding");
        if (!charStrings || PS_type(*charStrings) != kDictType || !encoding ||
            !ps::is_class(*encoding, ps::kArrayLike)) {
            return PSErr.invalidfont;
        }
        font->CharStrings = *charStrings;
        font->Encoding = *encoding;
        // The dictionary's matrix is not consulted for outline fonts, so the warning comes with
        // each one.
        LogMessage("WARNING: Can't resolve Units (assume=0.001) of font type ",
                   std::to_string(kind).c_str());
        font->FUnit = kDefaultFUnit;
        break;
    }
    case kFontProcedure: {
        const PSObject *buildChar = Dict_Get(dict, "BuildChar");
        const PSObject *buildGlyph = Dict_Get(dict, "BuildGlyph");
        // BuildChar is required, while a BuildGlyph that is missing or no procedure is passed over
        // without an error.
        if (!buildChar || !PS_isprocedure(*buildChar)) return PSErr.invalidfont;
        font->BuildChar = *buildChar;
        if (buildGlyph && PS_isprocedure(*buildGlyph)) font->BuildGlyph = *buildGlyph;
        const PSObject *encoding = Dict_Get(dict, "Encoding");
        if (encoding) font->Encoding = *encoding;
        break;
    }
    case kFontComposite: {
        const PSObject *map = Dict_Get(dict, "FMapType");
        const PSObject *encoding = Dict_Get(dict, "Encoding");
        const PSObject *vector = Dict_Get(dict, "FDepVector");
        // The range 2 to 9 matches the FMapType values that CompositeFont_NextChar handles.
        if (!map || PS_type(*map) != kIntegerType || map->value.integer < 2 ||
            map->value.integer > 9 || !encoding || !ps::is_class(*encoding, ps::kArrayLike) ||
            !vector || !ps::is_class(*vector, ps::kArrayLike)) {
            return PSErr.invalidfont;
        }
        font->FMapType = map->value.integer;
        // -1 means "not read yet" to IntegerKey, which fetches each key when a character first
        // needs it. 0 would not do, being a valid key value.
        font->EscChar = font->ShiftIn = font->ShiftOut = -1;
        font->Encoding = *encoding;
        font->FDepVector = *vector;
        break;
    }
    }
    // Must come after the switch, because the widths are scaled by the FUnit set there.
    MakeWidths(font, dict);
    // The operands go only now, so each error return above leaves them on the stack.
    ps::replace(used, FontObject(font));
    return 0;
}

// The font dictionary as an operand; null when there is none (no font is current).
PSNameId PushFontDict(PSDict *dict) {
    PSObject o = PS_dictobject(dict);
    return ps::push_object(o);
}

// currentfont without a font dictionary: a copy of the FontID's with the matrix in use.
PSNameId CurrentFont() {
    if (PSNameId error = ps::room(1)) return error;
    if (GC.FontDict || !GC.Font) return PushFontDict(GC.FontDict);
    PSDict *source = GC.Font->FontDict;
    // The extra entry makes room for FontMatrix in case the source has none: a source of 12
    // entries needs a capacity of 13. A copy that is large enough is used again.
    if (!CurrentFontCopy || CurrentFontCopy->capacity < source->count + 1) {
        // The copy is kept in PSGraph beyond this call, so it is allocated globally. The guard
        // ends with this block, and the matrix array below follows the current allocation mode.
        kernel::GlobalAllocation global;
        CurrentFontCopy = PS_newdict(source->count + 1);
        if (!CurrentFontCopy) return PSErr.VMerror;
    }
    CurrentFontCopy->count = 0;
    for (int i = 0; i < source->count; ++i) {
        // made with room for every entry
        (void)PS_def(CurrentFontCopy, source->entries[i].key, &source->entries[i].value);
    }
    // Stored after the entries were copied, so that the matrix in use replaces the source's own
    // FontMatrix.
    PSObject matrix = PS_newarray(kMatrixSize);
    if (PS_type(matrix) != kArrayType || storematrix(matrix, GC.FontMatrix)) {
        LogMessage("ERROR: currentfont: ", "error in storematrix");
        return PSErr.VMerror;
    }
    // made with room for every entry
    (void)PS_def(CurrentFontCopy, PS_namekey(PS_nameid("FontMatrix", kPSNameKeep)), &matrix);
    return PushFontDict(CurrentFontCopy);
}

PSNameId AppSetFont() {
    if (PSNameId error = ps::check({kExtendedType, ps::kArrayLike})) return error;
    // The operand check lets any extended object through; AsFont narrows it to a FontID.
    FontID *font = AsFont(ps::operand(1));
    if (!font) return PSErr.typecheck;
    // Longer arrays pass; only fewer than six elements are refused.
    if (ps::operand(0).length < kMatrixSize) return PSErr.rangecheck;
    Matrix m;
    PS_arraytomatrix(ps::operand(0), &m);
    Font_SetCurrent(font, m);
    ps::pop(2);
    return 0;
}

// Gives a font a map of 256 codes: a 256-byte string makes an 8-bit map, while a 512-byte string
// or a 256-unit Unicode string makes a 16-bit one. Anything else, whatever its type, is a
// rangecheck.
PSNameId SetFontMapping() {
    if (PSNameId error = ps::need(2)) return error;
    FontID *font = AsFont(ps::operand(1));
    if (!font) return PSErr.typecheck;
    const PSObject &map = ps::operand(0);
    if (PS_type(map) == kStringType && map.length == 256) {
        auto *bytes = static_cast<uint8_t *>(PS_alloc(1, 256));
        if (!bytes) return PSErr.VMerror;
        memcpy(bytes, map.value.string, 256);
        // Only one map may be set at a time: GetFontMapping looks at CharMap8 first, so an old one
        // would hide a new 16-bit map.
        font->CharMap8 = bytes, font->CharMap16 = nullptr;
    } else if ((PS_type(map) == kStringType && map.length == 512) ||
               (PS_type(map) == kUnicodeStringType && map.length == 256)) {
        auto *units = static_cast<uint16_t *>(PS_alloc(2, 256));
        if (!units) return PSErr.VMerror;
        for (int i = 0; i < 256; ++i) {
            // Byte pairs are high byte first: 0x20 0xAC becomes 0x20AC. GetFontMapping writes them
            // in the same order.
            units[i] = PS_type(map) == kUnicodeStringType
                           ? uint16_t(map.value.unicode[i])
                           : uint16_t(map.value.string[2 * i] << 8 | map.value.string[2 * i + 1]);
        }
        font->CharMap16 = units, font->CharMap8 = nullptr;
    } else {
        return PSErr.rangecheck;
    }
    ps::pop(2);
    return 0;
}

// Replaces the font with its map as a string, or with null when it has none. A map set from a
// Unicode string comes back as 512 bytes, a form SetFontMapping accepts again.
PSNameId GetFontMapping() {
    if (PSNameId error = ps::need(1)) return error;
    FontID *font = AsFont(ps::operand(0));
    if (!font) return PSErr.typecheck;
    PSObject result = PS_makeobject(kNullType);
    if (font->CharMap8) {
        result = PS_newstring(256);
        if (PS_type(result) != kStringType) return PSErr.VMerror;
        memcpy(result.value.string, font->CharMap8, 256);
    } else if (font->CharMap16) {
        result = PS_newstring(512);
        if (PS_type(result) != kStringType) return PSErr.VMerror;
        for (int i = 0; i < 256; ++i) {
            result.value.string[2 * i] = uint8_t(font->CharMap16[i] >> 8);
            result.value.string[2 * i + 1] = uint8_t(font->CharMap16[i]);
        }
    }
    ps::replace(1, result);
    return 0;
}

} // namespace

PSDict *Font_CurrentDict() {
    if (GC.FontDict) return GC.FontDict;
    return GC.Font ? GC.Font->FontDict : nullptr;
}

// Checks everything before changing anything, so a bad dictionary leaves the current font as it
// was. The order of the tests matters: each pointer is tested for null before it is dereferenced.
PSNameId PS_setfont(PSDict *dict) {
    const PSObject *matrix = Dict_Get(dict, "FontMatrix");
    const PSObject *fid = Dict_Get(dict, "FID");
    const char *reason = !matrix                           ? "No font Matrix"
                         : !IsMatrixOperand(*matrix, true) ? "Invalid FontMatrix"
                         : !fid                            ? "No FID object"
                         : !AsFont(*fid)                   ? "Wrong Type of FID object"
                                                           : nullptr;
    if (reason) {
        LogMessage("setfont error ", reason);
        return PSErr.invalidfont;
    }
    GC.FontDict = dict;
    // Only this function sets the root font here; Font_SetCurrent leaves it alone, so rootfont can
    // still answer the dictionary of the last setfont.
    GC.RootFont = dict;
    GC.Font = AsFont(*fid);
    PS_arraytomatrix(*matrix, &GC.FontMatrix);
    FontChanged = 1;
    return 0;
}

void Font_SetCurrent(FontID *font, const Matrix &m) {
    // Cleared even when the early return below is taken, so that currentfont and currentfontdict
    // go by the FontID from here on.
    GC.FontDict = nullptr;
    if (GC.Font == font && GC.FontMatrix.a == m.a && GC.FontMatrix.d == m.d) return;
    GC.Font = font;
    GC.FontMatrix = m;
    FontChanged = 1;
}

// At procedure level 0 the font is set at once. Otherwise GC is left alone and the font, the
// matrix and the name .app.setfont are pushed in the order AppSetFont expects its operands, the
// matrix above the font.
void PS_APPsetfont(FontID *font, const Matrix &m) {
    if (PSProcLevel == 0) {
        Font_SetCurrent(font, m);
        return;
    }
    // Room for all three is checked first, so that the sequence is never pushed in part.
    if (ps::room(3)) {
        LogMessage("ERROR: PS_APPsetfont: ", "no room on the operand stack");
        return;
    }
    PSObject matrix = PS_newarray(kMatrixSize);
    if (PS_type(matrix) != kArrayType || storematrix(matrix, m)) {
        LogMessage("ERROR: PS_APPsetfont: ", "error in storematrix");
        return;
    }
    PSObject items[3] = {FontObject(font), matrix,
                         PS_makename(PS_nameid(".app.setfont", kPSNameKeep), true)};
    for (const PSObject &item : items)
        ps::push(item);
}

// Prefers FullName from FontInfo, as a name or a string, and falls back to FontName, which counts
// only as a name. Null when neither fits.
const PSObject *Font_NameSource(PSDict *font) {
    static PSFixedName fontInfo{"FontInfo"}, fullName{"FullName"}, fontName{"FontName"};
    const PSObject *info = PS_namedvalue(font, fontInfo);
    const PSObject *full =
        info && PS_type(*info) == kDictType ? PS_namedvalue(info->value.dict, fullName) : nullptr;
    if (full && (PS_type(*full) == kNameType || PS_type(*full) == kStringType)) return full;
    const PSObject *name = PS_namedvalue(font, fontName);
    return name && PS_type(*name) == kNameType ? name : nullptr;
}

const char *Font_GetName(PSDict *font) {
    constexpr size_t kNameLimit = 127;
    const PSObject *source = Font_NameSource(font);
    if (!source) return nullptr;
    if (PS_type(*source) == kNameType) return PS_nametext(source->value.name);
    // Only string sources are cut to 127 characters and get hyphens for spaces: "Times New Roman"
    // becomes "Times-New-Roman". Names were returned unchanged above.
    std::string text(reinterpret_cast<const char *>(source->value.string),
                     std::min(size_t(source->length), kNameLimit));
    for (char &c : text)
        if (c == ' ') c = '-';
    // The local text ends with this call, so the pointer returned is to the name table's copy.
    PSNameId id = PS_nameid(text.c_str(), kPSNameCopy);
    return id == kPSNoName ? nullptr : PS_nametext(id);
}

PSNameId OpMakeFontID(int, ps::OperatorCall &) {
    return MakeFontID();
}

PSNameId OpSetFont(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kDictType})) return error;
    if (PSNameId error = PS_setfont(ps::operand(0).value.dict)) return error;
    // Popped only after success: a refused dictionary stays on the stack.
    ps::pop(1);
    return 0;
}

PSNameId OpAppSetFont(int, ps::OperatorCall &) {
    return AppSetFont();
}

PSNameId OpCurrentFont(int, ps::OperatorCall &) {
    return CurrentFont();
}

PSNameId OpRootFont(int, ps::OperatorCall &) {
    // Before any setfont there is no root font, and the current font answers instead.
    if (!GC.RootFont) return CurrentFont();
    if (PSNameId error = ps::room(1)) return error;
    return PushFontDict(GC.RootFont);
}

PSNameId OpCurrentFontDict(int, ps::OperatorCall &) {
    if (PSNameId error = ps::room(1)) return error;
    // Pushes the font's own dictionary, where currentfont would push a copy holding the matrix in
    // use.
    return PushFontDict(Font_CurrentDict());
}

PSNameId OpSetFontMapping(int, ps::OperatorCall &) {
    return SetFontMapping();
}

PSNameId OpGetFontMapping(int, ps::OperatorCall &) {
    return GetFontMapping();
}

// name-string .systemfontfile -> path true / false: the file of an installed Type 1 or TrueType
// font that fontconfig knows by that PostScript name
PSNameId OpSystemFontFile(int, ps::OperatorCall &) {
    if (PSNameId error = ps::check({kStringType})) return error;
    std::string file = platform::find_font_file(ps::text(ps::operand(0)));
    // Frees the slot the first result goes into. When no file is found, false is the only result.
    ps::pop(1);
    if (file.empty()) return ps::push_bool(false);
    if (PSNameId error = ps::push_string(file.c_str(), true)) return error;
    return ps::push_bool(true);
}
