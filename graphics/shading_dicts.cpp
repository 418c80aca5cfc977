// Shading dictionaries: parsing into PSShading records, shading colours, and the reader of
// mesh data (arrays of numbers, or packed bits in a string or a file).
#include "graphics/color.h"
#include "graphics/functions.h"
#include "graphics/functions_internal.h"
#include "graphics/matrix.h"
#include "graphics/psgraph_state.h"
#include "graphics/shading.h"
#include "kernel/kernel.h"

#include <cstring>

namespace {

// Fills count floats from an array of exactly count numbers; absent is 0 with nothing set.
PSNameId FloatArray(PSDict *dict, const char *key, int32_t count, float *values) {
    const PSObject *elements = nullptr;
    int32_t length = 0;
    // An absent key must come back as success because Parse_Shading sets defaults first and lets
    // them stand. Keys that must exist, such as Coords and Decode, are tested with Dict_Value
    // before this is called.
    PSNameId error = Dict_NumberArray(dict, key, &elements, &length);
    if (error == PSErr.undefined) return 0;
    if (error) return error;
    // The length is settled before the first write, so a wrong length leaves the caller's defaults
    // whole and can't run past its array.
    if (length != count) return PSErr.rangecheck;
    for (int32_t i = 0; i < count; ++i)
        values[i] = Object_Float(elements[i]);
    return 0;
}

bool OneOf(int32_t value, std::initializer_list<int32_t> allowed) {
    for (int32_t a : allowed)
        if (value == a) return true;
    return false;
}

PSNameId BitWidth(PSDict *dict, const char *key, std::initializer_list<int32_t> allowed,
                  uint8_t *bits) {
    const PSObject *value = Dict_Value(dict, key);
    if (!value) return PSErr.undefined;
    if (PS_type(*value) != kIntegerType) return PSErr.typecheck;
    // Membership is tested on the full integer before it is narrowed to a byte. 264 is refused
    // here, where the cast alone would have turned it into 8.
    if (!OneOf(value->value.integer, allowed)) return PSErr.rangecheck;
    *bits = uint8_t(value->value.integer);
    return 0;
}

// Needs ShadingType and Space already set in the record: the first decides whether Function may be
// missing, the second how many outputs are required.
PSNameId ParseFunctions(PSDict *dict, PSShading *shading) {
    int components = shading->Space.Components[0];
    const PSObject *value = Dict_Value(dict, "Function");
    shading->FunctionCount = 0;
    // Types 4 to 7 can do without a function, since their data may carry the colour components
    // directly. A type out of range was stored as 0, so it counts among those that need one.
    if (!value) return shading->ShadingType <= 3 ? PSErr.undefined : 0;
    if (PS_type(*value) == kDictType) {
        if (PSNameId error = Parse_Function(value->value.dict, &shading->Functions[0])) {
            LogMessage("Parse Shading ERROR: ", "Function parsing error");
            return error;
        }
        // A single function has to give the whole colour: three outputs for a three-component
        // space. Shading_FunctionColor copies that many outputs without checking again.
        if (shading->Functions[0].Outputs != components) return PSErr.rangecheck;
        shading->FunctionCount = 1;
        return 0;
    }
    if (!PS_isarray(*value)) return PSErr.typecheck;
    // One function per component, so the length also bounds the loop below. Parse_Shading has
    // already refused more than kShadingMaxComponents, which keeps the index inside Functions.
    if (value->length != components) {
        LogMessage("Parse Shading ERROR: ", "invalid size of function array");
        return PSErr.rangecheck;
    }
    for (int i = 0; i < components; ++i) {
        const PSObject &entry = value->value.array[i];
        if (PS_type(entry) != kDictType) return PSErr.typecheck;
        if (PSNameId error = Parse_Function(entry.value.dict, &shading->Functions[i])) {
            LogMessage("Parse Shading ERROR: ", "Function parsing error");
            return error;
        }
        if (shading->Functions[i].Outputs != 1) {
            LogMessage("Parse Shading ERROR: ", "Function should be 1-out");
            return PSErr.rangecheck;
        }
    }
    // The count is set only once every entry has parsed, so it stays 0 after an error. An array of
    // one function ends up the same as a lone dictionary, with one output for one component.
    shading->FunctionCount = components;
    return 0;
}

PSNameId FunctionInputs(const PSShading *shading, int32_t inputs) {
    // With FunctionCount 0 the loop doesn't run and the check passes, which ParseMesh relies on
    // for meshes without functions.
    for (int i = 0; i < shading->FunctionCount; ++i)
        if (shading->Functions[i].Inputs != inputs) return PSErr.rangecheck;
    return 0;
}

PSNameId ParseAxialRadial(PSDict *dict, PSShading *shading) {
    if (PSNameId error = FunctionInputs(shading, 1)) return error;
    const PSObject *coords = Dict_Value(dict, "Coords");
    if (!coords) return PSErr.undefined;
    if (!PS_isarray(*coords)) return PSErr.typecheck;
    int32_t count = shading->ShadingType == 2 ? 4 : 6;
    // The length is tested ahead of the elements, so a Coords array of the wrong length is a
    // rangecheck whatever it holds. Extend below goes the other way: [1] is a typecheck, [true] a
    // rangecheck.
    if (coords->length != count) return PSErr.rangecheck;
    if (PSNameId error = FloatArray(dict, "Coords", count, shading->Coords)) return error;
    if (PSNameId error = FloatArray(dict, "Domain", 2, shading->Domain)) return error;
    const PSObject *extend = Dict_Value(dict, "Extend");
    // Without Extend both ends keep the 0 that Parse_Shading's clearing gave them, so nothing is
    // painted beyond them.
    if (!extend) return 0;
    if (!PS_isarray(*extend)) return PSErr.typecheck;
    for (int32_t i = 0; i < extend->length; ++i)
        if (PS_type(extend->value.array[i]) != kBooleanType) return PSErr.typecheck;
    if (extend->length != 2) return PSErr.rangecheck;
    for (int i = 0; i < 2; ++i)
        shading->Extend[i] = extend->value.array[i].value.boolean ? 1 : 0;
    return 0;
}

PSNameId ParseMesh(PSDict *dict, PSShading *shading) {
    if (PSNameId error = FunctionInputs(shading, 1)) return error;
    const PSObject *source = Dict_Value(dict, "DataSource");
    if (!source) return PSErr.undefined;
    shading->DataSource = *source;
    if (PS_isarray(*source)) {
        // Raw numbers: no bit widths or Decode.
    } else if (PS_type(*source) == kStringType || PS_type(*source) == kFileType) {
        if (PS_type(*source) == kFileType) {
            if (!PS_fileslot(source)) return PSErr.ioerror;
            // The position is asked first so that a file already at its start is not repositioned.
            if (PS_fileposition(source->value.slot) != 0)
                // a stream that can't go back is read on
                (void)PS_setfileposition(source->value.slot, 0);
        }
        if (PSNameId error = BitWidth(dict, "BitsPerCoordinate", {1, 2, 4, 8, 12, 16, 24, 32},
                                      &shading->BitsPerCoordinate))
            return error;
        if (PSNameId error = BitWidth(dict, "BitsPerComponent", {1, 2, 4, 8, 12, 16},
                                      &shading->BitsPerComponent))
            return error;
        // Type 5 data has no flags, so BitsPerFlag stays 0 there. Shading_ReadValue takes a width
        // of 0 as the end of the data.
        if (shading->ShadingType != 5) {
            if (PSNameId error = BitWidth(dict, "BitsPerFlag", {2, 4, 8}, &shading->BitsPerFlag))
                return error;
        }
        // With functions a colour is stored as the single parameter t, so Decode needs 4 + 2 = 6
        // numbers. Without them, three components need 10 and four need 12, which exactly fills
        // the Decode field.
        int32_t values = shading->FunctionCount ? 1 : shading->Space.Components[0];
        const PSObject *decode = Dict_Value(dict, "Decode");
        if (!decode) return PSErr.undefined;
        if (!PS_isarray(*decode)) return PSErr.typecheck;
        if (PSNameId error = FloatArray(dict, "Decode", 4 + 2 * values, shading->Decode))
            return error;
    } else {
        return PSErr.typecheck;
    }
    if (shading->ShadingType != 5) return 0;
    const PSObject *row = Dict_Value(dict, "VerticesPerRow");
    if (!row) return PSErr.undefined;
    if (PS_type(*row) != kIntegerType) return PSErr.typecheck;
    // Shade_Lattice builds triangles between neighbours in a row, so a row of one vertex would
    // never give any.
    if (row->value.integer < 2) return PSErr.rangecheck;
    shading->VerticesPerRow = row->value.integer;
    return 0;
}

// The mesh reader's place in the data: the next array element or string byte, and the bits
// of the current byte not yet read.
constexpr PSGraphMeshReader &Reader = PSGraph.colors.mesh;

// The next byte of a string or file DataSource, or -1 at its end.
int NextByte(const PSShading *shading) {
    const PSObject &source = shading->DataSource;
    if (PS_type(source) == kStringType)
        return Reader.position < source.length ? source.value.string[Reader.position++] : -1;
    // A file object without a slot reads as if it were at its end, so the mesh just stops.
    if (!PS_fileslot(&source)) return -1;
    return PS_readbyte(source.value.slot);
}

// width bits (1 to 32), most significant first: false at the end of the data.
bool ReadBits(const PSShading *shading, int width, uint32_t *value) {
    // Gathers the value across byte borders. For 12 bits from the bytes AB CD, the first round
    // takes all of AB, the second the upper four bits of CD, giving ABC; the D stays in Reader for
    // the next call.
    uint64_t v = 0;
    while (width > 0) {
        if (Reader.bits == 0) {
            int byte = NextByte(shading);
            // Bits gathered so far are dropped and value is left unset, so callers must not use it
            // after false.
            if (byte < 0) return false;
            Reader.byte = uint32_t(byte);
            Reader.bits = 8;
        }
        // Takes no more than the current byte still holds, so take is 1 to 8 and the shifts below
        // stay in range.
        int take = width < Reader.bits ? width : Reader.bits;
        uint32_t part = (Reader.byte >> (Reader.bits - take)) & ((1u << take) - 1);
        v = v << take | part;
        Reader.bits -= take;
        width -= take;
    }
    *value = uint32_t(v);
    return true;
}

} // namespace

