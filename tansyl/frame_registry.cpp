// The registry of named main windows. A name is kept as an atom of the
// registry's own atom table; a slot records the window and the registering
// process by id and start time, so a window of a process that ended is not found.
#include "tansyl/tansyl_internal.h"

#include "platform/process_info.h"

#include <strings.h>

namespace {

// Atoms are numbered like the platform's string atoms.
constexpr uint16_t kFirstAtom = 0xC000;

// Slot fields.
constexpr int32_t kSlotAtom = 0;
// The offsets are packed without padding: two bytes of atom, four of window, four of process id,
// then eight of start time. The wider fields are therefore not aligned, and field() and
// set_field() must copy them with memcpy.
constexpr int32_t kSlotWindow = 2;
constexpr int32_t kSlotProcess = 6;
constexpr int32_t kSlotStartTime = 10;

// Null when the block has no registry of exactly this size, because the offsets used here would
// not fit another layout. Each caller tests for null before it touches a slot.
char *registry() {
    TNSSharedHeader *header = tns_header();
    if (header->frame_registry_size != kTNSFrameRegistrySize) return nullptr;
    return tns_at(header->frame_registry, kTNSFrameRegistrySize);
}

char *slot(char *registry, int index) {
    return registry + kTNSFrameSlotSize * index;
}

// The names follow the whole slot array, one fixed-size cell for each atom. A name's index need
// not be the index of the slot that holds its atom.
char *atom_name(char *registry, int index) {
    return registry + kTNSFrameSlots * kTNSFrameSlotSize + kTNSAtomNameSize * index;
}

template <typename T> T field(const char *slot, int32_t at) {
    T value;
    std::memcpy(&value, slot + at, sizeof value);
    return value;
}

template <typename T> void set_field(char *slot, int32_t at, T value) {
    std::memcpy(slot + at, &value, sizeof value);
}

// Names that differ only in case are the same name. After "Main" is stored, registering "MAIN"
// reuses its atom, and FrameList still gives the first spelling.
bool atom_matches(char *registry, int index, const char *name) {
    const char *stored = atom_name(registry, index);
    return strncasecmp(stored, name, kTNSAtomNameSize) == 0;
}

// Atom 0 means not found. Names fill the cells from the front and are not removed, so the first
// empty cell ends the search.
uint16_t find_atom(char *registry, const char *name) {
    for (int index = 0; index < kTNSFrameSlots; ++index) {
        if (!*atom_name(registry, index)) break;
        if (atom_matches(registry, index, name)) return kFirstAtom + index;
    }
    return 0;
}

// The caller must have passed name through valid_name, since the copy has no length check of its
// own. The name in cell 3 becomes atom 0xC003; a full table gives 0.
uint16_t add_atom(char *registry, const char *name) {
    for (int index = 0; index < kTNSFrameSlots; ++index) {
        char *stored = atom_name(registry, index);
        if (*stored) continue;
        std::memcpy(stored, name, std::strlen(name) + 1);
        return kFirstAtom + index;
    }
    return 0;
}

// The name of an atom, or null when the atom is not one of the table.
const char *atom_text(char *registry, uint16_t atom) {
    if (atom < kFirstAtom || atom >= kFirstAtom + kTNSFrameSlots) return nullptr;
    char *name = atom_name(registry, atom - kFirstAtom);
    // The NUL must lie inside the cell, so that a caller's strlen cannot run into the next name.
    return *name && std::memchr(name, 0, kTNSAtomNameSize) ? name : nullptr;
}

// The id alone is not enough, as the system may give it to a later process; the start time tells
// the two apart. A stored start time of 0 counts as ended.
bool process_alive(const char *slot) {
    uint64_t start_time = field<uint64_t>(slot, kSlotStartTime);
    return start_time != 0 &&
           platform::process_start_time(field<uint32_t>(slot, kSlotProcess)) == start_time;
}

bool frame_alive(const char *slot) {
    return field<uint32_t>(slot, kSlotWindow) != 0 && process_alive(slot);
}

bool valid_name(const char *name) {
    return name && *name && std::strlen(name) < static_cast<size_t>(kTNSAtomNameSize);
}

} // namespace

