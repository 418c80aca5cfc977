// The bounding-box accumulators: slots widened by every painted point while active.
#include "graphics/bbox.h"
#include "graphics/psgraph_state.h"

// Slots get their corners from BBox_Set and are switched on by a bit in BBoxActive; painted points
// then stretch the active ones.
int BBox_SetActive(uint32_t n, int on) {
    if (n >= uint32_t(kBBoxSlots)) return 0;
    if (on)
        BBoxActive |= int32_t(1u << n);
    else
        BBoxActive &= ~int32_t(1u << n);
    return 1;
}

int BBox_Set(uint32_t n, float x0, float y0, float x1, float y1) {
    if (n >= uint32_t(kBBoxSlots)) return 0;
    BBoxSlots[n] = {x0, y0, x1, y1};
    return 1;
}

void BBox_AddPoint(float x, float y) {
    uint32_t mask = uint32_t(BBoxActive);
    for (int n = 0; mask && n < kBBoxSlots; ++n, mask >>= 1) {
        if (!(mask & 1)) continue;
        BBoxSlot &slot = BBoxSlots[n];
        // No else here: a slot set inside out, such as x0 9 and x1 -9, takes its first point on
        // both sides.
        if (x < slot.x0) slot.x0 = x;
        if (x > slot.x1) slot.x1 = x;
        if (y < slot.y0) slot.y0 = y;
        if (y > slot.y1) slot.y1 = y;
    }
}
