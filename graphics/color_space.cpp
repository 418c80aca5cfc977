// Colour spaces: parsing colour-space objects into ColorSpace records level by level, and
// turning components of a level into RGB (Indexed lookups, tint transforms, the CIE stages).
#include "graphics/color.h"
#include "graphics/functions_internal.h"
#include "graphics/graphics_internal.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Row vector times matrix: R = 3.24063 X - 1.53721 Y - 0.49863 Z, and so on.
constexpr float kXYZToRGB[9] = {3.24063f,  -0.96893f, 0.05571f, -1.53721f, 1.87576f,
                                -0.20402f, -0.49863f, 0.04152f, 1.057f};
// Exponent CIEToRGB puts on each linear component after clamping it to 0..1: 0.25 becomes about
// 0.54, while 0 and 1 stay as they are.
constexpr float kCIEGamma = 0.45f;

// The range is a low, high pair, which callers pick out of a flat Range array with range + 2 * i.
// Parsing doesn't check that low is below high. A reversed pair still gives one of its two ends
// here, where std::clamp would have undefined behaviour.
float ClampTo(float v, const float *range) {
    if (!(v >= range[0])) return range[0]; // NaN too
    return v > range[1] ? range[1] : v;
}

// (a b c) times a 3 x 3 matrix in PostScript order.
void MultiplyRow(const float *in, const float *m, float *out) {
    // The input is a row vector, so output j sums over m[j], m[3 + j] and m[6 + j]. The output
    // must not be the same array as the input, because all three inputs are read again for each j.
    for (int j = 0; j < 3; ++j)
        out[j] = in[0] * m[j] + in[1] * m[3 + j] + in[2] * m[6 + j];
}

void Fill(float *to, std::initializer_list<float> values) {
    std::copy(values.begin(), values.end(), to);
}

// ---------------------------------------------------------------------------------------------
// Parsing

// The keys of a CIE dictionary that are read as numbers: absent keys keep their defaults.
PSNameId OptionalNumbers(PSDict *dict, const char *key, int n, float *out) {
    // A key that is present must hold exactly n numbers. ColorSpace_ReadNumbers writes nothing
    // until every check has passed, so a default filled in beforehand also survives an error.
    const PSObject *value = Dict_Value(dict, key);
    return value ? ColorSpace_ReadNumbers(*value, n, out) : 0;
}

// An array of exactly n procedures under the key: left empty when absent.
PSNameId OptionalProcedures(PSDict *dict, const char *key, int n, PSObject *out) {
    // An empty procedure is the marker for "no decoding": Decoded tests for length 0 and returns
    // its input. Filling all n slots first means that no slot keeps a procedure from an earlier
    // parse.
    for (int i = 0; i < n; ++i)
        out[i] = EmptyProcedure();
    const PSObject *value = Dict_Value(dict, key);
    if (!value) return 0;
    if (!PS_isarray(*value)) return PSErr.typecheck;
    if (value->length != n) return PSErr.rangecheck;
    for (int i = 0; i < n; ++i) {
        if (!PS_isprocedure(value->value.array[i])) return PSErr.typecheck;
        out[i] = value->value.array[i];
    }
    return 0;
}

