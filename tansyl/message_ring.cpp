// The ring of the last 1024 messages of all programs, and its counters.
#include "tansyl/tansyl_internal.h"

#include <vector>

namespace {

constexpr int32_t kTableSize = 4 * kTNSRingEntries;
// Each slot has four bytes ahead of its text: three for a colour at -4 to -2 and the kind at -1.
// Table entries hold the offset of the text, not of the slot.
constexpr int32_t kSlotsSize = kTNSSlotSize * kTNSRingEntries;

// Read by a process whose library failed to load.
TNSMessageCounters no_counters;

// The slots follow the slot table; both are checked against the data area.
int32_t ring_table() {
    int32_t table = tns_header()->ring_table;
    return table > 0 && tns_at(table, kTableSize + kSlotsSize) ? table : 0;
}

// The slot index of a text offset of the table, or -1 when it names no slot.
int32_t slot_index(int32_t table, int32_t text) {
    // Computed in 64 bits so that a damaged offset can't overflow. The text of slot 0 lies 4 bytes
    // past the table's end and gives 0; one byte further leaves a remainder and gives -1.
    int64_t from_first = static_cast<int64_t>(text) - 4 - (table + kTableSize);
    if (from_first < 0 || from_first % kTNSSlotSize != 0) return -1;
    int64_t index = from_first / kTNSSlotSize;
    return index < kTNSRingEntries ? static_cast<int32_t>(index) : -1;
}

int32_t slot_text(int32_t table, int32_t index) {
    return table + kTableSize + kTNSSlotSize * index + 4;
}

// The stored count lies in shared memory, so it is brought into 0 to kTNSRingCapacity before it is
// used as a loop bound.
int32_t held_messages() {
    int32_t held = tns_header()->ring_held;
    return held < 0 ? 0 : held > kTNSRingCapacity ? kTNSRingCapacity : held;
}

// Adds in unsigned arithmetic, because overflow of a signed counter would be undefined; a full
// counter wraps.
void count(int32_t &counter) {
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1);
}

} // namespace

// slot_text() works out slot offsets from the table alone, so the two allocations must be
// neighbours and nothing may allocate between them.
bool tns_ring_layout() {
    TNSSharedHeader *header = tns_header();
    header->ring_capacity = kTNSRingCapacity;
    header->slot_text_size = kTNSSlotTextSize;
    int32_t table = tns_arena_alloc(kTableSize);
    if (table < 0 || tns_arena_alloc(kSlotsSize) < 0) return false;
    for (int32_t i = 0; i < kTNSRingEntries; ++i)
        tns_set32(table + 4 * i, slot_text(table, i));
    header->ring_held = 0;
    header->counters.held = 0;
    // Set last: messages are taken from here on.
    header->ring_table = table;
    return true;
}

// Newest messages come first. The spare slot behind the held ones is filled and moved to entry 0,
// and the oldest slot becomes the next spare: with a capacity of 3, A B C S turns into S A B C.
// The caller holds the lock. Returns 0 when there is no ring.
int tns_message_add(const char *prefix, const char *text, int kind) {
    TNSSharedHeader *header = tns_header();
    int32_t table = header ? ring_table() : 0;
    if (!table) return 0;
    int32_t spare = tns_get32(table + 4 * kTNSRingCapacity);
    if (slot_index(table, spare) < 0) {
        tns_ring_repair();
        spare = tns_get32(table + 4 * kTNSRingCapacity);
    }
    unsigned char *slot = reinterpret_cast<unsigned char *>(tns_data() + spare);
    // The old kind and text are cleared before the slot becomes entry 0, so an interrupted add
    // leaves an empty message, not a stale one.
    slot[-1] = 0;
    slot[0] = 0;
    std::memmove(tns_data() + table + 4, tns_data() + table, 4 * kTNSRingCapacity);
    int32_t held = held_messages();
    if (held < kTNSRingCapacity) held++;
    header->ring_held = held;
    header->counters.held = held;
    // Until this write entry 0 is still doubled and the spare is lost: A B C S stands as A A B C.
    // tns_ring_repair() turns that back into A B C S.
    tns_set32(table, spare);

    if (!prefix) prefix = tns_state().program_name;
    if (!text) text = "";
    size_t prefix_length = strnlen(prefix, kTNSSlotTextSize);
    // Prefix and text share one slot; the prefix takes its room first and the text is cut to what
    // is left.
    size_t text_length = strnlen(text, kTNSSlotTextSize - prefix_length);
    std::memcpy(slot, prefix, prefix_length);
    std::memcpy(slot + prefix_length, text, text_length);
    slot[prefix_length + text_length] = 0;

    // The low byte selects the kind and the three bytes above it carry the colour, stored from the
    // highest down.
    if ((kind & 0xFF) == kTNSKindColor) {
        slot[-4] = static_cast<unsigned char>(kind >> 24);
        slot[-3] = static_cast<unsigned char>(kind >> 16);
        slot[-2] = static_cast<unsigned char>(kind >> 8);
    }
    slot[-1] = static_cast<unsigned char>(kind);
    if (kind == kTNSKindWarning) count(header->counters.warnings);
    if (kind == kTNSKindError) count(header->counters.errors);
    count(header->counters.added);
    return 1;
}

