// The bundle manager's background jobs run on the engine's workers (EngineOptions::workers); their
// completions run on the main thread at the manager's step.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/bundles/BundleManager.h"
#include "support/CountingWorkers.h"
#include "support/TestEngine.h"

using bundles::BundleManager;

TEST(ManagerWorkersTest, JobsRunOnTheEnginesWorkersAndCompleteOnTheMainThread) {
    auto workers = std::make_shared<testing_support::CountingWorkers>();
    testing_support::TestEngine t({}, true, [&](engine::EngineOptions& o) { o.workers = workers; });
    auto& manager = t->GetService<BundleManager>();
    std::atomic<bool> onWorker{false};
    bool completed = false;
    std::thread::id completedOn;
    manager.RunOnWorker(0, [&]() -> std::function<void()> {
        onWorker = workers->IsWorkerThread();
        return [&] {
            completed = true;
            completedOn = std::this_thread::get_id();
        };
    });
    ASSERT_TRUE(t.RunUntil([&] { return completed; }));
    EXPECT_TRUE(onWorker);
    EXPECT_EQ(completedOn, std::this_thread::get_id());
    EXPECT_EQ(workers->queued(), 1);
}
