#pragma once
// The life-cycle service: callbacks of code that owns no engine components (the game module, the
// thread and frame-rate services) run inside the engine's frame loop.
//
// Items live in one fixed table of MaxSize records (LifeCycleItem, six 64-bit fields) with one usage
// byte per record, allocated once and never grown. A record is keyed by an integer: the address of
// the instance it belongs to, or, for a keyed task, the 32-bit hash of its Guid widened with sign.
// The table itself keeps the instance, the action and the condition alive until the record is
// released (their storage is a fixed block parallel to the records), so a registration allocates no
// record and a steady frame pass allocates nothing. An index made with the table counts the records
// of each list by key (LifeCycleKeyIndex.h): a keyed task's new key is checked against its list, and
// a removal finds out whether its key is there, without walking the list.
//
// Frame passes (main thread): fixed step -> the fixed-step items; per frame -> once tasks, then the
// per-frame items and update tasks in registration order; late frame -> pending awake items, then
// start items (only in a pass that found no awake items), then the late-frame items. An object's
// per-frame, late-frame and fixed-step items wait until its awake and start items have run.
//
// An action or per-item callback that raises is logged as an exception entry and the pass goes on;
// a condition that raises drops its record. Registration raises engine::ObjectDisposedException on
// a destroyed service and engine::InvalidOperationException when the table is full.
//
// The code: the slot table, creation and registration in LifeCycleMgr.cpp, the frame passes in
// LifeCyclePasses.cpp, the record layout they share in LifeCycleTable.h, the key index in
// LifeCycleKeyIndex.h.
#include <cstdint>
#include <functional>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "core/LifeCycleInstance.h"
#include "core/Method.h"
#include "core/UnsafeMgr.h"
#include "platform/base/Guid.h"
#include "platform/engine/Object.h"
#include "platform/engine/Profiler.h"
#include "platform/tasks/SpinLock.h"

namespace Halcyra::Core {

namespace lifecycle {
class KeyIndex;
}

using Guid = engine::Guid;
using Callback = std::function<void()>;
using Condition = std::function<bool()>;

class LifeCycleMgr : public engine::Component {
public:
    static constexpr int MaxSize = 30000;

    // Creates the persistent object "LifeCycleMgr" with its component, unless one lives already.
    static void Initialize();
    // The live component of the current engine; null before Initialize (or once it has been destroyed).
    static LifeCycleMgr* Instance();
    // Logs the draw-call count every 10 s of game time while it is above 10. The switch belongs to
    // the current engine (off in a fresh one).
    static bool& EnableDrawCallMonitor();

    // --- instance items (keyed by the instance's address); every call adds a new record
    void AddAwakeItem(const LifeCycleInstance& instance, const Method& method);
    void AddStartItem(const LifeCycleInstance& instance, const Method& method);
    // Runs in every pass in which `parent` is active in the hierarchy and `cond` is null or true; a
    // null or destroyed parent drops the item at its next pass.
    void AddUpdateItem(const LifeCycleInstance& instance, const Method& method, engine::Ref<engine::SceneObject> parent,
                       Condition cond = nullptr);
    void AddLateUpdateItem(const LifeCycleInstance& instance, const Method& method,
                           engine::Ref<engine::SceneObject> parent, Condition cond = nullptr);
    void AddFixedUpdateItem(const LifeCycleInstance& instance, const Method& method,
                            engine::Ref<engine::SceneObject> parent, Condition cond = nullptr);

    // --- keyed tasks (the returned Guid is the key) and instance-bound tasks
    Guid AddUpdateTask(Callback action);
    Guid AddUpdateTask(Callback action, Condition condition);
    Guid AddTask(Callback action);
    Guid AddTask(Callback action, Condition condition);
    void AddTask(const LifeCycleInstance& instance, Callback action, Condition condition = nullptr);
    Guid AddOnDestroyTask(Callback action);
    Guid AddOnDestroyTask(Callback action, Condition condition);
    void AddOnDestroyTask(const LifeCycleInstance& instance, Callback action, Condition condition = nullptr);

    // --- removal: every record of the list with the argument's key is released
    void RemoveUpdateItem(const LifeCycleInstance& instance) { RemoveByKey(List::Update, instance.address()); }
    void RemoveUpdateItem(const Guid& guid) { RemoveByKey(List::Update, KeyOf(guid)); }
    template <class T>
        requires(!InstanceArgument<T> && !std::is_same_v<T, Guid>)
    void RemoveUpdateItem(const T& value) {
        RemoveByKey(List::Update, static_cast<intptr_t>(static_cast<int32_t>(std::hash<T>{}(value))));
    }
    void RemoveLateUpdateItem(const LifeCycleInstance& instance) { RemoveByKey(List::Late, instance.address()); }
    template <class T>
        requires(!InstanceArgument<T>)
    void RemoveLateUpdateItem(const T& value) {
        RemoveByKey(List::Late, UnsafeMgr::Instance().GetPtr(value));
    }
    void RemoveFixedUpdateItem(const LifeCycleInstance& instance) { RemoveByKey(List::Fixed, instance.address()); }
    template <class T>
        requires(!InstanceArgument<T>)
    void RemoveFixedUpdateItem(const T& value) {
        RemoveByKey(List::Fixed, UnsafeMgr::Instance().GetPtr(value));
    }
    void RemoveTask(const Guid& guid) { RemoveByKey(List::Once, KeyOf(guid)); }
    void RemoveTask(const LifeCycleInstance& instance) { RemoveByKey(List::Once, instance.address()); }
    template <class T>
        requires(!InstanceArgument<T> && !std::is_same_v<T, Guid>)
    void RemoveTask(const T& value) {
        RemoveByKey(List::Once, UnsafeMgr::Instance().GetPtr(value));
    }

