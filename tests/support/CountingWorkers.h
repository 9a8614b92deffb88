#pragma once
// Workers of a test's own, for EngineOptions::workers: a pool of two threads that counts the jobs
// queued on it and tells its own threads from others.
#include <atomic>
#include <functional>

#include "platform/engine/Workers.h"
#include "platform/tasks/ThreadPool.h"

namespace testing_support {

class CountingWorkers final : public engine::IWorkers {
public:
    void Queue(std::function<void()> job) override {
        queued_.fetch_add(1);
        pool_.Queue(std::move(job));
    }
    int queued() const { return queued_.load(); }
    bool IsWorkerThread() const { return pool_.IsWorkerThread(); }

private:
    tasks::ThreadPool pool_{2};
    std::atomic<int> queued_{0};
};

}  // namespace testing_support
