/*
 * Exercises ThreadMgr, which puts callbacks into a fixed table of slots and starts the due ones
 * from a dispatch pass once per engine step. Callbacks run on the main thread or on the engine's
 * workers, and the returned awaiter carries a slot index through which a continuation or coroutine
 * resumes. LifeCycleMgr has to be initialised before ThreadMgr, and a frame has to be stepped
 * before anything runs. Tests that involve other threads wait on a promise, a join or the
 * Countdown before they read results.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/LifeCycleMgr.h"
#include "core/ThreadMgr.h"
#include "platform/engine/Engine.h"
#include "platform/tasks/Task.h"
#include "platform/tasks/ThreadPool.h"
#include "support/CountingWorkers.h"
#include "support/TestEngine.h"

namespace Halcyra::Core {
struct ThreadMgrInspector {
    static bool InUse(int index) { return ThreadMgr::SlotInUse(index); }
};
}  // namespace Halcyra::Core

using namespace Halcyra::Core;
using testing_support::TestEngine;

namespace {

using V = std::vector<std::string>;

// Counts down from any thread; Wait() blocks until zero.
class Countdown {
public:
    explicit Countdown(int n) : n_(n) {}
    void Signal() {
        std::lock_guard lock(m_);
        // Notifying under the lock keeps cv_ alive during the call: Wait() needs m_ to return, so
        // its caller cannot destroy the object in between.
        if (--n_ == 0) cv_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(m_);
        // The predicate also covers a Wait() that starts after the last Signal(), when no
        // notification will come any more.
        cv_.wait(lock, [&] { return n_ <= 0; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    int n_;
};

class ThreadMgrTest : public ::testing::Test {
protected:
    TestEngine t;
    // Filled by callbacks on the main thread alone, so it needs no lock.
    std::vector<std::string> events;
    void SetUp() override {
        LifeCycleMgr::Initialize();
        ThreadMgr::Initialize();
        t->Step(0.02);  // the first dispatch pass sets the service's time
    }
    void Frame(double dt = 0.02) { t->Step(dt); }
};

// A pass handles what was queued before it began. The callback queued from inside "a" therefore
// waits for the second frame, even though the first pass is still running when it is added;
// otherwise a callback that queues itself again could keep one pass going forever.
TEST_F(ThreadMgrTest, MainThreadCallbacksRunInALaterPassInQueueOrder) {
    ThreadMgr::QueueOnMainThread([&] {
        events.push_back("a");
        ThreadMgr::QueueOnMainThread([&] { events.push_back("queued-by-a"); });
    });
    ThreadMgr::QueueOnMainThread([&] { events.push_back("b"); });
    ThreadMgr::QueueOnMainThread<int>([&](int v) { events.push_back("generic " + std::to_string(v)); }, 7);
    ThreadMgr::QueueOnMainThread([&](std::any p) { events.push_back(std::any_cast<std::string>(p)); },
                                 std::any(std::string("object")));
    EXPECT_TRUE(events.empty());  // never inside the queue call
    Frame();
    EXPECT_EQ(events, V({"a", "b", "generic 7", "object"}));
    Frame();
    EXPECT_EQ(events.back(), "queued-by-a");
    EXPECT_EQ(events.size(), 5u);
}

// SetUp's step leaves the service's time at 0.02 s, so the calls fall due at 0.52 s and 1.02 s.
// Game time reaches 0.42 s after 20 frames, stays there for the 100 frames at scale 0, then
// reaches 0.54 s and finally 1.04 s. Each check thus sits clear of the due time.
TEST_F(ThreadMgrTest, DelaysCountGameTimeFromTheLatestPass) {
    ThreadMgr::QueueOnMainThread([&] { events.push_back("half"); }, 0.5f);
    ThreadMgr::QueueOnMainThread([&] { events.push_back("one"); }, 1.0f);
    t.Frames(20, 0.02);  // 0.4 s
    EXPECT_TRUE(events.empty());
    t->set_timeScale(0);
    t.Frames(100, 0.02);  // game time stands still
    EXPECT_TRUE(events.empty());
    t->set_timeScale(1);
    t.Frames(6, 0.02);
    EXPECT_EQ(events, V({"half"}));
    t.Frames(25, 0.02);
    EXPECT_EQ(events, V({"half", "one"}));
}

TEST_F(ThreadMgrTest, DeactivatedServiceHoldsCallbacksUntilActivated) {
    ThreadMgr::Deactivate();
    ThreadMgr::QueueOnMainThread([&] { events.push_back("1"); });
    ThreadMgr::QueueOnMainThread([&] { events.push_back("2"); }, 0.1f);
    t.Frames(30);
    EXPECT_TRUE(events.empty());
    ThreadMgr::Activate();
    // One 0.02 s frame releases both, so the 0.1 s delay ran out while the service was held:
    // deactivating stops the callbacks, not the clock they are measured against.
    Frame();
    EXPECT_EQ(events, V({"1", "2"}));
}

// Stop removes the pass but still accepts calls, and the queued entry survives until Initialize
// installs a pass again.
TEST_F(ThreadMgrTest, StopRemovesTheDispatchPass) {
    ThreadMgr::Stop();
    ThreadMgr::QueueOnMainThread([&] { events.push_back("x"); });
    t.Frames(5);
    EXPECT_TRUE(events.empty());
    ThreadMgr::Initialize();
    Frame();
    EXPECT_EQ(events, V({"x"}));
}

TEST(ThreadMgrWorkersTest, OtherThreadCallbacksRunOnTheEnginesWorkers) {
    auto workers = std::make_shared<testing_support::CountingWorkers>();
    TestEngine t({}, true, [&](engine::EngineOptions& o) { o.workers = workers; });
    LifeCycleMgr::Initialize();
    ThreadMgr::Initialize();
    t->Step(0.02);
    std::promise<bool> ran;
    ThreadMgr::QueueOnOtherThread([&] { ran.set_value(workers->IsWorkerThread()); });
    t->Step(0.02);
    // The future may be taken after the value was set, since the promise keeps it. The ten second
    // limit turns a callback that is never run into a failure instead of a hang.
    auto onWorker = ran.get_future();
    ASSERT_EQ(onWorker.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(onWorker.get());
    EXPECT_EQ(workers->queued(), 1);
}

TEST_F(ThreadMgrTest, GenericOtherThreadFormRunsOnTheMainThread) {
    std::thread::id ran;
    // The form with a typed argument runs inside the dispatch pass, on the thread that steps the
    // engine. A default thread id equals no running thread, so the comparison also proves that the
    // callback ran.
    ThreadMgr::QueueOnOtherThread<int>([&](int) { ran = std::this_thread::get_id(); }, 1);
    Frame();
    EXPECT_EQ(ran, std::this_thread::get_id());
}

// Runs up to its co_await as soon as it is called, which is why "a" gets its slot before "b" in
// the test below. The tag is taken by value so that it lives in the coroutine frame; events is a
// reference and has to outlive the task.
tasks::Task<> AwaitMain(std::vector<std::string>& events, std::string tag) {
    // Queued before the await: temporaries inside a co_await operand trip up some compilers.
    auto awaiter = ThreadMgr::QueueOnMainThread([&events, tag] { events.push_back(tag); });
    co_await awaiter;
    events.push_back("after " + tag);
}

TEST_F(ThreadMgrTest, AwaitingAMainThreadCallbackResumesRightAfterIt) {
    auto a = AwaitMain(events, "a");
    ThreadMgr::QueueOnMainThread([&] { events.push_back("b"); });
    EXPECT_FALSE(a.IsCompleted());
    Frame();
    EXPECT_EQ(events, V({"a", "after a", "b"}));
    EXPECT_TRUE(a.IsCompleted());
}

// A throwing callback still goes through the whole completion: its exception is logged, the slot
// is released, the continuation runs and the pass goes on to the next callback. Without that, one
// failure would leak a slot or leave a coroutine suspended for good.
TEST_F(ThreadMgrTest, FailingCallbackIsLoggedFreesItsSlotAndResumesItsAwaiter) {
    bool resumed = false;
    auto aw = ThreadMgr::QueueOnMainThread([] { throw engine::InvalidOperationException("callback failed"); });
    aw.OnCompleted([&] { resumed = true; });
    ThreadMgr::QueueOnMainThread([&] { events.push_back("next"); });
    Frame();
    EXPECT_TRUE(resumed);
    EXPECT_EQ(events, V({"next"}));
    EXPECT_TRUE(t.log().ContainsSubstring("callback failed"));
    EXPECT_FALSE(ThreadMgrInspector::InUse(aw.Index));
    // A failing continuation is logged too and changes nothing else.
    auto aw2 = ThreadMgr::QueueOnMainThread([] {});
    aw2.OnCompleted([] { throw engine::InvalidOperationException("continuation failed"); });
    Frame();
    EXPECT_TRUE(t.log().ContainsSubstring("continuation failed"));
    EXPECT_FALSE(ThreadMgrInspector::InUse(aw2.Index));
}

TEST_F(ThreadMgrTest, FullTableRefusesQueueingAndReusesTheLowestFreedSlot) {
    std::vector<ThreadTaskAwaiter> held;
    // Slots are handed out from 0 upwards in an empty table, so call 40 lands in slot 40. It alone
    // has a short delay; the 1000 s calls keep their slots for the whole test.
    for (int i = 0; i < ThreadMgr::MaxSize; ++i) held.push_back(ThreadMgr::QueueOnMainThread([] {}, i == 40 ? 0.1f : 1000.0f));
    try {
        ThreadMgr::QueueOnMainThread([] {});
        FAIL() << "queued into a full table";
    } catch (const engine::Exception& e) {
        EXPECT_EQ(e.Message(), "ThreadMgr: ThreadTaskAwaiter is full!");
    }
    EXPECT_EQ(held[40].Index, 40);
    t.Frames(10);  // the short callback completes and frees slot 40
    EXPECT_FALSE(ThreadMgrInspector::InUse(40));
    EXPECT_TRUE(ThreadMgrInspector::InUse(39));
    EXPECT_EQ(ThreadMgr::QueueOnMainThread([] {}).Index, 40);
    // The call above took the one free slot, so the table is full again.
    EXPECT_THROW(ThreadMgr::QueueOnMainThread([] {}), engine::InvalidOperationException);
}

tasks::Task<> AwaitPool(std::thread::id& callbackThread, std::thread::id& resumedThread, Countdown& done) {
    auto awaiter = ThreadMgr::QueueOnOtherThread([&] { callbackThread = std::this_thread::get_id(); });
    co_await awaiter;
    resumedThread = std::this_thread::get_id();
    // Signal comes last: the waiting thread reads both ids after Wait(), and the Countdown's mutex
    // makes the writes above visible to it.
    done.Signal();
}

TEST_F(ThreadMgrTest, AwaitingAPoolCallbackResumesOnThatPoolThread) {
    std::thread::id callbackThread, resumedThread;
    Countdown done(1);
    auto task = AwaitPool(callbackThread, resumedThread, done);
    Frame();
    done.Wait();
    EXPECT_NE(callbackThread, std::this_thread::get_id());
    EXPECT_EQ(resumedThread, callbackThread);
}

// The promise is set inside the callback, before the service has completed the slot, so the test
// also waits for the slot to be released. From then on OnCompleted runs its argument at once on
// the calling thread, which is why plain int counters are enough. The slot index does not tell an
// old call from a new one, so a late continuation on the old handle must not end up attached to
// the new call.
TEST_F(ThreadMgrTest, ContinuationAddedAfterThePoolCallbackCompletedRunsOnce) {
    std::promise<void> ran;
    auto aw = ThreadMgr::QueueOnOtherThread([&] { ran.set_value(); });
    Frame();
    ran.get_future().wait();
    while (ThreadMgrInspector::InUse(aw.Index)) std::this_thread::yield();  // completion step done
    int runs = 0;
    aw.OnCompleted([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    // The slot may be reused by a new call: the old handle still completes at once, and the new
    // call's continuation is untouched.
    auto reuse = ThreadMgr::QueueOnMainThread([] {});
    int newRuns = 0;
    reuse.OnCompleted([&] { ++newRuns; });
    aw.OnCompleted([&] { ++runs; });
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(newRuns, 0);
    Frame();
    EXPECT_EQ(newRuns, 1);
}

// Registration and completion meet in either order here, so a continuation may run on a worker or
// on this thread; hence the atomic counters. Counting per index tells a lost continuation from a
// doubled one, which a single total could hide.
TEST_F(ThreadMgrTest, RacingCompletionsAndContinuationsRunEachContinuationExactlyOnce) {
    constexpr int kCalls = 2000;
    std::vector<std::atomic<int>> counts(kCalls);
    Countdown done(kCalls);
    std::vector<ThreadTaskAwaiter> awaiters;
    awaiters.reserve(kCalls);
    std::atomic<int> callbacks{0};
    for (int i = 0; i < kCalls; ++i) awaiters.push_back(ThreadMgr::QueueOnOtherThread([&] { ++callbacks; }));
    Frame();  // hands every callback to the pool; continuations race with their completion
    for (int i = 0; i < kCalls; ++i)
        awaiters[i].OnCompleted([&, i] {
            ++counts[i];
            done.Signal();
        });
    done.Wait();
    EXPECT_EQ(callbacks.load(), kCalls);
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(counts[i].load(), 1) << i;
    // Checked straight after the last continuation signalled, so a slot has to be released before
    // its continuation runs, not after.
    for (auto& a : awaiters) EXPECT_FALSE(ThreadMgrInspector::InUse(a.Index));
}

TEST_F(ThreadMgrTest, QueueingFromPoolThreadsIsSafe) {
    constexpr int kThreads = 4, kEach = 200;
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int j = 0; j < kEach; ++j) ThreadMgr::QueueOnMainThread([&] { ++ran; });
        });
    // The joins make sure that all 800 calls are in the table before the single frame, which then
    // has to run every one of them.
    for (auto& th : threads) th.join();
    Frame();
    EXPECT_EQ(ran.load(), kThreads * kEach);
}

TEST(ThreadMgrInitTest, InitializeBeforeTheLifeCycleServiceFails) {
    TestEngine t;
    EXPECT_THROW(ThreadMgr::Initialize(), engine::NullReferenceException);
}

}  // namespace

// The service's state is static and outlives an engine, so Initialize has to drop old calls and
// restart the time. If the first engine's ten seconds carried over, the fresh call would fall due
// near 10.5 s and miss the one second stepped here. The last 12 frames take the second engine to
// 13 s, beyond the time at which the stale call was queued.
TEST(ThreadMgrFreshEngineTest, CallsQueuedUnderAnEarlierEngineNeverRunUnderTheNextAndItsTimeStartsAtZero) {
    // Declared outside the inner scope so that the stale callback would still have a valid target
    // if it did run.
    bool staleRan = false;
    {
        TestEngine first;
        LifeCycleMgr::Initialize();
        ThreadMgr::Initialize();
        first.Frames(10, 1.0);  // ten seconds of game time
        ThreadMgr::QueueOnMainThread([&] { staleRan = true; });
    }
    TestEngine second;
    LifeCycleMgr::Initialize();
    ThreadMgr::Initialize();
    bool freshRan = false;
    ThreadMgr::QueueOnMainThread([&] { freshRan = true; }, 0.5f);  // due at 0.5 s of this engine's time
    second.Frames(10, 0.1);
    EXPECT_TRUE(freshRan);
    second.Frames(12, 1.0);
    EXPECT_FALSE(staleRan);
}