    // Runs the once tasks now; does nothing while a once-task pass runs.
    void ExecuteOnceTask();

    // The key of a keyed task.
    static intptr_t KeyOf(const Guid& guid) { return static_cast<intptr_t>(guid.GetHashCode()); }

    // Engine callbacks.
    void Awake() override;
    void FixedUpdate() override;
    void Update() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    friend struct LifeCycleMgrInspector;  // test access to the table
    struct LifeCycleItem;
    struct PinCell;
    struct ExecFrame;
    enum class List { Awake, Start, Fixed, Update, Late, Once, OnDestroy, Count_ };

    // A skip rule: true means the record is skipped in this run.
    struct IgnoreCondFunc {
        const LifeCycleMgr* self;
        bool (*fn)(const LifeCycleMgr*, const LifeCycleItem*);
        explicit operator bool() const { return fn != nullptr; }
        bool operator()(const LifeCycleItem* item) const { return fn(self, item); }
    };
    // Called with a copy of each record after its action ran.
    struct ItemFunc {
        LifeCycleMgr* self;
        void (*fn)(LifeCycleMgr*, const LifeCycleItem&);
    };

    static void EnsureTable();
    static void ReleaseTable();
    static void RetireTable();
    static void FreeRetiredTables();
    static LifeCycleItem* GetLifeCycleItem(intptr_t instancePtr, const LifeCycleInstance* instance, Callback action,
                                           Condition condition, const Condition* sharedCondition);
    static void Dispose(LifeCycleItem* item);
    static void ReleaseNow(LifeCycleItem* item);
    static int SlotOf(const LifeCycleItem* item);
    static intptr_t KeyOfItem(const LifeCycleItem* item);
    static bool InstanceAlive(const LifeCycleItem* item);
    static void RunAction(const LifeCycleItem* item, ItemFunc perItem);
    enum class StepOutcome { Keep, Drop, DropReleased, Stop };
    static inline void InvokeAction(const Callback& action);
    StepOutcome StepRecord(LifeCycleItem* item, ExecFrame& frame, bool removeAfterRun, IgnoreCondFunc ignore,
                           ItemFunc perItem);
    void CheckUsable() const;

    std::vector<LifeCycleItem*>& ListOf(List l) { return lists_[static_cast<int>(l)]; }
    // Appends a new record to a list and counts its key there.
    void Append(List list, LifeCycleItem* item);
    // True when a record of the list carries the key.
    static bool KeyTaken(List list, intptr_t key);
    void AddInstanceItem(List list, const LifeCycleInstance& instance, const Method& method,
                         engine::Ref<engine::SceneObject> parent, Condition cond);
    Guid AddKeyedTask(List list, Callback action, Condition condition, const Condition* sharedCondition);
    void RemoveByKey(List list, intptr_t key);
    void ExecuteItems(List list, bool removeAfterRun, IgnoreCondFunc ignore, ItemFunc perItem);
    IgnoreCondFunc ChooseIgnore() const;
    void MonitorDrawCall();

    static bool IgnoreWithInInstances(const LifeCycleMgr* self, const LifeCycleItem* item);
    static bool IgnoreWithoutInInstances(const LifeCycleMgr* self, const LifeCycleItem* item);
    static bool InstancesContains(const LifeCycleMgr* self, const LifeCycleItem* item);

    std::vector<intptr_t> _instances;
    std::vector<LifeCycleItem*> lists_[static_cast<int>(List::Count_)];
    int running_[static_cast<int>(List::Count_)] = {};
    bool tombstones_[static_cast<int>(List::Count_)] = {};
    std::unordered_set<intptr_t> _awakeObjs;
    std::unordered_set<intptr_t> _startObjs;
    float _drawCallMonitorTimer = 0;
    const bool* drawCallMonitorSwitch_ = nullptr;  // this engine's EnableDrawCallMonitor()
    engine::ProfilerRecorder _drawCallsRecorder;
    bool _onceTaskExecuting = false;
    bool ownsTable_ = false;

    // The slot table: records, usage bytes (0 free, 1 in use) and the storage that keeps each
    // record's instance, action and condition alive.
    static LifeCycleItem* ItemList;
    static uint8_t* UsageList;
    static PinCell* pins_;
    static lifecycle::KeyIndex* keys_;  // the lists' records by key
    static ExecFrame* execTop_;  // innermost running record
    static tasks::SpinLock _createLock;
    static int runDepth_;           // item runs in progress
    // Tables of owners destroyed while a run was in progress, freed when the outermost run ends.
    struct RetiredTable {
        LifeCycleItem* items;
        uint8_t* usage;
        PinCell* pins;
        lifecycle::KeyIndex* keys;
    };
    static std::vector<RetiredTable>* retired_;
    struct EngineState;  // the published component and the draw-call switch of one engine
    static EngineState& engineState();
    static engine::Ref<LifeCycleMgr> owner_;  // the component that holds the table
    static IgnoreCondFunc _ignoreWithoutInInstancesFunc;
    static IgnoreCondFunc _ignoreWithInInstancesFunc;
};

}  // namespace Halcyra::Core
