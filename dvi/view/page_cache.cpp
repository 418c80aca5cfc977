// The page cache: page images at the zoom they were drawn for, with their regions and stop
// points, in least-recently-used order (index 0 the oldest). Entries are marked invalid
// rather than freed and reused for a page of the same size.
#include "dvi/view/page_view_state.h"
#include "kernel/kernel.h"

#include <algorithm>
#include <utility>

namespace {

constexpr auto &Cache = PV.cache;
constexpr int32_t &Count = PV.cacheCount;

// Moves entry i to the end (the most recent place); the entries behind it move down one.
void MoveToEnd(int32_t i) {
    std::rotate(Cache + i, Cache + i + 1, Cache + Count);
}

void Remove(int32_t first, int32_t last) {
    for (int32_t i = first; i <= last; ++i)
        PageCache_Free(i);
    std::rotate(Cache + first, Cache + last + 1, Cache + Count);
    Count -= last - first + 1;
}

int64_t PixelSum(int32_t w, int32_t h) {
    int64_t sum = int64_t(w) * h;
    for (int32_t i = 0; i < Count; ++i)
        sum += int64_t(Cache[i].width) * Cache[i].height;
    return sum;
}

} // namespace

int32_t PageCache_Find(int32_t page, int32_t width, int32_t height) {
    for (int32_t i = Count - 1; i >= 0; --i) {
        const PageCacheEntry &e = Cache[i];
        if (e.valid && e.page == page && e.width == width && e.height == height) {
            if (i < Count - 1) MoveToEnd(i);
            return Count - 1;
        }
    }
    return -1;
}

int32_t PageCache_Get(int32_t page, int32_t width, int32_t height) {
    for (int32_t i = Count - 1; i >= 0; --i) {
        PageCacheEntry &e = Cache[i];
        if (!e.valid && e.width == width && e.height == height && e.bitmap) {
            e.regions.clear();
            e.stopPoints.clear();
            MoveToEnd(i);
            Cache[Count - 1].page = page;
            Cache[Count - 1].valid = 1;
            return Count - 1;
        }
    }
    int64_t sum = int64_t(width) * height;
    for (int32_t i = Count - 1; i >= 0; --i) {
        sum += int64_t(Cache[i].width) * Cache[i].height;
        if (sum > 4 * int64_t(PV.pageCacheBudget)) {
            Remove(0, i);
            break;
        }
    }
    if (Count + 1 >= kPageCacheEntriesMax + 1) PageCache_Squeeze();
    for (;;) {
        PageCacheEntry &e = Cache[Count];
        e = PageCacheEntry();
        e.page = page, e.width = width, e.height = height;
        e.bitmap = gdi::CreateImageDC(width, height, 72.0 * 2);
        if (e.bitmap) {
            LogFormat("INFO: Cretaed bitmap: ", "%d x %d = %ld; Geom=%d x %d", int(width),
                      int(height), long(PixelSum(0, 0) + int64_t(width) * height),
                      gdi::ImageWidth(*e.bitmap), gdi::ImageHeight(*e.bitmap));
            e.valid = 1;
            return Count++;
        }
        LogFormat("WARNING: Can't allocate page cache bitmap: ", "%d x %d = %ld", int(width),
                  int(height), long(int64_t(width) * height));
        if (Count == 0 || !PageCache_Squeeze()) return -1;
    }
}

void PageCache_Invalidate(const char *, int32_t from) {
    for (int32_t i = 0; i < Count; ++i)
        if (from <= 0 || Cache[i].page >= from) Cache[i].valid = 0;
}

int PageCache_Squeeze() {
    LogMessage("INFO: Page Cache squizing ...", Count > 0 ? "GOING" : "FAILING");
    if (Count == 0) return 0;
    int32_t victim = 0;
    for (int32_t i = 0; i < Count; ++i)
        if (!Cache[i].valid) {
            victim = i;
            break;
        }
    Remove(victim, victim);
    return 1;
}

void PageCache_Free(int32_t index) {
    if (index < 0 || index >= kPageCacheSlots) return;
    PageCacheEntry &e = Cache[index];
    e.bitmap.reset();
    std::vector<HyperRegion>().swap(e.regions);
    std::vector<StopPoint>().swap(e.stopPoints);
}

int32_t PageCache_Count() {
    return Count;
}

gdi::DC *PageCache_Bitmap(int32_t i) {
    return i >= 0 && i < Count ? Cache[i].bitmap.get() : nullptr;
}

int32_t PageCache_Page(int32_t i) {
    return i >= 0 && i < Count && Cache[i].valid ? Cache[i].page : -1;
}
