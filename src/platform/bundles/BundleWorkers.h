#pragma once
// The bundle manager's worker queue (BundleManager::RunOnWorker): jobs run on the engine's workers,
// higher priority first, and the function a job returns runs on the main thread at the manager's
// step, in the order the jobs finished.
//
// Threads: Run may be called on any thread (the downloader queues its hashing and verification from
// the network thread), and other threads may keep the queue. RunCompletions and Close are the
// owner's, on the main thread. A job that raises is logged and has no completion. After Close,
// queued jobs and completions are dropped, later jobs are dropped as they come, and the queue lets
// go of the engine's workers (so that a job's last hold on the queue never ends a pool on one of its
// own threads).
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/engine/Workers.h"

namespace bundles {

class BundleWorkers : public std::enable_shared_from_this<BundleWorkers> {
public:
    explicit BundleWorkers(std::shared_ptr<engine::IWorkers> pool) : pool_(std::move(pool)) {}

    void Run(int priority, std::function<std::function<void()>()> job);
    // Runs the completions ready so far.
    void RunCompletions();
    // Jobs queued or running plus completions not yet run.
    size_t pending() const;
    // Waits for the jobs running, drops the rest; see above.
    void Close();

private:
    void RunOne();
    std::shared_ptr<engine::IWorkers> pool_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::multimap<int, std::function<std::function<void()>()>, std::greater<int>> jobs_;
    std::deque<std::function<void()>> completions_;
    int running_ = 0;
    bool open_ = true;
};

}  // namespace bundles
