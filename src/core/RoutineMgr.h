#pragma once
// The routine service: a persistent component on which the game module runs iterator routines and
// stops them again by iterator, by handle or all at once. It records which handle each started
// iterator got; a routine that ends by itself keeps its record until a stop operation removes it.
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Routine.h"

namespace Halcyra::Core {

class RoutineMgr : public engine::Component {
public:
    // Creates the persistent object "RoutineMgr" with its component, unless one lives already.
    static void Initialize();
    // The live component of the current engine (engine/InstanceSlot.h), or null.
    static RoutineMgr* Instance();

    // Starts `iterator` on this component (its first step runs now) and records its handle,
    // replacing an earlier record of the same iterator.
    engine::RoutineHandle StartRoutine(const std::shared_ptr<engine::IEnumerator>& iterator);
    void StopRoutine(const std::shared_ptr<engine::IEnumerator>& iterator);
    void StopRoutine(const engine::RoutineHandle& handle);
    void StopAllRoutines();

private:
    friend struct RoutineMgrInspector;  // test access to the records
    using Entry = std::pair<std::shared_ptr<engine::IEnumerator>, engine::RoutineHandle>;
    // Iterator -> handle, by identity, in the order recorded.
    mutable std::mutex mapMutex_;
    std::vector<Entry> _routineMap;
};

}  // namespace Halcyra::Core
