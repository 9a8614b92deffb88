#pragma once
// A process-wide pool of worker threads. Jobs are not waited for; an error escaping a job is written
// to the engine log as an exception.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tasks {

class ThreadPool {
public:
    static ThreadPool& Shared();
    explicit ThreadPool(unsigned workers);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void Queue(std::function<void()> job);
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

}  // namespace tasks