bool tns_frames_layout() {
    TNSSharedHeader *header = tns_header();
    int32_t offset = tns_arena_alloc(kTNSFrameRegistrySize);
    if (offset < 0) return false;
    // Zero is the end mark of both arrays: atom 0 ends the slots and an empty name ends the names.
    // The searches depend on this clearing.
    std::memset(tns_data() + offset, 0, kTNSFrameRegistrySize);
    header->frame_registry = offset;
    header->frame_registry_size = kTNSFrameRegistrySize;
    return true;
}

void tns_frames_forget_process() {
    char *frames = registry();
    if (!frames) return;
    uint32_t pid = platform::current_process_id();
    uint64_t start_time = platform::process_start_time(pid);
    for (int index = 0; index < kTNSFrameSlots; ++index) {
        char *entry = slot(frames, index);
        if (field<uint16_t>(entry, kSlotAtom) == 0) break;
        // Only the window is cleared. Clearing the atom too would end every later scan at this
        // slot and hide the frames behind it.
        if (field<uint32_t>(entry, kSlotProcess) == pid &&
            field<uint64_t>(entry, kSlotStartTime) == start_time)
            set_field<uint32_t>(entry, kSlotWindow, 0);
    }
}

// Gives 1 when the window is recorded, 0 for an unusable name, a failed lock or a full registry. A
// name already present keeps its slot and takes the new window and process, even if the earlier
// owner still runs. Slots of ended processes are reused only under their own name.
int RegisterFrame(const char *name, TNSWindow window) {
    if (!valid_name(name)) return 0;
    TNSLock lock;
    char *frames = lock ? registry() : nullptr;
    if (!frames) return 0;
    uint16_t atom = find_atom(frames, name);
    int found = -1, free_slot = -1;
    for (int index = 0; index < kTNSFrameSlots; ++index) {
        uint16_t held = field<uint16_t>(slot(frames, index), kSlotAtom);
        // Tested before the comparison with atom, which is 0 for a new name and would otherwise
        // match a free slot.
        if (held == 0) {
            free_slot = index;
            break;
        }
        if (held == atom) {
            found = index;
            break;
        }
    }
    if (found < 0) {
        if (free_slot < 0) return 0;
        // The atom is added only once a free slot is certain, so a full registry does not use up a
        // name cell.
        if (!atom) atom = add_atom(frames, name);
        if (!atom) return 0;
        found = free_slot;
    }
    char *entry = slot(frames, found);
    uint32_t pid = platform::current_process_id();
    set_field<uint32_t>(entry, kSlotWindow, window);
    set_field<uint32_t>(entry, kSlotProcess, pid);
    set_field<uint64_t>(entry, kSlotStartTime, platform::process_start_time(pid));
    // Written last: a slot with its atom is complete.
    set_field<uint16_t>(entry, kSlotAtom, atom);
    return 1;
}

TNSWindow FindFrame(const char *name) {
    if (!valid_name(name)) return 0;
    TNSLock lock;
    char *frames = lock ? registry() : nullptr;
    if (!frames) return 0;
    uint16_t atom = find_atom(frames, name);
    if (!atom) return 0;
    for (int index = 0; index < kTNSFrameSlots; ++index) {
        const char *entry = slot(frames, index);
        uint16_t held = field<uint16_t>(entry, kSlotAtom);
        if (held == 0) break;
        // A name has at most one slot, so a dead entry settles the answer and the search need not
        // go on.
        if (held == atom) return frame_alive(entry) ? field<uint32_t>(entry, kSlotWindow) : 0;
    }
    return 0;
}

// Writes the live names one after another, each with its NUL, and one more NUL at the end; the
// result does not count that last one. "ab" and "cde" need a size of 8 and return 7; with a size
// of 7 only "ab" is written and 3 returned.
int FrameList(char *buffer, int size) {
    if (!buffer || size <= 0) return 0;
    int used = 0;
    TNSLock lock;
    char *frames = lock ? registry() : nullptr;
    for (int index = 0; frames && index < kTNSFrameSlots; ++index) {
        const char *entry = slot(frames, index);
        uint16_t atom = field<uint16_t>(entry, kSlotAtom);
        if (atom == 0) break;
        if (!frame_alive(entry)) continue;
        const char *name = atom_text(frames, atom);
        if (!name) break;
        int length = static_cast<int>(std::strlen(name));
        // Only whole names, and room for the final NUL.
        if (used + length + 2 > size) break;
        std::memcpy(buffer + used, name, length + 1);
        used += length + 1;
    }
    buffer[used] = 0;
    return used;
}
