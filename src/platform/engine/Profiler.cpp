/*
 * Hands out recorders that store no samples: LastValue reads the current engine's draw call count
 * at the moment of the call.
 */
#include "platform/engine/Profiler.h"

#include "platform/engine/Engine.h"

namespace engine {

ProfilerRecorder ProfilerRecorder::StartNew(ProfilerCategory category, const std::string& statName, int capacity,
                                            uint32_t options) {
    ProfilerRecorder r;
    // Any other request leaves counter_ at None, so Valid() is false and LastValue() gives 0.
    if (category == ProfilerCategory::Render && statName == "Draw Calls Count" && capacity > 0)
        r.counter_ = Counter::DrawCalls;
    r.started_ = true;
    return r;
}

bool ProfilerRecorder::Valid() const {
    return started_ && counter_ != Counter::None && Engine::CurrentOrNull() != nullptr;
}

int64_t ProfilerRecorder::LastValue() const {
    if (!Valid()) return 0;
    return Engine::CurrentOrNull()->device().drawCalls;
}

}  // namespace engine
