/*
 * Stores callbacks in a fixed table of slots and files each record in one of several lists. A
 * registration claims a free slot, fills the parallel pin block, then appends the record to its
 * list and counts its key; a removal takes the key out of the index, empties the pins and frees
 * the slot. The table, pins and index are static and held by one component, which claims them in
 * Awake and gives them up in OnDestroy. Until that Awake has run, registrations throw and removals
 * do nothing.
 */
#include "core/LifeCycleMgr.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/LifeCycleKeyIndex.h"
#include "core/LifeCycleTable.h"
#include "core/ConstMgr.h"
#include "platform/base/Exception.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Memory.h"
#include "platform/memory/UnmanagedMemory.h"
#include "platform/engine/Service.h"

// The slot table (allocation, records, release), the service's creation and destruction, and the
// registrations and removals. The frame passes are in LifeCyclePasses.cpp.
namespace Halcyra::Core {

using namespace lifecycle;

LifeCycleMgr::LifeCycleItem* LifeCycleMgr::ItemList = nullptr;
uint8_t* LifeCycleMgr::UsageList = nullptr;
LifeCycleMgr::PinCell* LifeCycleMgr::pins_ = nullptr;
KeyIndex* LifeCycleMgr::keys_ = nullptr;
LifeCycleMgr::ExecFrame* LifeCycleMgr::execTop_ = nullptr;
tasks::SpinLock LifeCycleMgr::_createLock;
int LifeCycleMgr::runDepth_ = 0;
std::vector<LifeCycleMgr::RetiredTable>* LifeCycleMgr::retired_ = nullptr;
engine::Ref<LifeCycleMgr> LifeCycleMgr::owner_;
LifeCycleMgr::IgnoreCondFunc LifeCycleMgr::_ignoreWithoutInInstancesFunc{};
LifeCycleMgr::IgnoreCondFunc LifeCycleMgr::_ignoreWithInInstancesFunc{};

namespace {

// Duplicate components destroyed in their awake step stay allocated (destroyed) for the life of
// their engine, so that pointers handed out by AddComponent test as destroyed instead of dangling.
struct DestroyedDuplicates : engine::Service {
    std::vector<std::shared_ptr<engine::Object>> kept;
};

}  // namespace

// ------------------------------------------------------------------ the table

void LifeCycleMgr::EnsureTable() {
    // ItemList stands for all four blocks: they are made and dropped together. Initialize and
    // Awake both call this, and the second call finds the table in place.
    if (ItemList) return;
    ItemList = static_cast<LifeCycleItem*>(memory::UnmanagedMemory::Allocate(sizeof(LifeCycleItem) * MaxSize, 4));
    UsageList = static_cast<uint8_t*>(memory::UnmanagedMemory::Allocate(MaxSize, 4));
    memory::UnmanagedMemory::Clear(ItemList, sizeof(LifeCycleItem) * MaxSize);
    // Zeroed usage bytes make every slot free, because the slot search looks for a 0 byte.
    memory::UnmanagedMemory::Clear(UsageList, MaxSize);
    pins_ = new PinCell();
    keys_ = new KeyIndex();
}

void LifeCycleMgr::ReleaseTable() {
    memory::UnmanagedMemory::Free(ItemList);
    memory::UnmanagedMemory::Free(UsageList);
    delete pins_;
    delete keys_;
    // The nulls let a later EnsureTable build a fresh table.
    ItemList = nullptr;
    UsageList = nullptr;
    pins_ = nullptr;
    keys_ = nullptr;
}

void LifeCycleMgr::RetireTable() {
    // The running pass still reads the old blocks (it holds their addresses); they leave the
    // statics at once, so a service made before the pass ends allocates a table of its own.
    if (!retired_) retired_ = new std::vector<RetiredTable>();
    // Ownership of the four blocks passes to this entry; FreeRetiredTables later frees them.
    retired_->push_back(RetiredTable{ItemList, UsageList, pins_, keys_});
    ItemList = nullptr;
    UsageList = nullptr;
    pins_ = nullptr;
    keys_ = nullptr;
}

void LifeCycleMgr::FreeRetiredTables() {
    if (!retired_) return;
    auto* tables = retired_;
    // Detached before the loop: deleting pins destroys callbacks and may run destructors of what
    // they captured. A table retired meanwhile then goes into a new vector, not the one being
    // walked.
    retired_ = nullptr;
    for (auto& t : *tables) {
        memory::UnmanagedMemory::Free(t.items);
        memory::UnmanagedMemory::Free(t.usage);
        delete t.pins;
        delete t.keys;
    }
    delete tables;
}

// Holds only for a record of the current table: &ItemList[5] gives 5, and the same number indexes
// UsageList and the pin arrays.
int LifeCycleMgr::SlotOf(const LifeCycleItem* item) { return static_cast<int>(item - ItemList); }
intptr_t LifeCycleMgr::KeyOfItem(const LifeCycleItem* item) { return item->InstancePtr; }

// Fills the lowest free slot: with 0, 1 and 3 in use, the next record gets 2. Slot order therefore
// says nothing about run order, which is the order of the list. A non-null `sharedCondition` wins
// over `condition`, which is then ignored.
LifeCycleMgr::LifeCycleItem* LifeCycleMgr::GetLifeCycleItem(intptr_t instancePtr, const LifeCycleInstance* instance,
                                                            Callback action, Condition condition,
                                                            const Condition* sharedCondition) {
    std::lock_guard lock(_createLock);
    auto* freeByte = static_cast<uint8_t*>(std::memchr(UsageList, 0, MaxSize));
    // Thrown before any byte is set, so a full table stays as it was.
    if (!freeByte) throw engine::InvalidOperationException("LifeCycleMgr: LifeCycleItem is full!");
    *freeByte = 1;
    int slot = static_cast<int>(freeByte - UsageList);
    LifeCycleItem* item = &ItemList[slot];
    item->InstancePtr = instancePtr;
    if (instance) {
        auto& pinned = pins_->instances[slot];
        pinned.object = instance->object();
        pinned.engineObject = instance->engineObject();
        // The handle addresses double as release marks: ReleaseNow empties a pin only where its
        // address is not 0.
        item->_instanceGCHandleAddress = reinterpret_cast<uint64_t>(&pinned);
    } else {
        item->_instanceGCHandleAddress = 0;
    }
    pins_->actions[slot] = std::move(action);
    // Pointing into the pin block is sound because the block is never resized while the record
    // lives.
    item->_actionPtr = reinterpret_cast<uintptr_t>(&pins_->actions[slot]);
    item->_actionGCHandleAddress = item->_actionPtr;
    if (sharedCondition) {
        item->_condPtr = reinterpret_cast<uintptr_t>(sharedCondition);
        item->_condGCHandleAddress = 0;  // static: nothing to release
    } else {
        // The registrations below pass a shared condition whenever their own is empty, so the
        // function moved in here is callable.
        pins_->conds[slot] = std::move(condition);
        item->_condPtr = reinterpret_cast<uintptr_t>(&pins_->conds[slot]);
        item->_condGCHandleAddress = item->_condPtr;
    }
    // Marks a record with neither an instance nor a condition of its own, such as one from
    // AddTask(action).
    pins_->plainTask[slot] = (!instance && sharedCondition) ? 1 : 0;
    return item;
}

void LifeCycleMgr::ReleaseNow(LifeCycleItem* item) {
    int slot = SlotOf(item);
    // Needs the key, so it comes before the slot is given up. If Dispose has already taken the
    // record out of the index, this second call does nothing.
    keys_->Leave(slot, item->InstancePtr);
    if (item->_instanceGCHandleAddress != 0) pins_->instances[slot] = {};
    if (item->_actionGCHandleAddress != 0) pins_->actions[slot] = nullptr;
    if (item->_condGCHandleAddress != 0) pins_->conds[slot] = nullptr;
    pins_->plainTask[slot] = 0;
    // Cleared last: emptying the pins can run destructors, and a registration made from one must
    // not be given this half-emptied slot.
    UsageList[slot] = 0;
}

void LifeCycleMgr::Dispose(LifeCycleItem* item) {
    // A callback may remove its own record, or that of an outer callback when runs are nested, so
    // the whole chain of frames is searched. Releasing such a record at once would destroy the
    // function while it executes.
    for (ExecFrame* f = execTop_; f; f = f->prev)
        if (f->item == item) {
            // Out of its list now (the caller empties its entry), released when its call returns.
            keys_->Leave(SlotOf(item), item->InstancePtr);
            f->releasePending = true;
            return;
        }
    ReleaseNow(item);
}

// ------------------------------------------------------------------ creation

struct LifeCycleMgr::EngineState : engine::Service {
    // One per engine, whereas owner_ and the table are static and common to the whole process.
    engine::Ref<LifeCycleMgr> instance;
    bool enableDrawCallMonitor = false;
};

LifeCycleMgr::EngineState& LifeCycleMgr::engineState() { return engine::Current().GetService<EngineState>(); }

bool& LifeCycleMgr::EnableDrawCallMonitor() { return engineState().enableDrawCallMonitor; }

void LifeCycleMgr::Initialize() {
    if (Instance()) return;
    EnsureTable();
    auto obj = engine::SceneObject::Create("LifeCycleMgr");
    // Relies on Awake having run inside AddComponent, since ownsTable_ is read next. The pointer
    // stays readable even if Awake destroyed the component as a duplicate, because Awake keeps a
    // shared reference to it.
    auto* component = obj->AddComponent<LifeCycleMgr>();
    // A component added by hand earlier may hold the table already; it is then the service.
    engineState().instance = component->ownsTable_ ? engine::RefTo(component) : owner_;
    obj->DontDestroyOnLoad();
}

LifeCycleMgr* LifeCycleMgr::Instance() {
    engine::Engine* e = engine::Engine::CurrentOrNull();
    // Having no engine, no state or no component all end in null, so callers can test for the
    // service before Initialize.
    EngineState* s = e ? e->FindService<EngineState>() : nullptr;
    return s ? s->instance.get() : nullptr;
}

void LifeCycleMgr::Awake() {
    // A second component leaves before claiming anything. Its ownsTable_ stays false, so its
    // registrations throw, its removals return and its OnDestroy leaves the owner's table alone.
    if (owner_ && owner_.get() != this) {
        engine::Current().GetService<DestroyedDuplicates>().kept.push_back(shared_from_this());
        engine::Object::DestroyImmediate(this);
        return;
    }
    EnsureTable();
    owner_ = engine::RefTo(this);
    ownsTable_ = true;
    // A pointer to the engine's flag, not a copy, so later changes through EnableDrawCallMonitor()
    // are seen.
    drawCallMonitorSwitch_ = &engineState().enableDrawCallMonitor;
    // Only a starting capacity: the lists can grow, up to what the table's MaxSize records allow.
    for (auto& l : lists_) l.reserve(100);
    _instances.reserve(100);
    _ignoreWithoutInInstancesFunc = IgnoreCondFunc{this, &LifeCycleMgr::IgnoreWithoutInInstances};
    _ignoreWithInInstancesFunc = IgnoreCondFunc{this, &LifeCycleMgr::IgnoreWithInInstances};
    // Reported once by the owner and withdrawn in OnDestroy with the same two sizes, so the
    // account balances.
    engine::MemoryAccounting::AddMemoryPressure(kItemTableBytes);
    engine::MemoryAccounting::AddMemoryPressure(kUsageTableBytes);
    _drawCallsRecorder = engine::ProfilerRecorder::StartNew(
        engine::ProfilerCategory::Render, "Draw Calls Count", 1,
        engine::kRecorderSumAllSamplesInFrame | engine::kRecorderWrapAroundWhenCapacityReached);
}

void LifeCycleMgr::OnDestroy() {
    if (!ownsTable_) return;  // a duplicate: the table is not its own
    // Runs while the table is still owned, so these last callbacks can still register and remove
    // items.
    ExecuteItems(List::OnDestroy, true, IgnoreCondFunc{}, ItemFunc{});
    // From here on registrations throw and removals return early, so code triggered by the
    // teardown below cannot reach the table.
    ownsTable_ = false;
    owner_ = nullptr;
    // Both rules hold a raw pointer to this component and must not outlive it.
    _ignoreWithoutInInstancesFunc = IgnoreCondFunc{};
    _ignoreWithInInstancesFunc = IgnoreCondFunc{};
    // The lists hold bare pointers into the table, so they are emptied before it goes.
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

// Guards registrations only. RemoveByKey returns quietly instead, as a destroyed service has
// nothing left to remove.
void LifeCycleMgr::CheckUsable() const {
    if (!ownsTable_) throw engine::ObjectDisposedException("LifeCycleMgr: the component has been destroyed");
}

// ------------------------------------------------------------------ registration

void LifeCycleMgr::AddInstanceItem(List list, const LifeCycleInstance& instance, const Method& method,
                                   engine::Ref<engine::SceneObject> parent, Condition cond) {
    CheckUsable();
    Callback action;
    // The raw target stays valid because the record's pin shares ownership of the instance. An
    // empty `method` leaves the action empty.
    if (method) action = [method, target = instance.get()] { method.Invoke(target, ConstMgr::NullObjects()); };
    const Condition* shared = nullptr;
    Condition condition;
    // Awake and start items take the shared always-true condition; `parent` and `cond` play no
    // part for them.
    if (list == List::Awake) {
        shared = &g_alwaysTrue[kAwakeCond];
    } else if (list == List::Start) {
        shared = &g_alwaysTrue[kStartCond];
    } else {
        condition = [parent = std::move(parent), cond = std::move(cond)] {
            // A null or destroyed parent raises here, which drops the item.
            if (!parent->activeInHierarchy()) return false;
            // Reached only with an active parent, so `cond` is not evaluated while the parent is
            // inactive.
            return !cond || cond();
        };
    }
    Append(list, GetLifeCycleItem(instance.address(), &instance, std::move(action), std::move(condition), shared));
    // Noted after Append: a full table throws there, and no address is left pending for a record
    // that was not made. Repeated registrations of one instance share a single entry in the set.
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
    Guid guid;
    intptr_t key;
    // The key is a 32-bit hash of a longer Guid, so two Guids can share one. Drawing again until
    // the list is free of the key ensures that removing this task cannot take another record
    // along. The same key in a different list does no harm, as removals work on one list.
    do {
        guid = Guid::NewGuid();
        key = KeyOf(guid);
    } while (KeyTaken(list, key));
    // Decided before the call: its arguments may be evaluated in any order, and one of them moves
    // `condition` away.
    const Condition* shared = condition ? nullptr : sharedCondition;
    Append(list, GetLifeCycleItem(key, nullptr, std::move(action), std::move(condition), shared));
    return guid;
}

Guid LifeCycleMgr::AddUpdateTask(Callback action) {
    return AddKeyedTask(List::Update, std::move(action), nullptr, &g_alwaysTrue[kUpdateTaskCond]);
}
// An empty `condition` falls back to the shared always-true one, which makes this equal to the
// overload above.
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

// Makes no check for a taken key, unlike keyed tasks: several records of one instance share its
// address on purpose, and RemoveTask releases them all together.
void LifeCycleMgr::AddTask(const LifeCycleInstance& instance, Callback action, Condition condition) {
    CheckUsable();
    // Chosen before `condition` is moved from in the next statement.
    const Condition* shared = condition ? nullptr : &g_alwaysTrue[kTaskCond];
    Append(List::Once, GetLifeCycleItem(instance.address(), &instance, std::move(action), std::move(condition), shared));
}

// The record keeps its instance allocated until the destroy run, even if its other owners let go
// earlier.
void LifeCycleMgr::AddOnDestroyTask(const LifeCycleInstance& instance, Callback action, Condition condition) {
    CheckUsable();
    const Condition* shared = condition ? nullptr : &g_alwaysTrue[kOnDestroyCond];
    Append(List::OnDestroy,
           GetLifeCycleItem(instance.address(), &instance, std::move(action), std::move(condition), shared));
}

// List and index must change together, because RemoveByKey trusts the index and skips the list
// when the count is 0. A record goes into one list only, as the index notes a single list per
// slot.
void LifeCycleMgr::Append(List list, LifeCycleItem* item) {
    ListOf(list).push_back(item);
    keys_->Enter(SlotOf(item), static_cast<uint8_t>(list), item->InstancePtr);
}

bool LifeCycleMgr::KeyTaken(List list, intptr_t key) { return keys_->Count(static_cast<uint8_t>(list), key) != 0; }

void LifeCycleMgr::RemoveByKey(List list, intptr_t key) {
    if (!ownsTable_) return;
    if (!KeyTaken(list, key)) return;  // no record of the list carries it
    auto& items = ListOf(list);
    int li = static_cast<int>(list);
    if (running_[li] > 0) {
        // The list is being run: leave an empty entry so that the run's positions stay valid.
        for (auto& i : items)
            if (i && i->InstancePtr == key) {
                // Disposed of first, while the entry still points at the record; a record that is
                // executing is only marked here and released after its call.
                Dispose(i);
                i = nullptr;
                tombstones_[li] = true;
            }
        return;
    }
    // Keeps the order of the remaining records, which is their run order. The predicate also
    // releases, which works because remove_if applies it exactly once to each element. With keys
    // 7, 4, 7, 9 and a removal of 7, two slots are freed and the list becomes 4, 9.
    auto end = std::remove_if(items.begin(), items.end(), [&](LifeCycleItem* i) {
        if (!i || i->InstancePtr != key) return false;
        Dispose(i);
        return true;
    });
    items.erase(end, items.end());
}

}  // namespace Halcyra::Core
