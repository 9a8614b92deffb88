#pragma once
// A pool of worker threads, and the process's shared one. Jobs are not waited for; an error escaping
// a job is written to the engine log as an exception.
//
// WorkersOf(engine) is where an engine's services queue their background jobs: the engine's options'
// workers when it was given some (tests), else the shared pool.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/engine/Workers.h"

namespace engine {
class Engine;
}

namespace tasks {

class ThreadPool final : public engine::IWorkers {
public:
    static ThreadPool& Shared();
    explicit ThreadPool(unsigned workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void Queue(std::function<void()> job) override;
    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }
    // True on one of this pool's worker threads.
    bool IsWorkerThread() const;

private:
    void Work();
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

// The workers of `engine` (EngineOptions::workers), or the shared pool when it has none. Any thread.
std::shared_ptr<engine::IWorkers> WorkersOf(const engine::Engine& engine);
// The shared pool as workers (not owned). Any thread.
std::shared_ptr<engine::IWorkers> SharedWorkers();

}  // namespace tasks
