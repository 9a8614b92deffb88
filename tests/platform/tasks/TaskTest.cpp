/*
 * Drives coroutine tasks by stepping a test engine by hand, so each resumption happens at a known
 * frame or time. Events are recorded in vectors, counters and the engine's log, and the tests
 * check them between steps. They cover eager start, error delivery, scaled and real delays,
 * completion sources, thread changes, and the destruction of frames that are still waiting when
 * the engine ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/tasks/Task.h"
#include "platform/tasks/ThreadPool.h"
#include "support/TestEngine.h"

using testing_support::TestEngine;
using namespace tasks;

namespace {

// The pointer is copied into the coroutine frame, so the vector must outlive the task.
Task<int> AddAfterFrame(std::vector<std::string>* ev, int a, int b) {
    ev->push_back("before-wait");
    co_await NextFrame();
    ev->push_back("after-wait");
    co_return a + b;
}

// Fails after the first wait, so the error appears during a step and not in the call itself.
Task<void> Failing() {
    co_await NextFrame();
    throw engine::InvalidOperationException("task failed");
}

}  // namespace

TEST(TaskTest, RunsEagerlyUntilFirstWaitAndResumesNextFrame) {
    TestEngine t;
    std::vector<std::string> ev;
    auto task = AddAfterFrame(&ev, 2, 3);
    EXPECT_EQ(ev, std::vector<std::string>{"before-wait"});
    EXPECT_FALSE(task.IsCompleted());
    t->Step();
    EXPECT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.GetResult(), 5);
}

TEST(TaskTest, AwaitedErrorReachesAwaiterAndUnobservedErrorIsLoggedOnce) {
    TestEngine t;
    std::string caught;
    // The captures live in the lambda object and not in the coroutine frame, so outer has to stay
    // alive until its task is done.
    auto outer = [&]() -> Task<> {
        try {
            co_await Failing();
        } catch (const engine::InvalidOperationException& e) {
            caught = e.Message();
        }
    };
    auto o = outer();
    t->Step();
    EXPECT_EQ(caught, "task failed");
    // An error that an awaiter receives counts as observed and is not logged.
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 0u);

    Failing();  // nobody keeps or awaits it
    t->Step();
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 1u);
    EXPECT_TRUE(t.log().ContainsSubstring("InvalidOperationException: task failed"));

    // Forget drops the result but not the error: the count rises from 1 to 2.
    Forget(Failing());
    t->Step();
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 2u);
}

TEST(TaskTest, DelaysCountGameTimeRealDelaysDoNot) {
    TestEngine t;
    auto game = Delay(100);
    auto real = DelayRealtime(100);
    // With a scale of 0 the step adds 200 ms of real time and no game time.
    t->set_timeScale(0);
    t->Step(0.2);
    EXPECT_FALSE(game.IsCompleted());
    EXPECT_TRUE(real.IsCompleted());
    // At half speed each 0.1 s step adds 50 ms of game time, so the 100 ms delay ends with the
    // second step.
    t->set_timeScale(0.5f);
    t->Step(0.1);
    EXPECT_FALSE(game.IsCompleted());
    t->Step(0.1);
    EXPECT_TRUE(game.IsCompleted());
}

TEST(TaskTest, CompletionSourceCompletesOnceAndWakesEveryAwaiter) {
    TestEngine t;
    CompletionSource<std::string> cs;
    int woken = 0;
    auto waiter = [&]() -> Task<> {
        auto v = co_await cs.task();
        if (v == "ok") ++woken;
    };
    auto a = waiter();
    auto b = waiter();
    EXPECT_EQ(woken, 0);
    EXPECT_TRUE(cs.TrySetResult("ok"));
    EXPECT_FALSE(cs.TrySetResult("again"));
    EXPECT_FALSE(cs.TrySetCanceled());
    // No step was needed: setting the result resumes both waiters within the call, and the refused
    // later attempts wake nobody again.
    EXPECT_EQ(woken, 2);
    // Awaiting a completed task does not suspend.
    auto c = waiter();
    EXPECT_TRUE(c.IsCompleted());
    EXPECT_EQ(woken, 3);
}

TEST(TaskTest, AwaitingWorkCompletedOnAPoolThreadResumesThere) {
    TestEngine t;
    CompletionSource<> cs;
    std::atomic<bool> resumedOnPool{false};
    std::atomic<bool> done{false};
    auto waiter = [&]() -> Task<> {
        co_await cs.task();
        resumedOnPool = ThreadPool::Shared().IsWorkerThread();
        done = true;
    };
    auto w = waiter();
    // The copied source shares its state with the original, so completing the copy wakes the
    // waiter on cs.
    ThreadPool::Shared().Queue([cs] { cs.TrySetResult(); });
    for (int i = 0; i < 2000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done);
    EXPECT_TRUE(resumedOnPool);

    // SwitchToMainThread brings code back to the main loop.
    std::atomic<bool> onMain{false};
    auto back = [&]() -> Task<> {
        co_await SwitchToMainThread();
        onMain = t->IsMainThread();
    };
    // The coroutine starts on this thread and suspends at the switch. Joining before the step
    // makes sure its continuation is already queued.
    std::thread other([&] { Forget(back()); });
    other.join();
    t->Step();
    EXPECT_TRUE(onMain);
}

TEST(TaskTest, WhenAllWaitsForEveryTask) {
    TestEngine t;
    // The first step reaches 100 ms and finishes the 50 ms delay and the frame wait; the second
    // reaches 200 ms and finishes the last delay.
    auto all = WhenAll({Delay(50), NextFrame(), Delay(200)});
    t->Step(0.1);
    EXPECT_FALSE(all.IsCompleted());
    t->Step(0.1);
    EXPECT_TRUE(all.IsCompleted());
}

namespace {

// Sets its flag when the coroutine frame holding it is destroyed.
struct FrameGuard {
    std::shared_ptr<int> destroyed;
    ~FrameGuard() {
        // Skips a guard whose pointer is empty, for example after a move.
        if (destroyed) ++*destroyed;
    }
};

Task<void> WaitForever(std::shared_ptr<int> destroyed, Task<void> on, std::vector<std::string>* ev) {
    FrameGuard guard{std::move(destroyed)};
    co_await on;
    ev->push_back("resumed");  // never: the awaited task never completes
}

// Passes the same counter to its own guard and to the child's, so destroying the chain adds 2.
Task<void> WaitOnChild(std::shared_ptr<int> destroyed, std::vector<std::string>* ev) {
    FrameGuard guard{destroyed};
    co_await WaitForever(destroyed, Delay(1000000), ev);
    ev->push_back("parent resumed");
}

}  // namespace

TEST(TaskTest, FramesStillWaitingWhenTheEngineGoesAreDestroyedNotLeaked) {
    auto destroyed = std::make_shared<int>(0);
    std::vector<std::string> ev;
    CompletionSource<> kept;  // outlives the engine, never completed
    {
        TestEngine t;
        // A delay whose poll the engine drops, a chain of two frames, a source that stays alive.
        auto a = WaitForever(destroyed, Delay(1000000), &ev);
        auto b = WaitOnChild(destroyed, &ev);
        auto c = WaitForever(destroyed, kept.task(), &ev);
        // A frame that completes normally is not touched again by the sweep.
        auto d = AddAfterFrame(&ev, 1, 2);
        t->Step();
        ASSERT_TRUE(d.IsCompleted());
        // All guarded frames are still suspended here, so what is counted later comes from leaving
        // the scope.
        EXPECT_EQ(*destroyed, 0);
    }
    EXPECT_EQ(*destroyed, 4);  // a, b's two frames, c
    // The surviving source no longer lists the destroyed frame: completing it resumes nothing.
    EXPECT_TRUE(kept.TrySetResult());
    // The frame d did finish, but it records "after-wait", so it does not affect these counts.
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "resumed"), 0);
    EXPECT_EQ(std::count(ev.begin(), ev.end(), "parent resumed"), 0);
}
