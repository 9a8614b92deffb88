#pragma once
// A container allocator that takes big arrays (2 MiB and more) from unmanaged blocks (UnmanagedMemory.h),
// which are placed for large pages, and smaller ones from the ordinary heap.
//
// Elements made without a value are default-initialised, not zeroed: resizing a byte vector that uses
// this allocator leaves the new bytes unset, so that growing a buffer that is about to be overwritten
// costs nothing. Whoever needs zeros writes them.
#include <cstddef>
#include <new>
#include <utility>

#include "platform/memory/UnmanagedMemory.h"

namespace memory {

template <class T>
struct BigBlockAllocator {
    using value_type = T;

    BigBlockAllocator() = default;
    template <class U>
    BigBlockAllocator(const BigBlockAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        size_t bytes = n * sizeof(T);
        if (bytes >= UnmanagedMemory::kLargeBlock)
            return static_cast<T*>(UnmanagedMemory::Allocate(bytes, alignof(T)));
        return static_cast<T*>(::operator new(bytes));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n * sizeof(T) >= UnmanagedMemory::kLargeBlock) UnmanagedMemory::Free(p);
        else ::operator delete(p);
    }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const BigBlockAllocator<U>&) const noexcept { return true; }
};

}  // namespace memory