// Table of CIEBasedDEF (n 3) and CIEBasedDEFG (n 4): the grid sizes, then NH strings (DEF)
// or NH arrays of NI strings (DEFG) of 3 bytes a grid point.
PSNameId ParseTable(PSDict *dict, int n, ColorSpace *space) {
    // Unlike the Range, Matrix and Decode keys, Table has no default, so its absence is an error.
    // For n 3, a table [2 3 4 [s0 s1]] needs two strings of 3 * 3 * 4 = 36 bytes each.
    const PSObject *table = Dict_Value(dict, "Table");
    if (!table) return PSErr.undefined;
    if (!PS_isarray(*table)) return PSErr.typecheck;
    if (table->length != n + 1) return PSErr.rangecheck;
    int64_t size[4];
    for (int i = 0; i < n; ++i) {
        const PSObject &e = table->value.array[i];
        if (PS_type(e) != kIntegerType) return PSErr.typecheck;
        // Each dimension needs at least its two end points.
        if (e.value.integer < 2) return PSErr.rangecheck;
        size[i] = e.value.integer;
    }
    const PSObject &strings = table->value.array[n];
    if (!PS_isarray(strings)) return PSErr.typecheck;
    // The first grid size counts the outer array. TableLookup computes its indices and byte
    // offsets from the same sizes, so these length checks must stay in step with its arithmetic.
    if (strings.length != size[0]) return PSErr.rangecheck;
    for (int32_t h = 0; h < strings.length; ++h) {
        const PSObject &e = strings.value.array[h];
        if (n == 3) {
            if (PS_type(e) != kStringType) return PSErr.typecheck;
            if (e.length != 3 * size[1] * size[2]) return PSErr.rangecheck;
            continue;
        }
        if (!PS_isarray(e)) return PSErr.typecheck;
        if (e.length != size[1]) return PSErr.rangecheck;
        for (int32_t i = 0; i < e.length; ++i) {
            const PSObject &s = e.value.array[i];
            if (PS_type(s) != kStringType) return PSErr.typecheck;
            if (s.length != 3 * size[2] * size[3]) return PSErr.rangecheck;
        }
    }
    // Stored only once every row and string has been checked.
    space->Table = *table;
    return 0;
}

