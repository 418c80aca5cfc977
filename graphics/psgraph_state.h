// The PSGraph module's state: one record, PSGraph, that the module's start sets back to its
// start values (PSGraph_ResetState). The names below the record and at the top of each file
// are its fields under the names the code uses; they are references into the record, so
// reading or setting them costs what a plain global does. The hook records, the driver
// registry and the drivers' own parameters are not in it: hosts set them before the
// interpreter starts.
#pragma once

#include "graphics/bbox.h"
#include "graphics/color.h"
#include "graphics/gstate.h"
#include "graphics/path.h"
#include "kernel/objects.h"
#include "kernel/vm.h"

#include <cstdint>

namespace ps {
struct OperatorCall;
}

// What a save keeps of the graphics module, one record per save level.
struct PSGraphSaveRecord {
    int32_t fontSerial;
    int32_t gsaveDepth;
    int32_t showRedefined;
};

// Where the mesh reader of a shading's DataSource stands.
struct PSGraphMeshReader {
    int32_t position;
    uint32_t byte;
    int bits;
};

// Each save makes a gsave of its own, beyond the document's 32 levels.
inline constexpr int kGSaveStackLevels = kMaxGSaveLevels + kMaxSaveLevels;

struct PSGraphState {
    struct GStates {
        GState current = {};
        int32_t depth = 0;
        GState saved[kGSaveStackLevels + 1] = {}; // the last one carries a path across grestore
        // The stores of the path and the clip path, shared by all gsave levels, and the save
        // records (allocated at the module's start).
        PathElement *pathStore = nullptr;
        PathElement *clipStore = nullptr;
        PSGraphSaveRecord *saveRecords = nullptr;
        int32_t fontSerial = 0;
        PSNameId gstateType = 0, fontType = 0; // the type names of gstate and font objects
        int fontChanged = 0;
        int charpathDepth = 0;
        PackedColor defaultDrawingColor = 0;
    } gstates;

    struct Paths {
        FlatPoint flatPoints[kMaxFlatPoints + 1] = {};
        int32_t flatPointCount = 0;
        int32_t flatSubPaths[kMaxFlatSubPaths + 1] = {};
        int32_t flatSubPathCount = 0;
        float flatTolerance = 100.0f;
        PSNameId fault = 0;
    } paths;

    struct BBoxes {
        BBoxSlot slots[kBBoxSlots] = {};
        int32_t active = 0;
    } bboxes;

    struct Colors {
        PSObject prebuilt[4] = {}; // [/DeviceGray] [/DeviceRGB] [/DeviceCMYK] [/Pattern]
        int patternDepth = 0;
        int functionNesting = 0;
        PSGraphMeshReader mesh = {};
    } colors;

    struct Fonts {
        int32_t nextSerial = 0;
        PSDict *currentFontCopy = nullptr;
        const PSObject *metrics = nullptr; // of the font whose glyphs are drawn
        // A measure: Type 1 glyphs run only to their widths.
        bool widthsOnly = false;
        const PSObject *standardEncoding = nullptr; // found on first use
        int32_t cacheLimit = 0;
    } fonts;

    struct Show {
        float charWidth[2] = {0, 0};
        float selectedCTM[4] = {0, 0, 0, 0};
        int compositeDepth = 0;
    } show;

    struct Images {
        char passThroughParams[256] = "";
    } images;

    ps::OperatorCall *currentCall = nullptr;
};

extern PSGraphState PSGraph;

// Sets every field back to its start value (what the stores held stays in global VM).
void PSGraph_ResetState();

inline constexpr GState &GC = PSGraph.gstates.current;
inline constexpr int32_t &GSaveDepth = PSGraph.gstates.depth;
inline constexpr auto &GSaveStack = PSGraph.gstates.saved;
inline constexpr PathElement *&PathStore = PSGraph.gstates.pathStore;
inline constexpr PathElement *&ClipStore = PSGraph.gstates.clipStore;
inline constexpr PSNameId &GStateTypeId = PSGraph.gstates.gstateType;
inline constexpr PSNameId &FontTypeId = PSGraph.gstates.fontType;
inline constexpr int &FontChanged = PSGraph.gstates.fontChanged;
inline constexpr int &CharpathDepth = PSGraph.gstates.charpathDepth;
inline constexpr PackedColor &DefaultDrawingColor = PSGraph.gstates.defaultDrawingColor;

inline constexpr auto &FlatPoints = PSGraph.paths.flatPoints;
inline constexpr int32_t &FlatPointCount = PSGraph.paths.flatPointCount;
inline constexpr auto &FlatSubPaths = PSGraph.paths.flatSubPaths;
inline constexpr int32_t &FlatSubPathCount = PSGraph.paths.flatSubPathCount;
inline constexpr float &FlatTolerance = PSGraph.paths.flatTolerance;
inline constexpr PSNameId &PathFault = PSGraph.paths.fault;

inline constexpr auto &BBoxSlots = PSGraph.bboxes.slots;
inline constexpr int32_t &BBoxActive = PSGraph.bboxes.active;

inline constexpr auto &CharWidth = PSGraph.show.charWidth;
inline constexpr auto &Image_PassThroughParams = PSGraph.images.passThroughParams;
