#include "core/FpsMonitor.h"

#include "core/LifeCycleMgr.h"
#include "platform/engine/Engine.h"
#include "platform/engine/Service.h"

namespace Halcyra::Core {

struct FpsMonitor::State : engine::Service {
    int32_t _frames = 0;        // frames counted in the current window
    int32_t _backupFrames = 0;  // frames counted in the last completed window
    float _timer = 1.0f;        // game time left in the current window
    int64_t _totalFrames = 0;
};

FpsMonitor::State& FpsMonitor::state() { return engine::Current().GetService<State>(); }

float FpsMonitor::FPS() { return static_cast<float>(state()._backupFrames); }

int64_t FpsMonitor::TotalFrames() { return state()._totalFrames; }

void FpsMonitor::Initialize() {
    auto* lifeCycle = LifeCycleMgr::Instance();
    if (!lifeCycle) throw engine::NullReferenceException("FpsMonitor.Initialize: LifeCycleMgr.Instance is null");
    lifeCycle->AddUpdateTask(&FpsMonitor::Count);
}

void FpsMonitor::Count() {
    State& s = state();
    ++s._frames;
    ++s._totalFrames;
    s._timer -= engine::Current().deltaTime();
    // The window restarts at a full second: the part of the last frame past its end is dropped.
    if (s._timer <= 0) {
        s._backupFrames = s._frames;
        s._frames = 0;
        s._timer = 1.0f;
    }
}

}  // namespace Halcyra::Core
