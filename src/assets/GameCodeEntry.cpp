/*
 * Holds one start routine with its owner's address, which serves purely as an identity and is not
 * dereferenced.
 */
#include "assets/GameCodeEntry.h"

#include "platform/base/Exception.h"

namespace Halcyra::Core {

void GameCodeEntry::Register(const void* owner, StartRoutine start) {
    owner_ = owner;
    start_ = std::move(start);
}

void GameCodeEntry::Unregister(const void* owner) {
    if (owner_ != owner) return;
    owner_ = nullptr;
    start_ = nullptr;
}

tasks::Task<> GameCodeEntry::Start() {
    // The missing loader is reported through the returned task, so a caller meets it when
    // awaiting.
    if (!start_) return tasks::FromException(engine::NullReferenceException("No loader of the game code is running (InitHalcyra.Instance is null)"));
    StartRoutine start = start_;  // the routine may unregister its loader while it runs
    return start();
}

}  // namespace Halcyra::Core
