// The name table of a font read by ttf_load: a new family name for the records of name IDs 1
// and 4, and the bytes of a record. Every record and string is checked against the table.
#include "fontformats/big_endian.h"
#include "fonts/truetype.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kNameHeaderSize = 6;
constexpr uint32_t kNameRecordSize = 12;
constexpr uint32_t kMaxStringOffset = 0xFFFF; // offsets and lengths are 16-bit

// The record count that the table holds in full; false after a message when it holds none of
// the header.
bool Records(const TTFTable *name, uint32_t *count) {
    if (!name->body || name->length < kNameHeaderSize) {
        LogMessage("ERROR: ", "The name table is too short for its header.");
        return false;
    }
    uint32_t stated = BigEndian16(name->body.get() + 2);
    *count = std::min(stated, (name->length - kNameHeaderSize) / kNameRecordSize);
    if (*count < stated) LogMessage("WARNING: ", "The name table is too short for its records.");
    return true;
}

} // namespace

bool TTF_RenameFamily(TTFTable *name, const std::string &family) {
    uint32_t count;
    if (!Records(name, &count)) return false;
    uint32_t strings = BigEndian16(name->body.get() + 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = kNameHeaderSize + kNameRecordSize * i;
        uint32_t id = BigEndian16(name->body.get() + record + 6);
        if (id != 1 && id != 4) continue;
        uint32_t start = strings + BigEndian16(name->body.get() + record + 10);
        uint32_t end = std::min(start + BigEndian16(name->body.get() + record + 8), name->length);
        bool wide = start < end && memchr(name->body.get() + start, 0, end - start);
        uint32_t stored = uint32_t(family.size()) * (wide ? 2 : 1);
        if (name->length < strings || name->length - strings > kMaxStringOffset ||
            stored > kMaxStringOffset) {
            LogMessage("ERROR: ", "The new name does not fit the name table.");
            return false;
        }
        TTF_SetU16(name, record + 8, stored);
        TTF_SetU16(name, record + 10, name->length - strings);
        for (char c : family) {
            if (wide) TTF_PutByte(name, 0);
            TTF_PutByte(name, uint8_t(c));
        }
    }
    return true;
}

size_t TTF_GetNameString(const TTFTable *name, int nameID, uint8_t *buffer, size_t size) {
    uint32_t count;
    if (!Records(name, &count)) return 0;
    uint32_t strings = BigEndian16(name->body.get() + 4);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t *record = name->body.get() + kNameHeaderSize + kNameRecordSize * i;
        if (BigEndian16(record + 6) != uint32_t(nameID)) continue;
        uint32_t start = strings + BigEndian16(record + 10);
        if (start >= name->length) return 0;
        size_t copied =
            std::min({size_t(BigEndian16(record + 8)), size, size_t(name->length - start)});
        memcpy(buffer, name->body.get() + start, copied);
        return copied;
    }
    return 0;
}
