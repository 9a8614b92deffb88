#pragma once
// Unmanaged memory: blocks outside any container, kept until freed (the engine's persistent allocator).
#include <cstddef>

namespace memory {

class Unmanaged {
public:
    // A block of `size` bytes aligned to `alignment` (a power of two); a size of 0 still gives a block.
    // Raises engine::ArgumentException for a bad alignment and engine::OutOfMemoryException when the
    // block cannot be had.
    static void* Malloc(size_t size, size_t alignment);
    // Frees a block from Malloc; null does nothing.
    static void Free(void* block);
    static void Clear(void* destination, size_t size);
    static void Copy(void* destination, const void* source, size_t size);
};

}  // namespace memory
