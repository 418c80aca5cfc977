// Memory for pictures and other large buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace platform {

// Memory for a DIB or another picture-sized buffer, zero when made; a large one is mapped on
// its own in large pages where the system gives them, so that filling it costs a few page
// faults instead of one each 4 KB. Empty (null data) when the memory can't be had.
class LargeBlock {
  public:
    LargeBlock() = default;
    explicit LargeBlock(size_t bytes);
    LargeBlock(LargeBlock &&other) noexcept { *this = std::move(other); }
    LargeBlock &operator=(LargeBlock &&other) noexcept;
    ~LargeBlock() { release(); }
    uint8_t *data() const { return data_; }
    size_t size() const { return size_; }

  private:
    void release();
    void *mapped_ = nullptr; // the mapping that holds data, or null when allocated
    size_t mapped_size_ = 0;
    uint8_t *data_ = nullptr;
    size_t size_ = 0;
};

} // namespace platform
