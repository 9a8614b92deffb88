#pragma once
// Unmanaged memory: blocks outside any container, kept until freed (the engine's persistent allocator).
#include <cstddef>
#include <new>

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

// A container allocator that takes big arrays (2 MiB and more) from Unmanaged, so that they get its
// large-page treatment, and smaller ones from the ordinary heap.
template <class T>
struct BigBlockAllocator {
    using value_type = T;
    static constexpr size_t kBigBlock = size_t{2} << 20;

    BigBlockAllocator() = default;
    template <class U>
    BigBlockAllocator(const BigBlockAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        size_t bytes = n * sizeof(T);
        if (bytes >= kBigBlock) return static_cast<T*>(Unmanaged::Malloc(bytes, alignof(T)));
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n * sizeof(T) >= kBigBlock) Unmanaged::Free(p);
        else ::operator delete(p);
    }
    template <class U>
    bool operator==(const BigBlockAllocator<U>&) const noexcept { return true; }
};

}  // namespace memory
