// The table directory of an sfnt (TrueType, OpenType): the offset table and the table records,
// read through random access to the font's bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Random access to the bytes of an sfnt (the sfnts strings of a Type 42 font, a file).
class SfntReader {
  public:
    virtual ~SfntReader() = default;
    // false when the bytes are not all there
    virtual bool Read(uint32_t offset, uint32_t length, uint8_t *out) = 0;
};

class SpanSfntReader : public SfntReader {
  public:
    explicit SpanSfntReader(std::span<const uint8_t> data) : data_(data) {}
    bool Read(uint32_t offset, uint32_t length, uint8_t *out) override;

  private:
    std::span<const uint8_t> data_;
};

// A table tag as the directory stores it, from its four characters.
constexpr uint32_t SfntTag(const char (&tag)[5]) {
    return uint32_t(uint8_t(tag[0])) << 24 | uint32_t(uint8_t(tag[1])) << 16 |
           uint32_t(uint8_t(tag[2])) << 8 | uint32_t(uint8_t(tag[3]));
}

inline constexpr uint32_t kSfntVersion1 = 0x00010000;
inline constexpr uint32_t kSfntVersionOTTO = SfntTag("OTTO");

// The standard Macintosh glyph order of the post table.
inline constexpr int kSfntMacGlyphCount = 258;
extern const char *const kSfntMacGlyphNames[kSfntMacGlyphCount];

struct SfntTableRecord {
    uint32_t tag, checksum, offset, length;
};

struct SfntDirectory {
    uint32_t version = 0;
    std::vector<SfntTableRecord> tables; // in the order stored

    // The record of a tag, or null.
    const SfntTableRecord *find(uint32_t tag) const;
};

enum class SfntDirectoryRead {
    kRead,
    kNoHeader, // fewer than the offset table's 12 bytes
    kCutShort, // the data end inside the table records (those before stay in the directory)
};

// Reads the offset table and the table records, as stored: offsets and lengths are not
// checked against the data.
SfntDirectoryRead ReadSfntDirectory(SfntReader &reader, SfntDirectory *directory);
