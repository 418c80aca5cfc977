// The current graphics state GC, the gsave stack, gstate objects, initgraphics, the page
// reset and the save and restore hooks that tie the gsave stack to save levels.
#include "graphics/gstate.h"
#include "graphics/color.h"
#include "graphics/device.h"
#include "graphics/graphics_internal.h"
#include "graphics/matrix.h"
#include "graphics/path.h"
#include "graphics/psgraph_state.h"
#include "kernel/kernel.h"

#include <cstring>

namespace {

using SaveRecord = PSGraphSaveRecord;
constexpr SaveRecord *&SaveRecords = PSGraph.gstates.saveRecords;
constexpr int32_t &FontSerial = PSGraph.gstates.fontSerial;

constexpr char kKeptOnStack[] = "WARNING: keep on stack top level gsave made with 'save' ... ";
constexpr char kRestoreUnderflow[] =
    "WARNING: PS_restore, PS_grestore is ignored, because gsave stack underflow";
constexpr char kDeviceLeft[] = "WARNING: resets(Dev=NULL) saved gstate at end of App_Paint";

// Sets the stored path of a level from a store: the whole store, count 0.
void WholeStore(PathRef *path, PathElement *store, int32_t size) {
    *path = {store, 0, size, store, size};
}

// A new level starts behind the inherited elements; they stay visible to it.
void NewLevel(PathRef *path) {
    path->base = path->elements + path->count;
    path->baseCapacity = path->capacity - path->count;
}

// Copies a gstate's elements into a level of a store.
void Refill(PathRef *path, const PathRef &from) {
    path->elements = path->base;
    path->capacity = path->baseCapacity;
    path->count = from.count;
    if (from.count) memcpy(path->elements, from.elements, sizeof(PathElement) * from.count);
}

// Gives g's path room for the elements of from, in g's own VM.
PSNameId CopyInto(PathRef *path, const PathRef &from, bool global, const char *what) {
    if (path->capacity < from.count) {
        LogMessage("PS_currentgstate: ", what);
        void *block = PS_vmalloc(global ? &PSGlobalVM : &PSLocalVM, sizeof(PathElement),
                                 uint32_t(from.count));
        if (!block) return PSErr.VMerror;
        path->elements = static_cast<PathElement *>(block);
        path->capacity = from.count;
    }
    if (from.count) memcpy(path->elements, from.elements, sizeof(PathElement) * from.count);
    path->count = from.count;
    return 0;
}

// The state stays when a restore finds fewer gsave levels than its save made (initgraphics
// empties the stack): what it holds of the VM that the restore released must go.
void DropNewer(int level) {
    for (PSObject *procedure : {&GC.Transfer[0], &GC.Transfer[1], &GC.Transfer[2], &GC.Transfer[3],
                                &GC.BlackGeneration, &GC.UnderColorRemoval})
        if (PS_isnewer(procedure, level)) *procedure = PS_makeobject(kArrayType, kPSExecutable);
    if (PS_isnewer(&GC.Space.Object, level)) ColorSpace_SetDevice(&GC.Space, kFamilyDeviceGray);
    for (PSDict **dict : {&GC.ColorRendering, &GC.Halftone, &GC.FontDict, &GC.RootFont})
        if (*dict && (*dict)->level > level) *dict = nullptr;
}

// Pushes the current state when fewer than limit levels are in use.
int PushGState(int limit) {
    if (GSaveDepth >= limit) return 0;
    GC.header.level = uint8_t(PSSaveLevel());
    GSaveStack[GSaveDepth++] = GC;
    NewLevel(&GC.Path);
    NewLevel(&GC.Clip);
    GC.ClipSaveDepth = -1;
    PS_clipsave();
    return 1;
}

} // namespace

int GState_HeldAreas(PSHeldArea *areas, int max) {
    if (max < 2) return 0;
    areas[0] = {&GC, sizeof GC};
    areas[1] = {GSaveStack, sizeof(GState) * size_t(GSaveDepth)};
    return 2;
}

PSObject EmptyProcedure() {
    return PS_makeobject(kArrayType, kPSExecutable);
}

