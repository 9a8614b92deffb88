#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/tasks/ParallelFor.h"
#include "platform/tasks/ThreadPool.h"

using namespace tasks;

namespace {

// Keeps every worker of the shared pool busy until Release (or the end of the scope).
class BusyPool {
public:
    // Queues one blocking task per worker. A task does not return before the release, so no worker
    // can take two, and n running tasks mean that all workers are held.
    BusyPool() {
        const unsigned n = ThreadPool::Shared().workers();
        for (unsigned i = 0; i < n; ++i)
            ThreadPool::Shared().Queue([this] {
                std::unique_lock lock(mutex_);
                ++busy_;
                changed_.notify_all();
                // Waiting gives up the mutex, which lets the other workers enter and count
                // themselves.
                changed_.wait(lock, [this] { return released_; });
                --busy_;
                changed_.notify_all();
            });
        std::unique_lock lock(mutex_);
        // Returning earlier could leave a worker free to pick up work that the test expects on the
        // caller.
        changed_.wait(lock, [&] { return busy_ == n; });
    }
    // Harmless after an explicit Release: the flag is already set and the count is already 0.
    ~BusyPool() { Release(); }
    void Release() {
        std::unique_lock lock(mutex_);
        released_ = true;
        changed_.notify_all();
        // The queued tasks use this object's mutex and counters, so it must not go away before the
        // last one has counted itself out.
        changed_.wait(lock, [this] { return busy_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned busy_ = 0;
    bool released_ = false;
};

// Workers of a test's own: a private pool that counts the jobs queued on it.
class CountingWorkers final : public engine::IWorkers {
public:
    void Queue(std::function<void()> job) override {
        ++queued;
        pool_.Queue(std::move(job));
    }
    std::atomic<int> queued{0};

private:
    ThreadPool pool_{2};
};

}  // namespace

TEST(ParallelForTest, HelpersRunOnTheWorkersItIsGiven) {
    CountingWorkers workers;
    std::atomic<int> sum{0};
    ParallelFor(workers, 100, 3, [&](size_t i) { sum += static_cast<int>(i); });
    EXPECT_EQ(sum.load(), 4950);
    EXPECT_EQ(workers.queued.load(), 3);
    std::atomic<size_t> bytes{0};
    ParallelRanges(workers, 16 * kMinRangePart, 16, [&](size_t, size_t length) { bytes += length; });
    EXPECT_EQ(bytes.load(), 16 * kMinRangePart);
    EXPECT_EQ(workers.queued.load(), 3 + static_cast<int>(kMaxRangeParts) - 1);
}

TEST(ParallelForTest, RunsEveryIndexExactlyOnceOnSeveralThreads) {
    for (size_t count : {0u, 1u, 2u, 7u, 1000u}) {
        SCOPED_TRACE(count);
        std::vector<std::atomic<int>> runs(count);
        std::mutex mutex;
        std::vector<std::thread::id> threads;
        ParallelFor(ThreadPool::Shared(), count, 4, [&](size_t i) {
            runs[i].fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
        });
        for (size_t i = 0; i < count; ++i) EXPECT_EQ(runs[i].load(), 1) << i;
        std::sort(threads.begin(), threads.end());
        const auto distinct = std::unique(threads.begin(), threads.end()) - threads.begin();
        if (count >= 1000) {
            EXPECT_GT(distinct, 1);
        }
        EXPECT_LE(distinct, 5);
    }
}

TEST(ParallelForTest, AnErrorIsRaisedAfterEveryStartedIndexHasFinished) {
    std::atomic<int> active{0}, started{0};
    try {
        ParallelFor(ThreadPool::Shared(), 64, 4, [&](size_t i) {
            ++started;
            ++active;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --active;
            if (i == 3) throw std::runtime_error("part 3 failed");
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "part 3 failed");
        // Nothing of the call runs on after it returned, and indices after the failure were skipped.
        EXPECT_EQ(active.load(), 0);
        EXPECT_LT(started.load(), 64);
    }
    // The pool serves the next call as before.
    std::atomic<int> sum{0};
    ParallelFor(ThreadPool::Shared(), 10, 4, [&](size_t i) { sum += static_cast<int>(i); });
    EXPECT_EQ(sum.load(), 45);
}

TEST(ParallelForTest, FinishesOnTheCallerWhenNoWorkerIsFree) {
    // Every worker blocked: the caller runs all indices itself instead of waiting for one.
    BusyPool busy;
    const auto caller = std::this_thread::get_id();
    std::atomic<int> onCaller{0};
    ParallelFor(ThreadPool::Shared(), 20, 4, [&](size_t) {
        if (std::this_thread::get_id() == caller) ++onCaller;
    });
    EXPECT_EQ(onCaller.load(), 20);
    busy.Release();

    // Called from a worker of the pool itself, it finishes too.
    std::atomic<int> done{0};
    std::atomic<bool> finished{false};
    ThreadPool::Shared().Queue([&] {
        ParallelFor(ThreadPool::Shared(), 50, 8, [&](size_t) { ++done; });
        finished = true;
    });
    for (int i = 0; i < 5000 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(done.load(), 50);
}

TEST(ParallelForTest, RangesCoverTheBytesOnceInAlignedParts) {
    constexpr size_t MiB = size_t{1} << 20;
    struct Case {
        size_t bytes, align, parts;
    };
    for (const Case c : {Case{0, 16, 1}, Case{1, 16, 1}, Case{4 * MiB - 1, 16, 1}, Case{4 * MiB, 16, 2},
                         Case{9 * MiB + 5, 16, 4}, Case{16 * MiB, 1, 8}, Case{100 * MiB + 3, 4096, kMaxRangeParts}}) {
        SCOPED_TRACE(c.bytes);
        std::mutex mutex;
        std::vector<std::pair<size_t, size_t>> parts;
        ParallelRanges(ThreadPool::Shared(), c.bytes, c.align, [&](size_t offset, size_t length) {
            std::lock_guard lock(mutex);
            parts.emplace_back(offset, length);
        });
        std::sort(parts.begin(), parts.end());
        ASSERT_EQ(parts.size(), c.parts);
        size_t next = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].first, next);
            EXPECT_EQ(parts[i].first % c.align, 0u);
            if (i + 1 < parts.size()) {
                EXPECT_GE(parts[i].second, kMinRangePart);
            }
            next += parts[i].second;
        }
        EXPECT_EQ(next, c.bytes);
    }
}
