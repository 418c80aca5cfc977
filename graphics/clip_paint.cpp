// The clip path, clipsave and cliprestore, and painting handed to the device.
#include "graphics/bbox.h"
#include "graphics/graphics_internal.h"
#include "graphics/gstate.h"
#include "graphics/hooks.h"
#include "graphics/path.h"
#include "graphics/psgraph_state.h"
#include "kernel/kernel.h"

#include <cstring>

namespace {

// Keeps the clip as a list of path components, each ended by a marker element that carries its
// fill rule, with a box in GC.ClipBox around what they leave visible. PS_clip appends to the list
// and narrows the box, PS_clippath copies the list into the current path, and clipsave and
// cliprestore keep and bring back both. Device_SendClip hands the device the whole list, while
// stroke and fill test the box first and return when nothing can show.
constexpr char kLevel3Warning[] = "WARNING: there is use of not well tested Level 3 operator ";

bool IsMarker(const PathElement &e) {
    return e.op == kClipNonZero || e.op == kClipEvenOdd;
}

// Has no bounds check: PS_clip proves the room before it appends.
void AppendClip(const PathElement &e) {
    GC.Clip.elements[GC.Clip.count++] = e;
}

// Widens the active bounding boxes by the device box of the current path.
void WidenByPath() {
    if (!BBoxActive || GC.Path.count == 0) return;
    float box[4] = {0, 0, 0, 0};
    Path_BBox(GC.Path.elements, GC.Path.count, nullptr, box);
    // Two opposite corners are enough, since a slot is itself an upright box.
    BBox_AddPoint(box[0], box[1]);
    BBox_AddPoint(box[2], box[3]);
}

} // namespace

// A count of 0 means no clip at all, so the box matters only once the list holds something.
bool GC_ClipIsEmpty() {
    return GC.Clip.count > 0 && (GC.ClipBox[2] <= GC.ClipBox[0] || GC.ClipBox[3] <= GC.ClipBox[1]);
}

void Device_SendClip(int rule) {
    if (!GC.Dev || !GC.Dev->Clip) return;
    GC.Dev->Clip(GC.Clip.count ? GC.Clip.elements : nullptr, GC.Clip.count, rule);
}

// ClipBox keeps its old numbers: they have no effect while the count is 0, and the next successful
// PS_clip overwrites them.
void PS_initclip() {
    GC.Clip.elements = GC.Clip.base;
    GC.Clip.capacity = GC.Clip.baseCapacity;
    GC.Clip.count = 0;
    Device_SendClip(0);
}

PSNameId PS_clip(int rule) {
    const PathRef &path = GC.Path;
    PathRef &clip = GC.Clip;
    int64_t free = int64_t(clip.capacity) - clip.count;
    // The path and its marker must both fit.
    if (int64_t(path.count) + 1 > free) return PSErr.limitcheck;
    // At most one element encloses nothing. The zero box makes GC_ClipIsEmpty true, but only with
    // a count above 0, hence the lone marker on an empty list. Later clips can't widen the box
    // again.
    if (path.count <= 1) {
        GC.ClipBox[0] = GC.ClipBox[1] = GC.ClipBox[2] = GC.ClipBox[3] = 0;
        if (clip.count == 0) AppendClip({rule, 0, 0});
        return 0;
    }
    float box[4] = {0, 0, 0, 0};
    Path_BBox(path.elements, path.count, nullptr, box);
    if (clip.count == 0) {
        memcpy(GC.ClipBox, box, sizeof box);
    } else {
        // The intersection of two boxes: 0 to 100 cut by 50 to 200 leaves 50 to 100.
        if (box[0] > GC.ClipBox[0]) GC.ClipBox[0] = box[0];
        if (box[1] > GC.ClipBox[1]) GC.ClipBox[1] = box[1];
        if (box[2] < GC.ClipBox[2]) GC.ClipBox[2] = box[2];
        if (box[3] < GC.ClipBox[3]) GC.ClipBox[3] = box[3];
    }
    int32_t lastMarker = -1, markers = 0;
    for (int32_t i = 0; i < path.count; ++i) {
        if (IsMarker(path.elements[i])) lastMarker = i, ++markers;
    }
    // A path without markers gets one for this rule. A path that ends in a marker, as PS_clippath
    // leaves it, already has its own.
    if (lastMarker < 0 || lastMarker == path.count - 1) {
        for (int32_t i = 0; i < path.count; ++i)
            AppendClip(path.elements[i]);
        if (lastMarker < 0) AppendClip({rule, 0, 0});
    } else {
        // A clip path from clippath followed by new elements: the tail joins every component.
        LogMessage("PS_clip: ", "concatenating clippath with a <path>");
        // The tail is repeated before each marker: A m B m T becomes A T m B T m. With two
        // components of 5 elements, their markers and a tail of 3, that takes 3 * 2 + 11 + 1 = 18
        // elements, more than the 16 tested above.
        int64_t tail = path.count - lastMarker - 1;
        if (tail * markers + lastMarker + 1 > free) return PSErr.limitcheck;
        for (int32_t i = 0; i <= lastMarker; ++i) {
            const PathElement &e = path.elements[i];
            if (IsMarker(e)) {
                for (int32_t t = lastMarker + 1; t < path.count; ++t)
                    AppendClip(path.elements[t]);
                if (e.op != rule)
                    LogMessage("PS_clip WARNING: ",
                               "inconsistent concatenating clippath with a <path>");
            }
            AppendClip(e);
        }
    }
    Device_SendClip(rule);
    return 0;
}