bool GState_AllocateStores() {
    PathStore =
        static_cast<PathElement *>(PS_vmalloc(&PSGlobalVM, sizeof(PathElement), kPathStoreSize));
    if (PathStore)
        ClipStore = static_cast<PathElement *>(
            PS_vmalloc(&PSGlobalVM, sizeof(PathElement), kClipStoreSize));
    if (ClipStore)
        SaveRecords =
            static_cast<SaveRecord *>(PS_vmalloc(&PSGlobalVM, sizeof(SaveRecord), kMaxSaveLevels));
    if (!SaveRecords) return false;
    memset(SaveRecords, 0, sizeof(SaveRecord) * kMaxSaveLevels);
    return true;
}

void PS_initmatrix() {
    Matrix_Default(&GC.CTM);
}

// The document's gsave levels come on top of those of the saves in force.
int PS_gsave() {
    return PushGState(kMaxGSaveLevels + PSSaveLevel());
}

int PS_grestore() {
    if (GSaveDepth == 0) return 0;
    if (GSaveStack[GSaveDepth - 1].header.level < PSSaveLevel()) return 0;
    const PathElement *clip = GC.Clip.elements;
    int32_t clipCount = GC.Clip.count;
    int32_t e = --GSaveDepth;
    if (CharpathDepth) GSaveStack[e + 1].Path = GC.Path;
    GC = GSaveStack[e];
    FontChanged = 1;
    if (CharpathDepth) {
        GC.Path = GSaveStack[e + 1].Path;
    } else if (GC.Path.count > 0) {
        // A moveto at the inner level may have replaced the shared element in place.
        PathElement &last = GC.Path.elements[GC.Path.count - 1];
        if (last.op == kPathMoveTo && (last.x != GC.CurrentX || last.y != GC.CurrentY)) {
            last.x = GC.CurrentX;
            last.y = GC.CurrentY;
        }
    }
    if (GC.Dev) {
        if (GC.Dev->SetColor) GC.Dev->SetColor(GC.DeviceColor);
        if (GC.Clip.elements != clip || GC.Clip.count != clipCount) Device_SendClip(0);
    }
    // The lowest entry of a save level is restored from but never popped by grestore.
    if (GSaveDepth > 0 && GSaveStack[GSaveDepth - 1].header.level < PSSaveLevel()) {
        LogMessage(kKeptOnStack);
        ++GSaveDepth;
        return 2;
    }
    return 1;
}

// Within a gsave level the saved levels keep their path and clip elements at the start of the
// stores: the current level starts empty behind them. gsave initgraphics ... grestore gets the
// saved state back.
void PS_initgraphics() {
    PS_initmatrix();
    GC.HatchType = -1;
    for (PSObject &procedure : GC.Transfer)
        procedure = EmptyProcedure();
    GC.BlackGeneration = EmptyProcedure();
    GC.UnderColorRemoval = EmptyProcedure();
    ColorSpace_SetDevice(&GC.Space, kFamilyDeviceGray);
    GC.Flatness = 5.0f;
    GC.LineWidth = 1.0f;
    GC.LineCap = 0;
    GC.LineJoin = 0;
    GC.MiterLimit = 10.0f;
    Color_SetPacked(DefaultDrawingColor);
    GC.Space.Values[0] = GC.Red;
    if (GSaveDepth == 0) {
        WholeStore(&GC.Path, PathStore, kPathStoreSize);
        WholeStore(&GC.Clip, ClipStore, kClipStoreSize);
    } else {
        PS_newpath();
        GC.Clip = {GC.Clip.base, 0, GC.Clip.baseCapacity, GC.Clip.base, GC.Clip.baseCapacity};
    }
    GC.ClipBox[0] = GC.ClipBox[1] = GC.ClipBox[2] = GC.ClipBox[3] = 0;
    GC.StrokeAdjust = 1;
    GC.Overprint = 0;
    GC.FillAlpha = GC.StrokeAlpha = 1;
    if (GC.Dev && GC.Dev->InitGraphics) GC.Dev->InitGraphics();
    GC.ClipSaveDepth = -1;
    PS_clipsave();
    GC.DashOffset = 0;
    GC.Smoothness = 0.025f;
    GC.DashCount = 0;
    if (GC.Dev && GC.Dev->SetColor) GC.Dev->SetColor(GC.DeviceColor);
}

