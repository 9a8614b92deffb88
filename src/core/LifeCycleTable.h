#pragma once
// The life-cycle table's record layout, shared by the table and registration (LifeCycleMgr.cpp) and
// the frame passes (LifeCyclePasses.cpp); not for use outside the life-cycle service.
//
// Raises nothing. Main thread, like the service (record creation holds the table's create lock).
#include <cstdint>
#include <memory>

#include "core/LifeCycleMgr.h"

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

namespace lifecycle {

constexpr int64_t kItemTableBytes = 1'440'000;  // 30000 records of six 8-byte fields
constexpr int64_t kUsageTableBytes = 30'000;

// Shared always-true conditions: awake items, start items, AddUpdateTask, AddTask, AddOnDestroyTask.
enum SharedCond { kAwakeCond, kStartCond, kUpdateTaskCond, kTaskCond, kOnDestroyCond, kSharedCondCount };
inline const Condition g_alwaysTrue[kSharedCondCount] = {
    [] { return true; }, [] { return true; }, [] { return true; }, [] { return true; }, [] { return true; }};

inline bool IsAlwaysTrue(uintptr_t cond) {
    return cond >= reinterpret_cast<uintptr_t>(&g_alwaysTrue[0]) &&
           cond < reinterpret_cast<uintptr_t>(&g_alwaysTrue[kSharedCondCount]);
}

}  // namespace lifecycle

}  // namespace Halcyra::Core
