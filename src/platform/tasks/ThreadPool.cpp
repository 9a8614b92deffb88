/*
 * Runs queued jobs on a fixed set of threads that share one deque, mutex and condition variable.
 * Queue adds at the back and wakes one worker; Work takes from the front, so jobs start in queue
 * order.
 */
#include "platform/tasks/ThreadPool.h"

#include "platform/base/Guarded.h"

#include <algorithm>

#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"

namespace tasks {
namespace {
thread_local const ThreadPool* t_pool = nullptr;
}

ThreadPool& ThreadPool::Shared() {
    // hardware_concurrency() may answer 0 when unknown; the clamp then gives 2 workers.
    static ThreadPool pool(std::clamp(std::thread::hardware_concurrency(), 2u, 8u));
    return pool;
}

std::shared_ptr<engine::IWorkers> WorkersOf(const engine::Engine& engine) {
    if (engine.workers()) return engine.workers();
    return SharedWorkers();
}

std::shared_ptr<engine::IWorkers> SharedWorkers() {
    // The empty deleter leaves the static pool alone when the last pointer goes.
    return std::shared_ptr<engine::IWorkers>(&ThreadPool::Shared(), [](engine::IWorkers*) {});
}

ThreadPool::ThreadPool(unsigned workers) {
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { Work(); });
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
}

void ThreadPool::Queue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_one();
}

bool ThreadPool::IsWorkerThread() const { return t_pool == this; }

void ThreadPool::Work() {
    t_pool = this;
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            // Stopping alone does not end a worker: jobs still queued run before the destructor's
            // join returns.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        engine::Guarded(job);
    }
}

}  // namespace tasks
