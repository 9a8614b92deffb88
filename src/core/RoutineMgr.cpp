/*
 * Runs iterator routines on one persistent component and keeps a list that pairs an iterator with
 * the handle it last got. Starting adds or replaces a pair; stopping drops pairs and passes the
 * stop on to the base component. The mutex guards the list alone and is not held across base
 * calls.
 */
#include "core/RoutineMgr.h"

#include <algorithm>

#include "platform/engine/InstanceSlot.h"

namespace Halcyra::Core {

void RoutineMgr::Initialize() {
    if (Instance()) return;
    auto obj = engine::SceneObject::Create("RoutineMgr");
    engine::PublishInstance(obj->AddComponent<RoutineMgr>());
    obj->DontDestroyOnLoad();
}

RoutineMgr* RoutineMgr::Instance() { return engine::PublishedInstance<RoutineMgr>(); }

engine::RoutineHandle RoutineMgr::StartRoutine(const std::shared_ptr<engine::IEnumerator>& iterator) {
    // Runs before the lock is taken: the iterator's first step may itself start or stop routines
    // here, and the mutex is not recursive.
    auto handle = engine::Component::StartRoutine(iterator);
    std::lock_guard lock(mapMutex_);
    auto it = std::find_if(_routineMap.begin(), _routineMap.end(), [&](const Entry& e) { return e.first == iterator; });
    if (it != _routineMap.end()) {
        it->second = handle;
    } else {
        _routineMap.emplace_back(iterator, handle);
    }
    return handle;
}

void RoutineMgr::StopRoutine(const std::shared_ptr<engine::IEnumerator>& iterator) {
    engine::RoutineHandle recorded;
    {
        std::lock_guard lock(mapMutex_);
        auto it = std::find_if(_routineMap.begin(), _routineMap.end(), [&](const Entry& e) { return e.first == iterator; });
        if (it != _routineMap.end()) {
            recorded = it->second;
            _routineMap.erase(it);
        }
    }
    if (recorded) engine::Component::StopRoutine(recorded);
    // Also reached when no record was found, so an unrecorded iterator is still passed to the
    // base.
    engine::Component::StopRoutine(iterator);
}

void RoutineMgr::StopRoutine(const engine::RoutineHandle& handle) {
    engine::Component::StopRoutine(handle);
    std::lock_guard lock(mapMutex_);
    auto it = std::find_if(_routineMap.begin(), _routineMap.end(), [&](const Entry& e) { return e.second == handle; });
    if (it != _routineMap.end()) _routineMap.erase(it);
}

void RoutineMgr::StopAllRoutines() {
    std::vector<Entry> recorded;
    {
        std::lock_guard lock(mapMutex_);
        // Empties the shared list in one step, so the stops below work on a private copy without
        // the lock.
        recorded.swap(_routineMap);
    }
    for (auto& e : recorded) engine::Component::StopRoutine(e.second);
    engine::Component::StopAllRoutines();
}

}  // namespace Halcyra::Core
