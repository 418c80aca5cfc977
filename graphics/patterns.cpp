// Filling with a pattern: tiling patterns run their PaintProc once per tile over the filled
// area, shading patterns paint their shading clipped to the path.
#include "graphics/color.h"
#include "graphics/functions_internal.h"
#include "graphics/graphics_internal.h"
#include "graphics/gstate.h"
#include "graphics/matrix.h"
#include "graphics/path.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "graphics/shading.h"
#include "kernel/kernel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A fill paints at most this many tiles; tiny steps over a large area stop there.
constexpr int64_t kMaxPatternTiles = 1 << 16;

constexpr char kFillError[] = "fill ERROR: ";

// Non-zero while a pattern's tiles are painted: fills inside them use plain colours, so a
// PaintProc that fills with its own pattern cannot recurse without end.
constexpr int &PatternDepth = PSGraph.colors.patternDepth;

// A required entry of the pattern dictionary: null after the message and *error set.
const PSObject *Entry(PSDict *dict, const char *key, bool (*fits)(const PSObject &),
                      PSNameId *error) {
    const PSObject *value = Dict_Value(dict, key);
    if (!value) {
        LogMessage(kFillError, "Missing required keyword in pattern dictionary");
        *error = PSErr.undefined;
        return nullptr;
    }
    if (!fits(*value)) {
        LogMessage(kFillError, "Bad object type in pattern dictionary");
        *error = PSErr.typecheck;
        return nullptr;
    }
    return value;
}

bool IsInteger(const PSObject &o) {
    return PS_type(o) == kIntegerType;
}
bool IsNumber(const PSObject &o) {
    return ps::is_number(o);
}
bool IsDict(const PSObject &o) {
    return PS_type(o) == kDictType;
}
bool IsProc(const PSObject &o) {
    return ps::is_class(o, ps::kProc);
}
bool IsGStateObject(const PSObject &o) {
    return GState_Of(o) != nullptr;
}
bool IsBBox(const PSObject &o) {
    if (!PS_isarray(o) || o.length != 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!ps::is_number(o.value.array[i])) return false;
    return true;
}

// The first tile offset of a run that must start at or before start.
float FirstOffset(float start, float step) {
    int64_t i = start >= 0 ? int64_t(start / step + 0.5f) : int64_t(start / step);
    return float(i) * step;
}

PSNameId FillShadingPattern(PSDict *dict, int rule) {
    PSNameId error = 0;
    const PSObject *shading = Entry(dict, "Shading", IsDict, &error);
    const PSObject *implementation =
        shading ? Entry(dict, "Implementation", IsGStateObject, &error) : nullptr;
    if (!implementation) return error;
    if (!PS_gsave()) return PSErr.limitcheck;
    GC.CTM = GState_Of(*implementation)->CTM;
    error = PS_clip(rule);
    PS_newpath();
    if (!error) error = PS_shfill(shading->value.dict);
    PS_grestore();
    return error;
}

// The graphics state a tile runs in: the pattern's, with the path, clip and device of the
// state being filled and the Pattern space's underlying space (DeviceGray without one).
PSNameId EnterPatternState(const GState &pattern, int32_t paintType) {
    GState filled = GC;
    GC = pattern;
    GC.header = filled.header;
    GC.Path = filled.Path;
    GC.Clip = filled.Clip;
    memcpy(GC.ClipBox, filled.ClipBox, sizeof GC.ClipBox);
    GC.ClipSaveDepth = filled.ClipSaveDepth;
    memcpy(GC.ClipSaves, filled.ClipSaves, sizeof GC.ClipSaves);
    GC.Dev = filled.Dev;
    const PSObject &space = filled.Space.Object;
    if (filled.Space.Components[0] > 0 && PS_type(space) == kArrayType && space.length == 2) {
        if (PSNameId error = Parse_ColorSpace(&space.value.array[1], &GC.Space, 0)) return error;
    } else {
        ColorSpace_SetDevice(&GC.Space, kFamilyDeviceGray);
    }
    if (paintType == 2 && filled.Space.Components[0] > 0)
        return PS_setcolor(&GC.Space, 0, nullptr, filled.Space.Values);
    if (GC.Dev && GC.Dev->SetColor) GC.Dev->SetColor(GC.DeviceColor);
    return 0;
}

