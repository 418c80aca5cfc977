// Big-endian numbers of font files: from bytes known to be there, and through a cursor that
// never reads past its data.
#pragma once

#include <cstddef>
#include <cstdint>

// The n bytes (1 to 4) at p as an unsigned number.
inline uint32_t BigEndian(const uint8_t *p, int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; i++)
        value = value << 8 | p[i];
    return value;
}
inline uint16_t BigEndian16(const uint8_t *p) {
    return uint16_t(p[0] << 8 | p[1]);
}
inline uint32_t BigEndian32(const uint8_t *p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// A cursor over bytes. A read past the end gives all bits set (as a read at the end of a
// stream does) and marks the cursor as ended.
class FontBytes {
  public:
    FontBytes(const unsigned char *data, size_t size) : data_(data), size_(size) {}

    uint32_t read(int n) {
        if (size_ - at_ < size_t(n)) {
            at_ = size_;
            ended_ = true;
            return 0xFFFFFFFFu;
        }
        uint32_t value = BigEndian(data_ + at_, n);
        at_ += size_t(n);
        return value;
    }
    int32_t read_signed(int n) {
        uint32_t value = read(n);
        int shift = 32 - 8 * n;
        return ended_ ? -1 : int32_t(value << shift) >> shift;
    }
    // Moves on n bytes: false (and ended) when fewer are left.
    bool skip(size_t n) {
        if (size_ - at_ < n) {
            at_ = size_;
            ended_ = true;
            return false;
        }
        at_ += n;
        return true;
    }
    const unsigned char *here() const { return data_ + at_; }
    size_t left() const { return size_ - at_; }
    size_t position() const { return at_; }
    bool ended() const { return ended_; }

  private:
    const unsigned char *data_;
    size_t size_;
    size_t at_ = 0;
    bool ended_ = false;
};
