#include "core/LifeCycleMgr.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/Tools.h"
#include "platform/base/Debug.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Memory.h"

namespace Halcyra::Core {

// The record: six 64-bit fields, stored only in ItemList.
struct LifeCycleMgr::LifeCycleItem {
    intptr_t InstancePtr;
    uintptr_t _actionPtr;
    uintptr_t _condPtr;
    uint64_t _instanceGCHandleAddress;
    uint64_t _actionGCHandleAddress;
    uint64_t _condGCHandleAddress;
};
static_assert(sizeof(void*) == 8 && sizeof(intptr_t) == 8, "the record layout assumes 64-bit addresses");

// What a record's pin handles keep alive, one entry per slot in each array (kept apart so that a
// pass over tasks touches only the records and the actions). A handle is the address of its entry;
// releasing it clears the entry.
struct LifeCycleMgr::PinCell {
    struct Instance {
        std::shared_ptr<void> object;
        const engine::Object* engineObject = nullptr;
    };
    Instance instances[MaxSize];
    Callback actions[MaxSize];
    Condition conds[MaxSize];
    // 1 for a record without an instance whose condition is a shared always-true one (update tasks,
    // once tasks): derived once when the record is made, so that a pass can run such a record
    // without reading it.
    uint8_t plainTask[MaxSize];
};

// A record whose condition or action is running. A release of it is held back until the call
// returns, so a callback that removes its own record never destroys itself mid-call.
struct LifeCycleMgr::ExecFrame {
    LifeCycleItem* item;
    bool releasePending;
    ExecFrame* prev;
};

LifeCycleMgr::LifeCycleItem* LifeCycleMgr::ItemList = nullptr;
uint8_t* LifeCycleMgr::UsageList = nullptr;
LifeCycleMgr::PinCell* LifeCycleMgr::Pins = nullptr;
LifeCycleMgr::ExecFrame* LifeCycleMgr::execTop_ = nullptr;
tasks::SpinLock LifeCycleMgr::_createLock;
int LifeCycleMgr::runDepth_ = 0;
std::vector<LifeCycleMgr::RetiredTable>* LifeCycleMgr::retired_ = nullptr;
engine::Ref<LifeCycleMgr> LifeCycleMgr::_instance;
engine::Ref<LifeCycleMgr> LifeCycleMgr::owner_;
LifeCycleMgr::IgnoreCondFunc LifeCycleMgr::_ignoreWithoutInInstancesFunc{};
LifeCycleMgr::IgnoreCondFunc LifeCycleMgr::_ignoreWithInInstancesFunc{};

namespace {

constexpr int64_t kItemTableBytes = 1'440'000;  // 30000 records of six 8-byte fields
constexpr int64_t kUsageTableBytes = 30'000;
constexpr float kDrawCallMonitorPeriod = 10.0f;
constexpr int kDrawCallThreshold = 10;

// Shared always-true conditions: awake items, start items, AddUpdateTask, AddTask, AddOnDestroyTask.
enum SharedCond { kAwakeCond, kStartCond, kUpdateTaskCond, kTaskCond, kOnDestroyCond, kSharedCondCount };
const Condition g_alwaysTrue[kSharedCondCount] = {
    [] { return true; }, [] { return true; }, [] { return true; }, [] { return true; }, [] { return true; }};

bool IsAlwaysTrue(uintptr_t cond) {
    return cond >= reinterpret_cast<uintptr_t>(&g_alwaysTrue[0]) &&
           cond < reinterpret_cast<uintptr_t>(&g_alwaysTrue[kSharedCondCount]);
}

// Duplicate components destroyed in their awake step stay allocated (destroyed) so that pointers
// handed out by AddComponent test as destroyed instead of dangling.
std::vector<std::shared_ptr<engine::Object>>& DestroyedDuplicates() {
    static std::vector<std::shared_ptr<engine::Object>> v;
    return v;
}

template <class F>
void LogErrors(F&& f) {
    try {
        f();
    } catch (engine::Exception& e) {
        engine::Debug::LogException(e);
    } catch (...) {
        engine::Debug::LogCurrentException();
    }
}

}  // namespace

// ------------------------------------------------------------------ UnsafeMgr

void UnsafeMgr::Remember(intptr_t address, const std::type_info& type, std::weak_ptr<const void> owner) {
    std::lock_guard guard(lock_);
    if (converted_.size() >= pruneAt_) {
        std::erase_if(converted_, [](const auto& e) { return e.second.owner.expired(); });
        pruneAt_ = std::max<size_t>(64, converted_.size() * 2);
    }
    // An address whose object has gone may come back for a new object of another type.
    converted_.insert_or_assign(address, Entry{std::type_index(type), std::move(owner)});
}

void UnsafeMgr::Check(intptr_t address, const std::type_info& type) const {
    std::lock_guard guard(lock_);
    auto it = converted_.find(address);
    if (it != converted_.end() && it->second.owner.expired()) {
        converted_.erase(it);
        it = converted_.end();
    }
    if (it == converted_.end())
        throw engine::InvalidCastException("UnsafeMgr: the address " + std::to_string(address) +
                                           " was not converted from a live object");
    if (it->second.type != std::type_index(type))
        throw engine::InvalidCastException(std::string("UnsafeMgr: the object at the address is a ") +
                                           it->second.type.name() + ", not a " + type.name());
}

// ------------------------------------------------------------------ the table

void LifeCycleMgr::EnsureTable() {
    if (ItemList) return;
    ItemList = static_cast<LifeCycleItem*>(engine::UnmanagedMemory::Allocate(sizeof(LifeCycleItem) * MaxSize, 4));
    UsageList = static_cast<uint8_t*>(engine::UnmanagedMemory::Allocate(MaxSize, 4));
    engine::UnmanagedMemory::Clear(ItemList, sizeof(LifeCycleItem) * MaxSize);
    engine::UnmanagedMemory::Clear(UsageList, MaxSize);
    Pins = new PinCell();
}

void LifeCycleMgr::ReleaseTable() {
    engine::UnmanagedMemory::Free(ItemList);
    engine::UnmanagedMemory::Free(UsageList);
    delete Pins;
    ItemList = nullptr;
    UsageList = nullptr;
    Pins = nullptr;
}

void LifeCycleMgr::RetireTable() {
    // The running pass still reads the old blocks (it holds their addresses); they leave the
    // statics at once, so a service made before the pass ends allocates a table of its own.
    if (!retired_) retired_ = new std::vector<RetiredTable>();
    retired_->push_back(RetiredTable{ItemList, UsageList, Pins});
    ItemList = nullptr;
    UsageList = nullptr;
    Pins = nullptr;
}

void LifeCycleMgr::FreeRetiredTables() {
    if (!retired_) return;
    auto* tables = retired_;
    retired_ = nullptr;
    for (auto& t : *tables) {
        engine::UnmanagedMemory::Free(t.items);
        engine::UnmanagedMemory::Free(t.usage);
        delete t.pins;
    }
    delete tables;
}

int LifeCycleMgr::SlotOf(const LifeCycleItem* item) { return static_cast<int>(item - ItemList); }
intptr_t LifeCycleMgr::KeyOfItem(const LifeCycleItem* item) { return item->InstancePtr; }

LifeCycleMgr::LifeCycleItem* LifeCycleMgr::GetLifeCycleItem(intptr_t instancePtr, const LifeCycleInstance* instance,
                                                            Callback action, Condition condition,
                                                            const Condition* sharedCondition) {
    std::lock_guard lock(_createLock);
    auto* freeByte = static_cast<uint8_t*>(std::memchr(UsageList, 0, MaxSize));
    if (!freeByte) throw engine::InvalidOperationException("LifeCycleMgr: LifeCycleItem is full!");
    *freeByte = 1;
    int slot = static_cast<int>(freeByte - UsageList);
    LifeCycleItem* item = &ItemList[slot];
    item->InstancePtr = instancePtr;
    if (instance) {
        auto& pinned = Pins->instances[slot];
        pinned.object = instance->object();
        pinned.engineObject = instance->engineObject();
        item->_instanceGCHandleAddress = reinterpret_cast<uint64_t>(&pinned);
    } else {
        item->_instanceGCHandleAddress = 0;
    }
    Pins->actions[slot] = std::move(action);
    item->_actionPtr = reinterpret_cast<uintptr_t>(&Pins->actions[slot]);
    item->_actionGCHandleAddress = item->_actionPtr;
    if (sharedCondition) {
        item->_condPtr = reinterpret_cast<uintptr_t>(sharedCondition);
        item->_condGCHandleAddress = 0;  // static: nothing to release
    } else {
        Pins->conds[slot] = std::move(condition);
        item->_condPtr = reinterpret_cast<uintptr_t>(&Pins->conds[slot]);
        item->_condGCHandleAddress = item->_condPtr;
    }
    Pins->plainTask[slot] = (!instance && sharedCondition) ? 1 : 0;
    return item;
}

void LifeCycleMgr::ReleaseNow(LifeCycleItem* item) {
    int slot = SlotOf(item);
    if (item->_instanceGCHandleAddress != 0) Pins->instances[slot] = {};
    if (item->_actionGCHandleAddress != 0) Pins->actions[slot] = nullptr;
    if (item->_condGCHandleAddress != 0) Pins->conds[slot] = nullptr;
    Pins->plainTask[slot] = 0;
    UsageList[slot] = 0;
}

void LifeCycleMgr::Dispose(LifeCycleItem* item) {
    for (ExecFrame* f = execTop_; f; f = f->prev)
        if (f->item == item) {
            f->releasePending = true;
            return;
        }
    ReleaseNow(item);
}

// ------------------------------------------------------------------ creation

void LifeCycleMgr::Initialize() {
    if (_instance) return;
    EnsureTable();
    auto obj = engine::SceneObject::Create("LifeCycleMgr");
    auto* component = obj->AddComponent<LifeCycleMgr>();
    // A component added by hand earlier may hold the table already; it is then the service.
    _instance = component->ownsTable_ ? engine::RefTo(component) : owner_;
    obj->DontDestroyOnLoad();
}

LifeCycleMgr* LifeCycleMgr::Instance() { return _instance.get(); }

void LifeCycleMgr::Awake() {
    if (owner_ && owner_.get() != this) {
        DestroyedDuplicates().push_back(shared_from_this());
        engine::Object::DestroyImmediate(this);
        return;
    }
    EnsureTable();
    owner_ = engine::RefTo(this);
    ownsTable_ = true;
    for (auto& l : lists_) l.reserve(100);
    _instances.reserve(100);
    _ignoreWithoutInInstancesFunc = IgnoreCondFunc{this, &LifeCycleMgr::IgnoreWithoutInInstances};
    _ignoreWithInInstancesFunc = IgnoreCondFunc{this, &LifeCycleMgr::IgnoreWithInInstances};
    engine::MemoryAccounting::AddMemoryPressure(kItemTableBytes);
    engine::MemoryAccounting::AddMemoryPressure(kUsageTableBytes);
    _drawCallsRecorder = engine::ProfilerRecorder::StartNew(
        engine::ProfilerCategory::Render, "Draw Calls Count", 1,
        engine::kRecorderSumAllSamplesInFrame | engine::kRecorderWrapAroundWhenCapacityReached);
}

void LifeCycleMgr::OnDestroy() {
    if (!ownsTable_) return;  // a duplicate: the table is not its own
    ExecuteItems(List::OnDestroy, true, IgnoreCondFunc{}, ItemFunc{});
    ownsTable_ = false;
    owner_ = nullptr;
    _ignoreWithoutInInstancesFunc = IgnoreCondFunc{};
    _ignoreWithInInstancesFunc = IgnoreCondFunc{};
    for (auto& l : lists_) l.clear();
    if (runDepth_ > 0) {
        RetireTable();  // a callback of a running pass destroyed us: free after that pass
    } else {
        ReleaseTable();
    }
    engine::MemoryAccounting::RemoveMemoryPressure(kItemTableBytes);
    engine::MemoryAccounting::RemoveMemoryPressure(kUsageTableBytes);
    _drawCallsRecorder.Dispose();
}

void LifeCycleMgr::CheckUsable() const {
    if (!ownsTable_) throw engine::ObjectDisposedException("LifeCycleMgr: the component has been destroyed");
}

// ------------------------------------------------------------------ registration

void LifeCycleMgr::AddInstanceItem(List list, const LifeCycleInstance& instance, const Method& method,
                                   engine::Ref<engine::SceneObject> parent, Condition cond) {
    CheckUsable();
    Callback action;
    if (method) action = [method, target = instance.get()] { method.Invoke(target, ConstMgr::NullObjects()); };
    const Condition* shared = nullptr;
    Condition condition;
    if (list == List::Awake) {
        shared = &g_alwaysTrue[kAwakeCond];
    } else if (list == List::Start) {
        shared = &g_alwaysTrue[kStartCond];
    } else {
        condition = [parent = std::move(parent), cond = std::move(cond)] {
            // A null or destroyed parent raises here, which drops the item.
            if (!parent->activeInHierarchy()) return false;
            return !cond || cond();
        };
    }
    LifeCycleItem* item = GetLifeCycleItem(instance.address(), &instance, std::move(action), std::move(condition), shared);
    ListOf(list).push_back(item);
    if (list == List::Awake) _awakeObjs.insert(instance.address());
    if (list == List::Start) _startObjs.insert(instance.address());
}

void LifeCycleMgr::AddAwakeItem(const LifeCycleInstance& instance, const Method& method) {
    AddInstanceItem(List::Awake, instance, method, nullptr, nullptr);
}
void LifeCycleMgr::AddStartItem(const LifeCycleInstance& instance, const Method& method) {
    AddInstanceItem(List::Start, instance, method, nullptr, nullptr);
}
void LifeCycleMgr::AddUpdateItem(const LifeCycleInstance& instance, const Method& method,
                                 engine::Ref<engine::SceneObject> parent, Condition cond) {
    AddInstanceItem(List::Update, instance, method, std::move(parent), std::move(cond));
}
void LifeCycleMgr::AddLateUpdateItem(const LifeCycleInstance& instance, const Method& method,
                                     engine::Ref<engine::SceneObject> parent, Condition cond) {
    AddInstanceItem(List::Late, instance, method, std::move(parent), std::move(cond));
}
void LifeCycleMgr::AddFixedUpdateItem(const LifeCycleInstance& instance, const Method& method,
                                      engine::Ref<engine::SceneObject> parent, Condition cond) {
    AddInstanceItem(List::Fixed, instance, method, std::move(parent), std::move(cond));
}

Guid LifeCycleMgr::AddKeyedTask(List list, Callback action, Condition condition, const Condition* sharedCondition) {
    CheckUsable();
    auto& items = ListOf(list);
    Guid guid;
    intptr_t key;
    for (;;) {
        guid = Guid::NewGuid();
        key = KeyOf(guid);
        bool taken = std::any_of(items.begin(), items.end(), [&](LifeCycleItem* i) { return i && i->InstancePtr == key; });
        if (!taken) break;
    }
    // Decided before the call: its arguments may be evaluated in any order, and one of them moves
    // `condition` away.
    const Condition* shared = condition ? nullptr : sharedCondition;
    LifeCycleItem* item = GetLifeCycleItem(key, nullptr, std::move(action), std::move(condition), shared);
    items.push_back(item);
    return guid;
}

Guid LifeCycleMgr::AddUpdateTask(Callback action) {
    return AddKeyedTask(List::Update, std::move(action), nullptr, &g_alwaysTrue[kUpdateTaskCond]);
}
Guid LifeCycleMgr::AddUpdateTask(Callback action, Condition condition) {
    return AddKeyedTask(List::Update, std::move(action), std::move(condition), &g_alwaysTrue[kUpdateTaskCond]);
}
Guid LifeCycleMgr::AddTask(Callback action) {
    return AddKeyedTask(List::Once, std::move(action), nullptr, &g_alwaysTrue[kTaskCond]);
}
Guid LifeCycleMgr::AddTask(Callback action, Condition condition) {
    return AddKeyedTask(List::Once, std::move(action), std::move(condition), &g_alwaysTrue[kTaskCond]);
}
Guid LifeCycleMgr::AddOnDestroyTask(Callback action) {
    return AddKeyedTask(List::OnDestroy, std::move(action), nullptr, &g_alwaysTrue[kOnDestroyCond]);
}
Guid LifeCycleMgr::AddOnDestroyTask(Callback action, Condition condition) {
    return AddKeyedTask(List::OnDestroy, std::move(action), std::move(condition), &g_alwaysTrue[kOnDestroyCond]);
}

void LifeCycleMgr::AddTask(const LifeCycleInstance& instance, Callback action, Condition condition) {
    CheckUsable();
    const Condition* shared = condition ? nullptr : &g_alwaysTrue[kTaskCond];
    ListOf(List::Once).push_back(
        GetLifeCycleItem(instance.address(), &instance, std::move(action), std::move(condition), shared));
}

void LifeCycleMgr::AddOnDestroyTask(const LifeCycleInstance& instance, Callback action, Condition condition) {
    CheckUsable();
    const Condition* shared = condition ? nullptr : &g_alwaysTrue[kOnDestroyCond];
    ListOf(List::OnDestroy).push_back(
        GetLifeCycleItem(instance.address(), &instance, std::move(action), std::move(condition), shared));
}

void LifeCycleMgr::RemoveByKey(List list, intptr_t key) {
    if (!ownsTable_) return;
    auto& items = ListOf(list);
    int li = static_cast<int>(list);
    if (running_[li] > 0) {
        // The list is being run: leave an empty entry so that the run's positions stay valid.
        for (auto& i : items)
            if (i && i->InstancePtr == key) {
                Dispose(i);
                i = nullptr;
                tombstones_[li] = true;
            }
        return;
    }
    auto end = std::remove_if(items.begin(), items.end(), [&](LifeCycleItem* i) {
        if (!i || i->InstancePtr != key) return false;
        Dispose(i);
        return true;
    });
    items.erase(end, items.end());
}

// ------------------------------------------------------------------ passes

bool LifeCycleMgr::IgnoreWithInInstances(const LifeCycleMgr* self, const LifeCycleItem* item) {
    if (item->_instanceGCHandleAddress == 0) return false;  // keyed tasks are never held back
    return (!self->_awakeObjs.empty() && self->_awakeObjs.count(item->InstancePtr)) ||
           (!self->_startObjs.empty() && self->_startObjs.count(item->InstancePtr));
}

bool LifeCycleMgr::InstancesContains(const LifeCycleMgr* self, const LifeCycleItem* item) {
    if (item->_instanceGCHandleAddress == 0) return false;
    return std::find(self->_instances.begin(), self->_instances.end(), item->InstancePtr) != self->_instances.end();
}

bool LifeCycleMgr::IgnoreWithoutInInstances(const LifeCycleMgr* self, const LifeCycleItem* item) {
    return InstancesContains(self, item) || IgnoreWithInInstances(self, item);
}

LifeCycleMgr::IgnoreCondFunc LifeCycleMgr::ChooseIgnore() const {
    return _instances.empty() ? _ignoreWithInInstancesFunc : _ignoreWithoutInInstancesFunc;
}

void LifeCycleMgr::InvokeAction(const Callback& action) {
    try {
        if (action) action();
    } catch (engine::Exception& e) {
        engine::Debug::LogException(e);
    } catch (...) {
        engine::Debug::LogCurrentException();
    }
}

// One record of a run, in general: instance liveness, the condition, the skip rule, the action and
// the per-item callback.
LifeCycleMgr::StepOutcome LifeCycleMgr::StepRecord(LifeCycleItem* item, ExecFrame& frame, bool removeAfterRun,
                                                   IgnoreCondFunc ignore, ItemFunc perItem) {
    if (item->_instanceGCHandleAddress != 0 && !InstanceAlive(item)) return StepOutcome::Drop;
    frame.item = item;
    frame.releasePending = false;
    bool condOk = true;
    bool run = true;
    if (!IsAlwaysTrue(item->_condPtr)) {
        const auto& cond = *reinterpret_cast<const Condition*>(item->_condPtr);
        try {
            if (!cond) throw engine::NullReferenceException("missing condition");
            run = cond();
        } catch (...) {
            condOk = false;
        }
    }
    if (condOk && run && !(ignore.fn && item->_instanceGCHandleAddress != 0 && ignore(item))) {
        if (perItem.fn) {
            RunAction(item, perItem);
        } else {
            InvokeAction(*reinterpret_cast<const Callback*>(item->_actionPtr));
        }
    } else {
        run = false;
    }
    frame.item = nullptr;
    if (!ownsTable_) return StepOutcome::Stop;  // a callback destroyed the service
    if (frame.releasePending) {
        // A callback removed this record (its entry is empty now): released once, here.
        ReleaseNow(item);
        return StepOutcome::DropReleased;
    }
    return (!condOk || (run && removeAfterRun)) ? StepOutcome::Drop : StepOutcome::Keep;
}

void LifeCycleMgr::ExecuteItems(List which, bool removeAfterRun, IgnoreCondFunc ignore, ItemFunc perItem) {
    if (!ownsTable_) return;
    auto& list = ListOf(which);
    const int li = static_cast<int>(which);
    ++running_[li];
    ++runDepth_;
    // One frame per run tells Dispose which record is running right now (item is null between
    // records); nested runs (an action that runs once tasks) push their own frame on top.
    ExecFrame frame{nullptr, false, execTop_};
    execTop_ = &frame;
    const bool plainPath = !perItem.fn;
    // The table stays allocated for the whole run (a release during a run waits for its end).
    LifeCycleItem* const records = ItemList;
    PinCell* const pins = Pins;
    size_t pos = 0;
    for (;;) {
        const size_t len = list.size();
        if (pos >= len) break;
        LifeCycleItem* const item = list[pos];
        StepOutcome outcome = StepOutcome::Keep;
        const ptrdiff_t slot = item - records;
        if (!item) {
            // Removed by a callback during this run: an empty entry, compacted when the run ends.
        } else if (plainPath && pins->plainTask[slot]) {
            // A keyed task with the shared always-true condition (update tasks, once tasks): no skip
            // rule applies to it, so its action runs straight away, without reading the record.
            // This is the steady-state path.
            frame.item = item;
            frame.releasePending = false;
            InvokeAction(pins->actions[slot]);
            frame.item = nullptr;
            if (!ownsTable_) break;  // a callback destroyed the service
            if (frame.releasePending) {
                ReleaseNow(item);
                outcome = StepOutcome::DropReleased;
            } else if (removeAfterRun) {
                outcome = StepOutcome::Drop;
            }
        } else {
            outcome = StepRecord(item, frame, removeAfterRun, ignore, perItem);
            if (outcome == StepOutcome::Stop) break;
        }
        if (outcome == StepOutcome::Keep) {
            ++pos;
            if (pos >= len) break;
        } else {
            if (outcome == StepOutcome::Drop) ReleaseNow(item);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(pos));
            if (pos >= len - 1) break;
        }
    }
    execTop_ = frame.prev;
    --runDepth_;
    if (--running_[li] == 0 && tombstones_[li]) {
        list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
        tombstones_[li] = false;
    }
    if (runDepth_ == 0 && retired_) FreeRetiredTables();
}

