#pragma once
// A shared pool of byte arrays for short-lived scratch buffers.
//
// Rent gives an array of at least the asked size (possibly larger, contents not cleared); Return hands
// it back without clearing it. Arrays are kept per power-of-two size class, a few per class; larger
// requests than the biggest class are allocated and dropped. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace memory {

class BytePool {
public:
    static BytePool& Shared();

    std::vector<uint8_t> Rent(size_t minimumLength);
    void Return(std::vector<uint8_t>&& array);

    static constexpr size_t kMaxPooledLength = size_t{1} << 24;  // 16 MiB
    static constexpr size_t kPerClass = 8;

private:
    static size_t ClassOf(size_t length);  // index of the smallest class holding `length`
    std::mutex mutex_;
    std::vector<std::vector<std::vector<uint8_t>>> classes_{25};
};

}  // namespace memory
