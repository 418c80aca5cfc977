#include "platform/large_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

using platform::LargeBlock;

// A block of picture memory reads zero to its end, small or large, keeps what is written into
// it through a move, and is empty when its memory can't be had.
TEST(PlatformLargeBlock, ZeroToTheEndAndEmptyWithoutMemory) {
    for (size_t bytes : {size_t(100), size_t(5) << 20}) {
        LargeBlock block(bytes);
        ASSERT_NE(block.data(), nullptr);
        ASSERT_EQ(block.size(), bytes);
        EXPECT_EQ(std::count(block.data(), block.data() + bytes, 0), ptrdiff_t(bytes));
        block.data()[bytes - 1] = 7;
        LargeBlock moved = std::move(block);
        EXPECT_EQ(block.data(), nullptr);
        EXPECT_EQ(moved.data()[bytes - 1], 7);
    }
    LargeBlock none(SIZE_MAX / 2);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.size(), 0u);
}