bool LifeCycleMgr::InstanceAlive(const LifeCycleItem* item) {
    const auto& pinned = Pins->instances[SlotOf(item)];
    return pinned.object && !(pinned.engineObject && pinned.engineObject->destroyed());
}

void LifeCycleMgr::RunAction(const LifeCycleItem* item, ItemFunc perItem) {
    try {
        const auto& action = *reinterpret_cast<const Callback*>(item->_actionPtr);
        if (action) action();
    } catch (engine::Exception& e) {
        engine::Debug::LogException(e);
        return;
    } catch (...) {
        engine::Debug::LogCurrentException();
        return;
    }
    if (perItem.fn) {
        LifeCycleItem copy = *item;
        LogErrors([&] { perItem.fn(perItem.self, copy); });
    }
}

void LifeCycleMgr::ExecuteOnceTask() {
    if (_onceTaskExecuting) return;
    _onceTaskExecuting = true;
    ExecuteItems(List::Once, true, IgnoreCondFunc{}, ItemFunc{});
    _onceTaskExecuting = false;
}

void LifeCycleMgr::FixedUpdate() { ExecuteItems(List::Fixed, false, ChooseIgnore(), ItemFunc{}); }

void LifeCycleMgr::Update() {
    if (!ownsTable_) return;
    ExecuteOnceTask();
    ExecuteItems(List::Update, false, ChooseIgnore(), ItemFunc{});
    _instances.clear();
    if (EnableDrawCallMonitor) MonitorDrawCall();
}

