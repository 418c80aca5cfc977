// Filling with a pattern: tiling patterns run their PaintProc once per tile over the filled
// area, shading patterns paint their shading clipped to the path.
#include "graphics/color.h"
#include "graphics/device.h"
#include "graphics/functions_internal.h"
#include "graphics/graphics_internal.h"
#include "graphics/gstate.h"
#include "graphics/matrix.h"
#include "graphics/path.h"
#include "graphics/psgraph_codes.h"
#include "graphics/psgraph_state.h"
#include "graphics/shading.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// A fill paints at most this many tiles; tiny steps over a large area stop there.
constexpr int64_t kMaxPatternTiles = 1 << 16;
// The largest pattern cell that a device with pixels draws once, in pixels; larger cells are
// drawn tile by tile.
constexpr double kMaxCellPixels = double(1 << 22);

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

// The tile limit's warning; answers 0, as the fill ends without an error.
PSNameId TilesCapped() {
    char cap[24];
    snprintf(cap, sizeof cap, "%lld", static_cast<long long>(kMaxPatternTiles));
    LogMessage("WARNING: pattern fill stopped after tiles: ", cap);
    return 0;
}

// A pattern's tiles in device pixels: tile (i, j) has the top-left pixel of its cell at
// origin + i·u + j·v, rounded to whole pixels; the cell is width × height pixels.
struct CellLattice {
    float origin[2];
    float u[2], v[2];
    int32_t width, height;
};

// A step along an axis of the pixel grid that spans the cell within half a pixel becomes a
// whole number of pixels, so that tiles meet without seams or overlaps.
float GridStep(float step, float size) {
    if (std::fabs(std::fabs(step) - size) >= 0.5f) return step;
    float whole = std::fabs(step) <= 2 ? std::ceil(size) : std::floor(std::fabs(step) + 0.5f);
    return std::copysign(whole, step);
}

