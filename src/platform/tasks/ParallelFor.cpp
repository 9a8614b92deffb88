#include "platform/tasks/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace tasks {
namespace {

// Shared between the caller and the workers it asked for; a worker that runs late holds it alive and
// finds nothing left to claim.
struct Shared {
    const std::function<void(size_t)>* body = nullptr;  // valid while an index is claimed
    size_t count = 0;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::condition_variable finished;
    size_t done = 0;  // under mutex
    std::exception_ptr error;

    // Claims and runs indices until none is left.
    void Drain() {
        for (;;) {
            const size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) return;
            std::exception_ptr raised;
            if (!failed.load(std::memory_order_relaxed)) {
                try {
                    (*body)(i);
                } catch (...) {
                    raised = std::current_exception();
                    failed.store(true, std::memory_order_relaxed);
                }
            }
            std::lock_guard lock(mutex);
            if (raised && !error) error = std::move(raised);  // the caller alone holds the first error
            if (++done == count) finished.notify_all();
        }
    }
};

}  // namespace

void ParallelFor(engine::IWorkers& workers, size_t count, unsigned helpers, const std::function<void(size_t)>& body) {
    if (count == 0) return;
    if (count == 1 || helpers == 0) {
        for (size_t i = 0; i < count; ++i) body(i);
        return;
    }
    auto shared = std::make_shared<Shared>();
    shared->body = &body;
    shared->count = count;
    const unsigned asked = static_cast<unsigned>(std::min<size_t>(helpers, count - 1));
    for (unsigned h = 0; h < asked; ++h) {
        try {
            workers.Queue([shared] { shared->Drain(); });
        } catch (...) {
            break;  // no memory for another job: fewer helpers, the caller takes what is left
        }
    }
    shared->Drain();
    std::exception_ptr error;
    {
        std::unique_lock lock(shared->mutex);
        shared->finished.wait(lock, [&] { return shared->done == shared->count; });
        // Taken out, so that the error ends on this thread: a worker running late lets go of the
        // shared state, and the error with it, at any moment after the caller has handled it.
        error = std::exchange(shared->error, nullptr);
    }
    if (error) std::rethrow_exception(error);
}

void ParallelRanges(engine::IWorkers& workers, size_t bytes, size_t align, const std::function<void(size_t, size_t)>& body) {
    const size_t parts = std::clamp<size_t>(bytes / kMinRangePart, 1, kMaxRangeParts);
    if (parts == 1) {
        body(0, bytes);
        return;
    }
    const size_t step = (bytes / parts) & ~(align - 1);
    // A helper that starts after the caller took the last part finds nothing to do.
    ParallelFor(workers, parts, static_cast<unsigned>(parts - 1), [&](size_t i) {
        const size_t offset = i * step;
        body(offset, i + 1 == parts ? bytes - offset : step);
    });
}

}  // namespace tasks
