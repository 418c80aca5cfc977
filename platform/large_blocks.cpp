// Large blocks for pictures: a block of at least a large page is mapped on its own, starting
// on a large page's boundary and advised into large pages; a smaller one is allocated.
#include "platform/large_blocks.h"

#include <cstdlib>
#include <sys/mman.h>

namespace platform {

namespace {

constexpr size_t kLargePage = size_t(2) << 20;

} // namespace

LargeBlock::LargeBlock(size_t bytes) {
    if (bytes == 0) return;
    if (bytes >= kLargePage && bytes <= SIZE_MAX - 2 * kLargePage) {
        // Room to start on a large page's boundary; new memory reads as zeros.
        const size_t size = (bytes + kLargePage - 1) / kLargePage * kLargePage + kLargePage;
        void *base =
            mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base != MAP_FAILED) {
            mapped_ = base, mapped_size_ = size;
            data_ = reinterpret_cast<uint8_t *>(
                (reinterpret_cast<uintptr_t>(base) + kLargePage - 1) & ~(kLargePage - 1));
            madvise(data_, size - kLargePage, MADV_HUGEPAGE);
            size_ = bytes;
            return;
        }
    }
    data_ = static_cast<uint8_t *>(calloc(bytes, 1));
    size_ = data_ ? bytes : 0;
}

LargeBlock &LargeBlock::operator=(LargeBlock &&other) noexcept {
    if (this == &other) return *this;
    release();
    mapped_ = std::exchange(other.mapped_, nullptr);
    mapped_size_ = std::exchange(other.mapped_size_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    return *this;
}

void LargeBlock::release() {
    if (mapped_)
        munmap(mapped_, mapped_size_);
    else
        free(data_);
    mapped_ = nullptr, mapped_size_ = 0, data_ = nullptr, size_ = 0;
}

} // namespace platform