PSNameId PS_clippath() {
    const PathRef &clip = GC.Clip;
    // Tested before PS_newpath, so a refusal leaves the current path alone. The 5 is the size of
    // the page outline below.
    if (clip.count >= GC.Path.baseCapacity || GC.Path.baseCapacity < 5) return PSErr.limitcheck;
    PS_newpath();
    PathRef &path = GC.Path;
    if (clip.count) {
        memcpy(path.elements, clip.elements, sizeof(PathElement) * clip.count);
        path.count = clip.count;
    } else {
        const float *size = PageViewHook.layout->size;
        // From points to 1000 units an inch, with the page reaching from 0 to -h: 612 by 792
        // points gives w 8500 and h 11000.
        float w = size[0] * 1000 / 72, h = size[1] * 1000 / 72;
        const PathElement page[5] = {{kPathMoveTo, 0, 0},
                                     {kPathLineTo, w, 0},
                                     {kPathLineTo, w, -h},
                                     {kPathLineTo, 0, -h},
                                     {kPathClose, 0, 0}};
        memcpy(path.elements, page, sizeof page);
        path.count = 5;
    }
    // The current point comes from the last real element; the markers PS_clip adds carry only
    // zeros.
    for (int32_t i = path.count - 1; i >= 0; --i) {
        if (path.elements[i].op <= kPathClose) {
            GC.CurrentX = path.elements[i].x;
            GC.CurrentY = path.elements[i].y;
            break;
        }
    }
    return 0;
}

PSNameId PS_clipsave() {
    if (GC.ClipSaveDepth >= 0) LogMessage(kLevel3Warning, "clipsave");
    if (GC.ClipSaveDepth + 1 >= kMaxClipSaves) return PSErr.limitcheck;
    // ClipSaveDepth is the index of the top entry, so it is raised before use. The entry takes the
    // list's pointer and count, not its elements.
    ClipSave &entry = GC.ClipSaves[++GC.ClipSaveDepth];
    entry.clip = GC.Clip;
    memcpy(entry.box, GC.ClipBox, sizeof entry.box);
    return 0;
}

int PS_cliprestore() {
    LogMessage(kLevel3Warning, "cliprestore");
    int32_t depth = GC.ClipSaveDepth < 0 ? 0 : GC.ClipSaveDepth;
    const ClipSave &entry = GC.ClipSaves[depth];
    // The bottom entry is never dropped, so further calls go back to it again.
    if (depth > 0) --GC.ClipSaveDepth;
    const PathElement *elements = GC.Clip.elements;
    int32_t count = GC.Clip.count;
    GC.Clip = entry.clip;
    memcpy(GC.ClipBox, entry.box, sizeof GC.ClipBox);
    // The device is told only if the list differs from the one it had.
    if (GC.Clip.elements != elements || GC.Clip.count != count) Device_SendClip(0);
    return 1;
}

void PS_stroke() {
    if (GC_ClipIsEmpty()) return;
    WidenByPath();
    if (GC.Dev && GC.Dev->Stroke) GC.Dev->Stroke(GC.Path.elements, GC.Path.count);
}

PSNameId PS_fill(int rule) {
    if (GC.Path.count == 0 || GC_ClipIsEmpty()) return 0;
    WidenByPath();
    if (Pattern_Applies()) return Pattern_Fill(rule);
    if (GC.Dev && GC.Dev->Fill) GC.Dev->Fill(GC.Path.elements, GC.Path.count, rule);
    return 0;
}
