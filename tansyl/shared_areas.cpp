// The string pool at the end of the block, the two raw shared areas and the
// per-process state notifier.
#include "tansyl/tansyl_internal.h"

namespace {

// A raw area holds records of 32-bit words: it starts on an 8-byte boundary.
int32_t AlignedArea(int32_t size) {
    uintptr_t top = reinterpret_cast<uintptr_t>(tns_data() + tns_header()->arena_top);
    int32_t padding = int32_t(-top & 7);
    if (padding && tns_arena_alloc(padding) < 0) return -1;
    return tns_arena_alloc(size);
}

} // namespace

bool tns_areas_layout() {
    TNSSharedHeader *header = tns_header();
    int32_t tracking = AlignedArea(kTNSConsoleTrackingSize);
    if (tracking < 0) return false;
    std::memset(tns_data() + tracking, 0, kTNSConsoleTrackingSize);
    header->console_tracking = tracking;
    int32_t image_cache = AlignedArea(kTNSImageCacheSize);
    if (image_cache < 0) return false;
    std::memset(tns_data() + image_cache, 0, kTNSImageCacheSize);
    header->image_cache = image_cache;
    header->image_cache_size = kTNSImageCacheSize;
    return true;
}

void tns_pool_clear() {
    TNSSharedHeader *header = tns_header();
    header->pool_bottom = kTNSLastByte - 1;
    tns_data()[header->pool_bottom] = 0;
}

// The pool must lie between the arena and the end of the block and end with its empty string.
void tns_pool_repair() {
    TNSSharedHeader *header = tns_header();
    int32_t bottom = header->pool_bottom;
    bool sound = bottom > header->arena_top && bottom <= kTNSLastByte - 1 &&
                 tns_data()[kTNSLastByte - 1] == 0;
    for (int32_t at = bottom; sound && at < kTNSLastByte - 1;) {
        const char *text = tns_text(at);
        sound = text != nullptr;
        if (sound) at += static_cast<int32_t>(std::strlen(text)) + 1;
        sound = sound && at <= kTNSLastByte - 1;
    }
    if (!sound) tns_pool_clear();
}

void notify_state(const char *text) {
    if (tns_state().notifier) tns_state().notifier(text);
}

int TNSAddToPool(const char *text) {
    if (!text) return 0;
    size_t length = std::strlen(text);
    TNSLock lock;
    if (!lock) return 0;
    TNSSharedHeader *header = tns_header();
    if (length < static_cast<size_t>(kTNSDataSize) &&
        static_cast<int64_t>(header->arena_top) + static_cast<int64_t>(length) + 1 <
            header->pool_bottom) {
        int32_t bottom = header->pool_bottom - static_cast<int32_t>(length + 1);
        std::memcpy(tns_data() + bottom, text, length + 1);
        // Moved last: the pool never shows a half-copied string.
        header->pool_bottom = bottom;
        return static_cast<int>(length);
    }
    tns_log(kTNSOutOfSharedMemory, nullptr);
    return 0;
}

const char *TNSGetPool(void) {
    const char *pool = tns_block ? tns_text(tns_header()->pool_bottom) : nullptr;
    return pool ? pool : "";
}

void TNSClearPool(void) {
    if (TNSLock lock{}) tns_pool_clear();
}

void TNSDeinstallPooledFonts(void) {}

void *TNSGetConsoleTracking(void) {
    return tns_block ? tns_at(tns_header()->console_tracking, kTNSConsoleTrackingSize) : nullptr;
}

int TNSImageCacheIndexPool(void **start, int *size) {
    void *area = tns_block ? tns_at(tns_header()->image_cache, kTNSImageCacheSize) : nullptr;
    if (start) *start = area;
    if (size) *size = area ? kTNSImageCacheSize : 0;
    return 1;
}

TNSStateNotifier TNSSetStateNotifier(TNSStateNotifier notifier) {
    tns_state().notifier = notifier;
    return notifier;
}