// Fills the record in stages: the white point and LMN stage for all four families, then either the
// A stage or the ABC stage, then the table stage for DEF and DEFG. Each default goes in before its
// key is read. An error leaves the record partly written, so callers must not use it after a
// non-zero result.
PSNameId ParseCIE(const PSObject &array, int32_t family, ColorSpace *space, int level) {
    if (array.length != 2) return PSErr.rangecheck;
    space->Components[level] = int8_t(family == kFamilyCIEBasedA      ? 1
                                      : family == kFamilyCIEBasedDEFG ? 4
                                                                      : 3);
    if (PS_type(array.value.array[1]) != kDictType) return PSErr.typecheck;
    PSDict *dict = array.value.array[1].value.dict;
    const PSObject *white = Dict_Value(dict, "WhitePoint");
    if (!white) return PSErr.undefined;
    // The first error is kept: each later read runs only while error is still 0, and the fills in
    // between do no harm.
    PSNameId error = ColorSpace_ReadNumbers(*white, 3, space->WhitePoint);
    Fill(space->BlackPoint, {0, 0, 0});
    Fill(space->RangeLMN, {0, 1, 0, 1, 0, 1});
    Fill(space->MatrixLMN, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    if (!error) error = OptionalNumbers(dict, "BlackPoint", 3, space->BlackPoint);
    if (!error) error = OptionalNumbers(dict, "RangeLMN", 6, space->RangeLMN);
    if (!error) error = OptionalNumbers(dict, "MatrixLMN", 9, space->MatrixLMN);
    if (!error) error = OptionalProcedures(dict, "DecodeLMN", 3, space->DecodeLMN);
    if (error) return error;
    // CIEBasedA replaces the ABC stage with one component. The default MatrixA of 1 1 1 copies the
    // decoded value equally into L, M and N.
    if (family == kFamilyCIEBasedA) {
        Fill(space->RangeA, {0, 1});
        Fill(space->MatrixA, {1, 1, 1});
        space->DecodeA = EmptyProcedure();
        error = OptionalNumbers(dict, "RangeA", 2, space->RangeA);
        if (!error) error = OptionalNumbers(dict, "MatrixA", 3, space->MatrixA);
        if (!error) {
            // DecodeA is a single procedure, not an array of them, so OptionalProcedures doesn't
            // fit here.
            if (const PSObject *decode = Dict_Value(dict, "DecodeA")) {
                if (!PS_isprocedure(*decode)) return PSErr.typecheck;
                space->DecodeA = *decode;
            }
        }
        return error;
    }
    Fill(space->RangeABC, {0, 1, 0, 1, 0, 1});
    Fill(space->MatrixABC, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    error = OptionalNumbers(dict, "RangeABC", 6, space->RangeABC);
    if (!error) error = OptionalProcedures(dict, "DecodeABC", 3, space->DecodeABC);
    if (!error) error = OptionalNumbers(dict, "MatrixABC", 9, space->MatrixABC);
    // CIEBasedABC is complete at this point. DEF and DEFG go on, because their table produces a b
    // c values that then pass through the same ABC stage.
    if (error || family == kFamilyCIEBasedABC) return error;
    bool def = family == kFamilyCIEBasedDEF;
    if ((error = ParseTable(dict, def ? 3 : 4, space))) return error;
    if (def) {
        Fill(space->RangeDEF, {0, 1, 0, 1, 0, 1});
        Fill(space->RangeHIJ, {0, 1, 0, 1, 0, 1});
        error = OptionalNumbers(dict, "RangeDEF", 6, space->RangeDEF);
        if (!error) error = OptionalProcedures(dict, "DecodeDEF", 3, space->DecodeDEF);
        if (!error) error = OptionalNumbers(dict, "RangeHIJ", 6, space->RangeHIJ);
        return error;
    }
    Fill(space->RangeDEFG, {0, 1, 0, 1, 0, 1, 0, 1});
    Fill(space->RangeHIJK, {0, 1, 0, 1, 0, 1, 0, 1});
    error = OptionalNumbers(dict, "RangeDEFG", 8, space->RangeDEFG);
    if (!error) error = OptionalProcedures(dict, "DecodeDEFG", 4, space->DecodeDEFG);
    if (!error) error = OptionalNumbers(dict, "RangeHIJK", 8, space->RangeHIJK);
    return error;
}

// The levels a level may sit under: Separation and DeviceN under Pattern, Indexed or
// Separation; Indexed under Pattern; Pattern at the top only.
bool Placeable(int32_t family, const ColorSpace *space, int level) {
    // Reads the family of the level above, so Parse_ColorSpace must store Family before it
    // descends. The default case accepts the device and CIE families under any parent, as they
    // have no base of their own. An Indexed space whose base is Indexed is refused, and the parse
    // ends with undefined.
    if (level == 0) return true;
    int32_t above = space->Family[level - 1];
    switch (family) {
    case kFamilySeparation:
    case kFamilyDeviceN:
        return above == kFamilyPattern || above == kFamilyIndexed || above == kFamilySeparation;
    case kFamilyIndexed:
        return above == kFamilyPattern;
    case kFamilyPattern:
        return false;
    default:
        return true;
    }
}

// Takes [/Indexed base hival lookup]. The base is parsed before the lookup is checked, because the
// string length needed depends on the base's component count: DeviceRGB with hival 255 needs 3 *
// 256 = 768 bytes.
PSNameId ParseIndexed(const PSObject &array, int32_t, ColorSpace *space, int level) {
    if (array.length != 4) return PSErr.rangecheck;
    const PSObject *e = array.value.array;
    if (PS_type(e[2]) != kIntegerType) return PSErr.typecheck;
    int32_t hival = e[2].value.integer;
    if (hival < 0 || hival > 4095) return PSErr.rangecheck;
    if (PSNameId error = Parse_ColorSpace(&e[1], space, level + 1)) return error;
    int64_t needed = int64_t(space->Components[level + 1]) * (int64_t(hival) + 1);
    if (PS_type(e[3]) == kStringType) {
        // A longer string is accepted. A lookup procedure can't be checked for size here;
        // RunProcedure checks its result count when a colour is set.
        if (e[3].length < needed) {
            LogMessage("Parse_ColorSpace ERROR: ", "Too short lookup string in colorspace");
            return PSErr.rangecheck;
        }
    } else if (!PS_isprocedure(e[3])) {
        return PSErr.typecheck;
    }
    // HiVal and Lookup have no level index. One pair is enough because Placeable allows Indexed
    // only at the top or directly under Pattern, so a space holds at most one.
    space->HiVal = hival;
    space->Lookup = e[3];
    // The colour is a single index, whatever the base needs.
    space->Components[level] = 1;
    return 0;
}

std::string StringText(const PSObject &string) {
    return std::string(reinterpret_cast<const char *>(string.value.string), string.length);
}

// Takes [name-of-family names base transform] for both families. Separation has one colourant,
// given as a name or as a string that is turned into a name; DeviceN has one component for each
// element of its names array.
PSNameId ParseSeparation(const PSObject &array, int32_t family, ColorSpace *space, int level) {
    if (array.length != 4) return PSErr.rangecheck;
    const PSObject *e = array.value.array;
    int n = 1;
    PSObject names = e[1];
    if (family == kFamilySeparation) {
        if (PS_type(names) == kStringType)
            names = PS_makename(PS_nameid(StringText(names).c_str(), kPSNameKeep), false);
        else if (PS_type(names) != kNameType)
            return PSErr.typecheck;
    } else {
        if (!PS_isarray(names)) return PSErr.typecheck;
        // The limit matches the size of Values and of the scratch arrays used in conversion, and
        // it keeps the count within the int8_t of Components.
        if (names.length > kMaxColorValues) return PSErr.limitcheck;
        if (names.length == 0) return PSErr.rangecheck;
        n = names.length;
    }
    if (!PS_isprocedure(e[3])) return PSErr.typecheck;
    if (PSNameId error = Parse_ColorSpace(&e[2], space, level + 1)) return error;
    // Written after the base has been parsed, so when tint spaces are nested the outermost one's
    // names and transform remain here. For an inner level's transform, go through LevelObject as
    // ColorSpace_ToRGB does.
    space->Names = names;
    space->TintTransform = e[3];
    space->Components[level] = int8_t(n);
    return 0;
}

// The families by the name that starts their arrays (or that stands alone); each parses the
// array at a level and sets that level's component count.
struct FamilyParser {
    const char *name;
    int32_t family;
    bool by_name; // may be given as a name alone
    // For families with by_name set, the object passed may be a bare name, so their parsers must
    // check its type before reading elements.
    PSNameId (*parse)(const PSObject &array, int32_t family, ColorSpace *space, int level);
};

// Depends on the family alone and ignores the object, so /DeviceRGB and [/DeviceRGB] give the same
// result.
PSNameId ParseDevice(const PSObject &, int32_t family, ColorSpace *space, int level) {
    space->Components[level] = int8_t(family == kFamilyDeviceGray  ? 1
                                      : family == kFamilyDeviceRGB ? 3
                                                                   : 4);
    return 0;
}

// [/Pattern] or /Pattern: no components; [/Pattern base]: the underlying space's.
PSNameId ParsePattern(const PSObject &object, int32_t, ColorSpace *space, int level) {
    // A count of 0 tells PS_setcolor that no underlying colour comes with the pattern. With a base
    // the count is copied up, so [/Pattern /DeviceRGB] takes 3 values beside the pattern.
    space->Components[level] = 0;
    if (PS_type(object) != kArrayType || object.length == 1) return 0;
    if (object.length != 2) return PSErr.rangecheck;
    if (PSNameId error = Parse_ColorSpace(&object.value.array[1], space, level + 1)) return error;
    space->Components[level] = space->Components[level + 1];
    return 0;
}

const FamilyParser kFamilies[] = {
    {"Pattern", kFamilyPattern, true, ParsePattern},
    {"DeviceGray", kFamilyDeviceGray, true, ParseDevice},
    {"DeviceRGB", kFamilyDeviceRGB, true, ParseDevice},
    {"DeviceCMYK", kFamilyDeviceCMYK, true, ParseDevice},
    {"Indexed", kFamilyIndexed, false, ParseIndexed},
    {"Separation", kFamilySeparation, false, ParseSeparation},
    {"DeviceN", kFamilyDeviceN, false, ParseSeparation},
    {"CIEBasedA", kFamilyCIEBasedA, false, ParseCIE},
    {"CIEBasedABC", kFamilyCIEBasedABC, false, ParseCIE},
    {"CIEBasedDEF", kFamilyCIEBasedDEF, false, ParseCIE},
    {"CIEBasedDEFG", kFamilyCIEBasedDEFG, false, ParseCIE},
};

// Compares the name's text exactly, case included. Null means an unknown family, which the caller
// reports as undefined.
const FamilyParser *FindFamily(PSNameId name) {
    const char *text = PS_nametext(name);
    for (const FamilyParser &entry : kFamilies)
        if (strcmp(text, entry.name) == 0) return &entry;
    return nullptr;
}

// The array of a level: level 0 is the whole space, each level below it the base element
// of the one above (Indexed and Pattern: element 1; Separation and DeviceN: element 2).
const PSObject *LevelObject(const ColorSpace &space, int level) {
    // Walks down from the top object and returns null if some level isn't an array long enough to
    // hold its base. For level 2 of [/Indexed [/Separation name base transform] hival lookup] it
    // takes element 1, then element 2, which is that inner base.
    const PSObject *object = &space.Object;
    for (int i = 0; i < level; ++i) {
        int base =
            space.Family[i] == kFamilySeparation || space.Family[i] == kFamilyDeviceN ? 2 : 1;
        if (PS_type(*object) != kArrayType || object->length <= base) return nullptr;
        object = &object->value.array[base];
    }
    return object;
}

// ---------------------------------------------------------------------------------------------
// Conversion

// Color_RunProcedure; an Indexed lookup gets its index as an integer.
PSNameId RunProcedure(const PSObject &procedure, const char *name, int n, const float *in, int m,
                      float *out, bool integers) {
    // The depth is taken before the inputs are pushed. Both the result count and the final
    // clean-up are measured from it.
    int32_t depth = ps::operand_count();
    // Makes room for whichever is larger, inputs or results, before anything is pushed, so this
    // early return leaves no operands behind.
    if (PSNameId error = ps::room(std::max(n, m))) return error;
    for (int i = 0; i < n; ++i) {
        if (integers)
            ps::push(PS_makeint(int32_t(in[i])));
        else
            ps::push(PS_makereal(in[i]));
    }
    PSNameId error = Color_Exec(procedure);
    if (error) {
        (void)PS_handleerror(error); // reported; the colour is left as it was
    } else if (ps::operand_count() != depth + m) {
        LogMessage("ERROR: invalid number of components in ", name);
        error = PSErr.rangecheck;
    } else {
        for (int i = 0; i < m; ++i) {
            // Operand 0 is the top of the stack, so counting down from m - 1 puts the deepest
            // result in out[0]. With m 3, operands 2, 1 and 0 go to out[0], out[1] and out[2].
            const PSObject &result = ps::operand(m - 1 - i);
            if (ps::is_number(result)) {
                out[i] = OperandFloat(m - 1 - i);
            } else {
                LogMessage("ERROR: Invalid type of result in ", name);
                out[i] = 0;
            }
        }
    }
    // Reached on failure too, so inputs and partial results left above the starting depth are
    // dropped.
    int32_t now = ps::operand_count();
    if (now > depth) ps::pop(now - depth);
    return error;
}

// One value through a Decode procedure of a CIE stage, when it has one.
float Decoded(const PSObject &procedure, const char *name, float v) {
    // An empty procedure means identity and skips the interpreter. Since out starts as v, a
    // procedure that fails also leaves the value undecoded, while a result that isn't a number
    // gives 0.
    if (procedure.length == 0) return v;
    float out = v;
    Color_RunProcedure(procedure, name, 1, &v, 1, &out);
    return out;
}

// Maps the range onto 0..1: in -128..127, the value 0 becomes 128 / 255, about 0.5. A range
// without positive width gives 0 instead of a division by zero.
float Normalised(float v, const float *range) {
    float span = range[1] - range[0];
    return span > 0 ? (v - range[0]) / span : 0;
}

// Index into a grid of size entries at the normalised t.
int64_t GridIndex(int64_t size, float t) {
    // Truncates to a grid point and doesn't interpolate between neighbours: with size 9, t 0.7
    // gives 5.6 and so entry 5, and t 1 gives the last entry, 8. The clamp also catches a float
    // product that rounds up past the end.
    return std::clamp(int64_t(float(size - 1) * t), int64_t(0), size - 1);
}

// CIEBasedDEF and DEFG: the table entry of the decoded components, as a b c in RangeABC.
void TableLookup(const ColorSpace &space, bool def, const float *in, float *abc) {
    int n = def ? 3 : 4;
    const float *range = def ? space.RangeDEF : space.RangeDEFG;
    const float *hij = def ? space.RangeHIJ : space.RangeHIJK;
    const PSObject *decode = def ? space.DecodeDEF : space.DecodeDEFG;
    static const char *const kDEF[] = {"DecodeDEF-D", "DecodeDEF-E", "DecodeDEF-F"};
    static const char *const kDEFG[] = {"DecodeDEFG-D", "DecodeDEFG-E", "DecodeDEFG-F",
                                        "DecodeDEFG-G"};
    const PSObject *table = space.Table.value.array;
    int64_t index[4];
    for (int i = 0; i < n; ++i) {
        // Clamps twice, because a Decode procedure can return any number: first to the input
        // range, then to the HIJ or HIJK range in which the grid is laid out.
        float v = ClampTo(in[i], range + 2 * i);
        v = ClampTo(Decoded(decode[i], def ? kDEF[i] : kDEFG[i], v), hij + 2 * i);
        index[i] = GridIndex(table[i].value.integer, Normalised(v, hij + 2 * i));
    }
    const PSObject &strings = table[n];
    const unsigned char *bytes;
    if (def) {
        // The first index picks the string, and the other two pick a 3-byte entry with the last
        // one varying fastest. For grid sizes 2 3 4 and indices 1 2 3 the offset is 3 * (2 * 4 +
        // 3) = 33, the last entry of a 36-byte string.
        bytes = strings.value.array[index[0]].value.string +
                3 * (index[1] * table[2].value.integer + index[2]);
    } else {
        // With four components the first two indices pick the array and then the string; the last
        // two work as in the three-component case.
        const PSObject &row = strings.value.array[index[0]];
        bytes = row.value.array[index[1]].value.string +
                3 * (index[2] * table[3].value.integer + index[3]);
    }
    for (int i = 0; i < 3; ++i) {
        const float *pair = space.RangeABC + 2 * i;
        // Spreads a byte over the matching RangeABC pair: in -100..100, byte 51 is one fifth of
        // the way and gives -60.
        abc[i] = pair[0] + bytes[i] / 255.0f * (pair[1] - pair[0]);
    }
}

// Runs the stages in a fixed order: optional table, ABC or A, LMN, XYZ, then RGB. Each Decode
// procedure sees a value already clamped to its Range, and its result goes into the matrix
// unclamped. Procedure errors don't stop the conversion, since Decoded always returns a value.
void CIEToRGB(const ColorSpace &space, int32_t family, const float *values, float rgb[3]) {
    float lmn[3];
    if (family == kFamilyCIEBasedA) {
        float a = ClampTo(values[0], space.RangeA);
        a = Decoded(space.DecodeA, "CIEBasedA-DecodeA", a);
        for (int i = 0; i < 3; ++i)
            lmn[i] = a * space.MatrixA[i];
    } else {
        float abc[3];
        // ABC components enter directly; DEF and DEFG components become a b c through the table
        // first.
        if (family == kFamilyCIEBasedABC)
            std::copy(values, values + 3, abc);
        else
            TableLookup(space, family == kFamilyCIEBasedDEF, values, abc);
        static const char *const kABC[] = {"DecodeABC-A", "DecodeABC-B", "DecodeABC-C"};
        for (int i = 0; i < 3; ++i)
            abc[i] = Decoded(space.DecodeABC[i], kABC[i], ClampTo(abc[i], space.RangeABC + 2 * i));
        MultiplyRow(abc, space.MatrixABC, lmn);
    }
    static const char *const kLMN[] = {"DecodeLMN-L", "DecodeLMN-M", "DecodeLMN-N"};
    for (int i = 0; i < 3; ++i)
        lmn[i] = Decoded(space.DecodeLMN[i], kLMN[i], ClampTo(lmn[i], space.RangeLMN + 2 * i));
    float xyz[3];
    MultiplyRow(lmn, space.MatrixLMN, xyz);
    MultiplyRow(xyz, kXYZToRGB, rgb);
    // The clamp has to come before the power: a negative base with a fractional exponent would
    // give NaN, and colours outside the RGB gamut do produce negative components here.
    for (int i = 0; i < 3; ++i)
        rgb[i] = std::pow(std::clamp(rgb[i], 0.0f, 1.0f), kCIEGamma);
}

void CMYKToRGB(const float *cmyk, float rgb[3]) {
    // Black is added to each ink and the sum capped at 1, so cyan 0.2 with black 0.3 gives red
    // 0.5, and black 1 gives 0 in all three components.
    float k = std::clamp(cmyk[3], 0.0f, 1.0f);
    for (int i = 0; i < 3; ++i)
        rgb[i] = 1 - std::min(1.0f, std::clamp(cmyk[i], 0.0f, 1.0f) + k);
}

// An Indexed entry: the base components of the clamped index.
PSNameId IndexedEntry(const ColorSpace &space, int level, float index, float *entry) {
    int m = space.Components[level + 1];
    // NaN is tested first because std::clamp lets it through and converting it to an integer is
    // undefined. Fractions are cut off: 3.7 selects entry 3, and with HiVal 255 an index of 300
    // selects 255.
    int32_t i = std::isnan(index) ? 0 : int32_t(std::clamp(index, 0.0f, float(space.HiVal)));
    const PSObject &lookup = space.Lookup;
    if (PS_type(lookup) == kStringType) {
        // Bounds the index by the complete entries in the string as well as by HiVal. Ten bytes
        // with three components hold 3 whole entries, so the highest index is 2.
        int32_t whole = lookup.length / m;
        if (whole == 0) return PSErr.rangecheck;
        i = std::min(i, whole - 1);
        for (int c = 0; c < m; ++c)
            entry[c] = lookup.value.string[int64_t(i) * m + c] / 255.0f;
        return 0;
    }
    if (!PS_isprocedure(lookup)) {
        LogMessage("ERROR: invalid Indexed ColorSpace in operator ", "setcolor");
        return PSErr.typecheck;
    }
    float in = float(i);
    // The result of RunProcedure isn't passed on. If the lookup procedure fails, the entry stays
    // all zeros and the conversion continues with those.
    std::fill(entry, entry + m, 0.0f);
    RunProcedure(lookup, "Index Lookup", 1, &in, m, entry, true);
    return 0;
}

} // namespace

PSNameId ColorSpace_ReadNumbers(const PSObject &array, int n, float *out) {
    if (!PS_isarray(array)) return PSErr.typecheck;
    // Element types are checked before the length, so a two-element array holding a name gives
    // typecheck, not rangecheck, even when three numbers are wanted.
    for (int32_t i = 0; i < array.length; ++i)
        if (!ps::is_number(array.value.array[i])) return PSErr.typecheck;
    if (array.length != n) return PSErr.rangecheck;
    for (int i = 0; i < n; ++i)
        out[i] = Object_Float(array.value.array[i]);
    return 0;
}

// Recurses through the family parsers, which call back with level + 1 for their base. The level
// test comes first because Family and Components have only kColorSpaceLevels entries.
PSNameId Parse_ColorSpace(const PSObject *object, ColorSpace *space, int level) {
    if (level >= kColorSpaceLevels) return PSErr.limitcheck;
    if (level == 0) {
        space->Object = *object;
        space->Pattern = nullptr;
    }
    PSNameId name;
    bool alone = PS_type(*object) == kNameType;
    if (alone) {
        name = object->value.name;
    } else if (PS_type(*object) == kArrayType) {
        if (object->length == 0) return PSErr.rangecheck;
        if (PS_type(object->value.array[0]) != kNameType) return PSErr.typecheck;
        name = object->value.array[0].value.name;
    } else {
        LogMessage("Parse_ColorSpace ERROR: ", "unsupported type of color space");
        return PSErr.typecheck;
    }
    const FamilyParser *entry = FindFamily(name);
    if (!entry) return PSErr.undefined;
    // A family that needs parameters, such as /Indexed, is undefined when given as a bare name.
    if (alone && !entry->by_name) return PSErr.undefined;
    if (!Placeable(entry->family, space, level)) return PSErr.undefined;
    // Swaps a bare name for the family's array, so Object holds an array whichever form was given.
    if (alone && level == 0) space->Object = ColorSpace_PrebuiltArray(entry->family);
    // Must be set before the parser runs, because Placeable reads it when the base is checked one
    // level down.
    space->Family[level] = entry->family;
    return entry->parse(*object, entry->family, space, level);
}

PSNameId Color_RunProcedure(const PSObject &procedure, const char *name, int n, const float *in,
                            int m, float *out) {
    return RunProcedure(procedure, name, n, in, m, out, false);
}
// Reduces a level to its base until a device or CIE family yields RGB. It may change values:
// Separation and DeviceN tints are clamped in place, and PS_setcolor relies on that to record the
// clamped ones. The zeros in next are what the base receives if a transform fails.
PSNameId ColorSpace_ToRGB(const ColorSpace &space, int level, float *values, float rgb[3]) {
    if (level >= kColorSpaceLevels) return PSErr.limitcheck;
    int32_t family = space.Family[level];
    float next[kMaxColorValues] = {};
    switch (family) {
    case kFamilyDeviceGray:
        // Device values pass through unclamped; PS_setrgbcolor does the clamping at the end.
        rgb[0] = rgb[1] = rgb[2] = values[0];
        return 0;
    case kFamilyDeviceRGB:
        std::copy(values, values + 3, rgb);
        return 0;
    case kFamilyDeviceCMYK:
        CMYKToRGB(values, rgb);
        return 0;
    case kFamilyIndexed:
        if (PSNameId error = IndexedEntry(space, level, values[0], next)) return error;
        return ColorSpace_ToRGB(space, level + 1, next, rgb);
    case kFamilySeparation:
    case kFamilyDeviceN: {
        // Takes the transform from this level's own array, not from TintTransform, which keeps
        // only the outermost one when tint spaces are nested.
        const PSObject *array = LevelObject(space, level);
        if (!array || PS_type(*array) != kArrayType || array->length != 4) return PSErr.rangecheck;
        int n = space.Components[level];
        for (int i = 0; i < n; ++i)
            values[i] = std::clamp(std::isnan(values[i]) ? 0.0f : values[i], 0.0f, 1.0f);
        // A failure is reported inside but doesn't end the conversion. The base then gets zeros,
        // which is black for DeviceGray and white for DeviceCMYK.
        Color_RunProcedure(array->value.array[3],
                           family == kFamilySeparation ? "Separation Transform"
                                                       : "DeviceN Transform",
                           n, values, space.Components[level + 1], next);
        return ColorSpace_ToRGB(space, level + 1, next, rgb);
    }
    case kFamilyCIEBasedA:
    case kFamilyCIEBasedABC:
    case kFamilyCIEBasedDEF:
    case kFamilyCIEBasedDEFG:
        CIEToRGB(space, family, values, rgb);
        return 0;
    // Pattern ends up here, as it has no RGB value of its own; PS_setcolor deals with that level
    // before it converts.
    default:
        return PSErr.unregistered;
    }
}

PSNameId PS_setcolor(ColorSpace *space, int level, PSDict *pattern, const float *values) {
    // Keeps the pattern, then sets the underlying colour one level down. The null pattern in that
    // call is fine, because Placeable never lets a Pattern be the base of another.
    if (space->Family[level] == kFamilyPattern) {
        if (!pattern) return PSErr.typecheck;
        space->Pattern = pattern;
        int n = std::clamp(int(space->Components[level]), 0, kMaxColorValues);
        // Without an underlying space there is no colour to convert, so the device colour stays as
        // it was.
        if (n == 0) return 0;
        if (PSNameId error = PS_setcolor(space, level + 1, nullptr, values)) return error;
        // The nested call records nothing, since its level isn't 0, so the values are recorded
        // here once it has succeeded.
        std::copy(values, values + n, space->Values);
        return 0;
    }
    // A working copy, because ColorSpace_ToRGB may clamp its values in place and the caller's are
    // const.
    float v[kMaxColorValues] = {};
    int n = std::clamp(int(space->Components[level]), 0, kMaxColorValues);
    std::copy(values, values + n, v);
    float rgb[3];
    // An error returned here leaves both Values and the device colour unchanged.
    if (PSNameId error = ColorSpace_ToRGB(*space, level, v, rgb)) return error;
    if (level == 0) {
        int32_t family = space->Family[0];
        // Records the index actually meant, whole and within 0..HiVal: 3.7 is kept as 3.
        if (family == kFamilyIndexed)
            space->Values[0] =
                std::isnan(v[0]) ? 0 : std::trunc(std::clamp(v[0], 0.0f, float(space->HiVal)));
        else if (family < kFamilyCIEBasedA)
            std::copy(v, v + n, space->Values); // Separation and DeviceN: the clamped tints
        else
            std::copy(values, values + n, space->Values);
    }
    // Every family ends here as RGB, so clamping, transfer and telling the device happen in one
    // place.
    PS_setrgbcolor(rgb[0], rgb[1], rgb[2]);
    return 0;
}
