// Reading TFM and VF files: the whole file in memory and a reader that never passes its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Files are read whole; a font file is far smaller than this, a longer one is cut here and
// fails its structural checks.
inline constexpr size_t kMaxFontFileSize = size_t(64) << 20;

// The bytes of a file: false when it can't be opened or read.
bool ReadFontFile(const char *path, std::vector<unsigned char> *bytes);

// Big-endian numbers from bytes. A read past the end gives all bits set (as a read at the end
// of a stream does) and marks the reader as ended.
class FontBytes {
  public:
    FontBytes(const unsigned char *data, size_t size) : data_(data), size_(size) {}

    uint32_t read(int n) {
        if (size_ - at_ < size_t(n)) {
            at_ = size_;
            ended_ = true;
            return 0xFFFFFFFFu;
        }
        uint32_t value = 0;
        for (int i = 0; i < n; ++i)
            value = (value << 8) | data_[at_++];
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

// The stored width of a TFM width fix_word: 16.16, and never 0 for a character that exists.
inline int32_t StoredWidth(int32_t fix_word) {
    int32_t width = fix_word >> 4;
    return width ? width : 1;
}
