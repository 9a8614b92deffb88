#pragma once
// The way from the update sinks (the default update screen, the start window) to the loader of the
// downloaded game code, which lives in a layer above them. The loader component registers its start
// routine here when it becomes the run's one loader and withdraws it when it goes; a sink that has
// loaded the game scene awaits Start(), which runs the loader's LoadHotUpdateCallback.
//
// The entry flag records that the loader called the module's entry and the entry returned; the host
// watches it to end an unattended run once the game has started.
//
// Raises: Start() gives a failed task (engine::NullReferenceException) when no loader is registered.
// Threads: main thread only.
#include <functional>

#include "platform/engine/Service.h"
#include "platform/tasks/Task.h"

namespace Halcyra::Core {

class GameCodeEntry : public engine::Service {
public:
    using StartRoutine = std::function<tasks::Task<>()>;

    // The loader `owner` becomes the registered one (a later registration replaces an earlier one).
    void Register(const void* owner, StartRoutine start);
    // Withdraws `owner`'s routine; does nothing when another loader has registered since.
    void Unregister(const void* owner);
    bool HasLoader() const { return static_cast<bool>(start_); }

    tasks::Task<> Start();

    void MarkEntryReached() { entryReached_ = true; }
    bool EntryReached() const { return entryReached_; }

private:
    const void* owner_ = nullptr;
    StartRoutine start_;
    bool entryReached_ = false;
};

}  // namespace Halcyra::Core
