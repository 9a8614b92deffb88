#pragma once
// Recorders of the engine's profiler counters. The render category offers "Draw Calls Count", read
// from DeviceInfo::drawCalls of the current engine (the renderer's count of the last frame).
#include <cstdint>
#include <string>

namespace engine {

enum class ProfilerCategory { Render, Memory, Scripts };

enum ProfilerRecorderOptions : uint32_t {
    kRecorderDefault = 0,
    kRecorderSumAllSamplesInFrame = 1u << 0,
    kRecorderWrapAroundWhenCapacityReached = 1u << 1,
};

class ProfilerRecorder {
public:
    ProfilerRecorder() = default;
    // A started recorder; invalid when the category has no counter of that name.
    static ProfilerRecorder StartNew(ProfilerCategory category, const std::string& statName, int capacity = 1,
                                     uint32_t options = kRecorderDefault);

    // Started, not disposed, on a known counter, with an engine running.
    bool Valid() const;
    int64_t LastValue() const;
    void Dispose() { started_ = false; }

private:
    enum class Counter { None, DrawCalls };
    Counter counter_ = Counter::None;
    bool started_ = false;
};

}  // namespace engine
