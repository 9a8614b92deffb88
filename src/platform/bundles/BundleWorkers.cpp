/*
 * Queues one RunOne on the pool per stored job; each takes the highest-priority job waiting at
 * that moment, not necessarily the one that queued it. Completions collect under the same mutex
 * until RunCompletions takes them.
 */
#include "platform/bundles/BundleWorkers.h"

#include "platform/base/Guarded.h"

namespace bundles {

void BundleWorkers::Run(int priority, std::function<std::function<void()>()> job) {
    std::shared_ptr<engine::IWorkers> workers;
    {
        std::lock_guard lock(mutex_);
        if (!open_) return;
        jobs_.emplace(priority, std::move(job));
        workers = pool_;
    }
    workers->Queue([w = shared_from_this()] { w->RunOne(); });
}

void BundleWorkers::RunOne() {
    std::function<std::function<void()>()> job;
    {
        std::lock_guard lock(mutex_);
        if (!open_ || jobs_.empty()) return;
        job = std::move(jobs_.begin()->second);
        jobs_.erase(jobs_.begin());
        ++running_;
    }
    std::function<void()> completion;
    // A job that raises leaves completion empty, and running_ still goes down below; otherwise
    // Close would wait forever.
    engine::Guarded([&] { completion = job(); });
    std::lock_guard lock(mutex_);
    if (open_ && completion) completions_.push_back(std::move(completion));
    --running_;
    idle_.notify_all();
}

void BundleWorkers::RunCompletions() {
    std::deque<std::function<void()>> ready;
    {
        std::lock_guard lock(mutex_);
        ready.swap(completions_);
    }
    // Called without the lock, so a completion may call Run itself.
    for (auto& c : ready) engine::Guarded(c);
}

size_t BundleWorkers::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size() + static_cast<size_t>(running_) + completions_.size();
}

void BundleWorkers::Close() {
    std::unique_lock lock(mutex_);
    open_ = false;
    pool_.reset();
    jobs_.clear();
    // Waiting releases the mutex, which running jobs need to finish; a job calling Close would
    // wait for itself.
    idle_.wait(lock, [&] { return running_ == 0; });
    completions_.clear();
}

}  // namespace bundles
