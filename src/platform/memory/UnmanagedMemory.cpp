#include "platform/memory/UnmanagedMemory.h"

#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/base/Exception.h"

namespace memory {

void* UnmanagedMemory::Allocate(size_t size, size_t alignment) {
    if (alignment < sizeof(void*)) alignment = sizeof(void*);
    if (size >= kLargeBlock && alignment < kLargeBlock) alignment = kLargeBlock;
    size_t rounded = (size + alignment - 1) / alignment * alignment;
    if (rounded < size) throw engine::InvalidOperationException("unmanaged allocation of " + std::to_string(size) + " bytes failed");
    void* p = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (!p) throw engine::InvalidOperationException("unmanaged allocation of " + std::to_string(size) + " bytes failed");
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

}  // namespace memory
