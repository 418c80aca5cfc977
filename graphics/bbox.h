// Bounding-box accumulators: 15 slots in device space, widened by painting while active.
#pragma once

#include <cstdint>

inline constexpr int kBBoxSlots = 15;

struct BBoxSlot {
    float x0, y0, x1, y1;
};
// BBoxSlots, and BBoxActive with bit n set while slot n is active (psgraph_state.h).
int BBox_SetActive(uint32_t n, int on);
int BBox_Set(uint32_t n, float x0, float y0, float x1, float y1);
void BBox_AddPoint(float x, float y);
