/*
 * Drives the routine service and the FPS monitor with a test engine whose frames are stepped by
 * hand, so elapsed time is known exactly. The routine tests share a fixture that initialises the
 * service, then compare the handles returned by StartRoutine with the service's private map, read
 * through an inspector. The FPS tests feed frames of known length and compare the reported rate
 * with the arithmetic. There the life cycle service has to be initialised before the monitor.
 */
#include <gtest/gtest.h>

#include <memory>

#include "core/FpsMonitor.h"
#include "core/LifeCycleMgr.h"
#include "core/RoutineMgr.h"
#include "platform/engine/Engine.h"
#include "support/TestEngine.h"

namespace Halcyra::Core {
struct RoutineMgrInspector {
    static size_t Count(RoutineMgr& m) {
        std::lock_guard lock(m.mapMutex_);
        return m._routineMap.size();
    }
    // Matches by pointer identity, not by content, and returns nullptr when the iterator has no
    // record. The map's mutex is held for the whole scan.
    static engine::RoutineHandle HandleOf(RoutineMgr& m, const std::shared_ptr<engine::IEnumerator>& it) {
        std::lock_guard lock(m.mapMutex_);
        for (auto& e : m._routineMap)
            if (e.first == it) return e.second;
        return nullptr;
    }
};
}  // namespace Halcyra::Core

using namespace Halcyra::Core;
using Peek = Halcyra::Core::RoutineMgrInspector;
using testing_support::TestEngine;

namespace {

// Counts its steps; runs for `length` steps (forever when negative).
class Counter : public engine::IEnumerator {
public:
    explicit Counter(int length = -1) : length_(length) {}
    // With length 2 the first call raises steps to 1 and returns true; the second raises it to 2
    // and returns false, which ends the routine.
    bool MoveNext() override { return length_ < 0 || ++steps < length_; }
    std::shared_ptr<engine::Yieldable> Current() const override { return nullptr; }
    int steps = 0;

private:
    int length_;
};

class RoutineMgrTest : public ::testing::Test {
protected:
    TestEngine t;
    RoutineMgr* mgr = nullptr;
    void SetUp() override {
        RoutineMgr::Initialize();
        mgr = RoutineMgr::Instance();
        ASSERT_NE(mgr, nullptr);
    }
};

TEST_F(RoutineMgrTest, InitializeCreatesOnePersistentObject) {
    RoutineMgr::Initialize();
    EXPECT_EQ(RoutineMgr::Instance(), mgr);
    int n = 0;
    for (auto& r : t->rootObjects()) n += r->name() == "RoutineMgr";
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(mgr->sceneObject()->persistent());
}

// The iterator is the map key, so the second start overwrites the first handle and the count stays
// 1. The first routine can then be ended only by asking the engine to stop by iterator.
TEST_F(RoutineMgrTest, StartingAnIteratorTwiceKeepsTheSecondHandleAndStopByIteratorEndsBoth) {
    auto it = std::make_shared<Counter>();
    auto first = mgr->StartRoutine(it);
    auto second = mgr->StartRoutine(it);
    EXPECT_EQ(Peek::Count(*mgr), 1u);
    EXPECT_EQ(Peek::HandleOf(*mgr, it), second);
    mgr->StopRoutine(it);
    EXPECT_TRUE(second->finished());
    EXPECT_TRUE(first->finished());  // the engine's stop by iterator
    EXPECT_EQ(Peek::Count(*mgr), 0u);
    int steps = it->steps;
    t.Frames(3);
    EXPECT_EQ(it->steps, steps);
}

TEST_F(RoutineMgrTest, StopByHandleRemovesOnlyItsRecord) {
    auto a = std::make_shared<Counter>();
    auto b = std::make_shared<Counter>();
    auto ha = mgr->StartRoutine(a);
    auto hb = mgr->StartRoutine(b);
    mgr->StopRoutine(ha);
    EXPECT_TRUE(ha->finished());
    EXPECT_FALSE(hb->finished());
    EXPECT_EQ(Peek::Count(*mgr), 1u);
    EXPECT_EQ(Peek::HandleOf(*mgr, b), hb);
    // Unrecorded iterator or handle: the engine is still asked, the records stay.
    auto loose = std::make_shared<Counter>();
    // The cast selects the base class's StartRoutine, which leaves the service's map alone, so the
    // final count of 1 still stands for b.
    auto hl = static_cast<engine::Component*>(mgr)->StartRoutine(loose);
    mgr->StopRoutine(loose);
    EXPECT_TRUE(hl->finished());
    mgr->StopRoutine(ha);
    EXPECT_EQ(Peek::Count(*mgr), 1u);
}

// Finishing does not erase a record: the count is still 1 after the second step ended the routine.
// StopAllRoutines clears the map and also ends routines started past it.
TEST_F(RoutineMgrTest, FinishedRoutinesKeepTheirRecordUntilStopAll) {
    auto shortOne = std::make_shared<Counter>(2);
    mgr->StartRoutine(shortOne);
    auto unrecorded = std::make_shared<Counter>();
    auto hu = static_cast<engine::Component*>(mgr)->StartRoutine(unrecorded);
    t.Frames(5);
    EXPECT_EQ(shortOne->steps, 2);
    EXPECT_EQ(Peek::Count(*mgr), 1u);
    mgr->StopAllRoutines();
    EXPECT_EQ(Peek::Count(*mgr), 0u);
    EXPECT_TRUE(hu->finished());
}

TEST(FpsMonitorTest, CountsFramesPerGameSecondAndHoldsWhileTimeStands) {
    TestEngine t;
    LifeCycleMgr::Initialize();
    FpsMonitor::Initialize();
    const int64_t total0 = FpsMonitor::TotalFrames();
    EXPECT_EQ(total0, 0);  // the engine's own counter
    t.Frames(30, 0.02);
    EXPECT_EQ(FpsMonitor::TotalFrames(), total0 + 30);
    EXPECT_EQ(FpsMonitor::FPS(), 0.0f);  // no window has ended yet
    // 55 frames of 0.02 s make 1.1 s, enough to close the first window.
    t.Frames(25, 0.02);  // past one second of game time at 50 frames per second
    EXPECT_NEAR(FpsMonitor::FPS(), 50.0f, 1.0f);
    const float fps = FpsMonitor::FPS();
    t.Frames(40, 0.01);  // less than a window: unchanged
    EXPECT_EQ(FpsMonitor::FPS(), fps);
    // About 0.5 s of the open window has passed, partly in 0.02 s frames, so the next result is
    // still mixed. 200 more frames (2 s) also fill a whole window of 0.01 s frames, which gives
    // 100.
    t.Frames(200, 0.01);
    EXPECT_NEAR(FpsMonitor::FPS(), 100.0f, 1.0f);
    t->set_timeScale(0);
    const int64_t total1 = FpsMonitor::TotalFrames();
    const float held = FpsMonitor::FPS();
    t.Frames(500, 0.01);
    EXPECT_EQ(FpsMonitor::FPS(), held);
    EXPECT_EQ(FpsMonitor::TotalFrames(), total1 + 500);
}

TEST(FpsMonitorTest, InitializeBeforeTheLifeCycleServiceFails) {
    TestEngine t;
    EXPECT_THROW(FpsMonitor::Initialize(), engine::NullReferenceException);
}

}  // namespace