// The lattice of a pattern whose space maps to pixels by m; false when its cell is empty, too
// large to be drawn once, or turned against the pixel grid (such cells are drawn tile by tile).
bool MakeLattice(const Matrix &m, const float bbox[4], float xstep, float ystep,
                 CellLattice *lattice) {
    const float tiny =
        1e-4f * std::max(std::fabs(m.a) + std::fabs(m.b), std::fabs(m.c) + std::fabs(m.d));
    if (std::fabs(m.b) > tiny || std::fabs(m.c) > tiny) return false;
    float x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (int corner = 0; corner < 4; ++corner) {
        float x = bbox[corner & 1 ? 2 : 0], y = bbox[corner & 2 ? 3 : 1];
        Matrix_Transform(&m, &x, &y);
        x0 = std::min(x0, x), x1 = std::max(x1, x);
        y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
    float w = x1 - x0, h = y1 - y0;
    if (!(w > 0) || !(h > 0) || double(w) * h > kMaxCellPixels || w > 32767 || h > 32767)
        return false;
    *lattice = {{x0, y0},
                {GridStep(m.a * xstep, w), 0},
                {0, GridStep(m.d * ystep, h)},
                int32_t(std::ceil(w - 1e-3f)),
                int32_t(std::ceil(h - 1e-3f))};
    return std::fabs(lattice->u[0]) >= 1e-3f && std::fabs(lattice->v[1]) >= 1e-3f;
}

int32_t Whole(float v) {
    return int32_t(std::floor(v));
}

// Draws the PaintProc once into a cell of the device and paints the cell at every tile that
// meets the filled area: a cell is drawn by the device's own rules, and tiles sit on whole
// pixels of the lattice. Answers false, with nothing drawn, when the device can't make it.
bool PaintCells(PSDict *dict, const PSObject &paintProc, const float bbox[4], float xstep,
                float ystep, PSNameId *error) {
    DeviceDriver *dev = GC.Dev;
    Matrix pixels;
    if (!dev || !dev->BeginCell || !dev->EndCell || !dev->PaintCell || !dev->FreeCell ||
        !dev->PixelMatrix || !dev->PixelMatrix(&pixels))
        return false;
    ps::OperatorCall *call = PSGraph_CurrentCall();
    if (!call) return false;
    Matrix m = pixels;
    Matrix_Concat(&m, &GC.CTM);
    CellLattice lattice;
    if (!MakeLattice(m, bbox, xstep, ystep, &lattice)) return false;
    // The filled area in pixels.
    float area[4] = {INFINITY, INFINITY, -INFINITY, -INFINITY};
    float box[4] = {0, 0, 0, 0};
    Path_BBox(GC.Path.elements, GC.Path.count, nullptr, box);
    for (int corner = 0; corner < 4; ++corner) {
        float x = box[corner & 1 ? 2 : 0], y = box[corner & 2 ? 3 : 1];
        Matrix_Transform(&pixels, &x, &y);
        area[0] = std::min(area[0], x), area[2] = std::max(area[2], x);
        area[1] = std::min(area[1], y), area[3] = std::max(area[3], y);
    }
    // The tiles whose cells can meet the area: lattice coordinates of its corners, widened by
    // the cell.
    const float *u = lattice.u, *v = lattice.v;
    float det = u[0] * v[1] - u[1] * v[0];
    float i0 = INFINITY, i1 = -INFINITY, j0 = INFINITY, j1 = -INFINITY;
    for (int corner = 0; corner < 4; ++corner) {
        float x = (corner & 1 ? area[2] + 1 : area[0] - lattice.width - 1) - lattice.origin[0];
        float y = (corner & 2 ? area[3] + 1 : area[1] - lattice.height - 1) - lattice.origin[1];
        float i = (x * v[1] - y * v[0]) / det, j = (y * u[0] - x * u[1]) / det;
        i0 = std::min(i0, i), i1 = std::max(i1, i);
        j0 = std::min(j0, j), j1 = std::max(j1, j);
    }
    if (!(i1 - i0 < 1e7f && j1 - j0 < 1e7f)) return false;
    PS_newpath();
    // The cell: the PaintProc with its box moved onto the cell's whole pixels.
    int32_t cx = Whole(lattice.origin[0]), cy = Whole(lattice.origin[1]);
    float dx = float(cx) - lattice.origin[0], dy = float(cy) - lattice.origin[1];
    Matrix_IDTransform(&pixels, &dx, &dy);
    if (!dev->BeginCell(cx, cy, lattice.width, lattice.height)) return false;
    const PSObject held[2] = {PS_dictobject(dict), paintProc};
    const Matrix base = GC.CTM;
    if (!PS_gsave()) {
        dev->FreeCell(dev->EndCell());
        *error = PSErr.limitcheck;
        return true;
    }
    PS_initclip();
    GC.CTM.tx += dx;
    GC.CTM.ty += dy;
    *error = ps::room(1);
    if (!*error) {
        ps::push(held[0]);
        *error = call->run(paintProc, held, 2);
    }
    PS_grestore();
    void *cell = dev->EndCell();
    GC.CTM = base;
    if (*error || !cell) {
        if (cell) dev->FreeCell(cell);
        return true;
    }
    int64_t tiles = 0;
    for (int64_t j = int64_t(std::floor(j0)); j <= int64_t(std::ceil(j1)); ++j) {
        for (int64_t i = int64_t(std::floor(i0)); i <= int64_t(std::ceil(i1)); ++i) {
            float x = lattice.origin[0] + float(i) * u[0] + float(j) * v[0];
            float y = lattice.origin[1] + float(i) * u[1] + float(j) * v[1];
            if (x > area[2] || y > area[3] || x + float(lattice.width) < area[0] ||
                y + float(lattice.height) < area[1])
                continue;
            if (++tiles > kMaxPatternTiles) {
                dev->FreeCell(cell);
                *error = TilesCapped();
                return true;
            }
            dev->PaintCell(cell, Whole(x), Whole(y));
        }
    }
    dev->FreeCell(cell);
    return true;
}

PSNameId PaintTiles(PSDict *dict, const PSObject &paintProc, const float bbox[4], float xstep,
                    float ystep) {
    PSNameId cellError = 0;
    if (PaintCells(dict, paintProc, bbox, xstep, ystep, &cellError)) return cellError;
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
            if (++tiles > kMaxPatternTiles) return TilesCapped();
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