// A holder that died while shifting the slot table leaves entries twice and
// others lost: keep the first occurrence of each slot, in order, and put the
// lost slots behind them.
void tns_ring_repair() {
    TNSSharedHeader *header = tns_header();
    int32_t table = ring_table();
    if (!table) return;
    std::vector<bool> seen(kTNSRingEntries, false);
    std::vector<int32_t> order;
    for (int32_t i = 0; i < kTNSRingEntries; ++i) {
        int32_t text = tns_get32(table + 4 * i);
        int32_t index = slot_index(table, text);
        if (index < 0 || seen[index]) continue;
        seen[index] = true;
        order.push_back(text);
    }
    // Lost slots put behind the sound ones hold no known message, so the held count may not exceed
    // this number.
    int32_t sound = static_cast<int32_t>(order.size());
    for (int32_t index = 0; index < kTNSRingEntries; ++index)
        if (!seen[index]) order.push_back(slot_text(table, index));
    for (int32_t i = 0; i < kTNSRingEntries; ++i) {
        tns_set32(table + 4 * i, order[i]);
        tns_data()[order[i] + kTNSSlotTextSize] = 0;
    }
    int32_t held = held_messages();
    if (held > sound) held = sound;
    header->ring_held = held;
    header->counters.held = held;
    header->ring_capacity = kTNSRingCapacity;
    header->slot_text_size = kTNSSlotTextSize;
}

// Takes the lock itself. expansion() in request_language.cpp gets here with the lock already held,
// so TNSLock has to nest within a thread.
void tns_log(const char *text, const char *detail) {
    std::string prefix = std::string("TNS-") + tns_state().program_name + ": ";
    std::string body(text ? text : "", 0, kTNSLogTextSize);
    if (detail) body.append(detail, strnlen(detail, kTNSLogTextSize - body.size()));
    if (TNSLock lock{}) tns_message_add(prefix.c_str(), body.c_str(), kTNSKindPlain);
}

int TNSMessage(const char *prefix, const char *text, int kind) {
    TNSLock lock;
    return lock ? tns_message_add(prefix, text, kind) : 0;
}

// Fills texts newest first with pointers into the ring, not copies; a text is replaced once later
// messages reuse its slot. A bad table entry ends the list early, and the return value counts the
// pointers written.
int TNSGetMessages(const char **texts, int max_count) {
    if (!texts || max_count <= 0) return 0;
    TNSLock lock;
    int32_t table = lock ? ring_table() : 0;
    if (!table) return 0;
    int32_t held = held_messages();
    int count = max_count < held ? max_count : held;
    for (int i = 0; i < count; ++i) {
        int32_t text = tns_get32(table + 4 * i);
        if (slot_index(table, text) < 0) return i;
        texts[i] = tns_data() + text;
    }
    return count;
}

// Hands out the live counters without the lock, or the zeroed local ones while no block is
// attached.
TNSMessageCounters *TNSMsgInfo(void) {
    return tns_block ? &tns_header()->counters : &no_counters;
}
