// XXXDecode: the IDEA-deciphering stream under the start-up VM files.
#include "kernel/filter_internal.h"
#include "kernel/idea_internal.h"

namespace {

// Each fill reads a buffer of enciphered bytes from the source slot, deciphers its whole blocks in
// place and presents them as the slot's window. XXXDecode_Open only ties source, key and fill
// together and reads nothing itself. The key is kept as a pointer, so it must outlive the slot.
inline constexpr int32_t kIDEABlockBytes = 2 * kIDEABlockUnits;

// aux: the key.
int XXXDecode_Read(PSFileSlot *slot) {
    FilterEmptyWindow(slot);
    PSFileSlot *source = FilterSource(slot);
    if (!source) return -1;
    int32_t n = int32_t(PS_readbytes(PS_slotindex(source), slot->buffer, kPSFileBufferSize));
    // With IDEA's 8-byte blocks, 20 bytes read give 20 - 4 = 16 to decipher.
    int32_t whole = n - n % kIDEABlockBytes;
    // whole blocks: can't fail
    (void)IDEA_Decrypt(slot->buffer, slot->buffer, static_cast<const uint16_t *>(slot->aux),
                       whole / 2);
    if (whole != n) PS_setslotfault(slot); // the source ended inside a block
    return FilterDeliver(slot, whole);
}

} // namespace

int32_t XXXDecode_Open(PSFileSlot *source, const uint16_t *key) {
    if (!source || source->saveLevel < 0) return -1;
    int32_t index = PS_newfileslot("XXXDecode");
    if (index < 0) return -1;
    PSFileSlot &slot = PSFileSlots[index];
    Filter_SetReader(&slot, XXXDecode_Read, nullptr);
    slot.saveLevel = int16_t(PSSaveLevel());
    slot.label = "VMLoad";
    slot.source = source;
    // FilterSource compares this on each fill, so a source slot handed out again counts as gone.
    slot.sourceGeneration = source->generation;
    slot.closeSource = 0;
    slot.aux = const_cast<uint16_t *>(key);
    return index;
}
