/*
 * Recycles byte arrays through free lists indexed by power-of-two size. Rent pops from the list
 * chosen by ClassOf or allocates a new array, and Return pushes it back to the list for its size;
 * one mutex guards the lists.
 */
#include "platform/memory/BytePool.h"

#include <bit>

namespace memory {

BytePool& BytePool::Shared() {
    static BytePool pool;
    return pool;
}

size_t BytePool::ClassOf(size_t length) {
    // Small requests share class 4. Above that, subtracting one keeps exact powers in their own
    // class: 32 gives 5, 33 gives 6.
    if (length <= 16) return 4;
    return static_cast<size_t>(std::bit_width(length - 1));
}

std::vector<uint8_t> BytePool::Rent(size_t minimumLength) {
    if (minimumLength > kMaxPooledLength) return std::vector<uint8_t>(minimumLength);
    size_t c = ClassOf(minimumLength);
    {
        std::lock_guard lock(mutex_);
        auto& free = classes_[c];
        if (!free.empty()) {
            std::vector<uint8_t> a = std::move(free.back());
            free.pop_back();
            return a;
        }
    }
    return std::vector<uint8_t>(size_t{1} << c);
}

void BytePool::Return(std::vector<uint8_t>&& array) {
    // Size decides, not capacity, so an array resized by its renter may no longer qualify.
    size_t n = array.size();
    // Only arrays of exactly a class size came from the pool; anything else is dropped.
    if (n < 16 || n > kMaxPooledLength || (n & (n - 1)) != 0) return;
    size_t c = ClassOf(n);
    std::lock_guard lock(mutex_);
    auto& free = classes_[c];
    if (free.size() < kPerClass) free.push_back(std::move(array));
}

}  // namespace memory
