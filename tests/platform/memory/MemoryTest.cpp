#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/memory/BigBlockAllocator.h"
#include "platform/memory/BytePool.h"
#include "platform/memory/UnmanagedMemory.h"

namespace {

TEST(BytePoolTest, RentGivesAtLeastTheSizeAndReusesReturnedArrays) {
    auto& pool = memory::BytePool::Shared();
    for (size_t n : {0u, 1u, 16u, 17u, 1000u, 81952u}) EXPECT_GE(pool.Rent(n).size(), n) << n;
    auto a = pool.Rent(5000);
    const uint8_t* data = a.data();
    a[0] = 42;
    pool.Return(std::move(a));
    auto b = pool.Rent(4097);
    EXPECT_EQ(b.data(), data);
    EXPECT_EQ(b[0], 42);  // not cleared
    auto huge = pool.Rent(memory::BytePool::kMaxPooledLength + 1);
    EXPECT_EQ(huge.size(), memory::BytePool::kMaxPooledLength + 1);
}

TEST(BigBlockAllocatorTest, BigArraysStartOnALargeBlockBoundaryAndKeepTheirBytesWhenGrown) {
    using Bytes = std::vector<uint8_t, memory::BigBlockAllocator<uint8_t>>;
    constexpr size_t kLarge = memory::UnmanagedMemory::kLargeBlock;
    Bytes big(kLarge);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.data()) % kLarge, 0u);  // an unmanaged large block
    big[0] = 7;
    big[kLarge - 1] = 9;
    big.resize(kLarge * 2);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.data()) % kLarge, 0u);
    EXPECT_EQ(big[0], 7);
    EXPECT_EQ(big[kLarge - 1], 9);
    // Small arrays come from the ordinary heap and work like any vector.
    Bytes small{1, 2, 3};
    small.push_back(4);
    EXPECT_EQ(small, (Bytes{1, 2, 3, 4}));
}

}  // namespace
