// The PSGraph module's state record and its one reset.
#include "graphics/psgraph_state.h"

#include "graphics/glyph_cache.h"

#include <memory>

PSGraphState PSGraph;

void PSGraph_ResetState() {
    std::destroy_at(&PSGraph);
    std::construct_at(&PSGraph);
    GlyphCache_Clear();
}
