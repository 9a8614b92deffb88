#pragma once
// Unmanaged memory blocks: persistent, aligned, not zero-filled, owned by whoever allocated them.
// Any thread may call.
#include <cstddef>

namespace memory {

class UnmanagedMemory {
public:
    // A persistent block of `size` bytes aligned to `alignment` (a power of two), not zero-filled.
    // Blocks of kLargeBlock bytes or more start on a kLargeBlock boundary and ask the OS for large
    // pages, so that copying tens of MiB into one costs a few dozen page faults, not thousands.
    // Raises engine::InvalidOperationException when the allocation fails.
    static void* Allocate(size_t size, size_t alignment);
    static constexpr size_t kLargeBlock = size_t{2} << 20;
    static void Free(void* block);
    static void Clear(void* block, size_t size);
};

}  // namespace memory
