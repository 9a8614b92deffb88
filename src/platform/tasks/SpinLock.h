#pragma once
// A busy-waiting lock for very short critical sections (a slot search and its marking).
#include <atomic>
#include <thread>

namespace tasks {

class SpinLock {
public:
    void lock() noexcept {
        for (unsigned spins = 0; flag_.test_and_set(std::memory_order_acquire); ++spins)
            if ((spins & 63) == 63) std::this_thread::yield();
    }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

}  // namespace tasks