PSNameId Parse_Shading(PSDict *dict, PSShading *shading) {
    // Zero is the working default for the fields not set below, such as HasBBox, Extend and
    // FunctionCount. The other defaults have to follow this clearing.
    memset(static_cast<void *>(shading), 0, sizeof *shading);
    shading->Dict = dict;
    shading->Background[0] = -1;
    // Together with the zeros this makes the default Domain 0 1 0 1: the unit square for type 1,
    // and t from 0 to 1 in the first two entries for types 2 and 3.
    shading->Domain[1] = shading->Domain[3] = 1;
    Matrix_Identity(&shading->Matrix);
    const PSObject *type = Dict_Value(dict, "ShadingType");
    if (!type) return PSErr.undefined;
    if (PS_type(*type) != kIntegerType) return PSErr.typecheck;
    const PSObject *space = Dict_Value(dict, "ColorSpace");
    if (!space) return PSErr.undefined;
    if (PSNameId error = Parse_ColorSpace(space, &shading->Space, 0)) return error;
    int components = shading->Space.Components[0];
    // Must come before Background and the functions are parsed, as both fill arrays of
    // kShadingMaxComponents entries using this count.
    if (components > kShadingMaxComponents) return PSErr.limitcheck;
    if (PSNameId error = FloatArray(dict, "Background", components, shading->Background))
        return error;
    if (Dict_Value(dict, "BBox")) {
        if (PSNameId error = FloatArray(dict, "BBox", 4, shading->BBox)) return error;
        shading->HasBBox = 1;
    }
    int32_t shading_type = type->value.integer;
    // A type out of range is stored as 0 and refused only after the functions are parsed, so
    // function errors win. Type 9 without Function gives undefined; with a valid one it gives
    // rangecheck.
    shading->ShadingType = uint8_t(shading_type >= 1 && shading_type <= 7 ? shading_type : 0);
    if (PSNameId error = ParseFunctions(dict, shading)) return error;
    if (shading_type < 1 || shading_type > 7) return PSErr.rangecheck;
    if (shading_type == 1) {
        if (PSNameId error = FunctionInputs(shading, 2)) return error;
        if (PSNameId error = FloatArray(dict, "Domain", 4, shading->Domain)) return error;
        const PSObject *matrix = Dict_Value(dict, "Matrix");
        if (matrix && !PS_isarray(*matrix)) return PSErr.typecheck;
        // FloatArray leaves m unset when the key is absent, so m is copied only if matrix was
        // found; otherwise the identity stays.
        float m[6];
        if (PSNameId error = FloatArray(dict, "Matrix", 6, m)) return error;
        if (matrix) shading->Matrix = {m[0], m[1], m[2], m[3], m[4], m[5]};
        return 0;
    }
    if (shading_type <= 3) return ParseAxialRadial(dict, shading);
    return ParseMesh(dict, shading);
}