void LifeCycleMgr::LateUpdate() {
    if (!ownsTable_) return;
    auto& awake = ListOf(List::Awake);
    if (!awake.empty()) {
        for (auto* i : awake)
            if (i) _instances.push_back(i->InstancePtr);
        ExecuteItems(List::Awake, true, IgnoreCondFunc{},
                     ItemFunc{this, [](LifeCycleMgr* self, const LifeCycleItem& r) { self->_awakeObjs.erase(r.InstancePtr); }});
    }
    auto& start = ListOf(List::Start);
    if (!start.empty()) {
        ItemFunc clearStart{this, [](LifeCycleMgr* self, const LifeCycleItem& r) { self->_startObjs.erase(r.InstancePtr); }};
        if (!_instances.empty()) {
            for (auto* i : start)
                if (i && std::find(_instances.begin(), _instances.end(), i->InstancePtr) == _instances.end())
                    _instances.push_back(i->InstancePtr);
            ExecuteItems(List::Start, true, IgnoreCondFunc{this, &LifeCycleMgr::InstancesContains}, clearStart);
        } else {
            for (auto* i : start)
                if (i) _instances.push_back(i->InstancePtr);
            ExecuteItems(List::Start, true, IgnoreCondFunc{}, clearStart);
        }
    }
    ExecuteItems(List::Late, false, ChooseIgnore(), ItemFunc{});
}

void LifeCycleMgr::MonitorDrawCall() {
    if (!EnableDrawCallMonitor) return;
    _drawCallMonitorTimer += engine::Current().deltaTime();
    if (_drawCallMonitorTimer < kDrawCallMonitorPeriod || !_drawCallsRecorder.Valid()) return;
    auto value = static_cast<int32_t>(_drawCallsRecorder.LastValue());
    if (value <= kDrawCallThreshold) return;
    engine::Debug::LogFormat(engine::LogType::Log, "###DrawCall Monitor: {0}", {engine::FormatArg(value)});
    _drawCallMonitorTimer = 0;
}

}  // namespace Halcyra::Core
