#include "core/FpsMonitor.h"

#include "core/LifeCycleMgr.h"
#include "platform/engine/Engine.h"

namespace Halcyra::Core {

void FpsMonitor::Initialize() {
    auto* lifeCycle = LifeCycleMgr::Instance();
    if (!lifeCycle) throw engine::NullReferenceException("FpsMonitor.Initialize: LifeCycleMgr.Instance is null");
    lifeCycle->AddUpdateTask(&FpsMonitor::Count);
}

void FpsMonitor::Count() {
    ++_frames;
    ++_totalFrames;
    _timer -= engine::Current().deltaTime();
    // The window restarts at a full second: the part of the last frame past its end is dropped.
    if (_timer <= 0) {
        _backupFrames = _frames;
        _frames = 0;
        _timer = 1.0f;
    }
}

}  // namespace Halcyra::Core