// in[1] is read only for type 1, so with functions the other types may pass the address of a
// single t. Without functions, in must hold a value for each component.
void Shading_FunctionColor(const PSShading *shading, const float *in, float *out) {
    int components = shading->Space.Components[0];
    if (shading->FunctionCount == 0) {
        memcpy(out, in, sizeof(float) * size_t(components));
        return;
    }
    // a function-based shading takes x and y; every other type one parameter t
    float inputs[kFunctionMaxInputs] = {in[0], shading->ShadingType == 1 ? in[1] : 0.0f};
    if (shading->FunctionCount == 1) {
        float outputs[kFunctionMaxOutputs] = {};
        Function_Eval(&shading->Functions[0], inputs, outputs);
        memcpy(out, outputs, sizeof(float) * size_t(components));
        return;
    }
    for (int i = 0; i < shading->FunctionCount; ++i) {
        // Each function here has one output, checked in ParseFunctions, so only the first is used.
        float outputs[kFunctionMaxOutputs] = {};
        Function_Eval(&shading->Functions[i], inputs, outputs);
        out[i] = outputs[0];
    }
}

void Shading_ResetReader(const PSShading *shading) {
    // The reader's state is shared by all shadings, so only one mesh can be read at a time.
    // Clearing it also drops bits left from an earlier read, which would otherwise shift every
    // value that follows.
    Reader = {};
    const PSObject &source = shading->DataSource;
    if (PS_type(source) == kFileType && PS_fileslot(&source) &&
        PS_fileposition(source.value.slot) != 0)
        (void)PS_setfileposition(source.value.slot, 0); // a stream that can't go back is read on
}

