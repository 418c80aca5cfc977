// The sfnt table directory.
#include "fontformats/sfnt.h"

#include "fontformats/big_endian.h"

#include <cstring>

namespace {

constexpr uint32_t kOffsetTableSize = 12;
constexpr uint32_t kTableRecordSize = 16;

} // namespace

bool SpanSfntReader::Read(uint32_t offset, uint32_t length, uint8_t *out) {
    // Subtracting from the size avoids offset + length, which could wrap in 32 bits: with 100
    // bytes, offset 90 and length 20 fail because 10 < 20.
    if (offset > data_.size() || data_.size() - offset < length) return false;
    memcpy(out, data_.data() + offset, length);
    return true;
}

// With duplicate tags the first record wins; the pointer goes into tables, so changing that vector
// can invalidate it.
const SfntTableRecord *SfntDirectory::find(uint32_t tag) const {
    for (const SfntTableRecord &table : tables)
        if (table.tag == tag) return &table;
    return nullptr;
}

SfntDirectoryRead ReadSfntDirectory(SfntReader &reader, SfntDirectory *directory) {
    *directory = SfntDirectory();
    uint8_t header[kOffsetTableSize];
    if (!reader.Read(0, kOffsetTableSize, header)) return SfntDirectoryRead::kNoHeader;
    directory->version = BigEndian32(header);
    uint16_t count = BigEndian16(header + 4);
    // The count is 16 bits, so damaged data reserve at most 65535 records.
    directory->tables.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t record[kTableRecordSize];
        // Record 2, for example, starts at 12 + 16 * 2 = 44.
        if (!reader.Read(kOffsetTableSize + kTableRecordSize * i, kTableRecordSize, record))
            return SfntDirectoryRead::kCutShort;
        directory->tables.push_back({BigEndian32(record), BigEndian32(record + 4),
                                     BigEndian32(record + 8), BigEndian32(record + 12)});
    }
    return SfntDirectoryRead::kRead;
}
