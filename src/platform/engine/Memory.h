#pragma once
// Unmanaged memory blocks and the engine's memory-pressure accounting.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

class UnmanagedMemory {
public:
    // A persistent block of `size` bytes aligned to `alignment` (a power of two), not zero-filled.
    // Blocks of kLargeBlock bytes or more start on a kLargeBlock boundary and ask the OS for large
    // pages, so that copying tens of MiB into one costs a few dozen page faults, not thousands.
    // Raises InvalidOperationException when the allocation fails.
    static void* Allocate(size_t size, size_t alignment);
    static constexpr size_t kLargeBlock = size_t{2} << 20;
    static void Free(void* block);
    static void Clear(void* block, size_t size);
};

// Bytes that the program holds outside the engine's own objects, as reported to the engine.
class MemoryAccounting {
public:
    static void AddMemoryPressure(int64_t bytes);
    static void RemoveMemoryPressure(int64_t bytes);
    static int64_t MemoryPressure();
};

}  // namespace engine