int Shading_ReadValue(const PSShading *shading, int index, float *out) {
    const PSObject &source = shading->DataSource;
    // Array elements are taken in turn, with index ignored and no decoding. What a number means
    // depends purely on the order of the calls.
    if (PS_isarray(source)) {
        // An element that is not a number ends the data like its end.
        if (Reader.position >= source.length) return kMeshEnd;
        if (!Object_Number(source.value.array[Reader.position++], out)) return kMeshEnd;
        return 0;
    }
    if (PS_type(source) != kStringType && PS_type(source) != kFileType) {
        LogMessage("ERROR: Shading Dictionary (shfill): ", "Strange type of DataSource");
        return kMeshEnd;
    }
    int width = index < 0   ? shading->BitsPerFlag
                : index < 2 ? shading->BitsPerCoordinate
                            : shading->BitsPerComponent;
    uint32_t value;
    if (width == 0 || !ReadBits(shading, width, &value)) return kMeshEnd;
    if (index < 0) {
        *out = float(value);
        return 0;
    }
    double divisor = width == 32 ? 4294967296.0 : double((uint64_t(1) << width) - 1);
    // Index 2 picks Decode[4] and Decode[5], the pair after those of x and y. With 8 bits and a
    // pair of 0 and 100, the value 51 becomes 0 + 51 * 100 / 255 = 20.
    float lo = shading->Decode[2 * index], hi = shading->Decode[2 * index + 1];
    *out = float(lo + value * (double(hi) - lo) / divisor);
    return 0;
}

