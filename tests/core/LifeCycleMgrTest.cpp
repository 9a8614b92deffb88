/*
 * Drives a per-frame callback service through a test engine and checks what ran, in which order,
 * and what stayed in its lists, slot table and key index afterwards. Most tests register
 * callbacks, step the engine by a chosen number of seconds, then compare recorded event tags or
 * counters with an exact expected sequence. The inspector struct reads the service's internal
 * state, which the tests need because a leaked slot or index entry leaves no trace in the event
 * order. The fixture creates the service anew through the engine, so tests that destroy or replace
 * it must fetch the instance again before using it. The last three tests are separate: they check
 * that an address handed out for an object converts back only to the type it came from, and only
 * while that object lives.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <new>
#include <memory>
#include <string>
#include <vector>

#include "core/LifeCycleKeyIndex.h"
#include "core/LifeCycleMgr.h"
#include "core/LifeCycleTable.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Memory.h"
#include "support/TestEngine.h"

namespace Halcyra::Core {
// Reads the slot table and the lists of the live service.
struct LifeCycleMgrInspector {
    static size_t UpdateCount(LifeCycleMgr& m) { return Live(m.ListOf(LifeCycleMgr::List::Update)); }
    static size_t OnceCount(LifeCycleMgr& m) { return Live(m.ListOf(LifeCycleMgr::List::Once)); }
    static size_t LateCount(LifeCycleMgr& m) { return Live(m.ListOf(LifeCycleMgr::List::Late)); }
    static size_t FixedCount(LifeCycleMgr& m) { return Live(m.ListOf(LifeCycleMgr::List::Fixed)); }
    // Reads the slot of the newest record, so call it straight after a registration: back() on an
    // empty vector is undefined.
    static int LastUpdateSlot(LifeCycleMgr& m) { return LifeCycleMgr::SlotOf(m.ListOf(LifeCycleMgr::List::Update).back()); }
    // Sums the usage flags of the whole static table, so it needs no service pointer and counts
    // the slots taken through all lists together. Tests compare it with an earlier reading, not
    // with a fixed number, when the service may already hold records.
    static int UsedSlots() {
        int n = 0;
        for (int i = 0; i < LifeCycleMgr::MaxSize; ++i) n += LifeCycleMgr::UsageList[i];
        return n;
    }
    static bool AwakePending(LifeCycleMgr& m, intptr_t key) { return m._awakeObjs.count(key) > 0; }
    static bool TableAllocated() { return LifeCycleMgr::ItemList != nullptr; }
    static bool UpdateKeyTaken(intptr_t key) { return LifeCycleMgr::KeyTaken(LifeCycleMgr::List::Update, key); }
    static bool OnceKeyTaken(intptr_t key) { return LifeCycleMgr::KeyTaken(LifeCycleMgr::List::Once, key); }
    static uint32_t IndexEntries() { return LifeCycleMgr::keys_->Entries(); }
    // The records of every list counted by key, against what the key index says.
    static ::testing::AssertionResult IndexMatchesLists(LifeCycleMgr& m) {
        // Counts distinct (list, key) pairs, not records. With key A twice and key B once in one
        // list, and A once in another, pairs ends at 3 while there are 4 records.
        size_t pairs = 0;
        for (int l = 0; l < static_cast<int>(LifeCycleMgr::List::Count_); ++l) {
            std::map<intptr_t, uint32_t> counts;
            // Null entries are skipped, since a list may hold them in place of records that have
            // gone.
            for (auto* i : m.lists_[l])
                if (i) ++counts[i->InstancePtr];
            pairs += counts.size();
            for (auto& [key, n] : counts) {
                // This loop visits only the keys present in the lists, so it finds an index count
                // that is missing, too low or too high for a live key, but not a key that exists
                // in the index alone. The comparison of totals after the loop covers that.
                const uint32_t indexed = LifeCycleMgr::keys_->Count(static_cast<uint8_t>(l), key);
                if (indexed != n)
                    return ::testing::AssertionFailure()
                           << "list " << l << ", key " << key << ": " << n << " records, the index counts " << indexed;
            }
        }
        if (LifeCycleMgr::keys_->Entries() != pairs)
            return ::testing::AssertionFailure() << "the index holds " << LifeCycleMgr::keys_->Entries()
                                                 << " (list, key) pairs, the lists " << pairs;
        return ::testing::AssertionSuccess();
    }

private:
    // Counts the entries that are not null. The size of the vector would be too high whenever
    // removed records have left null entries behind.
    static size_t Live(const std::vector<LifeCycleMgr::LifeCycleItem*>& l) {
        return static_cast<size_t>(std::count_if(l.begin(), l.end(), [](auto* i) { return i != nullptr; }));
    }
};
}  // namespace Halcyra::Core

using namespace Halcyra::Core;
using Inspect = Halcyra::Core::LifeCycleMgrInspector;
using testing_support::TestEngine;

namespace {

// Target object whose methods append "tag.phase" to a shared vector, so one comparison checks both
// which callbacks ran and their order. The events pointer must be set before a callback other than
// Throw runs; MakeProbe does that.
struct Probe {
    std::vector<std::string>* events = nullptr;
    std::string tag;
    void OnAwake() { events->push_back(tag + ".awake"); }
    void OnStart() { events->push_back(tag + ".start"); }
    void OnUpdate() { events->push_back(tag + ".update"); }
    void OnLate() { events->push_back(tag + ".late"); }
    void OnFixed() { events->push_back(tag + ".fixed"); }
    void Throw() { throw engine::InvalidOperationException("probe failed"); }
};

// Owns the engine and the service under test. The engine is the first member, so it exists before
// SetUp creates the service and is destroyed after the parent reference.
class LifeCycleMgrTest : public ::testing::Test {
protected:
    TestEngine t;
    LifeCycleMgr* mgr = nullptr;
    std::vector<std::string> events;
    engine::Ref<engine::SceneObject> parent;

    void SetUp() override {
        LifeCycleMgr::Initialize();
        mgr = LifeCycleMgr::Instance();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use mgr
        // without a null check.
        ASSERT_NE(mgr, nullptr);
        parent = engine::SceneObject::Create("parent");
    }

    std::shared_ptr<Probe> MakeProbe(const std::string& tag) {
        auto p = std::make_shared<Probe>();
        p->events = &events;
        p->tag = tag;
        return p;
    }
    // Registers all five phases for one probe. The three per-frame items share the fixture's
    // parent object, whose state decides whether they run.
    void RegisterAll(const std::shared_ptr<Probe>& p) {
        mgr->AddAwakeItem(p, Method::Of(&Probe::OnAwake));
        mgr->AddStartItem(p, Method::Of(&Probe::OnStart));
        mgr->AddUpdateItem(p, Method::Of(&Probe::OnUpdate), parent);
        mgr->AddLateUpdateItem(p, Method::Of(&Probe::OnLate), parent);
        mgr->AddFixedUpdateItem(p, Method::Of(&Probe::OnFixed), parent);
    }
    // Runs one frame of 0.02 s (exactly one fixed step) and returns what ran in it.
    std::vector<std::string> Frame() {
        // Clearing first keeps events of earlier frames, or of a destruction in between, out of
        // the result. The vector is returned by value, so a later call does not change it.
        events.clear();
        t->Step(0.02);
        return events;
    }
    using V = std::vector<std::string>;
};

// Pins the start-up sequence frame by frame: awake, then start, then late alone, and from the
// fourth frame on fixed, update and late in that order. Moving a phase by one frame fails a
// comparison.
TEST_F(LifeCycleMgrTest, ObjectGoesThroughAwakeStartAndRunningAcrossFourFrames) {
    auto p = MakeProbe("p");
    bool registered = false;
    // Registering from inside a task shows that the once pass comes before the awake pass of the
    // same frame: the awake item added here already runs in the first frame.
    mgr->AddTask([&] {
        RegisterAll(p);
        registered = true;
    });
    EXPECT_EQ(Frame(), V({"p.awake"}));
    ASSERT_TRUE(registered);
    EXPECT_EQ(Frame(), V({"p.start"}));
    EXPECT_EQ(Frame(), V({"p.late"}));
    EXPECT_EQ(Frame(), V({"p.fixed", "p.update", "p.late"}));
    EXPECT_EQ(Frame(), V({"p.fixed", "p.update", "p.late"}));
}

// The start item is registered first and belongs to another object, yet it waits a frame because
// some awake item ran. The empty third frame shows that awake and start records are used up by
// running.
TEST_F(LifeCycleMgrTest, PassWithAwakeItemsRunsNoStartItemAtAll) {
    auto a = MakeProbe("a");
    auto b = MakeProbe("b");
    mgr->AddStartItem(b, Method::Of(&Probe::OnStart));  // b has no awake item
    mgr->AddAwakeItem(a, Method::Of(&Probe::OnAwake));
    EXPECT_EQ(Frame(), V({"a.awake"}));
    EXPECT_EQ(Frame(), V({"b.start"}));
    EXPECT_EQ(Frame(), V());
}

TEST_F(LifeCycleMgrTest, AwakeItemEdgeCases) {
    // A null method still clears the awake mark; a failing awake method keeps it for good.
    auto quiet = MakeProbe("quiet");
    auto failing = MakeProbe("failing");
    mgr->AddAwakeItem(quiet, nullptr);
    mgr->AddUpdateItem(quiet, Method::Of(&Probe::OnUpdate), parent);
    mgr->AddAwakeItem(failing, Method::Of(&Probe::Throw));
    mgr->AddUpdateItem(failing, Method::Of(&Probe::OnUpdate), parent);
    EXPECT_EQ(Frame(), V());
    // Exactly one exception is logged: the null method counts as nothing to call, not as a
    // failure.
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 1u);
    EXPECT_TRUE(t.log().ContainsSubstring("probe failed"));
    EXPECT_FALSE(Inspect::AwakePending(*mgr, reinterpret_cast<intptr_t>(quiet.get())));
    EXPECT_TRUE(Inspect::AwakePending(*mgr, reinterpret_cast<intptr_t>(failing.get())));
    // The result is left unchecked because the updates have not settled yet. The loop below then
    // shows that only the quiet probe updates, since the failing one still carries its awake mark.
    Frame();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame(), V({"quiet.update"}));
}

TEST_F(LifeCycleMgrTest, FullTableRefusesRegistrationAndLowestFreeSlotIsReused) {
    // Slots already in use before the test fills the table. The table is filled from the lowest
    // free slot up, so ids[k] sits in slot before + k, which the slot checks at the end rely on.
    const int before = Inspect::UsedSlots();
    std::vector<Guid> ids;
    for (int i = before; i < LifeCycleMgr::MaxSize; ++i) ids.push_back(mgr->AddUpdateTask([] {}));
    ASSERT_EQ(Inspect::UsedSlots(), LifeCycleMgr::MaxSize);
    const size_t updates = Inspect::UpdateCount(*mgr);

    auto p = MakeProbe("p");
    // One entry for each kind of registration tried on the full table. The name goes into the
    // failure message, since the lambdas look alike there.
    struct Case {
        const char* name;
        std::function<void()> reg;
    };
    std::vector<Case> cases = {
        {"AddUpdateTask", [&] { mgr->AddUpdateTask([] {}); }},
        {"AddTask", [&] { mgr->AddTask([] {}, [] { return true; }); }},
        {"AddAwakeItem", [&] { mgr->AddAwakeItem(p, nullptr); }},
        {"AddUpdateItem", [&] { mgr->AddUpdateItem(p, nullptr, parent); }},
        {"AddOnDestroyTask", [&] { mgr->AddOnDestroyTask(p, [] {}); }},
    };
    for (auto& c : cases) {
        // A hand-written try block is used instead of EXPECT_THROW because the message text is
        // compared as well.
        try {
            c.reg();
            ADD_FAILURE() << c.name << " succeeded on a full table";
        } catch (const engine::Exception& e) {
            EXPECT_EQ(e.Message(), "LifeCycleMgr: LifeCycleItem is full!") << c.name;
        }
    }
    // A refused registration must leave nothing behind: no list record, no once task and no awake
    // mark for p. A leftover awake mark would hold back later items of the same object.
    EXPECT_EQ(Inspect::UpdateCount(*mgr), updates);
    EXPECT_EQ(Inspect::OnceCount(*mgr), 0u);
    EXPECT_FALSE(Inspect::AwakePending(*mgr, reinterpret_cast<intptr_t>(p.get())));

    // Free two slots; the next registrations take the lower one first.
    mgr->RemoveUpdateItem(ids[500]);
    mgr->RemoveUpdateItem(ids[100]);
    mgr->AddUpdateTask([] {});
    EXPECT_EQ(Inspect::LastUpdateSlot(*mgr), before + 100);
    mgr->AddUpdateTask([] {});
    EXPECT_EQ(Inspect::LastUpdateSlot(*mgr), before + 500);
}

TEST_F(LifeCycleMgrTest, RemovalByGuidSearchesOnlyItsOwnList) {
    // The four cases cross the two kinds of registration with the two kinds of removal. Only the
    // matching pairs remove anything.
    struct Case {
        bool onceTask;        // registered with AddTask (else AddUpdateTask)
        bool removeWithTask;  // removed with RemoveTask (else RemoveUpdateItem)
        bool removed;
    };
    int runs = 0;
    int other = 0;
    for (Case c : {Case{false, false, true}, Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
        runs = other = 0;
        // A bystander task that has to run in both frames in each case, which shows that a removal
        // did not take a neighbour's record.
        Guid otherId = mgr->AddUpdateTask([&] { ++other; });
        Guid id = c.onceTask ? mgr->AddTask([&] { ++runs; }) : mgr->AddUpdateTask([&] { ++runs; });
        const int used = Inspect::UsedSlots();
        if (c.removeWithTask) {
            mgr->RemoveTask(id);
        } else {
            mgr->RemoveUpdateItem(id);
        }
        EXPECT_EQ(Inspect::UsedSlots(), c.removed ? used - 1 : used);
        Frame();
        Frame();
        EXPECT_EQ(other, 2);
        // A removed task runs 0 times. One that survived the wrong removal call runs once if it is
        // a once task, and twice, once in each frame, if it is an update task.
        EXPECT_EQ(runs, c.removed ? 0 : (c.onceTask ? 1 : 2)) << c.onceTask << c.removeWithTask;
        mgr->RemoveUpdateItem(otherId);
        // Clears the update task that survived RemoveTask in the second case. In the other cases
        // the record is already gone and the call finds nothing, so each case starts with empty
        // lists.
        mgr->RemoveUpdateItem(id);
        EXPECT_EQ(Inspect::UpdateCount(*mgr), 0u);
        EXPECT_EQ(Inspect::OnceCount(*mgr), 0u);
    }
}

TEST_F(LifeCycleMgrTest, RemovalByInstanceTouchesOnlyTheNamedList) {
    auto p = MakeProbe("p");
    auto other = MakeProbe("o");
    for (auto& x : {p, other}) {
        mgr->AddUpdateItem(x, Method::Of(&Probe::OnUpdate), parent);
        mgr->AddLateUpdateItem(x, Method::Of(&Probe::OnLate), parent);
        mgr->AddFixedUpdateItem(x, Method::Of(&Probe::OnFixed), parent);
    }
    // The second registration of p lands after the one of o, which is why the expected order has
    // p.update on both sides of o.update.
    mgr->AddUpdateItem(p, Method::Of(&Probe::OnUpdate), parent);  // registered twice: both run
    mgr->AddTask(p, [&] { events.push_back("p.task"); });
    // This frame is not compared: it uses up the once task of p, so that "p.task" does not appear
    // in the sequences below.
    Frame();
    EXPECT_EQ(Frame(), V({"p.fixed", "o.fixed", "p.update", "o.update", "p.update", "p.late", "o.late"}));

    // Plain values are never registered keys: nothing is removed.
    mgr->RemoveLateUpdateItem(7);
    mgr->RemoveFixedUpdateItem(std::string("p"));
    mgr->RemoveTask(3.5);
    // One call takes both update records of p and leaves its fixed and late records alone, so the
    // count drops from 3 to 1.
    mgr->RemoveUpdateItem(p);
    EXPECT_EQ(Inspect::UpdateCount(*mgr), 1u);
    EXPECT_EQ(Frame(), V({"p.fixed", "o.fixed", "o.update", "p.late", "o.late"}));
    mgr->RemoveLateUpdateItem(p);
    mgr->RemoveFixedUpdateItem(other);
    EXPECT_EQ(Frame(), V({"p.fixed", "o.update", "o.late"}));
    EXPECT_EQ(Inspect::LateCount(*mgr), 1u);
    EXPECT_EQ(Inspect::FixedCount(*mgr), 1u);
}

TEST_F(LifeCycleMgrTest, InstanceTaskRemovedBeforeItRuns) {
    auto p = MakeProbe("p");
    mgr->AddTask(p, [&] { events.push_back("task"); });
    mgr->AddTask(p, [&] { events.push_back("task2"); });
    // A single removal by instance takes both waiting tasks, and neither gets a chance to run.
    mgr->RemoveTask(p);
    EXPECT_EQ(Frame(), V());
    EXPECT_EQ(Inspect::OnceCount(*mgr), 0u);
}

TEST_F(LifeCycleMgrTest, ParentStateDecidesWhetherItemsRunOrAreDropped) {
    auto p = MakeProbe("p");
    auto orphan = MakeProbe("orphan");
    mgr->AddUpdateItem(p, Method::Of(&Probe::OnUpdate), parent);
    mgr->AddUpdateItem(orphan, Method::Of(&Probe::OnUpdate), nullptr);
    // Read after both registrations, so used - 1 means that the orphan's slot was released and
    // used - 2 that both were.
    const int used = Inspect::UsedSlots();
    EXPECT_EQ(Frame(), V({"p.update"}));
    EXPECT_EQ(Inspect::UsedSlots(), used - 1);  // the null parent dropped its item unrun

    // An inactive parent only pauses the item: the record stays in the list and runs again after
    // reactivation. Destroying the parent, further down, drops the record and frees its slot.
    parent->SetActive(false);
    EXPECT_EQ(Frame(), V());
    EXPECT_EQ(Inspect::UpdateCount(*mgr), 1u);
    parent->SetActive(true);
    EXPECT_EQ(Frame(), V({"p.update"}));

    engine::Object::DestroyImmediate(parent.get());
    EXPECT_EQ(Frame(), V());
    EXPECT_EQ(Inspect::UpdateCount(*mgr), 0u);
    EXPECT_EQ(Inspect::UsedSlots(), used - 2);
    // Dropping items because of their parent is silent; nothing may have been logged.
    EXPECT_TRUE(t.Lines().empty());
}

// The parent stays alive here, so the drop can only come from the destroyed instance. It covers
// instances that are engine components, where the other tests use plain shared objects.
TEST_F(LifeCycleMgrTest, DestroyedEngineInstanceIsDroppedUnrun) {
    struct Beacon : engine::Component {
        int ticks = 0;
        void Tick() { ++ticks; }
    };
    auto holder = engine::SceneObject::Create("holder");
    auto* b = holder->AddComponent<Beacon>();
    mgr->AddUpdateItem(b, Method::Of(&Beacon::Tick), parent);
    t->Step(0.02);
    EXPECT_EQ(b->ticks, 1);
    // Taken before the destruction so that there is a handle left to examine. A reference to a
    // destroyed engine object tests as false, which the last line checks.
    auto keep = engine::RefTo(b);
    engine::Object::DestroyImmediate(b);
    t->Step(0.02);
    EXPECT_EQ(Inspect::UpdateCount(*mgr), 0u);
    EXPECT_FALSE(keep);
}

TEST_F(LifeCycleMgrTest, FailingActionsAndConditionsNeverStopAPass) {
    int after = 0;
    mgr->AddUpdateTask([] { throw engine::InvalidOperationException("action failed"); });
    mgr->AddUpdateTask([] {}, []() -> bool { throw engine::InvalidOperationException("condition failed"); });
    // A thrown int is no engine exception, yet it has to be caught and logged as one, and the task
    // after it still has to run.
    mgr->AddUpdateTask([] { throw 42; });
    mgr->AddUpdateTask([&] { ++after; });
    mgr->AddTask([] { throw engine::InvalidOperationException("once failed"); });
    t->Step(0.02);
    EXPECT_EQ(after, 1);
    // The three are the failed action, the thrown int and the failed once task. The failing
    // condition is not logged; it only removes its task.
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 3u);
    EXPECT_FALSE(t.log().ContainsSubstring("condition failed"));
    EXPECT_EQ(Inspect::UpdateCount(*mgr), 3u);  // the failing condition dropped its task
    EXPECT_EQ(Inspect::OnceCount(*mgr), 0u);    // a failed once task is gone too
    t->Step(0.02);
    EXPECT_EQ(after, 2);
    // The second frame adds two more, from the action and the int, which stay registered after
    // failing. The once task does not come back, so 3 + 2 = 5.
    EXPECT_EQ(t.log().Count(engine::LogType::Exception), 5u);
}

TEST_F(LifeCycleMgrTest, OnceTasksWaitForTheirConditionAndDoNotReenter) {
    bool ready = false;
    int checks = 0, runs = 0, nested = 0;
    // The condition is asked once in each pass. While it returns false the task stays in the list,
    // so checks counts the passes that reached it.
    mgr->AddTask([&] { ++runs; }, [&] {
        ++checks;
        return ready;
    });
    mgr->AddTask([&] {
        ++nested;
        mgr->AddTask([&] { ++nested; });
        // If this call started a nested pass, the waiting condition above would be asked an extra
        // time and checks would exceed 2 after two frames.
        mgr->ExecuteOnceTask();  // inside a once-task pass: does nothing
    });
    t->Step(0.02);
    t->Step(0.02);
    EXPECT_EQ(checks, 2);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(nested, 2);  // the task added by the pass's last step ran in the next pass, not nested
    ready = true;
    // Called outside a frame the method runs a pass at once, so the task runs here. The frame that
    // follows must not run it again.
    mgr->ExecuteOnceTask();
    EXPECT_EQ(runs, 1);
    t->Step(0.02);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(Inspect::OnceCount(*mgr), 0u);
}

TEST_F(LifeCycleMgrTest, TasksAddedDuringAPassRunInItUnlessAddedByTheLastStep) {
    std::vector<std::string> order;
    // Selects which callback adds a task in the current frame: "last" in pass 1, "first" in pass
    // 2, and none in pass 3, which shows the settled order.
    int pass = 0;
    mgr->AddUpdateTask([&] {
        order.push_back("first");
        if (pass == 2) mgr->AddUpdateTask([&] { order.push_back("added-by-first"); });
    });
    mgr->AddUpdateTask([&] {
        order.push_back("last");
        if (pass == 1) mgr->AddUpdateTask([&] { order.push_back("added-by-last"); });
    });
    pass = 1;
    t->Step(0.02);
    EXPECT_EQ(order, V({"first", "last"}));  // added during the pass's last step: waits
    order.clear();
    pass = 2;
    t->Step(0.02);
    // The list grows to four while its first record runs. The task left from pass 1 comes third
    // and the new one fourth, and both run in the same pass.
    EXPECT_EQ(order, V({"first", "last", "added-by-last", "added-by-first"}));
    order.clear();
    pass = 3;
    t->Step(0.02);
    EXPECT_EQ(order, V({"first", "last", "added-by-last", "added-by-first"}));
}

TEST_F(LifeCycleMgrTest, CallbacksThatRemoveRecordsReleaseEachExactlyOnce) {
    std::vector<std::string> order;
    // Declared ahead of the lambdas that capture them by reference: a task learns its own Guid
    // only after its registration has returned, and reads it when it runs.
    Guid self{}, victimBefore{}, victimAfter{};
    const int used = Inspect::UsedSlots();
    victimBefore = mgr->AddUpdateTask([&] { order.push_back("before"); });
    // Removes three records from inside the pass: itself while running, one that has already run
    // and one still to come. The last must not run in this frame.
    self = mgr->AddUpdateTask([&] {
        order.push_back("remover");
        mgr->RemoveUpdateItem(self);
        mgr->RemoveUpdateItem(victimBefore);
        mgr->RemoveUpdateItem(victimAfter);
    });
    victimAfter = mgr->AddUpdateTask([&] { order.push_back("after"); });
    mgr->AddUpdateTask([&] { order.push_back("survivor"); });
    Guid once{};
    once = mgr->AddTask([&] {
        order.push_back("once");
        // Removes a once task while it is running, so both the removal and the end of the task try
        // to release the same record. It must be released one time only.
        mgr->RemoveTask(once);
    });
    t->Step(0.02);
    EXPECT_EQ(order, V({"once", "before", "remover", "survivor"}));
    // Of the five tasks only the survivor still holds a slot. A missed release would leave the
    // count higher, and a slot released for the wrong record would leave it lower.
    EXPECT_EQ(Inspect::UsedSlots(), used + 1);
    // A slot freed during the pass is reused by the next registration, not corrupted.
    mgr->AddUpdateTask([&] { order.push_back("new"); });
    order.clear();
    t->Step(0.02);
    EXPECT_EQ(order, V({"survivor", "new"}));
}

TEST_F(LifeCycleMgrTest, DrawCallMonitorLogsAboveTenEveryTenSeconds) {
    const std::string line = "###DrawCall Monitor: 11";
    // The setting is reached through a static accessor rather than the fixture, so the test
    // switches it off again before it ends.
    LifeCycleMgr::EnableDrawCallMonitor() = true;
    t->device().drawCalls = 11;
    t.Frames(9, 1.0);
    EXPECT_FALSE(t.log().Contains(line));
    t.Frames(1, 1.0);
    EXPECT_TRUE(t.log().Contains(line));
    t.log().Clear();
    t.Frames(9, 1.0);
    EXPECT_FALSE(t.log().Contains(line));  // the wait restarted
    t->device().drawCalls = 10;
    // The wait passes 10 s here and goes on to 14 s, but 10 draw calls are not above ten, so
    // nothing is logged and the wait is not restarted.
    t.Frames(5, 1.0);
    EXPECT_TRUE(t.Lines().empty());
    t->device().drawCalls = 11;
    t.Frames(1, 0.01);  // past 10 s and not reset: checked every frame
    EXPECT_TRUE(t.log().Contains(line));
    LifeCycleMgr::EnableDrawCallMonitor() = false;
    t.log().Clear();
    t.Frames(20, 1.0);
    EXPECT_TRUE(t.Lines().empty());
}

TEST_F(LifeCycleMgrTest, InitializeTwiceAndDuplicateComponentsLeaveTheServiceAlone) {
    // A second call with a live service must return to the same instance and create no second
    // engine object.
    LifeCycleMgr::Initialize();
    EXPECT_EQ(LifeCycleMgr::Instance(), mgr);
    int objects = 0;
    for (auto& r : t->rootObjects()) objects += r->name() == "LifeCycleMgr";
    EXPECT_EQ(objects, 1);
    EXPECT_TRUE(mgr->sceneObject()->persistent());

    // The counter is shared with the task by value, so the task holds its own reference to it and
    // does not depend on this local.
    auto destroyTasks = std::make_shared<int>(0);
    mgr->AddOnDestroyTask([destroyTasks] { ++*destroyTasks; });
    auto other = engine::SceneObject::Create("other");
    auto* dup = other->AddComponent<LifeCycleMgr>();
    // The duplicate is destroyed while it is being added. Its teardown must neither run the real
    // service's on-destroy tasks nor release the static table, which the next checks confirm.
    EXPECT_TRUE(dup->destroyed());
    EXPECT_EQ(*destroyTasks, 0);
    EXPECT_TRUE(Inspect::TableAllocated());
    int runs = 0;
    mgr->AddUpdateTask([&] { ++runs; });
    t->Step(0.02);
    EXPECT_EQ(runs, 1);
    engine::Object::DestroyImmediate(mgr);
    EXPECT_EQ(*destroyTasks, 1);  // the service's own destroy step ran them, once
}

TEST_F(LifeCycleMgrTest, DestroyRunsOnDestroyTasksAndReleasesTheTable) {
    // Read while one service exists, so it includes that service's share. Destroying the service
    // must lower it by that share, and creating a new one must bring it back to exactly this
    // value.
    const int64_t pressure = engine::MemoryAccounting::MemoryPressure();
    std::vector<std::string> ran;
    auto p = MakeProbe("p");
    mgr->AddOnDestroyTask([&] { ran.push_back("plain"); });
    mgr->AddOnDestroyTask([&] { ran.push_back("refused"); }, [] { return false; });
    mgr->AddOnDestroyTask(p, [&] { ran.push_back("bound"); });
    mgr->AddOnDestroyTask([] { throw engine::InvalidOperationException("teardown failed"); });
    mgr->AddOnDestroyTask(p, [&] { ran.push_back("bound-cond"); }, [] { return true; });
    // Calls on the destroyed service below need its memory: keep the component object itself.
    auto keepAlive = mgr->shared_from_this();
    engine::Object::DestroyImmediate(mgr);
    // The order is that of registration. The refusing condition skips its task, and the exception
    // thrown by the fourth does not keep the fifth from running.
    EXPECT_EQ(ran, V({"plain", "bound", "bound-cond"}));
    EXPECT_TRUE(t.log().ContainsSubstring("teardown failed"));
    EXPECT_FALSE(Inspect::TableAllocated());
    EXPECT_EQ(engine::MemoryAccounting::MemoryPressure(), pressure - 1'470'000);
    EXPECT_EQ(LifeCycleMgr::Instance(), nullptr);
    // Adding to a destroyed service fails loudly, while removing from one is quietly accepted, so
    // owners may still unregister during teardown in any order.
    EXPECT_THROW(mgr->AddUpdateTask([] {}), engine::ObjectDisposedException);
    EXPECT_NO_THROW(mgr->RemoveUpdateItem(p));

    // A new service gets a fresh table.
    LifeCycleMgr::Initialize();
    ASSERT_NE(LifeCycleMgr::Instance(), nullptr);
    EXPECT_EQ(Inspect::UsedSlots(), 0);
    EXPECT_EQ(engine::MemoryAccounting::MemoryPressure(), pressure);
}

TEST_F(LifeCycleMgrTest, ServiceDestroyedByItsOwnCallbackStopsThePassSafely) {
    int later = 0;
    mgr->AddUpdateTask([&] { engine::Object::DestroyImmediate(mgr); });
    mgr->AddUpdateTask([&] { ++later; });
    t->Step(0.02);
    EXPECT_EQ(later, 0);
    EXPECT_FALSE(Inspect::TableAllocated());
    // Checks that the engine can go on stepping when the service has gone and nothing replaced it.
    t->Step(0.02);
}

TEST_F(LifeCycleMgrTest, ServiceRecreatedInsideItsOwnPassGetsATableOfItsOwn) {
    const int64_t pressure = engine::MemoryAccounting::MemoryPressure();
    int oldLater = 0, fresh = 0, freshOnce = 0;
    LifeCycleMgr* second = nullptr;
    // Destroys the running service and installs a new one while the old pass is still on the
    // stack. The old pass must stop without touching the static table, which by then belongs to
    // the new service.
    mgr->AddUpdateTask([&] {
        engine::Object::DestroyImmediate(mgr);
        LifeCycleMgr::Initialize();
        second = LifeCycleMgr::Instance();
        // A fatal assertion inside a lambda only returns from that lambda, so the pointer is
        // asserted again in the test body below.
        ASSERT_NE(second, nullptr);
        ASSERT_NE(second, mgr);
        second->AddUpdateTask([&] { ++fresh; });
        second->AddTask([&] { ++freshOnce; });
    });
    mgr->AddUpdateTask([&] { ++oldLater; });
    t->Step(0.02);  // the pass ends after its service was replaced
    EXPECT_EQ(oldLater, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(LifeCycleMgr::Instance(), second);
    EXPECT_TRUE(Inspect::TableAllocated());
    // The two slots are the update task and the once task of the new service. Neither ran in the
    // frame that created it, so both still hold their slots.
    EXPECT_EQ(Inspect::UsedSlots(), 2);
    EXPECT_EQ(Inspect::UpdateCount(*second), 1u);
    EXPECT_EQ(engine::MemoryAccounting::MemoryPressure(), pressure);  // one service's worth
    for (int i = 0; i < 5; ++i) t->Step(0.02);
    EXPECT_EQ(fresh, 5);
    EXPECT_EQ(freshOnce, 1);
    EXPECT_EQ(oldLater, 0);
    // The new table takes registrations and releases as the first one did.
    for (int i = 0; i < 100; ++i) second->AddTask([] {});
    t->Step(0.02);
    // All 100 once tasks ran and gave back their slots, which leaves only the update task.
    EXPECT_EQ(Inspect::UsedSlots(), 1);
    EXPECT_EQ(fresh, 6);
}

// The service in the middle is created and destroyed entirely within the first one's pass. At the
// end only the third service's single record may be counted, and it runs from the next frame on.
TEST_F(LifeCycleMgrTest, ServiceReplacedTwiceInOnePassFreesBothOldTablesOnce) {
    int fresh = 0;
    mgr->AddUpdateTask([&] {
        engine::Object::DestroyImmediate(mgr);
        LifeCycleMgr::Initialize();
        auto* second = LifeCycleMgr::Instance();
        second->AddUpdateTask([] {});
        engine::Object::DestroyImmediate(second);
        LifeCycleMgr::Initialize();
        LifeCycleMgr::Instance()->AddUpdateTask([&] { ++fresh; });
    });
    t->Step(0.02);
    ASSERT_NE(LifeCycleMgr::Instance(), nullptr);
    EXPECT_EQ(Inspect::UsedSlots(), 1);
    t->Step(0.02);
    EXPECT_EQ(fresh, 1);
}

TEST_F(LifeCycleMgrTest, KeyedTasksKeepTheCallersCondition) {
    // Each operation with a condition that refuses: the action must not run.
    int ran = 0;
    mgr->AddUpdateTask([&] { ++ran; }, [] { return false; });
    mgr->AddTask([&] { ++ran; }, [] { return false; });
    mgr->AddOnDestroyTask([&] { ++ran; }, [] { return false; });
    int conditionCalls = 0;
    // The condition gives false, false, true over three frames, since 1 > 2 and 2 > 2 fail and 3 >
    // 2 holds. A refused update task thus stays registered and is asked again.
    mgr->AddUpdateTask([&] { ++ran; }, [&] { return ++conditionCalls > 2; });
    t->Step(0.02);
    t->Step(0.02);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(Inspect::OnceCount(*mgr), 1u);  // still waiting for its condition
    t->Step(0.02);
    EXPECT_EQ(ran, 1);  // the counting condition let its task through on its third call
    EXPECT_EQ(conditionCalls, 3);
    engine::Object::DestroyImmediate(mgr);
    EXPECT_EQ(ran, 1);  // the refused on-destroy task did not run either
}

TEST_F(LifeCycleMgrTest, RegistrationsAppendInOrderAndRemovalsKeepTheRestInOrder) {
    // No registration replaces another: each appends a record to its list, and a pass runs the list
    // in that order. A removal takes every record of its list with its key and nothing else.
    struct Case {
        const char* name;
        std::function<void(LifeCycleMgr&, const std::shared_ptr<Probe>& p, const std::shared_ptr<Probe>& q)> script;
        V ran;                // in the next frame, or on destruction
        bool destroy = false;  // destroy the service instead of running a frame
    };
    // Builds an action that records its tag. The tag is captured by value because the argument no
    // longer exists when the action runs.
    auto task = [this](const std::string& tag) { return [this, tag] { events.push_back(tag); }; };
    const auto update = Method::Of(&Probe::OnUpdate);
    const std::vector<Case> cases = {
        {"update tasks and per-frame items share one list in registration order",
         [&](LifeCycleMgr& m, auto& p, auto& q) {
             m.AddUpdateTask(task("a"));
             m.AddUpdateItem(p, update, parent);
             m.AddUpdateTask(task("b"));
             m.AddUpdateItem(q, update, parent);
             m.AddUpdateItem(p, update, parent);
         },
         {"a", "p.update", "b", "q.update", "p.update"}},
        {"removing a task by its Guid leaves the others in order",
         [&](LifeCycleMgr& m, auto&, auto&) {
             m.AddUpdateTask(task("a"));
             Guid b = m.AddUpdateTask(task("b"));
             m.AddUpdateTask(task("c"));
             m.AddUpdateTask(task("d"));
             m.RemoveUpdateItem(b);
         },
         {"a", "c", "d"}},
        {"removing an instance takes every one of its records",
         [&](LifeCycleMgr& m, auto& p, auto& q) {
             m.AddUpdateItem(p, update, parent);
             m.AddUpdateTask(task("a"));
             m.AddUpdateItem(p, update, parent);
             m.AddUpdateTask(task("b"));
             m.AddUpdateItem(q, update, parent);
             m.RemoveUpdateItem(p);
         },
         {"a", "b", "q.update"}},
        {"a task registered after a removal goes to the end",
         [&](LifeCycleMgr& m, auto&, auto&) {
             Guid a = m.AddUpdateTask(task("a"));
             m.AddUpdateTask(task("b"));
             m.AddUpdateTask(task("c"));
             m.RemoveUpdateItem(a);
             // The slot of the removed "a" is free again, but run order follows the list and not
             // the slot number, so "a2" still comes last.
             m.AddUpdateTask(task("a2"));
         },
         {"b", "c", "a2"}},
        {"removing a key again, or one never registered, changes nothing",
         [&](LifeCycleMgr& m, auto& p, auto&) {
             Guid a = m.AddUpdateTask(task("a"));
             m.AddUpdateTask(task("b"));
             m.RemoveUpdateItem(a);
             m.RemoveUpdateItem(a);
             m.RemoveUpdateItem(Guid::NewGuid());
             m.RemoveUpdateItem(p);
             // The once list is empty in this case, so the call also covers a removal from a list
             // with no records.
             m.RemoveTask(p);
         },
         {"b"}},
        {"once tasks, keyed and bound, run in registration order; an instance's removal takes all of its",
         [&](LifeCycleMgr& m, auto& p, auto& q) {
             m.AddTask(task("x"));
             m.AddTask(p, task("y"));
             m.AddTask(task("z"), [] { return true; });
             m.AddTask(p, task("w"), [] { return true; });
             m.AddTask(q, task("v"));
             // Takes "y" and "w", the plain and the conditional task of p, out of the middle of
             // the list.
             m.RemoveTask(p);
         },
         {"x", "z", "v"}},
        {"the fixed-step and late-frame lists keep their own order",
         [&](LifeCycleMgr& m, auto& p, auto& q) {
             m.AddLateUpdateItem(p, Method::Of(&Probe::OnLate), parent);
             m.AddFixedUpdateItem(q, Method::Of(&Probe::OnFixed), parent);
             m.AddLateUpdateItem(q, Method::Of(&Probe::OnLate), parent);
             m.AddFixedUpdateItem(p, Method::Of(&Probe::OnFixed), parent);
             m.AddLateUpdateItem(p, Method::Of(&Probe::OnLate), parent);
             m.RemoveLateUpdateItem(q);
         },
         {"q.fixed", "p.fixed", "p.late", "p.late"}},
        {"on-destroy tasks, keyed and bound, run in registration order",
         [&](LifeCycleMgr& m, auto& p, auto&) {
             m.AddOnDestroyTask(task("a"));
             m.AddOnDestroyTask(p, task("b"));
             m.AddOnDestroyTask(task("c"), [] { return true; });
             m.AddOnDestroyTask(p, task("d"));
         },
         {"a", "b", "c", "d"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh service for each case.
        engine::Object::DestroyImmediate(mgr);
        LifeCycleMgr::Initialize();
        mgr = LifeCycleMgr::Instance();
        ASSERT_NE(mgr, nullptr);
        Frame();  // the new component starts, after this frame's fixed steps
        auto p = MakeProbe("p");
        auto q = MakeProbe("q");
        c.script(*mgr, p, q);
        // Compares the index with the lists before anything runs, so a mismatch points at the
        // registrations and removals of the script and not at the pass.
        EXPECT_TRUE(Inspect::IndexMatchesLists(*mgr));
        if (c.destroy) {
            // Only Frame clears the events, so the destruction path has to clear them itself
            // before comparing.
            events.clear();
            engine::Object::DestroyImmediate(mgr);
            EXPECT_EQ(events, c.ran);
            // Leaves a live service behind, since the next case begins by destroying the one mgr
            // points to.
            LifeCycleMgr::Initialize();
            mgr = LifeCycleMgr::Instance();
        } else {
            EXPECT_EQ(Frame(), c.ran);
        }
    }
}

TEST_F(LifeCycleMgrTest, KeyIndexFollowsEveryWayARecordLeavesItsList) {
    // Far more registrations than the index has cells, leaving their lists by every way there is: a
    // record the index kept after it left would show as a count that the lists do not have, and in the
    // end fill the index.
    ASSERT_TRUE(Inspect::IndexMatchesLists(*mgr));
    // Baseline taken before the first round. Each round must end on this number again, so even one
    // leftover entry in a round is noticed.
    const uint32_t baseEntries = Inspect::IndexEntries();
    int ran = 0;
    // One round makes 2902 registrations: 1301 update, 1201 once, and 100 each of awake, start,
    // late and fixed. Over 24 rounds that is 69648.
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(round);
        auto doomedParent = engine::SceneObject::Create("doomed");
        std::vector<std::shared_ptr<Probe>> probes;
        for (int i = 0; i < 100; ++i) probes.push_back(MakeProbe("p"));
        std::vector<Guid> updates;
        // Sized up front because the tasks capture the vector by reference and index into it. They
        // all remove themselves in this round's first frame, before the vector goes out of scope.
        std::vector<Guid> selfRemoving(200);
        for (int i = 0; i < 1000; ++i) updates.push_back(mgr->AddUpdateTask([&ran] { ++ran; }));
        for (int i = 0; i < 200; ++i) {
            selfRemoving[static_cast<size_t>(i)] = mgr->AddUpdateTask([this, &selfRemoving, i] {
                mgr->RemoveUpdateItem(selfRemoving[static_cast<size_t>(i)]);
            });
        }
        mgr->AddUpdateTask([] {}, []() -> bool { throw engine::InvalidOperationException("dropped"); });
        for (int i = 0; i < 1000; ++i) mgr->AddTask([&ran] { ++ran; });
        // A once task that removes update tasks from a list that is not running.
        mgr->AddTask([this, &updates] {
            for (size_t i = 500; i < 600; ++i) mgr->RemoveUpdateItem(updates[i]);
        });
        for (auto& p : probes) {
            mgr->AddAwakeItem(p, Method::Of(&Probe::OnAwake));
            mgr->AddStartItem(p, Method::Of(&Probe::OnStart));
            mgr->AddUpdateItem(p, Method::Of(&Probe::OnUpdate), doomedParent);
            mgr->AddLateUpdateItem(p, Method::Of(&Probe::OnLate), parent);
            mgr->AddFixedUpdateItem(p, Method::Of(&Probe::OnFixed), parent);
            mgr->AddTask(p, [] {});
            mgr->AddTask(p, [] {}, [] { return false; });  // waits until its instance's removal
        }
        // Removal before any frame has run, the plainest way out of a list.
        for (size_t i = 0; i < 250; ++i) mgr->RemoveUpdateItem(updates[i]);
        for (auto& p : probes) EXPECT_TRUE(Inspect::OnceKeyTaken(reinterpret_cast<intptr_t>(p.get())));
        ASSERT_TRUE(Inspect::IndexMatchesLists(*mgr));

        Frame();  // once tasks, self-removals, the failing condition, awake items
        ASSERT_TRUE(Inspect::IndexMatchesLists(*mgr));
        // Takes the tasks whose condition stays false. The unconditional task of each probe
        // already left by running, so afterwards no once record of these keys remains.
        for (auto& p : probes) mgr->RemoveTask(p);
        for (auto& p : probes) EXPECT_FALSE(Inspect::OnceKeyTaken(reinterpret_cast<intptr_t>(p.get())));
        engine::Object::DestroyImmediate(doomedParent.get());
        Frame();  // start items; the per-frame items of the destroyed parent are dropped
        Frame();
        ASSERT_TRUE(Inspect::IndexMatchesLists(*mgr));
        for (auto& p : probes) {
            // No RemoveUpdateItem was called for the probes: their update keys must have gone from
            // the index because the destroyed parent dropped the records.
            EXPECT_FALSE(Inspect::UpdateKeyTaken(reinterpret_cast<intptr_t>(p.get())));
            // The late and fixed items hang on the fixture's own parent, which is still alive, so
            // they have to be removed by hand.
            mgr->RemoveLateUpdateItem(p);
            mgr->RemoveFixedUpdateItem(p);
        }
        // The range includes the records 500 to 599 that the once task already took. Removing
        // those again must leave the index counts unchanged.
        for (size_t i = 250; i < updates.size(); ++i) mgr->RemoveUpdateItem(updates[i]);
        ASSERT_TRUE(Inspect::IndexMatchesLists(*mgr));
        EXPECT_EQ(Inspect::IndexEntries(), baseEntries);
        EXPECT_EQ(Inspect::UpdateCount(*mgr), 0u);
        EXPECT_EQ(Inspect::OnceCount(*mgr), 0u);
    }
    // Guards against a run in which no task was executed and the comparisons above held only for
    // idle records.
    EXPECT_GT(ran, 0);
}

// A second type unrelated to Probe, needed to check that an address is refused when asked for as
// the wrong type.
struct OtherThing {
    double value = 0;
};

// One block of storage that objects are built into in turn, so that they share an address.
struct alignas(64) Storage {
    unsigned char bytes[256];
};

// Constructs a T in the caller's storage with placement new. The deleter runs only the destructor
// and frees nothing, so the storage must outlive the pointer and may be built into again after the
// reset. The alignment of 64 covers both types used here.
template <class T>
std::shared_ptr<T> BuildInto(Storage& storage) {
    static_assert(sizeof(T) <= sizeof(Storage::bytes));
    return std::shared_ptr<T>(new (storage.bytes) T(), [](T* p) { p->~T(); });
}

TEST(UnsafeMgrTest, AddressesComeBackOnlyAsTheTypeTheyWereMadeFrom) {
    auto& u = UnsafeMgr::Instance();
    auto probe = std::make_shared<Probe>();
    auto other = std::make_shared<OtherThing>();
    intptr_t p = u.GetPtr(probe);
    intptr_t o = u.GetPtr(other);
    EXPECT_EQ(p, reinterpret_cast<intptr_t>(probe.get()));
    EXPECT_EQ(u.FromPtr<Probe>(p), probe.get());
    EXPECT_EQ(u.FromPtr<OtherThing>(o), other.get());
    // Address zero gives a null pointer for both types, with no exception, although zero was never
    // handed out for an object.
    EXPECT_EQ(u.FromPtr<Probe>(0), nullptr);
    EXPECT_EQ(u.FromPtr<OtherThing>(0), nullptr);

    int onTheStack = 0;
    struct Case {
        const char* what;
        std::function<void()> call;
    } refused[] = {
        {"another type", [&] { u.FromPtr<OtherThing>(p); }},
        {"another type the other way", [&] { u.FromPtr<Probe>(o); }},
        {"an address never converted", [&] { u.FromPtr<int>(reinterpret_cast<intptr_t>(&onTheStack)); }},
        {"a converted plain value", [&] { u.FromPtr<int>(u.GetPtr(onTheStack)); }},
        {"an address inside an object", [&] { u.FromPtr<Probe>(p + 8); }},
    };
    for (auto& c : refused) EXPECT_THROW(c.call(), engine::InvalidCastException) << c.what;
}

TEST(UnsafeMgrTest, AnEntryGoesWithItsObjectAndAReusedAddressTakesTheNewType) {
    auto& u = UnsafeMgr::Instance();
    Storage storage;
    auto first = BuildInto<Probe>(storage);
    intptr_t a = u.GetPtr(first);
    EXPECT_EQ(u.FromPtr<Probe>(a), first.get());
    // Ends the object's lifetime while its memory stays in place, so the refusal below must come
    // from the lost object and not from unmapped memory.
    first.reset();
    EXPECT_THROW(u.FromPtr<Probe>(a), engine::InvalidCastException);  // its object is gone

    auto second = BuildInto<OtherThing>(storage);
    // The rest of the test means something only if both objects share one address, hence the fatal
    // check.
    ASSERT_EQ(reinterpret_cast<intptr_t>(second.get()), a);  // the same storage again
    EXPECT_THROW(u.FromPtr<OtherThing>(a), engine::InvalidCastException);  // not converted yet
    EXPECT_EQ(u.GetPtr(second), a);
    EXPECT_EQ(u.FromPtr<OtherThing>(a), second.get());
    EXPECT_THROW(u.FromPtr<Probe>(a), engine::InvalidCastException);
}

TEST(UnsafeMgrTest, EngineObjectsByPointerRoundTripAndManyGoneObjectsLeaveNoStaleEntries) {
    TestEngine t;
    auto& u = UnsafeMgr::Instance();
    auto obj = engine::SceneObject::Create("thing");
    // Passes a raw pointer instead of a shared one, so the conversion has to work from the engine
    // object itself.
    intptr_t a = u.GetPtr(obj.get());
    EXPECT_EQ(u.FromPtr<engine::SceneObject>(a), obj.get());
    EXPECT_THROW(u.FromPtr<Probe>(a), engine::InvalidCastException);
    // Objects made and dropped in turn: those alive still resolve, the gone ones do not.
    std::vector<std::shared_ptr<Probe>> alive;
    std::vector<intptr_t> gone;
    for (int i = 0; i < 1000; ++i) {
        auto p = std::make_shared<Probe>();
        intptr_t addr = u.GetPtr(p);
        // Keeps each tenth object, 100 in all. The other 900 are destroyed at the end of their
        // iteration, and the allocator may give their addresses to later ones.
        if (i % 10 == 0) {
            alive.push_back(p);
        } else {
            gone.push_back(addr);
        }
    }
    for (auto& p : alive) EXPECT_EQ(u.FromPtr<Probe>(reinterpret_cast<intptr_t>(p.get())), p.get());
    int resolvedGone = 0;
    for (intptr_t addr : gone) {
        // A gone address may by now belong to an object that was kept. It then resolves rightly,
        // so it is left out of the count.
        bool reused = std::any_of(alive.begin(), alive.end(),
                                  [&](auto& p) { return reinterpret_cast<intptr_t>(p.get()) == addr; });
        if (reused) continue;
        try {
            u.FromPtr<Probe>(addr);
            // Reached only if the conversion did not throw, which means that an entry outlived its
            // object.
            ++resolvedGone;
        } catch (const engine::InvalidCastException&) {
        }
    }
    EXPECT_EQ(resolvedGone, 0);
}

}  // namespace
