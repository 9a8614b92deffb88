/*
 * Hands out aligned heap blocks from the C allocator and keeps one process-wide byte total. The
 * two halves are independent: allocating or freeing a block leaves the total alone, so callers
 * report their bytes themselves.
 */
#include "platform/engine/Memory.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/base/Exception.h"

namespace engine {
namespace {
std::atomic<int64_t> g_pressure{0};
}

void* UnmanagedMemory::Allocate(size_t size, size_t alignment) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (size >= kLargeBlock && alignment < kLargeBlock) alignment = kLargeBlock;
    // Rounds up to a whole number of alignments: 3 MiB becomes 4 MiB at the 2 MiB alignment. If
    // the sum wraps, the result falls below size and is refused.
    size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (rounded < size) throw InvalidOperationException("unmanaged allocation of " + std::to_string(size) + " bytes failed");
    // A zero size still takes one alignment unit, so null here means failure.
    void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (!p) throw InvalidOperationException("unmanaged allocation of " + std::to_string(size) + " bytes failed");
#if defined(__linux__)
    // Only a hint: where large pages are off or scarce the block stays on small pages.
    if (rounded >= kLargeBlock) madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void UnmanagedMemory::Free(void* block) { std::free(block); }

void UnmanagedMemory::Clear(void* block, size_t size) {
    if (block && size) std::memset(block, 0, size);
}

void MemoryAccounting::AddMemoryPressure(int64_t bytes) { g_pressure.fetch_add(bytes, std::memory_order_relaxed); }
void MemoryAccounting::RemoveMemoryPressure(int64_t bytes) { g_pressure.fetch_sub(bytes, std::memory_order_relaxed); }
int64_t MemoryAccounting::MemoryPressure() { return g_pressure.load(std::memory_order_relaxed); }

}  // namespace engine