PSNameId PaintTiles(PSDict *dict, const PSObject &paintProc, const float bbox[4], float xstep,
                    float ystep) {
    float box[4] = {0, 0, 0, 0};
    Path_BBox(GC.Path.elements, GC.Path.count, &GC.CTM, box);
    float sx = box[0] - bbox[2], ex = box[2] - bbox[0];
    float sy = box[1] - bbox[3], ey = box[3] - bbox[1];
    float x0 = FirstOffset(sx, xstep), y0 = FirstOffset(sy, ystep);
    PS_newpath();
    if (ey <= y0) return 0;
    ps::OperatorCall *call = PSGraph_CurrentCall();
    if (!call) return 0;
    const PSObject held[2] = {PS_dictobject(dict), paintProc};
    const Matrix base = GC.CTM;
    int64_t tiles = 0;
    for (int64_t row = 0; y0 + float(row) * ystep < ey; ++row) {
        for (int64_t column = 0; x0 + float(column) * xstep < ex; ++column) {
            if (++tiles > kMaxPatternTiles) {
                char cap[24];
                snprintf(cap, sizeof cap, "%lld", static_cast<long long>(kMaxPatternTiles));
                LogMessage("WARNING: pattern fill stopped after tiles: ", cap);
                return 0;
            }
            if (PSNameId error = ps::room(1)) return error;
            ps::push(held[0]);
            GC.CTM = base;
            Matrix_Translate(&GC.CTM, x0 + float(column) * xstep, y0 + float(row) * ystep);
            PS_newpath();
            PSNameId error = call->run(paintProc, held, 2);
            if (error) return error;
        }
    }
    GC.CTM = base;
    return 0;
}

PSNameId FillTilingPattern(PSDict *dict, int rule) {
    PSNameId error = 0;
    const PSObject *paintType = Entry(dict, "PaintType", IsInteger, &error);
    const PSObject *tilingType = paintType ? Entry(dict, "TilingType", IsInteger, &error) : nullptr;
    const PSObject *bbox = tilingType ? Entry(dict, "BBox", IsBBox, &error) : nullptr;
    const PSObject *xstep = bbox ? Entry(dict, "XStep", IsNumber, &error) : nullptr;
    const PSObject *ystep = xstep ? Entry(dict, "YStep", IsNumber, &error) : nullptr;
    const PSObject *paintProc = ystep ? Entry(dict, "PaintProc", IsProc, &error) : nullptr;
    const PSObject *implementation =
        paintProc ? Entry(dict, "Implementation", IsGStateObject, &error) : nullptr;
    if (!implementation) return error;
    // A step of 0 would never advance; a negative one runs the same tiles the other way.
    float steps[2] = {std::fabs(Object_Float(*xstep)), std::fabs(Object_Float(*ystep))};
    if (!(steps[0] > 0) || !(steps[1] > 0) || !std::isfinite(steps[0]) || !std::isfinite(steps[1]))
        return PSErr.rangecheck;
    float box[4];
    for (int i = 0; i < 4; ++i)
        box[i] = Object_Float(bbox->value.array[i]);
    if (!PS_gsave()) return PSErr.limitcheck;
    error = EnterPatternState(*GState_Of(*implementation), paintType->value.integer);
    if (!error) error = PS_clip(rule);
    if (!error) {
        int32_t active = BBoxActive;
        BBoxActive = 0;
        ++PatternDepth;
        error = PaintTiles(dict, *paintProc, box, steps[0], steps[1]);
        --PatternDepth;
        BBoxActive = active;
    }
    PS_grestore();
    return error;
}

} // namespace

bool Pattern_Applies() {
    return PatternDepth == 0 && GC.Space.Family[0] == kFamilyPattern && GC.Space.Pattern;
}

PSNameId Pattern_Fill(int rule) {
    PSDict *dict = GC.Space.Pattern;
    const PSObject *type = Dict_Value(dict, "PatternType");
    if (!type) {
        LogMessage(kFillError, "Missing required keyword in pattern dictionary");
        return PSErr.undefined;
    }
    if (PS_type(*type) != kIntegerType) {
        LogMessage(kFillError, "Unknown Dictionary instead of Pattern");
        if (GC.Dev && GC.Dev->Fill) GC.Dev->Fill(GC.Path.elements, GC.Path.count, rule);
        return 0;
    }
    return type->value.integer == 2 ? FillShadingPattern(dict, rule)
                                    : FillTilingPattern(dict, rule);
}
