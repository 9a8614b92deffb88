#include "core/LifeCycleMgr.h"

#include <algorithm>

#include "core/LifeCycleTable.h"
#include "platform/base/Debug.h"
#include "platform/base/Guarded.h"
#include "platform/engine/Engine.h"

// The frame passes: the run over one list, the per-record step, and the engine callbacks that run
// the lists in their order.
namespace Halcyra::Core {

using namespace lifecycle;

namespace {

constexpr float kDrawCallMonitorPeriod = 10.0f;
constexpr int kDrawCallThreshold = 10;

}  // namespace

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
    engine::Guarded([&action] {
        if (action) action();
    });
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
    PinCell* const pins = pins_;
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
    const auto& pinned = pins_->instances[SlotOf(item)];
    return pinned.object && !(pinned.engineObject && pinned.engineObject->destroyed());
}

void LifeCycleMgr::RunAction(const LifeCycleItem* item, ItemFunc perItem) {
    const auto& action = *reinterpret_cast<const Callback*>(item->_actionPtr);
    // The per-item callback follows only an action that returned.
    if (!engine::Guarded([&action] {
            if (action) action();
        }))
        return;
    if (perItem.fn) {
        LifeCycleItem copy = *item;
        engine::Guarded([&] { perItem.fn(perItem.self, copy); });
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
    if (*drawCallMonitorSwitch_) MonitorDrawCall();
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
    if (!drawCallMonitorSwitch_ || !*drawCallMonitorSwitch_) return;
    _drawCallMonitorTimer += engine::Current().deltaTime();
    if (_drawCallMonitorTimer < kDrawCallMonitorPeriod || !_drawCallsRecorder.Valid()) return;
    auto value = static_cast<int32_t>(_drawCallsRecorder.LastValue());
    if (value <= kDrawCallThreshold) return;
    engine::Debug::LogFormat(engine::LogType::Log, "###DrawCall Monitor: {0}", {engine::FormatArg(value)});
    _drawCallMonitorTimer = 0;
}

}  // namespace Halcyra::Core
