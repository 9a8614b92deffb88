#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/tasks/Task.h"
#include "platform/tasks/ThreadPool.h"
#include "support/TestEngine.h"

using testing_support::TestEngine;
using namespace tasks;

namespace {

Task<int> AddAfterFrame(std::vector<std::string>* ev, int a, int b) {
    ev->push_back("before-wait");
    co_await NextFrame();
    ev->push_back("after-wait");
    co_return a + b;
}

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
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 0u);

    Failing();  // nobody keeps or awaits it
    t->Step();
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 1u);
    EXPECT_TRUE(t.log().ContainsSubstring("InvalidOperationException: task failed"));

    Forget(Failing());
    t->Step();
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 2u);
}

TEST(TaskTest, DelaysCountGameTimeRealDelaysDoNot) {
    TestEngine t;
    auto game = Delay(100);
    auto real = DelayRealtime(100);
    t->set_timeScale(0);
    t->Step(0.2);
    EXPECT_FALSE(game.IsCompleted());
    EXPECT_TRUE(real.IsCompleted());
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
    std::thread other([&] { Forget(back()); });
    other.join();
    t->Step();
    EXPECT_TRUE(onMain);
}

TEST(TaskTest, WhenAllWaitsForEveryTask) {
    TestEngine t;
    auto all = WhenAll({Delay(50), NextFrame(), Delay(200)});
    t->Step(0.1);
    EXPECT_FALSE(all.IsCompleted());
    t->Step(0.1);
    EXPECT_TRUE(all.IsCompleted());
}
