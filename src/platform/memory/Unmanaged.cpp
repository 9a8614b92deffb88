#include "platform/memory/Unmanaged.h"

#include <cstdlib>
#include <cstring>

#include "platform/memory/MemoryErrors.h"

namespace memory {

void* Unmanaged::Malloc(size_t size, size_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0)
        throw engine::ArgumentException("alignment must be a power of two");
    if (alignment < alignof(void*)) alignment = alignof(void*);
    // aligned_alloc wants a size that is a multiple of the alignment.
    size_t rounded = size == 0 ? alignment : (size + alignment - 1) / alignment * alignment;
    if (rounded < size) throw OutOfMemoryException("unmanaged block too large");
    void* p = std::aligned_alloc(alignment, rounded);
    if (!p) throw OutOfMemoryException("unmanaged block of " + std::to_string(size) + " bytes could not be allocated");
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
