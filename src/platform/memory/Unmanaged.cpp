#include "platform/memory/Unmanaged.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "platform/memory/MemoryErrors.h"

namespace memory {
namespace {
constexpr size_t kLargeBlock = size_t{2} << 20;
}  // namespace

void* Unmanaged::Malloc(size_t size, size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        throw engine::ArgumentException("alignment must be a power of two");
    if (alignment < alignof(void*)) alignment = alignof(void*);
    // Big blocks start on a 2 MiB boundary, so that the OS can back them with large pages: a module
    // copy of tens of MiB then costs a few dozen page faults instead of thousands.
    if (size >= kLargeBlock && alignment < kLargeBlock) alignment = kLargeBlock;
    // aligned_alloc wants a size that is a multiple of the alignment.
    size_t rounded = size == 0 ? alignment : (size + alignment - 1) / alignment * alignment;
    if (rounded < size) throw OutOfMemoryException("unmanaged block too large");
    void* p = std::aligned_alloc(alignment, rounded);
    if (!p) throw OutOfMemoryException("unmanaged block of " + std::to_string(size) + " bytes could not be allocated");
#if defined(__linux__)
    // Only a hint: where large pages are off or scarce the block simply stays on small pages.
    if (rounded >= kLargeBlock) madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

void Unmanaged::Free(void* block) { std::free(block); }

void Unmanaged::Clear(void* destination, size_t size) {
    if (size) std::memset(destination, 0, size);
}

void Unmanaged::Copy(void* destination, const void* source, size_t size) {
    if (size) std::memcpy(destination, source, size);
}

}  // namespace memory
