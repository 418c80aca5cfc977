// ASCIIHexDecode and ASCII85Decode.
#include "kernel/filter_internal.h"

namespace {

// Decodes hexadecimal and base-85 text from a source slot into the window of a filter slot.
// Opening a filter attaches the source and installs a fill routine, which PS_getc runs when the
// window is empty. A fill pulls source bytes one at a time until the window is full, the data ends
// or a byte is invalid, then passes the number decoded to FilterDeliver. Invalid data is recorded
// as a slot fault, and the bytes decoded before it are still delivered.
int HexDigit(int byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

// Narrower than the skipping before a first digit, which passes over every byte up to the space:
// other control characters inside a pair are errors.
bool HexPairSpace(int byte) {
    return byte == 0 || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' || byte == ' ';
}

int ASCIIHex_Fill(PSFileSlot *slot) {
    FilterEmptyWindow(slot);
    PSFileSlot *source = FilterSource(slot);
    if (!source) return -1;
    // Once the end marker has been taken, the source is not read again, so the bytes after it stay
    // for the source's next reader.
    if (slot->ended) return 0;
    int n = 0;
    while (n < kPSFileBufferSize) {
        int byte = FilterByte(source);
        while (byte >= 0 && byte <= ' ')
            byte = FilterByte(source);
        if (byte < 0 || byte == '>') {
            slot->ended = 1;
            break;
        }
        int high = HexDigit(byte);
        if (high < 0) {
            LogMessage("ASCIIHeXDecode Warning: ", "ioerror");
            PS_setslotfault(slot);
            break;
        }
        do
            byte = FilterByte(source);
        while (HexPairSpace(byte));
        // An odd last digit is completed with 0, so "4>" gives 0x40.
        int low = byte < 0 || byte == '>' ? 0 : HexDigit(byte);
        slot->buffer[n++] = (unsigned char)(high << 4 | (low < 0 ? 0 : low));
        if (byte < 0 || byte == '>') {
            slot->ended = 1;
            break;
        }
        if (low < 0) {
            LogMessage("ASCIIHeXDecode Warning: ", "ioerror");
            // Takes back the byte stored above, whose second digit was invalid.
            n--;
            PS_setslotfault(slot);
            break;
        }
    }
    return FilterDeliver(slot, n);
}

// state32: digits of the current group (-1 after the end); handle.index: the group value.
void ASCII85_End(PSFileSlot *slot) {
    slot->ended = 1;
    slot->state32 = -1;
}

// Completes a partial group at "~>"; returns the bytes stored at out.
int ASCII85_Tail(PSFileSlot *slot, unsigned char *out) {
    uint32_t value = uint32_t(slot->handle.index);
    int digits = slot->state32;
    // Multiplying by 85 to the power of the missing digits puts the group at full scale, and the
    // fill makes up for what the encoder cut off. The single byte 65 is encoded as digits 20 and
    // 75, or 1775; 1775 * 614125 + 0xFFFFFF has the top byte 65, where without the fill it would
    // be 64.
    static const uint32_t kScale[] = {0, 0, 614125, 7225, 85};
    static const uint32_t kFill[] = {0, 0, 0xFFFFFF, 0xFFFF, 255};
    // One digit alone cannot carry a whole byte, so it yields nothing.
    if (digits < 2) return 0;
    value = value * kScale[digits] + kFill[digits];
    for (int i = 0; i < digits - 1; i++)
        out[i] = (unsigned char)(value >> (24 - 8 * i));
    return digits - 1;
}

int ASCII85_Fill(PSFileSlot *slot) {
    FilterEmptyWindow(slot);
    PSFileSlot *source = FilterSource(slot);
    if (!source) return -1;
    if (slot->ended || slot->state32 < 0) return 0;
    int n = 0;
    // Leaves room for four bytes, the most one step stores; a full group, a "z" and the tail need
    // no further check.
    while (n <= kPSFileBufferSize - 4) {
        int byte = FilterByte(source);
        while (byte >= 0 && byte <= ' ')
            byte = FilterByte(source);
        if (byte < 0) {
            slot->state32 = -1; // a partial group without "~>" is dropped
            break;
        }
        if (byte >= '!' && byte <= 'u') {
            uint64_t value = uint64_t(uint32_t(slot->handle.index)) * 85 + uint32_t(byte - 33);
            // Four digits reach at most 85^4 - 1 = 52200624, so only the fifth can exceed 32 bits;
            // the sum is made in 64 bits to show it.
            if (slot->state32 == 4 && value > 0xFFFFFFFFu) {
                LogMessage("ASCII85Decode ERROR: Invalid data in input streem: ", "overflow");
                PS_setslotfault(slot);
                break;
            }
            slot->handle.index = intptr_t(uint32_t(value));
            if (++slot->state32 == 5) {
                uint32_t group = uint32_t(value);
                for (int i = 0; i < 4; i++)
                    slot->buffer[n++] = (unsigned char)(group >> (24 - 8 * i));
                slot->state32 = 0;
                slot->handle.index = 0;
            }
        } else if (byte == 'z' && slot->state32 == 0) {
            // Shorthand for a group of four zero bytes, accepted only between groups; inside one
            // it falls through to the invalid data case.
            for (int i = 0; i < 4; i++)
                slot->buffer[n++] = 0;
        } else if (byte == '~') {
            if (FilterByte(source) != '>') {
                LogMessage("ASCII85Decode ERROR: ", "Invalid end of data");
                PS_setslotfault(slot);
                break;
            }
            // The tail must come before ASCII85_End, which overwrites the digit count it reads.
            n += ASCII85_Tail(slot, slot->buffer + n);
            ASCII85_End(slot);
            break;
        } else {
            char text[2] = {char(byte), 0};
            LogMessage("ASCII85Decode ERROR: Invalid data in input streem: ", text);
            PS_setslotfault(slot);
            break;
        }
    }
    return FilterDeliver(slot, n);
}

PSNameId ASCII85_Setup(PSFileSlot *slot) {
    Filter_SetReader(slot, ASCII85_Fill, nullptr);
    slot->state32 = 0;
    slot->handle.index = 0;
    slot->label = "ASCII85Decode";
    return 0;
}

} // namespace

PSNameId ASCIIHexDecode_Open(PSFileSlot *slot) {
    const PSObject *dict;
    PSNameId error = Filter_PopSource(slot, "ASCIIHexDecode", &dict);
    if (error) return error;
    Filter_SetReader(slot, ASCIIHex_Fill, nullptr);
    return 0;
}

PSNameId ASCII85Decode_Open(PSFileSlot *slot) {
    const PSObject *dict;
    PSNameId error = Filter_PopSource(slot, "ASCII85Decode", &dict);
    if (error) return error;
    return ASCII85_Setup(slot);
}

int32_t ASCII85Decode_OpenOn(int32_t source) {
    int32_t index = PS_newfileslot("ASCII85Decode");
    if (index < 0) return -1;
    PSFileSlot &slot = PSFileSlots[index];
    // PS_newfileslot leaves the slot marked free; without this level the next request could be
    // given the same slot.
    slot.saveLevel = int16_t(PSSaveLevel());
    (void)Filter_AttachSource(&slot, source, 0, nullptr); // no dictionary: can't fail
    ASCII85_Setup(&slot);
    return index;
}
