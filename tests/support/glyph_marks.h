// Records what the show family and the devices report of the glyphs of marked runs, by mark.
#pragma once

#include "graphics/text.h"

#include <cstdint>
#include <map>

struct GlyphMarkRecorder {
    struct Reported {
        bool started = false, ended = false, drawn = false;
        int32_t x = 0, y = 0;       // show's current point before the glyph
        int32_t endX = 0, endY = 0; // and after it
        int32_t drawnX = 0, drawnY = 0, drawnEndX = 0, drawnEndY = 0; // the device's pixels
        uint16_t extent = 0;                                          // the device's
    };
    std::map<int32_t, Reported> marks;

    GlyphMarks Marks(const int32_t *index) { return {&kHooks, this, index}; }

    static Reported &At(void *recorder, int32_t mark) {
        return static_cast<GlyphMarkRecorder *>(recorder)->marks[mark];
    }
    static constexpr GlyphMarkHooks kHooks = {
        [](void *recorder, int32_t mark, int32_t x, int32_t y) {
            Reported &r = At(recorder, mark);
            r.started = true, r.x = x, r.y = y;
        },
        [](void *recorder, int32_t mark, int32_t x, int32_t y) {
            Reported &r = At(recorder, mark);
            r.ended = true, r.endX = x, r.endY = y;
        },
        [](void *recorder, int32_t mark, int32_t x, int32_t y, int32_t endX, int32_t endY,
           uint16_t extent) {
            Reported &r = At(recorder, mark);
            r.drawn = true, r.drawnX = x, r.drawnY = y, r.drawnEndX = endX, r.drawnEndY = endY;
            r.extent = extent;
        },
        nullptr,
    };
};
