#pragma once
// The engine's memory-pressure accounting (the unmanaged blocks themselves: memory/UnmanagedMemory.h).
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace engine {

// Bytes that the program holds outside the engine's own objects, as reported to the engine.
class MemoryAccounting {
public:
    static void AddMemoryPressure(int64_t bytes);
    static void RemoveMemoryPressure(int64_t bytes);
    static int64_t MemoryPressure();
};

}  // namespace engine