int Shading_ReadColor(float *out, const PSShading *shading) {
    if (shading->FunctionCount) {
        float t;
        // The parameter t is stored where the first colour component would be, so it uses that
        // width and Decode pair.
        if (Shading_ReadValue(shading, 2, &t) == kMeshEnd) return kMeshEnd;
        Shading_FunctionColor(shading, &t, out);
        return 0;
    }
    for (int i = 0; i < shading->Space.Components[0]; ++i)
        if (Shading_ReadValue(shading, 2 + i, &out[i]) == kMeshEnd) return kMeshEnd;
    return 0;
}

namespace {

bool ReadPoint(const PSShading *shading, float *x, float *y) {
    return Shading_ReadValue(shading, 0, x) != kMeshEnd &&
           Shading_ReadValue(shading, 1, y) != kMeshEnd;
}

bool ReadFlag(const PSShading *shading, int *flag) {
    float value;
    // A flag from an array can be any number. Below 0 or from 256 up it becomes 255, a value no
    // reader accepts as an edge flag, so the conversion to int can't overflow. A fraction is cut
    // off: 1.7 counts as 1.
    if (Shading_ReadValue(shading, -1, &value) == kMeshEnd) return false;
    *flag = value >= 0 && value < 256 ? int(value) : 255;
    return true;
}

} // namespace

int Shading_ReadVertex(const PSShading *shading, int *flag, MeshVertex *vertex) {
    *flag = 0;
    // The flag is read first because it precedes the coordinates in the data; skipping it would
    // put all later values out of step.
    if (shading->ShadingType == 4 && !ReadFlag(shading, flag)) return kMeshEnd;
    if (!ReadPoint(shading, &vertex->x, &vertex->y)) return kMeshEnd;
    return Shading_ReadColor(vertex->color, shading);
}

int Shading_ReadPatch(const PSShading *shading, bool first, MeshPatch *patch) {
    int flag;
    if (!ReadFlag(shading, &flag)) return kMeshEnd;
    if (flag >= 1 && flag <= 3 && first) return kMeshEnd;
    // Work goes on in a copy, so a patch cut short leaves the caller's patch untouched, and the
    // previous points stay readable while the new ones are filled in.
    MeshPatch next = *patch;
    int start = 0, first_color = 0;
    if (flag >= 1 && flag <= 3) {
        // The shared edge: points 3f..3f+3 and colours f, f+1 of the previous patch.
        for (int i = 0; i < 4; ++i) {
            // For flag 3 these are points 9, 10, 11 and 0, with colours 3 and 0: the remainder
            // closes the boundary back to its first corner.
            next.x[i] = patch->x[(3 * flag + i) % 12];
            next.y[i] = patch->y[(3 * flag + i) % 12];
        }
        for (int i = 0; i < 2; ++i)
            memcpy(next.color[i], patch->color[(flag + i) % 4], sizeof next.color[i]);
        // The shared edge supplies four points and two colours, leaving 8 points and 2 colours to
        // read, against 12 and 4 for flag 0.
        start = 4;
        first_color = 2;
    } else if (flag > 3) {
        start = 4;
        first_color = 2;
    }
    for (int i = start; i < 12; ++i)
        if (!ReadPoint(shading, &next.x[i], &next.y[i])) return kMeshEnd;
    // Type 7 has four more points between the boundary and the colours. They are read only to keep
    // the reader in step and are not kept in MeshPatch.
    if (shading->ShadingType == 7) {
        float x, y;
        for (int i = 0; i < 4; ++i)
            if (!ReadPoint(shading, &x, &y)) return kMeshEnd;
    }
    for (int i = first_color; i < 4; ++i)
        if (Shading_ReadColor(next.color[i], shading) == kMeshEnd) return kMeshEnd;
    // Returning before the copy discards what was read, but the reader now stands at the next
    // patch, so Shade_PatchMesh can carry on.
    if (flag > 3) return 1;
    *patch = next;
    return 0;
}