int GC_Reset(DeviceDriver *driver, PackedColor drawing, PackedColor background) {
    if (driver) GC.Dev = driver;
    GC.Background = background;
    DefaultDrawingColor = drawing;
    PS_clearstack();
    PS_resetdictstack();
    // A page starts without a font; initgraphics keeps the current one.
    GC.FontDict = nullptr;
    GC.RootFont = nullptr;
    GC.Font = nullptr;
    // A page starts with an empty gsave stack.
    GSaveDepth = 0;
    PS_initgraphics();
    return 0;
}

void GC_ReleaseDevice() {
    GC.Dev = nullptr;
    for (int32_t i = 0; i <= kGSaveStackLevels; ++i) {
        if (GSaveStack[i].Dev && i < GSaveDepth) LogMessage(kDeviceLeft);
        GSaveStack[i].Dev = nullptr;
    }
}

void PSGraph_Save(int level) {
    if (!SaveRecords || level < 0 || level >= kMaxSaveLevels) return;
    PushGState(kMaxGSaveLevels + level + 1);
    SaveRecords[level] = {FontSerial, GSaveDepth, ShowRedefined};
}

void PSGraph_Restore(int level) {
    if (!SaveRecords || level < 0 || level >= kMaxSaveLevels) return;
    const SaveRecord &record = SaveRecords[level];
    if (record.gsaveDepth > GSaveDepth) {
        LogMessage(kRestoreUnderflow);
        DropNewer(level);
        return;
    }
    GSaveDepth = record.gsaveDepth;
    FontSerial = record.fontSerial;
    ShowRedefined = record.showRedefined;
    PS_grestore();
}

GState *GState_New() {
    GState *g = static_cast<GState *>(PS_alloc(sizeof(GState), 1));
    if (!g) return nullptr;
    memset(static_cast<void *>(g), 0, sizeof(GState));
    g->header.type = GStateTypeId;
    g->header.flags = PSGlobalMode ? kPSGlobal : 0;
    g->header.level = uint8_t(PSGlobalMode ? 0 : PSSaveLevel());
    return g;
}

PSNameId PS_currentgstate(GState *g) {
    PathRef path = g->Path, clip = g->Clip;
    PSExtendedObject header = g->header;
    *g = GC;
    g->header = header;
    g->Path = path;
    g->Clip = clip;
    // A gstate of an outer save level would keep elements that a restore releases: they go
    // to global VM, which restore never releases.
    bool global = (header.flags & kPSGlobal) || header.level < PSSaveLevel();
    if (PSNameId error = CopyInto(&g->Path, GC.Path, global, "Reallocate Current Path"))
        return error;
    return CopyInto(&g->Clip, GC.Clip, global, "Reallocate Clip Path");
}

PSNameId PS_setgstate(const GState *g) {
    if (g->Path.count > GC.Path.baseCapacity || g->Clip.count > GC.Clip.baseCapacity)
        return PSErr.limitcheck;
    DeviceDriver *dev = GC.Dev;
    PathRef path = GC.Path, clip = GC.Clip;
    GC = *g;
    GC.Dev = dev;
    GC.Path.base = path.base;
    GC.Path.baseCapacity = path.baseCapacity;
    GC.Clip.base = clip.base;
    GC.Clip.baseCapacity = clip.baseCapacity;
    Refill(&GC.Path, g->Path);
    Refill(&GC.Clip, g->Clip);
    // The gstate's clipsave entries name store positions that other levels may have reused
    // since: the restored clip is this level's only saved clip.
    GC.ClipSaveDepth = -1;
    PS_clipsave();
    FontChanged = 1;
    if (GC.Dev) {
        if (GC.Dev->SetColor) GC.Dev->SetColor(GC.DeviceColor);
        Device_SendClip(kClipNonZero);
    }
    return 0;
}
